/*
 * Gives the window-less utility layer a Qt message box and the primary screen's DPI by registering
 * two function pointers.
 */
#include "framework/gui/Desktop.h"

#include "framework/gui/ApplicationTitle.h"
#include "framework/utility/CodePage.h"
#include "framework/utility/Screen.h"
#include "framework/utility/UserMessage.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include <cmath>

bool DesktopMessageBox(const std::string &text)
{
    // a modal box needs widgets and a real screen; offscreen it would wait
    // for a click that never comes
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) ||
        QGuiApplication::platformName() == QLatin1String("offscreen"))
        return false;
    QMessageBox::information(nullptr, ApplicationTitle(), Cp1252ToQString(text), QMessageBox::Ok);
    return true;
}

int DesktopPixelsPerInch()
{
    // Without a GUI application the screen cannot be asked, so 0 is answered.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 0;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 0;
    const double dpi = screen->logicalDotsPerInch();
    // Values below 1, or 10000 and above, give 0; e.g. 95.6 rounds to 96.
    return dpi >= 1 && dpi < 10000 ? static_cast<int>(std::lround(dpi)) : 0;
}

void RegisterDesktop()
{
    RegisterMessageBox(&DesktopMessageBox);
    RegisterScreenPixelsPerInch(&DesktopPixelsPerInch);
}
