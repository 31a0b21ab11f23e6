#include "collector/engine/RelayServer.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <utility>

namespace {

QString AddressText(const QTcpSocket &socket)
{
    const QHostAddress address = socket.peerAddress();
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

TRelayServer::TRelayServer(TEngineState &shared, TNowFunction now, QObject *parent)
    : QObject(parent), Now(std::move(now)), FShared(shared), FServer(std::make_unique<QTcpServer>())
{
    connect(FServer.get(), &QTcpServer::newConnection, this, &TRelayServer::ClientConnect);
}

TRelayServer::~TRelayServer()
{
    // The connections die with the server; none may report to this half-
    // destroyed object.
    for (const TConnection &c : FConnections)
        c.Socket->disconnect(this);
    FServer->disconnect(this);
    FServer.reset();
}

bool TRelayServer::Listen(const QHostAddress &address, quint16 port)
{
    return FServer->listen(address, port);
}

quint16 TRelayServer::ServerPort() const
{
    return FServer->serverPort();
}

void TRelayServer::SendToClients(const std::string &text)
{
    std::vector<QString> addresses;
    for (const TConnection &c : FConnections) {
        if (std::find(addresses.begin(), addresses.end(), c.Address) != addresses.end())
            continue;
        addresses.push_back(c.Address);
        if (c.Socket->state() == QAbstractSocket::ConnectedState)
            c.Socket->write(text.data(), static_cast<qint64>(text.size()));
    }
    FShared.LastSendTime = Now();
}

void TRelayServer::SendLifetick()
{
    SendToClients("\r");
}

QString TRelayServer::HostNameOf(const QString &address)
{
    const auto found = FHostNames.find(address);
    if (found != FHostNames.end())
        return found->second;
    FHostNames[address] = QString();
    QHostInfo::lookupHost(address, this, [this, address](const QHostInfo &info) {
        const QString name = info.error() == QHostInfo::NoError && info.hostName() != address
                                 ? info.hostName()
                                 : QString();
        FHostNames[address] = name;
        if (!name.isEmpty())
            UpdateConnectedClients(nullptr);
    });
    return QString();
}

void TRelayServer::UpdateConnectedClients(QTcpSocket *leaving)
{
    QString leavingAddress;
    for (const TConnection &c : FConnections)
        if (c.Socket == leaving)
            leavingAddress = c.Address;
    FClients.clear();
    for (const TConnection &c : FConnections) {
        const QString &address = c.Address;
        if (leaving && address == leavingAddress)
            continue;
        const QString line = HostNameOf(address) + " (" + address + ")";
        if (!FClients.contains(line))
            FClients.append(line);
    }
    emit ConnectedClientsChanged(FClients);
}

void TRelayServer::ClientConnect()
{
    while (QTcpSocket *socket = FServer->nextPendingConnection()) {
        FConnections.push_back({socket, AddressText(*socket)});
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket] { ClientDisconnect(socket); });
        // Clients send nothing that is read: drop it so no buffer grows.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        UpdateConnectedClients(nullptr);
    }
}

void TRelayServer::ClientDisconnect(QTcpSocket *socket)
{
    UpdateConnectedClients(socket);
    FConnections.erase(
        std::remove_if(FConnections.begin(), FConnections.end(),
                       [socket](const TConnection &c) { return c.Socket == socket; }),
        FConnections.end());
    socket->deleteLater();
}
