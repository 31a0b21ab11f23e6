/*
 * Keeps one process-wide exception handler in a function-local static and sends each caught
 * exception's text to it, or to qWarning while none is set; notify() catches whatever delivering
 * an event throws.
 */
#include "simulator/ExceptionRoute.h"

#include "platform/ApplicationException.h"

#include <QtGlobal>

namespace {

TExceptionHandler &Handler()
{
    static TExceptionHandler handler;
    return handler;
}

} // namespace

void SetUnhandledExceptionHandler(TExceptionHandler handler)
{
    Handler() = std::move(handler);
}

void ReportCurrentException() noexcept
{
    try {
        const std::string message = ExceptionText();
        if (Handler())
            Handler()(message);
        else
            qWarning("%s", message.c_str());
    } catch (...) {
        // The handler itself failed (out of memory): nothing left to tell.
    }
}

bool TSimulatorApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentException();
        // The exception is reported and the event counts as not handled.
        return false;
    }
}
