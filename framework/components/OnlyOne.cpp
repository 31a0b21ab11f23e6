#include "framework/components/OnlyOne.h"

#include "framework/gui/ApplicationTitle.h"
#include "platform/ApplicationException.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMetaObject>
#include <QThread>
#include <QWidget>

namespace {

constexpr char ActivateRequest[] = "activate\n";
constexpr int RequestTimeoutMs = 1000;

// The name as a file name: no folder separators, no control characters.
QString FileNameOf(const QString &atom)
{
    QString name = atom;
    for (QChar &c : name)
        if (c == '/' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = '_';
    return name;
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

    auto candidate = std::make_unique<QLockFile>(base + ".lock");
    // Only a dead holder makes a lock stale, never its age.
    candidate->setStaleLockTime(0);
    if (candidate->tryLock(0)) {
        lock_ = std::move(candidate);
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
        return;
    }
    // A lock that cannot be made at all says nothing of another copy.
    if (candidate->error() != QLockFile::LockFailedError)
        return;

    // Another copy runs: it comes forward, this one ends. An unreachable
    // first copy still ends this one.
    previousFound_ = true;
    // This copy's windows no longer carry the first copy's title.
    QGuiApplication::setApplicationDisplayName("destroy me");
    // The first copy listens a moment after it took the lock.
    const QDeadlineTimer deadline(RequestTimeoutMs);
    QLocalSocket peer;
    do {
        peer.connectToServer(base + ".socket");
        if (peer.waitForConnected(RequestTimeoutMs)) {
            peer.write(ActivateRequest);
            peer.waitForBytesWritten(RequestTimeoutMs);
            peer.disconnectFromServer();
            break;
        }
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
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
