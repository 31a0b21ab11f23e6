// The engine as a whole: its links, parser, storage and clock together,
// with a fake "now"; a loopback server stands in for the central station
// or a data-product computer where the sockets matter.
#include "collector/engine/CollectEngine.h"
#include "tests/collector/common/engine_support.h"
#include "tests/collector/common/fake_engine_seams.h"
#include "tests/collector/common/protocol_fixtures.h"

#include "collector/model/PatientFile.h"
#include "collector/model/PatientList.h"
#include "collector/model/ValueGrid.h"
#include "collector/support/Settings.h"
#include "framework/utility/DateTime.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> Message(const std::string &version, const std::string &id, TDateTime time,
                                 int value)
{
    return {"MSH|^~\\&|||||||ORU|1|P|" + version, "PID|||" + id + "||Doe^" + id,
            "OBR|||||||" + FormatDateTime("yyyymmddhhnnss", time),
            "OBX||NM|0002-4182^HR^MDIL|0|" + std::to_string(value) + "|bpm"};
}

// What the window is told, with a hook where a test needs time to pass or
// a nested event loop to run.
class TWindow : public TFakeView
{
public:
    std::function<void()> OnListRedraw;
    std::function<void()> OnNoNetworkVisible;

    void ListRedraw() override
    {
        TFakeView::ListRedraw();
        if (OnListRedraw)
            OnListRedraw();
    }
    void SetNoNetworkVisible(bool visible) override
    {
        TFakeView::SetNoNetworkVisible(visible);
        if (OnNoNetworkVisible)
            OnNoNetworkVisible();
    }
};

// One run of the collector over a data folder: made anew for a restart.
struct TCollector
{
    TCollector(const std::string &root, TDateTime &now, TFakeSettings &settings, TWindow &view)
        : files(root + "/QWDDATA.INI"), folders(&files),
          patients(list, settingsRoot, folders, log, [&now] { return now; }),
          engine(parameters, excluded, patients, grid, view, folders, settings, log, dataFolder,
                 [&now] { return now; })
    {
        patients.IdRules.DataPath = root + "/DATA/";
        patients.WriteEndMarks = [this](TPatient &patient) {
            engine.WritePatientEndMarks(patient);
        };
        // As the program starts: the list kept in the settings, the
        // interval, state 0.
        patients.SyncPatientList(true);
        engine.Clock.SetInterval(2);
        engine.Clock.SetCentralStationTimeout(2);
        engine.Shared.LastSendTime = engine.Shared.LastReceiveTime = now;
        engine.Clock.SetState(TCollectState::NotConnected);
    }

    std::string DataFile(const std::string &id) const
    {
        return PatientFolder(id, patients.IdRules) + "Quorvitane.tsl";
    }

    TPatientFiles files;
    TFakeFolders folders;
    TFakeLog log;
    TFakeDataFolder dataFolder;
    TParameters parameters;
    TParamConnectionList excluded;
    TPatientCheckList list;
    TSettings settingsRoot{HKEY_CURRENT_USER};
    TPatientList patients;
    TValueGrid grid;
    TCollectEngine engine;
};

// A station sending a round every 0.5 s whose last message names version
// 2.4, from the first round after connecting on, with AutoStart on; one of
// the normal patients' frames lack the carriage return before the end
// block. Every normal patient gets a value in nearly every collect interval
// (2 s), also after a restart under the same traffic.
TEST(CollectEngine, ARefusedHeaderEveryRoundFromTheFirstCollectsAlsoAfterARestart)
{
    ClearPatientEntries();
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    QDir().mkpath(QString::fromStdString(root + "/DATA"));
    TFakeSettings settings;
    settings.AutoStartValue = true;
    settings.AutoHideValue = true;
    settings.AutoCreateValue = true;
    TWindow view;
    TDateTime now = At(12, 0, 3);

    const std::vector<std::string> normal = {"A1", "B2", "C3"};
    const std::string bare = "B2";
    const int seconds = 20;
    std::vector<std::unique_ptr<TCollector>> runs;
    std::vector<std::pair<TDateTime, TDateTime>> spans;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "restart");
        runs.clear(); // the collector before ends first
        runs.push_back(std::make_unique<TCollector>(root, now, settings, view));
        TCollector &collector = *runs.back();
        const TDateTime begin = now;
        for (int ms = 0; ms < seconds * 1000; ms += 250) {
            now = begin + ms * OneSecond / 1000;
            if (ms % 500 == 0) {
                std::string round;
                for (const std::string &id : normal) {
                    const std::vector<std::string> message = Message("2.3", id, now, 60 + ms / 500);
                    round += id == bare ? BareFrame(message) : Frame(message);
                }
                round += Frame(Message("2.4", "ODD", now, 1));
                collector.engine.DataSource.CentralStationReceived(round);
            }
            if (ms % 1000 == 250)
                collector.engine.Clock.Timer1Timer();
        }
        spans.emplace_back(begin, now);
        EXPECT_TRUE(collector.engine.Clock.AutoStarted);
        EXPECT_NE(std::find(collector.log.Lines.begin(), collector.log.Lines.end(),
                            "Bad HL7 Version ID = 2.4"),
                  collector.log.Lines.end())
            << "the refusal that stopped collecting is said";
        now += 60 * OneSecond;
    }
    std::vector<std::string> dataFiles;
    for (const std::string &id : normal)
        dataFiles.push_back(runs.back()->DataFile(id));
    runs.clear();

    for (std::size_t patient = 0; patient < normal.size(); ++patient) {
        SCOPED_TRACE(normal[patient]);
        const TReadFile file = ReadMonitorFile(dataFiles[patient]);
        ASSERT_EQ(file.Definitions.size(), 1u);
        // At most one value per interval is stored, at the observation time
        // rounded to the interval's grid.
        std::vector<std::size_t> stored(spans.size());
        for (const auto &[time, value] : file.Definitions[0].Values)
            for (std::size_t run = 0; run < spans.size(); ++run)
                stored[run] += time >= spans[run].first - 2 * OneSecond &&
                               time <= spans[run].second + 2 * OneSecond;
        for (std::size_t run = 0; run < spans.size(); ++run)
            EXPECT_GE(stored[run], static_cast<std::size_t>(seconds / 2 - 2))
                << "run " << run << ": values in (nearly) every one of the 10 intervals";
    }
    ClearPatientEntries();
}

// A text file the simulator sends goes out a line a frame: by its timer
// without a carriage return before the end block, by "Send file" with one.
// Either way each line is a message of its own: a message's lines sent so
// list the patient (and make its folder) but store no value.
TEST(CollectEngine, LinesOfAFileSentAsFramesAreMessagesOfOneSegmentEach)
{
    ClearPatientEntries();
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    QDir().mkpath(QString::fromStdString(root + "/DATA"));
    TFakeSettings settings;
    settings.AutoCreateValue = true;
    settings.AutomaticValue = true;
    TWindow view;
    TDateTime now = At(12, 0, 3);
    for (const bool timer : {true, false}) {
        SCOPED_TRACE(timer ? "timer" : "Send file");
        TCollector collector(root, now, settings, view);
        collector.engine.Clock.SetState(TCollectState::Connected);
        collector.engine.Clock.Start();
        const std::string id = timer ? "F1" : "F2";
        std::string frames;
        for (const std::string &line : Message("2.3", id, now, 60))
            frames += "\x0b" + line + (timer ? "" : "\r") + "\x1c\r";
        collector.engine.DataSource.CentralStationReceived(frames);
        EXPECT_TRUE(collector.engine.DataSource.Framer().ReceiveBuffer().empty());
        EXPECT_GT(collector.list.IndexOfId(id), 0);
        EXPECT_EQ(collector.engine.Clock.GetState(), TCollectState::Collecting);
        // The PID line alone made the patient's folder, as it does while
        // collecting with automatic creation on.
        EXPECT_TRUE(PatientFileExists(PatientFolder(id, collector.patients.IdRules)));
        const std::string file = collector.DataFile(id);
        if (QFile::exists(QString::fromStdString(file))) {
            for (const TReadDefinition &definition : ReadMonitorFile(file).Definitions)
                EXPECT_TRUE(definition.Values.empty()) << definition.Name;
        }
        EXPECT_TRUE(collector.log.Lines.end() ==
                    std::find_if(collector.log.Lines.begin(), collector.log.Lines.end(),
                                 [](const std::string &line) {
                                     return line.find("dropped") != std::string::npos;
                                 }));
    }
    ClearPatientEntries();
}

class EngineLinkTest : public ::testing::Test
{
protected:
    EngineLinkTest()
        : patients((ClearPatientEntries(), list), settingsRoot, folders, log,
                   [this] { return now; }),
          engine(parameters, excluded, patients, grid, view, folders, settings, log, dataFolder,
                 [this] { return now; })
    {
        folders.Existing = {"none/"};
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        engine.DataSource.CentralStationPortNumber = server.serverPort();
        engine.DataSource.ClientSocketPort = server.serverPort();
        settings.Address = "127.0.0.1";
        engine.Clock.SetInterval(10);
        engine.Clock.SetCentralStationTimeout(10);
        engine.Shared.LastSendTime = now;
    }

    ~EngineLinkTest() override
    {
        // A look-up still running when the program ends is never freed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !engine.DataSource.LookupPending(); }, 5000));
        ClearPatientEntries();
    }

    // The configured link, connected to the server.
    QTcpSocket &Connect()
    {
        engine.DataSource.ConnectToServer();
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 10000));
        peer = server.nextPendingConnection();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return settings.CentralStation ? engine.DataSource.CentralStationConnected()
                                               : engine.Shared.ClientSocket1Connected;
            },
            10000));
        return settings.CentralStation ? engine.DataSource.CentralStationSocket()
                                       : engine.DataSource.RelayClientSocket();
    }

    void Send(const std::string &bytes)
    {
        peer->write(bytes.data(), static_cast<qint64>(bytes.size()));
        peer->flush();
    }

    // Waits, without running the event loop, until the system holds this
    // many bytes for the socket that Qt has not read yet.
    static bool HeldBySystem(const QTcpSocket &socket, std::size_t bytes)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int pending = 0;
            if (::ioctl(static_cast<int>(socket.socketDescriptor()), FIONREAD, &pending) == 0 &&
                pending >= 0 && static_cast<std::size_t>(pending) >= bytes)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    bool Parsed(const std::string &id) const { return list.IndexOfId(id) > 0; }

    TDateTime now = At(12, 0, 5);
    TParameters parameters;
    TParamConnectionList excluded;
    TPatientCheckList list;
    TSettings settingsRoot{HKEY_CURRENT_USER};
    TFakeFolders folders;
    TFakeLog log;
    TFakeDataFolder dataFolder;
    TPatientList patients;
    TValueGrid grid;
    TWindow view;
    TFakeSettings settings;
    TCollectEngine engine;
    QTcpServer server;
    QTcpSocket *peer = nullptr;
};

// The central station counts as lost after 15 s (interval 10) without data.
// A message that arrived while the collector was held up longer than that
// is read, not thrown away by a reconnect.
TEST_F(EngineLinkTest, TheStationTimeoutNeverThrowsAwayBytesThatArrived)
{
    struct TCase
    {
        const char *what;
        bool longParse;
        std::string first, waiting;
    };
    const TCase cases[] = {
        {"the next message arrives during a parse of 16 s", true, "A1", "B1"},
        {"a message waits while 16 s pass without a read", false, "", "B2"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        QTcpSocket &socket = Connect();
        const std::string waiting = Frame(Message("2.3", c.waiting, now, 70));
        if (c.longParse) {
            bool slowed = false;
            view.OnListRedraw = [&] {
                if (slowed)
                    return;
                slowed = true;
                now += 16 * OneSecond;
                Send(waiting);
                EXPECT_TRUE(HeldBySystem(socket, waiting.size()));
            };
            Send(Frame(Message("2.3", c.first, now, 60)));
            ASSERT_TRUE(QTest::qWaitFor([&] { return Parsed(c.first); }, 10000));
            view.OnListRedraw = nullptr;
        } else {
            Send(waiting);
            ASSERT_TRUE(HeldBySystem(socket, waiting.size()));
            now += 16 * OneSecond;
        }
        engine.Clock.Timer1Timer();
        EXPECT_TRUE(QTest::qWaitFor([&] { return Parsed(c.waiting); }, 5000));
        EXPECT_EQ(peer->state(), QAbstractSocket::ConnectedState) << "no reconnect";
        EXPECT_FALSE(server.hasPendingConnections());
    }
}

// A read event that comes while Busy is held (here by a tick running a
// nested event loop) leaves its bytes in the socket; no further read event
// comes for them. When Busy ends, they are read, on either link.
TEST_F(EngineLinkTest, BytesHeldBackByBusyAreReadWhenItEnds)
{
    struct TCase
    {
        const char *what;
        bool centralStation;
        std::string id;
    };
    const TCase cases[] = {
        {"central station", true, "C1"},
        {"data-product computer", false, "D1"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        settings.CentralStation = c.centralStation;
        QTcpSocket &socket = Connect();
        bool sent = false;
        view.OnNoNetworkVisible = [&] {
            if (sent)
                return;
            sent = true;
            EXPECT_TRUE(engine.Shared.Busy);
            Send(Frame(Message("2.3", c.id, now, 60)));
            EXPECT_TRUE(QTest::qWaitFor([&] { return socket.bytesAvailable() > 0; }, 10000));
        };
        engine.Clock.Timer1Timer();
        view.OnNoNetworkVisible = nullptr;
        ASSERT_TRUE(sent);
        EXPECT_FALSE(Parsed(c.id)) << "not while Busy";
        EXPECT_TRUE(QTest::qWaitFor([&] { return Parsed(c.id); }, 5000));
    }
}

// The link is closed by its peer during a tick, right after a frame or
// the rest of one: the closed socket keeps the bytes, and no read event
// comes for them. The next tick does not make the link anew over them;
// when Busy ends they are read, and the frame's head waits for its rest.
TEST_F(EngineLinkTest, BytesOfALinkClosedDuringATickAreReadWhenItEnds)
{
    struct TCase
    {
        const char *what;
        bool centralStation;
        std::string id;
        std::size_t headBytes; // sent and read before the tick
    };
    const TCase cases[] = {
        {"central station, whole frame", true, "C2", 0},
        {"central station, the frame's rest", true, "C3", 40},
        {"data-product computer, whole frame", false, "D2", 0},
        {"data-product computer, the frame's rest", false, "D3", 40},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        settings.CentralStation = c.centralStation;
        log.Lines.clear();
        QTcpSocket &socket = Connect();
        const std::string frame = Frame(Message("2.3", c.id, now, 60));
        if (c.headBytes > 0) {
            Send(frame.substr(0, c.headBytes));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return engine.DataSource.Framer().ReceiveBuffer().size() == c.headBytes; },
                10000));
        }
        const std::string rest = frame.substr(c.headBytes);
        bool sent = false;
        view.OnNoNetworkVisible = [&] {
            if (sent)
                return;
            sent = true;
            Send(rest);
            peer->disconnectFromHost();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 10000));
            EXPECT_EQ(socket.bytesAvailable(), static_cast<qint64>(rest.size()));
        };
        engine.Clock.Timer1Timer();
        view.OnNoNetworkVisible = nullptr;
        ASSERT_TRUE(sent);
        // Before the read that the end of Busy queued has run.
        engine.Clock.Timer1Timer();
        EXPECT_FALSE(engine.DataSource.CentralStationOpen()) << "no reconnect over the bytes";
        EXPECT_FALSE(Parsed(c.id)) << "not while Busy";
        EXPECT_TRUE(QTest::qWaitFor([&] { return Parsed(c.id); }, 5000));
        EXPECT_EQ(engine.DataSource.Framer().StartPosExitCount(), 0);
        for (const std::string &line : log.Lines)
            EXPECT_EQ(line.find("dropped"), std::string::npos) << line;
        // A reconnect over the bytes: its connection is not the next case's.
        if (engine.DataSource.CentralStationOpen() &&
            QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 10000))
            delete server.nextPendingConnection();
    }
    // The central station's link is made anew at the next tick.
    settings.CentralStation = true;
    Connect();
    peer->disconnectFromHost();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !engine.DataSource.CentralStationConnected(); }, 10000));
    engine.Clock.Timer1Timer();
    EXPECT_TRUE(engine.DataSource.CentralStationOpen());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 10000));
    peer = server.nextPendingConnection();
}

} // namespace
