// The real collector program as a unit pays for it, beside receivers of
// the same work written with the libraries users already use. One central
// station of this program's own (P patients with K parameters each, the
// patients in turn, one message per patient per second unless --rate says
// otherwise) feeds the same messages at the same time to
// - the real collector on an X server of its own (Xvfb, with a
//   notification area), every message stored;
// - a python-hl7 receiver (hl7_receiver.py beside this file: an asyncio
//   MLLP client that appends each message's numeric values as value records
//   to its patient's file, in one open/append/close);
// - a Node receiver (hl7_receiver.js: net.connect, the frames cut by hand,
//   simple-hl7's parser, the same records), where node is installed.
// The collector runs with empty data folders, with the first patient's
// monitor data file holding N values beforehand and with every patient's
// file holding N values, its window hidden when collecting starts
// (AutoHide, as a unit's collector mostly runs), and once more with empty
// files and its window shown, in turn R times; for each run the X server
// is asked whether the collector's window is hidden, minimised or shown.
// The CPU time of each process (all threads, user and system) is taken
// - at start-up (the collector only): when every patient's file holds a
//   value of this run;
// - over the steady part, the same window for all: from one second after
//   start-up to the end, per message;
// - over the whole run, from the process's start, per message.
// Beside them: a plain read() of the large files into one buffer used
// again (warm cache), and the X server's own CPU time over the steady part.
// Each kind's lowest figure counts, since the load of other programs only
// ever adds to CPU time; the ratios are printed with their bars.
//
// The station sends what a unit's monitors send: heart rate and pulse
// 55-110 bpm, SpO2 88-100 %, respiration 8-30, two temperatures 36.0-39.5
// with one decimal, three arterial pressures of systolic 90-180, diastolic
// 40-100 and mean 60-120 mmHg, tidal volume, cardiac output, anaesthetic
// gas and a pH. Each patient keeps a level of its own for each parameter,
// within the middle half of its range, and each round's value moves around
// it by up to a twelfth of the range, a function of patient, round and
// parameter alone. So the value grid's cells change when it turns to
// another patient, as in a unit, and after each run every value in the
// collector's files (from the round it collects on) and the receivers'
// files (from the first round) is checked against what was sent, with its
// message's time. --station-values repeating sends instead every patient
// the same values, a tenth more each round, ten texts in turn.
//
//   build/bin/collector_cpu_bench [--patients P] [--parameters K] [--values N]
//       [--seconds S] [--rate M] [--rounds R] [--station-values unit|repeating]
//       [--folder DIR] [--python PATH]
//
// With --new-patients N it measures instead what a unit's collector starting
// fresh pays when N patients it never heard of send their first messages at
// once: the collector's CPU time from its start until every one has a
// stored value (and the part after the first messages), beside the same
// for 3 new patients, the lowest of R runs each; the collector runs
// offscreen there.
//
//   build/bin/collector_cpu_bench --new-patients N [--parameters K]
//       [--rounds R] [--folder DIR]
//
// The collector runs without the data product, on a private registry, home
// and runtime folder. This program listens on the central station's port
// 8000, as the simulator does: nothing else may listen there meanwhile.
// What is missing is installed first: Xvfb, x11-utils and trayer, and
// python3-hl7 for PATH (default /usr/bin/python3), with apt-get; simple-hl7
// with npm into this program's build folder.

#include "benchmarks/support/bench_support.h"
#include "collector/engine/DataSource.h"
#include "collector/engine/Storage.h"
#include "collector/protocol/Hl7Segments.h"
#include "framework/plot/LineSerie.h"
#include "framework/save/FrameworkInit.h"
#include "framework/save/SaveITNew.h"
#include "framework/stream/Identity.h"
#include "framework/utility/ResourceTexts.h"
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
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#ifndef QUORVITANE_PYTHON_RECEIVER
#define QUORVITANE_PYTHON_RECEIVER "hl7_receiver.py"
#endif
#ifndef QUORVITANE_NODE_RECEIVER
#define QUORVITANE_NODE_RECEIVER "hl7_receiver.js"
#endif
// Where simple-hl7 goes: node_modules beside the Node receiver.
#ifndef QUORVITANE_NODE_FOLDER
#define QUORVITANE_NODE_FOLDER "."
#endif

namespace {

struct TOptions
{
    int Patients = 40;
    int Parameters = 20;
    long long Values = 1000000;
    int Seconds = 60;
    int Rate = 0; // messages per second; 0: one per patient per second
    int Rounds = 3;
    int NewPatients = 0; // 0: the runs at a steady rate
    // Every patient the same values, ten texts in turn, not a unit's.
    bool RepeatingValues = false;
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
        if (arg == "--station-values") {
            const std::string kind = argv[++i];
            if (kind != "unit" && kind != "repeating")
                return false;
            options.RepeatingValues = kind == "repeating";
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

// What a unit's monitors send, with the range of each parameter's values
// in steps of its last decimal: Low 360, High 395 and 1 decimal are 36.0
// to 39.5.
struct TUnitRow
{
    const char *Code;
    const char *Unit;
    int Low;
    int High;
    int Decimals;
};

const TUnitRow kUnitRows[] = {
    {"0002-4182^HR^MDIL", "bpm", 55, 110, 0},
    {"44^PULSE^SDN", "bpm", 55, 110, 0},
    {"0002-4bb8^SpO2^MDIL", "%", 88, 100, 0},
    {"92^RR^SDN", "bpm", 8, 30, 0},
    {"0002-e014^Tblood^MDIL",
     "\xB0"
     "C",
     360, 395, 1},
    {"0002-e004^Trect^MDIL",
     "\xB0"
     "C",
     360, 395, 1},
    {"65^ABP S^SDN", "mmHg", 90, 180, 0},
    {"66^ABP D^SDN", "mmHg", 40, 100, 0},
    {"67^ABP M^SDN", "mmHg", 60, 120, 0},
    {"89^NBP S^SDN", "mmHg", 90, 180, 0},
    {"90^NBP D^SDN", "mmHg", 40, 100, 0},
    {"91^NBP M^SDN", "mmHg", 60, 120, 0},
    {"1025^P5 S^SDN", "mmHg", 90, 180, 0},
    {"1026^P5 D^SDN", "mmHg", 40, 100, 0},
    {"1027^P5 M^SDN", "mmHg", 60, 120, 0},
    {"0002-513c^TV^MDIL", "l", 30, 80, 2},
    {"124^C.O.^SDN", "l/min", 30, 80, 1},
    {"1204^inAGT^SDN", "%", 5, 30, 1},
    {"1200^etAGT^SDN", "%", 5, 30, 1},
    {"1412^UrpH^SDN", "", 450, 800, 2},
};
constexpr int kUnitRowCount = static_cast<int>(sizeof kUnitRows / sizeof kUnitRows[0]);

// The repeating values' rows: each value its row's base and a tenth more
// each round, the same for every patient, ten texts in turn.
struct TRepeatingRow
{
    const char *Code;
    const char *Unit;
    double Base;
};

const TRepeatingRow kRepeatingRows[] = {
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
constexpr int kRepeatingRowCount =
    static_cast<int>(sizeof kRepeatingRows / sizeof kRepeatingRows[0]);

// A well-mixed 64-bit number of `x` (splitmix64's finaliser).
uint64_t Mix(uint64_t x)
{
    x += 0x9e3779b97f4a7c15u;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    return x ^ (x >> 31);
}

// Parameter `k`'s value text in patient `patient`'s message of round `n`:
// the same arguments always give the same text, so that what a receiver
// stored can be checked value by value.
// A unit's: each patient keeps a level of its own within the middle half of
// the parameter's range and moves around it a little from round to round,
// as readings do; another patient's cells then differ.
std::string ValueText(const TOptions &options, int patient, long long n, int k)
{
    char text[32];
    if (options.RepeatingValues) {
        const TRepeatingRow &row = kRepeatingRows[k % kRepeatingRowCount];
        std::snprintf(text, sizeof text, "%.1f",
                      row.Base + static_cast<double>((n + k) % 10) * 0.1);
        return text;
    }
    const TUnitRow &row = kUnitRows[k % kUnitRowCount];
    const int span = row.High - row.Low;
    const uint64_t forPatient = Mix(Mix(static_cast<uint64_t>(patient)) ^ static_cast<uint64_t>(k));
    const int level = row.Low + span / 4 + static_cast<int>(forPatient % (span / 2 + 1));
    const int reach = std::max(1, span / 12);
    const uint64_t forRound = Mix(forPatient ^ Mix(static_cast<uint64_t>(n) + 1));
    const int moved = level + static_cast<int>(forRound % (2 * reach + 1)) - reach;
    const int value = std::clamp(moved, row.Low, row.High);
    if (row.Decimals == 0) {
        std::snprintf(text, sizeof text, "%d", value);
    } else {
        int scale = 1;
        for (int d = 0; d < row.Decimals; ++d)
            scale *= 10;
        std::snprintf(text, sizeof text, "%d.%0*d", value / scale, row.Decimals, value % scale);
    }
    return text;
}

// Parameter `k`'s code and unit; more than the table's rows get labels of
// their own.
std::pair<std::string, const char *> ParameterOf(const TOptions &options, int k)
{
    const int rows = options.RepeatingValues ? kRepeatingRowCount : kUnitRowCount;
    const char *unit =
        options.RepeatingValues ? kRepeatingRows[k % rows].Unit : kUnitRows[k % rows].Unit;
    if (k >= rows)
        return {std::to_string(2000 + k) + "^X" + std::to_string(k) + "^SDN", unit};
    return {options.RepeatingValues ? kRepeatingRows[k].Code : kUnitRows[k].Code, unit};
}

std::string PatientId(int patient)
{
    return std::to_string(100001 + patient);
}

std::string PatientName(int patient)
{
    return "Patient" + std::to_string(patient + 1) + " Test";
}

// Patient `patient`'s message of round `n`, framed, observed at `when`.
std::string Message(const TOptions &options, int patient, long long n, const QDateTime &when)
{
    const std::string stamp = THL7MessageBuilder::TimeStamp(when);
    std::string message = "MSH|^~\\&|||||||ORU|" + stamp + "|P|2.3\r";
    message += THL7MessageBuilder::BuildPID(PatientId(patient), PatientName(patient));
    const std::string bed = std::to_string(patient + 1);
    message += THL7MessageBuilder::BuildPV1("Bed " + bed, "1", bed);
    message += THL7MessageBuilder::BuildOBR(stamp);
    for (int k = 0; k < options.Parameters; ++k) {
        const auto [code, unit] = ParameterOf(options, k);
        message += THL7MessageBuilder::BuildOBX(code, "0", ValueText(options, patient, n, k), unit,
                                                "", "", false);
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

// The observations of a patient's message as the collector reads them.
std::vector<TObxValue> SentObx(const TOptions &options, int patient)
{
    std::vector<TObxValue> observations;
    const std::string frame = Message(options, patient, 0, QDateTime::currentDateTime());
    for (const std::string &line : SplitSegmentLines(frame.substr(1)))
        if (line.rfind("OBX", 0) == 0)
            observations.push_back(ReadObx(line));
    return observations;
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
    for (const TObxValue &obx : SentObx(options, patient))
        definitions.push_back({static_cast<uint16_t>(definitions.size()), TrimControls(obx.Label),
                               "", "", "", obx.Unit});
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

// The time of the message of each round sent to one patient, in days.
using TSentTimes = std::vector<double>;

// Whether a stored value is the one sent: the texts of one parameter
// differ by at least a step of their last decimal.
bool SameValue(double stored, const std::string &sent)
{
    const double value = std::strtod(sent.c_str(), nullptr);
    return std::abs(stored - value) <= 1e-9 * std::max(1.0, std::abs(value));
}

// Whether a stored time is that of the message: the stamps are whole seconds.
bool SameTime(double stored, double sent)
{
    return std::abs(stored - sent) <= 1e-3 / 86400;
}

// Whether a receiver's file of patient `patient` holds, value by value, each
// round's values sent to it in order, indexed by the order of the labels,
// at the message's time; the first difference is said on stderr.
bool ReceiverHoldsEveryValue(const QString &fileName, const char *receiver, const TOptions &options,
                             int patient, const TSentTimes &times)
{
    QFile file(fileName);
    const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const auto count = static_cast<qint64>(times.size()) * options.Parameters;
    if (data.size() != count * 26) {
        std::fprintf(stderr,
                     "collector_cpu_bench: the %s receiver's file of patient %s holds %lld "
                     "bytes, not the %lld values sent\n",
                     receiver, PatientId(patient).c_str(), static_cast<long long>(data.size()),
                     static_cast<long long>(count));
        return false;
    }
    for (qint64 i = 0; i < count; ++i) {
        const char *record = data.constData() + i * 26;
        int32_t type = 0, size = 0;
        uint16_t index = 0;
        double x = 0, y = 0;
        std::memcpy(&type, record, 4);
        std::memcpy(&size, record + 4, 4);
        std::memcpy(&index, record + 8, 2);
        std::memcpy(&x, record + 10, 8);
        std::memcpy(&y, record + 18, 8);
        const long long n = i / options.Parameters;
        const int k = static_cast<int>(i % options.Parameters);
        const std::string sent = ValueText(options, patient, n, k);
        if (type != 220 || size != 18 || index != k ||
            !SameTime(x, times[static_cast<size_t>(n)]) || !SameValue(y, sent)) {
            std::fprintf(stderr,
                         "collector_cpu_bench: the %s receiver's file of patient %s, value %lld: "
                         "index %d, %.17g at %.9f where %d, %s at %.9f were sent\n",
                         receiver, PatientId(patient).c_str(), static_cast<long long>(i), index, y,
                         x, k, sent.c_str(), times[static_cast<size_t>(n)]);
            return false;
        }
    }
    return true;
}

// Whether the collector's file of patient `patient` holds, value by value,
// the values of the last rounds sent to it, every parameter from the same
// round on (the first messages come before it collects), each at its
// message's time; `since` parts them from values the file held before. The
// first difference is said on stderr.
bool CollectorStoredTheLastRounds(const QString &fileName, const TOptions &options, int patient,
                                  const TSentTimes &times, double since)
{
    TSaveItNew reader;
    reader.FileName = fileName;
    reader.LoadFile();
    const std::vector<TObxValue> sent = SentObx(options, patient);
    const auto rounds = static_cast<long long>(times.size());
    long long first = -1;
    const std::string id = PatientId(patient);
    for (size_t k = 0; k < sent.size(); ++k) {
        const std::string label = TrimControls(sent[k].Label);
        const TParameterSerie *definition = nullptr;
        for (const auto &object : reader.Objects())
            if (auto *p = dynamic_cast<const TParameterSerie *>(object.get());
                p && p->ParameterInfo().ParameterName() == label) {
                definition = p;
                break;
            }
        std::vector<const TXYPoint *> stored;
        if (definition && definition->Serie())
            for (const auto &point : definition->Serie()->DataSet()->Points())
                if (point->XValue >= since)
                    stored.push_back(point.get());
        const auto count = static_cast<long long>(stored.size());
        if (count == 0 || count > rounds || (first >= 0 && rounds - count != first)) {
            std::fprintf(stderr,
                         "collector_cpu_bench: the collector's file of patient %s holds %lld "
                         "values of %s from this run, of %lld messages\n",
                         id.c_str(), count, label.c_str(), rounds);
            return false;
        }
        first = rounds - count;
        for (long long i = 0; i < count; ++i) {
            const long long n = first + i;
            const TXYPoint &point = *stored[static_cast<size_t>(i)];
            const std::string text = ValueText(options, patient, n, static_cast<int>(k));
            if (!SameTime(point.XValue, times[static_cast<size_t>(n)]) ||
                !SameValue(point.YValue, text)) {
                std::fprintf(stderr,
                             "collector_cpu_bench: the collector's file of patient %s, %s of "
                             "message %lld: %.17g at %.9f where %s at %.9f was sent\n",
                             id.c_str(), label.c_str(), n, point.YValue, point.XValue, text.c_str(),
                             times[static_cast<size_t>(n)]);
                return false;
            }
        }
    }
    return true;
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

// A command's standard output; empty when it does not run or end within
// `ms`.
QString Output(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
               int ms = 30000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(ms) || process.exitStatus() != QProcess::NormalExit)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

bool AptInstall(const std::string &packages)
{
    std::printf("installing %s ...\n", packages.c_str());
    std::fflush(stdout);
    const std::string install =
        "DEBIAN_FRONTEND=noninteractive apt-get install -y -q " + packages + " >/dev/null 2>&1";
    const std::string command =
        install + " || (apt-get update -q >/dev/null 2>&1 && " + install + ")";
    return std::system(command.c_str()) == 0;
}

enum class TWindowState { None, Hidden, Minimised, Shown };

const char *StateName(TWindowState state)
{
    switch (state) {
    case TWindowState::Hidden:
        return "hidden";
    case TWindowState::Minimised:
        return "minimised";
    case TWindowState::Shown:
        return "shown";
    case TWindowState::None:
        break;
    }
    return "not found";
}

// An X server of its own (Xvfb) with a notification area (trayer) for the
// collector's tray icon: without one, AutoHide minimises the window, which
// without a window manager stays on the screen.
class TDesktop
{
public:
    ~TDesktop()
    {
        for (QProcess *process : {&tray_, &server_})
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
            }
    }

    // False when the X server does not start (said on stderr).
    bool Start(const QString &folder)
    {
        server_.setStandardErrorFile(folder + "/xvfb.txt");
        server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten",
                               "tcp", "-noreset"});
        QByteArray number;
        QElapsedTimer clock;
        clock.start();
        while (!number.contains('\n') && clock.elapsed() < 20000 &&
               (server_.state() != QProcess::NotRunning)) {
            server_.waitForReadyRead(100);
            number += server_.readAllStandardOutput();
        }
        if (!number.contains('\n')) {
            std::fprintf(stderr, "collector_cpu_bench: Xvfb does not start\n");
            return false;
        }
        display_ = ":" + QString::fromLatin1(number.trimmed());
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert("DISPLAY", display_);
        tray_.setProcessEnvironment(environment_);
        tray_.setStandardOutputFile(QProcess::nullDevice());
        tray_.setStandardErrorFile(folder + "/trayer.txt");
        tray_.start("trayer", {});
        while (!HasTray() && clock.elapsed() < 30000 && tray_.state() != QProcess::NotRunning)
            QThread::msleep(100);
        return true;
    }

    const QString &Display() const { return display_; }
    qint64 ServerPid() const { return server_.processId(); }

    bool HasTray() const
    {
        return Output("xwininfo", {"-root", "-tree"}, environment_)
            .contains("(\"panel\" \"trayer\")");
    }

    // What the X server says of the collector's main window: the window of
    // process `pid` whose title begins with the main form's caption.
    TWindowState WindowOf(qint64 pid) const
    {
        static const QRegularExpression line(R"re(^\s*(0x[0-9a-f]+) "([^"]*)")re");
        const QString caption = QString::fromStdString(LoadResString(rsCentralStationCaption));
        const QString tree = Output("xwininfo", {"-root", "-tree"}, environment_);
        for (const QString &text : tree.split('\n')) {
            const QRegularExpressionMatch match = line.match(text);
            if (!match.hasMatch() || !match.captured(2).startsWith(caption))
                continue;
            const QString id = match.captured(1);
            const QString properties =
                Output("xprop", {"-id", id, "_NET_WM_PID", "WM_STATE"}, environment_);
            if (!properties.contains(QString("_NET_WM_PID(CARDINAL) = %1\n").arg(pid)))
                continue;
            if (Output("xwininfo", {"-id", id}, environment_).contains("Map State: IsViewable"))
                return TWindowState::Shown;
            return properties.contains("window state: Iconic") ? TWindowState::Minimised
                                                               : TWindowState::Hidden;
        }
        return TWindowState::None;
    }

private:
    QProcess server_;
    QProcess tray_;
    QString display_;
    QProcessEnvironment environment_;
};

// The central station's listening end on port 8000.
class TStation
{
public:
    bool Listen()
    {
        if (server_.listen(QHostAddress::LocalHost, CentralStationPort))
            return true;
        std::fprintf(stderr, "collector_cpu_bench: cannot listen on port %d: %s\n",
                     CentralStationPort, qPrintable(server_.errorString()));
        return false;
    }

    // The next client to connect while `program` runs, within 30 s; null
    // when none does.
    QTcpSocket *NextClient(const QProcess &program)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000 && program.state() == QProcess::Running) {
            if (server_.waitForNewConnection(20))
                return server_.nextPendingConnection();
            QCoreApplication::processEvents();
        }
        return nullptr;
    }

private:
    QTcpServer server_;
};

// A program of a run: the collector or a receiver, and the station's end
// of its link.
class TProgram
{
public:
    ~TProgram() { Stop(); }

    // Starts it and waits for its connection; false when it does not start
    // or connect (said on stderr, its own errors in `errors`).
    bool Start(TStation &station, const char *what, const QString &program,
               const QStringList &arguments, const QProcessEnvironment &environment,
               const QString &errors)
    {
        process_.setProcessEnvironment(environment);
        process_.setStandardErrorFile(errors);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start(program, arguments);
        if (!process_.waitForStarted(10000)) {
            std::fprintf(stderr, "collector_cpu_bench: %s does not start\n", what);
            return false;
        }
        Link = station.NextClient(process_);
        if (!Link)
            std::fprintf(stderr, "collector_cpu_bench: %s does not connect (see %s)\n", what,
                         qPrintable(errors));
        return Link != nullptr;
    }

    qint64 Pid() const { return process_.processId(); }
    bool Running() const
    {
        return process_.state() == QProcess::Running && Link &&
               Link->state() == QAbstractSocket::ConnectedState;
    }
    double Cpu() const { return ProcessCpuSeconds(Pid()); }

    void Send(const std::string &frame)
    {
        Link->write(frame.data(), static_cast<qint64>(frame.size()));
        Link->flush();
    }

    // A receiver ends when its link closes; a collecting collector hides at
    // the first notice and ends at the second.
    void Stop()
    {
        if (Link)
            Link->close();
        process_.waitForFinished(2000);
        for (int notice = 0; notice < 2 && process_.state() != QProcess::NotRunning; ++notice) {
            ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
            process_.waitForFinished(5000);
        }
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QTcpSocket *Link = nullptr;

private:
    QProcess process_;
};

// A receiver of the same work, run beside the collector.
struct TReceiver
{
    const char *Name;
    QString Program;
    QStringList Arguments; // the host, port and folder follow
};

// The collector's environment: offscreen, or on `display`.
QProcessEnvironment CollectorEnvironment(const QString &root, const QString &display)
{
    QProcessEnvironment environment = PrivateProgramEnvironment(root);
    if (!display.isEmpty()) {
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", display);
    }
    return environment;
}

bool StartCollector(TProgram &collector, TStation &station, const QString &root,
                    const QString &debug, const QString &display)
{
    return collector.Start(station, "the collector",
                           QCoreApplication::applicationDirPath() + "/quorvitane-collect",
                           {"NOTESSEL"}, CollectorEnvironment(root, display), debug + "stderr.txt");
}

qint64 BytesIn(const QString &folder)
{
    qint64 bytes = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files))
        bytes += file.size();
    return bytes;
}

// A process's resident memory, now and at most so far, in MB of 1024 kB, from
// /proc/PID/status; 0 where it says nothing.
struct TMemory
{
    double ResidentMB = 0;
    double PeakMB = 0;
};

TMemory MemoryOf(qint64 pid)
{
    TMemory memory;
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return memory;
    for (const QByteArray &line : status.readAll().split('\n')) {
        double *to = line.startsWith("VmRSS:")   ? &memory.ResidentMB
                     : line.startsWith("VmHWM:") ? &memory.PeakMB
                                                 : nullptr;
        if (to) // "VmRSS:    41234 kB"
            *to = line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
    }
    return memory;
}

struct TRun
{
    bool Sound = false;
    TFigures Collector;
    std::vector<TFigures> Receivers;
    double ServerSteadyCpu = 0; // the X server's, s
    TWindowState AtSteady = TWindowState::None;
    TWindowState AtEnd = TWindowState::None;
    TMemory CollectorMemory; // at the end

    double ServerSteady() const
    {
        return ServerSteadyCpu / static_cast<double>(Collector.SteadyMessages);
    }
};

// One run of the collector in `root` on `desktop`, the receivers beside
// it; `full` files are moved in before and back, cut to their size
// before, after.
TRun RunCollector(const QString &root, const TOptions &options, const std::vector<QString> &full,
                  bool hide, const TDesktop &desktop, const std::vector<TReceiver> &receivers)
{
    TRun result;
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

    TStation station;
    if (!station.Listen())
        return result;
    // The receivers first, so that the collector's start is timed as
    // without them.
    std::vector<std::unique_ptr<TProgram>> peers;
    std::vector<QString> peerFolders;
    for (size_t r = 0; r < receivers.size(); ++r) {
        const QString folder = root + "/receiver" + QString::number(r);
        QDir().mkpath(folder);
        peerFolders.push_back(folder);
        peers.push_back(std::make_unique<TProgram>());
        const std::string what = std::string("the ") + receivers[r].Name + " receiver";
        if (!peers.back()->Start(
                station, what.c_str(), receivers[r].Program,
                receivers[r].Arguments +
                    QStringList{"127.0.0.1", QString::number(CentralStationPort), folder},
                QProcessEnvironment::systemEnvironment(),
                debug + "receiver" + QString::number(r) + ".txt"))
            return result;
    }
    TProgram collector;
    QElapsedTimer sinceStart;
    const double since = DaysOf(QDateTime::currentDateTime()) - 2.0 / 86400;
    sinceStart.start();
    if (!StartCollector(collector, station, root, debug, desktop.Display()))
        return result;
    const auto allRunning = [&] {
        return collector.Running() &&
               std::all_of(peers.begin(), peers.end(), [](const auto &p) { return p->Running(); });
    };
    // CPU time of the collector, each receiver and the X server, at once.
    const auto cpuNow = [&] {
        std::vector<double> cpu{collector.Cpu(), ProcessCpuSeconds(desktop.ServerPid())};
        for (const auto &peer : peers)
            cpu.push_back(peer->Cpu());
        return cpu;
    };

    // The patients in turn at the rate, for the run's seconds, to every
    // program; the collector's files are watched until each holds a value
    // of this run.
    const int rate = options.Rate > 0 ? options.Rate : options.Patients;
    std::vector<bool> stored(static_cast<size_t>(options.Patients), false);
    int storedCount = 0;
    long long sent = 0;
    long long sentAtSteady = -1;
    std::vector<double> cpuAtSteady;
    qint64 steadyFrom = -1;
    const long long total = static_cast<long long>(options.Seconds) * rate;
    QElapsedTimer run;
    run.start();
    std::vector<TSentTimes> times(static_cast<size_t>(options.Patients));
    while (sent < total && allRunning()) {
        const int patient = static_cast<int>(sent % options.Patients);
        QDateTime now = QDateTime::currentDateTime();
        // The stamp holds whole seconds.
        now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
        times[static_cast<size_t>(patient)].push_back(DaysOf(now));
        const std::string frame = Message(options, patient, sent / options.Patients, now);
        collector.Send(frame);
        for (const auto &peer : peers)
            peer->Send(frame);
        ++sent;
        if (storedCount < options.Patients) {
            for (int p = 0; p < options.Patients; ++p)
                if (!stored[static_cast<size_t>(p)] &&
                    EndsInValueSince(paths[static_cast<size_t>(p)], since)) {
                    stored[static_cast<size_t>(p)] = true;
                    ++storedCount;
                }
            if (storedCount == options.Patients) {
                result.Collector.StartUpCpu = collector.Cpu();
                result.Collector.StartUpSeconds = static_cast<double>(sinceStart.elapsed()) / 1000;
                steadyFrom = run.elapsed() + 1000;
            }
        }
        if (sentAtSteady < 0 && steadyFrom >= 0 && run.elapsed() >= steadyFrom) {
            cpuAtSteady = cpuNow();
            sentAtSteady = sent;
            result.AtSteady = desktop.WindowOf(collector.Pid());
        }
        Wait(static_cast<int>(sent * 1000 / rate - run.elapsed()));
    }
    // Every message sent is handled before the clocks are read: a second,
    // and until each receiver has written every value.
    const qint64 bytes = sent * options.Parameters * 26;
    QElapsedTimer drain;
    drain.start();
    do
        Wait(100);
    while (drain.elapsed() < 10000 &&
           (drain.elapsed() < 1000 ||
            std::any_of(peerFolders.begin(), peerFolders.end(),
                        [&](const QString &folder) { return BytesIn(folder) < bytes; })));
    const std::vector<double> cpuAtEnd = cpuNow();
    result.AtEnd = desktop.WindowOf(collector.Pid());
    result.CollectorMemory = MemoryOf(collector.Pid());
    const bool ran =
        allRunning() && sent == total && sentAtSteady > 0 &&
        std::all_of(cpuAtSteady.begin(), cpuAtSteady.end(), [](double cpu) { return cpu > 0; }) &&
        std::all_of(cpuAtEnd.begin(), cpuAtEnd.end(), [](double cpu) { return cpu > 0; });
    for (const auto &peer : peers)
        peer->Stop();
    collector.Stop();
    if (!ran) {
        std::fprintf(stderr,
                     "collector_cpu_bench: a program ended early, the collector did not store "
                     "for every patient or cannot be measured (%d of %d stored)\n",
                     storedCount, options.Patients);
        return result;
    }
    // Every message stored, value by value: by the collector from when it
    // collects on, by each receiver from the first.
    for (int p = 0; p < options.Patients; ++p) {
        const TSentTimes &sentTo = times[static_cast<size_t>(p)];
        if (!CollectorStoredTheLastRounds(DataFile(qwd, p), options, p, sentTo, since))
            return result;
        for (size_t r = 0; r < peers.size(); ++r)
            if (!ReceiverHoldsEveryValue(peerFolders[r] + "/" +
                                             QString::fromStdString(PatientId(p)) + ".dat",
                                         receivers[r].Name, options, p, sentTo))
                return result;
    }
    const auto figures = [&](size_t clock) {
        TFigures f;
        f.Messages = sent;
        f.WholeCpu = cpuAtEnd[clock];
        f.SteadyMessages = sent - sentAtSteady;
        f.SteadyCpu = cpuAtEnd[clock] - cpuAtSteady[clock];
        f.Sound = true;
        return f;
    };
    const double startUpCpu = result.Collector.StartUpCpu;
    const double startUpSeconds = result.Collector.StartUpSeconds;
    result.Collector = figures(0);
    result.Collector.StartUpCpu = startUpCpu;
    result.Collector.StartUpSeconds = startUpSeconds;
    result.ServerSteadyCpu = cpuAtEnd[1] - cpuAtSteady[1];
    for (size_t r = 0; r < peers.size(); ++r)
        result.Receivers.push_back(figures(2 + r));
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

// A fresh collector (no patient folders, no patient list) in `root`,
// offscreen; once it connects, every one of `count` patients sends a
// message at once, again at each collect interval, until every patient's
// file holds a value or three intervals passed.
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

    TStation station;
    TProgram collector;
    if (!station.Listen() || !StartCollector(collector, station, root, debug, QString()))
        return result;
    const qint64 interval = static_cast<qint64>(Setting::Interval.Default) * 1000;
    const double since = DaysOf(QDateTime::currentDateTime()) - 2.0 / 86400;
    result.CpuBefore = collector.Cpu();
    std::vector<bool> stored(static_cast<size_t>(count), false);
    int storedCount = 0;
    QElapsedTimer clock;
    clock.start();
    for (int burst = 0; burst <= kIntervalsToFirstValue && storedCount < count; ++burst) {
        std::string bytes;
        for (int p = 0; p < count; ++p)
            bytes += Message(options, p, burst, QDateTime::currentDateTime());
        collector.Send(bytes);
        result.Bursts = burst + 1;
        while (storedCount < count && clock.elapsed() < (burst + 1) * interval &&
               collector.Running()) {
            Wait(5);
            for (int p = 0; p < count; ++p)
                if (!stored[static_cast<size_t>(p)] &&
                    EndsInValueSince(paths[static_cast<size_t>(p)], since)) {
                    stored[static_cast<size_t>(p)] = true;
                    ++storedCount;
                }
            if (storedCount == count) {
                result.Cpu = collector.Cpu();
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
    check.start(python, {"-c", "import hl7.mllp"});
    return check.waitForFinished(30000) && check.exitStatus() == QProcess::NormalExit &&
           check.exitCode() == 0;
}

// The python-hl7 receiver, or none when python-hl7 cannot be had (said).
std::vector<TReceiver> PythonReceiver(const QString &python)
{
    if (!PythonHasHl7(python) && (!AptInstall("python3-hl7") || !PythonHasHl7(python))) {
        std::printf("python-hl7 with hl7.mllp is not available to %s: its receiver is left out\n",
                    qPrintable(python));
        return {};
    }
    return {{"python-hl7", python, {QUORVITANE_PYTHON_RECEIVER}}};
}

constexpr char kSimpleHl7[] = "simple-hl7@3.3.0";

// The Node receiver, or none when node is missing or simple-hl7 cannot be
// had (said); simple-hl7 is installed into the build folder only.
std::vector<TReceiver> NodeReceiver()
{
    const QString node = QStandardPaths::findExecutable("node");
    if (node.isEmpty()) {
        std::printf("node is not installed: the Node receiver is left out\n");
        return {};
    }
    const QString folder = QUORVITANE_NODE_FOLDER;
    const QString installed = folder + "/node_modules/simple-hl7/package.json";
    if (!QFile::exists(installed)) {
        std::printf("installing %s into %s ...\n", kSimpleHl7, qPrintable(folder));
        std::fflush(stdout);
        Output("npm",
               {"install", "--prefix", folder, "--no-save", "--no-package-lock", "--no-audit",
                "--no-fund", kSimpleHl7},
               QProcessEnvironment::systemEnvironment(), 300000);
    }
    if (!QFile::exists(installed)) {
        std::printf("%s cannot be installed: the Node receiver is left out\n", kSimpleHl7);
        return {};
    }
    std::printf("Node %s\n", qPrintable(Output(node, {"--version"}).trimmed()));
    return {{"Node", node, {QUORVITANE_NODE_RECEIVER}}};
}

// Xvfb, x11-utils and trayer, installed when missing.
bool EnsureDesktopTools()
{
    const auto missing = [] {
        std::string packages;
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            packages += " xvfb";
        if (QStandardPaths::findExecutable("xwininfo").isEmpty() ||
            QStandardPaths::findExecutable("xprop").isEmpty())
            packages += " x11-utils";
        if (QStandardPaths::findExecutable("trayer").isEmpty())
            packages += " trayer";
        return packages;
    };
    if (const std::string packages = missing(); !packages.empty())
        AptInstall(packages.substr(1));
    const std::string still = missing();
    if (still.find("xvfb") != std::string::npos || still.find("x11-utils") != std::string::npos) {
        std::fprintf(stderr, "collector_cpu_bench: Xvfb and x11-utils are needed\n");
        return false;
    }
    if (!still.empty())
        std::printf("trayer is not available: no notification area, so AutoHide minimises\n");
    return true;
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

// The lowest figures of one kind of run, and what the window was in them.
struct TKind
{
    const char *Name = "";
    bool Ran = false;
    TFigures Collector;
    std::vector<TFigures> Receivers;
    double ServerSteady = 0;
    std::string Windows; // each state seen, in order

    void Add(const TRun &r)
    {
        Keep(Collector, r.Collector, !Ran);
        for (size_t i = 0; i < r.Receivers.size(); ++i) {
            if (!Ran)
                Receivers.push_back(r.Receivers[i]);
            else
                Keep(Receivers[i], r.Receivers[i], false);
        }
        ServerSteady = Ran ? std::min(ServerSteady, r.ServerSteady()) : r.ServerSteady();
        for (const TWindowState state : {r.AtSteady, r.AtEnd})
            if (Windows.find(StateName(state)) == std::string::npos)
                Windows += std::string(Windows.empty() ? "" : ", then ") + StateName(state);
        Ran = true;
    }
};

std::string WindowText(TWindowState atSteady, TWindowState atEnd)
{
    if (atSteady == atEnd)
        return std::string("window ") + StateName(atSteady);
    return std::string("window ") + StateName(atSteady) + ", at the end " + StateName(atEnd);
}

void PrintRun(const char *what, const TRun &r, const std::vector<TReceiver> &receivers)
{
    const TFigures &c = r.Collector;
    std::printf("%-46s start-up %8.1f ms CPU (%5.1f s); %6lld messages: whole %6.3f ms, steady "
                "%6.3f ms CPU per message; %s\n",
                what, c.StartUpCpu * 1e3, c.StartUpSeconds, c.Messages, c.Whole() * 1e3,
                c.Steady() * 1e3, WindowText(r.AtSteady, r.AtEnd).c_str());
    std::string beside = "    beside it, whole / steady ms CPU per message:";
    char text[160];
    for (size_t i = 0; i < r.Receivers.size(); ++i) {
        std::snprintf(text, sizeof text, " %s receiver %.3f / %.3f;", receivers[i].Name,
                      r.Receivers[i].Whole() * 1e3, r.Receivers[i].Steady() * 1e3);
        beside += text;
    }
    std::snprintf(text, sizeof text, " X server steady %.3f", r.ServerSteady() * 1e3);
    std::printf("%s%s\n", beside.c_str(), text);
    std::printf("    the collector's memory at the end: %.1f MB resident, at most %.1f MB\n",
                r.CollectorMemory.ResidentMB, r.CollectorMemory.PeakMB);
    std::fflush(stdout);
}

// A ratio beside its bar, and whether it reaches it.
void PrintRatio(const char *what, double ratio, const char *bar, bool met)
{
    if (bar)
        std::printf("  %-56s %6.2f  (%s: %s)\n", what, ratio, bar, met ? "met" : "not met");
    else
        std::printf("  %-56s %6.2f\n", what, ratio);
}

} // namespace

int main(int argc, char **argv)
{
    TOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: collector_cpu_bench [--patients P] [--parameters K] "
                             "[--values N] [--seconds S (10 to 3600)] [--rate M (messages per "
                             "second)] [--rounds R] [--station-values unit|repeating] "
                             "[--folder DIR] [--python PATH]\n"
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
    if (!EnsureDesktopTools())
        return 2;
    std::vector<TReceiver> receivers = PythonReceiver(options.Python);
    const size_t python = receivers.empty() ? SIZE_MAX : 0;
    const std::vector<TReceiver> node = NodeReceiver();
    const size_t nodeAt = node.empty() ? SIZE_MAX : receivers.size();
    receivers.insert(receivers.end(), node.begin(), node.end());
    TDesktop desktop;
    if (!desktop.Start(work.path()))
        return 2;
    std::printf("X server %s, %s\n", qPrintable(desktop.Display()),
                desktop.HasTray() ? "notification area of trayer"
                                  : "no notification area (AutoHide minimises)");
    const int rate = options.Rate > 0 ? options.Rate : options.Patients;
    std::printf("%d patients x %d parameters, %s, %d messages/s, every message stored, %d s "
                "per run; lowest of %d runs of each kind\n",
                options.Patients, options.Parameters,
                options.RepeatingValues ? "every patient the same repeating values"
                                        : "a unit's values, each patient its own",
                rate, options.Seconds, options.Rounds);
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

    // Hidden: empty files, the first patient's file large, every file
    // large; shown: empty files.
    constexpr int kHidden = 0;
    constexpr int kShown = 3;
    const std::string values = std::to_string(options.Values) + " values";
    TKind kinds[4];
    kinds[0].Name = "collector hidden, empty files";
    const std::string one = "collector hidden, 1 file of " + values;
    const std::string every = "collector hidden, all files of " + values;
    kinds[1].Name = one.c_str();
    kinds[2].Name = every.c_str();
    kinds[3].Name = "collector shown, empty files";
    const std::vector<QString> first(full.begin(), full.begin() + 1);
    double plainRead = 0;
    for (int round = 0; round < options.Rounds; ++round) {
        for (int kind = 0; kind < 4; ++kind) {
            QTemporaryDir folder(work.path() + "/run-XXXXXX");
            const TRun r = RunCollector(folder.path(), options,
                                        kind == 1   ? first
                                        : kind == 2 ? full
                                                    : std::vector<QString>{},
                                        kind != kShown, desktop, receivers);
            if (!r.Sound) {
                std::fprintf(stderr, "collector_cpu_bench: run %d of kind %d failed\n", round,
                             kind);
                return 1;
            }
            PrintRun(kinds[kind].Name, r, receivers);
            kinds[kind].Add(r);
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

    // The yardstick: steady CPU per message over the same window, hidden
    // and shown, each peer's figure from the runs beside that kind.
    const TKind &hidden = kinds[kHidden];
    const TKind &shown = kinds[kShown];
    std::printf("\nsteady CPU per message, lowest of each kind:\n");
    for (const TKind *kind : {&hidden, &shown}) {
        std::printf("%s (window %s): collector %.3f ms", kind->Name, kind->Windows.c_str(),
                    kind->Collector.Steady() * 1e3);
        for (size_t i = 0; i < receivers.size(); ++i)
            std::printf(", %s receiver %.3f ms", receivers[i].Name,
                        kind->Receivers[i].Steady() * 1e3);
        std::printf("; X server %.3f ms\n", kind->ServerSteady * 1e3);
    }
    const auto ratio = [](const TKind &kind, size_t receiver) {
        return kind.Receivers[receiver].Steady() / kind.Collector.Steady();
    };
    if (python != SIZE_MAX) {
        PrintRatio("python-hl7 / collector, window hidden", ratio(hidden, python), nullptr, false);
        PrintRatio("python-hl7 / collector, window shown", ratio(shown, python), "at least 5",
                   ratio(shown, python) >= 5);
    }
    if (nodeAt != SIZE_MAX) {
        PrintRatio("Node / collector, window hidden", ratio(hidden, nodeAt), "at least 2.5",
                   ratio(hidden, nodeAt) >= 2.5);
        PrintRatio("Node / collector, window shown", ratio(shown, nodeAt), "at least 1.5",
                   ratio(shown, nodeAt) >= 1.5);
    }
    const double windowCost =
        (shown.Collector.Steady() - hidden.Collector.Steady()) / hidden.Collector.Steady();
    PrintRatio("the window's cost / the hidden collector's own", windowCost, "at most 1",
               windowCost <= 1);
    std::printf("whole process from its start, per message:\n");
    for (size_t i = 0; i < receivers.size(); ++i)
        for (const TKind *kind : {&hidden, &shown}) {
            const std::string what = std::string(receivers[i].Name) + " / collector, window " +
                                     (kind == &hidden ? "hidden" : "shown");
            PrintRatio(what.c_str(), kind->Receivers[i].Whole() / kind->Collector.Whole(), nullptr,
                       false);
        }

    std::printf("\nplain read() of the %d files of %lld values: %.1f ms CPU\n", options.Patients,
                options.Values, plainRead * 1e3);
    const double growthOne = kinds[1].Collector.Whole() / hidden.Collector.Whole();
    PrintRatio("growth from empty files, whole run, 1 large file", growthOne, "at most 1.2",
               growthOne <= 1.2);
    PrintRatio("growth from empty files, whole run, all files large",
               kinds[2].Collector.Whole() / hidden.Collector.Whole(), nullptr, false);
    const double startUp =
        (kinds[2].Collector.StartUpCpu - hidden.Collector.StartUpCpu) / plainRead;
    PrintRatio("start-up, all files large beyond empty, per plain read", startUp, "at most 3",
               startUp <= 3);
    return 0;
}
