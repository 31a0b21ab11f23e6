/*
 * Tests TCommunicationDump and WriteMessageDump. Each write replaces the file with the given
 * lines, each ending in CR LF; names that could leave the folder are refused; the files are
 * regular files with mode 0600; and an empty folder writes nothing. ReadAll returns a marker for a
 * file it cannot open, so a missing file differs from an empty one.
 */
#include "collector/support/CommunicationDump.h"
#include "tests/support/file_modes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace std::string_literals;

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

} // namespace

TEST(CommunicationDump, HoldsTheLastMessageOnlyWithCrLfLines)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TCommunicationDump dump(dir.path() + "/");
    // The file name is joined to the folder as given, so the folder needs its trailing slash.
    EXPECT_EQ(dump.FilePath(), dir.path() + "/CSCommunication.txt");

    // The s-literal keeps the embedded NUL, and the bytes must come back verbatim.
    ASSERT_TRUE(dump.Write({"MSH|1", "PID|||1||Doe^John", "OBX||NM|x|0|\xb0\0\xff"s}));
    const std::string expected = "MSH|1\r\nPID|||1||Doe^John\r\nOBX||NM|x|0|\xb0\0\xff\r\n"s;
    EXPECT_EQ(ReadAll(dump.FilePath()), QByteArray::fromStdString(expected));

    // A second write replaces the file rather than adding to it.
    ASSERT_TRUE(dump.Write({"MSH|2"}));
    EXPECT_EQ(ReadAll(dump.FilePath()), QByteArray("MSH|2\r\n"));

    // An empty list leaves an empty file, not a missing one.
    ASSERT_TRUE(dump.Write({}));
    EXPECT_EQ(ReadAll(dump.FilePath()), QByteArray());
}

TEST(CommunicationDump, FailureIsReportedAndHarmless)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TCommunicationDump missing(dir.path() + "/no such folder/");
    // Fails without creating the folder.
    EXPECT_FALSE(missing.Write({"MSH|1"}));
    EXPECT_FALSE(QDir(dir.path() + "/no such folder").exists());
}

TEST(CommunicationDump, NamesNeverLeaveTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("debug"));
    const QString folder = dir.path() + "/debug/";
    for (const QString &name :
         {QString("../x.txt"), QString("a/b.txt"), QString(".."), QString("."), QString(""),
          QString("a\\b.txt"), QString("a") + QChar(0) + "b"}) {
        EXPECT_FALSE(WriteMessageDump(folder, name, {"MSH|1"})) << name.toStdString();
    }
    // Nothing was written anywhere in the parent folder either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{"debug"});
    EXPECT_TRUE(QDir(folder).isEmpty());

    EXPECT_TRUE(WriteMessageDump(folder, "123456 Anna Test.txt", {"MSH|1"}));
    EXPECT_EQ(ReadAll(folder + "123456 Anna Test.txt"), QByteArray("MSH|1\r\n"));
}

// The dumps hold whole messages, names and values: the user's alone whatever
// the umask, a link in their place replaced rather than written through,
// and no dump at all without a folder.
TEST(CommunicationDump, FilesAreTheUsersAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + "/";
    const TCommunicationDump dump(folder);
    bool written = false;
    bool linkReplaced = false;
    {
        // Inside this block the umask is 0, so mode 0600 has to come from the writer itself.
        const TScopedUmask open(0);
        written = dump.Write({"MSH|1"});
        ASSERT_EQ(
            ::symlink("elsewhere.txt", QFile::encodeName(folder + "123 Anna.txt").constData()), 0);
        linkReplaced = WriteMessageDump(folder, "123 Anna.txt", {"MSH|2"});
    }
    ASSERT_TRUE(written);
    ASSERT_TRUE(linkReplaced);
    for (const QString &name : {dump.FilePath(), folder + "123 Anna.txt"}) {
        struct stat info
        {
        };
        // lstat examines the link itself rather than what it points to.
        ASSERT_EQ(::lstat(QFile::encodeName(name).constData(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << name.toStdString();
        EXPECT_EQ(info.st_mode & 07777, 0600u) << name.toStdString();
    }
    EXPECT_FALSE(QFile::exists(folder + "elsewhere.txt"));
    // Exactly two files remain, with no leftovers next to them.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);

    const QString working = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder));
    // With the working folder set to the dump folder, an empty folder path must fail and leave
    // CSCommunication.txt as it was.
    EXPECT_FALSE(TCommunicationDump("").Write({"MSH|3"}));
    QDir::setCurrent(working);
    EXPECT_EQ(ReadAll(dump.FilePath()), QByteArray("MSH|1\r\n")) << "nothing by the bare name";
}
