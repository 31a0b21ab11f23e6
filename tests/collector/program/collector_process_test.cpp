// The collector's start as a user meets it, with the real program: a single-
// instance lock left broken, a first copy that runs, two collectors on one
// data folder, and where its log goes. Each run has a private registry,
// home, runtime, state and data folder; its data source is a data-product
// computer that is a listener of the test's own on a free port.

#include "collector/support/DataFolderLock.h"
#include "collector/support/Settings.h"
#include "tests/collector/common/engine_support.h"
#include "tests/collector/common/protocol_fixtures.h"
#include "tests/support/file_modes.h"
#include "tests/support/program_environment.h"
#include "tests/support/settings_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <utility>

namespace {

const QString Collector = QStringLiteral(QUORVITANE_BINARY_DIR "/bin/quorvitane-collect");
const QString Probe = QStringLiteral(QUORVITANE_BINARY_DIR "/bin/quorvitane-onlyone-probe");
const QString Title = QStringLiteral("Quorvitane Data Input Module");
// A loaded machine starts programs slowly.
constexpr int StartMs = 60000;

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WaitFor(const std::function<bool()> &condition, int ms = StartMs)
{
    const QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

class CollectorProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(Collector));
        ASSERT_TRUE(Dir.isValid());
        Root = Dir.path();
        for (const char *folder : {"/registry", "/home", "/run", "/state", "/debug", "/qwd"})
            ASSERT_TRUE(QDir().mkpath(Root + folder));
        // A runtime folder open to others is not one: Qt would make another.
        ASSERT_EQ(::chmod(QFile::encodeName(Root + "/run").constData(), 0700), 0);
        Env = PrivateProgramEnvironment(Root);
        Env.insert("XDG_STATE_HOME", Root + "/state");
        ASSERT_TRUE(Source.listen(QHostAddress::LocalHost));
        QObject::connect(&Source, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *peer = Source.nextPendingConnection()) {
                ++Connections;
                QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
            }
        });
        Settings = TSettingsFile()
                       .Set(Setting::DataSourceIsCentralStation, false)
                       .Set(Setting::IsAddress, true)
                       .Set(Setting::IPString, "127.0.0.1")
                       .Set(Setting::ClientSocketPort, Source.serverPort())
                       .Set(Setting::EnableLogfile, true)
                       .Set(Setting::DebugFolder, Root + "/debug/")
                       .DataProductFolder(Root + "/qwd/");
        ASSERT_TRUE(Settings.WriteTo(Root + "/registry"));
    }

    void TearDown() override
    {
        for (auto &process : Processes)
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
    }

    QProcess &Start(const QString &program, const QStringList &arguments,
                    const QProcessEnvironment &env)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted(StartMs));
        Processes.push_back(std::move(process));
        return *Processes.back();
    }
    QProcess &StartCollector(const QProcessEnvironment &env)
    {
        return Start(Collector, {"NOTESSEL"}, env);
    }

    // The shut-down notice closes a collector that does not collect from
    // the central station.
    static void End(QProcess &collector)
    {
        if (collector.state() == QProcess::Running)
            ::kill(static_cast<pid_t>(collector.processId()), SIGTERM);
        EXPECT_TRUE(WaitFor([&] { return collector.state() == QProcess::NotRunning; }));
        EXPECT_EQ(collector.exitStatus(), QProcess::NormalExit);
    }

    static bool Ended(QProcess &process) { return process.state() == QProcess::NotRunning; }
    // The line is among those the program wrote on its standard error.
    static bool Said(QProcess &process, const QString &line)
    {
        const QString text = QString::fromLocal8Bit(process.readAllStandardError());
        const bool said = text.split('\n').contains(line);
        if (!said)
            std::fprintf(stderr, "its standard error:\n%s\n", qPrintable(text));
        return said;
    }

    QString LockFile(const QString &runtime) const
    {
        return runtime + "/OnlyOne" + Title.left(20) + ".lock";
    }
    QString Log() const { return Root + "/debug/Quorvitane Logfile.txt"; }
    QList<QByteArray> LogLines() const { return ReadAll(Log()).split('\n'); }
    bool LogHolds(const QByteArray &text) const { return ReadAll(Log()).contains(text); }

    QTemporaryDir Dir;
    QString Root;
    QProcessEnvironment Env;
    QTcpServer Source;
    int Connections = 0;
    TSettingsFile Settings;
    std::vector<std::unique_ptr<QProcess>> Processes;
};

// A kill between the lock file's creation and its first write leaves it
// empty; a lock file may also hold garbage. Neither stops a later start:
// the collector takes the lock over and collects.
TEST_F(CollectorProcess, ABrokenLockFileDoesNotStopTheStart)
{
    struct Case
    {
        const char *what;
        QByteArray contents;
        int ageSeconds;
    };
    for (const Case &c : {Case{"empty, just made", "", 0}, Case{"garbage", "x\x01\xff\n", 3600}}) {
        SCOPED_TRACE(c.what);
        const QString lock = LockFile(Root + "/run");
        {
            QFile file(lock);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.contents);
        }
        Backdate(lock, c.ageSeconds);
        const int before = Connections;
        QProcess &collector = StartCollector(Env);
        EXPECT_TRUE(WaitFor([&] { return Connections > before || Ended(collector); }));
        EXPECT_GT(Connections, before) << "it connected to its data source";
        EXPECT_TRUE(ReadAll(lock).startsWith(QByteArray::number(collector.processId()) + "\n"));
        End(collector);
        EXPECT_EQ(collector.exitCode(), 0);
        EXPECT_FALSE(QFile::exists(lock)) << "let go at its end";
    }
}

// A first copy that has run for a week, its lock file written once at its
// start: a second collector brings it forward and ends, saying which PID
// holds the lock, and touches neither the log nor the settings.
TEST_F(CollectorProcess, BesideALiveFirstCopyTheSecondEndsNamingIt)
{
    ASSERT_TRUE(QFile::exists(Probe));
    QProcess &first = Start(Probe, {Title, "600000"}, Env);
    ASSERT_TRUE(WaitFor([&] { return first.bytesAvailable() > 0 || Ended(first); }));
    ASSERT_TRUE(first.readAllStandardOutput().startsWith("first"));
    const QString lock = LockFile(Root + "/run");
    Backdate(lock, 7 * 24 * 3600);
    const QByteArray settings = ReadAll(Root + "/registry/HKEY_CURRENT_USER.reg");

    QProcess &second = StartCollector(Env);
    ASSERT_TRUE(WaitFor([&] { return Ended(second); }));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(Said(second, "Quorvitane Collect is already running as PID " +
                                 QString::number(first.processId()) + " (it holds \"" + lock +
                                 "\"): its window was brought forward; this copy ends."));
    QByteArray firstSaid;
    EXPECT_TRUE(WaitFor([&] {
        firstSaid += first.readAllStandardOutput();
        return firstSaid.contains("activated");
    }));
    EXPECT_FALSE(QFile::exists(Log()));
    EXPECT_EQ(ReadAll(Root + "/registry/HKEY_CURRENT_USER.reg"), settings);
    EXPECT_EQ(Connections, 0);
}

// A second collector with a runtime folder of its own, on the same settings
// and data folder, ends before it writes anything, says which folder is
// taken and by which PID, and exits with a code not 0; the first one goes
// on, its log whole.
TEST_F(CollectorProcess, TwoCollectorsNeverShareADataFolder)
{
    QProcess &first = StartCollector(Env);
    ASSERT_TRUE(WaitFor(
        [&] { return (Connections > 0 && LogHolds("Opening application")) || Ended(first); }));
    ASSERT_EQ(Connections, 1);
    const QList<QByteArray> linesBefore = LogLines();
    const QByteArray settings = ReadAll(Root + "/registry/HKEY_CURRENT_USER.reg");

    QProcessEnvironment other = Env;
    other.insert("XDG_RUNTIME_DIR", Root + "/run2");
    ASSERT_TRUE(QDir().mkpath(Root + "/run2"));
    ASSERT_EQ(::chmod(QFile::encodeName(Root + "/run2").constData(), 0700), 0);
    QProcess &second = StartCollector(other);
    ASSERT_TRUE(WaitFor([&] { return Ended(second); }));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(Said(second, "Quorvitane Collect: Data folder \"" + Root +
                                 "/qwd/DATA/\" is in use by another collector (PID " +
                                 QString::number(first.processId()) + "); this one ends."));
    QCoreApplication::processEvents();
    EXPECT_EQ(Connections, 1) << "the second never connected";
    EXPECT_EQ(ReadAll(Root + "/registry/HKEY_CURRENT_USER.reg"), settings);
    const QList<QByteArray> linesAfter = LogLines();
    for (const QByteArray &line : linesBefore)
        EXPECT_TRUE(line.isEmpty() || linesAfter.contains(line)) << line.toStdString();
    EXPECT_EQ(ReadAll(Log()).count("Opening application"), 1);
    EXPECT_EQ(first.state(), QProcess::Running);
    End(first);
}

// The values stored in a patient's data file, and how many (label, time)
// pairs stand in it more than once; -1 while the file cannot be read (it
// is missing or being written).
struct TStoredValues
{
    int Values = -1;
    int Twice = 0;
};

TStoredValues StoredValues(const QString &file)
{
    TStoredValues stored;
    if (!QFile::exists(file))
        return stored;
    try {
        const TReadFile read = ReadMonitorFile(file.toStdString());
        stored.Values = 0;
        std::set<std::pair<std::string, double>> seen;
        for (const TReadDefinition &d : read.Definitions)
            for (const auto &[time, value] : d.Values) {
                ++stored.Values;
                if (!seen.insert({d.Name, time}).second)
                    ++stored.Twice;
            }
    } catch (...) {
        stored.Values = -1;
    }
    return stored;
}

// The PID holding an flock on the folder, from the kernel's table of locks
// (read only: a lock taken to look would be one more holder); 0 for none.
long long FlockHolder(const QString &folder)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return 0;
    const QByteArray device = QByteArray::number(major(info.st_dev), 16).rightJustified(2, '0') +
                              ':' +
                              QByteArray::number(minor(info.st_dev), 16).rightJustified(2, '0') +
                              ':' + QByteArray::number(static_cast<qulonglong>(info.st_ino));
    for (const QByteArray &line : ReadAll("/proc/locks").split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[5] == device)
            return fields[4].toLongLong();
    }
    return 0;
}

// A data folder renamed away and made again while a collector runs. At its
// next tick it holds the new folder, and a second collector started then
// ends at its start with exit code 1: no value is stored twice. When
// another holds the new folder first, the running one ends at its tick with
// exit code 1, naming it, and its last log line keeps the other's lines.
TEST_F(CollectorProcess, AReplacedDataFolderKeepsOneCollectorOnIt)
{
    // Every connected collector gets the same message every half second,
    // stamped now.
    const std::string fixture = LoadFixture("simulator_style0_units.hl7");
    ASSERT_FALSE(fixture.empty());
    QTimer station;
    QObject::connect(&station, &QTimer::timeout, [&] {
        std::string message = fixture;
        const std::string now =
            QDateTime::currentDateTime().toString("yyyyMMddHHmmss").toStdString();
        for (std::size_t at = 0; (at = message.find("20260315120004", at)) != std::string::npos;
             at += now.size())
            message.replace(at, 14, now);
        for (QTcpSocket *peer : Source.findChildren<QTcpSocket *>())
            if (peer->state() == QAbstractSocket::ConnectedState)
                peer->write(message.data(), static_cast<qint64>(message.size()));
    });
    station.start(500);
    TSettingsFile settings = Settings;
    settings.Set(Setting::AutoStart, true).Set(Setting::AutoCreate, true).Set(Setting::Interval, 2);
    ASSERT_TRUE(settings.WriteTo(Root + "/registry"));
    const QString data = Root + "/qwd/DATA";
    const QString file = "/123456/Quorvitane.tsl";

    QProcess &first = StartCollector(Env);
    const qint64 firstPid = first.processId();
    ASSERT_TRUE(WaitFor([&] { return StoredValues(data + file).Values > 0 || Ended(first); }))
        << "the first collector stores";
    ASSERT_FALSE(Ended(first));

    // Replaced; the first holds the new folder at its next tick.
    ASSERT_TRUE(QDir().rename(data, data + ".1"));
    ASSERT_TRUE(QDir().mkdir(data));
    ASSERT_TRUE(WaitFor([&] { return FlockHolder(data) == firstPid || Ended(first); }));
    QProcessEnvironment other = Env;
    other.insert("XDG_RUNTIME_DIR", Root + "/run2");
    ASSERT_TRUE(QDir().mkpath(Root + "/run2"));
    ASSERT_EQ(::chmod(QFile::encodeName(Root + "/run2").constData(), 0700), 0);
    const QByteArray logBefore = ReadAll(Log());
    QProcess &second = StartCollector(other);
    ASSERT_TRUE(WaitFor([&] { return Ended(second); }));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(Said(second, "Quorvitane Collect: Data folder \"" + data +
                                 "/\" is in use by another collector (PID " +
                                 QString::number(firstPid) + "); this one ends."));
    for (const QByteArray &line : logBefore.split('\n'))
        EXPECT_TRUE(ReadAll(Log()).split('\n').contains(line)) << line.toStdString();
    EXPECT_EQ(ReadAll(Log()).count("Opening application"), 1) << "the second never wrote it";

    // The first goes on storing into the new folder.
    ASSERT_TRUE(WaitFor([&] { return StoredValues(data + file).Values > 0 || Ended(first); }));
    ASSERT_FALSE(Ended(first));

    // Replaced again, and the new folder held (by this test) before the
    // first's next tick; should the tick come first, the folder is
    // replaced once more. The holder writes its line into the shared log.
    TDataFolderLock holder;
    for (int n = 2; !holder.Holds() && n < 10; ++n) {
        ASSERT_TRUE(QDir().rename(data, data + "." + QString::number(n)));
        ASSERT_TRUE(QDir().mkdir(data));
        holder.Take(QFile::encodeName(data).toStdString());
    }
    ASSERT_TRUE(holder.Holds());
    {
        QFile log(Log());
        ASSERT_TRUE(log.open(QIODevice::Append));
        log.write("the other collector's line\r\n");
    }
    ASSERT_TRUE(WaitFor([&] { return Ended(first); }));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 1);
    const QString pid = QString::number(QCoreApplication::applicationPid());
    EXPECT_TRUE(Said(first, "Quorvitane Collect: Data folder \"" + data +
                                "/\" is in use by another collector (PID " + pid +
                                "); this one ends."));
    const QByteArray log = ReadAll(Log());
    EXPECT_TRUE(log.contains("the other collector's line\r\n"));
    EXPECT_TRUE(log.endsWith("Data folder \"" + QFile::encodeName(data) +
                             "/\" is in use by another collector (PID " + pid.toUtf8() +
                             "); this one ends\r\n"))
        << log.right(300).toStdString();
    station.stop();

    for (const QString &folder : QDir(Root + "/qwd").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const TStoredValues stored = StoredValues(Root + "/qwd/" + folder + file);
        EXPECT_EQ(stored.Twice, 0) << folder.toStdString();
    }
}

// With no DebugFolder the log goes to the user's state folder, made closed,
// and nothing lands in a shared temporary folder; with one, the log is
// where it says. The log is the user's alone either way.
TEST_F(CollectorProcess, TheLogIsTheUsersAloneWhereverItIs)
{
    const QString tmp = Root + "/tmp";
    ASSERT_TRUE(QDir().mkpath(tmp));
    ASSERT_EQ(::chmod(QFile::encodeName(tmp).constData(), 01777), 0);
    QProcessEnvironment env = Env;
    env.insert("TMPDIR", tmp);
    struct Case
    {
        const char *what;
        QString debugFolder; // null: none in the settings
        QString log;
    };
    for (const Case &c :
         {Case{"no DebugFolder", QString(),
               Root + "/state/quorvitane-collect/Quorvitane Logfile.txt"},
          Case{"DebugFolder set", Root + "/debug/", Root + "/debug/Quorvitane Logfile.txt"}}) {
        SCOPED_TRACE(c.what);
        TSettingsFile settings = Settings;
        settings.Set(Setting::DebugFolder, c.debugFolder.isNull() ? "" : c.debugFolder);
        ASSERT_TRUE(settings.WriteTo(Root + "/registry"));
        QProcess &collector = StartCollector(env);
        EXPECT_TRUE(WaitFor(
            [&] { return ReadAll(c.log).contains("Opening application") || Ended(collector); }));
        End(collector);
        EXPECT_TRUE(ReadAll(c.log).contains("Opening application"));
        EXPECT_EQ(ModeOf(c.log), 0600);
        if (c.debugFolder.isNull()) {
            EXPECT_EQ(ModeOf(Root + "/state/quorvitane-collect"), 0700);
        }
        QStringList written;
        QDirIterator it(tmp, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            written << it.next();
        EXPECT_TRUE(written.isEmpty()) << written.join(", ").toStdString();
    }
}

} // namespace
