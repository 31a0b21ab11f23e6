// Starts the collector's window as the program does (without the data
// product), lets it receive one sending of the simulator's test patients
// and saves what the screen shows of it, value grid included, as a PNG.
// The settings (central station on 127.0.0.1) come from the caller's
// registry folder; the simulator listens on a free port of its own, so a
// running one is not disturbed.
#include "collector/ui/CollectApplication.h"
#include "collector/ui/CollectData.h"
#include "collector/ui/NewPatient.h"
#include "framework/components/FileVersionScanner.h"
#include "framework/save/FrameworkInit.h"
#include "simulator/Simulator.h"

#include <QElapsedTimer>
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

    TSimulator simulator(0);
    simulator.SetPatients({"Test^Anna|123456", "Berg^Lars|200417", "Holm^Eva|310822"});
    if (!simulator.SetServerActive(true)) {
        std::fprintf(stderr, "the simulator cannot listen: %s\n", simulator.StatusText().c_str());
        return 1;
    }

    TfrmCollectData form;
    form.Program().Arguments = {"NOTESSEL"};
    form.Engine().DataSource.CentralStationPortNumber = simulator.ServerPort();
    form.FormCreate();
    TfrmNewPatient newPatient(form.Program().PatientFolders);
    form.move(0, 0);
    QTimer::singleShot(0, &form, [&form] { form.ShowForm(); });

    // Once the collector is connected, the countdown runs out at once: one
    // message per test patient, the last one's values stay in the grid.
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    bool sent = false;
    int status = 1;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!sent && simulator.ConnectionCount() > 0) {
            sent = true;
            for (int i = simulator.SendCountdown(); i > 0; i -= 1000)
                simulator.Tick();
        }
        const bool shown = sent && !form.Program().Grid.Cell(0, 1).empty();
        if (!shown && waited.elapsed() < 15000)
            return;
        poll.stop();
        if (!shown)
            std::fprintf(stderr, "no values arrived: the window is shown without them\n");
        // A tick of the form's one-second timer first: it hides "No
        // Network" while the central station is the source.
        QTimer::singleShot(1500, [&, shown] {
            const QPixmap shot = form.screen()->grabWindow(
                0, form.x(), form.y(), form.frameGeometry().width(), form.frameGeometry().height());
            status = shot.save(output) && shown ? 0 : 1;
            // exit, not quit: quitting asks every window to close first.
            application.exit(status);
        });
    });
    poll.start(100);
    application.exec();
    return status;
}
