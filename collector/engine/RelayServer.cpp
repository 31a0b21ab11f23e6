/*
 * Accepts TCP clients and records each connection with the peer address taken at connect time.
 * Sends text to one connection per distinct address, stamping the send time into the shared engine
 * state. Keeps a displayed list of "host (address)" lines, filled by non-blocking reverse look-ups
 * cached per address, and rebuilds it on connect, on disconnect and when a look-up finds a name.
 */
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
    : QObject(parent), Now(std::move(now)), shared_(shared), server_(std::make_unique<QTcpServer>())
{
    connect(server_.get(), &QTcpServer::newConnection, this, &TRelayServer::ClientConnect);
}

TRelayServer::~TRelayServer()
{
    // The connections die with the server; none may report to this half-
    // destroyed object.
    for (const TConnection &c : connections_)
        c.Socket->disconnect(this);
    server_->disconnect(this);
    server_.reset();
}

bool TRelayServer::Listen(const QHostAddress &address, quint16 port)
{
    return server_->listen(address, port);
}

quint16 TRelayServer::ServerPort() const
{
    return server_->serverPort();
}

void TRelayServer::SendToClients(const std::string &text)
{
    // Addresses already handled: only the first listed connection of an address is considered,
    // whether or not it is still connected.
    std::vector<QString> addresses;
    for (const TConnection &c : connections_) {
        if (std::find(addresses.begin(), addresses.end(), c.Address) != addresses.end())
            continue;
        addresses.push_back(c.Address);
        if (c.Socket->state() == QAbstractSocket::ConnectedState)
            c.Socket->write(text.data(), static_cast<qint64>(text.size()));
    }
    shared_.LastSendTime = Now();
}

void TRelayServer::SendLifetick()
{
    // A lifetick is a single carriage return.
    SendToClients("\r");
}

QString TRelayServer::HostNameOf(const QString &address)
{
    const auto found = hostNames_.find(address);
    if (found != hostNames_.end())
        return found->second;
    // The empty entry is stored before the look-up starts, so calls made while it is pending start
    // no second look-up and get an empty name.
    hostNames_[address] = QString();
    QHostInfo::lookupHost(address, this, [this, address](const QHostInfo &info) {
        // A name equal to the address itself counts as no name.
        const QString name = info.error() == QHostInfo::NoError && info.hostName() != address
                                 ? info.hostName()
                                 : QString();
        hostNames_[address] = name;
        // The rebuild calls HostNameOf again, which now finds the cached entry, so no further
        // look-up starts.
        if (!name.isEmpty())
            UpdateConnectedClients(nullptr);
    });
    return QString();
}

void TRelayServer::UpdateConnectedClients(QTcpSocket *leaving)
{
    QString leavingAddress;
    for (const TConnection &c : connections_)
        if (c.Socket == leaving)
            leavingAddress = c.Address;
    clients_.clear();
    for (const TConnection &c : connections_) {
        const QString &address = c.Address;
        // Every connection from that address is left out, not just the leaving socket.
        if (leaving && address == leavingAddress)
            continue;
        const QString line = HostNameOf(address) + " (" + address + ")";
        if (!clients_.contains(line))
            clients_.append(line);
    }
    emit ConnectedClientsChanged(clients_);
}

void TRelayServer::ClientConnect()
{
    // Drains all pending connections, since one signal can stand for several.
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        connections_.push_back({socket, AddressText(*socket)});
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket] { ClientDisconnect(socket); });
        // Clients send nothing that is read: drop it so no buffer grows.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        UpdateConnectedClients(nullptr);
    }
}

void TRelayServer::ClientDisconnect(QTcpSocket *socket)
{
    // Runs while the socket is still listed, so its stored address can be found. deleteLater is
    // used because this runs inside the socket's own signal.
    UpdateConnectedClients(socket);
    connections_.erase(
        std::remove_if(connections_.begin(), connections_.end(),
                       [socket](const TConnection &c) { return c.Socket == socket; }),
        connections_.end());
    socket->deleteLater();
}
