#include "framework/components/OnlyOne.h"
#include "tests/support/file_modes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <QFileInfo>
#include <QSysInfo>

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QString Probe = QStringLiteral(QUORVITANE_BINARY_DIR "/bin/quorvitane-onlyone-probe");

// A runtime folder of the test's own and a title no other run shares.
class OnlyOneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const char *old = std::getenv("XDG_RUNTIME_DIR");
        hadRuntime = old != nullptr;
        savedRuntime = old ? old : "";
        setenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()).constData(), 1);
        savedTitle = QGuiApplication::applicationDisplayName();
        QGuiApplication::setApplicationDisplayName("Quorvitane Data Input Module");
    }
    void TearDown() override
    {
        QGuiApplication::setApplicationDisplayName(savedTitle);
        if (hadRuntime)
            setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

    static void Wait(const std::function<bool()> &done, int ms = 3000)
    {
        const QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    std::unique_ptr<QProcess> StartProbe(const QString &title, int holdMs)
    {
        auto probe = std::make_unique<QProcess>();
        probe->start(Probe, {title, QString::number(holdMs)});
        return probe;
    }

    QString LockFile() const
    {
        return dir.path() + "/" + TOnlyOne::AtomName(TOnlyOne::ApplicationTitle()) + ".lock";
    }

    // The lock file as someone left it, written `ageSeconds` ago.
    void LeaveLockFile(const QByteArray &contents, int ageSeconds) const
    {
        QFile file(LockFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(contents), contents.size());
        file.close();
        Backdate(LockFile(), ageSeconds);
    }

    // What a holder writes: its PID, its program's file name, its host.
    static QByteArray HolderLines(qint64 pid, const QString &program)
    {
        return QByteArray::number(pid) + "\n" + program.toUtf8() + "\n" +
               QSysInfo::machineHostName().toUtf8() + "\n";
    }
    static QString ThisProgram()
    {
        return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    }

    QTemporaryDir dir;
    bool hadRuntime = false;
    std::string savedRuntime;
    QString savedTitle;
};

TEST_F(OnlyOneTest, TheNameHoldsTheFirst20CharactersOfTheTitle)
{
    EXPECT_EQ(TOnlyOne::AtomName("Quorvitane Data Input Module"), "OnlyOneQuorvitane Data Inpu");
    EXPECT_EQ(TOnlyOne::AtomName("Short"), "OnlyOneShort");
    EXPECT_EQ(TOnlyOne::AtomName("ABCDEFGHIJKLMNOPQRSTUVWXY").size(), 27);
    EXPECT_EQ(TOnlyOne::AtomName("ABCDEFGHIJKLMNOPQRSTone"),
              TOnlyOne::AtomName("ABCDEFGHIJKLMNOPQRSTtwo"));
}

TEST_F(OnlyOneTest, ASecondCopyBringsTheFirstForwardAndEnds)
{
    TOnlyOne first;
    int activations = 0;
    first.OnActivate = [&] { ++activations; };
    first.Loaded();
    EXPECT_FALSE(first.PreviousInstanceFound());
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Quorvitane Data Input Module");

    TOnlyOne second;
    second.Loaded();
    EXPECT_TRUE(second.PreviousInstanceFound());
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "destroy me");
    Wait([&] { return activations > 0; });
    EXPECT_EQ(activations, 1);

    // Titles sharing their first 20 characters are one program.
    QGuiApplication::setApplicationDisplayName("Quorvitane Data Input Other");
    TOnlyOne third;
    third.Loaded();
    EXPECT_TRUE(third.PreviousInstanceFound());
}

TEST_F(OnlyOneTest, TheNextStartRunsOnceTheFirstIsGone)
{
    {
        TOnlyOne first;
        first.Loaded();
        ASSERT_FALSE(first.PreviousInstanceFound());
    }
    TOnlyOne next;
    next.Loaded();
    EXPECT_FALSE(next.PreviousInstanceFound());
}

TEST_F(OnlyOneTest, NotEnforcedNeitherChecksNorHolds)
{
    TOnlyOne loose;
    loose.EnforceOnlyOne = false;
    loose.Loaded();
    EXPECT_FALSE(loose.PreviousInstanceFound());
    TOnlyOne alsoLoose;
    alsoLoose.EnforceOnlyOne = false;
    alsoLoose.Loaded();
    EXPECT_FALSE(alsoLoose.PreviousInstanceFound());
    TOnlyOne enforced;
    enforced.Loaded();
    EXPECT_FALSE(enforced.PreviousInstanceFound());
}

TEST_F(OnlyOneTest, ALockThatCannotBeMadeLetsTheProgramRun)
{
    // No file can be made there, not even by root: no copy can lock, and
    // none is taken for a second copy.
    setenv("XDG_RUNTIME_DIR", "/proc", 1);
    TOnlyOne first;
    first.Loaded();
    EXPECT_FALSE(first.PreviousInstanceFound());
    TOnlyOne second;
    second.Loaded();
    EXPECT_FALSE(second.PreviousInstanceFound());
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Quorvitane Data Input Module");
}

TEST_F(OnlyOneTest, OfCopiesStartedAtOnceExactlyOneRuns)
{
    ASSERT_TRUE(QFile::exists(Probe));
    const QString title = QStringLiteral("Race %1").arg(QCoreApplication::applicationPid());
    std::vector<std::unique_ptr<QProcess>> copies;
    for (int i = 0; i < 4; ++i)
        copies.push_back(StartProbe(title, 3000));
    int first = 0, second = 0;
    QByteArray firstOutput;
    for (auto &copy : copies) {
        ASSERT_TRUE(copy->waitForFinished(20000));
        const QByteArray output = copy->readAllStandardOutput();
        if (copy->exitCode() == 0 && output.startsWith("first")) {
            ++first;
            firstOutput = output;
        } else if (copy->exitCode() == 3 && output.startsWith("second")) {
            ++second;
        }
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 3);
    EXPECT_EQ(firstOutput.count("activated"), 3);
}

TEST_F(OnlyOneTest, ACrashedCopyNeverBlocksARestart)
{
    ASSERT_TRUE(QFile::exists(Probe));
    const QString title = QStringLiteral("Crash %1").arg(QCoreApplication::applicationPid());
    auto crashed = StartProbe(title, 60000);
    ASSERT_TRUE(crashed->waitForReadyRead(10000));
    ASSERT_TRUE(crashed->readAllStandardOutput().startsWith("first"));
    crashed->kill(); // no destructor runs
    ASSERT_TRUE(crashed->waitForFinished(5000));

    auto restart = StartProbe(title, 100);
    ASSERT_TRUE(restart->waitForFinished(10000));
    EXPECT_EQ(restart->exitCode(), 0);
    EXPECT_TRUE(restart->readAllStandardOutput().startsWith("first"));
}

// A kill between the file's creation and its first write, a power loss, a
// dead or reused PID, an earlier boot: no live holder of the named program,
// so the next copy takes the lock over and runs.
TEST_F(OnlyOneTest, ALockFileNamingNoLiveHolderIsTakenOver)
{
    const QByteArray otherBoot = HolderLines(QCoreApplication::applicationPid(), ThisProgram()) +
                                 QSysInfo::machineUniqueId() + "\nnot-this-boot\n";
    struct Case
    {
        const char *what;
        QByteArray contents;
        int ageSeconds;
    };
    const Case cases[] = {
        {"empty", "", 3600},
        {"garbage", "\x01\xfe garbage\n\n", 3600},
        {"a PID without its program", QByteArray::number(QCoreApplication::applicationPid()) + "\n",
         3600},
        {"of an earlier boot", otherBoot, 3600},
        {"a dead PID of another host", "999999999\nquorvitane-collect\nhost\n", 0},
        {"a live PID running another program",
         HolderLines(QCoreApplication::applicationPid(), "not-this-program"), 0},
        {"empty and in the future", "", -3600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LeaveLockFile(c.contents, c.ageSeconds);
        {
            TOnlyOne next;
            next.Loaded();
            EXPECT_FALSE(next.PreviousInstanceFound());
            EXPECT_EQ(next.LockFileName(), LockFile());
            QLockFile lock(LockFile());
            qint64 pid = 0;
            QString host, program;
            ASSERT_TRUE(lock.getLockInfo(&pid, &host, &program));
            EXPECT_EQ(pid, QCoreApplication::applicationPid());
            EXPECT_EQ(program, ThisProgram());
        }
        EXPECT_FALSE(QFile::exists(LockFile())) << "let go at its end";
    }
}

// A file just made is left to its maker while it writes its name: the copy
// that finds it empty waits, sees the name come, and ends as a second copy.
// One that stays empty is taken over once older than the stale time.
TEST_F(OnlyOneTest, AYoungEmptyLockFileIsLeftToTheCopyWritingIt)
{
    LeaveLockFile("", 0);
    std::thread maker([this] {
        QThread::msleep(200);
        QFile file(LockFile());
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(HolderLines(QCoreApplication::applicationPid(), ThisProgram()));
    });
    TOnlyOne next;
    next.UnnamedLockStaleMs = 600000; // the age rule cannot reach it here
    next.Loaded();
    maker.join();
    EXPECT_TRUE(next.PreviousInstanceFound());
    EXPECT_EQ(next.HolderPid(), QCoreApplication::applicationPid());
    EXPECT_FALSE(next.HolderReached()) << "nothing listens for this holder";
    QGuiApplication::setApplicationDisplayName("Quorvitane Data Input Module");
    ASSERT_TRUE(QFile::remove(LockFile()));

    LeaveLockFile("", 0);
    TOnlyOne later;
    later.UnnamedLockStaleMs = 300;
    later.Loaded();
    EXPECT_FALSE(later.PreviousInstanceFound());
}

// However long the first copy runs, its lock file written once at its
// start, a later copy finds it and names its PID.
TEST_F(OnlyOneTest, ALiveFirstCopyKeepsItsLockAtAnyAge)
{
    ASSERT_TRUE(QFile::exists(Probe));
    QGuiApplication::setApplicationDisplayName(
        QStringLiteral("Long %1").arg(QCoreApplication::applicationPid()));
    auto first = StartProbe(QGuiApplication::applicationDisplayName(), 60000);
    ASSERT_TRUE(first->waitForReadyRead(10000));
    ASSERT_TRUE(first->readAllStandardOutput().startsWith("first"));
    const QString lockFile = LockFile();
    Backdate(lockFile, 7 * 24 * 3600);

    TOnlyOne next;
    next.UnnamedLockStaleMs = 1;
    next.Loaded();
    EXPECT_TRUE(next.PreviousInstanceFound());
    EXPECT_EQ(next.HolderPid(), first->processId());
    EXPECT_TRUE(next.HolderReached());
    Wait([&] { return first->bytesAvailable() > 0 || first->waitForReadyRead(20); }, 10000);
    EXPECT_TRUE(first->readAllStandardOutput().contains("activated"));
    EXPECT_TRUE(QFile::exists(lockFile));
    first->kill();
    first->waitForFinished(5000);
}

// A file naming no one whose native lock a live process keeps is not
// removed under it: the copy ends without knowing that holder's PID.
TEST_F(OnlyOneTest, AFileWhoseNativeLockIsHeldIsNeverRemoved)
{
    const QString lockFile = LockFile();
    LeaveLockFile("garbage", 3600);
    const int fd = ::open(QFile::encodeName(lockFile).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    TOnlyOne next;
    next.UnnamedLockStaleMs = 100;
    next.Loaded();
    ::close(fd);
    EXPECT_TRUE(next.PreviousInstanceFound());
    EXPECT_EQ(next.HolderPid(), 0);
    EXPECT_TRUE(QFile::exists(lockFile));
}

} // namespace
