// The temporaries a writer killed during a whole-file replacement leaves,
// and their removal: by name only those the replacement makes, and in a
// folder shared by live writers only old ones.

#include "platform/FileReplace.h"
#include "tests/support/file_modes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

void Make(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write("partial"), 7);
}

} // namespace

TEST(LeftTemporaries, OnlyTheReplacementsOwnNamesAreTemporaries)
{
    struct Case
    {
        const char *name;
        const char *target; // empty: no temporary
    };
    const Case cases[] = {
        {".HKEY_CURRENT_USER.reg.Ab12Cd", "HKEY_CURRENT_USER.reg"},
        {".Quorvitane7.tsl.zz0000", "Quorvitane7.tsl"},
        {".Quorvitane Logfile.txt.Q1w2E3", "Quorvitane Logfile.txt"},
        {".a.b.XXXXXX", "a.b"},
        {"..x.Ab12Cd", ".x"},
        {".x.swp", ""},     // an editor's swap file
        {".x.Ab12Cd7", ""}, // seven characters
        {".x.Ab12C", ""},   // five
        {".x.Ab-2Cd", ""},  // not a letter or digit
        {".x.Ab 2Cd", ""},
        {".x.Ab\u00e92Cd", ""}, // a letter, not one mkstemp puts in
        {"x.Ab12Cd", ""},       // no leading dot
        {".x_Ab12Cd", ""},      // no dot before the six
        {"..Ab12Cd", ""},       // no name
        {".Ab12Cd", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TemporaryTarget(QString::fromUtf8(c.name)), QString::fromUtf8(c.target))
            << c.name;

    // What the writers make is what is matched.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray made = TemporaryTemplateOf(dir.path() + "/Quorvitane Logfile.txt");
    const int fd = ::mkstemp(made.data());
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(TemporaryTarget(QFileInfo(QFile::decodeName(made)).fileName()),
              "Quorvitane Logfile.txt");
}

// Only plain files of the names accepted go; the file itself, other files'
// temporaries, links and folders of such names stay.
TEST(LeftTemporaries, OnlyTheAcceptedFilesTemporariesAreRemoved)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + "/";
    for (const char *name : {"data.bin", ".data.bin.Ab12Cd", ".data.bin.zz0000", ".data.bin.swp",
                             ".other.bin.Ab12Cd", "elsewhere"})
        Make(folder + name);
    ASSERT_TRUE(QFile::link(folder + "elsewhere", folder + ".data.bin.L1nk00"));
    ASSERT_TRUE(QDir().mkdir(folder + ".data.bin.F0lder"));

    EXPECT_EQ(RemoveLeftTemporaries(folder, [](const QString &name) { return name == "data.bin"; }),
              2);
    const QStringList expected = {".data.bin.F0lder",  ".data.bin.L1nk00", ".data.bin.swp",
                                  ".other.bin.Ab12Cd", "data.bin",         "elsewhere"};
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                         QDir::NoDotAndDotDot,
                                     QDir::Name),
              expected);
    EXPECT_EQ(RemoveLeftTemporaries(folder + "missing", [](const QString &) { return true; }), 0);
}

// Where live writers make temporaries unlocked, only those last changed at
// least the given age ago are left ones; a time ahead of the clock is not.
TEST(LeftTemporaries, WithAnAgeOnlyOlderOnesAreRemoved)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + "/";
    struct Case
    {
        const char *name;
        int ageSeconds; // 0: just written
        bool removed;
    };
    const Case cases[] = {
        {".f.Fresh0", 0, false}, {".f.Under1", 30, false}, {".f.Ahead1", -3600, false},
        {".f.Exact1", 60, true}, {".f.Older1", 61, true},  {".f.Day001", 24 * 3600, true},
    };
    for (const Case &c : cases) {
        Make(folder + c.name);
        if (c.ageSeconds != 0)
            Backdate(folder + c.name, c.ageSeconds);
    }
    EXPECT_EQ(RemoveLeftTemporaries(
                  folder, [](const QString &name) { return name == "f"; }, 60s),
              3);
    for (const Case &c : cases)
        EXPECT_EQ(QFileInfo::exists(folder + c.name), !c.removed) << c.name;
}
