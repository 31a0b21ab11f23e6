#include "platform/ApplicationException.h"

#include <cstdio>
#include <exception>

namespace {

TApplicationExceptionHandler &Handler()
{
    static TApplicationExceptionHandler handler;
    return handler;
}

} // namespace

void SetApplicationExceptionHandler(TApplicationExceptionHandler handler)
{
    Handler() = std::move(handler);
}

void HandleApplicationException() noexcept
{
    std::string message = "Unknown exception";
    try {
        throw;
    } catch (const std::exception &e) {
        message = e.what();
    } catch (...) {
    }
    try {
        if (Handler()) {
            Handler()(message);
            return;
        }
    } catch (...) {
        // The handler itself failed: nothing is left to tell.
    }
    std::fprintf(stderr, "%s\n", message.c_str());
}
