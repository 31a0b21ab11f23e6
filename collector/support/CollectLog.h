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
