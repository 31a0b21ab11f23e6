// quorvitane-onlyone-probe TITLE HOLD_MS
//
// Prints "first" and runs for HOLD_MS (printing "activated" each time
// another copy asks it forward), or prints "second" and ends with code 3.
#include "framework/components/OnlyOne.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    QGuiApplication::setApplicationDisplayName(QString::fromLocal8Bit(argv[1]));
    TOnlyOne onlyOne;
    onlyOne.OnActivate = [] {
        std::puts("activated");
        std::fflush(stdout);
    };
    onlyOne.Loaded();
    if (onlyOne.PreviousInstanceFound()) {
        std::puts("second");
        return 3;
    }
    std::puts("first");
    std::fflush(stdout);
    QTimer::singleShot(std::atoi(argv[2]), &app, &QCoreApplication::quit);
    return app.exec();
}
