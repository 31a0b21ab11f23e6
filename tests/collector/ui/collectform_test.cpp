// The main form joined to its engine: a central station of the test's own on
// a free port sends the simulator's message, the buttons start and stop
// collecting, and the patient's monitor data file is read back.
#include "mainform_fixture.h"
#include "tests/collector/common/engine_support.h"
#include "tests/collector/common/protocol_fixtures.h"

#include "collector/model/PatientFile.h"
#include "collector/ui/SettingsDialogs.h"
#include "framework/utility/DateTime.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

class CollectFormTest : public MainFormTest
{
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        TSettings user = User();
        user.WriteRegBool("DataSourceIsCentralStation", true);
        user.WriteRegBool("IsAddress", true);
        user.WriteRegString("IPString", "127.0.0.1");
        user.WriteRegBool("AutoCreate", true);
    }

    // The form through its first showing, connected to the test's station.
    TfrmCollectData &Connect()
    {
        TfrmCollectData &form = MakeForm();
        form.Program().Now = [this] { return Now; };
        Framer = &form.Engine().DataSource.Framer();
        form.FormCreate();
        AttachNewPatient();
        form.ShowForm();
        // The clock is driven by the test.
        form.Program().Timer1.stop();
        EXPECT_TRUE(WaitFor([this] { return Station.hasPendingConnections(); }));
        Link = Station.nextPendingConnection();
        EXPECT_NE(Link, nullptr);
        return form;
    }

    // One whole message, waited for until the read that cut and parsed it
    // has ended.
    void Send(const std::string &bytes)
    {
        const std::int32_t before = Framer->StopPosExitCount();
        Link->write(bytes.data(), static_cast<qint64>(bytes.size()));
        EXPECT_TRUE(WaitFor([&] {
            return Framer->StopPosExitCount() > before && Framer->ReceiveBuffer().empty();
        }));
        EXPECT_TRUE(WaitForDraw());
    }

    std::string DataFile() const { return DataProduct + "DATA/123456/Quorvitane.tsl"; }

    QTcpSocket *Link = nullptr; // a child of Station
    TDateTime Now = At(12, 0, 5);
    const TMllpFramer *Framer = nullptr;
};

TEST_F(CollectFormTest, StartStoresTheNextIntervalsValuesAndStopEndsThem)
{
    TfrmCollectData &form = Connect();
    const std::string message = LoadFixture("simulator_style0_units.hl7");
    Send(message);
    EXPECT_EQ(form.GetState(), TCollectState::Connected);
    ASSERT_TRUE(form.btnStart()->isEnabled());
    ASSERT_EQ(form.Program().PatientItems.Count(), 2);
    EXPECT_TRUE(form.Program().PatientItems.Checked(1)) << "checked when AutoCreate is on";

    form.btnStart()->click();
    EXPECT_EQ(form.GetState(), TCollectState::Collecting);
    // The patient's first message of the interval was the one before Start;
    // the tick at 12:00:10 arms it again.
    Now = At(12, 0, 11);
    form.Timer1Timer();
    Send(message);
    Send(message); // the same interval: stored once
    EXPECT_TRUE(PatientFileExists(DataProduct + "DATA/123456/"));

    form.btnStop()->click();
    EXPECT_EQ(form.GetState(), TCollectState::Connected);

    const TReadFile file = ReadMonitorFile(DataFile());
    EXPECT_EQ(file.PatientID, "123456");
    ASSERT_FALSE(file.Definitions.empty());
    for (const TReadDefinition &d : file.Definitions) {
        SCOPED_TRACE(d.Name);
        ASSERT_EQ(d.Values.size(), 1u);
        // 12:00:04 in the message, on the 10-second grid.
        EXPECT_EQ(MillisecondsBetween(d.Values[0].first, At(12, 0, 0)), 0);
        ASSERT_EQ(d.EndMarks.size(), 1u);
        EXPECT_EQ(MillisecondsBetween(d.EndMarks[0], At(12, 0, 1)), 0) << "a second after";
    }
}

TEST_F(CollectFormTest, UncheckingWritesThePatientsEndMarksOnce)
{
    TfrmCollectData &form = Connect();
    const std::string message = LoadFixture("simulator_style0_units.hl7");
    Send(message);
    form.btnStart()->click();
    Now = At(12, 0, 11);
    form.Timer1Timer();
    Send(message);

    form.CBListPatients()->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(form.Program().PatientItems.Checked(1));
    // Stop marks only the patients still checked.
    form.btnStop()->click();

    const TReadFile file = ReadMonitorFile(DataFile());
    ASSERT_FALSE(file.Definitions.empty());
    for (const TReadDefinition &d : file.Definitions) {
        SCOPED_TRACE(d.Name);
        EXPECT_EQ(d.Values.size(), 1u);
        EXPECT_EQ(d.EndMarks.size(), 1u);
    }
}

TEST_F(CollectFormTest, StartWithoutParametersIsRefusedInTheStatusLine)
{
    User().WriteRegBool("Automatic", false);
    TfrmCollectData &form = Connect();
    form.SetState(TCollectState::Connected);
    form.btnStart()->click();
    EXPECT_EQ(form.GetState(), TCollectState::Connected);
    EXPECT_EQ(form.LabelConnected()->text(), "No parameters selected");
}

TEST_F(CollectFormTest, TheDialogsChangeTheRunningClock)
{
    TfrmCollectData &form = Connect();
    TCollectFormAccess &access = form.Access();
    ASSERT_EQ(&access.Engine(), &form.Engine()) << "the dialogs reach the running engine";
    TCollectionClock &clock = access.Engine().Clock;
    clock.SetInterval(0);
    EXPECT_EQ(clock.Interval(), 1) << "never below a second";
    clock.SetInterval(20);
    EXPECT_EQ(clock.Interval(), 20);
    clock.SetCentralStationTimeout(5);
    EXPECT_EQ(clock.CentralStationTimeout, 8) << "7.5 ties to even";
    EXPECT_EQ(access.MinimumInterval(), 30);

    TDataSource &links = access.Engine().DataSource;
    links.CloseLinks();
    EXPECT_FALSE(links.CentralStationOpen());
    links.ConnectToServer();
    EXPECT_TRUE(links.CentralStationOpen());
}

} // namespace
