#include "collector/support/Logfile.h"
#include "tests/support/file_modes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lines without their time stamps ("..." stays as it is).
std::vector<std::string> Messages(const TLogFile &log)
{
    std::vector<std::string> out;
    for (const std::string &line : log.Lines) {
        const auto colon = line.find(": ");
        out.push_back(line == "..." || colon == std::string::npos ? line : line.substr(colon + 2));
    }
    return out;
}

std::string ReadFile(const std::string &name)
{
    QFile file(QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    return file.readAll().toStdString();
}

class LogFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path().toStdString() + "/";
        log.EnableLogfile = true;
        log.FileName = folder + LogFileName;
    }

    QTemporaryDir dir;
    std::string folder;
    TLogFile log;
};

TEST_F(LogFileTest, RunsOfEqualMessagesFold)
{
    using Lines = std::vector<std::string>;
    struct Case
    {
        const char *what;
        Lines messages;
        Lines expected;
    } cases[] = {
        {"two", {"Alpha", "Alpha"}, {"Alpha", "Alpha"}},
        {"three", {"Alpha", "Alpha", "Alpha"}, {"Alpha", "...", "Alpha"}},
        {"four", {"Alpha", "Alpha", "Alpha", "Alpha"}, {"Alpha", "...", "Alpha"}},
        {"then another", {"Alpha", "Alpha", "Alpha", "Beta"}, {"Alpha", "...", "Alpha", "Beta"}},
        {"alternating", {"Alpha", "Beta", "Alpha", "Beta"}, {"Alpha", "Beta", "Alpha", "Beta"}},
        {"part of both",
         {"Connected to A", "Connected to B", "to"},
         {"Connected to A", "...", "to"}},
        {"empty never folds", {"", "", ""}, {"", "", ""}},
    };
    for (const Case &c : cases) {
        TLogFile fresh;
        fresh.EnableLogfile = true;
        fresh.FileName = folder + c.what + ".txt";
        for (const auto &m : c.messages)
            fresh.WriteToLog(m);
        EXPECT_EQ(Messages(fresh), c.expected) << c.what;
    }
}

TEST_F(LogFileTest, LinesCarryTheTimeAndEndInCrLf)
{
    // The clock may pass a second while the line is written: its time is
    // the one before or the one after.
    const std::string before = TLogFile::DateTimeText();
    log.WriteToLog("Log file enabled");
    const std::string after = TLogFile::DateTimeText();
    ASSERT_EQ(log.Lines.size(), 1u);
    const std::string &line = log.Lines[0];
    const std::string time = line.substr(0, line.size() - 18);
    EXPECT_TRUE(time == before.substr(0, time.size()) || time == after.substr(0, time.size()))
        << line << " between " << before << " and " << after;
    EXPECT_EQ(line.substr(line.size() - 18), ": Log file enabled");
    EXPECT_GT(line.size(), 18u + 8u);
    log.WriteToLog("Closing application ...");
    EXPECT_EQ(ReadFile(log.FileName), log.Lines[0] + "\r\n" + log.Lines[1] + "\r\n");
}

TEST_F(LogFileTest, KeepsAtMost200LinesDroppingOneLinePerCall)
{
    for (int i = 0; i < 230; ++i)
        log.WriteToLog("line " + std::string(1, static_cast<char>('A' + i % 26)) +
                       std::to_string(i));
    EXPECT_EQ(log.Lines.size(), 200u);
    EXPECT_EQ(Messages(log).front(), "line E30");
    EXPECT_EQ(Messages(log).back(), "line V229");

    // A file edited to hold more keeps its length while lines are added (one
    // line goes per call) and shrinks by one on each call that folds.
    {
        QFile file(QString::fromStdString(log.FileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 250; ++i)
            file.write(("old line " + std::to_string(i) + "\r\n").c_str());
    }
    TLogFile edited;
    edited.EnableLogfile = true;
    edited.Open(folder);
    ASSERT_EQ(edited.Lines.size(), 250u);
    edited.WriteToLog("new");
    EXPECT_EQ(edited.Lines.size(), 250u);
    EXPECT_EQ(edited.Lines.front(), "old line 1");
    edited.WriteToLog("new");
    edited.WriteToLog("new"); // folds: "new", "...", "new"
    EXPECT_EQ(edited.Lines.size(), 250u);
    edited.WriteToLog("new"); // replaces the latest
    EXPECT_EQ(edited.Lines.size(), 249u);
    edited.WriteToLog("new");
    EXPECT_EQ(edited.Lines.size(), 248u);
    EXPECT_EQ(ReadFile(edited.FileName).substr(0, 12), "old line 5\r\n");
}

TEST_F(LogFileTest, OffAddsNothingAndLeavesTheFileAlone)
{
    log.EnableLogfile = false;
    log.WriteToLog("Opening application /usr/bin/quorvitane-collect");
    EXPECT_TRUE(log.Lines.empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(log.FileName)));
    log.Open(folder); // the loader's error is not logged either
    EXPECT_TRUE(log.Lines.empty());

    // Switching on again continues the list.
    log.EnableLogfile = true;
    log.WriteToLog("Log file enabled");
    log.EnableLogfile = false;
    log.WriteToLog("lost");
    EXPECT_EQ(Messages(log), std::vector<std::string>{"Log file enabled"});
}

TEST_F(LogFileTest, TheFirstStartLogsTheMissingFile)
{
    const std::string debugFolder = folder + "deep/er/";
    TLogFile first;
    first.EnableLogfile = true;
    first.Open(debugFolder);
    EXPECT_TRUE(QDir(QString::fromStdString(debugFolder)).exists());
    EXPECT_EQ(first.FileName, debugFolder + "Quorvitane Logfile.txt");
    ASSERT_EQ(first.Lines.size(), 1u);
    EXPECT_NE(Messages(first)[0].find("Error: Cannot open file \"" + first.FileName + "\""),
              std::string::npos)
        << first.Lines[0];
    EXPECT_EQ(ReadFile(first.FileName), first.Lines[0] + "\r\n");

    // The next start carries the lines over, whatever their line ends.
    {
        QFile file(QString::fromStdString(first.FileName));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("unix\nmac\rlast");
    }
    TLogFile second;
    second.Open(debugFolder);
    EXPECT_EQ(second.Lines.size(), 4u);
    EXPECT_EQ(second.Lines.back(), "last");
}

// Two collectors on one debug folder share the log: each save keeps the
// lines the other saved since, the ending one's last line stays once the
// other writes again, and nothing comes after that last line.
TEST_F(LogFileTest, TwoWritersKeepEachOthersLines)
{
    TLogFile other;
    log.Open(folder);
    log.WriteToLog("Opening application A");
    other.EnableLogfile = true;
    other.Open(folder);
    other.WriteToLog("Opening application B");
    log.WriteToLog("Connected A");
    other.WriteToLog("Connected B");
    // A log switched off misses nothing the other wrote meanwhile.
    log.EnableLogfile = false;
    other.WriteToLog("Collecting B");
    log.EnableLogfile = true;
    log.WriteToLog("Log file enabled");
    log.WriteLastLine("Data folder in use by another collector; this one ends");
    log.WriteToLog("After the end");
    other.WriteToLog("Not Connected");

    // The first line, the start's, ends in the system's reason.
    const std::vector<std::string> expected = {
        "Error: Cannot open file \"" + log.FileName + "\".",
        "Opening application A",
        "Opening application B",
        "Connected A",
        "Connected B",
        "Collecting B",
        "Log file enabled",
        "Data folder in use by another collector; this one ends",
        "Not Connected",
    };
    std::vector<std::string> messages = Messages(other);
    ASSERT_FALSE(messages.empty());
    messages[0].resize(std::min(messages[0].size(), expected[0].size()));
    EXPECT_EQ(messages, expected);
    std::string file;
    for (const std::string &line : other.Lines)
        file += line + "\r\n";
    EXPECT_EQ(ReadFile(log.FileName), file);

    // With no folder to read or save in, the last line joins the memory.
    TLogFile gone;
    gone.EnableLogfile = true;
    gone.FileName = folder + "missing/" + LogFileName;
    gone.WriteToLog("Opening application");
    gone.WriteLastLine("Ending");
    EXPECT_EQ(Messages(gone), (std::vector<std::string>{"Opening application", "Ending"}));
}

// Both writers trim the shared file to its 200 lines, oldest first, one
// line per call as a writer alone does.
TEST_F(LogFileTest, TwoWritersKeepTheLatest200Lines)
{
    TLogFile other;
    other.EnableLogfile = true;
    other.FileName = log.FileName;
    for (int i = 0; i < 250; ++i)
        (i % 2 == 0 ? log : other).WriteToLog("line " + std::to_string(i));
    std::vector<std::string> expected;
    for (int i = 50; i < 250; ++i)
        expected.push_back("line " + std::to_string(i));
    EXPECT_EQ(Messages(other), expected);
    EXPECT_EQ(Messages(log).back(), "line 248") << "the other's last line is not read yet";
    log.WriteToLog("line 250");
    expected.erase(expected.begin());
    expected.push_back("line 250");
    EXPECT_EQ(Messages(log), expected);
}

// A line one writer could not save joins the file the other saved
// meanwhile; a file that cannot be read again keeps the list in memory.
TEST_F(LogFileTest, AnUnsavedLineJoinsTheOthersFile)
{
    TLogFile other;
    other.EnableLogfile = true;
    other.FileName = log.FileName;
    log.WriteToLog("A1");
    other.WriteToLog("B1");
    // A folder in the log's place: it can be neither read nor replaced.
    const QString blocker = QString::fromStdString(log.FileName);
    ASSERT_TRUE(QFile::remove(blocker));
    ASSERT_TRUE(QDir().mkpath(blocker + "/inside"));
    log.WriteToLog("A2");
    EXPECT_EQ(Messages(log), (std::vector<std::string>{"A1", "A2"}));
    ASSERT_TRUE(QDir(blocker).removeRecursively());
    other.WriteToLog("B2");
    EXPECT_EQ(Messages(other), (std::vector<std::string>{"A1", "B1", "B2"}));
    log.WriteToLog("A3");
    const std::vector<std::string> expected = {"A1", "B1", "B2", "A2", "A3"};
    EXPECT_EQ(Messages(log), expected);
    TLogFile reader;
    reader.Open(folder);
    EXPECT_EQ(Messages(reader), expected);
}

TEST_F(LogFileTest, AFailedSaveKeepsTheLineForTheNextCall)
{
    const std::string missing = folder + "missing/";
    log.FileName = missing + LogFileName;
    EXPECT_NO_THROW(log.WriteToLog("Alpha"));
    EXPECT_EQ(log.Lines.size(), 1u);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(missing)));
    log.WriteToLog("Beta");
    EXPECT_EQ(ReadFile(log.FileName), log.Lines[0] + "\r\n" + log.Lines[1] + "\r\n");

    // A debug folder that cannot be made is logged, not raised, and the
    // line waits in memory: no log by its bare name in the working folder.
    QFile blocker(QString::fromStdString(folder + "file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString working = QDir::currentPath();
    ASSERT_TRUE(QDir().mkpath(dir.filePath("working")));
    ASSERT_TRUE(QDir::setCurrent(dir.filePath("working")));
    TLogFile other;
    other.EnableLogfile = true;
    EXPECT_NO_THROW(other.Open(folder + "file/sub/"));
    QDir::setCurrent(working);
    ASSERT_EQ(other.Lines.size(), 1u);
    EXPECT_NE(other.Lines[0].find("Error: Unable to create directory"), std::string::npos);
    EXPECT_TRUE(QDir(dir.filePath("working")).isEmpty());
}

// The log names patients: its file is the user's alone whatever the umask,
// also when an older log was open to others, and a link put in its place is
// replaced rather than written through.
TEST_F(LogFileTest, TheFileIsTheUsersAlone)
{
    const TScopedUmask open(0);
    struct Case
    {
        const char *what;
        std::function<void(const std::string &file)> before;
    };
    const std::string elsewhere = folder + "elsewhere.txt";
    const Case cases[] = {
        {"a new file", [](const std::string &) {}},
        {"an older log open to others",
         [](const std::string &file) {
             QFile old(QString::fromStdString(file));
             ASSERT_TRUE(old.open(QIODevice::WriteOnly));
             old.write("10.01.2027 08:00:00: Earlier\r\n");
             old.close();
             ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
         }},
        {"a link to another file",
         [&](const std::string &file) {
             QFile target(QString::fromStdString(elsewhere));
             ASSERT_TRUE(target.open(QIODevice::WriteOnly));
             target.write("theirs");
             target.close();
             ASSERT_EQ(::symlink(elsewhere.c_str(), file.c_str()), 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string debugFolder = folder + c.what + "/";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(debugFolder)));
        c.before(debugFolder + LogFileName);
        TLogFile opened;
        opened.EnableLogfile = true;
        opened.Open(debugFolder);
        opened.WriteToLog("Alpha");
        EXPECT_EQ(ModeOf(opened.FileName), 0600);
        EXPECT_NE(ReadFile(opened.FileName).find(": Alpha\r\n"), std::string::npos);
        EXPECT_EQ(QDir(QString::fromStdString(debugFolder)).entryList(QDir::Files | QDir::Hidden),
                  QStringList{LogFileName})
            << "nothing left aside";
    }
    EXPECT_EQ(ReadFile(elsewhere), "theirs");
}

// Without a folder fit for it, the log keeps its lines in memory and writes
// no file, not even one by its bare name in the working folder.
TEST_F(LogFileTest, WithoutAFileNothingIsReadOrWritten)
{
    const QString working = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    TLogFile alone;
    alone.EnableLogfile = true;
    alone.OpenWithoutFile();
    alone.WriteToLog("Alpha");
    alone.WriteToLog("Beta");
    QDir::setCurrent(working);
    EXPECT_EQ(Messages(alone), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

} // namespace

// scripts/run shows the log in its terminal: after each rewrite of the file,
// the lines it did not hold when it was shown last, and only those; a fold
// shows as the log keeps it, its latest line once another line follows it
// or the collector has ended.
TEST_F(LogFileTest, TheRunScriptShowsEachNewLineOnce)
{
    const QString script = QStringLiteral(QUORVITANE_SOURCE_DIR "/scripts/lib/follow-log.sh");
    ASSERT_TRUE(QFile::exists(script));
    const QString shown = dir.filePath("shown");
    const auto show = [&](const std::vector<std::string> &lines, bool final = false) {
        QFile file(QString::fromStdString(log.FileName));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        for (const std::string &line : lines)
            file.write((line + "\r\n").c_str());
        file.close();
        QProcess bash;
        bash.start("bash", {"-c", ". \"$0\" && show_new_log_lines \"$1\" \"$2\" \"$3\"", script,
                            QString::fromStdString(log.FileName), shown, final ? "final" : ""});
        EXPECT_TRUE(bash.waitForFinished(10000));
        EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
        return bash.readAllStandardOutput().toStdString();
    };
    const auto at = [](int second, const std::string &message) {
        return "16.12.2026 10:" + std::to_string(10 + second / 60) + ":" +
               std::to_string(10 + second % 60) + ": " + message;
    };
    const std::string a = at(0, ""), b = at(0, "Opening application"), c = at(1, "Not Connected");
    const std::string x1 = at(2, "Connection refused"), x2 = at(3, "Connection refused"),
                      x3 = at(4, "Connection refused"), x4 = at(5, "Connection refused");
    const std::string d = at(6, "Connected but not collecting");
    const std::string e1 = at(7, "Lost"), e2 = at(8, "Lost"), e3 = at(9, "Lost");
    struct Step
    {
        const char *what;
        std::vector<std::string> log;
        std::string expected;
        bool final = false;
    } steps[] = {
        {"first look", {a, b}, a + "\n" + b + "\n"},
        {"a line added", {a, b, c}, c + "\n"},
        {"a repeat waits: it may fold", {a, b, c, x1, x2}, x1 + "\n"},
        {"a repeat folds", {a, b, c, x1, "...", x3}, "...\n"},
        {"the latest replaced", {a, b, c, x1, "...", x4}, ""},
        {"rewritten unchanged", {a, b, c, x1, "...", x4}, ""},
        {"after the fold", {a, b, c, x1, "...", x4, d}, x4 + "\n" + d + "\n"},
        {"another fold", {a, b, c, x1, "...", x4, d, e1, "...", e3}, e1 + "\n...\n"},
        {"the collector ended", {a, b, c, x1, "...", x4, d, e1, "...", e3}, e3 + "\n", true},
    };
    for (const Step &step : steps)
        EXPECT_EQ(show(step.log, step.final), step.expected) << step.what;

    // At 200 lines each new line pushes the oldest out.
    std::vector<std::string> full;
    for (int i = 0; i < 200; ++i)
        full.push_back(at(100 + i, "line " + std::to_string(i)));
    show(full);
    full.erase(full.begin());
    full.push_back(at(300, "line 200"));
    EXPECT_EQ(show(full), full.back() + "\n");
}
