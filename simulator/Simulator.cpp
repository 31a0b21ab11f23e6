#include "simulator/Simulator.h"

#include "framework/utility/CodePage.h"
#include "simulator/ExceptionRoute.h"

#include <QFile>
#include <QTcpSocket>
#include <algorithm>

namespace {

const char kCR = '\r';

} // namespace

TSimulator::TSimulator(quint16 port, QObject *parent)
    : QObject(parent), m_server(this), m_timer(this), m_port(port)
{
    m_server.setObjectName(QStringLiteral("ServerSocket1"));
    m_timer.setObjectName(QStringLiteral("Timer1"));
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, ReportingSlot([this] { Tick(); }));
    connect(&m_server, &QTcpServer::newConnection, this,
            ReportingSlot([this] { AcceptConnections(); }));
}

TSimulator::~TSimulator()
{
    // Connections go without their window effects: nobody is left to see them.
    for (const QPointer<QTcpSocket> &socket : m_connections)
        if (socket)
            socket->disconnect(this);
    m_connections.clear();
}

bool TSimulator::SetServerActive(bool active)
{
    if (active) {
        if (m_server.isListening())
            return true;
        if (!m_server.listen(QHostAddress::Any, m_port)) {
            m_listenFailure = QStringToCp1252(QStringLiteral("Cannot listen on port %1: %2")
                                                  .arg(m_port)
                                                  .arg(m_server.errorString()));
            SetStatus(m_listenFailure);
            return false;
        }
        // A failure still shown is no longer true.
        if (!m_listenFailure.empty() && m_status == m_listenFailure)
            m_status = "Disconnected";
        m_listenFailure.clear();
        emit StateChanged();
        return true;
    }
    m_server.close();
    // Each drop runs the disconnection effects, in connection order.
    const std::vector<QPointer<QTcpSocket>> connections = m_connections;
    for (const QPointer<QTcpSocket> &socket : connections)
        if (socket)
            Drop(socket);
    emit StateChanged();
    return false;
}

quint16 TSimulator::ServerPort() const
{
    return m_server.isListening() ? m_server.serverPort() : m_port;
}

void TSimulator::AcceptConnections()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_connections.emplace_back(socket);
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
    const auto it = std::find(m_connections.begin(), m_connections.end(), socket);
    if (it == m_connections.end())
        return;
    m_connections.erase(it);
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
    m_status = text;
    emit StateChanged();
}

void TSimulator::SetInterval(int seconds)
{
    m_interval = std::clamp(seconds, kMinInterval, kMaxInterval);
}

void TSimulator::ClientConnect()
{
    m_status = "Connected";
    m_connectCaption = "Disconnect";
    ResetCountdown();
    m_timer.start();
    emit StateChanged();
}

void TSimulator::ClientDisconnect()
{
    m_status = "Disconnected";
    m_connectCaption = "Connect";
    m_timer.stop();
    m_timerSeconds = "Stopped";
    emit StateChanged();
}

void TSimulator::ApplyInterval()
{
    m_timer.stop();
    ResetCountdown();
    m_timer.start();
    emit StateChanged();
}

void TSimulator::Tick()
{
    m_sendCountdown -= 1000;
    m_timerSeconds = std::to_string(m_sendCountdown / 1000);
    emit StateChanged();
    if (m_sendCountdown > 0)
        return;
    ResetCountdown();
    if (!ServerActive())
        return;
    if (!m_fileLines.empty()) {
        // Copied: a handler run by the sending may change the file.
        const std::vector<std::string> lines = m_fileLines;
        for (const std::string &line : lines) {
            std::string frame = line;
            THL7MessageBuilder::FrameMessage(frame);
            SendToClients(frame);
            AddLogLine(frame);
        }
        return;
    }
    const std::vector<std::string> patients = m_patients;
    for (size_t i = 0; i < patients.size(); ++i) {
        const std::string message =
            m_builder.BuildMessage(patients[i], static_cast<int>(i), !m_excludeUnits);
        SendToClients(message);
        AddLogLine(message);
    }
}

void TSimulator::SendToClients(const std::string &text)
{
    // A snapshot: a failing write or a drop removes the socket from the list.
    const std::vector<QPointer<QTcpSocket>> connections = m_connections;
    for (const QPointer<QTcpSocket> &socket : connections) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            continue;
        if (socket->bytesToWrite() > m_outputLimit) {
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
    m_patients = std::move(entries);
    emit PatientsChanged();
}

void TSimulator::AddPatient(const std::string &entry)
{
    if (entry.empty())
        return;
    m_patients.push_back(entry);
    emit PatientsChanged();
}

void TSimulator::DeletePatient(int index)
{
    if (index < 0 || index >= static_cast<int>(m_patients.size()))
        return;
    m_patients.erase(m_patients.begin() + index);
    emit PatientsChanged();
}

void TSimulator::SetFileLines(std::vector<std::string> lines)
{
    m_fileLines = std::move(lines);
    emit FileChanged();
}

bool TSimulator::LoadFile(const QString &path)
{
    QFile file(path);
    QByteArray bytes;
    bool loaded = file.open(QIODevice::ReadOnly) && file.size() <= kMaxFileSize;
    if (loaded) {
        // Read with a bound too: a file may grow or not know its size.
        bytes = file.read(kMaxFileSize + 1);
        loaded = file.error() == QFileDevice::NoError && bytes.size() <= kMaxFileSize;
    }
    if (!loaded) {
        m_fileLines.clear();
        m_sendFileVisible = false;
        emit FileChanged();
        return false;
    }
    m_fileLines = SplitLines(bytes.toStdString());
    m_sendFileVisible = true;
    emit FileChanged();
    return true;
}

void TSimulator::ClearFile()
{
    SetFileLines({});
}

void TSimulator::SetSendFileVisible(bool visible)
{
    m_sendFileVisible = visible;
    emit FileChanged();
}

void TSimulator::SendFile()
{
    if (!ServerActive())
        return;
    const std::vector<std::string> lines = m_fileLines;
    for (const std::string &line : lines) {
        std::string frame = line + kCR;
        THL7MessageBuilder::FrameMessage(frame);
        SendToClients(frame);
    }
}

void TSimulator::AddLogLine(const std::string &text)
{
    if (static_cast<int>(m_log.size()) >= kMaxLogEntries)
        m_log.pop_front();
    m_log.push_back(text);
    emit LogChanged();
}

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
