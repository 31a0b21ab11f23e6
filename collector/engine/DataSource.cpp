#include "collector/engine/DataSource.h"

#include "collector/support/CommunicationDump.h"
#include "framework/utility/CodePage.h"
#include "platform/ApplicationException.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QMetaObject>
#include <QTcpSocket>
#include <sys/ioctl.h>
#include <utility>

namespace {

QString PeerAddressText(const QTcpSocket &socket)
{
    const QHostAddress address = socket.peerAddress();
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

TDataSource::TDataSource(TEngineState &shared, ILinkView &view, const IEngineSettings &settings,
                         ICollectLog &log, IMessageTaker &taker, TNowFunction now, QObject *parent)
    : QObject(parent), Now(std::move(now)), shared_(shared), view_(view), settings_(settings),
      log_(log), taker_(taker), centralStation_(std::make_unique<QTcpSocket>()),
      clientSocket1_(std::make_unique<QTcpSocket>())
{
    for (bool central : {true, false}) {
        QTcpSocket &socket = Socket(central);
        // At most one chunk waits in the socket: a flood is read and dropped
        // chunk by chunk instead of piling up in memory.
        socket.setReadBufferSize(static_cast<qint64>(TMllpFramer::ReadChunkBytes));
        connect(&socket, &QTcpSocket::connected, this, [this, central] { Connected(central); });
        connect(&socket, &QTcpSocket::disconnected, this,
                [this, central] { Disconnected(central); });
        connect(&socket, &QTcpSocket::errorOccurred, this,
                [this, &socket](QAbstractSocket::SocketError) { SocketError(socket); });
        connect(&socket, &QTcpSocket::readyRead, this, [this, central] {
            if (central)
                ClientSocketCentralStationRead();
            else
                ClientSocket1Read();
        });
    }
}

TDataSource::~TDataSource()
{
    // No handler may run on a half-destroyed object.
    centralStation_->disconnect(this);
    clientSocket1_->disconnect(this);
    for (const auto &[id, lookup] : lookups_)
        QHostInfo::abortHostLookup(id);
}

QTcpSocket &TDataSource::Socket(bool centralStation) const
{
    return centralStation ? *centralStation_ : *clientSocket1_;
}

bool TDataSource::CentralStationOpen() const
{
    return centralStation_->state() != QAbstractSocket::UnconnectedState;
}

bool TDataSource::CentralStationConnected() const
{
    return centralStation_->state() == QAbstractSocket::ConnectedState;
}

bool TDataSource::ClientSocket1Open() const
{
    return clientSocket1_->state() != QAbstractSocket::UnconnectedState;
}

bool TDataSource::CentralStationBytesWaiting() const
{
    // A closed socket's buffer stays readable, with no read event to come.
    if (centralStation_->bytesAvailable() > 0)
        return true;
    if (centralStation_->state() != QAbstractSocket::ConnectedState)
        return false;
    const qintptr descriptor = centralStation_->socketDescriptor();
    int pending = 0;
    return descriptor >= 0 && ::ioctl(static_cast<int>(descriptor), FIONREAD, &pending) == 0 &&
           pending > 0;
}

bool TDataSource::ClosedWithBytes() const
{
    for (const QTcpSocket *socket : {centralStation_.get(), clientSocket1_.get()})
        if (socket->state() == QAbstractSocket::UnconnectedState && socket->bytesAvailable() > 0)
            return true;
    return false;
}

void TDataSource::ReadWaiting()
{
    if (readQueued_ || (centralStation_->bytesAvailable() == 0 &&
                        clientSocket1_->bytesAvailable() == 0 && !dropAfterClose_))
        return;
    readQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            readQueued_ = false;
            // Held again meanwhile: its holder calls again when it lets go.
            if (shared_.Busy)
                return;
            ReadHeld();
            DropAfterClose();
            // A socket's buffer holds one read's worth: more only when a
            // read was held again.
            ReadWaiting();
        },
        Qt::QueuedConnection);
}

void TDataSource::ReadHeld()
{
    // Under Busy nothing is read: the tick keeps a closed socket that holds
    // bytes, and the timeout a station whose bytes wait.
    if (shared_.Busy)
        return;
    if (centralStation_->bytesAvailable() > 0)
        ClientSocketCentralStationRead();
    if (clientSocket1_->bytesAvailable() > 0)
        ClientSocket1Read();
}

void TDataSource::DropAfterClose()
{
    if (!dropAfterClose_ || shared_.Busy || ClosedWithBytes())
        return;
    dropAfterClose_ = false;
    DropUnfinishedFrame();
}

void TDataSource::ConnectToServer()
{
    shared_.LastReceiveTime = Now();
    bool isAddress = true;
    std::string text;
    settings_.ReadServerAddress(isAddress, text);
    shared_.DataSourceIsCentralStation = settings_.ReadDataSourceIsCentralStation();
    ReadHeld();
    centralStation_->abort();
    clientSocket1_->abort();
    dropAfterClose_ = false;
    DropUnfinishedFrame();
    QTcpSocket &socket = Socket(shared_.DataSourceIsCentralStation);
    const quint16 port =
        shared_.DataSourceIsCentralStation ? CentralStationPortNumber : ClientSocketPort;
    // Neither address nor host name: nothing to open; the timer tries again.
    if (!text.empty())
        socket.connectToHost(Cp1252ToQString(text), port);
    shared_.ReconnectCountdown = ReconnectTicks;
}

void TDataSource::DisconnectRelayClient()
{
    clientSocket1_->abort();
    // abort() of a socket that was connected reports no disconnect of its own.
    if (shared_.ClientSocket1Connected)
        Disconnected(false);
}

void TDataSource::CloseLinks()
{
    ReadHeld();
    centralStation_->abort();
    DisconnectRelayClient();
    DropAfterClose();
}

void TDataSource::LifetickReceived()
{
    shared_.LastLifetickTime = Now();
    if (!view_.StatusLineText().empty())
        ShowStatusMessage("", TStatusKind::Plain);
}

void TDataSource::ShowStatusMessage(const std::string &text, TStatusKind kind)
{
    statusText_ = text;
    view_.ShowStatus(text, kind);
}

void TDataSource::ClientSocketCentralStationRead()
{
    if (shared_.Busy)
        return; // the data waits in the socket for a later read event
    CentralStationReceived(ReadChunk(*centralStation_));
}

void TDataSource::ClientSocket1Read()
{
    if (shared_.Busy)
        return;
    ClientSocket1Received(ReadChunk(*clientSocket1_));
}

std::string_view TDataSource::ReadChunk(QTcpSocket &socket)
{
    // One buffer for every read: the framer copies what it is given before
    // a handler could run a nested read.
    if (readBuffer_.empty())
        readBuffer_.resize(TMllpFramer::ReadChunkBytes);
    const qint64 count = socket.read(readBuffer_.data(), static_cast<qint64>(readBuffer_.size()));
    // A closed socket whose bytes cannot be read would be waited for
    // forever: they are given up.
    if (count <= 0 && socket.state() == QAbstractSocket::UnconnectedState)
        socket.abort();
    return std::string_view(readBuffer_.data(), count > 0 ? static_cast<size_t>(count) : 0);
}

void TDataSource::CentralStationReceived(std::string_view bytes)
{
    if (shared_.Busy)
        return;
    {
        TFlagScope busy(shared_.Busy);
        const bool heard = !bytes.empty() || !framer_.ReceiveBuffer().empty();
        Read(true, bytes);
        // The station's silence counts from the end of the read and its
        // parses: a long parse is no silence.
        if (heard)
            shared_.LastReceiveTime = Now();
    }
    ReadWaiting();
}

void TDataSource::ClientSocket1Received(std::string_view bytes)
{
    if (shared_.Busy)
        return;
    Read(false, bytes);
}

void TDataSource::TLinkListener::BufferNotEmpty()
{
    if (centralStation_)
        source_.shared_.LastReceiveTime = source_.Now();
    else
        source_.LifetickReceived();
}

void TDataSource::TLinkListener::FrameCut()
{
    TEngineState &shared = source_.shared_;
    shared.LastFrameTime = source_.Now();
    if (centralStation_)
        shared.LastMessageTime = shared.LastFrameTime;
}

void TDataSource::TLinkListener::Message(const std::vector<std::string> &lines)
{
    // Another collector holds the data folder: not even the dump is written.
    if (source_.shared_.DataFolderLost)
        return;
    if (centralStation_ && source_.view_.SaveDataStream())
        TCommunicationDump(Cp1252ToQString(source_.DebugFolder)).Write(lines);
    source_.taker_.TakeMessage(lines);
}

void TDataSource::TLinkListener::UnfinishedDropped(std::size_t frames, std::size_t bytes)
{
    source_.log_.WriteToLog((frames == 1 ? std::string("Unfinished frame")
                                         : std::to_string(frames) + " unfinished frames") +
                            " dropped (" + std::to_string(bytes) + " bytes)");
}

void TDataSource::TLinkListener::OversizeDropped(std::size_t bytes)
{
    source_.OversizeDropped(bytes);
}

void TDataSource::Read(bool centralStation, std::string_view bytes)
{
    TLinkListener &listener = centralStation ? centralStationListener_ : clientSocket1Listener_;
    try {
        const TFramerReadResult result = framer_.Read(bytes, listener);
        if (result.Exit == TFramerExit::StopPos)
            view_.SetStopPosText(result.LabelText);
        else
            view_.SetStartPosText(result.LabelText);
    } catch (...) {
        // Frames behind the failed one wait in the buffer for the next read.
        ReportException(std::current_exception());
    }
}

void TDataSource::DropUnfinishedFrame()
{
    const std::size_t bytes = framer_.DropUnfinishedFrame();
    if (bytes > 0)
        log_.WriteToLog("Unfinished frame dropped (" + std::to_string(bytes) + " bytes)");
}

void TDataSource::OversizeDropped(std::size_t bytes)
{
    const TDateTime now = Now();
    if (oversizeEverLogged_ && now - oversizeLogged_ < 1.0 / 1440 && now >= oversizeLogged_) {
        ++oversizeUnlogged_;
        return;
    }
    std::string message = "Frame without end dropped (" + std::to_string(bytes) +
                          " bytes, more than " + std::to_string(TMllpFramer::MaxPendingBytes) + ")";
    if (oversizeUnlogged_ > 0)
        message += "; " + std::to_string(oversizeUnlogged_) + " more since the last report";
    oversizeEverLogged_ = true;
    oversizeLogged_ = now;
    oversizeUnlogged_ = 0;
    log_.WriteToLog(message);
}

void TDataSource::ReportException(std::exception_ptr error)
{
    view_.ApplicationException(ExceptionText(error));
}

void TDataSource::Connected(bool centralStation)
{
    QTcpSocket &socket = Socket(centralStation);
    const QString address = PeerAddressText(socket);
    if (centralStation) {
        ShowConnectedCaption(centralStation, address, QString());
        ShowStatusMessage("", TStatusKind::Plain);
    } else {
        shared_.ClientSocket1Connected = true;
        ShowConnectedCaption(centralStation, address, QString());
        LifetickReceived();
    }
    // The host name follows when the reverse look-up answers.
    const int id = QHostInfo::lookupHost(address, this, SLOT(HostLookedUp(QHostInfo)));
    lookups_[id] = {++lookupGeneration_, centralStation, address};
}

void TDataSource::HostLookedUp(const QHostInfo &info)
{
    const auto found = lookups_.find(info.lookupId());
    if (found == lookups_.end())
        return;
    const TLookup lookup = std::move(found->second);
    lookups_.erase(found);
    if (lookup.Generation != lookupGeneration_ ||
        Socket(lookup.CentralStation).state() != QAbstractSocket::ConnectedState)
        return;
    if (info.error() == QHostInfo::NoError && info.hostName() != lookup.Address)
        ShowConnectedCaption(lookup.CentralStation, lookup.Address, info.hostName());
}

void TDataSource::ShowConnectedCaption(bool centralStation, const QString &address,
                                       const QString &host)
{
    const std::string source = centralStation ? " Central Station: " : " Tesselward: ";
    view_.SetWindowCaption(" - " + ConnectedToText + source + QStringToCp1252(host) + " (" +
                           QStringToCp1252(address) + ")");
}

void TDataSource::Disconnected(bool centralStation)
{
    ++lookupGeneration_;
    // The unfinished frame goes only after what the socket still holds was
    // read (from the event loop, outside Busy): its tail may finish it.
    dropAfterClose_ = true;
    DropAfterClose();
    ReadWaiting();
    view_.SetWindowCaption("");
    if (centralStation)
        ShowStatusMessage(DisconnectedText, TStatusKind::Plain);
    else
        shared_.ClientSocket1Connected = false;
}

void TDataSource::SocketError(QTcpSocket &socket)
{
    // A close by the peer is the disconnect event, not an error.
    if (socket.error() == QAbstractSocket::RemoteHostClosedError)
        return;
    ReportError(QStringToCp1252(socket.errorString()));
}

void TDataSource::ReportError(const std::string &message)
{
    view_.ApplicationException(message);
}
