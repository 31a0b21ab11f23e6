// Shows the simulator's window, lets one sending happen so the log holds
// messages, and saves what the screen shows of it as a PNG.
#include "framework/components/FileVersionScanner.h"
#include "simulator/ExceptionRoute.h"
#include "simulator/QuorvitaneSimulatorUnit1.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    QUORVITANE_REGISTER_FILE_VERSION();
    TSimulatorApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s output.png\n", argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    // An ephemeral port, so a running simulator is not disturbed.
    TForm1 form1(0);
    form1.move(0, 0);
    form1.show();
    form1.Simulator().ClientConnect();
    for (int i = 0; i < 30; ++i)
        form1.Simulator().Tick();
    int status = 1;
    QTimer::singleShot(1000, [&] {
        const QPixmap shot = form1.screen()->grabWindow(
            0, form1.x(), form1.y(), form1.frameGeometry().width(), form1.frameGeometry().height());
        status = shot.save(output) ? 0 : 1;
        application.quit();
    });
    application.exec();
    return status;
}
