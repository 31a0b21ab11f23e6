// The real collector program as a unit pays for it: fed by a central
// station of this program's own (P patients with K parameters each, the
// patients in turn at a steady rate, every message stored), it runs with
// empty data folders, with the first patient's monitor data file holding N
// values beforehand and with every patient's file holding N values, its
// window hidden when collecting starts (as a unit's collector mostly runs),
// and once more with empty files and its window shown, in turn R times.
// For each run the collector's CPU time (the whole process, all threads,
// user and system, from its start) is taken
// - at start-up: when every patient's file holds a value of this run;
// - over the steady part: from one second after start-up to the end, per
//   message;
// - over the whole run, start-up included, per message.
// Beside them, measured in the same run:
// - a python-hl7 pipeline (hl7_pipeline.py beside this file) that frames,
//   parses and appends the values of the same messages to a file, as a
//   process of its own, from its start and over its steady part;
// - a plain read() of the large files into one buffer used again (warm
//   cache).
// Each kind's lowest figure counts, since the load of other programs only
// ever adds to CPU time; the ratios are printed with their bars.
//
//   build/bin/collector_cpu_bench [--patients P] [--parameters K] [--values N]
//       [--seconds S] [--rate M] [--rounds R] [--folder DIR] [--python PATH]
//
// With --new-patients N it measures instead what a unit's collector starting
// fresh pays when N patients it never heard of send their first messages at
// once: the collector's CPU time from its start until every one has a
// stored value (and the part after the first messages), beside the same
// for 3 new patients, the lowest of R runs each.
//
//   build/bin/collector_cpu_bench --new-patients N [--parameters K]
//       [--rounds R] [--folder DIR]
//
// The collector runs offscreen without the data product, on a private
// registry, home and runtime folder. This program listens on the central
// station's port 8000, as the simulator does: nothing else may listen there
// meanwhile. The pipeline needs python-hl7: when PATH (default
// /usr/bin/python3) cannot import it, the Debian package python3-hl7 is
// installed with apt-get first.

#include "benchmarks/support/bench_support.h"
#include "collector/engine/DataSource.h"
#include "collector/engine/Storage.h"
#include "collector/protocol/Hl7Segments.h"
#include "framework/plot/LineSerie.h"
#include "framework/save/FrameworkInit.h"
#include "framework/save/SaveITNew.h"
#include "framework/stream/Identity.h"
#include "simulator/HL7MessageBuilder.h"
#include "tests/support/program_environment.h"
#include "tests/support/settings_file.h"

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
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef QUORVITANE_PIPELINE_SCRIPT
#define QUORVITANE_PIPELINE_SCRIPT "hl7_pipeline.py"
#endif

namespace {

struct TOptions
{
    int Patients = 40;
    int Parameters = 20;
    long long Values = 1000000;
    int Seconds = 60;
    int Rate = 40; // messages per second
    int Rounds = 3;
    int NewPatients = 0; // 0: the runs at a steady rate
    QString Folder = QDir::tempPath();
    QString Python = "/usr/bin/python3";
};

bool ParseOptions(int argc, char **argv, TOptions &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        if (arg == "--folder") {
            options.Folder = QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        if (arg == "--python") {
            options.Python = QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        char *end = nullptr;
        errno = 0;
        const long long n = std::strtoll(argv[++i], &end, 10);
        if (errno != 0 || end == argv[i] || *end != '\0' || n <= 0)
            return false;
        if (arg == "--values" && n <= 100000000)
            options.Values = n;
        else if (arg == "--patients" && n <= 1000)
            options.Patients = static_cast<int>(n);
        else if (arg == "--parameters" && n <= 200)
            options.Parameters = static_cast<int>(n);
        else if (arg == "--seconds" && n >= 10 && n <= 3600)
            options.Seconds = static_cast<int>(n);
        else if (arg == "--rate" && n <= 1000)
            options.Rate = static_cast<int>(n);
        else if (arg == "--rounds" && n <= 100)
            options.Rounds = static_cast<int>(n);
        else if (arg == "--new-patients" && n <= 1000)
            options.NewPatients = static_cast<int>(n);
        else
            return false;
    }
    return true;
}

// Labels, codes and units as central stations send them.
struct TParameterRow
{
    const char *Code;
    const char *Unit;
    double Base;
};

const TParameterRow kRows[] = {
    {"92^RR^SDN", "bpm", 30},         {"44^PULSE^SDN", "bpm", 80},
    {"1204^inAGT^SDN", "%", 23.3},    {"1200^etAGT^SDN", "%", 21.3},
    {"0002-4182^HR^MDIL", "bpm", 60}, {"0002-513c^TV^MDIL", "l", 1.4},
    {"65^ABP S^SDN", "mmHg", 119},    {"66^ABP D^SDN", "mmHg", 71},
    {"67^ABP M^SDN", "mmHg", 90},     {"1105^UVP S^SDN", "mmHg", 26.7},
    {"1106^UVP D^SDN", "mmHg", 6.7},  {"1107^UVP M^SDN", "mmHg", 11.7},
    {"124^C.O.^SDN", "l/min", 5.8},   {"89^NBP S^SDN", "mmHg", 116},
    {"90^NBP D^SDN", "mmHg", 80},     {"91^NBP M^SDN", "mmHg", 95},
    {"1025^P5 S^SDN", "mmHg", 200},   {"1026^P5 D^SDN", "mmHg", 100},
    {"1027^P5 M^SDN", "mmHg", 150},   {"1412^UrpH^SDN", "", 8.35},
};
constexpr int kRowCount = static_cast<int>(sizeof kRows / sizeof kRows[0]);

std::string PatientId(int patient)
{
    return std::to_string(100001 + patient);
}

std::string PatientName(int patient)
{
    return "Patient" + std::to_string(patient + 1) + " Test";
}

// Patient `patient`'s message number `n`, framed, observed at `when`.
std::string Message(const TOptions &options, int patient, long long n, const QDateTime &when)
{
    const std::string stamp = THL7MessageBuilder::TimeStamp(when);
    std::string message = "MSH|^~\\&|||||||ORU|" + stamp + "|P|2.3\r";
    message += THL7MessageBuilder::BuildPID(PatientId(patient), PatientName(patient));
    const std::string bed = std::to_string(patient + 1);
    message += THL7MessageBuilder::BuildPV1("Bed " + bed, "1", bed);
    message += THL7MessageBuilder::BuildOBR(stamp);
    for (int k = 0; k < options.Parameters; ++k) {
        const TParameterRow &row = kRows[k % kRowCount];
        std::string code = row.Code;
        if (k >= kRowCount) // more than the table: labels of their own
            code = std::to_string(2000 + k) + "^X" + std::to_string(k) + "^SDN";
        char value[32];
        std::snprintf(value, sizeof value, "%.1f",
                      row.Base + static_cast<double>((n + k) % 10) * 0.1);
        message += THL7MessageBuilder::BuildOBX(code, "0", value, row.Unit, "", "", false);
    }
    THL7MessageBuilder::FrameMessage(message);
    return message;
}

double ProcessCpuSeconds(qint64 pid)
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
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (timer.elapsed() < ms)
            QThread::usleep(500);
    } while (timer.elapsed() < ms);
}

// Days since 30 December 1899 of a local date and time.
double DaysOf(const QDateTime &time)
{
    return static_cast<double>(QDate(1899, 12, 30).daysTo(time.date())) +
           time.time().msecsSinceStartOfDay() / 86400000.0;
}

// A patient's file as a collector that ran before left it: the definitions
// of the messages, in their order, and `values` values after them, 10 s
// apart, ending an hour ago.
bool MakeFullFile(const QString &fileName, const TOptions &options, int patient)
{
    TSaveItNew save;
    save.FileName = fileName;
    save.OpenMonitorFile(MonitorWord, "", PatientId(patient), PatientName(patient), false);
    std::vector<TParameterDefinition> definitions;
    const std::string frame = Message(options, patient, 0, QDateTime::currentDateTime());
    for (const std::string &line : SplitSegmentLines(frame.substr(1))) {
        if (line.rfind("OBX", 0) != 0)
            continue;
        const TObxValue obx = ReadObx(line);
        definitions.push_back({static_cast<uint16_t>(definitions.size()), TrimControls(obx.Label),
                               "", "", "", obx.Unit});
    }
    save.AddParameters(definitions);
    const auto count = static_cast<long long>(definitions.size());
    const double end = DaysOf(QDateTime::currentDateTime()) - 1.0 / 24;
    const long long rounds = options.Values / count + 1;
    std::vector<uint8_t> records;
    records.reserve(static_cast<size_t>(options.Values) * 26);
    for (long long i = 0; i < options.Values; ++i)
        bench::PutValueRecord(records, static_cast<uint16_t>(i % count),
                              end - static_cast<double>(rounds - i / count) * 10 / 86400.0,
                              static_cast<double>(i % 100));
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) &&
           file.write(reinterpret_cast<const char *>(records.data()),
                      static_cast<qint64>(records.size())) == static_cast<qint64>(records.size());
}

// Whether the file ends in a value observed at or after `since`.
bool EndsInValueSince(const QByteArray &path, double since)
{
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    uint8_t last[26];
    struct stat st;
    bool fresh = false;
    if (fstat(fd, &st) == 0 && st.st_size >= 26 &&
        pread(fd, last, sizeof last, st.st_size - 26) == static_cast<ssize_t>(sizeof last)) {
        int32_t type = 0, size = 0;
        double x = 0;
        std::memcpy(&type, last, 4);
        std::memcpy(&size, last + 4, 4);
        std::memcpy(&x, last + 10, 8);
        fresh = type == 220 && size == 18 && x >= since;
    }
    close(fd);
    return fresh;
}

// read() of the files into one buffer used again, warm; CPU seconds. A
// pass beforehand sizes the buffer and warms the cache.
double PlainRead(const std::vector<QByteArray> &paths)
{
    std::vector<uint8_t> buffer;
    for (const QByteArray &path : paths)
        if (!bench::ReadInto(path, buffer))
            return -1;
    const double start = bench::ThreadCpuSeconds();
    for (const QByteArray &path : paths)
        bench::ReadInto(path, buffer);
    return bench::ThreadCpuSeconds() - start;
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

struct TFigures
{
    bool Sound = false;
    double StartUpCpu = 0;     // s
    double StartUpSeconds = 0; // wall, from the collector's start
    long long Messages = 0;
    double WholeCpu = 0; // s
    long long SteadyMessages = 0;
    double SteadyCpu = 0; // s

    double Whole() const { return WholeCpu / static_cast<double>(Messages); }
    double Steady() const { return SteadyCpu / static_cast<double>(SteadyMessages); }
};

// The folders of one run in `root`: the private registry, home and runtime
// folder (the owner's alone, as the system makes it), the data product's
// folder and the debug folder.
void MakeRunFolders(const QString &root, const QString &qwd, const QString &debug)
{
    for (const QString &folder : {root + "/registry", root + "/home", root + "/run", qwd, debug})
        QDir().mkpath(folder);
    QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// `hide`: the window goes behind the tray icon (or is minimised) when
// collecting starts, as a unit's collector mostly runs.
void WriteSettings(const QString &root, const QString &qwd, const QString &debug, bool hide)
{
    TSettingsFile::LocalCentralStation()
        .Set(Setting::AutoHide, hide)
        .Set(Setting::UseQuorvitaneSettings, true)
        .Set(Setting::DebugFolder, debug)
        .DataProductFolder(qwd)
        .WriteTo(root + "/registry");
}

QString DataFile(const QString &qwd, int patient)
{
    return qwd + "DATA/" + QString::fromStdString(PatientId(patient)) + "/" + MonitorWord +
           MonitorFileExtension;
}

// The real collector on the private registry, home and runtime folder of
// `root`, offscreen and without the data product, and the central station's
// end of its link.
class TCollectorProcess
{
public:
    ~TCollectorProcess() { Stop(); }

    // Starts the collector and waits for its connection; null when it does
    // not start or connect (said on stderr).
    QTcpSocket *Start(const QString &root, const QString &debug)
    {
        if (!server_.listen(QHostAddress::LocalHost, CentralStationPort)) {
            std::fprintf(stderr, "collector_cpu_bench: cannot listen on port %d: %s\n",
                         CentralStationPort, qPrintable(server_.errorString()));
            return nullptr;
        }
        process_.setProcessEnvironment(PrivateProgramEnvironment(root));
        // Said only when the run fails.
        process_.setStandardErrorFile(debug + "stderr.txt");
        process_.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer sinceStart;
        sinceStart.start();
        process_.start(QCoreApplication::applicationDirPath() + "/quorvitane-collect",
                       {"NOTESSEL"});
        if (!process_.waitForStarted(10000)) {
            std::fprintf(stderr, "collector_cpu_bench: the collector does not start\n");
            return nullptr;
        }
        QTcpSocket *link = nullptr;
        while (!link && sinceStart.elapsed() < 30000 && Running()) {
            if (server_.waitForNewConnection(20))
                link = server_.nextPendingConnection();
            QCoreApplication::processEvents();
        }
        if (!link)
            std::fprintf(stderr, "collector_cpu_bench: the collector does not connect\n");
        return link;
    }

    qint64 Pid() const { return process_.processId(); }
    bool Running() const { return process_.state() == QProcess::Running; }

    // A collecting collector hides at the first notice and ends at the
    // second.
    void Stop()
    {
        for (int notice = 0; notice < 2 && Running(); ++notice) {
            ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
            process_.waitForFinished(5000);
        }
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    QTcpServer server_;
    QProcess process_;
};

// One run of the collector in `root`; `full` files are moved in before and
// back, cut to their size before, after.
TFigures RunCollector(const QString &root, const TOptions &options,
                      const std::vector<QString> &full, bool hide)
{
    TFigures result;
    const QString qwd = root + "/qwd/";
    const QString debug = root + "/debug/";
    MakeRunFolders(root, qwd, debug);
    // The large files moved in go back whatever happens, each cut to its
    // size before.
    struct TGiveBack
    {
        const std::vector<QString> &Full;
        QString Qwd;
        std::vector<qint64> Sizes;
        ~TGiveBack()
        {
            for (size_t p = 0; p < Sizes.size(); ++p) {
                const QString name = DataFile(Qwd, static_cast<int>(p));
                QFile::resize(name, Sizes[p]);
                QFile::rename(name, Full[p]);
            }
        }
    } giveBack{full, qwd, {}};
    std::vector<QByteArray> paths;
    for (int p = 0; p < options.Patients; ++p) {
        const QString name = DataFile(qwd, p);
        paths.push_back(QFile::encodeName(name));
        if (static_cast<size_t>(p) < full.size()) {
            QDir().mkpath(QFileInfo(name).path());
            const qint64 size = QFileInfo(full[static_cast<size_t>(p)]).size();
            if (!QFile::rename(full[static_cast<size_t>(p)], name))
                return result;
            giveBack.Sizes.push_back(size);
        }
    }
    WriteSettings(root, qwd, debug, hide);

    TCollectorProcess collector;
    QElapsedTimer sinceStart;
    const double since = DaysOf(QDateTime::currentDateTime()) - 2.0 / 86400;
    sinceStart.start();
    QTcpSocket *link = collector.Start(root, debug);
    if (!link)
        return result;
    const qint64 pid = collector.Pid();

    // The patients in turn at the rate, for the run's seconds; the files
    // are watched until each holds a value of this run.
    std::vector<bool> stored(static_cast<size_t>(options.Patients), false);
    int storedCount = 0;
    long long sent = 0;
    long long sentAtSteady = -1;
    double cpuAtSteady = 0;
    qint64 steadyFrom = -1;
    const long long total = static_cast<long long>(options.Seconds) * options.Rate;
    QElapsedTimer run;
    run.start();
    while (sent < total && collector.Running() &&
           link->state() == QAbstractSocket::ConnectedState) {
        const int patient = static_cast<int>(sent % options.Patients);
        const std::string frame =
            Message(options, patient, sent / options.Patients, QDateTime::currentDateTime());
        link->write(frame.data(), static_cast<qint64>(frame.size()));
        link->flush();
        ++sent;
        if (storedCount < options.Patients) {
            for (int p = 0; p < options.Patients; ++p)
                if (!stored[static_cast<size_t>(p)] &&
                    EndsInValueSince(paths[static_cast<size_t>(p)], since)) {
                    stored[static_cast<size_t>(p)] = true;
                    ++storedCount;
                }
            if (storedCount == options.Patients) {
                result.StartUpCpu = ProcessCpuSeconds(pid);
                result.StartUpSeconds = static_cast<double>(sinceStart.elapsed()) / 1000;
                steadyFrom = run.elapsed() + 1000;
            }
        }
        if (sentAtSteady < 0 && steadyFrom >= 0 && run.elapsed() >= steadyFrom) {
            cpuAtSteady = ProcessCpuSeconds(pid);
            sentAtSteady = sent;
        }
        Wait(static_cast<int>(sent * 1000 / options.Rate - run.elapsed()));
    }
    // Every message sent is handled before the clock is read.
    Wait(1000);
    const double cpuAtEnd = ProcessCpuSeconds(pid);
    const bool ran =
        collector.Running() && sent == total && sentAtSteady > 0 && cpuAtSteady > 0 && cpuAtEnd > 0;

    collector.Stop();
    if (!ran) {
        std::fprintf(stderr,
                     "collector_cpu_bench: the collector ended early, did not store "
                     "for every patient or cannot be measured (%d of %d stored)\n",
                     storedCount, options.Patients);
        return result;
    }
    // Every message stored: each large file grew by whole values.
    for (size_t p = 0; p < full.size(); ++p) {
        const qint64 grown = QFileInfo(QString::fromLocal8Bit(paths[p])).size() - giveBack.Sizes[p];
        if (grown <= 0 || grown % 26 != 0) {
            std::fprintf(stderr, "collector_cpu_bench: patient %zu's file grew by %lld bytes\n", p,
                         static_cast<long long>(grown));
            return result;
        }
    }
    result.Messages = sent;
    result.WholeCpu = cpuAtEnd;
    result.SteadyMessages = sent - sentAtSteady;
    result.SteadyCpu = cpuAtEnd - cpuAtSteady;
    result.Sound = true;
    return result;
}

// What a fresh collector pays when `Patients` patients it never heard of
// send their first messages at once.
struct TNewPatientsFigures
{
    bool Sound = false;
    int Patients = 0;
    double Cpu = 0;       // s, from the collector's start until each has a value
    double CpuBefore = 0; // s, of it before the first messages
    double Seconds = 0;   // wall, from the first messages until each has a value
    int Bursts = 0;       // the messages of every patient sent this often
};

constexpr int kBaselineNewPatients = 3;
constexpr int kIntervalsToFirstValue = 3;

// A fresh collector (no patient folders, no patient list) in `root`; once it
// connects, every one of `count` patients sends a message at once, again at
// each collect interval, until every patient's file holds a value or three
// intervals passed.
TNewPatientsFigures RunNewPatients(const QString &root, const TOptions &options, int count)
{
    TNewPatientsFigures result;
    result.Patients = count;
    const QString qwd = root + "/qwd/";
    const QString debug = root + "/debug/";
    MakeRunFolders(root, qwd, debug);
    WriteSettings(root, qwd, debug, true);
    std::vector<QByteArray> paths;
    for (int p = 0; p < count; ++p)
        paths.push_back(QFile::encodeName(DataFile(qwd, p)));

    TCollectorProcess collector;
    QTcpSocket *link = collector.Start(root, debug);
    if (!link)
        return result;
    const qint64 pid = collector.Pid();
    const qint64 interval = static_cast<qint64>(Setting::Interval.Default) * 1000;
    const double since = DaysOf(QDateTime::currentDateTime()) - 2.0 / 86400;
    result.CpuBefore = ProcessCpuSeconds(pid);
    std::vector<bool> stored(static_cast<size_t>(count), false);
    int storedCount = 0;
    QElapsedTimer clock;
    clock.start();
    for (int burst = 0; burst <= kIntervalsToFirstValue && storedCount < count; ++burst) {
        std::string bytes;
        for (int p = 0; p < count; ++p)
            bytes += Message(options, p, burst, QDateTime::currentDateTime());
        link->write(bytes.data(), static_cast<qint64>(bytes.size()));
        link->flush();
        result.Bursts = burst + 1;
        while (storedCount < count && clock.elapsed() < (burst + 1) * interval &&
               collector.Running() && link->state() == QAbstractSocket::ConnectedState) {
            Wait(5);
            for (int p = 0; p < count; ++p)
                if (!stored[static_cast<size_t>(p)] &&
                    EndsInValueSince(paths[static_cast<size_t>(p)], since)) {
                    stored[static_cast<size_t>(p)] = true;
                    ++storedCount;
                }
            if (storedCount == count) {
                result.Cpu = ProcessCpuSeconds(pid);
                result.Seconds = static_cast<double>(clock.elapsed()) / 1000;
            }
        }
    }
    result.Sound = storedCount == count && result.Cpu > 0 && result.CpuBefore > 0 &&
                   result.Seconds <= static_cast<double>(kIntervalsToFirstValue * interval) / 1000;
    if (!result.Sound)
        std::fprintf(stderr,
                     "collector_cpu_bench: %d of %d new patients had a value within %d "
                     "intervals\n",
                     storedCount, count, kIntervalsToFirstValue);
    return result;
}

void PrintNewPatients(const TNewPatientsFigures &r)
{
    std::printf("%5d new patients: every one with a value %6.3f s after the first messages "
                "(%d burst(s)); %7.1f ms CPU from the start, %7.1f ms of it after the first "
                "messages\n",
                r.Patients, r.Seconds, r.Bursts, r.Cpu * 1e3, (r.Cpu - r.CpuBefore) * 1e3);
    std::fflush(stdout);
}

// Each count's run of the least CPU time from the start, in turn R times.
int NewPatientsBench(const TOptions &options, const QString &work)
{
    std::printf("%d new patients announced at once, %d parameters each, against %d; lowest "
                "of %d runs each\n",
                options.NewPatients, options.Parameters, kBaselineNewPatients, options.Rounds);
    std::fflush(stdout);
    TNewPatientsFigures best[2];
    const int counts[2] = {kBaselineNewPatients, options.NewPatients};
    for (int round = 0; round < options.Rounds; ++round)
        for (int which = 0; which < 2; ++which) {
            QTemporaryDir folder(work + "/new-XXXXXX");
            const TNewPatientsFigures r = RunNewPatients(folder.path(), options, counts[which]);
            if (!r.Sound)
                return 1;
            PrintNewPatients(r);
            if (round == 0 || r.Cpu < best[which].Cpu)
                best[which] = r;
        }
    std::printf("\n%d against %d new patients, CPU from the collector's start: %6.2f times "
                "(at most 10); after the first messages only: %.2f times\n",
                options.NewPatients, kBaselineNewPatients, best[1].Cpu / best[0].Cpu,
                (best[1].Cpu - best[1].CpuBefore) / (best[0].Cpu - best[0].CpuBefore));
    return 0;
}

bool PythonHasHl7(const QString &python)
{
    QProcess check;
    check.start(python, {"-c", "import hl7"});
    return check.waitForFinished(30000) && check.exitStatus() == QProcess::NormalExit &&
           check.exitCode() == 0;
}

bool EnsurePythonHl7(const QString &python)
{
    if (PythonHasHl7(python))
        return true;
    std::printf("installing python3-hl7 for the pipeline ...\n");
    std::fflush(stdout);
    int status = std::system("DEBIAN_FRONTEND=noninteractive apt-get install -y -q python3-hl7 "
                             ">/dev/null 2>&1 || (apt-get update -q >/dev/null 2>&1 && "
                             "DEBIAN_FRONTEND=noninteractive apt-get install -y -q python3-hl7 "
                             ">/dev/null 2>&1)");
    return status == 0 && PythonHasHl7(python);
}

// One run of the pipeline over `stream`; its own CPU time from start.
TFigures RunPipeline(const TOptions &options, const QString &stream, const QString &folder)
{
    TFigures result;
    const QByteArray python = QFile::encodeName(options.Python);
    const QByteArray script = QUORVITANE_PIPELINE_SCRIPT;
    const QByteArray streamName = QFile::encodeName(stream);
    const QByteArray folderName = QFile::encodeName(folder);
    // After one round every patient's file exists.
    const std::string warm = std::to_string(options.Patients);
    int out[2];
    if (pipe(out) != 0)
        return result;
    const pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(python.constData(), python.constData(), script.constData(), streamName.constData(),
              folderName.constData(), warm.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char chunk[256];
    ssize_t n;
    while ((n = read(out[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return result;
    long long handled = 0;
    double atWarm = 0, atEnd = 0;
    if (std::sscanf(text.c_str(), "%lld %lf %lf", &handled, &atWarm, &atEnd) != 3)
        return result;
    const auto seconds = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    result.Messages = handled;
    result.WholeCpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    result.SteadyMessages = handled - std::stoll(warm);
    result.SteadyCpu = atEnd - atWarm;
    // Until every patient's file holds a value, as for the collector.
    result.StartUpCpu = result.WholeCpu - (atEnd - atWarm);
    result.Sound = handled > 0 && result.SteadyMessages > 0;
    return result;
}

void Keep(TFigures &best, const TFigures &r, bool first)
{
    if (first) {
        best = r;
        return;
    }
    best.StartUpCpu = std::min(best.StartUpCpu, r.StartUpCpu);
    best.StartUpSeconds = std::min(best.StartUpSeconds, r.StartUpSeconds);
    if (r.Whole() < best.Whole()) {
        best.WholeCpu = r.WholeCpu;
        best.Messages = r.Messages;
    }
    if (r.Steady() < best.Steady()) {
        best.SteadyCpu = r.SteadyCpu;
        best.SteadyMessages = r.SteadyMessages;
    }
}

void PrintRun(const char *what, const TFigures &r)
{
    std::printf("%-26s start-up %8.1f ms CPU (%5.1f s); %6lld messages: whole %6.3f ms, steady "
                "%6.3f ms CPU per message\n",
                what, r.StartUpCpu * 1e3, r.StartUpSeconds, r.Messages, r.Whole() * 1e3,
                r.Steady() * 1e3);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    TOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: collector_cpu_bench [--patients P] [--parameters K] "
                             "[--values N] [--seconds S (10 to 3600)] [--rate M (messages per "
                             "second)] [--rounds R] [--folder DIR] [--python PATH]\n"
                             "       collector_cpu_bench --new-patients N (1 to 1000) "
                             "[--parameters K] [--rounds R] [--folder DIR]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    InitializeFramework();
    if (!QFile::exists(QCoreApplication::applicationDirPath() + "/quorvitane-collect")) {
        std::fprintf(stderr, "collector_cpu_bench: build quorvitane-collect first\n");
        return 2;
    }
    QTemporaryDir work(options.Folder + "/collector-cpu-bench-XXXXXX");
    if (!work.isValid()) {
        std::fprintf(stderr, "collector_cpu_bench: cannot make a folder in %s\n",
                     qPrintable(options.Folder));
        return 2;
    }
    if (options.NewPatients > 0)
        return NewPatientsBench(options, work.path());
    const bool python = EnsurePythonHl7(options.Python);
    if (!python)
        std::printf("python-hl7 is not available to %s: the pipeline is left out\n",
                    qPrintable(options.Python));
    std::printf("%d patients x %d parameters, %d messages/s, every message stored, %d s per run; "
                "lowest of %d runs of each kind\n",
                options.Patients, options.Parameters, options.Rate, options.Seconds,
                options.Rounds);
    std::fflush(stdout);

    // The large files, made once; each run moves them in and cuts them
    // back to this size after it.
    std::vector<QString> full;
    std::vector<QByteArray> fullPaths;
    QDir().mkpath(work.path() + "/full");
    for (int p = 0; p < options.Patients; ++p) {
        const QString name =
            work.path() + "/full/" + QString::fromStdString(PatientId(p)) + MonitorFileExtension;
        if (!MakeFullFile(name, options, p)) {
            std::fprintf(stderr, "collector_cpu_bench: cannot make %s\n", qPrintable(name));
            return 2;
        }
        full.push_back(name);
        fullPaths.push_back(QFile::encodeName(name));
    }
    // The pipeline's messages: as many as a run of the collector sends.
    const QString stream = work.path() + "/stream.bin";
    {
        QFile file(stream);
        if (!file.open(QIODevice::WriteOnly))
            return 2;
        const QDateTime start = QDateTime::currentDateTime();
        const long long total = static_cast<long long>(options.Seconds) * options.Rate;
        for (long long n = 0; n < total; ++n) {
            const std::string frame =
                Message(options, static_cast<int>(n % options.Patients), n / options.Patients,
                        start.addMSecs(n * 1000 / options.Rate));
            file.write(frame.data(), static_cast<qint64>(frame.size()));
        }
    }

    // Hidden: empty files, the first patient's file large, every file
    // large; shown: empty files; the pipeline.
    constexpr int kKinds = 5;
    constexpr int kPipeline = 4;
    TFigures best[kKinds];
    const std::vector<QString> first(full.begin(), full.begin() + 1);
    double plainRead = 0;
    for (int round = 0; round < options.Rounds; ++round) {
        for (int kind = 0; kind < kKinds; ++kind) {
            if (kind == kPipeline && !python)
                continue;
            QTemporaryDir folder(work.path() + "/run-XXXXXX");
            const TFigures r = kind == kPipeline
                                   ? RunPipeline(options, stream, folder.path())
                                   : RunCollector(folder.path(), options,
                                                  kind == 1   ? first
                                                  : kind == 2 ? full
                                                              : std::vector<QString>{},
                                                  kind != 3);
            if (!r.Sound) {
                std::fprintf(stderr, "collector_cpu_bench: run %d of kind %d failed\n", round,
                             kind);
                return 1;
            }
            const std::string values = std::to_string(options.Values) + " values";
            const std::string what = kind == 0   ? std::string("collector, empty files")
                                     : kind == 1 ? "collector, one file of " + values
                                     : kind == 2 ? "collector, every file of " + values
                                     : kind == 3 ? std::string("collector shown, empty files")
                                                 : std::string("python-hl7 pipeline");
            PrintRun(what.c_str(), r);
            Keep(best[kind], r, round == 0);
        }
        const double read = PlainRead(fullPaths);
        if (round == 0 || read < plainRead)
            plainRead = read;
    }
    const long long stillThere = ValuesInFile(full.front());
    if (stillThere != options.Values) {
        std::fprintf(stderr, "collector_cpu_bench: the first large file holds %lld values\n",
                     stillThere);
        return 1;
    }

    std::printf("\nplain read() of the %d files of %lld values: %.1f ms CPU\n", options.Patients,
                options.Values, plainRead * 1e3);
    if (python) {
        std::printf("python-hl7 pipeline / collector, steady CPU per message:      %6.2f "
                    "(at least 3); window shown %.2f\n",
                    best[kPipeline].Steady() / best[0].Steady(),
                    best[kPipeline].Steady() / best[3].Steady());
        std::printf("python-hl7 pipeline / collector, whole process per message:   %6.2f; "
                    "window shown %.2f\n",
                    best[kPipeline].Whole() / best[0].Whole(),
                    best[kPipeline].Whole() / best[3].Whole());
    }
    std::printf("growth from empty files, whole run, one file of %lld values:    %6.2f (at most "
                "1.2)\n",
                options.Values, best[1].Whole() / best[0].Whole());
    std::printf("growth from empty files, whole run, every file of %lld values:  %6.2f\n",
                options.Values, best[2].Whole() / best[0].Whole());
    std::printf("start-up with every file large beyond one with empty files, per plain read: "
                "%6.2f (at most 3)\n",
                (best[2].StartUpCpu - best[0].StartUpCpu) / plainRead);
    return 0;
}
