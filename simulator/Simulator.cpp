/*
 * Implements TSimulator. A QTcpServer adds each accepted client to connections_, and a one-second
 * QTimer counts interval_ seconds down. When the count runs out while the server listens, Tick
 * sends to every connection and logs each text: the loaded file's lines if there are any,
 * otherwise one built message per test patient. A connection leaves through ConnectionClosed when
 * its peer closes, when its backlog passes outputLimit_, or when the server closes, and each
 * leaving runs ClientDisconnect. Loops run over copies of connections_, fileLines_ and patients_,
 * because sending can drop sockets or run handlers that change those lists.
 */
#include "simulator/Simulator.h"

#include "framework/utility/CodePage.h"
#include "simulator/ExceptionRoute.h"

#include <QFile>
#include <QTcpSocket>
#include <algorithm>

namespace {

// Appended to each line by SendFile before framing; Tick frames its file lines without it.
const char kCR = '\r';

} // namespace

TSimulator::TSimulator(quint16 port, QObject *parent)
    : QObject(parent), server_(this), timer_(this), port_(port)
{
    server_.setObjectName(QStringLiteral("ServerSocket1"));
    timer_.setObjectName(QStringLiteral("Timer1"));
    // Tick takes 1000 off a millisecond countdown on each timeout, so this interval and that step
    // must stay equal.
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, ReportingSlot([this] { Tick(); }));
    connect(&server_, &QTcpServer::newConnection, this,
            ReportingSlot([this] { AcceptConnections(); }));
}

TSimulator::~TSimulator()
{
    // Connections go without their window effects: nobody is left to see them.
    for (const QPointer<QTcpSocket> &socket : connections_)
        if (socket)
            socket->disconnect(this);
    connections_.clear();
}

// Returns whether the server listens afterwards: true when it opened or was already open, false
// when listening failed or when it was closed.
bool TSimulator::SetServerActive(bool active)
{
    if (active) {
        if (server_.isListening())
            return true;
        if (!server_.listen(QHostAddress::Any, port_)) {
            // Kept in listenFailure_ so that a later successful listen can tell whether the status
            // label still shows this text.
            listenFailure_ = QStringToCp1252(QStringLiteral("Cannot listen on port %1: %2")
                                                 .arg(port_)
                                                 .arg(server_.errorString()));
            SetStatus(listenFailure_);
            return false;
        }
        // A failure still shown is no longer true.
        if (!listenFailure_.empty() && status_ == listenFailure_)
            status_ = "Disconnected";
        listenFailure_.clear();
        emit StateChanged();
        return true;
    }
    server_.close();
    // Each drop runs the disconnection effects, in connection order.
    const std::vector<QPointer<QTcpSocket>> connections = connections_;
    for (const QPointer<QTcpSocket> &socket : connections)
        if (socket)
            Drop(socket);
    emit StateChanged();
    return false;
}

quint16 TSimulator::ServerPort() const
{
    // With port 0 this reports the port the system picked once listening; before that it reports
    // the configured port.
    return server_.isListening() ? server_.serverPort() : port_;
}

void TSimulator::AcceptConnections()
{
    // A single newConnection signal can stand for several clients, so every pending one is taken.
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        connections_.emplace_back(socket);
        connect(socket, &QTcpSocket::disconnected, this,
                ReportingSlot([this, socket] { ConnectionClosed(socket); }));
        // The simulator reads nothing from its clients; what they send is
        // discarded so it cannot pile up.
        connect(socket, &QTcpSocket::readyRead, socket,
                ReportingSlot([socket] { socket->skip(socket->bytesAvailable()); }));
        if (socket->state() != QAbstractSocket::ConnectedState) {
            // Gone before it was accepted: the connection came and went.
            ClientConnect();
            ConnectionClosed(socket);
            continue;
        }
        ClientConnect();
    }
}

void TSimulator::ConnectionClosed(QTcpSocket *socket)
{
    // A socket that was already removed is ignored, so the second call that Drop makes after
    // abort() has already closed it does nothing.
    const auto it = std::find(connections_.begin(), connections_.end(), socket);
    if (it == connections_.end())
        return;
    connections_.erase(it);
    // Cuts only this object's connections, so a late disconnected() cannot call back; the
    // readyRead skip uses the socket as context and stays connected.
    socket->disconnect(this);
    // Never deleted here: this may run inside the socket's own signal.
    socket->deleteLater();
    ClientDisconnect();
}

void TSimulator::Drop(QTcpSocket *socket)
{
    // abort() emits disconnected() when the socket was connected; the
    // explicit call covers a socket that was already closing.
    socket->abort();
    ConnectionClosed(socket);
}

void TSimulator::SetStatus(const std::string &text)
{
    status_ = text;
    emit StateChanged();
}

void TSimulator::SetInterval(int seconds)
{
    // Values outside the range are pulled in (3 becomes 5, 200 becomes 120). The running countdown
    // is unchanged until ApplyInterval or ResetCountdown.
    interval_ = std::clamp(seconds, kMinInterval, kMaxInterval);
}

void TSimulator::ClientConnect()
{
    // Runs for every new client and restarts the countdown, even when others are already
    // connected.
    status_ = "Connected";
    connectCaption_ = "Disconnect";
    ResetCountdown();
    timer_.start();
    emit StateChanged();
}

void TSimulator::ClientDisconnect()
{
    status_ = "Disconnected";
    connectCaption_ = "Connect";
    timer_.stop();
    timerSeconds_ = "Stopped";
    emit StateChanged();
}

void TSimulator::ApplyInterval()
{
    timer_.stop();
    ResetCountdown();
    timer_.start();
    emit StateChanged();
}

void TSimulator::Tick()
{
    // With interval 30 the countdown starts at 30000; the first tick shows "29", and the thirtieth
    // tick reaches 0, sends, and starts again at 30000.
    sendCountdown_ -= 1000;
    timerSeconds_ = std::to_string(sendCountdown_ / 1000);
    emit StateChanged();
    if (sendCountdown_ > 0)
        return;
    // The countdown is reset before the listening check, so it keeps cycling even while nothing
    // can be sent.
    ResetCountdown();
    if (!ServerActive())
        return;
    if (!fileLines_.empty()) {
        // Copied: a handler run by the sending may change the file.
        const std::vector<std::string> lines = fileLines_;
        for (const std::string &line : lines) {
            std::string frame = line;
            THL7MessageBuilder::FrameMessage(frame);
            SendToClients(frame);
            AddLogLine(frame);
        }
        return;
    }
    const std::vector<std::string> patients = patients_;
    for (size_t i = 0; i < patients.size(); ++i) {
        // The patient's position is passed as its index, and units are included unless they are
        // excluded.
        const std::string message =
            builder_.BuildMessage(patients[i], static_cast<int>(i), !excludeUnits_);
        SendToClients(message);
        AddLogLine(message);
    }
}

void TSimulator::SendToClients(const std::string &text)
{
    // A snapshot: a failing write or a drop removes the socket from the list.
    const std::vector<QPointer<QTcpSocket>> connections = connections_;
    for (const QPointer<QTcpSocket> &socket : connections) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            continue;
        // Checked before writing, so a client whose unsent bytes already exceed the limit (4 MiB
        // by default) gets nothing more and is dropped.
        if (socket->bytesToWrite() > outputLimit_) {
            Drop(socket);
            continue;
        }
        socket->write(text.data(), static_cast<qint64>(text.size()));
        // Hands the kernel what it takes now, so the backlog is what the
        // client has not taken; it never waits.
        if (socket)
            socket->flush();
    }
}

void TSimulator::ShowException(const std::string &message)
{
    SetStatus(message);
}

void TSimulator::SetPatients(std::vector<std::string> entries)
{
    patients_ = std::move(entries);
    emit PatientsChanged();
}

void TSimulator::AddPatient(const std::string &entry)
{
    if (entry.empty())
        return;
    patients_.push_back(entry);
    emit PatientsChanged();
}

void TSimulator::DeletePatient(int index)
{
    // Any index outside the list, including -1, changes nothing and emits nothing.
    if (index < 0 || index >= static_cast<int>(patients_.size()))
        return;
    patients_.erase(patients_.begin() + index);
    emit PatientsChanged();
}

void TSimulator::SetFileLines(std::vector<std::string> lines)
{
    fileLines_ = std::move(lines);
    emit FileChanged();
}

bool TSimulator::LoadFile(const QString &path)
{
    QFile file(path);
    QByteArray bytes;
    // The size is checked first, so an oversized file is never read.
    bool loaded = file.open(QIODevice::ReadOnly) && file.size() <= kMaxFileSize;
    if (loaded) {
        // Read with a bound too: a file may grow or not know its size.
        bytes = file.read(kMaxFileSize + 1);
        loaded = file.error() == QFileDevice::NoError && bytes.size() <= kMaxFileSize;
    }
    if (!loaded) {
        fileLines_.clear();
        sendFileVisible_ = false;
        emit FileChanged();
        return false;
    }
    fileLines_ = SplitLines(bytes.toStdString());
    sendFileVisible_ = true;
    emit FileChanged();
    return true;
}

void TSimulator::ClearFile()
{
    // Leaves sendFileVisible_ as it was; only the lines are emptied.
    SetFileLines({});
}

void TSimulator::SetSendFileVisible(bool visible)
{
    sendFileVisible_ = visible;
    emit FileChanged();
}

void TSimulator::SendFile()
{
    if (!ServerActive())
        return;
    const std::vector<std::string> lines = fileLines_;
    for (const std::string &line : lines) {
        std::string frame = line + kCR;
        THL7MessageBuilder::FrameMessage(frame);
        SendToClients(frame);
    }
}

void TSimulator::AddLogLine(const std::string &text)
{
    // Keeps at most 21 entries by dropping the oldest. The empty entry the log starts with counts
    // toward the limit until it is dropped.
    if (static_cast<int>(log_.size()) >= kMaxLogEntries)
        log_.pop_front();
    log_.push_back(text);
    emit LogChanged();
}

// Lone CR, lone LF and CR LF each end one line, and empty lines in between are kept: "a\r\nb\n\nc"
// gives "a", "b", "", "c", and "a\n\n" gives "a", "".
std::vector<std::string> TSimulator::SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}
