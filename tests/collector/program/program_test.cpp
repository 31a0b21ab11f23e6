// The collector's start-up and first showing without a window: the program
// object against a fake view.

#include "collector/program/CollectProgram.h"
#include "platform/Registry.h"
#include "tests/collector/common/fake_engine_seams.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The window as the program sees it: every start-up step it is asked for,
// in order.
class TStartUpView : public ICollectProgramView, public TFakeView
{
public:
    std::vector<std::string> Steps;
    std::vector<int> FilterFunctions;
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
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
            QFile::remove(TRegistry::RootFileName(root));
        ASSERT_TRUE(Folder.isValid());
        DebugFolder = Folder.path().toStdString() + "/debug/";
        User.WriteRegString("DebugFolder", DebugFolder);
        User.WriteRegString("IPString", "127.0.0.1");
        // No central station is asked: the data-product computer, on a
        // port nobody listens on.
        User.WriteRegBool("DataSourceIsCentralStation", false);
        User.WriteRegBool("EnableLogfile", true);
        Program.Arguments = {"NOTESSEL"};
    }

    std::string LogText() const
    {
        QFile file(QString::fromStdString(DebugFolder) + "Quorvitane Logfile.txt");
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    QTemporaryDir Folder;
    std::string DebugFolder;
    TSettings User{HKEY_CURRENT_USER};
    TStartUpView View;
    TCollectProgram Program{View};
};

TEST_F(ProgramTest, StartUpRunsItsWindowStepsInOrder)
{
    EXPECT_TRUE(Program.Settings.FilterMR) << "the start-up's value until the settings are read";
    EXPECT_FALSE(Program.Settings.Automatic);
    EXPECT_EQ(Program.Settings.MedianFilterValue, 15);

    Program.FormCreate();
    EXPECT_EQ(View.Steps,
              (std::vector<std::string>{"animation CONNECT", "caption ''", "icon", "hide"}));
    EXPECT_EQ(Program.Settings.RootKey, HKEY_CURRENT_USER);
    EXPECT_FALSE(Program.Settings.FilterMR) << "a missing value is False";
    EXPECT_EQ(Program.Engine().DataSource.ClientSocketPort, 13999);
    EXPECT_EQ(Program.Engine().Shared.ReconnectCountdown, 10);
    EXPECT_FALSE(Program.TerminateRequested());
    EXPECT_EQ(Program.AutomationServer, nullptr);
    EXPECT_NE(LogText().find("Opening application /opt/quorvitane-collect"), std::string::npos);
}

// Any step's failure ends the start-up at once, the window's steps too.
TEST_F(ProgramTest, AFailingStepEndsTheStartUp)
{
    View.AnimationFails = true;
    Program.FormCreate();
    EXPECT_TRUE(View.Steps.empty());
    EXPECT_NE(LogText().find("Start up - Exception: no animation"), std::string::npos);
}

TEST_F(ProgramTest, AFailedAutomationObjectAsksToEndAfterTheStartUp)
{
    Program.Arguments.clear();
    Program.CreateAutomationServer = []() -> std::unique_ptr<ILumiscanAutoObject> {
        throw Exception("Exception: no data product");
    };
    Program.FormCreate();
    EXPECT_EQ(View.Steps, (std::vector<std::string>{
                              "animation CONNECT", "caption ''",
                              "message Unable to start, please contact Orvelund", "icon", "hide"}));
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
    for (const Case &c : {Case{"a good list", "42", true, 0}, Case{"a bad code", "4x", false, 1}}) {
        SCOPED_TRACE(c.what);
        User.WriteRegString("Param0", c.param0);
        User.WriteRegString("Name42", "Heart rate");
        User.WriteRegBool("Automatic", true);
        User.WriteRegString("FilterFunction", "Average");
        User.WriteRegInteger("Interval", 20);
        User.WriteRegInteger("TimerInterval", 400);
        TStartUpView view;
        TCollectProgram program(view);
        program.Arguments = {"NOTESSEL"};
        program.FormCreate();
        program.InitializeOnFirstShow();
        EXPECT_EQ(program.Settings.Automatic, c.automatic);
        EXPECT_EQ(view.FilterFunctions, std::vector<int>{c.filterFunction});
        EXPECT_EQ(program.Engine().Clock.Interval(), 20);
        EXPECT_EQ(program.Engine().Clock.CentralStationTimeout, 30);
        EXPECT_EQ(program.Timer1.interval(), 400);
        EXPECT_EQ(view.Steps.back(), "state 0");
    }
}

} // namespace
