/*
 * Tests the default folders, the string rules that split a path into folder, path and name, and
 * the runtime folder. With XDG_RUNTIME_DIR unset, RuntimeFolder makes a private folder under
 * TMPDIR, and the last test sets both variables through TScopedEnv objects. The path cases work on
 * plain strings and touch no files.
 */
#include "platform/Paths.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <unistd.h>

namespace {

TEST(PathsTest, DefaultFoldersAreTheTemporaryFolderAndQwdInTheHome)
{
    EXPECT_EQ(DefaultTempFolder(), QDir::tempPath() + "/");
    EXPECT_EQ(DefaultQwdFolder(), QDir::homePath() + "/QWD/");
    EXPECT_EQ(DefaultQwdDataFolder(), QDir::homePath() + "/QWD/DATA/");
    EXPECT_EQ(DefaultQwdIniFile(), QDir::homePath() + "/QWD/QWDDATA.INI");
    const QString runtime = RuntimeFolder();
    ASSERT_FALSE(runtime.isEmpty());
    EXPECT_TRUE(runtime.endsWith('/'));
    EXPECT_TRUE(QFileInfo(runtime).isDir());
}

TEST(PathsTest, PathRules)
{
    struct Case
    {
        // Worked case: "/home/u/QWD" gives the folder "/home/u", the path "/home/u/" and the name
        // "QWD". At the root ("/QWD") and after a doubled delimiter ("a//b") the folder keeps its
        // delimiters, and a path without any delimiter has an empty folder.
        std::string path, dir, filePath, name;
    } cases[] = {
        {"/home/u/QWD/", "/home/u/QWD", "/home/u/QWD/", ""},
        {"/home/u/QWD", "/home/u", "/home/u/", "QWD"},
        {"/QWD", "/", "/", "QWD"},
        {"//net/QWD", "//net", "//net/", "QWD"},
        {"a//b", "a//", "a//", "b"},
        {"QWD", "", "", "QWD"},
        {"", "", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
        EXPECT_EQ(ExtractFilePath(c.path), c.filePath) << c.path;
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    }
    EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp"), "/tmp/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp/"), "/tmp/");
    // An empty path becomes the lone delimiter, not an empty string.
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
}

} // namespace

namespace {

TEST(PathsTest, WithoutARuntimeFolderAPrivateOneIsMade)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    TScopedEnv tmpdir("TMPDIR", QFile::encodeName(temp.path()).constData());
    TScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);

    // The folder name carries the effective user id, so each user sharing one TMPDIR gets a folder
    // of their own.
    const QString expected =
        temp.path() + QStringLiteral("/quorvitane-runtime-%1/").arg(::geteuid());
    EXPECT_EQ(RuntimeFolder(), expected);
    // 0x0077 masks the group and other read, write and execute bits as QFileDevice lays them out,
    // so zero means only the owner has access.
    EXPECT_EQ(QFileInfo(expected).permissions() & 0x0077, 0); // nobody else's
    EXPECT_EQ(RuntimeFolder(), expected);                     // made once, used again

    // A folder of that name open to others is not used.
    ASSERT_TRUE(QFile::setPermissions(
        expected, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    // Once others may write into it, RuntimeFolder returns an empty string instead of using the
    // folder again.
    EXPECT_EQ(RuntimeFolder(), QString());
}

} // namespace
