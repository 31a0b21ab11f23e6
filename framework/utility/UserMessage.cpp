#include "framework/utility/UserMessage.h"

#include "framework/utility/CodePage.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QtGlobal>

namespace {

TUserMessageHandler &Handler()
{
    static TUserMessageHandler handler;
    return handler;
}

void DefaultHandler(const std::string &text)
{
    const QString message = Cp1252ToQString(text);
    // a modal box needs widgets and a real screen; offscreen it would wait
    // for a click that never comes
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) &&
        QGuiApplication::platformName() != QLatin1String("offscreen")) {
        QMessageBox::information(nullptr, QCoreApplication::applicationName(), message,
                                 QMessageBox::Ok);
        return;
    }
    qWarning("%s", message.toLocal8Bit().constData());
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
