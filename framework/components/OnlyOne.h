#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

// Keeps a second copy of a program from running. The first copy holds a
// lock named after the application title and listens beside it; a later
// copy finds the lock taken, asks the first to bring its window forward and
// must end. The lock goes with the process, also when it crashes, and taking
// it is one atomic step, so of two copies started at once exactly one runs.
//
// The lock file holds the holder's PID on its first line and its program's
// file name on its second. A file that names a holder no longer running that
// program is taken over at once. One that names none (empty, cut short,
// garbage, of an earlier boot) is left to the copy that made it for
// UnnamedLockStaleMs, the moment it needs to write its name, and taken over
// after that. A live holder keeps its lock however long it runs.
class TOnlyOne : public QObject
{
public:
    explicit TOnlyOne(QObject *owner = nullptr);
    ~TOnlyOne() override;

    bool EnforceOnlyOne = true;

    // How long a lock file naming no holder may be in the making.
    int UnnamedLockStaleMs = 5000;

    // Runs once the owner form is set up: checks for another copy when
    // EnforceOnlyOne is set.
    void Loaded();

    // Another copy was running: this one must end now, before it touches
    // any shared state (the log, the settings, the central station). A quit
    // is also queued for the event loop.
    bool PreviousInstanceFound() const { return previousFound_; }
    // That copy's PID as its lock file names it, 0 when it names none.
    qint64 HolderPid() const { return holderPid_; }
    // Whether that copy took the request to come forward.
    bool HolderReached() const { return holderReached_; }
    // The lock file Loaded looked at; empty without a runtime folder.
    QString LockFileName() const { return lockFileName_; }

    // "OnlyOne" followed by the first 20 characters of the title.
    static QString AtomName(const QString &applicationTitle);

    // The title the name is built from: the application title.
    static QString ApplicationTitle();

    // Runs in the first copy when another asks it to come forward. Without
    // one, its first visible window is restored when minimised, else raised.
    std::function<void()> OnActivate;

private:
    void CheckPreviousInstance();
    void Listen(const QString &base);
    void BringHolderForward(const QString &base);
    void Activate();
    void Release();

    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    QString lockFileName_;
    qint64 holderPid_ = 0;
    bool previousFound_ = false;
    bool holderReached_ = false;
};
