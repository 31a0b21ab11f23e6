// The debug folder's left temporaries: other collectors may be replacing
// their log or dumps there right now, so only those older than any such
// write are removed, and only by the exact name of a file the collector
// writes: the folder may hold the user's own files, look-alikes among them.

#include "collector/support/CommunicationDump.h"
#include "collector/support/Logfile.h"
#include "tests/support/file_modes.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const int Age = int(TLogFile::LeftTemporaryAge.count());

struct TLeftFile
{
    const char *name;
    int ageSeconds; // 0: just written
    bool removed;
};

class LogFolderTemporaries : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void Make(const std::vector<TLeftFile> &files)
    {
        for (const TLeftFile &f : files) {
            QFile file(folder + f.name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("08.03.2026 10:00:00: Opening application\r\n");
            file.close();
            if (f.ageSeconds != 0)
                Backdate(folder + f.name, f.ageSeconds);
        }
    }

    void ExpectLeft(const std::vector<TLeftFile> &files)
    {
        for (const TLeftFile &f : files)
            EXPECT_EQ(QFileInfo::exists(folder + f.name), !f.removed) << f.name;
    }

    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
};

} // namespace

TEST_F(LogFolderTemporaries, TheLogOpeningRemovesOnlyTheLogsAndTheStationDumps)
{
    const std::vector<TLeftFile> files = {
        {".Quorvitane Logfile.txt.Old001", Age + 1, true},
        {".Quorvitane Logfile.txt.Fresh1", 0, false},
        {".Quorvitane Logfile.txt.Under1", Age / 2, false},
        {".CSCommunication.txt.Old002", Age, true},
        {".123456 Anna Test.txt.Old003", 3600, false}, // goes when that dump is written
        {".notes.txt.Usr123", 3600, false},            // the user's look-alikes
        {".readme.txt.v2old1", 3600, false},
        {".My Quorvitane Logfile.txt.Old004", 3600, false},
        {".notes.md.Old005", 3600, false},
        {".Quorvitane Logfile.txt.swp", 3600, false}, // not a replacement's temporary
        {"Quorvitane Logfile.txt", 3600, false},
    };
    Make(files);

    TLogFile log;
    log.EnableLogfile = true;
    log.Open(folder.toStdString());
    ExpectLeft(files);
    EXPECT_EQ(log.Lines.size(), 1u) << "the log itself is loaded";
}

TEST_F(LogFolderTemporaries, ADumpLosesItsOwnWhenItIsWrittenAgain)
{
    const std::vector<TLeftFile> files = {
        {".123456 Anna Test.txt.Old001", Age, true},
        {".123456 Anna Test.txt.Fresh1", 0, false}, // another collector writing it
        {".654321 Bert Test.txt.Old002", 3600, false},
        {".123456 Anna Test.txt.txt.Old003", 3600, false},
        {".Quorvitane Logfile.txt.Old004", 3600, false},
        {".notes.txt.Usr123", 3600, false},
        {".readme.txt.v2old1", 3600, false},
    };
    Make(files);

    ASSERT_TRUE(WriteMessageDump(folder, "123456 Anna Test.txt", {"MSH|1"}));
    ExpectLeft(files);

    Make({{".CSCommunication.txt.Old005", Age, true}});
    ASSERT_TRUE(TCommunicationDump(folder).Write({"MSH|2"}));
    ExpectLeft({{".CSCommunication.txt.Old005", Age, true}});
}
