// The real collector program, fed by a central station of this program's
// own: 3 patients, one message every 0.25 s in turn, collecting with the
// default interval. It runs with empty data folders and with the first
// patient's monitor data file holding N values beforehand, the two in turn
// R times (default 2), and prints the collector's CPU time per message in
// each run and the ratio of each kind's lowest. CPU time is the process's
// own (all threads, user and system), which the load of other programs
// moves far less than wall time.
//
//   build/bin/collector_cpu_bench [--values N] [--seconds S] [--rounds R] [--folder DIR]
//
// The collector runs offscreen without the data product, on a private
// registry, home and runtime folder. This program listens on the central
// station's port 8000, as the simulator does: nothing else may listen there
// meanwhile. The first seconds of each run, in which
// the collector starts, starts collecting and reads each file once, are
// shown apart and not counted per message.

#include "collector/engine/DataSource.h"
#include "collector/engine/Storage.h"
#include "collector/protocol/Hl7Segments.h"
#include "collector/protocol/MllpFramer.h"
#include "framework/plot/LineSerie.h"
#include "framework/save/FrameworkInit.h"
#include "framework/save/SaveITNew.h"
#include "framework/stream/Identity.h"
#include "simulator/HL7MessageBuilder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr long long kDefaultValues = 1000000;
constexpr int kDefaultSeconds = 60;
// Start-up, the automatic start of collecting, the first reading of every
// file: not counted.
constexpr int kWarmUpSeconds = 15;
constexpr int kMessageEveryMs = 250;
constexpr int kInterval = 10;

struct TOptions
{
    long long Values = kDefaultValues;
    int Seconds = kDefaultSeconds;
    int Rounds = 2;
    QString Folder = QDir::tempPath();
};

bool ParseOptions(int argc, char **argv, TOptions &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--values" || arg == "--seconds" || arg == "--rounds") && i + 1 < argc) {
            char *end = nullptr;
            errno = 0;
            const long long n = std::strtoll(argv[++i], &end, 10);
            if (errno != 0 || end == argv[i] || *end != '\0' || n <= 0 || n > 100000000)
                return false;
            if (arg == "--values")
                options.Values = n;
            else if (arg == "--rounds" && n <= 100)
                options.Rounds = static_cast<int>(n);
            else if (arg == "--seconds" && n <= 3600)
                options.Seconds = static_cast<int>(n);
            else
                return false;
        } else if (arg == "--folder" && i + 1 < argc) {
            options.Folder = QString::fromLocal8Bit(argv[++i]);
        } else {
            return false;
        }
    }
    return true;
}

struct TTestPatient
{
    std::string Entry; // as the simulator lists it
    std::string Id, Name;
};

const std::vector<TTestPatient> &Patients()
{
    static const std::vector<TTestPatient> patients = {
        {"Test^Anna|123456", "123456", "Anna Test"},
        {"Berg^Lars|200417", "200417", "Lars Berg"},
        {"Holm^Eva|310822", "310822", "Eva Holm"},
    };
    return patients;
}

double CpuSeconds(qint64 pid)
{
    clockid_t clock;
    timespec t{};
    if (clock_getcpuclockid(static_cast<pid_t>(pid), &clock) != 0 || clock_gettime(clock, &t) != 0)
        return -1;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Wait(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

void Put(std::vector<uint8_t> &bytes, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The first patient's file as a collector that ran before left it: the
// definitions of the simulator's message, in its order, and `values`
// values after them, 10 s apart, ending an hour ago.
bool MakeFullFile(const QString &fileName, const std::string &frame, const TTestPatient &patient,
                  long long values)
{
    TSaveItNew save;
    save.FileName = fileName;
    save.OpenMonitorFile(MonitorWord, "", patient.Id, patient.Name, false);
    std::vector<std::string> labels;
    for (const std::string &line : SplitSegmentLines(frame.substr(1))) {
        if (line.rfind("OBX", 0) != 0)
            continue;
        const TObxValue obx = ReadObx(line);
        if (!obx.Numeric)
            continue;
        save.AddParameter(static_cast<uint16_t>(labels.size()), TrimControls(obx.Label), "", "", "",
                          obx.Unit);
        labels.push_back(obx.Label);
    }
    if (labels.empty())
        return false;
    const double end =
        QDateTime::currentDateTime().toSecsSinceEpoch() / 86400.0 + 25569.0 - 1.0 / 24;
    const long long rounds = values / static_cast<long long>(labels.size()) + 1;
    std::vector<uint8_t> records;
    records.reserve(static_cast<size_t>(values) * 26);
    for (long long i = 0; i < values; ++i) {
        const double x =
            end - static_cast<double>(rounds - i / labels.size()) * kInterval / 86400.0;
        const double y = static_cast<double>(i % 100);
        uint64_t bits = 0;
        Put(records, 220, 4);
        Put(records, 18, 4);
        Put(records, static_cast<uint64_t>(i % labels.size()), 2);
        std::memcpy(&bits, &x, 8);
        Put(records, bits, 8);
        std::memcpy(&bits, &y, 8);
        Put(records, bits, 8);
    }
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) &&
           file.write(reinterpret_cast<const char *>(records.data()),
                      static_cast<qint64>(records.size())) == static_cast<qint64>(records.size());
}

long long ValuesInFile(const QString &fileName)
{
    TSaveItNew reader;
    reader.FileName = fileName;
    reader.LoadFile();
    long long points = 0;
    for (const auto &object : reader.Objects())
        if (auto *p = dynamic_cast<TParameterSerie *>(object.get()); p && p->Serie())
            points += static_cast<long long>(p->Serie()->DataSet()->Count());
    return points;
}

struct TRunResult
{
    bool Sound = false;
    long long WarmUpMessages = 0;
    double WarmUpCpu = 0;
    long long Messages = 0;
    double Cpu = 0;
    long long StoredInFullFile = -1;
};

TRunResult Run(const QString &root, const TOptions &options, long long valuesBefore)
{
    TRunResult result;
    const QString qwd = root + "/qwd/";
    const QString debug = root + "/debug/";
    for (const QString &folder : {root + "/registry", root + "/home", root + "/run", qwd, debug})
        QDir().mkpath(folder);
    QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    THL7MessageBuilder builder([] { return QDateTime::currentDateTime(); });
    const TTestPatient &first = Patients().front();
    const QString fullFile =
        qwd + "DATA/" + QString::fromStdString(first.Id) + "/" + MonitorWord + MonitorFileExtension;
    if (valuesBefore > 0) {
        QDir().mkpath(QFileInfo(fullFile).path());
        if (!MakeFullFile(fullFile, builder.BuildMessage(first.Entry, 0, true), first,
                          valuesBefore)) {
            std::fprintf(stderr, "collector_cpu_bench: cannot make %s\n", qPrintable(fullFile));
            return result;
        }
    }

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, CentralStationPort)) {
        std::fprintf(stderr, "collector_cpu_bench: cannot listen on port %d: %s\n",
                     CentralStationPort, qPrintable(server.errorString()));
        return result;
    }
    {
        QFile settings(root + "/registry/HKEY_CURRENT_USER.reg");
        if (!settings.open(QIODevice::WriteOnly))
            return result;
        const QString text =
            QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                           "[HKEY_CURRENT_USER\\SOFTWARE\\Orvelund\\Lumiscan\\External "
                           "Collect\\1.0\\Quorvitane]\r\n"
                           "\"DataSourceIsCentralStation\"=dword:00000001\r\n"
                           "\"IsAddress\"=dword:00000001\r\n"
                           "\"IPString\"=\"127.0.0.1\"\r\n"
                           "\"AutoStart\"=dword:00000001\r\n"
                           "\"AutoCreate\"=dword:00000001\r\n"
                           "\"Interval\"=dword:%1\r\n"
                           "\"DebugFolder\"=\"%2\"\r\n\r\n"
                           "[HKEY_CURRENT_USER\\Software\\Orvelund\\Tesselward\\2.0\\File "
                           "Paths]\r\n"
                           "\"QWDData\"=\"%3\"\r\n")
                .arg(kInterval, 8, 16, QChar('0'))
                .arg(debug, qwd);
        settings.write(text.toUtf8());
    }

    QProcess collector;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVITANE_REGISTRY_DIR", root + "/registry");
    env.insert("HOME", root + "/home");
    env.insert("XDG_RUNTIME_DIR", root + "/run");
    env.insert("XDG_CONFIG_HOME", root + "/home/.config");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    collector.setProcessEnvironment(env);
    collector.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    collector.setStandardOutputFile(QProcess::nullDevice());
    collector.start(QCoreApplication::applicationDirPath() + "/quorvitane-collect", {"NOTESSEL"});
    if (!collector.waitForStarted(10000)) {
        std::fprintf(stderr, "collector_cpu_bench: the collector does not start\n");
        return result;
    }

    QElapsedTimer clock;
    clock.start();
    QTcpSocket *link = nullptr;
    while (!link && clock.elapsed() < 30000 && collector.state() == QProcess::Running) {
        if (server.waitForNewConnection(100))
            link = server.nextPendingConnection();
        QCoreApplication::processEvents();
    }
    if (!link) {
        std::fprintf(stderr, "collector_cpu_bench: the collector does not connect\n");
        collector.kill();
        collector.waitForFinished(5000);
        return result;
    }

    // Messages in turn, one every 0.25 s, for the warm-up and the measured
    // seconds.
    const double cpuAtStart = CpuSeconds(collector.processId());
    long long sent = 0;
    double cpuAtMeasure = 0;
    long long sentAtMeasure = 0;
    const qint64 total = static_cast<qint64>(kWarmUpSeconds + options.Seconds) * 1000;
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < total && collector.state() == QProcess::Running &&
           link->state() == QAbstractSocket::ConnectedState) {
        if (sentAtMeasure == 0 && run.elapsed() >= kWarmUpSeconds * 1000) {
            cpuAtMeasure = CpuSeconds(collector.processId());
            sentAtMeasure = sent;
        }
        const std::size_t patient = static_cast<std::size_t>(sent) % Patients().size();
        const std::string frame =
            builder.BuildMessage(Patients()[patient].Entry, static_cast<int>(patient), true);
        link->write(frame.data(), static_cast<qint64>(frame.size()));
        link->flush();
        ++sent;
        Wait(static_cast<int>(sent * kMessageEveryMs - run.elapsed()));
    }
    // Every message sent is handled before the clock is read.
    Wait(1000);
    const double cpuAtEnd = CpuSeconds(collector.processId());
    const bool ran = collector.state() == QProcess::Running && sentAtMeasure > 0 &&
                     cpuAtStart >= 0 && cpuAtMeasure >= 0 && cpuAtEnd >= 0;

    // A collecting collector hides at the first notice and ends at the
    // second.
    for (int notice = 0; notice < 2 && collector.state() == QProcess::Running; ++notice) {
        ::kill(static_cast<pid_t>(collector.processId()), SIGTERM);
        collector.waitForFinished(5000);
    }
    if (collector.state() != QProcess::NotRunning) {
        collector.kill();
        collector.waitForFinished(5000);
    }
    if (!ran) {
        std::fprintf(stderr, "collector_cpu_bench: the collector ended early or cannot be "
                             "measured\n");
        return result;
    }
    result.WarmUpMessages = sentAtMeasure;
    result.WarmUpCpu = cpuAtMeasure - cpuAtStart;
    result.Messages = sent - sentAtMeasure;
    result.Cpu = cpuAtEnd - cpuAtMeasure;
    result.StoredInFullFile = QFile::exists(fullFile) ? ValuesInFile(fullFile) : 0;
    result.Sound = result.Messages > 0;
    return result;
}

void Print(const char *what, const TRunResult &r)
{
    std::printf("%-28s warm-up %5lld messages %8.1f ms CPU; measured %5lld messages %8.1f ms CPU: "
                "%6.3f ms per message\n",
                what, r.WarmUpMessages, r.WarmUpCpu * 1e3, r.Messages, r.Cpu * 1e3,
                r.Cpu * 1e3 / static_cast<double>(r.Messages));
}

} // namespace

int main(int argc, char **argv)
{
    TOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: collector_cpu_bench [--values N] [--seconds S (up to 3600)] "
                             "[--rounds R] [--folder DIR]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    InitializeFramework();
    if (!QFile::exists(QCoreApplication::applicationDirPath() + "/quorvitane-collect")) {
        std::fprintf(stderr, "collector_cpu_bench: build quorvitane-collect first\n");
        return 2;
    }
    std::printf("%zu patients, a message every %d ms, interval %d s; %d s warm-up, %d s "
                "measured per run\n\n",
                Patients().size(), kMessageEveryMs, kInterval, kWarmUpSeconds, options.Seconds);
    std::fflush(stdout);

    // The two kinds take turns; the load of other programs only ever adds
    // to a run's CPU time, so each kind's lowest figure counts.
    double lowest[2] = {0, 0};
    bool stored = true;
    for (int round = 0; round < options.Rounds; ++round) {
        for (int kind = 0; kind < 2; ++kind) {
            QTemporaryDir folder(options.Folder + "/collector-cpu-bench-XXXXXX");
            if (!folder.isValid()) {
                std::fprintf(stderr, "collector_cpu_bench: cannot make a folder in %s\n",
                             qPrintable(options.Folder));
                return 2;
            }
            const TRunResult r = Run(folder.path(), options, kind == 0 ? 0 : options.Values);
            if (!r.Sound)
                return 1;
            const std::string what =
                kind == 0 ? std::string("empty files")
                          : "one file of " + std::to_string(options.Values) + " values";
            Print(what.c_str(), r);
            std::fflush(stdout);
            const double perMessage = r.Cpu / static_cast<double>(r.Messages);
            if (round == 0 || perMessage < lowest[kind])
                lowest[kind] = perMessage;
            if (kind == 1 && r.StoredInFullFile <= options.Values) {
                std::printf("the full file holds %lld values, fewer than before the run\n",
                            r.StoredInFullFile);
                stored = false;
            }
        }
    }
    std::printf("\nlowest CPU per message: %.3f ms with empty files, %.3f ms with the full file: "
                "%.3f of it\n",
                lowest[0] * 1e3, lowest[1] * 1e3, lowest[1] / lowest[0]);
    return stored ? 0 : 1;
}
