#pragma once

#include <stdexcept>
#include <string>

// The framework's failure type. Messages are 8-bit texts; the framework's own
// begin "Exception:".
class Exception : public std::runtime_error
{
public:
    explicit Exception(const std::string &message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};
