// quorvitane-onlyone-probe TITLE HOLD_MS [STALE_MS]
//
// Prints "first" and runs for HOLD_MS (printing "activated" each time
// another copy asks it forward), or prints "second", the PID its lock
// names (0 when none) and "reached" or "unreached", and ends with code 3.
// STALE_MS replaces the time a lock file naming no holder is left alone.
#include "framework/components/OnlyOne.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    QGuiApplication::setApplicationDisplayName(QString::fromLocal8Bit(argv[1]));
    TOnlyOne onlyOne;
    if (argc > 3)
        onlyOne.UnnamedLockStaleMs = std::atoi(argv[3]);
    onlyOne.OnActivate = [] {
        std::puts("activated");
        std::fflush(stdout);
    };
    onlyOne.Loaded();
    if (onlyOne.PreviousInstanceFound()) {
        std::printf("second %lld %s\n", static_cast<long long>(onlyOne.HolderPid()),
                    onlyOne.HolderReached() ? "reached" : "unreached");
        return 3;
    }
    std::puts("first");
    std::fflush(stdout);
    QTimer::singleShot(std::atoi(argv[2]), &app, &QCoreApplication::quit);
    return app.exec();
}
