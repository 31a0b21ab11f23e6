#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>

// What an exception says: a standard exception's what(), else "Unknown
// exception" (also for none). Without an argument, inside a catch block:
// the exception being handled.
std::string ExceptionText(std::exception_ptr error = std::current_exception());

// The application-wide handler of exceptions that escape an event handler
// (a timer, a socket, a mouse action on the tray icon): the program sets
// it once; components hand what they catch to it instead of letting it
// leave the event loop.
using TApplicationExceptionHandler = std::function<void(const std::string &message)>;

void SetApplicationExceptionHandler(TApplicationExceptionHandler handler);

// Call inside a catch block: passes the exception being handled on to the
// handler (without one, its message goes to standard error).
void HandleApplicationException() noexcept;

// Runs `f` inside an event handler: what escapes goes to the handler, never
// into the event loop.
template <class F> void Guarded(F &&f) noexcept
{
    try {
        std::forward<F>(f)();
    } catch (...) {
        HandleApplicationException();
    }
}

// A slot that runs `f` guarded, whatever the signal passes.
template <class F> auto GuardedSlot(F f)
{
    return [f = std::move(f)](auto &&...) { Guarded(f); };
}
