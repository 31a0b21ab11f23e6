#pragma once

// The two client links of the collector, to the central station and to a
// data-product computer: connecting, their events, and the read handlers
// that cut MLLP frames and hand each message to the parser. Sockets live on
// the GUI thread's event loop; nothing here blocks.

#include "collector/engine/EngineSeams.h"
#include "collector/engine/EngineState.h"
#include "collector/protocol/MllpFramer.h"
#include "collector/support/Settings.h"

#include <QHostInfo>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QTcpSocket;

inline constexpr quint16 CentralStationPort = 8000;

// The one taker of the messages the links receive (the engine's parser).
class IMessageTaker
{
public:
    virtual ~IMessageTaker() = default;
    // The segment lines of one message; what it throws ends the read.
    virtual void TakeMessage(const std::vector<std::string> &lines) = 0;
};

class TDataSource : public QObject
{
    Q_OBJECT

public:
    TDataSource(TEngineState &shared, ILinkView &view, const IEngineSettings &settings,
                ICollectLog &log, IMessageTaker &taker, TNowFunction now,
                QObject *parent = nullptr);
    ~TDataSource() override;

    const TNowFunction Now;
    quint16 CentralStationPortNumber = CentralStationPort;
    quint16 ClientSocketPort = Setting::ClientSocketPort.Default;

    // Closes both links and opens the configured one.
    void ConnectToServer();
    // A link that is looking up its host or connecting counts as open, so
    // the timer lets a connect run until the central-station timeout.
    bool CentralStationOpen() const;
    // Only a finished connect: the watchdog's view, so that a connect that
    // never gets an answer counts as a lost link.
    bool CentralStationConnected() const;
    bool ClientSocket1Open() const;
    // Bytes that no read has taken yet: in the socket's buffer (a read held
    // back by Busy, also of a socket the peer has closed since) or, while
    // connected, still with the system.
    bool CentralStationBytesWaiting() const;
    // Busy was let go: bytes a held-back read left in either socket are
    // read from the event loop, since no further read event may come for
    // them (none comes while the socket's buffer is full, nor after the
    // peer's close); then a closed link's unfinished frame is dropped.
    void ReadWaiting();
    void DisconnectRelayClient();
    // Closes both links (the server settings changed).
    void CloseLinks();
    QTcpSocket &CentralStationSocket() const { return *centralStation_; }
    QTcpSocket &RelayClientSocket() const { return *clientSocket1_; }
    void LifetickReceived();
    void ShowStatusMessage(const std::string &text, TStatusKind kind);
    // A link's error: the status line and the log.
    void ReportError(const std::string &message);
    const std::string &StatusText() const { return statusText_; }

    // The read handlers; the sockets' readyRead calls them.
    void ClientSocketCentralStationRead();
    void ClientSocket1Read();
    // One read event's worth of bytes, as if a socket had received them.
    void CentralStationReceived(std::string_view bytes);
    void ClientSocket1Received(std::string_view bytes);

    TMllpFramer &Framer() { return framer_; }
    // A reverse look-up of the peer has not answered yet.
    bool LookupPending() const { return !lookups_.empty(); }

    // The folder of "Save Data Stream" (ending in "/").
    std::string DebugFolder;

    // Resource texts 64808 to 64810.
    std::string DisconnectedText = "Disconnected";
    std::string ConnectedToText = "Connected to ";
    std::string LifetickMissingText = "Expected lifetick is missing";

private Q_SLOTS:
    // Connected by name, not to a functor: Qt frees no functor of a
    // look-up still running when the program ends.
    void HostLookedUp(const QHostInfo &info);

private:
    // The framer's reports for one link's reads.
    class TLinkListener final : public IFramerListener
    {
    public:
        TLinkListener(TDataSource &source, bool centralStation)
            : source_(source), centralStation_(centralStation)
        {
        }
        void BufferNotEmpty() override;
        void FrameCut() override;
        void Message(const std::vector<std::string> &lines) override;
        void UnfinishedDropped(std::size_t frames, std::size_t bytes) override;
        void OversizeDropped(std::size_t bytes) override;

    private:
        TDataSource &source_;
        const bool centralStation_;
    };

    void Read(bool centralStation, std::string_view bytes);
    void Connected(bool centralStation);
    void ShowConnectedCaption(bool centralStation, const QString &address, const QString &host);
    void Disconnected(bool centralStation);
    // Outside Busy: what the sockets hold is read (before a queued read
    // drops a closed link's frame, or a caller aborts the sockets).
    void ReadHeld();
    bool ClosedWithBytes() const;
    // A link closed and nothing of it is left to read: its unfinished frame
    // and any text after its last whole frame are dropped.
    void DropAfterClose();
    void SocketError(QTcpSocket &socket);
    void ReportException(std::exception_ptr error);
    void DropUnfinishedFrame();
    void OversizeDropped(std::size_t bytes);
    QTcpSocket &Socket(bool centralStation) const;
    // What the socket holds, up to one chunk, in readBuffer_.
    std::string_view ReadChunk(QTcpSocket &socket);

    TEngineState &shared_;
    ILinkView &view_;
    const IEngineSettings &settings_;
    ICollectLog &log_;
    IMessageTaker &taker_;
    std::unique_ptr<QTcpSocket> centralStation_;
    std::unique_ptr<QTcpSocket> clientSocket1_;
    TMllpFramer framer_;
    std::vector<char> readBuffer_;
    TLinkListener centralStationListener_{*this, true};
    TLinkListener clientSocket1Listener_{*this, false};
    std::string statusText_;
    // Each connect starts a look-up; an answer for an older one is dropped.
    int lookupGeneration_ = 0;
    struct TLookup
    {
        int Generation = 0;
        bool CentralStation = false;
        QString Address;
    };
    // The look-ups still unanswered, by id; aborted with this object.
    std::map<int, TLookup> lookups_;
    // A read of what Busy held back waits in the event loop.
    bool readQueued_ = false;
    // A link closed; its unfinished frame waits until what the socket held
    // was read.
    bool dropAfterClose_ = false;
    // Oversize drops are logged at most once a minute.
    TDateTime oversizeLogged_ = 0;
    bool oversizeEverLogged_ = false;
    int oversizeUnlogged_ = 0;
};
