/*
 * Turns SIGTERM and SIGINT into Qt signals through a pipe. The handler writes the signal's number
 * as one byte into a non-blocking pipe, and a read notifier on the pipe's other end calls Dispatch
 * from the event loop. The pipe lives at namespace scope. Only the instance that creates it owns
 * it, installs the handlers, restores the previous ones and closes the pipe. An instance built
 * while the pipe exists stays uninstalled.
 */
#include "collector/support/ShutdownSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One pipe per process: signal handlers are process-wide.
int PipeFds[2] = {-1, -1};
// The handlers in place before ours, put back by the destructor only when installed_ is set.
struct sigaction OldTerm, OldInt;

void OnSignal(int signo)
{
    // errno is saved and restored because write may change it while the interrupted code is still
    // about to read errno from its own failed call.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    // A full pipe drops the byte: enough are already waiting.
    [[maybe_unused]] const ssize_t written = ::write(PipeFds[1], &byte, 1);
    errno = saved;
}

} // namespace

TShutdownSignals::TShutdownSignals(QObject *parent) : QObject(parent)
{
    if (PipeFds[0] != -1 || ::pipe2(PipeFds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    ownsPipe_ = true;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // If either sigaction fails, installed_ stays false, but ownsPipe_ is already set, so the
    // destructor still closes the pipe.
    if (::sigaction(SIGTERM, &action, &OldTerm) != 0 || ::sigaction(SIGINT, &action, &OldInt) != 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(PipeFds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TShutdownSignals::Dispatch);
    installed_ = true;
}

TShutdownSignals::~TShutdownSignals()
{
    if (installed_) {
        ::sigaction(SIGTERM, &OldTerm, nullptr);
        ::sigaction(SIGINT, &OldInt, nullptr);
    }
    // The notifier goes before the descriptor it watches is closed.
    notifier_.reset();
    if (ownsPipe_) {
        ::close(PipeFds[0]);
        ::close(PipeFds[1]);
        PipeFds[0] = PipeFds[1] = -1;
    }
}

void TShutdownSignals::Dispatch()
{
    unsigned char byte = 0;
    // The pipe is non-blocking, so the loop drains every queued byte and stops when read fails for
    // lack of data, without waiting.
    while (::read(PipeFds[0], &byte, 1) == 1) {
        // termCount_ counts only SIGTERMs. For example, TERM, TERM, INT emits ShutdownNotice, then
        // TerminateNow, then TerminateNow; SIGINT never raises the count.
        if (byte == SIGTERM && ++termCount_ == 1)
            emit ShutdownNotice();
        else
            emit TerminateNow();
    }
}
