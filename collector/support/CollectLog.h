#pragma once

// Where the window-less parts write their log lines; the main form hands
// them to the log file, tests keep them.

#include <string>

class ICollectLog
{
public:
    virtual ~ICollectLog() = default;
    virtual void WriteToLog(const std::string &message) = 0;
};

// A text from a file or the network as one line of the log: each line
// break becomes "; ", any other control character a blank.
inline std::string LogLine(const std::string &text)
{
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            line += "; ";
        } else {
            line += c < 0x20 || c == 0x7f ? ' ' : text[i];
        }
    }
    return line;
}
