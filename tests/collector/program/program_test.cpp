// The collector's start-up and first showing without a window: the program
// object against a fake view.

#include "collector/program/CollectProgram.h"
#include "platform/Registry.h"
#include "tests/collector/common/fake_engine_seams.h"
#include "tests/collector/common/protocol_fixtures.h"
#include "tests/support/file_modes.h"
#include "tests/support/scoped_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The window as the program sees it: every start-up step it is asked for,
// in order.
class TStartUpView : public ICollectProgramView, public TFakeView
{
public:
    // Each window call the program makes, as text and in call order; tests compare the whole
    // sequence.
    std::vector<std::string> Steps;
    // The index passed on each ShowFilterFunction call, so a test sees both the value shown and
    // how many times it was shown.
    std::vector<int> FilterFunctions;
    // When set, SetAnimationResource throws before it records anything. This lets a test check
    // that a failing window step stops every later one.
    bool AnimationFails = false;

    void SetAnimationResource(const std::string &name) override
    {
        if (AnimationFails)
            throw Exception("Exception: no animation");
        Steps.push_back("animation " + name);
    }
    void ShowMessageBox(const std::string &text) override { Steps.push_back("message " + text); }
    void HideForm() override { Steps.push_back("hide"); }
    void ShowFilterFunction(int index) override { FilterFunctions.push_back(index); }
    // A fixed program path, so the log's opening line can be matched exactly.
    std::string ProgramFileName() const override { return "/opt/quorvitane-collect"; }
    void SetWindowCaption(const std::string &suffix) override
    {
        Steps.push_back("caption '" + suffix + "'");
    }
    void ShowIcon() override { Steps.push_back("icon"); }
    void ShowState(TCollectState state) override
    {
        Steps.push_back("state " + std::to_string(static_cast<int>(state)));
    }
    // The ICollectView half comes from the fake.
    void EnableParametersButton() override { TFakeView::EnableParametersButton(); }
    void Hide() override { TFakeView::Hide(); }
    void SetCountdownText(const std::string &t) override { TFakeView::SetCountdownText(t); }
    void SetIconHint(const std::string &t) override { TFakeView::SetIconHint(t); }
    bool IconVisible() const override { return TFakeView::IconVisible(); }
    void SetNoNetworkVisible(bool v) override { TFakeView::SetNoNetworkVisible(v); }
    void Beep() override { TFakeView::Beep(); }
    void ShowVersionError(const std::string &t) override { TFakeView::ShowVersionError(t); }
    void ListRedraw() override { TFakeView::ListRedraw(); }
    bool SaveDataStream() const override { return TFakeView::SaveDataStream(); }
    void ShowStatus(const std::string &t, TStatusKind k) override { TFakeView::ShowStatus(t, k); }
    std::string StatusLineText() const override { return TFakeView::StatusLineText(); }
    void SetStartPosText(const std::string &t) override { TFakeView::SetStartPosText(t); }
    void SetStopPosText(const std::string &t) override { TFakeView::SetStopPosText(t); }
    void ApplicationException(const std::string &m) override { TFakeView::ApplicationException(m); }
};

class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both settings files are removed, so each test reads only the values written below;
        // anything not written reads as missing.
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
            QFile::remove(TRegistry::RootFileName(root));
        ASSERT_TRUE(Folder.isValid());
        // The log goes under the test's temporary folder, where LogText looks for it.
        DebugFolder = Folder.path().toStdString() + "/debug/";
        User.WriteRegString("DebugFolder", DebugFolder);
        User.WriteRegString("IPString", "127.0.0.1");
        // No central station is asked: the data-product computer, on a
        // port nobody listens on.
        User.WriteRegBool("DataSourceIsCentralStation", false);
        User.WriteRegBool("EnableLogfile", true);
        // Passed to every program here; the test that clears the arguments shows that, without it,
        // the start-up asks for the automation object.
        Program.Arguments = {"NOTESSEL"};
        // Whatever the program would tell the user on its own is gathered here for the tests to
        // compare.
        Program.TellUser = [this](const std::string &text) { Told.push_back(text); };
    }

    std::string LogText() const
    {
        // A missing log reads as empty text, so a search in it finds nothing instead of failing.
        QFile file(QString::fromStdString(DebugFolder) + "Quorvitane Logfile.txt");
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    // The data product's folder (its "QWDData"), or none.
    static void SetDataProduct(const std::optional<std::string> &qwd)
    {
        // QWDData is written under the data product's key, which is created if needed. For none,
        // the key is only opened, never created, so a missing key stays missing and only the value
        // is removed.
        TRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        if (qwd) {
            ASSERT_TRUE(registry.OpenKey(DataProductFilePathsKey, true));
            registry.WriteString("QWDData", *qwd);
        } else if (registry.OpenKey(DataProductFilePathsKey, false)) {
            registry.DeleteValue("QWDData");
        }
    }
    static QByteArray SettingsBytes()
    {
        QFile file(TRegistry::RootFileName(HKEY_CURRENT_USER));
        // A marker stands in for a missing file, so a before-and-after comparison still notices
        // the file appearing or vanishing.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir Folder;
    std::string DebugFolder;
    // Settings written here are read by the program at FormCreate.
    TSettings User{HKEY_CURRENT_USER};
    TStartUpView View;
    // Program is built from View, which is declared just before it and so exists first.
    TCollectProgram Program{View};
    std::vector<std::string> Told;
};

TEST_F(ProgramTest, StartUpRunsItsWindowStepsInOrder)
{
    EXPECT_TRUE(Program.Settings.FilterMR) << "the start-up's value until the settings are read";
    EXPECT_FALSE(Program.Settings.Automatic);
    EXPECT_EQ(Program.Settings.MedianFilterValue, 15);

    // FormCreate asks the window for the CONNECT animation, an empty caption suffix and the icon,
    // and then hides it, in that order.
    Program.FormCreate();
    EXPECT_EQ(View.Steps,
              (std::vector<std::string>{"animation CONNECT", "caption ''", "icon", "hide"}));
    EXPECT_EQ(Program.Settings.RootKey, HKEY_CURRENT_USER);
    EXPECT_FALSE(Program.Settings.FilterMR) << "a missing value is False";
    // With no port or countdown written, 13999 and 10 are the values read.
    EXPECT_EQ(Program.Engine().DataSource.ClientSocketPort, 13999);
    EXPECT_EQ(Program.Engine().Shared.ReconnectCountdown, 10);
    EXPECT_FALSE(Program.TerminateRequested());
    EXPECT_EQ(Program.AutomationServer, nullptr);
    // The log's first line names the program file the view reports.
    EXPECT_NE(LogText().find("Opening application /opt/quorvitane-collect"), std::string::npos);
}

// Any step's failure ends the start-up at once, the window's steps too.
TEST_F(ProgramTest, AFailingStepEndsTheStartUp)
{
    View.AnimationFails = true;
    Program.FormCreate();
    // The animation is the first window step, so its throw leaves nothing recorded. The exception
    // text is logged after the "Start up - " prefix.
    EXPECT_TRUE(View.Steps.empty());
    EXPECT_NE(LogText().find("Start up - Exception: no animation"), std::string::npos);
}

TEST_F(ProgramTest, AFailedAutomationObjectAsksToEndAfterTheStartUp)
{
    // With no arguments the start-up asks CreateAutomationServer for the automation object; this
    // one throws.
    Program.Arguments.clear();
    Program.CreateAutomationServer = []() -> std::unique_ptr<ILumiscanAutoObject> {
        throw Exception("Exception: no data product");
    };
    Program.FormCreate();
    // Unlike a failing window step, this failure is shown in a message box between the caption and
    // the icon. The start-up then goes on to the icon and the hide.
    EXPECT_EQ(View.Steps, (std::vector<std::string>{
                              "animation CONNECT", "caption ''",
                              "message Unable to start, please contact Orvelund", "icon", "hide"}));
    // The end is only requested, for after the start-up, and the clock's automation flag stays
    // off.
    EXPECT_TRUE(Program.TerminateRequested());
    EXPECT_FALSE(Program.Engine().Clock.AutomationFlag);
}

// The first showing: a failed load of the excluded parameters keeps the
// start-up's Automatic (False) and filter function; the interval settings
// set the timer and the timeout.
TEST_F(ProgramTest, FirstShowingReadsTheExcludedParametersAndTheInterval)
{
    struct Case
    {
        const char *what;
        const char *param0;
        bool automatic;
        int filterFunction;
    };
    // Param0 holds the first excluded code. "42" reads as a code whose Name42 is known, while "4x"
    // makes the whole load fail.
    for (const Case &c : {Case{"a good list", "42", true, 0}, Case{"a bad code", "4x", false, 1}}) {
        SCOPED_TRACE(c.what);
        User.WriteRegString("Param0", c.param0);
        User.WriteRegString("Name42", "Heart rate");
        User.WriteRegBool("Automatic", true);
        User.WriteRegString("FilterFunction", "Average");
        User.WriteRegInteger("Interval", 20);
        User.WriteRegInteger("TimerInterval", 400);
        TStartUpView view;
        // Each case gets a program of its own, so FormCreate and the first showing read this
        // case's settings.
        TCollectProgram program(view);
        program.Arguments = {"NOTESSEL"};
        program.FormCreate();
        program.InitializeOnFirstShow();
        // With the good list, Automatic and "Average" (shown as 0) are taken from the settings.
        // After the failed load, Automatic stays false even though the settings say true, and
        // filter function 1 is shown.
        EXPECT_EQ(program.Settings.Automatic, c.automatic);
        EXPECT_EQ(view.FilterFunctions, std::vector<int>{c.filterFunction});
        // Interval 20 is read as written, and with it the central-station timeout is 30.
        EXPECT_EQ(program.Engine().Clock.Interval(), 20);
        EXPECT_EQ(program.Engine().Clock.CentralStationTimeout, 30);
        // TimerInterval is taken as Timer1's period in milliseconds.
        EXPECT_EQ(program.Timer1.interval(), 400);
        // The first showing ends by showing state 0.
        EXPECT_EQ(view.Steps.back(), "state 0");
    }
}

// The data folder is claimed before the log opens, by FormCreate's own
// rule. A second collector on the folder is told why it must end, with the
// first one's PID, and has written nothing.
TEST_F(ProgramTest, TheDataFolderIsClaimedBeforeTheLogOpens)
{
    const std::string root = Folder.path().toStdString();
    // HOME points into the temporary folder, so the default data folder, HOME/QWD/DATA/, is made
    // there and not in the real home.
    const TScopedEnv home("HOME", (root + "/home").c_str());
    struct Case
    {
        const char *what;
        std::optional<std::string> qwd;
        std::string folder;
    };
    // The default first: the data product's keys are missing then.
    for (const Case &c : {Case{"none: the default", std::nullopt, root + "/home/QWD/DATA/"},
                          Case{"the data product's folder", root + "/qwd/", root + "/qwd/DATA/"}}) {
        SCOPED_TRACE(c.what);
        // The default case must run first, while the data product's keys are still missing.
        SetDataProduct(c.qwd);
        QFile::remove(QString::fromStdString(DebugFolder) + "Quorvitane Logfile.txt");
        TStartUpView view;
        TCollectProgram first(view);
        first.Arguments = {"NOTESSEL"};
        // The claim finds the data folder from the settings, QWDData plus "DATA/", and locks it
        // before FormCreate or any log.
        ASSERT_TRUE(first.ClaimDataFolder());
        EXPECT_EQ(first.DataFolderLock.Folder(), c.folder);
        EXPECT_TRUE(first.DataFolderLock.Holds());
        // The settings bytes are kept, to show that the refused claim below writes nothing to
        // them.
        const QByteArray before = SettingsBytes();

        TStartUpView otherView;
        // Both programs run in this process, so the PID the refusal names is the test's own.
        TCollectProgram second(otherView);
        std::vector<std::string> told;
        second.TellUser = [&](const std::string &text) { told.push_back(text); };
        // The second claim fails and tells the user exactly once, naming the folder and the
        // holder.
        EXPECT_FALSE(second.ClaimDataFolder());
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], "Quorvitane Collect: Data folder \"" + c.folder +
                               "\" is in use by another collector (PID " +
                               std::to_string(QCoreApplication::applicationPid()) +
                               "); this one ends.");
        EXPECT_EQ(SettingsBytes(), before);
        // A refused claim opens no log, not even an empty one.
        EXPECT_FALSE(QFile::exists(QString::fromStdString(DebugFolder) + "Quorvitane Logfile.txt"));

        // FormCreate on the program that claimed keeps the folder it holds and sets DataPath to
        // it.
        first.FormCreate();
        EXPECT_EQ(first.DataPath, c.folder);
        EXPECT_TRUE(first.DataFolderLock.Holds());
        EXPECT_FALSE(first.TerminateRequested());
    }
}

// The folder FormCreate finds is the one held, should the settings have
// changed since the claim; one held by another collector there ends it.
TEST_F(ProgramTest, FormCreateHoldsTheDataFolderItFinds)
{
    const std::string root = Folder.path().toStdString();
    SetDataProduct(root + "/before/");
    // The claim locks before/DATA/. The settings are then changed, so FormCreate finds
    // after/DATA/.
    ASSERT_TRUE(Program.ClaimDataFolder());
    SetDataProduct(root + "/after/");
    Program.FormCreate();
    EXPECT_EQ(Program.DataPath, root + "/after/DATA/");
    EXPECT_EQ(Program.DataFolderLock.Folder(), Program.DataPath);
    EXPECT_TRUE(Program.DataFolderLock.Holds());
    TDataFolderLock other;
    // Take gives Held when this lock gets the folder and Taken when someone else has it. Held here
    // shows that before/DATA/ is free again.
    EXPECT_EQ(other.Take(root + "/before/DATA/"), TDataFolderLock::TResult::Held)
        << "the first folder was let go";

    // Released, so the late program's claim on before/DATA/ can succeed.
    other.Release();

    TStartUpView view;
    TCollectProgram late(view);
    late.Arguments = {"NOTESSEL"};
    late.TellUser = [this](const std::string &text) { Told.push_back(text); };
    SetDataProduct(root + "/before/");
    ASSERT_TRUE(late.ClaimDataFolder());
    // Held by the first program.
    SetDataProduct(root + "/after/");
    // FormCreate finds after/DATA/, which Program holds, so the late program cannot keep its claim
    // there.
    late.FormCreate();
    // The start-up asks to end, logs the reason after the start-up prefix, and tells the user
    // once.
    EXPECT_TRUE(late.TerminateRequested());
    EXPECT_NE(LogText().find("Start up - Data folder \"" + root +
                             "/after/DATA/\" is in use by another collector"),
              std::string::npos);
    ASSERT_EQ(Told.size(), 1u);
    EXPECT_NE(Told[0].find("is in use by another collector"), std::string::npos);
}

// A settings root that cannot be written, beside an older data product
// that left only its old key: the claim locks the old key's folder, as
// FormCreate finds it, and makes no default folder; a second collector ends
// before it opens the log.
TEST_F(ProgramTest, TheClaimFollowsTheOldDataProductKey)
{
    const std::string root = Folder.path().toStdString();
    const TScopedEnv home("HOME", (root + "/home").c_str());
    {
        TRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(DataProductOldFilePathsKey, true));
        registry.WriteString("QWDData", root + "/old/");
    }
    // A directory standing where the settings file's lock would be keeps the settings root from
    // being written. TUnlock removes it on every way out of the test, failed assertions included.
    const QString lock = TRegistry::RootFileName(HKEY_CURRENT_USER) + ".lock";
    QFile::remove(lock);
    ASSERT_TRUE(QDir().mkdir(lock));
    struct TUnlock
    {
        QString Lock;
        ~TUnlock() { QDir().rmdir(Lock); }
    } unlock{lock};
    // The folder is the old key's QWDData plus "DATA/".
    const std::string folder = root + "/old/DATA/";

    ASSERT_TRUE(Program.ClaimDataFolder());
    EXPECT_EQ(Program.DataFolderLock.Folder(), folder);
    TStartUpView view;
    TCollectProgram second(view);
    second.TellUser = [](const std::string &) {};
    // The second claim on the same folder fails, and no log file appears.
    EXPECT_FALSE(second.ClaimDataFolder());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(DebugFolder) + "Quorvitane Logfile.txt"));

    Program.FormCreate();
    EXPECT_EQ(Program.DataPath, folder);
    EXPECT_EQ(Program.DataFolderLock.Folder(), folder);
    EXPECT_TRUE(Program.DataFolderLock.Holds());
    EXPECT_FALSE(Program.TerminateRequested());
    // The default folder under HOME is never made, because the old key's folder was found.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(root + "/home/QWD"))) << "no empty folder";
}

// A data folder renamed away and made again while collecting: at the next
// tick the new folder is held (its data-file temporaries swept) and
// collecting goes on there, or, when another collector holds it, this one
// ends with exit code 1 and stores nothing more by that path, its last log
// line kept beside the other's lines. A new folder that cannot be opened
// for a while keeps the old one held until it is locked; a link to the
// folder held changes nothing. While nothing stands at the path, nothing
// changes and nothing is said.
TEST_F(ProgramTest, AReplacedDataFolderIsLockedAgainAtTheNextTick)
{
    // Both are set so that received messages are stored in the patient's data file, which the
    // checks below look for.
    User.WriteRegBool("AutoCreate", true);
    User.WriteRegBool("Automatic", true);
    const QString logFile = QString::fromStdString(DebugFolder) + "Quorvitane Logfile.txt";
    // The fixture's message at another time of the same day.
    const auto message = [](const char *hhmmss) {
        std::string bytes = LoadFixture("simulator_style0_units.hl7");
        // Each 14-character stamp has its time of day, at offset 8, replaced. For example,
        // "120010" turns 20260315120004 into 20260315120010. The search steps 14 past each hit so
        // it does not match the same stamp again.
        for (std::size_t at = 0; (at = bytes.find("20260315120004", at)) != std::string::npos;
             at += 14)
            bytes.replace(at + 8, 6, hhmmss);
        return bytes;
    };
    // What stands at the data path after the original folder has been renamed away.
    enum class TNewFolder { Free, WithoutLocks, HeldByAnother, UnreadableForTwoTicks, LinkToHeld };
    struct Case
    {
        const char *what;
        TNewFolder folder;
    };
    int n = 0;
    for (const Case &c :
         {Case{"free", TNewFolder::Free}, Case{"without locks", TNewFolder::WithoutLocks},
          Case{"held by another collector", TNewFolder::HeldByAnother},
          Case{"unreadable for two ticks", TNewFolder::UnreadableForTwoTicks},
          Case{"a link to the folder held", TNewFolder::LinkToHeld}}) {
        SCOPED_TRACE(c.what);
        // Each case gets a data product folder of its own, so no case's lock, log or files reach
        // the next.
        const std::string qwd = Folder.path().toStdString() + "/qwd" + std::to_string(++n) + "/";
        const QString data = QString::fromStdString(qwd) + "DATA";
        SetDataProduct(qwd);
        QFile::remove(logFile);
        Told.clear();
        TStartUpView view;
        TCollectProgram program(view);
        program.Arguments = {"NOTESSEL"};
        program.TellUser = [this](const std::string &text) { Told.push_back(text); };
        std::vector<int> ended;
        // Ends are recorded instead of exiting, and every tick reads the clock value set by the
        // test.
        program.EndProgram = [&](int code) { ended.push_back(code); };
        TDateTime now = At(12, 0, 5);
        program.Now = [&] { return now; };
        TDataSource &links = program.Engine().DataSource;

        // Claimed and started, then fed messages stamped 12:00:04 and 12:00:10 around a tick at
        // 12:00:11, so the patient's data file exists before the folder is moved.
        ASSERT_TRUE(program.ClaimDataFolder());
        program.FormCreate();
        program.InitializeOnFirstShow();
        links.ClientSocket1Received(message("120004"));
        program.Engine().Clock.Start();
        now = At(12, 0, 11);
        program.Timer1Timer();
        links.ClientSocket1Received(message("120010"));
        ASSERT_TRUE(QFile::exists(data + "/123456/Quorvitane.tsl"));

        ASSERT_TRUE(QDir().rename(data, data + ".old"));
        program.Timer1Timer();
        EXPECT_TRUE(Told.empty()) << "nothing at the path: no change";
        TDataFolderLock other;
        // The program still holds the renamed folder, so another lock gets Taken.
        EXPECT_EQ(other.Take((data + ".old").toStdString()), TDataFolderLock::TResult::Taken);
        // A killed writer's temporary in the new folder.
        const QString left = data + "/123456/.Quorvitane.tsl.Ab3xZ9";
        // LinkToHeld puts a symbolic link to the held folder at the path. Every other case makes a
        // real folder with a leftover temporary in the patient's subfolder.
        if (c.folder == TNewFolder::LinkToHeld) {
            ASSERT_TRUE(QFile::link(data + ".old", data));
        } else {
            ASSERT_TRUE(QDir().mkpath(data + "/123456"));
            QFile file(left);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // Opened as the user's own only after two ticks.
        bool unreadable = c.folder == TNewFolder::UnreadableForTwoTicks;
        // The lock's open call fails with EACCES while unreadable is true; the test clears it
        // after the next two ticks.
        program.DataFolderLock.Open = [&unreadable](const char *path, int flags) {
            if (unreadable) {
                errno = EACCES;
                return -1;
            }
            return ::open(path, flags);
        };
        // Another lock takes the new folder first and, like a second collector, appends its own
        // line to the shared log.
        if (c.folder == TNewFolder::HeldByAnother) {
            ASSERT_EQ(other.Take(data.toStdString()), TDataFolderLock::TResult::Held);
            QFile log(logFile);
            ASSERT_TRUE(log.open(QIODevice::Append));
            log.write("the other collector's line\r\n");
        }
        // Every lock call fails with ENOLCK, as on a file system that offers no locks.
        if (c.folder == TNewFolder::WithoutLocks)
            program.DataFolderLock.Flock = [](int, int) {
                errno = ENOLCK;
                return -1;
            };

        // Two ticks, at 21 and 22 seconds. In the unreadable case, the new folder cannot be opened
        // at either one.
        now = At(12, 0, 21);
        program.Timer1Timer();
        now = At(12, 0, 22);
        program.Timer1Timer();
        if (unreadable) {
            // Taken: the program keeps holding the old folder while the new one cannot be opened.
            EXPECT_EQ(other.Take((data + ".old").toStdString()), TDataFolderLock::TResult::Taken)
                << "the old folder stays held";
            EXPECT_TRUE(QFile::exists(left)) << "not swept while not held";
            unreadable = false;
        }
        // One more message around one more tick. The clock then stops and the state is reset, so
        // nothing more is collected before the checks.
        links.ClientSocket1Received(message("120020"));
        now = At(12, 0, 31);
        program.Timer1Timer();
        links.ClientSocket1Received(message("120030"));
        program.Engine().Clock.Stop();
        program.Engine().Clock.SetState(TCollectState::NotConnected);

        // The entries at the data path, followed through the link in the LinkToHeld case.
        const QStringList stored = QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // The common start of the notice for a folder that opens but cannot be locked; the reason
        // in parentheses is the system's text for the errno.
        const std::string cannotLock =
            "Data folder \"" + data.toStdString() + "/\" cannot be locked (";
        switch (c.folder) {
        case TNewFolder::Free:
        case TNewFolder::UnreadableForTwoTicks:
            EXPECT_TRUE(ended.empty());
            if (c.folder == TNewFolder::Free) {
                EXPECT_TRUE(Told.empty());
            } else {
                const std::string note =
                    cannotLock + "Permission denied): a second collector on it is not kept out";
                EXPECT_EQ(Told, std::vector<std::string>{"Quorvitane Collect: " + note + "."});
                // Equal first and last positions mean the note appears at most once.
                EXPECT_EQ(LogText().find(note), LogText().rfind(note)) << "said once";
            }
            EXPECT_TRUE(program.DataFolderLock.Holds());
            // The new folder is now the program's, and the old one is free.
            EXPECT_EQ(other.Take(data.toStdString()), TDataFolderLock::TResult::Taken);
            EXPECT_EQ(other.Take((data + ".old").toStdString()), TDataFolderLock::TResult::Held)
                << "the old folder was let go";
            EXPECT_EQ(stored, QStringList{"123456"});
            EXPECT_TRUE(QFile::exists(data + "/123456/Quorvitane.tsl"));
            EXPECT_FALSE(QFile::exists(left)) << "swept once locked";
            break;
        case TNewFolder::LinkToHeld:
            EXPECT_TRUE(ended.empty());
            EXPECT_TRUE(Told.empty());
            // The link leads to the folder the program already holds, so the lock stays where it
            // was and others are still refused.
            EXPECT_EQ(other.Take(data.toStdString()), TDataFolderLock::TResult::Taken);
            EXPECT_EQ(stored, QStringList{"123456"});
            break;
        case TNewFolder::WithoutLocks: {
            EXPECT_TRUE(ended.empty());
            const std::string note = "Data folder \"" + data.toStdString() +
                                     "/\" cannot be locked (No locks available): a second "
                                     "collector on it is not kept out";
            EXPECT_EQ(Told, std::vector<std::string>{"Quorvitane Collect: " + note + "."});
            EXPECT_EQ(LogText().find(note), LogText().rfind(note)) << "said once";
            // This also requires the note to be present, which the find-versus-rfind check alone
            // does not.
            EXPECT_NE(LogText().find(note), std::string::npos);
            EXPECT_EQ(stored, QStringList{"123456"});
            EXPECT_TRUE(QFile::exists(left)) << "not swept without its lock";
            break;
        }
        case TNewFolder::HeldByAnother: {
            // EndProgram is called once with 1 and DataFolderLost turns true. The PID named is the
            // test's own, because the other lock lives in this process.
            EXPECT_EQ(ended, std::vector<int>{1});
            EXPECT_TRUE(program.DataFolderLost());
            const std::string pid = std::to_string(QCoreApplication::applicationPid());
            EXPECT_EQ(Told, std::vector<std::string>{"Quorvitane Collect: Data folder \"" +
                                                     data.toStdString() +
                                                     "/\" is in use by another collector (PID " +
                                                     pid + "); this one ends."});
            EXPECT_EQ(stored, QStringList{"123456"});
            // Only the leftover temporary stands in the patient folder: no data file was written
            // and nothing was swept.
            EXPECT_EQ(QDir(data + "/123456").entryList(QDir::Files | QDir::Hidden),
                      QStringList{".Quorvitane.tsl.Ab3xZ9"})
                << "nothing stored, nothing swept";
            const std::string log = LogText();
            EXPECT_NE(log.find("the other collector's line\r\n"), std::string::npos);
            const std::string last = "Data folder \"" + data.toStdString() +
                                     "/\" is in use by another collector (PID " + pid +
                                     "); this one ends\r\n";
            // Keeps the substr below from being asked for more than the log holds.
            ASSERT_GE(log.size(), last.size());
            EXPECT_EQ(log.substr(log.size() - last.size()), last) << "the last line";
            // The timer is stopped, so no later tick writes anything.
            EXPECT_FALSE(program.Timer1.isActive());
            break;
        }
        }
    }
}

// A data folder replaced between two ticks is looked at where a patient's
// message starts, and the tick's decision made there: a free folder is
// taken (its temporaries swept) and the message stored in it; one another
// collector holds gets nothing from this one, which ends with exit code 1
// once the read returns and writes nothing more: the settings file it
// shares with the other stays as the other left it, also when this one's
// patient list was waiting to be written and when it is gone.
TEST_F(ProgramTest, AFolderReplacedBetweenTicksIsLookedAtWhereAPatientsMessageStarts)
{
    User.WriteRegBool("AutoCreate", true);
    User.WriteRegBool("Automatic", true);
    const std::string root = Folder.path().toStdString();
    // Like the other test's helper, but the first "123456" is also replaced with the given patient
    // id.
    const auto message = [](const char *id, const char *hhmmss) {
        std::string bytes = LoadFixture("simulator_style0_units.hl7");
        for (std::size_t at = 0; (at = bytes.find("20260315120004", at)) != std::string::npos;
             at += 14)
            bytes.replace(at + 8, 6, hhmmss);
        bytes.replace(bytes.find("123456"), 6, id);
        return bytes;
    };
    struct Case
    {
        const char *what;
        bool heldByAnother;
    };
    int n = 0;
    for (const Case &c : {Case{"a free folder", false}, Case{"the other collector's", true}}) {
        SCOPED_TRACE(c.what);
        ++n;
        const QString other = QString::fromStdString(root + "/other" + std::to_string(n));
        const QString data = QString::fromStdString(root + "/qwd" + std::to_string(n)) + "/DATA";
        Told.clear();
        // The other collector, on a folder of its own.
        SetDataProduct(other.toStdString() + "/");
        TStartUpView otherView;
        // holder stands for the other collector, on its own folder other<n>/DATA that it claims
        // and holds.
        TCollectProgram holder(otherView);
        holder.Arguments = {"NOTESSEL"};
        holder.TellUser = [](const std::string &) {};
        ASSERT_TRUE(holder.ClaimDataFolder());
        holder.FormCreate();
        ASSERT_TRUE(holder.DataFolderLock.Holds());

        // Cutting the four characters "DATA" from the data path leaves qwd<n>/ as the data product
        // folder.
        SetDataProduct(data.toStdString().substr(0, data.size() - 4));
        TStartUpView view;
        auto program = std::make_unique<TCollectProgram>(view);
        program->Arguments = {"NOTESSEL"};
        program->TellUser = [this](const std::string &text) { Told.push_back(text); };
        std::vector<int> ended;
        program->EndProgram = [&](int code) { ended.push_back(code); };
        TDateTime now = At(12, 0, 5);
        program->Now = [&] { return now; };
        TDataSource &links = program->Engine().DataSource;
        TCollectionClock &clock = program->Engine().Clock;
        ASSERT_TRUE(program->ClaimDataFolder());
        program->FormCreate();
        program->InitializeOnFirstShow();
        links.ClientSocket1Received(message("123456", "120004"));
        clock.Start();
        now = At(12, 0, 11);
        program->Timer1Timer();
        links.ClientSocket1Received(message("123456", "120010"));
        ASSERT_TRUE(QFile::exists(data + "/123456/Quorvitane.tsl"));
        // A patient new to the list: its write waits for the end of the turn.
        links.ClientSocket1Received(message("777777", "120010"));
        // The list now holds a write that has not been made yet, so the later checks cover a
        // pending save as well.
        ASSERT_TRUE(program->PatientList->PatientListWaiting());

        // Replaced, and a message comes before the program's next tick
        // (the clock's own tick opens the next interval).
        ASSERT_TRUE(QDir().rename(data, data + ".old"));
        const QString left = data + "/123456/.Quorvitane.tsl.Ab3xZ9";
        if (c.heldByAnother) {
            // In the held case, the data path becomes a link to the holder's folder, so the
            // program meets a folder that another collector holds.
            ASSERT_TRUE(QFile::link(other + "/DATA", data));
        } else {
            ASSERT_TRUE(QDir().mkpath(data + "/123456"));
            QFile file(left);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // The holder's folder, hidden entries included, is listed before, to show later that this
        // program added nothing to it.
        const QStringList otherBefore =
            QDir(other + "/DATA").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        now = At(12, 0, 21);
        // Program.Timer1Timer is not called, so the changed folder can only be found while the
        // next read stores a patient's message.
        clock.Timer1Timer();
        // Both patients' messages arrive in one read.
        links.ClientSocket1Received(message("123456", "120020") + message("777777", "120020"));

        TDataFolderLock probe;
        if (!c.heldByAnother) {
            EXPECT_FALSE(program->DataFolderLost());
            EXPECT_TRUE(Told.empty());
            // Taken: the program holds the new folder. Held: nobody holds the old one any more.
            EXPECT_EQ(probe.Take(data.toStdString()), TDataFolderLock::TResult::Taken);
            EXPECT_EQ(probe.Take((data + ".old").toStdString()), TDataFolderLock::TResult::Held)
                << "the old folder was let go";
            EXPECT_FALSE(QFile::exists(left)) << "swept once locked";
            EXPECT_TRUE(QFile::exists(data + "/123456/Quorvitane.tsl"));
            // The message for 777777 was stored in the new folder too.
            EXPECT_TRUE(QFile::exists(data + "/777777/Quorvitane.tsl"));
            QCoreApplication::processEvents();
            EXPECT_TRUE(ended.empty());
            continue;
        }
        EXPECT_TRUE(program->DataFolderLost());
        // Reading the message only marks the folder as lost; the end is called later, outside the
        // receive handler.
        EXPECT_TRUE(ended.empty()) << "not inside the read";
        const std::string pid = std::to_string(QCoreApplication::applicationPid());
        const std::string line = "Data folder \"" + data.toStdString() +
                                 "/\" is in use by another collector (PID " + pid +
                                 "); this one ends";
        EXPECT_EQ(Told, std::vector<std::string>{"Quorvitane Collect: " + line + "."});
        EXPECT_TRUE(LogText().ends_with(line + "\r\n"));
        EXPECT_EQ(
            QDir(other + "/DATA").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            otherBefore);
        // The other collector writes the settings file.
        holder.PatientList->SavePatientList();
        // The holder's fresh save is the baseline that the ended program must not change.
        const QByteArray settings = SettingsBytes();
        const QDeadlineTimer deadline(30000);
        // The deferred end comes through the event loop, which gets up to 30 seconds.
        while (ended.empty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(ended, std::vector<int>{1});
        EXPECT_FALSE(program->Timer1.isActive());
        // A later message, a tick and the program's destruction must write nothing: not to the
        // holder's folder and not to the shared settings, with the patient list still waiting.
        links.ClientSocket1Received(message("123456", "120021"));
        program->Timer1Timer();
        program.reset();
        EXPECT_EQ(SettingsBytes(), settings);
        EXPECT_EQ(
            QDir(other + "/DATA").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            otherBefore);
        EXPECT_EQ(ended, std::vector<int>{1});
    }
}

// Two collectors started while their data folder cannot be opened (a
// restore not yet given to the user): each says so once and tries again at
// every tick; the first to lock it keeps it, the other ends.
TEST_F(ProgramTest, AFolderTheClaimCouldNotOpenGoesToTheFirstThatLocksIt)
{
    SetDataProduct(Folder.path().toStdString() + "/qwd/");
    // Each collector owns its view, program, open switch and records. The lambdas capture its
    // address, which stays valid because first and second live until the test ends.
    struct TCollector
    {
        TStartUpView View;
        TCollectProgram Program{View};
        bool Unreadable = true;
        std::vector<std::string> Told;
        std::vector<int> Ended;
    };
    TCollector first, second;
    for (TCollector *c : {&first, &second}) {
        c->Program.Arguments = {"NOTESSEL"};
        c->Program.TellUser = [c](const std::string &text) { c->Told.push_back(text); };
        c->Program.EndProgram = [c](int code) { c->Ended.push_back(code); };
        // Open fails with EACCES while Unreadable is set, as for a folder the user cannot open
        // yet.
        c->Program.DataFolderLock.Open = [c](const char *path, int flags) {
            if (c->Unreadable) {
                errno = EACCES;
                return -1;
            }
            return ::open(path, flags);
        };
        // The claim succeeds without a lock, and FormCreate does not ask to end.
        ASSERT_TRUE(c->Program.ClaimDataFolder());
        c->Program.FormCreate();
        EXPECT_FALSE(c->Program.TerminateRequested());
        // Two ticks with the folder still closed, yet the note is told only once.
        c->Program.Timer1Timer();
        c->Program.Timer1Timer();
    }
    const std::string folder = Folder.path().toStdString() + "/qwd/DATA/";
    const std::string note = "Data folder \"" + folder +
                             "\" cannot be locked (Permission denied): a second collector on "
                             "it is not kept out";
    for (TCollector *c : {&first, &second}) {
        EXPECT_EQ(c->Told, std::vector<std::string>{"Quorvitane Collect: " + note + "."});
        EXPECT_FALSE(c->Program.DataFolderLock.Holds());
    }

    // The second's open works first, so it locks the folder. When the first can open again, it
    // finds the folder held and ends with 1.
    second.Unreadable = false;
    second.Program.Timer1Timer();
    EXPECT_TRUE(second.Program.DataFolderLock.Holds());
    first.Unreadable = false;
    first.Program.Timer1Timer();
    EXPECT_EQ(first.Ended, std::vector<int>{1});
    EXPECT_EQ(first.Told.back(), "Quorvitane Collect: Data folder \"" + folder +
                                     "\" is in use by another collector (PID " +
                                     std::to_string(QCoreApplication::applicationPid()) +
                                     "); this one ends.");
    // The holder's next tick ends nothing and tells nothing new.
    second.Program.Timer1Timer();
    EXPECT_TRUE(second.Ended.empty());
    EXPECT_EQ(second.Told.size(), 1u);
}

TEST_F(ProgramTest, AFolderWithoutLocksIsSaidOnceAndCollectingGoesOn)
{
    SetDataProduct(Folder.path().toStdString() + "/qwd/");
    // Every lock call fails with ENOLCK, so the folder can never be locked.
    Program.DataFolderLock.Flock = [](int, int) {
        errno = ENOLCK;
        return -1;
    };
    // The claim still succeeds, and collecting goes on without the lock.
    EXPECT_TRUE(Program.ClaimDataFolder());
    Program.FormCreate();
    EXPECT_FALSE(Program.TerminateRequested());
    const std::string note = "Data folder \"" + Folder.path().toStdString() +
                             "/qwd/DATA/\" cannot be locked (No locks available): a second "
                             "collector on it is not kept out";
    EXPECT_EQ(Told, std::vector<std::string>{"Quorvitane Collect: " + note + "."});
    const std::string log = LogText();
    const auto at = log.find(note);
    EXPECT_NE(at, std::string::npos);
    // A search past the first hit finds no second copy.
    EXPECT_EQ(log.find(note, at + 1), std::string::npos) << "once";
}

// A settings file that does not read as the format says is told once in
// the run, on the standard error and in the log, with the first line that
// cannot be read, however often the settings are read; also when the claim
// read it before the log was open. The collector goes on with what it read,
// and the damaged lines stay in the file.
TEST_F(ProgramTest, ADamagedSettingsFileIsToldOnceNamingItsFirstUnreadableLine)
{
    const QString user = TRegistry::RootFileName(HKEY_CURRENT_USER);
    const QString machine = TRegistry::RootFileName(HKEY_LOCAL_MACHINE);
    const auto put = [](const QString &file, const std::string &bytes) {
        QFile::remove(file);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes.data(), qint64(bytes.size()));
    };
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
    // Lines 3 to 10 after the header.
    const std::string settings =
        "[HKEY_CURRENT_USER\\Software\\Orvelund\\Tesselward\\2.0\\File Paths]\r\n"
        "\"QWDData\"=\"" +
        Folder.path().toStdString() +
        "/qwd/\"\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Orvelund\\Lumiscan\\External Collect\\1.0\\Quorvitane]\r\n"
        "\"EnableLogfile\"=dword:00000001\r\n"
        "\"DebugFolder\"=\"" +
        DebugFolder +
        "\"\r\n"
        "\"IPString\"=\"127.0.0.1\"\r\n"
        "\"DataSourceIsCentralStation\"=dword:00000000\r\n";
    // The machine file in UTF-16 little-endian: a byte-order mark, then each header character
    // followed by a zero byte.
    const std::string machineUtf16 = [] {
        std::string bytes = "\xFF\xFE";
        for (char c : std::string("Windows Registry Editor Version 5.00\r\n"))
            bytes += {c, '\0'};
        return bytes;
    }();
    const std::string userPath = QFile::encodeName(user).toStdString();
    const std::string machinePath = QFile::encodeName(machine).toStdString();
    // The shared end of the notice for a line that cannot be read.
    const std::string kept = " cannot be read (kept as it stands; what it holds reads as missing)";
    struct Case
    {
        const char *what;
        std::string user;
        std::optional<std::string> machine; // none: no file
        std::string damaged;                // lines still in the file after the run
        bool whole;                         // the whole file: nothing was written into it
        std::string notice;
    };
    const Case cases[] = {
        {"cut in half", header + settings + "\"FilterFunction\"=\"Aver", std::nullopt,
         "\"FilterFunction\"=\"Aver", false, "Settings file \"" + userPath + "\": line 11" + kept},
        {"a mistyped line",
         header + settings + "Interval=dword:0000001e\r\n\"AutoHide\"=dword:\r\n", std::nullopt,
         "Interval=dword:0000001e\r\n", false,
         "Settings file \"" + userPath + "\": line 11" + kept},
        {"no header", settings, std::nullopt, "\"DebugFolder\"=\"" + DebugFolder + "\"\r\n", false,
         "Settings file \"" + userPath +
             "\" has no registry-export header on line 1 (its lines are kept and read; the next "
             "write adds the header)"},
        {"an empty machine file", header + settings, std::string(), std::string(), true,
         "Settings file \"" + machinePath +
             "\" is empty: no registry-export header on line 1 (every setting in it reads as "
             "missing)"},
        {"a machine file in UTF-16", header + settings, machineUtf16, machineUtf16, true,
         "Settings file \"" + machinePath +
             "\" is UTF-16, but settings files are read as UTF-8: line 1 cannot be read (kept as "
             "it stands; what it holds reads as missing, and changes are not saved to it until it "
             "is saved as UTF-8)"},
    };
    const QString logFile = QString::fromStdString(DebugFolder) + "Quorvitane Logfile.txt";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The faults recorded so far are taken first, so the notice checked belongs to this case
        // alone.
        TRegistry::TakeFileFaults();
        QFile::remove(logFile);
        QFile::remove(machine);
        put(user, c.user);
        if (c.machine)
            put(machine, *c.machine);
        const QString damagedFile = c.machine ? machine : user;
        Told.clear();
        TStartUpView view;
        TCollectProgram program(view);
        program.Arguments = {"NOTESSEL"};
        program.TellUser = [this](const std::string &text) { Told.push_back(text); };
        ASSERT_TRUE(program.ClaimDataFolder());
        program.FormCreate();
        program.InitializeOnFirstShow();
        // Read again, the file read anew from disk too: not told again.
        for (int i = 0; i < 3; ++i)
            program.Settings.ReadDataSourceIsCentralStation();
        // The damaged file's bytes after the run are kept, then written back unchanged, so the
        // reads below meet a file freshly written to disk.
        const QByteArray after = [&] {
            QFile file(damagedFile);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        put(damagedFile, after.toStdString());
        // Further reads, through a new settings object on the machine root and through the
        // program, followed by TellSettingsFileFaults, must still add no second notice.
        TSettings(HKEY_LOCAL_MACHINE).Read(Setting::HKey);
        program.Settings.Read(Setting::AutoHide);
        program.TellSettingsFileFaults();

        EXPECT_EQ(Told, std::vector<std::string>{"Quorvitane Collect: " + c.notice + "."});
        const std::string log = LogText();
        const auto at = log.find(c.notice);
        EXPECT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find(c.notice, at + 1), std::string::npos) << "once";
        // A whole file is byte for byte what was put there: nothing was added to it.
        if (c.whole)
            EXPECT_EQ(after, QByteArray::fromStdString(c.damaged));
        else
            EXPECT_TRUE(after.contains(QByteArray::fromStdString(c.damaged))) << after.data();
        // Interval is either unset or damaged in every case, so the default 10 stands.
        EXPECT_EQ(program.Engine().Clock.Interval(), 10) << "the default";
        // The user root stays in use, also when it is the machine file that is damaged.
        EXPECT_EQ(program.Settings.RootKey, HKEY_CURRENT_USER);
    }
}

// A file edited by hand during the run is told at the next tick of the
// timer, which reads the settings at every tick.
TEST_F(ProgramTest, ASettingsFileDamagedDuringTheRunIsToldAtTheNextTick)
{
    SetDataProduct(Folder.path().toStdString() + "/qwd/");
    TRegistry::TakeFileFaults();
    ASSERT_TRUE(Program.ClaimDataFolder());
    Program.FormCreate();
    Program.InitializeOnFirstShow();
    EXPECT_TRUE(Told.empty());

    const QString user = TRegistry::RootFileName(HKEY_CURRENT_USER);
    QFile::remove(user);
    QFile file(user);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_CURRENT_USER\\SOFTWARE\\Orvelund\\Lumiscan\\External Collect\\1.0\\"
               "Quorvitane]\r\n"
               "\"IPString\"=\"127.0.0.1\"\r\n"
               "\"DataSourceIsCentralStation\"=dword:0000000x\r\n");
    file.close();
    // A 10 ms period brings the next tick, which rereads the settings, almost at once; the loop
    // waits up to 30 seconds for the notice.
    Program.Timer1.setInterval(10);
    Program.Timer1.start();
    const QDeadlineTimer deadline(30000);
    while (Told.empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    Program.Timer1.stop();
    const std::string notice = "Settings file \"" + QFile::encodeName(user).toStdString() +
                               "\": line 5 cannot be read (kept as it stands; what it holds "
                               "reads as missing)";
    EXPECT_EQ(Told, std::vector<std::string>{"Quorvitane Collect: " + notice + "."});
    EXPECT_NE(LogText().find(notice), std::string::npos);
}

// With no DebugFolder in the settings the log and the dumps go to the
// user's own state folder, made closed; the files are the user's alone. A
// state folder open to others is not used: no log file and no dumps.
TEST_F(ProgramTest, WithoutADebugFolderTheLogAndDumpsStayPrivate)
{
    const QString state = Folder.path() + "/state";
    // XDG_STATE_HOME sends the default log folder into the temporary folder, as
    // state/quorvitane-collect/.
    const TScopedEnv stateHome("XDG_STATE_HOME", QFile::encodeName(state).constData());
    const QString private_ = state + "/quorvitane-collect/";
    // An empty DebugFolder counts as none.
    User.WriteRegString("DebugFolder", "");
    // A minimal HL7 message; its PID segment supplies the id and the name used for the dump's file
    // name.
    const std::vector<std::string> message = {"MSH|^~\\&|||||||ORU|x|P|2.3",
                                              "PID|||123456||Test^Anna"};
    struct Case
    {
        const char *what;
        int modeBefore; // -1: missing
        bool used;
    };
    for (const Case &c :
         {Case{"missing: made closed", -1, true}, Case{"open to others", 0755, false}}) {
        SCOPED_TRACE(c.what);
        QDir(state).removeRecursively();
        if (c.modeBefore >= 0) {
            ASSERT_TRUE(QDir().mkpath(private_));
            ASSERT_EQ(::chmod(QFile::encodeName(private_).constData(), mode_t(c.modeBefore)), 0);
        }
        Told.clear();
        TStartUpView view;
        // The fake view asks for message dumps, so parsing writes one whenever a dump folder is in
        // use.
        view.SaveStream = true;
        TCollectProgram program(view);
        program.Arguments = {"NOTESSEL"};
        program.TellUser = [this](const std::string &text) { Told.push_back(text); };
        program.FormCreate();
        // The log is already open from FormCreate; this adds the dump.
        program.Engine().Parser.ParseHL7Message(message);
        const QStringList files = QDir(private_).entryList(QDir::Files | QDir::Hidden);
        if (c.used) {
            EXPECT_TRUE(Told.empty());
            EXPECT_EQ(ModeOf(private_), 0700);
            // The dump is named id, given name, family name: "PID|||123456||Test^Anna" gives
            // "123456 Anna Test.txt".
            EXPECT_EQ(files, (QStringList{"123456 Anna Test.txt", "Quorvitane Logfile.txt"}));
            for (const QString &file : files)
                EXPECT_EQ(ModeOf(private_ + file), 0600) << file.toStdString();
        } else {
            ASSERT_EQ(Told.size(), 1u);
            EXPECT_EQ(Told[0], "Quorvitane Collect: Log folder \"" +
                                   QFile::encodeName(private_).toStdString() +
                                   "\" is not private (open to others, mode 0755): no log and "
                                   "no message dumps are written.");
            EXPECT_TRUE(files.isEmpty());
            // The open folder is used for nothing, and its mode is left unchanged.
            EXPECT_EQ(ModeOf(private_), 0755);
            // The parser is left with no dump folder, which is why no dump is written.
            EXPECT_TRUE(program.Engine().Parser.DebugFolder.empty());
        }
    }
}

} // namespace
