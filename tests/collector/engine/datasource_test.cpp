// The data-source links against a loopback server standing in for the
// central station or a data-product computer.
#include "collector/engine/DataSource.h"
#include "framework/utility/Exception.h"
#include "tests/collector/common/fake_engine_seams.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Fixture that is itself the view, log and message taker handed to TDataSource, so every callback
// the source makes lands in this object's vectors and strings, and the loopback server plays the
// remote end.
class DataSourceTest : public ::testing::Test,
                       public ILinkView,
                       public ICollectLog,
                       public IMessageTaker
{
protected:
    // The clock lambda returns the fixture's `now`, so a test moves the source's time just by
    // assigning to it.
    DataSourceTest() : source(shared, *this, settings, *this, *this, [this] { return now; })
    {
        // Port 0 lets the system pick a free port, and both links get the same one, so either mode
        // (central station or data-product computer) reaches this server.
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        source.CentralStationPortNumber = server.serverPort();
        source.ClientSocketPort = server.serverPort();
        settings.Address = "127.0.0.1";
    }

    // In central-station mode each message must arrive while Busy is set; with parseFails the
    // throw lets tests check that the exception reaches ApplicationException and that Busy is
    // released afterwards.
    void TakeMessage(const std::vector<std::string> &lines) override
    {
        EXPECT_TRUE(shared.Busy || !settings.CentralStation);
        if (parseFails)
            throw Exception("Exception: parse failed");
        messages.push_back(lines);
    }

    void SetWindowCaption(const std::string &suffix) override { caption = suffix; }
    // The call count lets a test tell a clearing call from no call at all, since both can leave
    // `shown` empty.
    void ShowStatus(const std::string &text, TStatusKind) override
    {
        shown = text;
        ++statusShown;
    }
    // Hands back the last text shown, so the source can see what the status line holds before
    // deciding to clear it.
    std::string StatusLineText() const override { return shown; }
    void SetStartPosText(const std::string &) override {}
    void SetStopPosText(const std::string &) override {}
    bool SaveDataStream() const override { return false; }
    void ApplicationException(const std::string &message) override { errors.push_back(message); }
    void WriteToLog(const std::string &message) override { log.push_back(message); }

    // A look-up still running when the program ends is never freed.
    ~DataSourceTest() override
    {
        // Spins the event loop for up to 5 s until no name look-up is pending, before the source
        // is destroyed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !source.LookupPending(); }, 5000));
    }

    // Precondition: a connect was started. Waits for it to reach the server and keeps the
    // server-side socket in `peer`, through which tests play the station.
    QTcpSocket &Accept()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000));
        peer = server.nextPendingConnection();
        return *peer;
    }

    // `expectedMessages` is the total count in `messages`, not the number of new ones, so callers
    // pass the running sum.
    void SendAndWait(const QByteArray &bytes, size_t expectedMessages)
    {
        peer->write(bytes);
        EXPECT_TRUE(QTest::qWaitFor([&] { return messages.size() >= expectedMessages; }, 5000));
    }

    QTcpServer server;
    TEngineState shared;
    TDataSource source;
    // Time is in days: 46000.5 is noon of a day, and 61.0 / 86400 below is 61 seconds.
    TDateTime now = 46000.5;
    TFakeSettings settings;
    bool parseFails = false;
    QTcpSocket *peer = nullptr;
    std::vector<std::vector<std::string>> messages;
    std::vector<std::string> errors;
    std::vector<std::string> log;
    std::string caption;
    // The status line.
    std::string shown;
    int statusShown = 0;
};

TEST_F(DataSourceTest, CentralStationFramesAreParsedInOrder)
{
    source.ConnectToServer();
    // Right after ConnectToServer the socket is open but not yet connected, because the server has
    // not accepted.
    EXPECT_TRUE(source.CentralStationOpen()) << "the timer lets a connect run";
    EXPECT_FALSE(source.CentralStationConnected()) << "the watchdog does not";
    // The connect stamps LastReceiveTime with the current time.
    EXPECT_EQ(shared.LastReceiveTime, now);
    Accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !caption.empty(); }, 5000));
    EXPECT_NE(caption.find(" Central Station: "), std::string::npos) << caption;
    EXPECT_NE(caption.find("(127.0.0.1)"), std::string::npos) << caption;

    now = 46000.6;
    // The leading CR before the first start byte is ignored; two frames end with "\x1c\r" and
    // yield their CR-separated segments, while "MSH|d" has no end yet and stays buffered.
    SendAndWait("\r\x0bMSH|a\rPID|b\r\x1c\r\x0bMSH|c\r\x1c\r\x0bMSH|d", 2);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], (std::vector<std::string>{"MSH|a", "PID|b"}));
    EXPECT_EQ(messages[1], (std::vector<std::string>{"MSH|c"}));
    EXPECT_EQ(shared.LastMessageTime, now);
    EXPECT_EQ(shared.LastFrameTime, now);
    // These bytes end the buffered segment with its CR and close the frame, giving the third
    // message.
    SendAndWait("\r\x1c\r", 3);
    EXPECT_EQ(messages[2], (std::vector<std::string>{"MSH|d"})) << "split over two reads";
    EXPECT_FALSE(shared.Busy);

    // Only now, after data went both ways, is the link counted as connected.
    EXPECT_TRUE(source.CentralStationConnected());

    // A close by the peer is the disconnect event, no error.
    peer->disconnectFromHost();
    // The peer's close is waited for through the status text; the caption is cleared and nothing
    // reaches the error handler.
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.StatusText() == "Disconnected"; }, 5000));
    EXPECT_EQ(caption, "");
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// A link cut in the middle of a message: its partial frame must not join
// the next connection's first frame.
TEST_F(DataSourceTest, PartialFrameOfALostLinkIsDroppedAndLogged)
{
    source.ConnectToServer();
    Accept();
    // 15 bytes including the start byte; the drop line below counts all of them.
    const QByteArray partial = "\x0bMSH|a\rPID|||47";
    peer->write(partial);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !source.Framer().ReceiveBuffer().empty(); }, 5000));
    peer->disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.StatusText() == "Disconnected"; }, 5000));
    EXPECT_TRUE(source.Framer().ReceiveBuffer().empty());
    EXPECT_EQ(log, std::vector<std::string>{"Unfinished frame dropped (" +
                                            std::to_string(partial.size()) + " bytes)"});

    // A new connect drops what a read left, too.
    source.CentralStationReceived("\x0bMSH|b");
    source.ConnectToServer();
    EXPECT_TRUE(source.Framer().ReceiveBuffer().empty());
    Accept();
    SendAndWait("\x0bMSH|c\rPID|||48\r\x1c\r", 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (std::vector<std::string>{"MSH|c", "PID|||48"}));
    // The frame on the new link is parsed whole, and no frame end was met without its start.
    EXPECT_EQ(source.Framer().StartPosExitCount(), 0);
}

// Nothing a closed link leaves stays in the buffer: text without a start
// byte (the rest of a runaway frame, lifeticks) would count against the
// next connection's bound and cut its large messages.
TEST_F(DataSourceTest, NothingOfAClosedLinkCountsAgainstTheNext)
{
    // The leftover and the large frame together pass MaxPendingBytes, so any leftover kept across
    // connections would get the large frame cut.
    const std::string rest(600000, 'x');
    const std::string partial = "\x0bMSH|a\rPID|||4";
    std::vector<std::string> large{"MSH|b"};
    while (large.size() < 11000)
        large.push_back("OBX||NM|0002-4182^HR^MDIL|0|60|0004-0aa0^bpm^MDIL|||||F");
    std::string frame = "\x0b";
    for (const std::string &line : large)
        frame += line + "\r";
    frame += "\x1c\r";
    // Guards the case: if the constants change so the sum fits, the test would prove nothing.
    ASSERT_GT(rest.size() + frame.size(), TMllpFramer::MaxPendingBytes);
    struct TCase
    {
        const char *what;
        bool centralStation;
        std::string left;
        std::vector<std::string> log;
    };
    const std::string dropped =
        "Unfinished frame dropped (" + std::to_string(partial.size()) + " bytes)";
    const TCase cases[] = {
        {"a runaway frame's rest", true, rest, {}},
        {"a runaway frame's rest, data product", false, rest, {}},
        {"lifeticks and an unfinished frame", true, std::string(600000, '\r') + partial, {dropped}},
        {"lifeticks and an unfinished frame, data product",
         false,
         std::string(600000, '\r') + partial,
         {dropped}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        settings.CentralStation = c.centralStation;
        messages.clear();
        log.clear();
        const auto connectLink = [&]() -> QTcpSocket & {
            source.ConnectToServer();
            Accept();
            QTcpSocket &socket =
                c.centralStation ? source.CentralStationSocket() : source.RelayClientSocket();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000));
            return socket;
        };
        QTcpSocket &socket = connectLink();
        peer->write(c.left.data(), static_cast<qint64>(c.left.size()));
        // Waits until every byte of the leftover sits in the framer, so the close really has
        // something to discard.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return source.Framer().ReceiveBuffer().size() == c.left.size(); }, 5000));
        peer->disconnectFromHost();
        // The buffer must be empty by the time the socket is unconnected, before any new connect.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return socket.state() == QAbstractSocket::UnconnectedState &&
                       source.Framer().ReceiveBuffer().empty();
            },
            5000));
        EXPECT_EQ(log, c.log);

        // Second connection: the large frame must arrive as one message, with no extra log line.
        connectLink();
        peer->write(frame.data(), static_cast<qint64>(frame.size()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }, 5000));
        EXPECT_TRUE(messages == std::vector<std::vector<std::string>>{large});
        EXPECT_EQ(log, c.log);
        // Resets both links so the next case starts from nothing.
        source.CloseLinks();
    }
}

// A start byte inside a frame starts the frame anew: the part before it is
// dropped and logged as the frames a closed link leaves.
TEST_F(DataSourceTest, FrameRestartedByAStartByteIsLogged)
{
    const std::string next = "\x0bMSH|b\r\x1c\r";
    // In one read, and with the restart in a later read than the cut frame;
    // a runaway frame restarted where its read passes the buffer's bound.
    const std::string cuts[] = {"\x0bMSH|a\rPID|||4",
                                "\x0bMSH|a\rPID|||" +
                                    std::string(TMllpFramer::MaxPendingBytes - 13, '4')};
    for (const std::string &cut : cuts) {
        for (const bool central : {true, false}) {
            // Split 0 sends everything in one read; cut.size() puts the restart in a later read;
            // cut.size() + 3 also splits the next frame itself.
            for (const std::size_t split : {std::size_t{0}, cut.size(), cut.size() + 3}) {
                SCOPED_TRACE(std::string(central ? "central station" : "data-product computer") +
                             ", " + std::to_string(cut.size()) + " bytes cut, split at " +
                             std::to_string(split));
                settings.CentralStation = central;
                log.clear();
                messages.clear();
                const std::string bytes = cut + next;
                // Empty parts are skipped, so a split at 0 is a single read.
                for (const std::string &part : {bytes.substr(0, split), bytes.substr(split)}) {
                    if (part.empty())
                        continue;
                    if (central)
                        source.CentralStationReceived(part);
                    else
                        source.ClientSocket1Received(part);
                }
                EXPECT_EQ(messages, (std::vector<std::vector<std::string>>{{"MSH|b"}}));
                // The drop line counts every byte before the restarting start byte, which is the
                // whole cut.
                EXPECT_EQ(log, std::vector<std::string>{"Unfinished frame dropped (" +
                                                        std::to_string(cut.size()) + " bytes)"});
            }
        }
    }
}

// The peer closes while Busy holds a read back: its bytes stay readable in
// the closed socket, and no read event comes for them.
class ClosedWhileBusyTest : public DataSourceTest
{
protected:
    // The configured link, connected.
    QTcpSocket &Connected()
    {
        // Connects the link of the configured mode and waits until the source's own socket reports
        // connected.
        source.ConnectToServer();
        Accept();
        QTcpSocket &socket =
            settings.CentralStation ? source.CentralStationSocket() : source.RelayClientSocket();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000));
        return socket;
    }

    // Busy is set; the peer sends `bytes` and closes, or only sends them.
    void SendWhileBusy(QTcpSocket &socket, const std::string &bytes, bool close)
    {
        // With Busy set the source does not read, so the bytes pile up in its socket; the wait
        // ends once all of them are available and, if closing, the socket is unconnected.
        shared.Busy = true;
        peer->write(bytes.data(), static_cast<qint64>(bytes.size()));
        if (close)
            peer->disconnectFromHost();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return socket.bytesAvailable() == static_cast<qint64>(bytes.size()) &&
                       (!close || socket.state() == QAbstractSocket::UnconnectedState);
            },
            5000));
    }
};

// Callers outside Busy (the server settings, a new connect) read what the
// sockets hold before they abort them.
TEST_F(ClosedWhileBusyTest, AbortingCallersReadFirst)
{
    struct TCase
    {
        const char *what;
        bool centralStation;
        bool peerCloses;
        bool closeLinks;
    };
    const TCase cases[] = {
        {"central station closed, settings", true, true, true},
        {"data-product computer closed, settings", false, true, true},
        {"central station still connected, settings", true, false, true},
        {"central station closed, connect", true, true, false},
        {"data-product computer closed, connect", false, true, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        settings.CentralStation = c.centralStation;
        messages.clear();
        log.clear();
        SendWhileBusy(Connected(), "\x0bMSH|a\rPID|||47\r\x1c\r", c.peerCloses);
        // With Busy cleared, CloseLinks and ConnectToServer must parse what the socket holds
        // before aborting it; the frame is complete, so nothing is logged.
        shared.Busy = false;
        if (c.closeLinks)
            source.CloseLinks();
        else
            source.ConnectToServer();
        EXPECT_EQ(messages, (std::vector<std::vector<std::string>>{{"MSH|a", "PID|||47"}}));
        EXPECT_TRUE(log.empty()) << log.front();
        if (!c.closeLinks)
            Accept(); // the new connect's, before the next case's
        source.CloseLinks();
    }
}

// The unfinished frame of a closed link goes only after the socket's last
// bytes were read, when Busy ends: they may end it, or belong to it.
TEST_F(ClosedWhileBusyTest, UnfinishedFrameIsDroppedAfterTheLastBytesAreRead)
{
    const std::string head = "\x0bMSH|a\rPID|||4";
    const std::string open = "7\rOBX||NM|0002-4182^HR^MDIL|0|6";
    const std::string dropped =
        "Unfinished frame dropped (" + std::to_string(head.size() + open.size()) + " bytes)";
    struct TCase
    {
        const char *what;
        bool centralStation;
        std::string tail;
        std::vector<std::vector<std::string>> messages;
        std::vector<std::string> log;
    };
    const TCase cases[] = {
        {"the tail ends the frame", true, "7\r\x1c\r", {{"MSH|a", "PID|||47"}}, {}},
        {"the tail ends the frame, data product", false, "7\r\x1c\r", {{"MSH|a", "PID|||47"}}, {}},
        {"the frame stays open", true, open, {}, {dropped}},
        {"the frame stays open, data product", false, open, {}, {dropped}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        settings.CentralStation = c.centralStation;
        messages.clear();
        log.clear();
        QTcpSocket &socket = Connected();
        peer->write(head.data(), static_cast<qint64>(head.size()));
        // The head alone is buffered before Busy is set.
        ASSERT_TRUE(QTest::qWaitFor([&] { return source.Framer().ReceiveBuffer() == head; }, 5000));
        SendWhileBusy(socket, c.tail, true);
        // Under Busy the closed socket's bytes are not read, and the open frame is not dropped
        // yet.
        EXPECT_EQ(source.Framer().ReceiveBuffer(), head) << "nothing dropped under Busy";
        EXPECT_TRUE(log.empty()) << log.front();
        shared.Busy = false;
        // Only this read takes the closed socket's last bytes; they either end the frame or are
        // dropped with it.
        source.ReadWaiting(); // as Busy's holder does when it lets go
        EXPECT_TRUE(QTest::qWaitFor([&] { return source.Framer().ReceiveBuffer().empty(); }, 5000));
        EXPECT_EQ(socket.bytesAvailable(), 0);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(source.Framer().StartPosExitCount(), 0) << "no end without its start";
    }
}

TEST_F(DataSourceTest, OverlongFrameDropsAreLoggedAtMostOnceAMinute)
{
    const std::string chunk(TMllpFramer::ReadChunkBytes, 'x');
    const auto feed = [&](int reads) {
        for (int i = 0; i < reads; ++i)
            source.CentralStationReceived(chunk);
    };
    // Max / chunk + 1 reads are the fewest that pass the bound, so the first drop happens on the
    // last of them and its size is readsPerDrop * ReadChunkBytes.
    const int readsPerDrop =
        static_cast<int>(TMllpFramer::MaxPendingBytes / TMllpFramer::ReadChunkBytes) + 1;
    feed(readsPerDrop);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Frame without end dropped (" +
                          std::to_string(readsPerDrop * TMllpFramer::ReadChunkBytes) +
                          " bytes, more than 1048576)");
    // Two more drops within the minute are counted, not logged.
    feed(2 * readsPerDrop);
    EXPECT_EQ(log.size(), 1u) << "within the minute";
    // 61 s later the next drop is logged again, carrying the count of 2 held back.
    now += 61.0 / 86400;
    feed(readsPerDrop);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("; 2 more since the last report"), std::string::npos) << log[1];
}

// The status line may show what another part wrote (an error caught by the
// application's handler): any data on the data-product link clears it.
TEST_F(DataSourceTest, LifetickClearsWhateverTheStatusLineShows)
{
    shown = "Connection refused";
    // Any data on the data-product link clears the status line; the second call finds it empty and
    // shows nothing.
    source.LifetickReceived();
    EXPECT_EQ(shown, "");
    EXPECT_EQ(statusShown, 1);
    source.LifetickReceived();
    EXPECT_EQ(statusShown, 1) << "nothing to clear";
}

TEST_F(DataSourceTest, BusyReadsWaitAndParserErrorsReachTheHandler)
{
    // A read under Busy passes nothing to the parser.
    shared.Busy = true;
    source.CentralStationReceived("\x0bMSH|a\r\x1c\r");
    EXPECT_TRUE(messages.empty());
    shared.Busy = false;

    parseFails = true;
    // The parser's exception reaches ApplicationException once and Busy is released; the frame
    // after the failing one waits in the buffer.
    source.CentralStationReceived("\x0bMSH|a\r\x1c\r\x0bMSH|b\r\x1c\r");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Exception: parse failed");
    EXPECT_FALSE(shared.Busy);
    parseFails = false;
    // Even an empty read parses a frame left waiting.
    source.CentralStationReceived("");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::vector<std::string>{"MSH|b"}) << "the waiting frame";
}

TEST_F(DataSourceTest, FloodWithoutFrameEndStaysBounded)
{
    const std::string chunk(TMllpFramer::ReadChunkBytes, 'x');
    // 200 chunks with no frame end: each read passes the bound and is cut back, counted 200 times,
    // yet logged only once in the minute.
    for (int i = 0; i < 200; ++i) // about 13 MB
        source.CentralStationReceived(chunk);
    EXPECT_LE(source.Framer().ReceiveBuffer().size(), TMllpFramer::MaxPendingBytes);
    EXPECT_EQ(source.Framer().StopPosExitCount(), 200);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(log.size(), 1u) << "dropped again and again, logged once in the minute";
}

TEST_F(DataSourceTest, DataProductLinkCountsEveryByteAsLifetick)
{
    // In data-product mode only the relay client socket is opened, not the central-station one.
    settings.CentralStation = false;
    source.ConnectToServer();
    EXPECT_FALSE(source.CentralStationOpen());
    EXPECT_TRUE(source.ClientSocket1Open());
    Accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shared.ClientSocket1Connected; }, 5000));
    EXPECT_NE(caption.find(" Tesselward: "), std::string::npos);
    now = 46001;
    // A lone CR is enough to move LastLifetickTime, and it makes no message.
    peer->write("\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shared.LastLifetickTime == now; }, 5000));
    EXPECT_TRUE(messages.empty());

    // Its frames are parsed too, but only the central station's move the
    // message time.
    const TDateTime messageTime = shared.LastMessageTime;
    now = 46002;
    SendAndWait("\x0bMSH|a\r\x1c\r", 1);
    EXPECT_EQ(messages, (std::vector<std::vector<std::string>>{{"MSH|a"}}));
    EXPECT_EQ(shared.LastFrameTime, now);
    EXPECT_EQ(shared.LastLifetickTime, now);
    // Frames here move the frame and lifetick times but not LastMessageTime.
    EXPECT_EQ(shared.LastMessageTime, messageTime);

    // Clears the connected flag and closes the socket.
    source.DisconnectRelayClient();
    EXPECT_FALSE(shared.ClientSocket1Connected);
    EXPECT_FALSE(source.ClientSocket1Open());
}

TEST_F(DataSourceTest, RefusedConnectIsReportedNotRaised)
{
    const quint16 port = server.serverPort();
    // Closing the server makes the connect fail; the failure arrives later through the error
    // handler rather than as an exception.
    server.close();
    source.CentralStationPortNumber = port;
    source.ConnectToServer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.empty(); }, 5000));
    EXPECT_FALSE(source.CentralStationOpen());

    // With no address nothing is opened at all.
    settings.Address.clear();
    source.ConnectToServer();
    EXPECT_FALSE(source.CentralStationOpen()) << "nothing to open";
}

} // namespace
