// The relay server with real loopback connections.
#include "collector/engine/RelayServer.h"
#include "tests/collector/common/fake_engine_seams.h"

#include "collector/engine/CollectEngine.h"
#include "collector/model/PatientList.h"
#include "collector/model/ValueGrid.h"
#include "collector/support/Settings.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// SendLifetick stores the clock value in the shared state's LastSendTime even when no client is
// connected, and the client list stays empty.
TEST(RelayServer, WithoutConnectionsSendsNothingButMovesTheSendTime)
{
    TEngineState shared;
    // A fixed clock value lets the stored send time be compared exactly.
    TRelayServer server(shared, [] { return 46000.25; });
    server.SendLifetick();
    EXPECT_EQ(shared.LastSendTime, 46000.25);
    EXPECT_TRUE(server.ConnectedClients().isEmpty());
}

TEST(RelayServer, OneSendPerAddressAndOneListLine)
{
    TEngineState shared;
    TRelayServer server(shared, NowDateTime);
    // Port 0 lets the system pick a free port, read back through ServerPort.
    ASSERT_TRUE(server.Listen(QHostAddress::LocalHost, 0));
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 2; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, server.ServerPort());
        // Each connection must be counted before the next socket opens, so clients[0] is known to
        // be the first from the address.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.ConnectionCount() == i + 1; }, 5000));
    }
    ASSERT_EQ(server.ConnectedClients().size(), 1);
    EXPECT_TRUE(server.ConnectedClients()[0].endsWith("(127.0.0.1)"));

    // A one-line message goes out with its start byte and trailer.
    server.SendToClients("\x0bMSH|x\r\x1c\r");
    // Nine bytes is the whole frame: start byte, five bytes of "MSH|x", carriage return, end byte
    // and carriage return.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clients[0]->bytesAvailable() >= 9; }, 5000));
    EXPECT_EQ(clients[0]->readAll(), QByteArray("\x0bMSH|x\r\x1c\r"));
    // The pause gives any stray send to the second socket time to arrive before its count is
    // checked.
    QTest::qWait(100);
    EXPECT_EQ(clients[1]->bytesAvailable(), 0) << "the second from that address gets nothing";

    // One leaving takes every line of its address away.
    clients[1]->disconnectFromHost();
    // One connection is still open, yet the list is empty: the second socket leaving removed the
    // line shared with the first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.ConnectionCount() == 1; }, 5000));
    EXPECT_TRUE(server.ConnectedClients().isEmpty());
}

// The engine relays every line of a message, framed, to a client; with none
// no line is built, and the send time moves once a message.
TEST(RelayServer, TheEngineRelaysEachMessageFramedOrMovesTheSendTime)
{
    TParameters parameters;
    TParamConnectionList excluded;
    TPatientCheckList list;
    TSettings settingsRoot{HKEY_CURRENT_USER};
    TFakeFolders folders;
    folders.Existing = {"none/"};
    TFakeLog log;
    // Both lambdas capture now by reference, so changing it later moves the clock the engine
    // reads.
    TDateTime now = 46000.25;
    TPatientList patients(list, settingsRoot, folders, log, [&] { return now; });
    TValueGrid grid;
    TFakeView view;
    TFakeSettings settings;
    TFakeDataFolder dataFolder;
    TCollectEngine engine(parameters, excluded, patients, grid, view, folders, settings, log,
                          dataFolder, [&] { return now; });
    const std::string message = "MSH|^~\\&|||||||ORU|x|P|2.3\rPID|||A1||Doe^John\r";
    engine.DataSource.CentralStationReceived("\x0b" + message + "\x1c\r");
    // No client is connected yet, but the send time still moves to the clock value.
    EXPECT_EQ(engine.Shared.LastSendTime, now);

    ASSERT_TRUE(engine.RelayServer.Listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, engine.RelayServer.ServerPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.RelayServer.ConnectionCount() == 1; }, 5000));
    // Advancing the clock makes the second send time distinguishable from the first.
    now += 1.0;
    engine.DataSource.CentralStationReceived("\x0b" + message + "\x1c\r");
    EXPECT_EQ(engine.Shared.LastSendTime, now);
    const QByteArray framed = QByteArray::fromStdString("\x0b" + message + "\x1c\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.bytesAvailable() >= framed.size(); }, 5000));
    EXPECT_EQ(client.readAll(), framed);

    // A frame whose last segment came without its carriage return goes out
    // with it.
    engine.DataSource.CentralStationReceived("\x0b" + message.substr(0, message.size() - 1) +
                                             "\x1c\r");
    // The client must receive the same framed bytes as before, with the missing carriage return
    // restored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.bytesAvailable() >= framed.size(); }, 5000));
    EXPECT_EQ(client.readAll(), framed);
}

} // namespace
