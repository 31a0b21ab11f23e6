#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

// The platform's shut-down notice: SIGTERM (the session or the service
// manager ending the program) and SIGINT (Ctrl+C). The signal handler only
// writes the signal's number into a pipe; the event loop reads it and
// emits the signal, so no Qt work runs inside the handler.
//
// The first SIGTERM is the notice (the program may still decline to end,
// for instance while collecting); a second SIGTERM, or SIGINT, asks for the
// end at once.
class TShutdownSignals : public QObject
{
    Q_OBJECT

public:
    explicit TShutdownSignals(QObject *parent = nullptr);
    ~TShutdownSignals() override;

    // False when the pipe or the handlers could not be set up.
    bool Installed() const { return installed_; }

signals:
    void ShutdownNotice();
    void TerminateNow();

private:
    void Dispatch();

    std::unique_ptr<QSocketNotifier> notifier_;
    bool installed_ = false;
    bool ownsPipe_ = false;
    int termCount_ = 0;
};
