/*
 * Drives a TSimulator with its server on an ephemeral port against real loopback sockets, checking
 * the connection-driven countdown, what each tick and each file send writes to clients, the log,
 * and the status and caption texts. Each test gets a fresh fixture: SetUp fixes the builder's
 * clock and two patient entries and starts listening. Connect waits until the simulator counts the
 * new connection, and Ticks calls Tick directly, so no real second has to pass. Socket traffic
 * only moves while qWait or qWaitFor process Qt events. Received bytes are cut with CutFrames or
 * compared with what the builder builds.
 */
#include "simulator/Simulator.h"

#include "tests/simulator/FrameCutter.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Returned by the builder's clock from SetUp, so every built message is the same on each call and
// can be compared byte for byte with what clients receive.
const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 26, 53));

// A collector stand-in: connects and keeps every byte it receives.
struct TClient
{
    QTcpSocket socket;
    // Grows on each readyRead, which only fires while the event loop runs, so tests read it after
    // qWait or qWaitFor.
    QByteArray received;

    explicit TClient(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    // Gives the bytes as std::string for comparison with CutFrames input and BuildMessage results.
    std::string Bytes() const { return received.toStdString(); }
};

// A client that never reads, with a small receive window.
struct TStalledClient
{
    // Stays -1 when socket creation or connect fails; the test asserts on it before relying on the
    // connection.
    int fd = -1;
    explicit TStalledClient(quint16 port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Set before connect so the small buffer shapes the connection from the start; the kernel
        // then stops taking data early and the server's output for this client piles up.
        const int size = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // On failure the descriptor is closed here and marked -1, so the destructor will not close
        // it again.
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    // Closing the descriptor is what lets the server see this client go.
    ~TStalledClient()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

class SimulatorServer : public ::testing::Test
{
protected:
    // An assertion failure here aborts the test, with the status text as the reason.
    void SetUp() override
    {
        simulator.Builder().SetClock([] { return kNow; });
        // Two entries; tests expect one frame per entry in this order, built with indexes 0 and 1.
        simulator.SetPatients({"Test^Anna|123456", "Berg^Lars|200417"});
        ASSERT_TRUE(simulator.SetServerActive(true)) << simulator.StatusText();
    }

    // The count is read first so the wait matches this one new connection even when others already
    // exist. EXPECT is used because gtest's ASSERT cannot be used in a function that returns a
    // value.
    std::unique_ptr<TClient> Connect()
    {
        const int before = simulator.ConnectionCount();
        auto client = std::make_unique<TClient>(simulator.ServerPort());
        EXPECT_TRUE(QTest::qWaitFor([&] { return simulator.ConnectionCount() == before + 1; }));
        return client;
    }

    // Each Tick stands for one second of countdown: after 29 the timer shows "1", and the 30th
    // sends.
    void Ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            simulator.Tick();
    }

    // Lets every byte sent so far arrive.
    static void Settle() { QTest::qWait(50); }

    // The simulator on an ephemeral port: tests never take 8000.
    TSimulator simulator{0};
};

TEST_F(SimulatorServer, ConnectionStartsTheCountdownAndTheThirtiethTickSends)
{
    EXPECT_FALSE(simulator.TimerActive());
    EXPECT_EQ(simulator.TimerSecondsText(), "Stopped");
    auto client = Connect();
    EXPECT_EQ(simulator.StatusText(), "Connected");
    EXPECT_EQ(simulator.ConnectCaption(), "Disconnect");
    EXPECT_TRUE(simulator.TimerActive());
    // The countdown is in milliseconds; the default 30-second interval gives 30000.
    EXPECT_EQ(simulator.SendCountdown(), 30000);

    Ticks(29);
    EXPECT_EQ(simulator.TimerSecondsText(), "1");
    Settle();
    EXPECT_TRUE(client->received.isEmpty());
    // Only the initial empty log entry is there, since nothing has been sent yet.
    EXPECT_EQ(simulator.Log().size(), 1u);

    Ticks(1);
    EXPECT_EQ(simulator.TimerSecondsText(), "0");
    // The countdown is reloaded to the full interval right after the send.
    EXPECT_EQ(simulator.SendCountdown(), 30000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CutFrames(client->Bytes()).messages.size() == 2; }));
    const TCutFrames frames = CutFrames(client->Bytes());
    EXPECT_TRUE(frames.rest.empty());
    // One frame per entry, in list order, each exactly as the builder makes it.
    EXPECT_EQ(Field(frames.messages[0][1], 3), "123456");
    EXPECT_EQ(Field(frames.messages[1][1], 3), "200417");
    EXPECT_EQ(Field(frames.messages[1][2], 3), "^^Bed 2&1&2");
    EXPECT_EQ(client->Bytes(), simulator.Builder().BuildMessage("Test^Anna|123456", 0, true) +
                                   simulator.Builder().BuildMessage("Berg^Lars|200417", 1, true));
    // The initial empty entry plus one entry per sent message.
    ASSERT_EQ(simulator.Log().size(), 3u);
    EXPECT_EQ(simulator.Log()[1], simulator.Builder().BuildMessage("Test^Anna|123456", 0, true));
}

TEST_F(SimulatorServer, EveryClientGetsTheSameFrames)
{
    auto first = Connect();
    auto second = Connect();
    // Units are excluded, so the expected frames are built with false as the last argument.
    simulator.SetExcludeParameterUnits(true);
    Ticks(30);
    const std::string expected = simulator.Builder().BuildMessage("Test^Anna|123456", 0, false) +
                                 simulator.Builder().BuildMessage("Berg^Lars|200417", 1, false);
    // Waits until both clients have at least the expected size; the exact comparisons that follow
    // still catch any extra bytes.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return first->received.size() >= static_cast<qsizetype>(expected.size()) &&
               second->received.size() >= static_cast<qsizetype>(expected.size());
    }));
    EXPECT_EQ(first->Bytes(), expected);
    EXPECT_EQ(second->Bytes(), expected);
    // Logged once per entry, not per client.
    EXPECT_EQ(simulator.Log().size(), 3u);
}

// Losing one of two clients is enough to stop the timer and show Disconnected, even though one
// client stays connected.
TEST_F(SimulatorServer, AnyDisconnectionStopsTheCountdown)
{
    auto first = Connect();
    auto second = Connect();
    Ticks(3);
    second->socket.disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return simulator.ConnectionCount() == 1; }));
    EXPECT_EQ(simulator.StatusText(), "Disconnected");
    EXPECT_EQ(simulator.ConnectCaption(), "Connect");
    EXPECT_FALSE(simulator.TimerActive());
    EXPECT_EQ(simulator.TimerSecondsText(), "Stopped");
}

TEST_F(SimulatorServer, ConnectRestartsTheCountdownAndApplyTakesTheNewInterval)
{
    // ClientConnect works without any socket: it starts the timer, and a second call resets the
    // countdown to the full interval.
    simulator.ClientConnect();
    EXPECT_TRUE(simulator.TimerActive());
    EXPECT_EQ(simulator.ConnectCaption(), "Disconnect");
    Ticks(10);
    simulator.ClientConnect();
    EXPECT_EQ(simulator.SendCountdown(), 30000);

    // The spin edit alone leaves the running countdown as it is.
    simulator.SetInterval(5);
    Ticks(1);
    EXPECT_EQ(simulator.SendCountdown(), 29000);
    // Only ApplyInterval reloads the countdown: 5 seconds gives 5000.
    simulator.ApplyInterval();
    EXPECT_EQ(simulator.SendCountdown(), 5000);
    EXPECT_TRUE(simulator.TimerActive());

    // Kept within the spin edit's range.
    simulator.SetInterval(1000000);
    EXPECT_EQ(simulator.Interval(), 120);
    simulator.SetInterval(-7);
    EXPECT_EQ(simulator.Interval(), 5);
}

TEST_F(SimulatorServer, DisabledServerCountsDownButSendsAndLogsNothing)
{
    auto client = Connect();
    QSignalSpy closed(&client->socket, &QTcpSocket::disconnected);
    // Returns false here and true in SetUp, matching whether the server is listening afterwards.
    EXPECT_FALSE(simulator.SetServerActive(false));
    EXPECT_FALSE(simulator.ServerActive());
    // Either the wait catches the signal, or it was already emitted and counted before the wait
    // began.
    ASSERT_TRUE(closed.wait(2000) || closed.count() == 1);
    EXPECT_EQ(simulator.ConnectionCount(), 0);
    EXPECT_EQ(simulator.StatusText(), "Disconnected");
    EXPECT_FALSE(simulator.TimerActive());

    // While disabled, ClientConnect still runs the countdown down to 0, but nothing is logged.
    simulator.ClientConnect();
    Ticks(30);
    EXPECT_EQ(simulator.TimerSecondsText(), "0");
    EXPECT_EQ(simulator.Log().size(), 1u);
    simulator.SetFileLines({"line"});
    // Sending the file while disabled must also leave the old client empty, as checked at the end.
    simulator.SendFile();

    // Enabled again, it listens and sends.
    ASSERT_TRUE(simulator.SetServerActive(true));
    auto again = Connect();
    Ticks(30);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !again->received.isEmpty(); }));
    EXPECT_TRUE(client->received.isEmpty());
}

TEST_F(SimulatorServer, FileLinesAreSentInsteadOfThePatients)
{
    auto client = Connect();
    // The empty line must still give an empty frame, and the high byte passes through unchanged.
    simulator.SetFileLines({"MSH|one", "",
                            "PID|thr\xB0"
                            "e"});
    Ticks(30);
    // On the timer, each line is wrapped as 0x0B, line, 0x1C, 0x0D, with nothing added.
    const std::string timerFrames = "\x0BMSH|one\x1C\r\x0B\x1C\r\x0BPID|thr\xB0"
                                    "e\x1C\r";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client->received.size() >= static_cast<qsizetype>(timerFrames.size()); }));
    EXPECT_EQ(client->Bytes(), timerFrames);
    // The initial entry plus one entry per line.
    ASSERT_EQ(simulator.Log().size(), 4u);
    EXPECT_EQ(simulator.Log()[1], "\x0BMSH|one\x1C\r");

    // "Send file": the same lines, each with its CR before FS, not logged.
    client->received.clear();
    simulator.SendFile();
    const std::string sendFrames = "\x0BMSH|one\r\x1C\r\x0B\r\x1C\r\x0BPID|thr\xB0"
                                   "e\r\x1C\r";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client->received.size() >= static_cast<qsizetype>(sendFrames.size()); }));
    EXPECT_EQ(client->Bytes(), sendFrames);
    const TCutFrames cut = CutFrames(client->Bytes());
    ASSERT_EQ(cut.messages.size(), 3u);
    // Cut back, the last frame gives the original line as its only segment.
    EXPECT_EQ(cut.messages[2], std::vector<std::string>{"PID|thr\xB0"
                                                        "e"});
    EXPECT_EQ(simulator.Log().size(), 4u);

    // Emptied, the timer sends the patients again.
    client->received.clear();
    // ClearFile makes the timer fall back to the patient entries.
    simulator.ClearFile();
    Ticks(30);
    EXPECT_TRUE(QTest::qWaitFor([&] { return CutFrames(client->Bytes()).messages.size() == 2; }));
}

// The log starts with one empty entry and holds at most 21: the 21st added line pushes out the
// oldest entry, which is that empty one.
TEST_F(SimulatorServer, LogKeepsTheLatestTwentyOneEntries)
{
    ASSERT_EQ(simulator.Log().size(), 1u);
    EXPECT_EQ(simulator.Log().front(), "");
    for (int i = 1; i <= 20; ++i)
        simulator.AddLogLine("entry " + std::to_string(i));
    ASSERT_EQ(simulator.Log().size(), 21u);
    EXPECT_EQ(simulator.Log().front(), "");
    simulator.AddLogLine("entry 21");
    ASSERT_EQ(simulator.Log().size(), 21u);
    EXPECT_EQ(simulator.Log().front(), "entry 1");
    EXPECT_EQ(simulator.Log().back(), "entry 21");
}

TEST_F(SimulatorServer, PortInUseIsReportedAndEnableTriesAgain)
{
    QTcpServer blocker;
    // Port 0 lets the system pick a free port, which this blocker then holds.
    ASSERT_TRUE(blocker.listen(QHostAddress::Any, 0));
    const quint16 port = blocker.serverPort();
    TSimulator second(port);
    EXPECT_FALSE(second.SetServerActive(true));
    EXPECT_FALSE(second.ServerActive());
    // rfind at position 0 returning 0 means the status starts with this prefix; the rest is the
    // socket error text.
    EXPECT_EQ(second.StatusText().rfind("Cannot listen on port " + std::to_string(port) + ": ", 0),
              0u)
        << second.StatusText();
    // Enabling again while the port is still taken fails again.
    EXPECT_FALSE(second.SetServerActive(true));

    blocker.close();
    // Once the port is free, enabling succeeds on the same port and the status drops its error.
    EXPECT_TRUE(second.SetServerActive(true));
    EXPECT_EQ(second.StatusText(), "Disconnected");
    EXPECT_EQ(second.ServerPort(), port);
}

TEST_F(SimulatorServer, ClientThatNeverReadsIsDroppedAndOthersKeepReceiving)
{
    // With the limit lowered to 64 KiB, the stalled client's backlog passes it within a few
    // chunks, and the test expects it to be dropped.
    simulator.SetOutputLimit(64 * 1024);
    TStalledClient stalled(simulator.ServerPort());
    ASSERT_GE(stalled.fd, 0);
    // Waiting for the stalled connection first makes the counts 1 and 2 below refer to stalled and
    // stalled plus healthy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return simulator.ConnectionCount() == 1; }));
    auto healthy = Connect();

    const std::string chunk(16 * 1024, 'x');
    qint64 sent = 0;
    // Stops once the stalled client is dropped and the count falls to 1; 4000 chunks of 16 KiB,
    // about 64 MiB, bound the loop if it never is.
    for (int i = 0; i < 4000 && simulator.ConnectionCount() == 2; ++i) {
        simulator.SendToClients(chunk);
        sent += static_cast<qint64>(chunk.size());
        // The healthy client takes everything before the next chunk.
        ASSERT_TRUE(QTest::qWaitFor([&] { return healthy->received.size() == sent; }, 5000));
    }
    EXPECT_EQ(simulator.ConnectionCount(), 1);
    EXPECT_EQ(simulator.StatusText(), "Disconnected");
    EXPECT_EQ(healthy->socket.state(), QAbstractSocket::ConnectedState);
    // Sending after the drop still reaches the healthy client.
    simulator.SendToClients("tail");
    EXPECT_TRUE(QTest::qWaitFor([&] { return healthy->received.endsWith("tail"); }));
}

TEST_F(SimulatorServer, ClientLeavingMidSendNeitherBlocksNorCrashes)
{
    auto leaving = Connect();
    auto staying = Connect();
    // About 2 MB a round: more than the kernel takes at once, less than the
    // output limit.
    simulator.SetFileLines(std::vector<std::string>(2000, std::string(1000, 'y')));
    // Each line gets 4 framing bytes, as in the send-file frames above, so one round is 2000 ×
    // 1004 = 2,008,000 bytes.
    const qsizetype round = 2000 * 1004;
    simulator.SendFile();
    // abort closes the client socket at once and discards its unsent data, while the server may
    // still be writing to it.
    leaving->socket.abort();
    // Sends go on while the server learns that the connection is gone.
    for (int i = 2; i <= 10; ++i) {
        simulator.SendFile();
        // The staying client must have exactly i rounds, so no data is lost or doubled around the
        // other client's exit.
        ASSERT_TRUE(QTest::qWaitFor([&] { return staying->received.size() == i * round; }, 10000))
            << staying->received.size();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return simulator.ConnectionCount() == 1; }));
    EXPECT_EQ(staying->socket.state(), QAbstractSocket::ConnectedState);
}

TEST_F(SimulatorServer, WhatClientsSendIsDiscarded)
{
    auto client = Connect();
    // 256 KiB that the server must take in and drop without closing the connection.
    client->socket.write(QByteArray(256 * 1024, 'z'));
    QTest::qWait(100);
    EXPECT_EQ(simulator.ConnectionCount(), 1);
    Ticks(30);
    EXPECT_TRUE(QTest::qWaitFor([&] { return CutFrames(client->Bytes()).messages.size() == 2; }));
}

TEST(SimulatorFile, LoadsLinesBrokenAtCrLfAndCrLf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("frames.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Lines end with CR, LF and CRLF; then the LF ends the fourth line, and CR LF gives one empty
    // line.
    file.write("one\rtwo\nthree\r\nfour\xB0\n\r\n");
    file.close();

    TSimulator simulator(0);
    EXPECT_TRUE(simulator.LoadFile(path));
    // A successful load makes the send-file action visible.
    EXPECT_TRUE(simulator.SendFileVisible());
    EXPECT_EQ(simulator.FileLines(),
              (std::vector<std::string>{"one", "two", "three", "four\xB0", ""}));

    // A failed load clears the loaded lines and hides the action again.
    EXPECT_FALSE(simulator.LoadFile(dir.filePath("missing.txt")));
    EXPECT_TRUE(simulator.FileLines().empty());
    EXPECT_FALSE(simulator.SendFileVisible());
}

TEST(SimulatorFile, SplitLines)
{
    // A trailing line end adds no empty line, and an empty text gives no lines; "a\r\r\nb\n" shows
    // a CR followed by CRLF making one empty line.
    const struct
    {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\r\nb\n", {"a", "", "b"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TSimulator::SplitLines(c.text), c.lines) << c.text;
}

} // namespace
