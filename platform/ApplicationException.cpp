/*
 * Keeps one process-wide exception handler in a function-local static, so it exists before its
 * first use. HandleApplicationException turns the exception being handled into text and passes it
 * to that handler; when none is set, or the handler itself throws, the text goes to standard error
 * instead.
 */
#include "platform/ApplicationException.h"

#include <cstdio>

namespace {

TApplicationExceptionHandler &Handler()
{
    static TApplicationExceptionHandler handler;
    return handler;
}

} // namespace

std::string ExceptionText(std::exception_ptr error)
{
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            return e.what();
        } catch (...) {
        }
    }
    return "Unknown exception";
}

void SetApplicationExceptionHandler(TApplicationExceptionHandler handler)
{
    Handler() = std::move(handler);
}

void HandleApplicationException() noexcept
{
    const std::string message = ExceptionText();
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
