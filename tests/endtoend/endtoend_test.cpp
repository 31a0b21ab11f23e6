// The two programs as a user runs them: the simulator on port 8000 and the
// collector collecting from it into a private data folder, each on a private
// home, registry folder and runtime folder, each under a time limit.
#include "collector/model/PatientFile.h"
#include "collector/protocol/Hl7Time.h"
#include "framework/utility/CodePage.h"
#include "framework/utility/DateTime.h"
#include "simulator/HL7MessageBuilder.h"
#include "tests/collector/common/engine_support.h"
#include "tests/support/program_environment.h"
#include "tests/support/settings_file.h"
#include "tools/recording-service/PrivateBus.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int Interval = 30;
// First message about 30 s after the connect, the first stored one about
// 30 s later; a collection tick falling just after that message costs one
// more round.
constexpr int CollectLimitMs = 160000;
// No child outlives its time, whatever happens to this process.
constexpr char ChildTimeLimit[] = "240";

QString Program(const char *name)
{
    return QStringLiteral(QUORVITANE_BINARY_DIR "/bin/") + name;
}

std::string ReadBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

struct TTestPatient
{
    std::string Entry; // as the simulator's list holds it
    std::string Id, Given, Family;
};

const std::vector<TTestPatient> &TestPatients()
{
    static const std::vector<TTestPatient> patients = {
        {"Test^Anna|123456", "123456", "Anna", "Test"},
        {"Berg^Lars|200417", "200417", "Lars", "Berg"},
        {"Holm^Eva|310822", "310822", "Eva", "Holm"},
    };
    return patients;
}

struct TObservation
{
    std::string Label, Unit;
    double Value = 0;
};

// The numeric observations of the simulator's default message for one
// patient (first style, units, no aperiodic values), read with a plain
// split: field 3 is code^label, 5 the value, 6 the unit.
std::vector<TObservation> ExpectedObservations(const TTestPatient &patient, int index)
{
    THL7MessageBuilder builder;
    const std::string frame = builder.BuildMessage(patient.Entry, index, true);
    std::vector<TObservation> result;
    size_t start = 0;
    while (start < frame.size()) {
        size_t end = frame.find('\r', start);
        if (end == std::string::npos)
            end = frame.size();
        std::string line = frame.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line[0] == '\x0b')
            line.erase(0, 1);
        if (line.rfind("OBX|", 0) != 0)
            continue;
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1)
            fields.push_back(line.substr(from, bar - from));
        fields.push_back(line.substr(from));
        if (fields.size() < 7 || fields[2] != "NM")
            continue;
        const size_t hat = fields[3].find('^');
        TObservation o;
        o.Label = hat == std::string::npos ? fields[3] : fields[3].substr(hat + 1);
        o.Label = o.Label.substr(0, o.Label.find('^'));
        o.Value = std::stod(fields[5]);
        // "code^unit^source" or the unit alone.
        const size_t unitHat = fields[6].find('^');
        o.Unit =
            unitHat == std::string::npos
                ? fields[6]
                : fields[6].substr(unitHat + 1, fields[6].find('^', unitHat + 1) - unitHat - 1);
        result.push_back(o);
    }
    return result;
}

void Wait(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
}

class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        for (const char *program :
             {"quorvitane-collect", "quorvitane-simulator", "quorvitane-recording-service"})
            ASSERT_TRUE(QFile::exists(Program(program))) << program;
        Root = Dir.path();
        DataProduct = Root + "/qwd/";
        Debug = Root + "/debug/";
        for (const QString &folder :
             {Root + "/registry", Root + "/home", Root + "/run", DataProduct, Debug})
            ASSERT_TRUE(QDir().mkpath(folder));
        QFile::setPermissions(Root + "/run",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Env = PrivateProgramEnvironment(Root);
        WriteSettings();
    }

    void TearDown() override
    {
        for (QProcess *p : {Collector.get(), Simulator.get()})
            if (p && p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
    }

    // The collector's settings as a user sets them, in the registry's file.
    void WriteSettings()
    {
        ASSERT_TRUE(TSettingsFile::LocalCentralStation()
                        .Set(Setting::Interval, Interval)
                        .Set(Setting::DebugFolder, Debug)
                        .Set(Setting::EnableLogfile, true)
                        .DataProductFolder(DataProduct)
                        .WriteTo(Root + "/registry"));
    }

    std::unique_ptr<QProcess> Start(const char *program, const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(Env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        // In the foreground, timeout passes a signal on to the program once;
        // in a group of its own it sends it to the group as well, and the
        // collector may count one SIGTERM as two.
        process->start("timeout",
                       QStringList{"--foreground", "-k", "5", ChildTimeLimit, Program(program)} +
                           arguments);
        EXPECT_TRUE(process->waitForStarted(10000)) << program;
        return process;
    }

    // The simulator listening on port 8000. A probe connection is closed
    // before the collector starts; the collector's own connect restarts the
    // countdown.
    void StartSimulator()
    {
        {
            QTcpSocket other;
            other.connectToHost("127.0.0.1", 8000);
            ASSERT_FALSE(other.waitForConnected(500))
                << "port 8000 is taken by another program: stop it first";
        }
        Simulator = Start("quorvitane-simulator", {});
        QElapsedTimer timer;
        timer.start();
        bool listening = false;
        while (!listening && timer.elapsed() < 20000 && Simulator->state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost("127.0.0.1", 8000);
            listening = probe.waitForConnected(500);
            probe.abort();
            if (!listening)
                Wait(200);
        }
        ASSERT_TRUE(listening) << "the simulator does not listen on port 8000";
    }

    QString DataFile(const TTestPatient &p) const
    {
        return DataProduct + "DATA/" + QString::fromStdString(p.Id) + "/Quorvitane.tsl";
    }

    // Every test patient's file holds a value in every definition.
    bool EveryPatientStored() const
    {
        for (const TTestPatient &p : TestPatients()) {
            if (!QFile::exists(DataFile(p)))
                return false;
            try {
                const TReadFile file = ReadMonitorFile(DataFile(p).toStdString());
                if (file.Definitions.empty())
                    return false;
                for (const TReadDefinition &d : file.Definitions)
                    if (d.Values.empty())
                        return false;
            } catch (...) {
                return false; // read while being written
            }
        }
        return true;
    }

    // Signals the child while it runs, by the pid it has at this moment: an
    // ended child has none (and kill(0) would signal this whole process
    // group, ctest with it).
    static bool Signal(QProcess &child, int signo)
    {
        const qint64 pid = child.processId();
        if (child.state() != QProcess::Running || pid <= 0)
            return false;
        return ::kill(static_cast<pid_t>(pid), signo) == 0;
    }

    // The log's last lines, for a failure message.
    std::string LogTail() const
    {
        const QList<QByteArray> lines =
            QByteArray::fromStdString(ReadBytes(Debug + "Quorvitane Logfile.txt")).split('\n');
        std::string tail;
        for (qsizetype i = std::max<qsizetype>(0, lines.size() - 9); i < lines.size(); ++i)
            tail += lines[i].trimmed().toStdString() + "\n";
        return tail;
    }

    // Collects until every test patient has values, then ends both programs.
    // Fails, after ending them, when nothing was stored in time.
    void CollectUntilStored()
    {
        QElapsedTimer timer;
        timer.start();
        while (!EveryPatientStored() && timer.elapsed() < CollectLimitMs &&
               Collector->state() == QProcess::Running)
            Wait(500);
        const bool stored = EveryPatientStored();
        EXPECT_EQ(Collector->state(), QProcess::Running) << "the collector ended early";
        // Ended as Ctrl+C in scripts/run ends it: the shut-down notice, at
        // which a collector collecting from the central station only hides,
        // then a second SIGTERM, which ends it at once.
        if (Signal(*Collector, SIGTERM)) {
            const bool endedAtNotice = Collector->waitForFinished(2000);
            if (stored) {
                EXPECT_FALSE(endedAtNotice) << "the notice ended a collector that collects";
            }
            if (Signal(*Collector, SIGTERM)) {
                EXPECT_TRUE(Collector->waitForFinished(5000))
                    << "the second SIGTERM did not end it";
            }
            EXPECT_EQ(Collector->exitCode(), 0);
        }
        Simulator->terminate();
        Simulator->waitForFinished(5000);
        ASSERT_TRUE(stored) << "no values of every test patient within " << CollectLimitMs
                            << " ms; the collector's log ends:\n"
                            << LogTail();
    }

    // The files as the collector left them: one folder per test patient
    // with its PATIENT file and its monitor data file, nothing elsewhere.
    void CheckStoredFiles(TDateTime begin, TDateTime end)
    {
        std::set<std::string> files;
        QDirIterator it(DataProduct, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files.insert(QDir(DataProduct).relativeFilePath(it.next()).toStdString());
        std::set<std::string> expected;
        for (const TTestPatient &p : TestPatients()) {
            expected.insert("DATA/" + p.Id + "/Patient");
            expected.insert("DATA/" + p.Id + "/Quorvitane.tsl");
        }
        EXPECT_EQ(files, expected);

        const std::string golden =
            ReadBytes(QStringLiteral(QUORVITANE_TEST_DATA_DIR "/Patient-123456"));
        ASSERT_EQ(golden.size(), PatientFileSize);
        for (size_t i = 0; i < TestPatients().size(); ++i) {
            const TTestPatient &p = TestPatients()[i];
            SCOPED_TRACE(p.Id);
            const QString folder = DataProduct + "DATA/" + QString::fromStdString(p.Id) + "/";
            const std::string patient = ReadBytes(folder + "Patient");
            EXPECT_EQ(patient, BuildPatientRecord(PatientTemplate(), p.Id, p.Given, p.Family));
            if (p.Id == "123456") {
                EXPECT_EQ(patient, golden) << "PATIENT file differs from the stored copy";
            }

            const TReadFile file = ReadMonitorFile(DataFile(p).toStdString());
            EXPECT_EQ(file.MonitorName, "Quorvitane");
            EXPECT_EQ(file.PatientID, p.Id);
            const std::vector<TObservation> observations =
                ExpectedObservations(p, static_cast<int>(i));
            ASSERT_EQ(file.Definitions.size(), observations.size());
            size_t rounds = file.Definitions[0].Values.size();
            for (size_t k = 0; k < observations.size(); ++k) {
                const TReadDefinition &d = file.Definitions[k];
                SCOPED_TRACE(observations[k].Label);
                EXPECT_EQ(d.Index, static_cast<int>(k));
                EXPECT_EQ(d.Name, observations[k].Label);
                EXPECT_EQ(d.Unit, observations[k].Unit);
                ASSERT_EQ(d.Values.size(), rounds) << "every parameter of a message is stored";
                for (const auto &[time, value] : d.Values) {
                    EXPECT_DOUBLE_EQ(value, observations[k].Value);
                    // The observation time rounded to the interval grid.
                    const double seconds = time * 86400.0;
                    const double onGrid = std::round(seconds / Interval) * Interval;
                    EXPECT_NEAR(seconds, onGrid, 0.002);
                    EXPECT_GE(time, begin - Interval / 86400.0);
                    EXPECT_LE(time, end + Interval / 86400.0);
                }
                for (size_t v = 0; v < d.Values.size(); ++v)
                    EXPECT_DOUBLE_EQ(d.Values[v].first, file.Definitions[0].Values[v].first);
                // Neither the notice nor the end at once writes end marks.
                EXPECT_TRUE(d.EndMarks.empty());
            }
        }
    }

    QTemporaryDir Dir;
    QString Root, DataProduct, Debug;
    QProcessEnvironment Env;
    std::unique_ptr<QProcess> Simulator, Collector;
};

TEST_F(EndToEnd, CollectsTheSimulatorsPatientsIntoTheirMonitorDataFiles)
{
    StartSimulator();
    const TDateTime begin = NowDateTime();
    Collector = Start("quorvitane-collect", {"NOTESSEL"});
    ASSERT_NO_FATAL_FAILURE(CollectUntilStored());
    CheckStoredFiles(begin, NowDateTime());

    const std::string log = ReadBytes(Debug + "Quorvitane Logfile.txt");
    EXPECT_NE(log.find("Connected but not collecting"), std::string::npos);
    EXPECT_NE(log.find("Connected and collecting"), std::string::npos);
}

TEST_F(EndToEnd, ReportsStatesAndEveryStoredValueToTheDataProduct)
{
    TPrivateBus bus;
    ASSERT_TRUE(bus.Start()) << "dbus-daemon did not start";
    const QString record = Root + "/calls.jsonl";
    // The data product owns its name before the collector looks for it.
    ASSERT_TRUE(bus.StartService(record));
    Env.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());

    StartSimulator();
    const TDateTime begin = NowDateTime();
    Collector = Start("quorvitane-collect", {});
    ASSERT_NO_FATAL_FAILURE(CollectUntilStored());
    CheckStoredFiles(begin, NowDateTime());

    const QList<QJsonArray> calls = RecordedCalls(record);
    std::vector<QJsonArray> states;
    int dataChanged = 0;
    std::multiset<std::string> notified;
    for (const QJsonArray &call : calls) {
        const QString method = call.at(0).toString();
        if (method == "NotifyState")
            states.push_back(call);
        else if (method == "NotifyDataChanged")
            ++dataChanged;
        else if (method == "NotifyValue")
            notified.insert(call.at(1).toString().toStdString() + " " +
                            call.at(2).toString().toStdString() + " " +
                            call.at(3).toString().toStdString() + " " +
                            QString::number(call.at(4).toDouble() * 86400.0, 'f', 0).toStdString() +
                            " " + QString::number(call.at(5).toDouble(), 'g', 10).toStdString());
    }
    // Connected, then collecting: the state change and the start's own report.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[0], QJsonArray({"NotifyState", 0, 1}));
    EXPECT_EQ(states[1], QJsonArray({"NotifyState", 0, 2}));
    EXPECT_EQ(states[2], QJsonArray({"NotifyState", 0, 2}));
    // One per message of a patient whose PATIENT file exists.
    EXPECT_GE(dataChanged, static_cast<int>(TestPatients().size()));

    // Every value in the files was reported once, and nothing else.
    std::multiset<std::string> stored;
    for (const TTestPatient &p : TestPatients()) {
        const TReadFile file = ReadMonitorFile(DataFile(p).toStdString());
        for (const TReadDefinition &d : file.Definitions)
            for (const auto &[time, value] : d.Values)
                // The data product receives the 8-bit texts as Unicode.
                stored.insert(p.Id + " " + Cp1252ToQString(d.Name).toStdString() + " " +
                              Cp1252ToQString(d.Unit).toStdString() + " " +
                              QString::number(time * 86400.0, 'f', 0).toStdString() + " " +
                              QString::number(value, 'g', 10).toStdString());
    }
    EXPECT_EQ(notified, stored);
}

} // namespace
