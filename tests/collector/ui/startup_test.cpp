// Start-up of the collector: where settings come from, the automation
// object, the log, the restored patient list, the first showing, and the
// program itself (one copy only, SIGTERM, its captions and message boxes).

#include "collector/support/ShutdownSignals.h"
#include "collector/ui/ConnectAnimation.h"
#include "collector/ui/IPUnit.h"
#include "framework/gui/ApplicationTitle.h"
#include "tests/collector/ui/fake_collect_form.h"
#include "tests/collector/ui/mainform_fixture.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <csignal>

TEST_F(MainFormTest, TheHkeyValueChoosesTheRootOfEverySetting)
{
    struct Case
    {
        const char *hkey; // nullptr: missing
        HKEY expected;
    };
    for (const Case &c :
         {Case{nullptr, HKEY_CURRENT_USER}, Case{"LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
          Case{"local_machine", HKEY_CURRENT_USER}, Case{"CURRENT_USER", HKEY_CURRENT_USER}}) {
        SCOPED_TRACE(c.hkey ? c.hkey : "(missing)");
        QFile::remove(TRegistry::RootFileName(HKEY_LOCAL_MACHINE));
        if (c.hkey)
            Machine().WriteRegString("HKEY", c.hkey);
        TSettings(c.expected).WriteRegInteger("NrOfChars", 7);
        TSettings other(c.expected == HKEY_CURRENT_USER ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER);
        other.WriteRegInteger("NrOfChars", 3);

        TfrmCollectData &form = MakeForm();
        form.FormCreate();
        EXPECT_EQ(form.Program().Settings.RootKey, c.expected);
        EXPECT_EQ(form.Program().Settings.NrOfChars, 7);
    }
}

TEST_F(MainFormTest, SettingsAreReadWithTheirDefaults)
{
    TfrmCollectData &form = MakeForm();
    form.FormCreate();
    EXPECT_EQ(form.Program().Settings.ClientSocketPort, 13999);
    EXPECT_EQ(form.Program().Settings.PatientIDReduction, 0);
    EXPECT_EQ(form.Program().Settings.NrOfChars, 10);
    // True at first, then the missing value wins.
    EXPECT_FALSE(form.Program().Settings.FilterMR);
    EXPECT_FALSE(form.Program().Settings.AutoStart);
    EXPECT_FALSE(form.Program().Settings.AutoHide);
    EXPECT_FALSE(form.Program().Settings.AutoCreate);
    EXPECT_EQ(form.Program().Settings.DebugFolder, DebugFolder);
    EXPECT_EQ(form.Program().DataPath, DataProduct + "DATA/");
    EXPECT_EQ(form.Engine().Shared.ReconnectCountdown, 10);
    EXPECT_DOUBLE_EQ(form.Engine().Shared.LastLifetickTime, 2.0); // 1 January 1900
    EXPECT_LT(form.Engine().Shared.LastMessageTime, NowDateTime() - 999);
    EXPECT_EQ(form.Animate()->ResName(), "CONNECT");
    EXPECT_EQ(form.windowTitle().toStdString().rfind("Central Station Data Client (Ver. ", 0), 0u);

    User().WriteRegInteger("ClientSocketPort", 14500);
    User().WriteRegBool("FilterMR", true);
    User().WriteRegBool("AutoCreate", true);
    User().WriteRegInteger("PatientIDReduction", 2);
    TfrmCollectData &again = MakeForm();
    again.FormCreate();
    EXPECT_EQ(again.Program().Settings.ClientSocketPort, 14500);
    EXPECT_TRUE(again.Program().Settings.FilterMR);
    EXPECT_TRUE(again.Program().Settings.AutoCreate);
    EXPECT_EQ(again.Program().Settings.PatientIDReduction, 2);
    EXPECT_TRUE(again.Program().PatientList->IdRules.FilterMR);
    EXPECT_EQ(again.Program().PatientList->IdRules.DataPath, DataProduct + "DATA/");
}

// The server dialog's OK takes some values over into the running program;
// AutoHide, AutoStart and NoTesselward are written for the next start only.
TEST_F(MainFormTest, TheServerDialogChangesOnlyTheRunningValuesItTakesOver)
{
    TfrmCollectData &form = MakeForm();
    form.FormCreate();
    THostSettings values;
    values.SettingsRootKey = form.Program().Settings.RootKey;
    values.Autohide = true;
    values.Autostart = true;
    values.TesselwardCommunication = false;
    values.CreatePatientAutomatically = true;
    values.FilterMR = true;
    values.EnableDefaultUnits = true;
    values.PatientIDReduction = 2;
    values.NrOfChars = 6;
    values.IPAddress = "127.0.0.1";
    ApplyHostSettings(values, form.Access());

    const TSettings &settings = form.Program().Settings;
    EXPECT_FALSE(settings.AutoHide);
    EXPECT_FALSE(settings.AutoStart);
    EXPECT_FALSE(settings.NoTesselward);
    EXPECT_TRUE(User().ReadRegBool("AutoHide"));
    EXPECT_TRUE(User().ReadRegBool("AutoStart"));
    EXPECT_TRUE(User().ReadRegBool("NoTesselward"));
    EXPECT_TRUE(settings.AutoCreate);
    EXPECT_TRUE(settings.FilterMR);
    EXPECT_TRUE(settings.EnableDefaultUnits);
    EXPECT_EQ(settings.PatientIDReduction, 2);
    EXPECT_EQ(settings.NrOfChars, 6);
    const TPatientIdRules &rules = form.Program().PatientList->IdRules;
    EXPECT_TRUE(rules.FilterMR);
    EXPECT_EQ(rules.PatientIDReduction, 2);
    EXPECT_EQ(rules.NrOfChars, 6);
    EXPECT_EQ(rules.DataPath, DataProduct + "DATA/");
}

TEST_F(MainFormTest, TheAutomationObjectIsMadeUnlessNotesselOrNoTesselward)
{
    struct Case
    {
        QStringList arguments;
        bool noTesselward;
        bool created;
    };
    for (const Case &c : {Case{{"NOTESSEL"}, false, false}, Case{{"notessel"}, false, false},
                          Case{{"NoTessel", "x"}, false, false}, Case{{}, true, false},
                          Case{{}, false, true}, Case{{"other", "NOTESSEL"}, false, true}}) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString() + (c.noTesselward ? " NoTesselward" : ""));
        User().WriteRegBool("NoTesselward", c.noTesselward);
        TfrmCollectData &form = MakeForm(c.arguments);
        form.FormCreate();
        EXPECT_EQ(form.Engine().Clock.AutomationFlag, c.created);
        EXPECT_EQ(form.Program().AutomationServer != nullptr, c.created);
        EXPECT_FALSE(form.TerminateRequested());
        EXPECT_TRUE(Messages.empty());
    }
}

TEST_F(MainFormTest, AFailedAutomationObjectEndsTheProgramAfterItsMessage)
{
    AutomationFails = true;
    TfrmCollectData &form = MakeForm({});
    form.FormCreate();
    EXPECT_EQ(Messages, std::vector<std::string>{"Unable to start, please contact Orvelund"});
    EXPECT_FALSE(form.Engine().Clock.AutomationFlag);
    EXPECT_TRUE(form.TerminateRequested());
    // Start-up still ran to its end.
    EXPECT_LT(form.Engine().Shared.LastMessageTime, NowDateTime() - 999);
}

TEST_F(MainFormTest, TheLogRecordsTheStartWhenEnabled)
{
    User().WriteRegBool("EnableLogfile", true);
    TfrmCollectData &form = MakeForm();
    form.FormCreate();
    EXPECT_TRUE(form.Program().Log.EnableLogfile);
    EXPECT_TRUE(QDir(QString::fromStdString(DebugFolder)).exists());
    const std::vector<std::string> lines = LogLines();
    bool opened = false;
    for (const std::string &line : lines)
        opened = opened || line.find(": Opening application ") != std::string::npos;
    EXPECT_TRUE(opened);
}

TEST_F(MainFormTest, StartUpRestoresTheRegistryPatientsDisabledWithTheirChecks)
{
    const std::string stamp = DateTimeToHL7(NowDateTime());
    User().WriteRegString("Patient1", "Anna^Test^123^" + stamp + "^1");
    User().WriteRegString("Patient2", "Bo^Other^456^" + stamp + "^0");
    User().WriteRegString("Patient3", "Old^Gone^789^20000101000000^1");

    TfrmCollectData &form = MakeForm();
    form.FormCreate();
    // The list is drawn when the window shows.
    form.show();
    QListWidget &list = *form.CBListPatients();
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.item(0)->text(), "Patients");
    EXPECT_EQ(list.item(1)->text(), "123, Anna Test");
    EXPECT_EQ(list.item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(list.item(2)->checkState(), Qt::Unchecked);
    for (int i = 1; i < 3; ++i) {
        EXPECT_FALSE(list.item(i)->flags() & Qt::ItemIsUserCheckable);
        EXPECT_TRUE(list.item(i)->flags() & Qt::ItemIsSelectable);
    }
    // The expired entry is gone from the registry too.
    EXPECT_FALSE(User().RegValueExists("Patient3"));
}

TEST_F(MainFormTest, FirstShowingStartsTheTimerInStateZero)
{
    User().WriteRegInteger("Param0", 42);
    User().WriteRegString("Name42", "HR");
    User().WriteRegString("FilterFunction", "Average");
    User().WriteRegInteger("Interval", 20);
    User().WriteRegInteger("TimerInterval", 250);
    User().WriteRegBool("EnableLogfile", true);

    TfrmCollectData &form = StartForm();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.Program().FirstShowDone);
    EXPECT_TRUE(form.Program().Timer1.isActive());
    EXPECT_EQ(form.Program().Timer1.interval(), 250);
    EXPECT_EQ(form.Engine().Clock.Interval(), 20);
    EXPECT_EQ(form.Engine().Clock.CentralStationTimeout, 30);
    EXPECT_TRUE(form.cbLogFile()->isChecked());
    ASSERT_EQ(form.Program().ExcludedParameters.size(), 1u);
    EXPECT_EQ(form.Program().ExcludedParameters[0]->Name, "HR");
    EXPECT_EQ(form.Program().Settings.FilterFunction, 0);
    EXPECT_TRUE(form.Program().Settings.Automatic);
    EXPECT_EQ(form.GetState(), TCollectState::NotConnected);
    EXPECT_TRUE(LogHas("Not Connected"));
}

TEST_F(MainFormTest, CentralStationTimeoutIsOneAndAHalfIntervalsTiesToEven)
{
    TfrmCollectData &form = MakeForm();
    for (auto [interval, timeout] :
         std::vector<std::pair<int, int>>{{10, 15}, {5, 8}, {15, 22}, {7, 10}, {1, 2}, {3, 4}}) {
        form.SetCentralStationTimeout(interval);
        EXPECT_EQ(form.Engine().Clock.CentralStationTimeout, timeout) << interval;
    }
    form.SetCentralStationTimeout(std::numeric_limits<int>::max());
    EXPECT_EQ(form.Engine().Clock.CentralStationTimeout, std::numeric_limits<int>::max());
}

TEST_F(MainFormTest, IntervalSettingsAndTheirGaps)
{
    TfrmCollectData &form = MakeForm();
    form.Program().Timer1.setInterval(777);
    // No settings key: 10, the timer left alone.
    QFile::remove(TRegistry::RootFileName(HKEY_CURRENT_USER));
    EXPECT_EQ(form.ReadIntervalSettings(), 10);
    EXPECT_EQ(form.Program().Timer1.interval(), 777);

    User().WriteRegString("Unrelated", "x");
    EXPECT_EQ(form.ReadIntervalSettings(), 10);
    EXPECT_EQ(form.Program().Timer1.interval(), 1000);
    EXPECT_EQ(form.Program().Settings.MedianFilterValue, 15);

    User().WriteRegInteger("Interval", 30);
    User().WriteRegInteger("MedianFilterValue", 7);
    User().WriteRegInteger("TimerInterval", 500);
    EXPECT_EQ(form.ReadIntervalSettings(), 30);
    EXPECT_EQ(form.Program().Settings.MedianFilterValue, 7);
    EXPECT_EQ(form.Program().Timer1.interval(), 500);

    // Below one second the default; a timer never 0.
    User().WriteRegInteger("Interval", 0);
    User().WriteRegInteger("TimerInterval", 0);
    EXPECT_EQ(form.ReadIntervalSettings(), 10);
    EXPECT_EQ(form.Program().Timer1.interval(), 1000);

    // A value of another kind ends the reading with what was read so far.
    User().WriteRegString("Interval", "abc");
    EXPECT_EQ(form.ReadIntervalSettings(), 10);
}

TEST(ShutdownSignalsTest, FirstTermIsTheNoticeThenTheEndAtOnce)
{
    TShutdownSignals shutdown;
    ASSERT_TRUE(shutdown.Installed());
    QSignalSpy notice(&shutdown, &TShutdownSignals::ShutdownNotice);
    QSignalSpy terminate(&shutdown, &TShutdownSignals::TerminateNow);

    // Raised, a signal is handled once the event loop reads its note.
    auto deliver = [&](int signo) {
        const int before = notice.count() + terminate.count();
        ::raise(signo);
        QElapsedTimer timer;
        timer.start();
        while (notice.count() + terminate.count() == before && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    deliver(SIGTERM);
    EXPECT_EQ(notice.count(), 1);
    EXPECT_EQ(terminate.count(), 0);
    deliver(SIGTERM);
    EXPECT_EQ(notice.count(), 1);
    EXPECT_EQ(terminate.count(), 1);
    deliver(SIGINT);
    EXPECT_EQ(terminate.count(), 2);
}

namespace {

QString ProgramPath()
{
    return QStringLiteral(QUORVITANE_BINARY_DIR) + "/bin/quorvitane-collect";
}

// Waits until the file (the program's log) holds the text.
bool WaitForText(const QString &path, const QByteArray &text, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    return false;
}

// The program on the test's settings (the registry folder this process
// has), offscreen, with a home and a runtime folder below the given one.
QProcessEnvironment ProgramEnvironment(const QString &folder)
{
    QDir().mkpath(folder + "/home");
    QDir().mkpath(folder + "/run");
    QFile::setPermissions(folder + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", folder + "/home");
    env.insert("XDG_RUNTIME_DIR", folder + "/run");
    env.insert("XDG_CONFIG_HOME", folder + "/home/.config");
    return env;
}

// Ends a program still running, by the pid it has while it runs.
void EndProgram(QProcess &program)
{
    if (program.state() == QProcess::NotRunning)
        return;
    program.kill();
    program.waitForFinished(5000);
}

// Gives a program that still runs the shut-down notice (SIGTERM) and
// expects it to end with the exit code.
void ExpectEndOnNotice(QProcess &program, int exitCode, const char *why)
{
    ASSERT_EQ(program.state(), QProcess::Running) << "ended before the notice";
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(15000)) << why;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), exitCode);
    EndProgram(program);
}

} // namespace

TEST_F(MainFormTest, TheProgramRunsOnceAndEndsOnSigterm)
{
    if (!QFile::exists(ProgramPath()))
        GTEST_SKIP() << "program not built";
    User().WriteRegBool("EnableLogfile", true);
    const QProcessEnvironment env = ProgramEnvironment(Folder.path());

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(ProgramPath(), {"NOTESSEL"});
    ASSERT_TRUE(first.waitForStarted(10000));
    const QString log = QString::fromStdString(DebugFolder) + "Quorvitane Logfile.txt";
    // Up and through its first showing.
    ASSERT_TRUE(WaitForText(log, "Not Connected", 15000));
    auto openings = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count("Opening application") : -1;
    };
    ASSERT_EQ(openings(), 1);

    // The second copy ends before it writes to the log.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(ProgramPath(), {"NOTESSEL"});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(openings(), 1);
    EXPECT_EQ(first.state(), QProcess::Running);

    // Not collecting: the shut-down notice closes without asking.
    ExpectEndOnNotice(first, 0, "the notice did not close it");
}

// Without the data product the start fails with a message box; the
// shut-down notice closes it, and the program ends as after its OK.
TEST_F(MainFormTest, TheShutdownNoticeClosesTheMessageOfAFailedStart)
{
    if (!QFile::exists(ProgramPath()))
        GTEST_SKIP() << "program not built";
    User().WriteRegBool("EnableLogfile", true);
    QProcessEnvironment env = ProgramEnvironment(Folder.path());
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Folder.path() + "/no-bus");

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(ProgramPath(), {"--help"});
    ASSERT_TRUE(program.waitForStarted(10000));
    // Logged before the message, and after the signal handlers are set.
    const QString log = QString::fromStdString(DebugFolder) + "Quorvitane Logfile.txt";
    ASSERT_TRUE(WaitForText(log, "Opening application", 15000));
    ExpectEndOnNotice(program, 1, "the notice left the message open");
}

// Each window's caption is its own text: Qt appends the application's
// display name to every caption a window manager shows, so the program
// sets none. Seen on an X server of the test's own.
TEST_F(MainFormTest, TheScreenShowsTheCaptionsAsTheyAre)
{
    if (!QFile::exists(ProgramPath()))
        GTEST_SKIP() << "program not built";
    QProcess xvfb;
    xvfb.setStandardErrorFile(QProcess::nullDevice());
    // The server writes its display number once it takes connections.
    xvfb.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
    ASSERT_TRUE(xvfb.waitForStarted(10000)) << "no Xvfb: install the package xvfb";
    QElapsedTimer timer;
    timer.start();
    while (!xvfb.canReadLine() && xvfb.state() == QProcess::Running && timer.elapsed() < 20000)
        xvfb.waitForReadyRead(200);
    bool isNumber = false;
    const int displayNumber = xvfb.readLine().trimmed().toInt(&isNumber);
    ASSERT_TRUE(isNumber) << "Xvfb gave no display";
    const QString display = ":" + QString::number(displayNumber);

    QProcessEnvironment env = ProgramEnvironment(Folder.path());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", display);
    env.remove("WAYLAND_DISPLAY");
    // Under AddressSanitizer the X keyboard library reads a string past its
    // end while the platform starts; strict string checks would stop there.
    if (env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":strict_string_checks=0");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(ProgramPath(), {"NOTESSEL"});
    ASSERT_TRUE(program.waitForStarted(10000));

    // The names of the server's windows, as xwininfo lists them:
    //      0x200006 "name": ("class" "class")  879x728+200+148  +200+148
    auto windowNames = [&display] {
        QProcess xwininfo;
        xwininfo.start("xwininfo", {"-display", display, "-root", "-tree"});
        QStringList names;
        if (!xwininfo.waitForFinished(10000))
            return names;
        for (const QString &line :
             QString::fromUtf8(xwininfo.readAllStandardOutput()).split('\n')) {
            const qsizetype open = line.indexOf(" \"");
            const qsizetype close = line.indexOf("\": (");
            if (line.trimmed().startsWith("0x") && open >= 0 && close > open)
                names << line.mid(open + 2, close - open - 2);
        }
        return names;
    };
    QStringList names;
    auto mainWindowShown = [&] {
        for (const QString &name : names)
            if (name.startsWith("Central Station Data Client"))
                return true;
        return false;
    };
    timer.restart();
    while (!mainWindowShown() && program.state() == QProcess::Running && timer.elapsed() < 20000) {
        QThread::msleep(200);
        names = windowNames();
    }
    EXPECT_TRUE(names.contains("Central Station Data Client (Ver. 1.7.5.0)"))
        << "xwininfo (package x11-utils) shows: " << names.join(" | ").toStdString();
    for (const QString &name : names)
        EXPECT_FALSE(name.contains("Quorvitane Data Input Module")) << name.toStdString();

    ExpectEndOnNotice(program, 0, "the notice did not close it");
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    EndProgram(xvfb);
}

// Every message box carries the application title, whichever window opens
// it (its caption would be the window's own, or the program's file name).
TEST_F(MainFormTest, EveryMessageBoxCarriesTheApplicationTitle)
{
    const QString title = QStringLiteral("Quorvitane Data Input Module");
    SetApplicationTitle(title); // as the program's start does
    // The windows with their own boxes, not the test's answers.
    TfrmCollectData form(nullptr, std::make_unique<TRecordingShell>(TrayCalls));
    TfrmNewPatient newPatient(form.Program().PatientFolders);
    const struct
    {
        const char *what;
        std::function<void()> open;
    } boxes[] = {
        {"the main form's question", [&] { form.AskYesNo("Do you really want to close"); }},
        {"the main form's message", [&] { form.ShowMessage("text"); }},
        {"the new-patient window's message", [&] { newPatient.ShowMessage("text"); }},
    };
    for (const auto &box : boxes) {
        std::string shown;
        TModalDriver driver;
        driver.WhenOpen([&shown] {
            auto *open = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(open, nullptr);
            shown = open->windowTitle().toStdString();
            open->done(QMessageBox::No);
        });
        box.open();
        EXPECT_EQ(shown, title.toStdString()) << box.what;
    }
    SetApplicationTitle(QString());
}
