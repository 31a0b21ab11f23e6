/*
 * Sends user messages to the installed handler. Without one, they go to the registered message
 * box, and when that is absent or answers false, to Qt's warning output in the local 8-bit
 * encoding.
 */
#include "framework/utility/UserMessage.h"

#include "framework/utility/CodePage.h"

#include <QtGlobal>

namespace {

TMessageBox g_messageBox = nullptr;

TUserMessageHandler &Handler()
{
    static TUserMessageHandler handler;
    return handler;
}

void DefaultHandler(const std::string &text)
{
    if (g_messageBox && g_messageBox(text))
        return;
    qWarning("%s", Cp1252ToQString(text).toLocal8Bit().constData());
}

} // namespace

void RegisterMessageBox(TMessageBox box)
{
    g_messageBox = box;
}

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
