#include "simulator/ExceptionRoute.h"

#include <QtGlobal>

namespace {

TExceptionHandler &Handler()
{
    static TExceptionHandler handler;
    return handler;
}

std::string CurrentMessage()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

} // namespace

void SetUnhandledExceptionHandler(TExceptionHandler handler)
{
    Handler() = std::move(handler);
}

void ReportCurrentException() noexcept
{
    try {
        const std::string message = CurrentMessage();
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
        return false;
    }
}
