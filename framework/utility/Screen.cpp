#include "framework/utility/Screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace {
int g_ppi = 96;
}

int ScreenPixelsPerInch()
{
    return g_ppi;
}

void SetScreenPixelsPerInch(int ppi)
{
    g_ppi = ppi > 0 ? ppi : 96;
}

void InitializeScreen()
{
    int ppi = 96;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const double dpi = screen->logicalDotsPerInch();
            if (dpi >= 1 && dpi < 10000)
                ppi = static_cast<int>(std::lround(dpi));
        }
    }
    SetScreenPixelsPerInch(ppi);
}
