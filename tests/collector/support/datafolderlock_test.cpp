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
#include <string>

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

    QFile blocker(dir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TDataFolderLock under;
    EXPECT_EQ(under.Take(dir.path().toStdString() + "/file/DATA/"),
              TDataFolderLock::TResult::NoLocks);
    EXPECT_EQ(under.Reason(), "Not a directory");
}

} // namespace
