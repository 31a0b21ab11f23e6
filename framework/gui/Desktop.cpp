// What a program with a screen adds to the window-less libraries: the
// message box of user messages and the screen's dots per inch. Linking this
// library brings both into every binary (see CMakeLists.txt).
#include "framework/gui/ApplicationTitle.h"
#include "framework/utility/CodePage.h"
#include "framework/utility/Screen.h"
#include "framework/utility/UserMessage.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include <cmath>

extern "C" bool QuorvitaneShowMessageBox(const char *text, std::size_t length)
{
    // a modal box needs widgets and a real screen; offscreen it would wait
    // for a click that never comes
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) ||
        QGuiApplication::platformName() == QLatin1String("offscreen"))
        return false;
    QMessageBox::information(nullptr, ApplicationTitle(),
                             Cp1252ToQString(std::string(text, length)), QMessageBox::Ok);
    return true;
}

extern "C" int QuorvitaneScreenPixelsPerInch(void)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 0;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 0;
    const double dpi = screen->logicalDotsPerInch();
    return dpi >= 1 && dpi < 10000 ? static_cast<int>(std::lround(dpi)) : 0;
}
