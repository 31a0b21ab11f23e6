// The relay server with real loopback connections.
#include "collector/engine/RelayServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(RelayServer, WithoutConnectionsSendsNothingButMovesTheSendTime)
{
    TEngineState shared;
    TRelayServer server(shared, [] { return 46000.25; });
    server.SendLifetick();
    EXPECT_EQ(shared.LastSendTime, 46000.25);
    EXPECT_TRUE(server.ConnectedClients().isEmpty());
}

TEST(RelayServer, OneSendPerAddressAndOneListLine)
{
    TEngineState shared;
    TRelayServer server(shared, NowDateTime);
    ASSERT_TRUE(server.Listen(QHostAddress::LocalHost, 0));
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 2; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, server.ServerPort());
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.ConnectionCount() == i + 1; }, 5000));
    }
    ASSERT_EQ(server.ConnectedClients().size(), 1);
    EXPECT_TRUE(server.ConnectedClients()[0].endsWith("(127.0.0.1)"));

    // A one-line message goes out with its start byte and trailer.
    server.SendToClients("\x0bMSH|x\r\x1c\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return clients[0]->bytesAvailable() >= 9; }, 5000));
    EXPECT_EQ(clients[0]->readAll(), QByteArray("\x0bMSH|x\r\x1c\r"));
    QTest::qWait(100);
    EXPECT_EQ(clients[1]->bytesAvailable(), 0) << "the second from that address gets nothing";

    // One leaving takes every line of its address away.
    clients[1]->disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.ConnectionCount() == 1; }, 5000));
    EXPECT_TRUE(server.ConnectedClients().isEmpty());
}

} // namespace
