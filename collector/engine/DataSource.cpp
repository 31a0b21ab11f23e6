#include "collector/engine/DataSource.h"

#include "collector/support/CommunicationDump.h"
#include "framework/utility/CodePage.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QPalette>
#include <QTcpSocket>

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
                         ICollectLog &log, QObject *parent)
    : QObject(parent), FShared(shared), view_(view), settings_(settings), log_(log),
      FCentralStation(std::make_unique<QTcpSocket>()),
      FClientSocket1(std::make_unique<QTcpSocket>())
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
    FCentralStation->disconnect(this);
    FClientSocket1->disconnect(this);
    if (FLookupId >= 0)
        QHostInfo::abortHostLookup(FLookupId);
}

QTcpSocket &TDataSource::Socket(bool centralStation) const
{
    return centralStation ? *FCentralStation : *FClientSocket1;
}

bool TDataSource::CentralStationOpen() const
{
    return FCentralStation->state() != QAbstractSocket::UnconnectedState;
}

bool TDataSource::CentralStationConnected() const
{
    return FCentralStation->state() == QAbstractSocket::ConnectedState;
}

bool TDataSource::ClientSocket1Open() const
{
    return FClientSocket1->state() != QAbstractSocket::UnconnectedState;
}

void TDataSource::ConnectToServer()
{
    FShared.LastReceiveTime = Now();
    bool isAddress = true;
    std::string text;
    settings_.ReadServerAddress(isAddress, text);
    FShared.DataSourceIsCentralStation = settings_.ReadDataSourceIsCentralStation();
    FCentralStation->abort();
    FClientSocket1->abort();
    DropUnfinishedFrame();
    QTcpSocket &socket = Socket(FShared.DataSourceIsCentralStation);
    const quint16 port =
        FShared.DataSourceIsCentralStation ? CentralStationPortNumber : ClientSocketPort;
    // Neither address nor host name: nothing to open; the timer tries again.
    if (!text.empty())
        socket.connectToHost(Cp1252ToQString(text), port);
    FShared.ReconnectCountdown = 10;
}

void TDataSource::DisconnectRelayClient()
{
    FClientSocket1->abort();
    // abort() of a socket that was connected reports no disconnect of its own.
    if (FShared.ClientSocket1Connected)
        Disconnected(false);
}

void TDataSource::CloseLinks()
{
    FCentralStation->abort();
    DisconnectRelayClient();
}

void TDataSource::LifetickReceived()
{
    FShared.LastLifetickTime = Now();
    if (!view_.StatusLineText().empty())
        ShowStatusMessage("", QPalette().color(QPalette::Button));
}

void TDataSource::ShowStatusMessage(const std::string &text, const QColor &colour)
{
    FStatusText = text;
    view_.ShowStatus(text, colour);
}

void TDataSource::ClientSocketCentralStationRead()
{
    if (FShared.Busy)
        return; // the data waits in the socket for a later read event
    const QByteArray bytes = FCentralStation->read(TMllpFramer::ReadChunkBytes);
    CentralStationReceived(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

void TDataSource::ClientSocket1Read()
{
    if (FShared.Busy)
        return;
    const QByteArray bytes = FClientSocket1->read(TMllpFramer::ReadChunkBytes);
    ClientSocket1Received(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

void TDataSource::CentralStationReceived(std::string_view bytes)
{
    if (FShared.Busy)
        return;
    TFlagScope busy(FShared.Busy);
    Read(true, bytes);
}

void TDataSource::ClientSocket1Received(std::string_view bytes)
{
    if (FShared.Busy)
        return;
    Read(false, bytes);
}

void TDataSource::Read(bool centralStation, std::string_view bytes)
{
    TFramerEvents events;
    if (centralStation) {
        events.BufferNotEmpty = [this] { FShared.LastReceiveTime = Now(); };
        events.FrameCut = [this] {
            FShared.LastFrameTime = Now();
            FShared.LastMessageTime = FShared.LastFrameTime;
        };
    } else {
        events.BufferNotEmpty = [this] { LifetickReceived(); };
        events.FrameCut = [this] { FShared.LastFrameTime = Now(); };
    }
    events.UnfinishedDropped = [this](std::size_t frames, std::size_t bytes) {
        log_.WriteToLog((frames == 1 ? std::string("Unfinished frame")
                                     : std::to_string(frames) + " unfinished frames") +
                        " dropped (" + std::to_string(bytes) + " bytes)");
    };
    events.OversizeDropped = [this](std::size_t bytes) { OversizeDropped(bytes); };
    events.Message = [this, centralStation](std::vector<std::string> &lines) {
        if (centralStation && view_.SaveDataStream())
            TCommunicationDump(Cp1252ToQString(DebugFolder)).Write(lines);
        if (ParseMessage)
            ParseMessage(lines);
    };
    try {
        const TFramerReadResult result = FFramer.Read(bytes, events);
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
    const std::size_t bytes = FFramer.DropUnfinishedFrame();
    if (bytes > 0)
        log_.WriteToLog("Unfinished frame dropped (" + std::to_string(bytes) + " bytes)");
}

void TDataSource::OversizeDropped(std::size_t bytes)
{
    const TDateTime now = Now();
    if (FOversizeEverLogged && now - FOversizeLogged < 1.0 / 1440 && now >= FOversizeLogged) {
        ++FOversizeUnlogged;
        return;
    }
    std::string message = "Frame without end dropped (" + std::to_string(bytes) +
                          " bytes, more than " + std::to_string(TMllpFramer::MaxPendingBytes) + ")";
    if (FOversizeUnlogged > 0)
        message += "; " + std::to_string(FOversizeUnlogged) + " more since the last report";
    FOversizeEverLogged = true;
    FOversizeLogged = now;
    FOversizeUnlogged = 0;
    log_.WriteToLog(message);
}

void TDataSource::ReportException(std::exception_ptr error)
{
    std::string message = "Unknown exception";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        message = e.what();
    } catch (...) {
    }
    view_.ApplicationException(message);
}

void TDataSource::Connected(bool centralStation)
{
    QTcpSocket &socket = Socket(centralStation);
    const QString address = PeerAddressText(socket);
    const std::string source = centralStation ? " Central Station: " : " Tesselward: ";
    const auto caption = [this, source, address](const QString &host) {
        view_.SetWindowCaption(" - " + ConnectedToText + source + QStringToCp1252(host) + " (" +
                               QStringToCp1252(address) + ")");
    };
    if (centralStation) {
        caption(QString());
        ShowStatusMessage("", QPalette().color(QPalette::Button));
    } else {
        FShared.ClientSocket1Connected = true;
        caption(QString());
        LifetickReceived();
    }
    // The host name follows when the reverse look-up answers.
    const int generation = ++FLookupGeneration;
    ++FPendingLookups;
    FLookupId = QHostInfo::lookupHost(
        address, this, [this, generation, centralStation, caption, address](const QHostInfo &info) {
            if (--FPendingLookups == 0)
                FLookupId = -1;
            if (generation != FLookupGeneration ||
                Socket(centralStation).state() != QAbstractSocket::ConnectedState)
                return;
            if (info.error() == QHostInfo::NoError && info.hostName() != address)
                caption(info.hostName());
        });
}

void TDataSource::Disconnected(bool centralStation)
{
    ++FLookupGeneration;
    DropUnfinishedFrame();
    view_.SetWindowCaption("");
    if (centralStation)
        ShowStatusMessage(DisconnectedText, QPalette().color(QPalette::Button));
    else
        FShared.ClientSocket1Connected = false;
}

void TDataSource::SocketError(QTcpSocket &socket)
{
    // A close by the peer is the disconnect event, not an error.
    if (socket.error() == QAbstractSocket::RemoteHostClosedError)
        return;
    view_.ApplicationException(QStringToCp1252(socket.errorString()));
}
