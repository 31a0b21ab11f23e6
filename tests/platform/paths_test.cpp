#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace {

TEST(PathsTest, WindowsDefaultsBecomeFoldersOfThisSystem)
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
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
}

} // namespace
