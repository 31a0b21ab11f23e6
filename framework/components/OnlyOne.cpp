#include "framework/components/OnlyOne.h"

#include "framework/gui/ApplicationTitle.h"
#include "platform/ApplicationException.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char ActivateRequest[] = "activate\n";
constexpr int RequestTimeoutMs = 1000;
constexpr int PollMs = 20;

// The name as a file name: no folder separators, no control characters.
QString FileNameOf(const QString &atom)
{
    QString name = atom;
    for (QChar &c : name)
        if (c == '/' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = '_';
    return name;
}

// Which file the name is, and whether it changed since it was last seen.
struct TFileStamp
{
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    qint64 ModifiedNs = 0;

    bool operator==(const TFileStamp &) const = default;
};

TFileStamp StampOf(const struct stat &info)
{
    return {true, info.st_dev, info.st_ino, info.st_size,
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

TFileStamp StampOf(const QByteArray &path)
{
    struct stat info
    {
    };
    if (::lstat(path.constData(), &info) != 0)
        return {};
    return StampOf(info);
}

// Time since the file was written; a time in the future counts as well.
qint64 AgeMs(const TFileStamp &stamp)
{
    const qint64 age = QDateTime::currentMSecsSinceEpoch() - stamp.ModifiedNs / 1000000;
    return age < 0 ? -age : age;
}

// Whether the process runs the program of that file name.
bool RunsProgram(qint64 pid, const QString &program)
{
    if (pid <= 0 || pid > INT_MAX)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    char target[4096];
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n <= 0)
        return false; // gone, or a process of another user
    QByteArray exe(target, n);
    static constexpr char Deleted[] = " (deleted)";
    if (exe.endsWith(Deleted))
        exe.chop(int(sizeof Deleted) - 1);
    return QFileInfo(QFile::decodeName(exe)).fileName() == QFileInfo(program).fileName();
}

// Who the lock file names, read as QLockFile reads it (a file of another
// machine or an earlier boot names no one).
struct TLockHolder
{
    bool Named = false;
    bool Live = false;
    qint64 Pid = 0;
};

TLockHolder ReadHolder(const QString &fileName)
{
    TLockHolder holder;
    QString host, program;
    if (!QLockFile(fileName).getLockInfo(&holder.Pid, &host, &program) || program.isEmpty())
        return {};
    // The host name is not compared: the runtime folder is this machine's,
    // and a renamed machine's first copy still runs.
    holder.Named = true;
    holder.Live = RunsProgram(holder.Pid, program);
    return holder;
}

enum class TTakeOver { Removed, Changed, Held, Failed };

// Removes a lock file judged to have no live holder (its stamp then was
// `judged`). A holder keeps a native lock on its file while it runs, as
// every remover takes one before it unlinks, so a file whose native lock
// someone holds stays; so does one that changed since it was judged.
TTakeOver RemoveUnheld(const QString &fileName, const TFileStamp &judged)
{
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? TTakeOver::Changed : TTakeOver::Failed;
    TTakeOver result = TTakeOver::Changed;
    struct stat opened
    {
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        result = TTakeOver::Held;
    else if (::fstat(fd, &opened) == 0 && StampOf(opened) == judged && StampOf(path) == judged &&
             !ReadHolder(fileName).Live)
        result = ::unlink(path.constData()) == 0 ? TTakeOver::Removed : TTakeOver::Failed;
    ::close(fd);
    return result;
}

} // namespace

TOnlyOne::TOnlyOne(QObject *owner) : QObject(owner) {}

TOnlyOne::~TOnlyOne()
{
    if (EnforceOnlyOne)
        Release();
}

QString TOnlyOne::AtomName(const QString &applicationTitle)
{
    return "OnlyOne" + applicationTitle.left(20);
}

QString TOnlyOne::ApplicationTitle()
{
    return ::ApplicationTitle();
}

void TOnlyOne::Loaded()
{
    if (EnforceOnlyOne)
        CheckPreviousInstance();
}

void TOnlyOne::CheckPreviousInstance()
{
    if (lock_ || previousFound_)
        return;
    const QString folder = RuntimeFolder();
    if (folder.isEmpty())
        return; // nowhere safe to meet another copy: run
    const QString base = folder + FileNameOf(AtomName(ApplicationTitle()));
    lockFileName_ = base + ".lock";
    const QByteArray path = QFile::encodeName(lockFileName_);

    auto candidate = std::make_unique<QLockFile>(lockFileName_);
    // Qt's own rule takes over a file naming a dead holder of this host;
    // the age rule is ours below, for files that name none.
    candidate->setStaleLockTime(0);
    // How long the file as it is now has been seen naming no live holder.
    TFileStamp watched;
    QElapsedTimer watching;
    // A file that keeps changing without naming a live holder, or one whose
    // native lock someone keeps: in the end a copy is taken to hold it,
    // rather than two run.
    const QDeadlineTimer giveUp(2LL * UnnamedLockStaleMs + RequestTimeoutMs);
    for (;;) {
        if (candidate->tryLock(0)) {
            lock_ = std::move(candidate);
            Listen(base);
            return;
        }
        // A lock that cannot be made at all says nothing of another copy.
        if (candidate->error() != QLockFile::LockFailedError)
            return;
        const TLockHolder holder = ReadHolder(lockFileName_);
        if (holder.Live) {
            holderPid_ = holder.Pid;
            break;
        }
        const TFileStamp stamp = StampOf(path);
        if (stamp.Exists) {
            if (!watching.isValid() || stamp != watched) {
                watched = stamp;
                watching.start();
            }
            // A copy writes its name right after it made the file: one
            // naming no one for longer was left by a copy that never did.
            if (holder.Named || AgeMs(stamp) >= UnnamedLockStaleMs ||
                watching.elapsed() >= UnnamedLockStaleMs) {
                const TTakeOver takeOver = RemoveUnheld(lockFileName_, stamp);
                if (takeOver == TTakeOver::Removed)
                    continue;
                // Left as it is: running beside it beats never running.
                if (takeOver == TTakeOver::Failed)
                    return;
            }
        }
        if (giveUp.hasExpired())
            break; // its PID unknown

        QThread::msleep(PollMs);
    }

    // Another copy runs: it comes forward, this one ends.
    previousFound_ = true;
    // This copy's windows no longer carry the first copy's title.
    QGuiApplication::setApplicationDisplayName("destroy me");
    BringHolderForward(base);
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TOnlyOne::Listen(const QString &base)
{
    // A crashed holder may have left its socket behind.
    QLocalServer::removeServer(base + ".socket");
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine()) {
                    if (peer->bytesAvailable() > 64)
                        peer->disconnectFromServer();
                    return;
                }
                if (peer->readLine(64) == ActivateRequest)
                    Activate();
                peer->disconnectFromServer();
            });
        }
    });
    server_->listen(base + ".socket");
}

void TOnlyOne::BringHolderForward(const QString &base)
{
    // The first copy listens a moment after it took the lock.
    const QDeadlineTimer deadline(RequestTimeoutMs);
    QLocalSocket peer;
    do {
        peer.connectToServer(base + ".socket");
        if (peer.waitForConnected(RequestTimeoutMs)) {
            peer.write(ActivateRequest);
            holderReached_ = peer.waitForBytesWritten(RequestTimeoutMs);
            peer.disconnectFromServer();
            return;
        }
        QThread::msleep(PollMs);
    } while (!deadline.hasExpired());
}
void TOnlyOne::Activate()
{
    try {
        if (OnActivate) {
            OnActivate();
            return;
        }
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            if (window->isMinimized())
                window->showNormal();
            window->raise();
            window->activateWindow();
            return;
        }
    } catch (...) {
        HandleApplicationException();
    }
}

void TOnlyOne::Release()
{
    if (server_) {
        server_->close();
        server_.reset();
    }
    if (lock_) {
        lock_->unlock();
        lock_.reset();
    }
}
