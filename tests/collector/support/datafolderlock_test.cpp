// One collector per data folder: the lock on the folder itself.

#include "collector/support/DataFolderLock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>

namespace {

class DataFolderLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path().toStdString() + "/qwd/DATA/";
    }

    QTemporaryDir dir;
    std::string folder;
};

// A data folder not made yet is made and locked; it gains no file. A second
// lock on it, from anywhere, finds it taken and learns the holder's PID.
TEST_F(DataFolderLockTest, OneHolderAtATime)
{
    TDataFolderLock first;
    ASSERT_EQ(first.Take(folder), TDataFolderLock::TResult::Held);
    EXPECT_TRUE(first.Holds());
    EXPECT_EQ(first.Folder(), folder);
    EXPECT_TRUE(QDir(QString::fromStdString(folder)).exists());
    EXPECT_TRUE(
        QDir(QString::fromStdString(folder))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
            .isEmpty());

    TDataFolderLock second;
    // Another path to the same folder is the same folder.
    EXPECT_EQ(second.Take(dir.path().toStdString() + "/qwd//DATA"),
              TDataFolderLock::TResult::Taken);
    EXPECT_FALSE(second.Holds());
    EXPECT_EQ(second.HolderPid(), QCoreApplication::applicationPid());

    first.Release();
    EXPECT_EQ(second.Take(folder), TDataFolderLock::TResult::Held);
}

TEST_F(DataFolderLockTest, AnotherProcessHoldingItIsNamed)
{
    const QString flock = QStandardPaths::findExecutable("flock");
    if (flock.isEmpty())
        GTEST_SKIP() << "no flock(1)";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    QProcess holder;
    // No child of its own: the lock goes with the process killed below.
    holder.start(flock, {"--nonblock", "--no-fork", QString::fromStdString(folder), "sh", "-c",
                         "echo held; exec sleep 60"});
    ASSERT_TRUE(holder.waitForReadyRead(20000));
    TDataFolderLock lock;
    EXPECT_EQ(lock.Take(folder), TDataFolderLock::TResult::Taken);
    EXPECT_EQ(lock.HolderPid(), holder.processId());
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_EQ(lock.Take(folder), TDataFolderLock::TResult::Held);
}

// The folder held is known by its descriptor, the one at a path by the
// path: a folder renamed away and made again is another one.
TEST_F(DataFolderLockTest, AFolderMadeAgainIsAnotherOne)
{
    TDataFolderLock lock;
    TDataFolderLock::TFolderId held, atPath;
    EXPECT_FALSE(lock.HeldId(held));
    ASSERT_EQ(lock.Take(folder), TDataFolderLock::TResult::Held);
    ASSERT_TRUE(lock.HeldId(held));
    ASSERT_TRUE(TDataFolderLock::IdOf(dir.path().toStdString() + "/qwd//DATA", atPath));
    EXPECT_EQ(held, atPath);

    const QString path = QString::fromStdString(folder);
    ASSERT_TRUE(QDir().rename(path, dir.path() + "/qwd/DATA.old"));
    EXPECT_FALSE(TDataFolderLock::IdOf(folder, atPath)) << "nothing at the path";
    ASSERT_TRUE(QFile::link(dir.path() + "/qwd/DATA.old", dir.path() + "/qwd/DATA"));
    ASSERT_TRUE(TDataFolderLock::IdOf(folder, atPath)) << "a link is followed";
    EXPECT_EQ(held, atPath);
    ASSERT_TRUE(QFile::remove(dir.path() + "/qwd/DATA"));
    ASSERT_TRUE(QDir().mkdir(path));
    ASSERT_TRUE(TDataFolderLock::IdOf(folder, atPath));
    EXPECT_NE(held, atPath);
    TDataFolderLock::TFolderId still;
    ASSERT_TRUE(lock.HeldId(still));
    EXPECT_EQ(still, held);
}

// A file system without locks, or a folder that cannot be made: not kept
// out, with the system's reason.
TEST_F(DataFolderLockTest, NoLockIsSaidWithItsReason)
{
    TDataFolderLock lock;
    lock.Flock = [](int, int) {
        errno = ENOLCK;
        return -1;
    };
    EXPECT_EQ(lock.Take(folder), TDataFolderLock::TResult::NoLocks);
    EXPECT_FALSE(lock.Holds());
    EXPECT_EQ(lock.Reason(), "No locks available");
    TDataFolderLock::TFolderId atPath;
    ASSERT_TRUE(TDataFolderLock::IdOf(folder, atPath));
    EXPECT_EQ(lock.RefusedId(), atPath);

    QFile blocker(dir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TDataFolderLock under;
    EXPECT_EQ(under.Take(dir.path().toStdString() + "/file/DATA/"),
              TDataFolderLock::TResult::Unopened);
    EXPECT_EQ(under.Reason(), "Not a directory");
}

// The folder held is let go only once another is locked in its place: a
// new folder that cannot be opened for a while (a restore made it the
// user's own a moment later), or that another collector holds, leaves it
// held; one whose file system has no locks is used without one, and the
// old one let go. The folder held itself, by another path, stays held as
// it is (a second flock of it would find it taken).
TEST_F(DataFolderLockTest, TheFolderHeldGoesOnlyForAnotherOneLocked)
{
    const std::string root = dir.path().toStdString();
    const std::string old = root + "/old/";
    int refusals = 0, flocks = 0;
    TDataFolderLock lock;
    lock.Open = [&refusals](const char *path, int flags) {
        if (refusals > 0) {
            --refusals;
            errno = EACCES;
            return -1;
        }
        return ::open(path, flags);
    };
    lock.Flock = [&flocks](int fd, int operation) {
        ++flocks;
        return ::flock(fd, operation);
    };
    ASSERT_EQ(lock.Take(old), TDataFolderLock::TResult::Held);
    TDataFolderLock::TFolderId oldId, id;
    ASSERT_TRUE(lock.HeldId(oldId));
    const auto heldByOther = [](const std::string &path) {
        TDataFolderLock other;
        return other.Take(path) == TDataFolderLock::TResult::Taken;
    };

    ASSERT_TRUE(
        QFile::link(QString::fromStdString(root + "/old"), QString::fromStdString(root + "/link")));
    flocks = 0;
    EXPECT_EQ(lock.Take(root + "/link/"), TDataFolderLock::TResult::Held);
    EXPECT_EQ(flocks, 0) << "no second flock of the folder held";
    ASSERT_TRUE(lock.HeldId(id));
    EXPECT_EQ(id, oldId);
    EXPECT_TRUE(heldByOther(old));

    // Unreadable for three tries, then the user's own.
    refusals = 3;
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_EQ(lock.Take(folder), TDataFolderLock::TResult::Unopened);
        EXPECT_EQ(lock.Reason(), "Permission denied");
        ASSERT_TRUE(lock.HeldId(id));
        EXPECT_EQ(id, oldId);
        EXPECT_TRUE(heldByOther(old));
        EXPECT_FALSE(heldByOther(folder)) << "and free for another collector";
    }
    EXPECT_EQ(lock.Take(folder), TDataFolderLock::TResult::Held);
    EXPECT_TRUE(heldByOther(folder));
    EXPECT_FALSE(heldByOther(old)) << "let go once the new one was locked";

    // Another collector holds the next one: the folder held stays held.
    const std::string taken = root + "/taken/";
    TDataFolderLock other;
    ASSERT_EQ(other.Take(taken), TDataFolderLock::TResult::Held);
    EXPECT_EQ(lock.Take(taken), TDataFolderLock::TResult::Taken);
    EXPECT_EQ(lock.HolderPid(), QCoreApplication::applicationPid());
    EXPECT_TRUE(lock.Holds());
    EXPECT_TRUE(heldByOther(folder));

    // No locks where the next one is: used without one, the old one let go.
    lock.Flock = [](int, int) {
        errno = EBADF;
        return -1;
    };
    EXPECT_EQ(lock.Take(old), TDataFolderLock::TResult::NoLocks);
    EXPECT_EQ(lock.Reason(), "Bad file descriptor");
    EXPECT_FALSE(lock.Holds());
    EXPECT_FALSE(heldByOther(folder));
}

} // namespace
