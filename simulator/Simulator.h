#pragma once

#include "simulator/HL7MessageBuilder.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class QTcpSocket;

// The simulated central station without its window: the TCP server and its
// connections, the sending countdown, the test patients, the loaded file and
// the log. The form shows this state and forwards its controls here; tests
// drive it directly. Texts are 8-bit (Windows-1252).
class TSimulator : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 kDefaultPort = 8000;
    // A client whose unsent output passes this is dropped, so one that never
    // reads cannot make the simulator's memory grow without bound.
    static constexpr qint64 kDefaultOutputLimit = 4 * 1024 * 1024;
    // A loaded file larger than this counts as one that cannot be loaded.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
    static constexpr int kMaxLogEntries = 21;
    static constexpr int kMinInterval = 5;
    static constexpr int kMaxInterval = 120;

    // The server is not opened here: SetServerActive(true) opens it.
    explicit TSimulator(quint16 port = kDefaultPort, QObject *parent = nullptr);
    ~TSimulator() override;

    THL7MessageBuilder &Builder() { return builder_; }
    const THL7MessageBuilder &Builder() const { return builder_; }

    // Server. Opening may fail (port in use): the status text then tells why
    // and the server stays inactive. Closing drops every connection, each
    // with the effects of a client's disconnection.
    bool SetServerActive(bool active);
    bool ServerActive() const { return server_.isListening(); }
    quint16 ServerPort() const;
    int ConnectionCount() const { return static_cast<int>(connections_.size()); }
    void SetOutputLimit(qint64 bytes) { outputLimit_ = bytes; }

    // Countdown, in milliseconds until the next sending.
    void SetInterval(int seconds);
    int Interval() const { return interval_; }
    int SendCountdown() const { return sendCountdown_; }
    void ResetCountdown() { sendCountdown_ = interval_ * 1000; }
    bool TimerActive() const { return timer_.isActive(); }
    // What a client's connection does to the window; also "Connect".
    void ClientConnect();
    void ClientDisconnect();
    // "Apply": the countdown restarts from the current interval.
    void ApplyInterval();
    // One countdown step of the one-second timer, sending when it runs out.
    void Tick();

    // Texts of the status label, the connect button and the seconds label.
    const std::string &StatusText() const { return status_; }
    const std::string &ConnectCaption() const { return connectCaption_; }
    const std::string &TimerSecondsText() const { return timerSeconds_; }
    // An exception that no handler caught: its message goes to the status.
    void ShowException(const std::string &message);

    // Test patients, entries "Family^Given|Id".
    const std::vector<std::string> &Patients() const { return patients_; }
    void SetPatients(std::vector<std::string> entries);
    void AddPatient(const std::string &entry);
    void DeletePatient(int index);
    void SetExcludeParameterUnits(bool exclude) { excludeUnits_ = exclude; }
    bool ExcludeParameterUnits() const { return excludeUnits_; }

    // The loaded file, one frame per line. While it holds a line, the timer
    // sends its lines instead of the patients' messages.
    const std::vector<std::string> &FileLines() const { return fileLines_; }
    void SetFileLines(std::vector<std::string> lines);
    bool LoadFile(const QString &path);
    void ClearFile();
    bool SendFileVisible() const { return sendFileVisible_; }
    void SetSendFileVisible(bool visible);
    // "Send file": every line once, VT line CR FS CR, not logged.
    void SendFile();

    const std::deque<std::string> &Log() const { return log_; }
    void AddLogLine(const std::string &text);

    // Sends one text to every connection, in the order they connected.
    void SendToClients(const std::string &text);

    // Lines of a text: broken at CR, LF and CR LF; a last empty line (after a
    // final line break) is none.
    static std::vector<std::string> SplitLines(const std::string &text);

signals:
    // Status, button captions, seconds label or server state changed.
    void StateChanged();
    void PatientsChanged();
    void FileChanged();
    void LogChanged();

private:
    void AcceptConnections();
    void ConnectionClosed(QTcpSocket *socket);
    void Drop(QTcpSocket *socket);
    void SetStatus(const std::string &text);

    THL7MessageBuilder builder_;
    QTcpServer server_;
    QTimer timer_;
    quint16 port_;
    std::vector<QPointer<QTcpSocket>> connections_;
    qint64 outputLimit_ = kDefaultOutputLimit;
    std::string listenFailure_; // the status text of the last failed listen

    int interval_ = 30;
    int sendCountdown_ = 30000;
    std::string status_ = "Disconnected";
    std::string connectCaption_ = "Connect";
    std::string timerSeconds_ = "Stopped";

    std::vector<std::string> patients_;
    bool excludeUnits_ = false;
    std::vector<std::string> fileLines_;
    bool sendFileVisible_ = false;
    std::deque<std::string> log_{std::string()};
};
