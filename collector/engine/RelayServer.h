#pragma once

// The server side of the relay link: every received message would go on,
// framed, to connected clients, with a lifetick once a minute. The collector
// never opens it, so at run time no client connects and every send finds no
// connection; the routines still run.

#include "collector/engine/EngineState.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QHostAddress;

class TRelayServer : public QObject
{
    Q_OBJECT

public:
    TRelayServer(TEngineState &shared, TNowFunction now, QObject *parent = nullptr);
    ~TRelayServer() override;

    const TNowFunction Now;

    // Not called by the collector, which keeps the server closed; tests
    // open it on a free port of the loopback address.
    bool Listen(const QHostAddress &address, quint16 port);
    quint16 ServerPort() const;

    // Text to the first connection of each remote address; LastSendTime
    // moves also when there is none.
    void SendToClients(const std::string &text);
    void SendLifetick();
    // Rebuilds the client list, leaving out every connection from the
    // address of `leaving`.
    void UpdateConnectedClients(QTcpSocket *leaving);
    // Host name + " (" + address + ")", one line per distinct text.
    const QStringList &ConnectedClients() const { return clients_; }
    int ConnectionCount() const { return static_cast<int>(connections_.size()); }

signals:
    // The list changed: the group box shows exactly while it has lines.
    void ConnectedClientsChanged(const QStringList &lines);

private:
    void ClientConnect();
    void ClientDisconnect(QTcpSocket *socket);
    QString HostNameOf(const QString &address);

    TEngineState &shared_;
    std::unique_ptr<QTcpServer> server_;
    struct TConnection
    {
        QTcpSocket *Socket; // a child of FServer
        QString Address;    // kept: a closed socket forgets its peer
    };
    std::vector<TConnection> connections_;
    QStringList clients_;
    // Reverse look-ups answered so far (empty: none found), never blocking.
    std::map<QString, QString> hostNames_;
};
