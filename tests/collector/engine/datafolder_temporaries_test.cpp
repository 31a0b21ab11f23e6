// The sweep of a data folder just locked: the temporaries killed writers
// left of data files in every patient folder go, and nothing else; the walk
// starts from the lock's descriptor, so a folder put at the path meanwhile,
// which is not locked, keeps its files.

#include "collector/engine/Storage.h"
#include "collector/support/DataFolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void Make(const QString &path)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write("partial"), 7);
}

} // namespace

TEST(DataFolderTemporaries, EveryPatientFoldersLeftDataFileTemporariesGo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path() + "/DATA/";
    const QStringList left = {
        "P1/.Quorvitane.tsl.Ab3xZ9",
        "P1/.Quorvitane7.tsl.Q1w2E3",
        "123 Anna/.Quorvitane99.tsl.zz0000",
        ".hidden/.Quorvitane.tsl.Ab3xZ9",
    };
    const QStringList kept = {
        "P1/Quorvitane.tsl",
        "P1/Patient",
        "P1/.Patient.Ab3xZ9",           // not a data file's
        "P1/.Quorvitane.tsl.long123",   // not mkstemp's six
        "P1/.Quorvitane.tsl.Ab3-Z9",    // not letters or digits
        "P1/.Quorvitane100.tsl.Ab3xZ9", // past the data files' numbers
        "P1/.Quorvitane01.tsl.Ab3xZ9",
        "P1/.Other.tsl.Ab3xZ9",
        "P1/Sub/.Quorvitane.tsl.Ab3xZ9", // not a patient folder
        ".Quorvitane.tsl.Ab3xZ9",        // in the data folder itself
        "QWDDATA.INI",
    };
    const QString outside = dir.path() + "/Outside/.Quorvitane.tsl.Ab3xZ9";
    for (const QString &name : left + kept)
        Make(data + name);
    Make(outside);
    // Links lead out of the data folder: neither followed nor removed.
    ASSERT_TRUE(QFile::link(dir.path() + "/Outside", data + "Linked"));
    ASSERT_TRUE(QFile::link(outside, data + "P1/.Quorvitane2.tsl.Ab3xZ9"));
    ASSERT_TRUE(QDir().mkdir(data + "P1/.Quorvitane3.tsl.Ab3xZ9")) << "a folder of that name";

    TDataFolderLock lock;
    ASSERT_EQ(lock.Take(data.toStdString()), TDataFolderLock::TResult::Held);
    EXPECT_EQ(RemoveLeftDataFileTemporaries(lock.Descriptor()), left.size());
    for (const QString &name : left)
        EXPECT_FALSE(QFileInfo::exists(data + name)) << name.toStdString();
    for (const QString &name : kept)
        EXPECT_TRUE(QFileInfo::exists(data + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo(data + "P1/.Quorvitane2.tsl.Ab3xZ9").isSymLink());
    EXPECT_TRUE(QFileInfo(data + "P1/.Quorvitane3.tsl.Ab3xZ9").isDir());
    EXPECT_EQ(RemoveLeftDataFileTemporaries(lock.Descriptor()), 0) << "a second walk finds none";
    EXPECT_EQ(RemoveLeftDataFileTemporaries(-1), 0) << "nothing held";
}

TEST(DataFolderTemporaries, TheWalkStaysInTheFolderLocked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path() + "/DATA";
    TDataFolderLock lock;
    ASSERT_EQ(lock.Take(data.toStdString()), TDataFolderLock::TResult::Held);
    Make(data + "/P1/.Quorvitane.tsl.Ab3xZ9");
    // Renamed away, and a folder that no one locked put at the path.
    ASSERT_TRUE(QDir().rename(data, data + ".old"));
    Make(data + "/P1/.Quorvitane.tsl.Zz9yY8");

    EXPECT_EQ(RemoveLeftDataFileTemporaries(lock.Descriptor()), 1);
    EXPECT_FALSE(QFileInfo::exists(data + ".old/P1/.Quorvitane.tsl.Ab3xZ9"));
    EXPECT_TRUE(QFileInfo::exists(data + "/P1/.Quorvitane.tsl.Zz9yY8"));
}
