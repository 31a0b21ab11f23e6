// The log's folder when the log opens: other collectors may be replacing
// their log or dumps there right now, so only temporaries older than any
// such write are removed, and only the log's and the dumps'.

#include "collector/support/Logfile.h"
#include "tests/support/file_modes.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(LogFolderTemporaries, OnlyOldTemporariesOfTheLogAndTheDumpsGo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + "/";
    const int age = int(TLogFile::LeftTemporaryAge.count());
    struct Case
    {
        const char *name;
        int ageSeconds; // 0: just written
        bool removed;
    };
    const Case cases[] = {
        {".Quorvitane Logfile.txt.Old001", age + 1, true},
        {".Quorvitane Logfile.txt.Fresh1", 0, false},
        {".Quorvitane Logfile.txt.Under1", age / 2, false},
        {".CSCommunication.txt.Old002", age, true},
        {".123456 Anna Test.txt.Old003", 3600, true},
        {".notes.md.Old004", 3600, false},            // not a file the collector writes
        {".Quorvitane Logfile.txt.swp", 3600, false}, // not a replacement's temporary
        {"Quorvitane Logfile.txt", 3600, false},
    };
    for (const Case &c : cases) {
        QFile file(folder + c.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("08.03.2026 10:00:00: Opening application\r\n");
        file.close();
        if (c.ageSeconds != 0)
            Backdate(folder + c.name, c.ageSeconds);
    }

    TLogFile log;
    log.EnableLogfile = true;
    log.Open(folder.toStdString());
    for (const Case &c : cases)
        EXPECT_EQ(QFileInfo::exists(folder + c.name), !c.removed) << c.name;
    EXPECT_EQ(log.Lines.size(), 1u) << "the log itself is loaded";
}
