// Starts the collector's window as the program does (without the data
// product), waits for the first showing and saves what the screen shows of
// it as a PNG.
#include "collector/CollectApplication.h"
#include "collector/CollectData.h"
#include "collector/NewPatient.h"
#include "framework/components/FileVersionScanner.h"
#include "framework/save/FrameworkInit.h"

#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    QUORVITANE_REGISTER_FILE_VERSION();
    TCollectApplication application(argc, argv);
    InitializeFramework();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s output.png\n", argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    TfrmCollectData form;
    form.Arguments = {"NOTESSEL"};
    form.FormCreate();
    TfrmNewPatient newPatient;
    form.NewPatientForm = &newPatient;
    form.move(0, 0);
    QTimer::singleShot(0, &form, [&form] { form.ShowForm(); });
    int status = 1;
    QTimer::singleShot(1500, [&] {
        const QPixmap shot = form.screen()->grabWindow(
            0, form.x(), form.y(), form.frameGeometry().width(), form.frameGeometry().height());
        status = shot.save(output) ? 0 : 1;
        // exit, not quit: quitting asks every window to close first.
        application.exit(status);
    });
    application.exec();
    return status;
}
