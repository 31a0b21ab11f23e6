// Messages as the simulator builds them, for 16 patients with 13 parameters
// each, through the central station's read handler (framing), the HL7 parser
// and storage into real monitor data files, until the files hold the wanted
// number of values. Every message reopens its patient's file, so the rate of
// the first tenth of the run (after the round that creates the files) beside
// that of the last shows whether the cost grows with the file size.
//
// The read handler's time is the CPU time of this thread (user and system),
// which the load of other programs does not move; the wall time is shown
// beside it.
//
//   build/bin/collect_bench [--values N] [--folder DIR]
//
// With --new-patients N it measures instead what a unit's collector starting
// fresh pays when N patients it never heard of send their first messages at
// once: the CPU and wall time from their first messages until each has a
// stored value, beside the same for 3 new patients as the baseline (the
// least CPU time of three runs each), and how often the settings file was
// written meanwhile.
//
//   build/bin/collect_bench --new-patients N [--folder DIR]
//
// Everything lives in a temporary folder (in DIR, else the system's
// temporary folder), the private registry files too; it is removed at the
// end.

#include "benchmarks/support/bench_support.h"
#include "collector/engine/CollectEngine.h"
#include "collector/engine/LumiscanAutoObject.h"
#include "collector/model/PatientFile.h"
#include "collector/model/PatientList.h"
#include "collector/model/Patients.h"
#include "collector/model/ValueGrid.h"
#include "collector/protocol/Hl7Segments.h"
#include "collector/support/DataFolderLock.h"
#include "collector/support/Settings.h"
#include "framework/plot/LineSerie.h"
#include "framework/save/FrameworkInit.h"
#include "framework/save/SaveITNew.h"
#include "simulator/HL7MessageBuilder.h"
#include "tests/support/file_replacements.h"
#include "tests/support/settings_file.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kPatients = 16;
constexpr int kParametersPerMessage = 13;
constexpr int kInterval = 10; // the collector's default, seconds
constexpr long long kDefaultValues = 1000000;
constexpr long long kMaxValues = 1000000000;
constexpr long long kMaxBlockMessages = 10000;
constexpr int kBaselinePatients = 3;
constexpr int kMaxNewPatients = 5000;
constexpr int kNewPatientsRounds = 3;
// A new patient's value is due within this many collect intervals.
constexpr int kIntervalsToFirstValue = 3;

using TClockTime = std::chrono::steady_clock;

struct TOptions
{
    long long Values = kDefaultValues;
    QString Folder = QDir::tempPath();
    int NewPatients = 0; // 0: the run over growing files
};

bool ParseOptions(int argc, char **argv, TOptions &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--values" && i + 1 < argc) {
            char *end = nullptr;
            errno = 0;
            const long long n = std::strtoll(argv[++i], &end, 10);
            if (errno != 0 || end == argv[i] || *end != '\0' || n <= 0 || n > kMaxValues)
                return false;
            options.Values = n;
        } else if (arg == "--new-patients" && i + 1 < argc) {
            char *end = nullptr;
            errno = 0;
            const long n = std::strtol(argv[++i], &end, 10);
            if (errno != 0 || end == argv[i] || *end != '\0' || n < 1 || n > kMaxNewPatients)
                return false;
            options.NewPatients = static_cast<int>(n);
        } else if (arg == "--folder" && i + 1 < argc)
            options.Folder = QString::fromLocal8Bit(argv[++i]);
        else
            return false;
    }
    return true;
}

// 1234567 as "1,234,567".
std::string Grouped(long long n)
{
    std::string digits = std::to_string(n < 0 ? -n : n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return n < 0 ? "-" + digits : digits;
}

// A file size in kB below a megabyte, else in MB.
std::string SizeText(long long bytes)
{
    char text[32];
    if (bytes < 1000000)
        std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
    else
        std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// Made-up test patients, "Family^Given|Id" as the simulator lists them.
std::vector<std::string> PatientEntries(int count = kPatients)
{
    static const char *const families[] = {"Test", "Berg",  "Holm",   "Lind", "Dahl", "Sand",
                                           "Wik",  "Falk",  "Strand", "Ek",   "Nord", "Lund",
                                           "Borg", "Hagen", "Moen",   "Vik"};
    static const char *const givens[] = {"Anna", "Lars", "Eva",  "Nils", "Karin", "Per",
                                         "Ida",  "Ole",  "Siv",  "Tor",  "Maja",  "Arne",
                                         "Liv",  "Jon",  "Ulla", "Bo"};
    std::vector<std::string> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back(std::string(families[i % 16]) + "^" + givens[(i + i / 16) % 16] + "|" +
                          std::to_string(400100 + i));
    return entries;
}

// The data folder held locked, looked at as the program looks at each
// patient of a message: one stat of the data path.
class TDataFolderHeld : public IDataFolderGuard
{
public:
    std::string DataPath;
    TDataFolderLock Lock;

    bool DataFolderKept() override
    {
        TDataFolderLock::TFolderId now, held;
        return !TDataFolderLock::IdOf(DataPath, now) || (Lock.HeldId(held) && held == now);
    }
};

// The collector's engine without a window, as the program makes it: the
// central-station read handler feeds the parser, which drives the patient
// list, the clock, the grid and storage through one save-file component.
// The rig stands in for the window, the settings and the data product,
// whose value and end-mark calls it counts; the message dumps are off.
class TCollectRig : public ICollectView,
                    public IPatientFolders,
                    public IEngineSettings,
                    public ICollectLog,
                    public ILumiscanAutoObject
{
public:
    explicit TCollectRig(const std::string &root)
        : Patients(List, Settings, *this, *this, [this] { return Now; }),
          Files(root + "QWDDATA.INI"), Engine(Parameters, Excluded, Patients, Grid, *this, *this,
                                              *this, *this, DataFolder, [this] { return Now; })
    {
        DataPath = root + "DATA/";
        QDir().mkpath(QString::fromStdString(DataPath));
        DataFolder.DataPath = DataPath;
        DataFolder.Lock.Take(DataPath);

        Patients.IdRules.DataPath = DataPath;

        TCollectionClock &clock = Engine.Clock;
        clock.SetInterval(kInterval);
        clock.CentralStationTimeout = (3 * kInterval + 1) / 2;
        clock.AutomationFlag = true;
        Engine.Automation = this;
    }

    // The socket stays connected for the whole run, to a server that sends
    // nothing: the bytes come through the read handler.
    bool Connect()
    {
        if (!Station.listen(QHostAddress::LocalHost, 0))
            return false;
        Engine.DataSource.CentralStationPortNumber = Station.serverPort();
        Engine.DataSource.ConnectToServer();
        const auto deadline = TClockTime::now() + std::chrono::seconds(10);
        while (!Engine.DataSource.CentralStationConnected() && TClockTime::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return Engine.DataSource.CentralStationConnected();
    }

    // The window.
    void ShowState(TCollectState) override {}
    void EnableParametersButton() override {}
    void Hide() override {}
    void SetCountdownText(const std::string &) override {}
    void SetIconHint(const std::string &) override {}
    bool IconVisible() const override { return true; }
    void ShowIcon() override {}
    void SetNoNetworkVisible(bool) override {}
    void Beep() override {}
    void ShowVersionError(const std::string &) override {}
    void ListRedraw() override {}
    bool SaveDataStream() const override { return false; }
    void SetWindowCaption(const std::string &) override {}
    void ShowStatus(const std::string &, TStatusKind) override {}
    std::string StatusLineText() const override { return {}; }
    void SetStartPosText(const std::string &) override {}
    void SetStopPosText(const std::string &) override {}
    void ApplicationException(const std::string &message) override { Failure(message); }

    // The patient folders, made on disk.
    bool CreatePatient(const std::string &id, const std::string &given, const std::string &family,
                       const std::string &folder, std::string &error) override
    {
        const bool created = Files.CreatePatient(id, given, family, folder);
        error = Files.LastError();
        return created;
    }
    bool UpdatePatientNames(const std::string &id, const std::string &given,
                            const std::string &family, const std::string &folder) override
    {
        return Files.UpdatePatientNames(id, given, family, folder);
    }
    bool PatientFileExists(const std::string &folder) const override
    {
        return ::PatientFileExists(folder);
    }

    // The settings: started by the timer once values arrived, patients made
    // as they are heard from.
    bool AutoStartOn() const override { return true; }
    bool AutoHideOn() const override { return false; }
    bool AutoCreateOn() const override { return true; }
    bool DefaultUnitsOn() const override { return false; }
    bool QuorvitaneSettingsOn() const override { return false; }
    bool AutomaticOn() const override { return false; }
    bool ReadDataSourceIsCentralStation() const override { return true; }
    bool ReadServerAddress(bool &isAddress, std::string &text) const override
    {
        isAddress = true;
        text = "127.0.0.1";
        return true;
    }
    void StoreDefaultUnit(const std::string &, const std::string &) override
    {
        ++DefaultUnitWrites;
    }
    void BeginUpdate() override {}
    void EndUpdate() override {}

    // The log: the clock's state lines are no failures.
    void WriteToLog(const std::string &message) override
    {
        if (message != "Not Connected" && message != "Connected but not collecting" &&
            message != "Connected and collecting")
            Failure(message);
    }

    // The data product: made only for records that reached the file.
    void NotifyDataChanged() override {}
    void NotifyState(int, int) override {}
    void NotifyValue(const std::string &patientId, const std::string &, const std::string &, double,
                     double) override
    {
        ++Values;
        StoredPatients.insert(patientId);
    }
    void NotifyEndMark(int, const std::string &, const std::string &, double, int) override
    {
        ++EndMarks;
    }

    void Failure(const std::string &message)
    {
        if (Failures++ < 5)
            std::fprintf(stderr, "collect_bench: %s\n", message.c_str());
    }

    // A collector that ran before loaded every (label, unit) pair of these
    // messages from its registry at start-up, so no OBX writes one again.
    void KnowUnitsOf(const std::string &frame)
    {
        for (const std::string &line : SplitSegmentLines(frame.substr(1)))
            if (line.rfind("OBX", 0) == 0) {
                const TObxValue obx = ReadObx(line);
                if (obx.UnitGiven && !obx.Unit.empty())
                    Engine.Parser.DefaultUnits.Add(obx.Label, obx.Unit);
            }
    }

    std::string DataFile(const std::string &entry) const
    {
        const std::string id = THL7MessageBuilder::ItemPart(entry, 2);
        return PatientFolder(id, Patients.IdRules) + MonitorWord + MonitorFileExtension;
    }

    TDateTime Now = 0;
    std::string DataPath;
    TParameters Parameters;
    TParamConnectionList Excluded;
    TValueGrid Grid;
    TPatientCheckList List;
    TSettings Settings{HKEY_CURRENT_USER};
    TPatientList Patients;
    TPatientFiles Files;
    QTcpServer Station;
    TDataFolderHeld DataFolder;
    TCollectEngine Engine;

    long long Values = 0;
    std::set<std::string> StoredPatients;
    long long EndMarks = 0;
    long long DefaultUnitWrites = 0;
    long long Failures = 0;
};

// Values held by a monitor data file, read back with a fresh component.
long long ValuesInFile(const std::string &fileName)
{
    TSaveItNew reader;
    reader.FileName = QString::fromStdString(fileName);
    reader.LoadFile();
    long long points = 0;
    for (const auto &object : reader.Objects())
        if (auto *p = dynamic_cast<TParameterSerie *>(object.get()); p && p->Serie())
            points += p->Serie()->DataSet()->Count();
    return points;
}

// The run after each message: counts, CPU and wall time in the read handler,
// and the size of the file just written to.
struct TMark
{
    long long Messages;
    long long Values;
    double Seconds;
    double WallSeconds;
    qint64 FileBytes;
};

double PerSecond(long long n, double seconds)
{
    return seconds > 0 ? static_cast<double>(n) / seconds : 0.0;
}

// The rates between two marks, and the file sizes they span.
void PrintRate(const char *what, const TMark &from, const TMark &to)
{
    const double seconds = to.Seconds - from.Seconds;
    const long long messages = to.Messages - from.Messages;
    std::printf("%-12s %9s messages in %8.3f s CPU: %8.1f messages/s, %9.1f values/s, "
                "%8.1f messages/s wall (files %s to %s)\n",
                what, Grouped(messages).c_str(), seconds, PerSecond(messages, seconds),
                PerSecond(to.Values - from.Values, seconds),
                PerSecond(messages, to.WallSeconds - from.WallSeconds),
                SizeText(from.FileBytes).c_str(), SizeText(to.FileBytes).c_str());
}

// The first message's time, UTC: the builder reads the fields, and no clock
// change interrupts them.
QDateTime StartDateTime()
{
    return QDateTime(QDate(2026, 3, 15), QTime(12, 0, 5), Qt::UTC);
}

TDateTime StartTime()
{
    TDateTime time = 0;
    TryEncodeDateTime({2026, 3, 15, 12, 0, 5, 0}, time);
    return time;
}

// What the first messages of new patients cost until each has a value.
struct TNewPatientsRun
{
    bool Ran = false;
    int Patients = 0;
    int Stored = 0;    // patients with a stored value at the end
    int Intervals = 0; // collect intervals after the first messages
    double CpuSeconds = 0;
    double WallSeconds = 0;
    int SettingsWrites = 0; // -1 when not known
};

// A fresh collector (no patient folders, no patient list in its settings)
// hears `count` new patients in one burst per interval: the first burst
// lists them before collecting starts, the next ones make their folders and
// store. Timed from the first message until every patient has a value, or
// the intervals allowed are over.
TNewPatientsRun RunNewPatients(int count, const QString &folder)
{
    TNewPatientsRun run;
    run.Patients = count;
    QTemporaryDir dir(folder + "/collect-bench-XXXXXX");
    if (!dir.isValid())
        return run;
    const std::string root = QDir(dir.path()).absolutePath().toStdString() + "/";
    const QString registryDir = QString::fromStdString(root + "registry");
    QDir().mkpath(registryDir);
    setenv("QUORVITANE_REGISTRY_DIR", QFile::encodeName(registryDir).constData(), 1);
    // The collector's settings were there before any patient came.
    TSettingsFile::LocalCentralStation().Set(Setting::Interval, kInterval).WriteTo(registryDir);
    TFileReplacements writes(TRegistry::RootFileName(HKEY_CURRENT_USER));

    TCollectRig rig(root);
    if (!rig.Connect())
        return run;
    const std::vector<std::string> entries = PatientEntries(count);
    const QDateTime start = StartDateTime();
    const TDateTime startTime = StartTime();
    int round = 0;
    THL7MessageBuilder builder([&] { return start.addSecs(round * kInterval); });
    std::vector<std::string> frames;
    const auto buildRound = [&] {
        frames.clear();
        for (int p = 0; p < count; ++p)
            frames.push_back(builder.BuildMessage(entries[static_cast<std::size_t>(p)], p, true));
    };
    buildRound();
    rig.KnowUnitsOf(frames.front());
    writes.Take();

    int settingsWrites = 0;
    for (; round <= kIntervalsToFirstValue; ++round) {
        rig.Now = startTime + static_cast<double>(round * kInterval) / 86400.0;
        if (round > 0)
            buildRound();
        const double cpu0 = bench::ThreadCpuSeconds();
        const auto wall0 = TClockTime::now();
        // Round 0 connects and lists; its tick starts collecting. Later
        // rounds begin with the collect tick.
        if (round > 0)
            rig.Engine.Clock.Timer1Timer();
        for (const std::string &frame : frames)
            rig.Engine.DataSource.CentralStationReceived(frame);
        // The rest of the read's turn of the event loop: what waits for its
        // end (the patient list's write) runs here.
        QCoreApplication::sendPostedEvents();
        if (round == 0)
            rig.Engine.Clock.Timer1Timer();
        run.WallSeconds += std::chrono::duration<double>(TClockTime::now() - wall0).count();
        run.CpuSeconds += bench::ThreadCpuSeconds() - cpu0;
        const int taken = writes.Take();
        settingsWrites = settingsWrites < 0 || taken < 0 ? -1 : settingsWrites + taken;
        if (static_cast<int>(rig.StoredPatients.size()) >= count)
            break;
    }
    run.Intervals = round;
    run.Stored = static_cast<int>(rig.StoredPatients.size());
    run.SettingsWrites = settingsWrites;
    run.Ran = rig.Failures == 0;
    return run;
}

void PrintNewPatients(const TNewPatientsRun &run)
{
    std::printf("%5d new patients: %4d with a value after %d interval(s); %9.1f ms CPU, "
                "%9.1f ms wall, %7.3f ms CPU per patient; settings file written %s times\n",
                run.Patients, run.Stored, run.Intervals, run.CpuSeconds * 1e3,
                run.WallSeconds * 1e3, run.CpuSeconds * 1e3 / run.Patients,
                run.SettingsWrites < 0 ? "(unknown)" : Grouped(run.SettingsWrites).c_str());
}

int NewPatientsBench(const TOptions &options)
{
    std::printf("new patients announced at once, %d parameters each, interval %d s; "
                "baseline %d new patients; best of %d runs each\n",
                kParametersPerMessage, kInterval, kBaselinePatients, kNewPatientsRounds);
    // The run of the least CPU time of a few, each in a fresh folder: a
    // baseline of a few milliseconds moves with the machine's load.
    const auto best = [&](int patients) {
        TNewPatientsRun chosen;
        for (int i = 0; i < kNewPatientsRounds; ++i) {
            const TNewPatientsRun run = RunNewPatients(patients, options.Folder);
            if (!run.Ran)
                return run;
            if (i == 0 || run.CpuSeconds < chosen.CpuSeconds)
                chosen = run;
        }
        return chosen;
    };
    const TNewPatientsRun baseline = best(kBaselinePatients);
    const TNewPatientsRun run = best(options.NewPatients);
    if (!baseline.Ran || !run.Ran) {
        std::fprintf(stderr, "collect_bench: a new-patients run failed\n");
        return 1;
    }
    PrintNewPatients(baseline);
    PrintNewPatients(run);
    if (baseline.CpuSeconds > 0 && baseline.WallSeconds > 0)
        std::printf("%d against %d new patients: %.2f times the CPU (%.2f per patient), "
                    "%.2f times the wall time\n",
                    run.Patients, baseline.Patients, run.CpuSeconds / baseline.CpuSeconds,
                    (run.CpuSeconds / run.Patients) / (baseline.CpuSeconds / baseline.Patients),
                    run.WallSeconds / baseline.WallSeconds);
    const bool inTime = run.Stored == run.Patients && baseline.Stored == baseline.Patients;
    if (!inTime)
        std::fprintf(stderr,
                     "collect_bench: not every new patient had a value within %d "
                     "intervals\n",
                     kIntervalsToFirstValue);
    return inTime ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    TOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: collect_bench [--values N (1 to %s)] [--folder DIR]\n"
                     "       collect_bench --new-patients N (1 to %d) [--folder DIR]\n",
                     Grouped(kMaxValues).c_str(), kMaxNewPatients);
        return 2;
    }
    QTemporaryDir dir(options.Folder + "/collect-bench-XXXXXX");
    if (!dir.isValid()) {
        std::fprintf(stderr, "collect_bench: cannot make a folder in %s\n",
                     qPrintable(options.Folder));
        return 2;
    }
    const std::string root = QDir(dir.path()).absolutePath().toStdString() + "/";
    // Before anything reads or writes a setting: the patient list goes here.
    const QByteArray registryDir = QFile::encodeName(QString::fromStdString(root + "registry"));
    QDir().mkpath(QFile::decodeName(registryDir));
    setenv("QUORVITANE_REGISTRY_DIR", registryDir.constData(), 1);

    QCoreApplication app(argc, argv);
    InitializeFramework();
    if (options.NewPatients > 0)
        return NewPatientsBench(options);

    const long long messagesWanted =
        (options.Values + kParametersPerMessage - 1) / kParametersPerMessage;
    // A tenth of the run, at most 10,000 messages.
    const long long block = std::clamp(messagesWanted / 10, 1LL, kMaxBlockMessages);
    std::printf("%d patients x %d parameters, interval %d s, until the files hold %s values "
                "(%s messages)\n",
                kPatients, kParametersPerMessage, kInterval, Grouped(options.Values).c_str(),
                Grouped(messagesWanted).c_str());
    std::printf("data folder %s\n", root.c_str());
    std::fflush(stdout);

    TCollectRig rig(root);
    if (!rig.Connect()) {
        std::fprintf(stderr, "collect_bench: no connection to a local server\n");
        return 1;
    }
    const std::vector<std::string> entries = PatientEntries();
    const QDateTime start = StartDateTime();
    const TDateTime startTime = StartTime();
    long long round = 0;
    THL7MessageBuilder builder([&] { return start.addSecs(round * kInterval); });
    const auto frameOf = [&](int patient) {
        return builder.BuildMessage(entries[static_cast<std::size_t>(patient)], patient, true);
    };
    rig.KnowUnitsOf(frameOf(0));

    // The first round is heard before collecting: the header connects, the
    // patients are listed (checked, as AutoCreate checks them) and the
    // parameters met; the next timer tick starts collecting.
    rig.Now = startTime;
    for (int p = 0; p < kPatients; ++p)
        rig.Engine.DataSource.CentralStationReceived(frameOf(p));
    rig.Engine.Clock.Timer1Timer();
    if (rig.Engine.Clock.GetState() != TCollectState::Collecting) {
        std::fprintf(stderr, "collect_bench: collecting did not start (state %d)\n",
                     static_cast<int>(rig.Engine.Clock.GetState()));
        return 1;
    }

    // Each round is one collection interval: the timer's collection tick
    // re-arms every patient, then each patient's message arrives in a read
    // of its own and is stored once, as in real collection. Only the read
    // handler is timed: framing, parsing and storage.
    std::vector<TMark> marks{{0, 0, 0, 0, 0}};
    double busySeconds = 0;
    double busyWallSeconds = 0;
    long long messages = 0;
    int nextTenth = 1;
    const auto wallStart = TClockTime::now();
    while (messages < messagesWanted) {
        ++round;
        rig.Now = startTime + static_cast<double>(round * kInterval) / 86400.0;
        rig.Engine.Clock.Timer1Timer();
        const long long valuesBefore = rig.Values;
        for (int p = 0; p < kPatients && messages < messagesWanted; ++p) {
            const std::string frame = frameOf(p);
            const double cpu0 = bench::ThreadCpuSeconds();
            const auto t0 = TClockTime::now();
            rig.Engine.DataSource.CentralStationReceived(frame);
            busyWallSeconds += std::chrono::duration<double>(TClockTime::now() - t0).count();
            busySeconds += bench::ThreadCpuSeconds() - cpu0;
            ++messages;
            const qint64 bytes =
                QFile(QString::fromStdString(rig.DataFile(entries[static_cast<std::size_t>(p)])))
                    .size();
            marks.push_back({messages, rig.Values, busySeconds, busyWallSeconds, bytes});
        }
        if (rig.Values == valuesBefore) {
            std::fprintf(stderr, "collect_bench: round %lld stored nothing\n", round);
            return 1;
        }
        // Progress: the rate of each tenth of the run.
        while (nextTenth <= 10 && messages * 10 >= messagesWanted * nextTenth) {
            const TMark &from =
                marks[static_cast<std::size_t>(messagesWanted * (nextTenth - 1) / 10)];
            const TMark &to = marks.back();
            const double seconds = to.Seconds - from.Seconds;
            std::printf("[%3d%%] %9s values, %7s messages, files %s each; this tenth %8.1f "
                        "messages/s, %9.1f values/s (CPU)\n",
                        nextTenth * 10, Grouped(to.Values).c_str(), Grouped(to.Messages).c_str(),
                        SizeText(to.FileBytes).c_str(),
                        PerSecond(to.Messages - from.Messages, seconds),
                        PerSecond(to.Values - from.Values, seconds));
            std::fflush(stdout);
            ++nextTenth;
        }
    }
    const double wallSeconds = std::chrono::duration<double>(TClockTime::now() - wallStart).count();

    std::printf("\n");
    // The first round makes every patient's folder, PATIENT file and monitor
    // data file, and the second reads each new file once: the first tenth
    // is counted from the end of the first round.
    const long long firstRound = std::min<long long>(kPatients, messages);
    const long long firstEnd = std::min(messages, firstRound + block);
    const TMark &firstStart = marks[static_cast<std::size_t>(firstRound)];
    const TMark &firstTenthEnd = marks[static_cast<std::size_t>(firstEnd)];
    const TMark &lastStart =
        marks[static_cast<std::size_t>(std::max(firstRound, messages - block))];
    PrintRate("first round", marks.front(), firstStart);
    PrintRate("first tenth", firstStart, firstTenthEnd);
    PrintRate("last tenth", lastStart, marks.back());
    PrintRate("all", marks.front(), marks.back());
    const auto rate = [](const TMark &from, const TMark &to, bool wall) {
        return PerSecond(to.Messages - from.Messages,
                         wall ? to.WallSeconds - from.WallSeconds : to.Seconds - from.Seconds);
    };
    if (rate(firstStart, firstTenthEnd, false) > 0 && rate(firstStart, firstTenthEnd, true) > 0)
        std::printf("rate of the last tenth: %.3f of the first by CPU time (%.3f by wall time)\n",
                    rate(lastStart, marks.back(), false) / rate(firstStart, firstTenthEnd, false),
                    rate(lastStart, marks.back(), true) / rate(firstStart, firstTenthEnd, true));
    std::printf("wall time %.1f s (building the messages and timer ticks included)\n", wallSeconds);

    int fileCount = 0;
    long long total = 0;
    long long readBack = 0;
    long long smallest = 0;
    long long largest = 0;
    for (const std::string &entry : entries) {
        const std::string file = rig.DataFile(entry);
        if (!QFile::exists(QString::fromStdString(file)))
            continue; // a short run that never reached this patient
        const long long size = QFile(QString::fromStdString(file)).size();
        smallest = fileCount++ == 0 ? size : std::min(smallest, size);
        largest = std::max(largest, size);
        total += size;
        readBack += ValuesInFile(file);
    }
    std::printf("files: %d, %s to %s each, %s in all; %s values stored, %s read back\n", fileCount,
                SizeText(smallest).c_str(), SizeText(largest).c_str(), SizeText(total).c_str(),
                Grouped(rig.Values).c_str(), Grouped(readBack).c_str());

    // Collection ends as with the Stop button: an end mark per parameter.
    rig.Engine.Clock.Stop();
    std::printf("stopped: %s end marks written\n", Grouped(rig.EndMarks).c_str());

    bool sound = true;
    if (readBack != rig.Values) {
        std::fprintf(stderr, "collect_bench: the files hold %s values, %s were stored\n",
                     Grouped(readBack).c_str(), Grouped(rig.Values).c_str());
        sound = false;
    }
    if (rig.Failures > 0) {
        std::fprintf(stderr, "collect_bench: %s failures\n", Grouped(rig.Failures).c_str());
        sound = false;
    }
    if (rig.DefaultUnitWrites > 0)
        std::printf("note: %s default-unit writes\n", Grouped(rig.DefaultUnitWrites).c_str());
    return sound ? 0 : 1;
}
