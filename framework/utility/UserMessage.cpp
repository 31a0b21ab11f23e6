#include "framework/utility/UserMessage.h"

#include "framework/utility/CodePage.h"

#include <QtGlobal>

// Absent (null) in a binary without the GUI library.
extern "C" bool QuorvitaneShowMessageBox(const char *text, std::size_t length)
    __attribute__((weak));

namespace {

TUserMessageHandler &Handler()
{
    static TUserMessageHandler handler;
    return handler;
}

void DefaultHandler(const std::string &text)
{
    if (QuorvitaneShowMessageBox && QuorvitaneShowMessageBox(text.data(), text.size()))
        return;
    qWarning("%s", Cp1252ToQString(text).toLocal8Bit().constData());
}

} // namespace

void SetUserMessageHandler(TUserMessageHandler handler)
{
    Handler() = std::move(handler);
}

void ShowUserMessage(const std::string &text)
{
    if (Handler())
        Handler()(text);
    else
        DefaultHandler(text);
}
