#pragma once

#include <string>
#include <vector>

// Cuts frames out of received bytes the way the collector does: a frame
// ends at the first CR FS CR and starts at the first VT before it; the
// message is split at every CR, text after the last CR dropped.
struct TCutFrames
{
    std::vector<std::vector<std::string>> messages; // segment lines
    std::string rest;                               // bytes after the last frame end
};

inline TCutFrames CutFrames(std::string buffer)
{
    TCutFrames result;
    for (;;) {
        const size_t end = buffer.find("\r\x1C\r");
        if (end == std::string::npos)
            break;
        const size_t start = buffer.find('\x0B');
        if (start == std::string::npos || start > end)
            break; // the collector would drop these; no test expects them
        const std::string message = buffer.substr(start + 1, end - start);
        buffer.erase(0, end + 3);
        std::vector<std::string> lines;
        size_t from = 0;
        for (size_t cr = message.find('\r'); cr != std::string::npos;
             cr = message.find('\r', from)) {
            lines.push_back(message.substr(from, cr - from));
            from = cr + 1;
        }
        result.messages.push_back(std::move(lines));
    }
    result.rest = buffer;
    return result;
}

// Field n of a segment line as the collector numbers pieces (MSH-n is piece
// n, other segments' field n is piece n + 1).
inline std::string Field(const std::string &segment, int n)
{
    const int piece = segment.compare(0, 3, "MSH") == 0 ? n : n + 1;
    size_t from = 0;
    for (int i = 1; i < piece; ++i) {
        from = segment.find('|', from);
        if (from == std::string::npos)
            return std::string();
        ++from;
    }
    const size_t to = segment.find('|', from);
    return segment.substr(from, to == std::string::npos ? std::string::npos : to - from);
}
