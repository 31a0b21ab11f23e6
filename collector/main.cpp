// Quorvitane Collect: links the unit's monitoring network to the data
// product. "quorvitane-collect NOTESSEL" runs without the data product.
#include "collector/support/Settings.h"
#include "collector/support/ShutdownSignals.h"
#include "collector/ui/CollectApplication.h"
#include "collector/ui/CollectData.h"
#include "collector/ui/NewPatient.h"
#include "framework/components/FileVersionScanner.h"
#include "framework/save/FrameworkInit.h"
#include "framework/stream/LanguageManager.h"
#include "framework/utility/CodePage.h"

#include <QSessionManager>
#include <QTimer>

int main(int argc, char **argv)
{
    QUORVITANE_REGISTER_FILE_VERSION();
    // Qt's own event loop rather than GLib's, which costs more at each of
    // the wake-ups a message brings; nothing here needs GLib's sources.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    TCollectApplication application(argc, argv);
    InitializeFramework();
    // Signals that arrive during start-up wait in the pipe for a loop.
    TShutdownSignals shutdownSignals;

    TLanguageManager::SetLanguage(TLanguageManager::GetLanguage(LanguageKey));

    TfrmCollectData frmCollectData;
    // A second copy brings the first forward and ends before it touches the
    // log, the settings or the central station; it says so here alone.
    TOnlyOne &onlyOne = frmCollectData.OnlyOne1;
    onlyOne.Loaded();
    if (onlyOne.PreviousInstanceFound()) {
        frmCollectData.Program().TellUser(SecondCopyNotice(
            onlyOne.HolderPid(), onlyOne.HolderReached(), QStringToCp1252(onlyOne.LockFileName())));
        return 0;
    }
    // One collector per data folder, whatever its runtime folder: taken
    // before the log is opened. The lock is looked at again at every tick
    // of the main timer and where a patient's message starts; a collector
    // that finds its folder replaced by one another holds writes nothing
    // more and ends, with exit code 1 from the loop.
    if (!frmCollectData.Program().ClaimDataFolder())
        return 1;
    frmCollectData.Program().Arguments = application.arguments().mid(1);
    // Connected before FormCreate: a failed start's message box runs the
    // loop that reads the signals, and the notice must close that box.
    QObject::connect(&shutdownSignals, &TShutdownSignals::ShutdownNotice, &frmCollectData,
                     &TfrmCollectData::ShutdownNotice);
    QObject::connect(&shutdownSignals, &TShutdownSignals::TerminateNow, &application,
                     [] { QCoreApplication::exit(0); });
    frmCollectData.FormCreate();

    TfrmNewPatient frmNewPatient(frmCollectData.Program().PatientFolders);

    if (frmCollectData.TerminateRequested())
        return 1;

    QObject::connect(&frmCollectData, &TfrmCollectData::Closed, &application,
                     &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &frmCollectData,
                     [&frmCollectData](QSessionManager &) { frmCollectData.ShutdownNotice(); });

    // The application shows its main form when the loop starts.
    QTimer::singleShot(0, &frmCollectData, [&frmCollectData] { frmCollectData.ShowForm(); });
    return application.exec();
}
