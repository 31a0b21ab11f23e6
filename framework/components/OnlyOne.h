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
class TOnlyOne : public QObject
{
public:
    explicit TOnlyOne(QObject *owner = nullptr);
    ~TOnlyOne() override;

    bool EnforceOnlyOne = true;

    // Runs once the owner form is set up: checks for another copy when
    // EnforceOnlyOne is set.
    void Loaded();

    // Another copy was running: this one must end now, before it touches
    // any shared state (the log, the settings, the central station). A quit
    // is also queued for the event loop.
    bool PreviousInstanceFound() const { return previousFound_; }

    // "OnlyOne" followed by the first 20 characters of the title.
    static QString AtomName(const QString &applicationTitle);

    // The title the name is built from: the application title.
    static QString ApplicationTitle();

    // Runs in the first copy when another asks it to come forward. Without
    // one, its first visible window is restored when minimised, else raised.
    std::function<void()> OnActivate;

private:
    void CheckPreviousInstance();
    void Activate();
    void Release();

    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    bool previousFound_ = false;
};
