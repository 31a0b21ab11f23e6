// quorvitane-monitor-reader: what it says of monitor data files written by
// the save-file component, and of files it cannot read.
#include "framework/save/SaveITNew.h"
#include "framework/utility/DateTime.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// ExitCode stays -1 when the program did not end within the wait, with Out and Err left empty, or
// did not exit normally.
struct TRun
{
    int ExitCode = -1;
    QString Out, Err;
};

class MonitorReaderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString Path(const QString &name) const { return dir_.filePath(name); }

    // A file of the given patient with HR and SpO2 defined and `values`
    // values of HR.
    QString MonitorFile(const QString &name, const std::string &id, int values)
    {
        TSaveItNew save;
        save.FileName = Path(name);
        // The id and name given here are what the reader prints after "patient", as in "patient
        // 0822 (Holm^Eva)".
        save.OpenMonitorFile("Quorvitane", "", id, "Holm^Eva", false);
        save.AddParameter(0, "HR", "", "", "0002-4182", "bpm");
        // Only parameter 0 gets values below, so SpO2 is listed with 0 values.
        save.AddParameter(1, "SpO2", "", "", "0002-4bb8", "%");
        double when = 0;
        EXPECT_TRUE(TryEncodeDateTime({2024, 3, 1, 10, 0, 0, 0}, when));
        // Value i is 60 + i at a time i/86400 after the first, so times rise and with 2 values the
        // last is 61.
        for (int i = 0; i < values; ++i)
            EXPECT_TRUE(save.AddValue(0, when + i / 86400.0, 60 + i));
        return save.FileName;
    }

    static TRun Run(const QStringList &arguments)
    {
        QProcess process;
        // Started without a shell, so each argument, a leading dash included, reaches the program
        // as given.
        process.start(QStringLiteral(QUORVITANE_BINARY_DIR "/bin/quorvitane-monitor-reader"),
                      arguments);
        TRun run;
        // A run that has not ended within 30 seconds is returned as it was made: ExitCode -1, no
        // output.
        if (!process.waitForFinished(30000))
            return run;
        // A crash maps to -1, never a code the tests expect.
        run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
        run.Err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

    QTemporaryDir dir_;
};

} // namespace

TEST_F(MonitorReaderTest, SaysWhatEachFileHolds)
{
    const QString first = MonitorFile("a.tsl", "0822", 3);
    const QString second = MonitorFile("b.tsl", "0823", 0);
    {
        // Reopening the first file keeps its 3 values, as the expected line shows, and adds one
        // record delimiter, counted as "1 end marks".
        TSaveItNew save;
        save.FileName = first;
        save.OpenMonitorFile("Quorvitane", "", "0822", "Holm^Eva", false);
        ASSERT_TRUE(save.AddRecordDelimiter(0, 0, 1.0));
    }
    const TRun run = Run({first, second});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, first + ": patient 0822 (Holm^Eva), 2 parameters, 3 values, 1 end marks\n" +
                           second +
                           ": patient 0823 (Holm^Eva), 2 parameters, 0 values, 0 end marks\n");
}

TEST_F(MonitorReaderTest, CountsForScripts)
{
    const QString file = MonitorFile("Quorvitane.tsl", "0822", 13);
    // --counts gives the number of values, a tab and the path exactly as passed.
    const TRun run = Run({"--counts", file});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, "13\t" + file + "\n");
}

TEST_F(MonitorReaderTest, ListsTheParametersWithTheirLastValue)
{
    const QString file = MonitorFile("Quorvitane.tsl", "0822", 2);
    const TRun run = Run({"--parameters", file});
    EXPECT_EQ(run.ExitCode, 0);
    const QStringList lines = run.Out.split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith("    HR (bpm): 2 values, last 61 at "))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], "    SpO2 (%): 0 values");
}

// A file cut in the middle of its last value (power lost during an append)
// still reads: the loader leaves the torn record out, and the reader
// changes nothing.
TEST_F(MonitorReaderTest, AFileWithATornLastValueStillReads)
{
    const QString file = MonitorFile("Quorvitane.tsl", "0822", 5);
    QFile torn(file);
    // Ten bytes off the end tear the fifth value, so 4 are counted.
    ASSERT_TRUE(torn.resize(torn.size() - 10));
    const qint64 size = torn.size();
    const TRun run = Run({"--counts", file});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, "4\t" + file + "\n");
    EXPECT_EQ(QFile(file).size(), size);
}

// Each file it cannot read is named with its reason; the others still read.
TEST_F(MonitorReaderTest, AFileItCannotReadIsNamedWithTheReasonAndTheOthersStillRead)
{
    const QString good = MonitorFile("Quorvitane.tsl", "0822", 1);
    // Each written file is closed, and so complete, when the QFile goes out of scope at the
    // lambda's end.
    const auto write = [this](const QString &name, const QByteArray &bytes) {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    // A monitor data file cut short after its header.
    QFile whole(good);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // The first 60 bytes, holding the header text checked next; a file of only these must read as
    // damaged.
    const QByteArray start = whole.read(60);
    ASSERT_TRUE(start.contains("Orvelund Save File Header"));
    const struct
    {
        QString file;
        const char *reason;
    } cases[] = {
        {Path("missing.tsl"), ": no such file\n"},
        {write("other.txt", "not a save file\n"), ": not a monitor data file\n"},
        {write("empty.tsl", ""), ": not a monitor data file\n"},
        {dir_.path(), ": a folder, not a monitor data file\n"},
        {write("cut.tsl", start), ": damaged: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // The good file comes after the bad one, to show reading goes on past a failure.
        const TRun run = Run({"--counts", c.file, good});
        // Any unreadable file gives exit code 1 while the readable ones are still printed.
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Out, "1\t" + good + "\n");
        // Only the start is compared, so the detail after "damaged: " is free.
        EXPECT_TRUE(run.Err.startsWith(c.file + c.reason)) << run.Err.toStdString();
    }
}

TEST_F(MonitorReaderTest, HelpAndWrongArguments)
{
    const QString file = MonitorFile("Quorvitane.tsl", "0822", 1);
    const struct
    {
        QStringList arguments;
        int exitCode;
        const char *told; // at the start of standard error, or of the output with 0
    } cases[] = {
        {{"--help"}, 0, "Usage: quorvitane-monitor-reader"},
        {{"-h", file}, 0, "Usage: quorvitane-monitor-reader"},
        {{}, 2, "No file given."},
        {{"--values", file}, 2, "Unknown option --values"},
        {{"-x", file}, 2, "Unknown option -x"},
        {{"--counts", "--parameters", file}, 2, "--counts and --parameters exclude each other"},
        {{"--parameters", "--counts", file}, 2, "--parameters and --counts exclude each other"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const TRun run = Run(c.arguments);
        EXPECT_EQ(run.ExitCode, c.exitCode);
        // Help is printed to standard output with 0; wrong arguments to standard error with 2.
        const QString &text = c.exitCode == 0 ? run.Out : run.Err;
        EXPECT_TRUE(text.startsWith(c.told)) << text.toStdString();
        EXPECT_TRUE(text.contains("Usage: ")) << "the usage follows";
        if (c.exitCode != 0) {
            EXPECT_EQ(run.Out, "") << "nothing read";
        }
    }
    // The same option twice, and a file whose name begins with a dash.
    EXPECT_EQ(Run({"--counts", "--counts", file}).Out, "1\t" + file + "\n");
    QFile::copy(file, Path("-dash.tsl"));
    // The relative name is found in the test folder; "--" ends the options, so "-dash.tsl" is read
    // as a file and echoed as given.
    QDir::setCurrent(dir_.path());
    EXPECT_EQ(Run({"--counts", "--", "-dash.tsl"}).Out, "1\t-dash.tsl\n");
}
