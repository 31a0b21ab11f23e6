// The start's sweep of the data folder it holds: the temporaries killed
// writers left of data files in every patient folder go, and nothing else.

#include "collector/engine/Storage.h"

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
    };
    const QStringList kept = {
        "P1/Quorvitane.tsl",
        "P1/Patient",
        "P1/.Patient.Ab3xZ9",           // not a data file's
        "P1/.Quorvitane.tsl.long123",   // not mkstemp's six
        "P1/.Quorvitane100.tsl.Ab3xZ9", // past the data files' numbers
        "P1/.Other.tsl.Ab3xZ9",
        "P1/Sub/.Quorvitane.tsl.Ab3xZ9", // not a patient folder
        "QWDDATA.INI",
        "Outside/.Quorvitane.tsl.Ab3xZ9", // beside the data folder
    };
    for (const QString &name : left)
        Make(data + name);
    for (const QString &name : kept)
        Make(name.startsWith("Outside/") ? dir.path() + "/" + name : data + name);
    // A link in the data folder leads out of it: not followed.
    ASSERT_TRUE(QFile::link(dir.path() + "/Outside", data + "Linked"));

    EXPECT_EQ(RemoveLeftDataFileTemporaries(data.toStdString()), 3);
    for (const QString &name : left)
        EXPECT_FALSE(QFileInfo::exists(data + name)) << name.toStdString();
    for (const QString &name : kept)
        EXPECT_TRUE(
            QFileInfo::exists(name.startsWith("Outside/") ? dir.path() + "/" + name : data + name))
            << name.toStdString();
    EXPECT_EQ(RemoveLeftDataFileTemporaries((dir.path() + "/missing/").toStdString()), 0);
}
