// Messages as the simulator sends them, through the framer and the parser
// into real monitor data files in a temporary data folder, read back with a
// fresh save-file component.
#include "tests/collector/common/engine_support.h"
#include "tests/collector/common/fake_engine_seams.h"
#include "tests/collector/common/protocol_fixtures.h"
#include "tests/support/file_faults.h"

#include "collector/engine/CollectionClock.h"
#include "collector/engine/EngineState.h"
#include "collector/engine/Hl7Parser.h"
#include "collector/engine/Storage.h"
#include "collector/model/PatientFile.h"
#include "collector/model/PatientList.h"
#include "collector/model/ValueGrid.h"
#include "collector/protocol/Hl7Segments.h"
#include "collector/protocol/MllpFramer.h"
#include "collector/support/Settings.h"
#include "framework/utility/Exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sys/stat.h>
#include <utility>

namespace {

const std::string ValidHeader = "MSH|^~\\&|||||||ORU|x|P|2.3";

std::vector<double> ValuesOf(const TReadFile &file, const std::string &label)
{
    std::vector<double> values;
    for (const TReadDefinition &d : file.Definitions)
        if (d.Name == label)
            for (const auto &[time, value] : d.Values)
                values.push_back(value);
    return values;
}

class ParserRig : public ::testing::Test, public IParserLinks, public IStorageLinks
{
protected:
    ParserRig()
        : files(dir.path().toStdString() + "/QWDDATA.INI"), folders(&files),
          clock(shared, clockLinks, view, settings, partsLog, [this] { return now; }),
          storage(save, parameters, excluded, shared.Busy, shared.DataFolderLost, *this, settings,
                  partsLog, [this] { return now; }),
          patients((ClearPatientEntries(), list), settingsRoot, folders, partsLog,
                   [this] { return now; }),
          parser(shared, clock, storage, patients, parameters, excluded, grid,
                 TParserSeams{*this, view, folders, settings, log, dataFolder},
                 [this] { return now; })
    {
        dataPath = dir.path().toStdString() + "/DATA/";
        QDir().mkpath(QString::fromStdString(dataPath));
        patients.IdRules.DataPath = dataPath;
        settings.AutoCreateValue = true;
        settings.AutomaticValue = true;
        clock.SetInterval(10);
        parser.DebugFolder = dir.path().toStdString() + "/debug/";
        QDir().mkpath(QString::fromStdString(parser.DebugFolder));
    }

    void SendToClients(std::string_view text, std::size_t index, std::size_t count) override
    {
        const std::string line = RelayLine(text, index, count);
        if (relayFails || (!relayFailsOn.empty() && line.find(relayFailsOn) != std::string::npos))
            throw Exception("Exception: send failed");
        relayed += line;
    }
    void NotifyPatientData() override
    {
        ++patientData;
        if (onPatientData)
            onPatientData();
    }
    std::string FolderOf(const std::string &id) const override
    {
        return PatientFolder(id, patients.IdRules);
    }
    int IntervalSeconds() const override { return clock.Interval(); }
    void NotifyValue(const std::string &id, const std::string &label, const std::string &,
                     TDateTime, double) override
    {
        notified.push_back(id + ":" + label);
        if (onNotifyValue)
            onNotifyValue();
    }
    void NotifyEndMark(const std::string &, const std::string &, TDateTime) override {}

    // Hands each cut message to the parser, as the central-station link does,
    // and keeps what each parse gave, in the order the parses ended.
    class TToParser final : public IFramerListener
    {
    public:
        TToParser(THl7Parser &parser, std::vector<THl7ParseResult> &results)
            : parser_(parser), results_(results)
        {
        }
        void Message(const std::vector<std::string> &lines) override
        {
            results_.push_back(parser_.ParseHL7Message(lines));
        }

    private:
        THl7Parser &parser_;
        std::vector<THl7ParseResult> &results_;
    };

    // One read event of the central-station socket.
    void Receive(const std::string &bytes)
    {
        TToParser toParser(parser, results);
        framer.Read(bytes, toParser);
    }

    void StartCollecting()
    {
        clock.SetState(TCollectState::Connected);
        clock.Start();
    }

    std::string DataFile(const std::string &id)
    {
        return PatientFolder(id, patients.IdRules) + "Quorvitane.tsl";
    }

    QTemporaryDir dir;
    std::string dataPath;
    TDateTime now = At(12, 0, 5);
    TEngineState shared;
    TPatientFiles files;
    TFakeFolders folders;
    TFakeClockLinks clockLinks;
    TFakeView view;
    TFakeSettings settings;
    // The parser's lines; the clock's and the storage's go to partsLog.
    TFakeLog log, partsLog;
    TFakeDataFolder dataFolder;
    TCollectionClock clock;
    TSaveItNew save;
    TParameters parameters;
    TParamConnectionList excluded;
    TStorage storage;
    TValueGrid grid;
    TPatientCheckList list;
    TSettings settingsRoot{HKEY_CURRENT_USER};
    TPatientList patients;
    THl7Parser parser;
    TMllpFramer framer;
    bool relayFails = false;
    // Fails the relay of a line holding this text.
    std::string relayFailsOn;
    std::string relayed;
    int patientData = 0;
    std::vector<std::string> notified;
    // What the data product does when told of a value, or of a message.
    std::function<void()> onNotifyValue, onPatientData;
    std::vector<THl7ParseResult> results;
};

TEST_F(ParserRig, SimulatorMessagesAreStoredAtTheRoundedObservationTime)
{
    struct TExpected
    {
        const char *label;
        const char *unit;
        double value;
        bool aperiodic;
    };
    for (const std::string &name : SimulatorFixtureNames()) {
        SCOPED_TRACE(name);
        QDir(QString::fromStdString(dataPath)).removeRecursively();
        QDir().mkpath(QString::fromStdString(dataPath));
        clock.ResetSavedFlags(false);
        StartCollecting();
        const std::string bytes = LoadFixture(name);
        ASSERT_FALSE(bytes.empty());
        relayed.clear();
        notified.clear();
        results.clear();
        Receive(bytes);
        EXPECT_EQ(relayed, bytes) << "relayed frame rebuilt byte for byte";

        const TReadFile file = ReadMonitorFile(DataFile("123456"));
        EXPECT_EQ(file.PatientID, "123456");
        ASSERT_FALSE(file.Definitions.empty());
        std::map<std::string, const TReadDefinition *> byLabel;
        for (const TReadDefinition &d : file.Definitions)
            byLabel[d.Name] = &d;
        // Every numeric OBX of the message has its own definition, the
        // lower-case hex codes too.
        const std::vector<std::string> lines = SplitSegmentLines(bytes.substr(1));
        size_t obx = 0;
        for (const std::string &line : lines)
            obx += line.rfind("OBX", 0) == 0;
        EXPECT_EQ(file.Definitions.size(), obx);
        EXPECT_EQ(notified.size(), obx);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].StoredValues, obx);
        EXPECT_EQ(results[0].PatientData, 1u);
        EXPECT_TRUE(results[0].NewParameter);
        for (size_t i = 0; i < file.Definitions.size(); ++i)
            EXPECT_EQ(file.Definitions[i].Index, static_cast<int>(i));

        const bool withUnits = name.find("_units") != std::string::npos;
        const std::vector<TExpected> expected = {
            {"RR", withUnits ? "bpm" : "", 30, false},
            {"HR", withUnits ? "bpm" : "", 60, false},
            {"TV", withUnits ? "l" : "", 1.4, false},
            {"ABP S", withUnits ? "mmHg" : "", 119, false},
        };
        for (const TExpected &e : expected) {
            SCOPED_TRACE(e.label);
            ASSERT_TRUE(byLabel.count(e.label));
            const TReadDefinition &d = *byLabel[e.label];
            EXPECT_EQ(d.Unit, e.unit);
            ASSERT_EQ(d.Values.size(), 1u);
            EXPECT_EQ(MillisecondsBetween(d.Values[0].first, At(12, 0, 0)), 0)
                << "12:00:04 rounds to 12:00:00";
            EXPECT_DOUBLE_EQ(d.Values[0].second, e.value);
        }
        if (byLabel.count("C.O.")) {
            const TReadDefinition &co = *byLabel["C.O."];
            ASSERT_EQ(co.Values.size(), 1u);
            EXPECT_EQ(MillisecondsBetween(co.Values[0].first, At(11, 59, 4)), 0)
                << "aperiodic: its own time, not rounded";
        }
    }
}

TEST_F(ParserRig, OneStoreForEachPatientPerIntervalAndAperiodicAlways)
{
    StartCollecting();
    const auto message = [](const char *time, const char *obx) {
        return Frame({"MSH|^~\\&|||||||ORU|x|P|2.3", "PID|||A-1||Doe^John",
                      std::string("OBR|||||||") + time, obx});
    };
    Receive(message("20260315120004", "OBX||NM|1^HR^X|0|60|bpm"));
    Receive(message("20260315120006", "OBX||NM|1^HR^X|0|61|bpm"));
    Receive(message("20260315120006", "OBX||NM|1^HR^X|0|62|bpm|||||F||APERIODIC|20260315120007"));
    now = At(12, 0, 10);
    clock.Timer1Timer();
    Receive(message("20260315120006", "OBX||NM|1^HR^X|0|63|bpm"));

    const TReadFile file = ReadMonitorFile(DataFile("A1"));
    ASSERT_EQ(file.Definitions.size(), 1u);
    const std::vector<std::pair<double, double>> expected = {
        {At(12, 0, 0), 60}, {At(12, 0, 7), 62}, {At(12, 0, 10), 63}};
    ASSERT_EQ(file.Definitions[0].Values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(MillisecondsBetween(file.Definitions[0].Values[i].first, expected[i].first), 0)
            << i;
        EXPECT_EQ(file.Definitions[0].Values[i].second, expected[i].second);
    }
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.ItemText(1), "A1, John Doe");
    EXPECT_EQ(parser.CurrentFamily, "Doe");
}

TEST_F(ParserRig, HeaderVersionMovesTheStates)
{
    Receive(Frame({"MSH|^~\\&|||||||ORU|x|P|2.3"}));
    EXPECT_EQ(clock.GetState(), TCollectState::Connected);
    Receive(Frame({"MSH|^~\\&|||||||ORU|x|P|2.3.1", "PID|||A||Doe^John", "OBR|||||||20260315120004",
                   "OBX||NM|1^HR^X|0|60|bpm"}));
    EXPECT_EQ(clock.GetState(), TCollectState::NotConnected);
    EXPECT_EQ(view.VersionErrors.back(), "Bad HL7 Version ID = 2.3.1");
    EXPECT_TRUE(shared.DataReceived) << "the rest is still parsed";
    EXPECT_EQ(parameters.Count(), 1);
    EXPECT_EQ(shared.SelectedCount, 1);

    StartCollecting();
    clock.SetState(TCollectState::CollectingLinkLost);
    Receive(Frame({"MSH|^~\\&|||||||ORU|x|P|2.3"}));
    EXPECT_EQ(clock.GetState(), TCollectState::Collecting);
    EXPECT_EQ(view.VersionErrors.back(), "");
}

// The folders are asked, not the disk, once where nothing is to be made: a
// folder they say holds a PATIENT file gets the monitor data file, new names
// go to the PATIENT file first, and the list is drawn again for every
// patient heard from.
TEST_F(ParserRig, PatientFoldersAndListRedrawAreReached)
{
    settings.AutoCreateValue = false;
    const std::string folder = PatientFolder("B7", patients.IdRules);
    folders.Existing = {folder};
    QDir().mkpath(QString::fromStdString(folder));
    const auto message = [](const char *name) {
        return Frame({"MSH|^~\\&|||||||ORU|x|P|2.3", std::string("PID|||B7||") + name,
                      "OBR|||||||20260315120004", "OBX||NM|1^HR^X|0|60|bpm"});
    };
    Receive(message("Doe^John"));
    EXPECT_EQ(folders.Asked, std::vector<std::string>{folder});
    EXPECT_TRUE(folders.Created.empty());
    EXPECT_EQ(storage.DataFileBaseName(), "Quorvitane");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(DataFile("B7"))));
    EXPECT_EQ(patientData, 1);
    EXPECT_EQ(view.Redraws, 1);

    Receive(message("Roe^John"));
    EXPECT_EQ(folders.Updated, (std::vector<std::string>{"B7|John|Roe|" + folder}));
    EXPECT_EQ(list.ItemText(1), "B7, John Doe") << "the PATIENT file kept the old names";
    folders.UpdateResult = true;
    Receive(message("Roe^John"));
    EXPECT_EQ(list.ItemText(1), "B7, John Roe");
    EXPECT_EQ(view.Redraws, 3);

    folders.Existing = {"elsewhere/"};
    Receive(message("Roe^John"));
    EXPECT_EQ(patientData, 3) << "no PATIENT file: nothing to report";
}

TEST_F(ParserRig, PatientsWithoutIdOrUncheckedStoreNothing)
{
    StartCollecting();
    Receive(Frame({"MSH|^~\\&|||||||ORU|x|P|2.3", "PID|||||", "OBR|||||||20260315120004",
                   "OBX||NM|1^HR^X|0|60|bpm"}));
    EXPECT_EQ(parser.CurrentPatientId, "KVLNULL");
    EXPECT_EQ(list.Count(), 2) << "listed";
    EXPECT_EQ(parameters.Count(), 0) << "its values skipped";
    EXPECT_FALSE(shared.DataReceived);

    settings.AutoCreateValue = false;
    Receive(Frame({"MSH|^~\\&|||||||ORU|x|P|2.3", "PID|||B7||Bo", "OBR|||||||20260315120004",
                   "OBX||NM|1^HR^X|0|60|bpm"}));
    EXPECT_FALSE(list.Checked(2));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(DataFile("B7"))));
}

TEST_F(ParserRig, FailedParseEmptiesTheLinesSoNothingIsStoredTwice)
{
    StartCollecting();
    relayFails = true;
    const std::string first = Frame({"MSH|^~\\&|||||||ORU|x|P|2.3", "PID|||A||Doe^John",
                                     "OBR|||||||20260315120004", "OBX||NM|1^HR^X|0|60|bpm"});
    EXPECT_THROW(Receive(first + first), Exception);
    EXPECT_FALSE(parser.Parsing());
    EXPECT_EQ(settings.UpdateDepth, 0) << "the settings update ends with the failed parse";
    EXPECT_EQ(settings.Updates, 1);
    relayFails = false;
    Receive("");
    EXPECT_EQ(relayed, first) << "the waiting frame once, the failed one not again";
    EXPECT_EQ(settings.Updates, 2) << "one update a message";
    EXPECT_EQ(settings.StoredUnits.size(), 1u);
    EXPECT_EQ(settings.UnitsOutsideUpdate, 0);
    ASSERT_EQ(results.size(), 1u) << "a failed parse gives no result";
    EXPECT_EQ(results[0].StoredValues, 1u);
    EXPECT_EQ(ValuesOf(ReadMonitorFile(DataFile("A")), "HR"), std::vector<double>{60});
}

// The data product, told of a value, runs a nested event loop in which the
// next frame is read: a parse inside the parse. Each handles its own lines
// once, and the outer message's values after it go to their own patients,
// once; the patient stored before the nested parse counts as stored.
TEST_F(ParserRig, AParseNestedInANotificationLeavesTheOuterMessageWhole)
{
    StartCollecting();
    const std::string obr = "OBR|||||||20260315120004";
    // A patient of an earlier interval: only its store marks it as stored.
    Receive(Frame({ValidHeader, "PID|||A1||Doe^John", obr, "OBX||NM|1^HR^X|0|59|bpm"}));
    now += 10 * OneSecond;
    clock.Timer1Timer();
    relayed.clear();
    notified.clear();
    results.clear();
    const std::string outer =
        Frame({ValidHeader, "PID|||A1||Doe^John", obr, "OBX||NM|1^HR^X|0|60|bpm",
               "OBX||NM|3^RR^X|0|14|rpm", "PID|||B2||Roe^Jane", obr, "OBX||NM|1^HR^X|0|70|bpm",
               "OBX||NM|3^RR^X|0|12|rpm"});
    const std::string inner =
        Frame({ValidHeader, "PID|||C3||Coe^Carl", obr, "OBX||NM|1^HR^X|0|80|bpm"});
    bool nested = false;
    onNotifyValue = [&] {
        if (!std::exchange(nested, true))
            Receive(inner);
    };
    Receive(outer);
    onNotifyValue = nullptr;
    ASSERT_TRUE(nested);
    EXPECT_EQ(relayed.size(), outer.size() + inner.size()) << "every line relayed once";
    // A1's second value is reported after the nested parse, still as A1's.
    EXPECT_EQ(notified, (std::vector<std::string>{"A1:HR", "C3:HR", "A1:RR", "B2:HR", "B2:RR"}));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].StoredValues, 1u) << "the nested parse ends first";
    EXPECT_EQ(results[1].StoredValues, 4u);

    // A second message of the interval stores nothing more for anyone.
    Receive(Frame({ValidHeader, "PID|||A1||Doe^John", obr, "OBX||NM|1^HR^X|0|61|bpm"}));
    const TReadFile a1 = ReadMonitorFile(DataFile("A1"));
    EXPECT_EQ(ValuesOf(a1, "HR"), (std::vector<double>{59, 60}));
    EXPECT_EQ(ValuesOf(a1, "RR"), std::vector<double>{14});
    const TReadFile b2 = ReadMonitorFile(DataFile("B2"));
    EXPECT_EQ(ValuesOf(b2, "HR"), std::vector<double>{70});
    EXPECT_EQ(ValuesOf(b2, "RR"), std::vector<double>{12});
    EXPECT_EQ(ValuesOf(ReadMonitorFile(DataFile("C3")), "HR"), std::vector<double>{80});
}

// Two messages glued into one frame (the next start byte lost), the second
// of another version and of a patient without a PATIENT file: the first
// one's values are stored in their own patient's file and reported, and the
// message with them, before the refusal's state change, on both links; on
// the data-product link the refusal's end marks come after them.
TEST_F(ParserRig, ValuesBeforeARefusedHeaderGoToTheirOwnPatientFirst)
{
    std::vector<std::string> events;
    clockLinks.StateHook = [&](int state) { events.push_back("state " + std::to_string(state)); };
    clockLinks.EndMarksHook = [&] { storage.WriteEndMarks(list); };
    onNotifyValue = [&] { events.push_back(notified.back()); };
    onPatientData = [&] { events.push_back("data changed"); };
    const auto message = [](const char *id, const char *time, int hr, int rr) {
        return std::vector<std::string>{ValidHeader, std::string("PID|||") + id + "||Doe^John",
                                        std::string("OBR|||||||") + time,
                                        "OBX||NM|1^HR^X|0|" + std::to_string(hr) + "|bpm",
                                        "OBX||NM|3^RR^X|0|" + std::to_string(rr) + "|rpm"};
    };
    for (const bool centralStation : {true, false}) {
        SCOPED_TRACE(centralStation ? "central station" : "data product");
        QDir(QString::fromStdString(dataPath)).removeRecursively();
        QDir().mkpath(QString::fromStdString(dataPath));
        now = At(12, 0, 5);
        clock.ResetSavedFlags(false);
        StartCollecting();
        // 4711 is the last patient of the list: the end marks open its file
        // last.
        Receive(Frame(message("5000", "20260315120004", 60, 12)));
        Receive(Frame(message("4711", "20260315120004", 70, 14)));
        now += 10 * OneSecond;
        clock.Timer1Timer();
        events.clear();
        std::vector<std::string> glued = message("5000", "20260315120014", 999, 249);
        for (std::string line : message("6000", "20260315120014", 50, 10))
            glued.push_back(line == ValidHeader ? "MSH|^~\\&|||||||ORU|x|P|2.4" : line);
        // The central station's read handler holds Busy: no end marks.
        shared.Busy = centralStation;
        Receive(Frame(glued));
        shared.Busy = false;

        const TReadFile p5000 = ReadMonitorFile(DataFile("5000"));
        EXPECT_EQ(ValuesOf(p5000, "HR"), (std::vector<double>{60, 999}));
        EXPECT_EQ(ValuesOf(p5000, "RR"), (std::vector<double>{12, 249}));
        const TReadFile p4711 = ReadMonitorFile(DataFile("4711"));
        EXPECT_EQ(ValuesOf(p4711, "HR"), std::vector<double>{70});
        EXPECT_EQ(ValuesOf(p4711, "RR"), std::vector<double>{14});
        EXPECT_EQ(events,
                  (std::vector<std::string>{"5000:HR", "5000:RR", "data changed", "state 1"}));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(DataFile("6000"))));
        for (const TReadDefinition &d : p5000.Definitions) {
            SCOPED_TRACE(d.Name);
            if (centralStation) {
                EXPECT_TRUE(d.EndMarks.empty());
            } else {
                // One second after the last value stored: 999 and 249 came
                // first.
                ASSERT_EQ(d.EndMarks.size(), 1u);
                EXPECT_EQ(MillisecondsBetween(d.EndMarks[0], At(12, 0, 11)), 0);
            }
        }
        clock.Stop();
    }
}

// The data product hears of each message of a patient whose PATIENT file
// exists once that message's values are reported: at the next header, at
// the end of the frame, or when the parse fails. A patient without the file
// and a header alone make no call.
TEST_F(ParserRig, EveryMessageOfAPatientWithItsFileIsReportedAfterItsValues)
{
    settings.UseQuorvitaneValue = true;
    const std::string a = PatientFolder("A", patients.IdRules);
    const std::string b = PatientFolder("B", patients.IdRules);
    for (const std::string &folder : {a, b})
        QDir().mkpath(QString::fromStdString(folder));
    // C's PATIENT file, made by the collector, is not there for the parse.
    folders.Existing = {a, b};
    StartCollecting();
    std::vector<std::string> events;
    onNotifyValue = [&] { events.push_back(notified.back()); };
    onPatientData = [&] { events.push_back("changed"); };
    const std::string obr = "OBR|||||||20260315120004";
    const std::string hr = "OBX||NM|1^HR^X|0|60|bpm", rr = "OBX||NM|3^RR^X|0|12|rpm";
    const struct
    {
        const char *name;
        std::vector<std::string> segments;
        std::vector<std::string> expected;
        bool fails = false;
    } cases[] = {
        {"messages of patients with and without the file, then a header alone",
         {ValidHeader, "PID|||A||Doe^Ann", obr, hr, ValidHeader, "PID|||B||Roe^Bo", obr, hr,
          ValidHeader, "PID|||C||Coe^Cy", obr, hr, ValidHeader},
         {"A:HR", "changed", "B:HR", "changed"}},
        {"two patients in one message, the last without the file",
         {ValidHeader, "PID|||A||Doe^Ann", obr, hr, "PID|||C||Coe^Cy", obr, hr},
         {"A:HR", "changed"}},
        {"a header without a PID goes on with the patient before",
         {ValidHeader, "PID|||A||Doe^Ann", obr, hr, ValidHeader, rr},
         {"A:HR", "changed", "A:RR", "changed"}},
        {"a message that fails halfway",
         {ValidHeader, "PID|||A||Doe^Ann", obr, hr, rr, "ZFAIL|"},
         {"A:HR", "A:RR", "changed"},
         true},
    };
    relayFailsOn = "ZFAIL";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        results.clear();
        if (c.fails) {
            EXPECT_THROW(Receive(Frame(c.segments)), Exception);
        } else {
            Receive(Frame(c.segments));
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].PatientData,
                      static_cast<std::size_t>(
                          std::count(c.expected.begin(), c.expected.end(), "changed")));
        }
        EXPECT_EQ(events, c.expected);
    }
}

// The rename question lets a read of the data-product link run a parse of
// another patient meanwhile; the asking patient's values still go to its
// own file, reported under its id.
TEST_F(ParserRig, AParseWhileTheRenameQuestionIsOpenLeavesTheAskingPatientsFile)
{
    StartCollecting();
    const std::string obr = "OBR|||||||20260315120004";
    Receive(Frame({ValidHeader, "PID|||A1||Doe^John", obr, "OBX||NM|1^HR^X|0|59|bpm"}));
    now += 10 * OneSecond;
    clock.Timer1Timer();
    notified.clear();
    folders.UpdateResult = true;
    folders.WhileAsking = [&] {
        folders.WhileAsking = nullptr;
        Receive(Frame({ValidHeader, "PID|||B2||Roe^Jane", obr, "OBX||NM|1^HR^X|0|70|bpm"}));
    };
    Receive(Frame({ValidHeader, "PID|||A1||Doe^Jack", obr, "OBX||NM|1^HR^X|0|60|bpm",
                   "OBX||NM|3^RR^X|0|14|rpm"}));
    ASSERT_EQ(folders.Updated.size(), 1u);

    const TReadFile a1 = ReadMonitorFile(DataFile("A1"));
    EXPECT_EQ(ValuesOf(a1, "HR"), (std::vector<double>{59, 60}));
    EXPECT_EQ(ValuesOf(a1, "RR"), std::vector<double>{14});
    const TReadFile b2 = ReadMonitorFile(DataFile("B2"));
    EXPECT_EQ(ValuesOf(b2, "HR"), std::vector<double>{70});
    EXPECT_TRUE(ValuesOf(b2, "RR").empty());
    EXPECT_EQ(notified, (std::vector<std::string>{"B2:HR", "A1:HR", "A1:RR"}));
}

// The data folder is looked at once at every PID segment. Once another
// collector holds it, the message ends there: the values waiting for the
// patient before are not stored by that path, and nothing more is written,
// no PATIENT file, default unit, patient list or dump, nor by any later
// message.
TEST_F(ParserRig, OnceTheDataFolderIsLostNothingMoreIsWritten)
{
    view.SaveStream = true;
    dataFolder.Lost = &shared.DataFolderLost;
    StartCollecting();
    const auto patient = [](const char *id, int hr) {
        return std::vector<std::string>{std::string("PID|||") + id + "||Doe^John",
                                        "OBR|||||||20260315120004",
                                        "OBX||NM|1^HR^X|0|" + std::to_string(hr) + "|bpm"};
    };
    std::vector<std::string> two = {ValidHeader};
    for (const auto *part : {"A", "B"})
        for (const std::string &line : patient(part, 60))
            two.push_back(line);
    Receive(Frame(two));
    EXPECT_EQ(dataFolder.Checks, 2);
    ASSERT_EQ(ValuesOf(ReadMonitorFile(DataFile("B")), "HR"), std::vector<double>{60});
    const std::size_t units = settings.StoredUnits.size();
    // The new patients' list is written at the end of the turn.
    QCoreApplication::processEvents();
    ASSERT_FALSE(patients.PatientListWaiting());
    QDir(QString::fromStdString(parser.DebugFolder)).removeRecursively();
    QDir().mkpath(QString::fromStdString(parser.DebugFolder));

    // Lost at C's PID, after A's values (one with a unit new to the
    // settings) were parsed.
    now += 10 * OneSecond;
    clock.Timer1Timer();
    dataFolder.KeptChecks = dataFolder.Checks + 1;
    const std::vector<std::string> lost = {ValidHeader,
                                           "PID|||A||Doe^John",
                                           "OBR|||||||20260315120014",
                                           "OBX||NM|9^New^X|0|1|new unit",
                                           "OBX||NM|1^HR^X|0|70|bpm",
                                           "PID|||C||Doe^John",
                                           "OBR|||||||20260315120014",
                                           "OBX||NM|1^HR^X|0|70|other unit"};
    Receive(Frame(lost) + Frame(two));
    EXPECT_EQ(dataFolder.Checks, 4) << "no look after the loss";

    EXPECT_EQ(ValuesOf(ReadMonitorFile(DataFile("A")), "HR"), std::vector<double>{60});
    EXPECT_EQ(ValuesOf(ReadMonitorFile(DataFile("A")), "New"), std::vector<double>{});
    EXPECT_FALSE(QDir(QString::fromStdString(PatientFolder("C", patients.IdRules))).exists());
    EXPECT_EQ(settings.StoredUnits.size(), units) << "the units met before the loss neither";
    EXPECT_FALSE(patients.PatientListWaiting());
    EXPECT_EQ(list.IndexOfId("C"), -1);
    EXPECT_TRUE(QDir(QString::fromStdString(parser.DebugFolder)).entryList(QDir::Files).isEmpty());
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1].StoredValues, 0u);
    EXPECT_EQ(results[2].StoredValues, 0u);
}

TEST_F(ParserRig, DumpNamedFromNetworkTextStaysInTheDebugFolder)
{
    view.SaveStream = true;
    Receive(Frame({"MSH|^~\\&|||||||ORU|x|P|2.3", "PID|||A||../../x/y"}));
    const QStringList names =
        QDir(QString::fromStdString(parser.DebugFolder)).entryList(QDir::Files);
    ASSERT_EQ(names.size(), 1);
    EXPECT_FALSE(names[0].contains('/'));
    EXPECT_TRUE(names[0].endsWith(".txt"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 0) << "nothing beside the folder";
}

// A patient named after the log or the station's dump leaves them as they are.
TEST_F(ParserRig, DumpNeverReplacesTheLogBesideIt)
{
    view.SaveStream = true;
    const QString folder = QString::fromStdString(parser.DebugFolder);
    for (const char *name : {"Quorvitane Logfile.txt", "CSCommunication.txt"}) {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept\r\n");
    }
    Receive(Frame({"MSH|^~\\&|||||||ORU|x|P|2.3", "PID|||Quorvitane||Logfile"}));
    Receive(Frame({"MSH|^~\\&|||||||ORU|x|P|2.3", "PID|||Quorvitane||Log file"}));
    for (const char *name : {"Quorvitane Logfile.txt", "CSCommunication.txt"}) {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("kept\r\n")) << name;
    }
    EXPECT_TRUE(QFile::exists(folder + "Quorvitane Log file.txt")) << "other names are dumped";
}

} // namespace

namespace {

// Seeded random frames: mutated simulator messages and random bytes, cut
// into random reads, while collecting with dumps on. Nothing may crash, and
// every file written lies in the data or the debug folder. Set
// QUORVITANE_FUZZ_SEED to replay a seed.
TEST_F(ParserRig, RandomFramesStayInTheirFolders)
{
    const char *seedText = std::getenv("QUORVITANE_FUZZ_SEED");
    const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
                                   : std::random_device{}();
    SCOPED_TRACE("QUORVITANE_FUZZ_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    const auto pick = [&](size_t n) {
        return static_cast<size_t>(random() % static_cast<unsigned>(n));
    };
    const std::string special = std::string("\0\xff/\\.|^&\r\x0b\x1c -:", 15);
    std::vector<std::string> seeds;
    for (const std::string &name : SimulatorFixtureNames())
        seeds.push_back(LoadFixture(name));
    seeds.push_back(Frame({"MSH|^~\\&|||||||ORU|x|P|2.3", "PID|||../..||../../x^..",
                           "OBR|||||||20260315120004", "OBX||NM|1^HR^X|0|60|bpm"}));

    view.SaveStream = true;
    StartCollecting();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int rounds = 0;
    while (std::chrono::steady_clock::now() < deadline && rounds < 400) {
        ++rounds;
        std::string bytes = seeds[pick(seeds.size())];
        const size_t edits = pick(12);
        for (size_t e = 0; e < edits && !bytes.empty(); ++e) {
            const size_t at = pick(bytes.size());
            const char c = pick(2) ? special[pick(special.size())] : static_cast<char>(random());
            switch (pick(3)) {
            case 0:
                bytes[at] = c;
                break;
            case 1:
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), c);
                break;
            default:
                bytes.erase(at, 1 + pick(8));
                break;
            }
        }
        if (pick(10) == 0)
            bytes = std::string(pick(6000), '\0') + bytes;
        for (size_t from = 0; from < bytes.size();) {
            const size_t n = 1 + pick(bytes.size() - from);
            try {
                Receive(bytes.substr(from, n));
            } catch (const std::exception &) {
                // A parse may fail; the next read goes on.
            }
            from += n;
        }
        if (pick(20) == 0)
            clock.SetState(pick(2) ? TCollectState::CollectingLinkLost
                                   : TCollectState::NotConnected);
        if (clock.GetState() != TCollectState::Collecting)
            StartCollecting();
    }
    EXPECT_LE(framer.ReceiveBuffer().size(),
              TMllpFramer::MaxPendingBytes + TMllpFramer::MaxBacklogBytes);

    const QString data = QDir::cleanPath(QString::fromStdString(dataPath)) + "/";
    const QString debug = QDir::cleanPath(QString::fromStdString(parser.DebugFolder)) + "/";
    QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        if (path == QDir::cleanPath(dir.path() + "/QWDDATA.INI"))
            continue;
        EXPECT_TRUE(path.startsWith(data) || path.startsWith(debug)) << path.toStdString();
    }
}

} // namespace

namespace {

std::string Message(const std::string &pid, const std::vector<std::string> &rest)
{
    std::vector<std::string> segments{"MSH|^~\\&|||||||ORU|x|P|2.3", pid};
    segments.insert(segments.end(), rest.begin(), rest.end());
    return Frame(segments);
}

} // namespace

// A value that is no number is shown and learnt, but no 0 is stored for it,
// and it takes no patient's store of the interval.
TEST_F(ParserRig, ValuesThatAreNoNumberAreShownButNotStored)
{
    StartCollecting();
    Receive(
        Message("PID|||N1||Doe^John", {"OBR|||||||20260315120004", "OBX||NM|99^P99^X|0|1|bpm"}));
    now = At(12, 0, 10);
    clock.Timer1Timer();
    notified.clear();
    const char *const notNumbers[] = {"NaN", "inf", "1e309", "", "12,5,6", "abc", "."};
    int code = 100;
    for (const char *text : notNumbers) {
        SCOPED_TRACE(std::string("value \"") + text + "\"");
        ++code;
        Receive(Message("PID|||N1||Doe^John",
                        {"OBR|||||||20260315120004", "OBX||NM|" + std::to_string(code) + "^P" +
                                                         std::to_string(code) + "^X|0|" + text +
                                                         "|bpm"}));
        EXPECT_TRUE(parameters.ContainsCode(code)) << "the table learns it";
        const std::string shown = "P" + std::to_string(code) + " = " + text + " bpm";
        bool inGrid = false;
        for (int col = 0; col < grid.ColCount(); ++col)
            for (int row = 1; row < grid.RowCount(); ++row)
                inGrid = inGrid || grid.Cell(col, row) == shown;
        EXPECT_TRUE(inGrid) << "shown as received";
    }
    EXPECT_EQ(ReadMonitorFile(DataFile("N1")).Definitions.size(), 1u) << "P99 only";
    EXPECT_TRUE(notified.empty());

    // The interval's store is still to come.
    const std::pair<const char *, double> numbers[] = {
        {"-0", 0}, {" 72 ", 72}, {"1.5e3", 1500}, {"+5", 5}, {"36,5", 36.5}};
    std::vector<std::string> segments{"OBR|||||||20260315120004"};
    for (const auto &[text, value] : numbers) {
        ++code;
        segments.push_back("OBX||NM|" + std::to_string(code) + "^Q" + std::to_string(code) +
                           "^X|0|" + text + "|bpm");
    }
    Receive(Message("PID|||N1||Doe^John", segments));
    const TReadFile file = ReadMonitorFile(DataFile("N1"));
    ASSERT_EQ(file.Definitions.size(), 1 + std::size(numbers));
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        ASSERT_EQ(file.Definitions[i + 1].Values.size(), 1u) << numbers[i].first;
        EXPECT_EQ(file.Definitions[i + 1].Values[0].second, numbers[i].second) << numbers[i].first;
    }
}

// Without an OBR before it (and not aperiodic) an OBX takes the receive
// time, on the grid as an OBR time is; never 30 December 1899.
TEST_F(ParserRig, ObxWithoutObrTakesTheReceiveTime)
{
    now = At(12, 0, 7);
    StartCollecting();
    Receive(Message("PID|||T1||Doe^John", {"OBX||NM|1^HR^X|0|60|bpm"}));
    settings.UseQuorvitaneValue = true;
    Receive(Message("PID|||T2||Doe^John", {"OBX||NM|1^HR^X|0|61|bpm"}));

    const TReadFile rounded = ReadMonitorFile(DataFile("T1"));
    ASSERT_EQ(rounded.Definitions.size(), 1u);
    ASSERT_EQ(rounded.Definitions[0].Values.size(), 1u);
    EXPECT_EQ(MillisecondsBetween(rounded.Definitions[0].Values[0].first, At(12, 0, 10)), 0);
    const TReadFile exact = ReadMonitorFile(DataFile("T2"));
    ASSERT_EQ(exact.Definitions[0].Values.size(), 1u);
    EXPECT_EQ(exact.Definitions[0].Values[0].first, now) << "not rounded";
    EXPECT_EQ(MillisecondsBetween(storage.LastStoreTime, At(12, 0, 10)), 0) << "only forward";
}

// Names, labels and units from the network are cut; ids never are.
TEST_F(ParserRig, LongNamesLabelsAndUnitsAreCut)
{
    StartCollecting();
    const std::string longText(31000, 'n');
    Receive(Message("PID|||L1||" + longText + "^" + longText,
                    {"OBR|||||||20260315120004", "OBX||NM|1^" + longText + "^X|0|60|" + longText}));
    EXPECT_EQ(parser.CurrentFamily.size(), 255u);
    EXPECT_EQ(parser.CurrentGiven.size(), 255u);
    EXPECT_EQ(parser.CurrentPatientName.size(), 255u);
    ASSERT_EQ(parameters.Count(), 1);
    EXPECT_EQ(parameters.Items(0).Label.size(), 255u);
    EXPECT_EQ(parameters.Items(0).Unit.size(), 255u);
    const TReadFile file = ReadMonitorFile(DataFile("L1"));
    ASSERT_EQ(file.Definitions.size(), 1u);
    EXPECT_EQ(file.Definitions[0].Name.size(), 255u);
    EXPECT_EQ(file.Definitions[0].Values.size(), 1u);

    Receive(Message("PID|||L2||Ann " + longText, {}));
    EXPECT_EQ(parser.CurrentPatientName.size(), 255u) << "shown as received, cut";
    EXPECT_EQ(parser.CurrentFamily.size(), 255u);
}

// An id too long for a folder name is never cut: the patient is listed,
// stores nothing, and the reason is logged once per failure.
TEST_F(ParserRig, PatientWhoseFolderCannotBeMadeIsLoggedOnce)
{
    StartCollecting();
    const std::string id(300, '7');
    const std::string message = Message("PID|||" + id + "||Doe^John",
                                        {"OBR|||||||20260315120004", "OBX||NM|1^HR^X|0|60|bpm"});
    Receive(message);
    now = At(12, 0, 10);
    clock.Timer1Timer();
    Receive(message);
    EXPECT_EQ(parser.CurrentPatientId, id);
    EXPECT_EQ(list.ItemText(1), id + ", John Doe");
    EXPECT_TRUE(notified.empty());
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_EQ(log.Lines[0].rfind("Patient " + id + " not stored: Cannot create folder ", 0), 0u)
        << log.Lines[0];
    EXPECT_NE(log.Lines[0].find("File name too long"), std::string::npos) << log.Lines[0];
}

namespace {

// One collection tick between two frames of a case.
const std::string Tick = "tick";

// Messages a central station may send that no single one of may stop the
// collection or put into a file what no monitor measured.
TEST_F(ParserRig, HostileMessagesStopNothingAndStoreNothingFalse)
{
    const auto message = [](const std::string &msh, const std::string &name,
                            const std::string &obx) {
        return Frame({msh, "PID|||H1||" + name, "OBR|||||||20260315120004", obx});
    };
    const auto hr = [](int value) { return "OBX||NM|1^HR^X|0|" + std::to_string(value) + "|bpm"; };
    struct TCase
    {
        const char *what;
        std::vector<std::string> frames;
        std::vector<double> hr;
        // Logged once, by the parser or the parts it drives.
        std::string logged;
    };
    const TCase cases[] = {
        {"another version",
         {message(ValidHeader, "Doe^John", hr(60)), Tick,
          message("MSH|^~\\&|||||||ORU|x|P|2.4", "Doe^John", hr(61)),
          message(ValidHeader, "Doe^John", hr(62))},
         {60, 62},
         "Bad HL7 Version ID = 2.4"},
        {"segments split by LF",
         {message(ValidHeader, "Doe^John", hr(60)), Tick,
          "\x0b" + ValidHeader + "\nPID|||H1||Doe^John\nOBR|||||||20260315120004\n" + hr(61) +
              "\r\x1c\r",
          message(ValidHeader, "Doe^John", hr(62))},
         {60, 62},
         "Bad HL7 Version ID = 2.3; PID"},
        {"another field separator",
         {message(ValidHeader, "Doe^John", hr(60)), Tick,
          Frame({"MSH#^~\\&#######ORU#x#P#2.3", "PID###H1##Doe^John", "OBR#######20260315120004",
                 "OBX##NM#1^HR^X#0#61#bpm"}),
          message(ValidHeader, "Doe^John", hr(62))},
         {60, 62},
         "Bad HL7 Version ID = "},
        {"another component separator",
         {message(ValidHeader, "Doe^John", hr(60)), Tick,
          message("MSH|$~\\&|||||||ORU|x|P|2.3", "Doe$John", "OBX||NM|1$HR$X|0|61|bpm"), Tick,
          message("MSH|$~\\&|||||||ORU|x|P|2.3", "Doe$John", "OBX||NM|1$HR$X|0|63|bpm")},
         {60},
         "Values of patient H1 with an empty label not stored"},
        {"a name that changes within the interval",
         {message(ValidHeader, "Doe^John", hr(60)), message(ValidHeader, "Roe^John", hr(61)), Tick,
          message(ValidHeader, "Roe^John", hr(62)), message(ValidHeader, "Doe^John", hr(63))},
         {60, 62},
         ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(QString::fromStdString(dataPath)).removeRecursively();
        QDir().mkpath(QString::fromStdString(dataPath));
        clock.Stop();
        clock.ResetSavedFlags(false);
        StartCollecting();
        log.Lines.clear();
        partsLog.Lines.clear();
        for (const std::string &frame : c.frames) {
            if (frame == Tick) {
                now += 10 * OneSecond;
                clock.Timer1Timer();
            } else {
                Receive(frame);
            }
        }
        EXPECT_EQ(clock.GetState(), TCollectState::Collecting);
        const TReadFile file = ReadMonitorFile(DataFile("H1"));
        EXPECT_EQ(ValuesOf(file, "HR"), c.hr);
        for (const TReadDefinition &d : file.Definitions)
            EXPECT_EQ(d.Name, "HR") << "no definition of anything else";
        std::vector<std::string> lines = log.Lines;
        lines.insert(lines.end(), partsLog.Lines.begin(), partsLog.Lines.end());
        if (!c.logged.empty()) {
            EXPECT_EQ(std::count(lines.begin(), lines.end(), c.logged), 1)
                << ::testing::PrintToString(lines);
        }
    }
}

// Definitions that cannot be written keep the message's values out of the
// patient's file, all of them, and the next messages store them once when
// they can; the other patients of the message are stored as ever.
// A new label whose definition cannot be written costs only its own values:
// the patient's known labels are stored and reported, the patient counts as
// stored for the interval, and the label is defined at its next value once
// there is room.
TEST_F(ParserRig, ALabelThatCannotBeDefinedCostsOnlyItsOwnValues)
{
    PermissionsApply permissions;
    if (!permissions.Active())
        GTEST_SKIP() << "permissions cannot bind this process";
    StartCollecting();
    // Two definitions larger than half the reserve.
    const std::string longLabel(250, 'L'), otherLabel(250, 'M');
    const auto message = [&](int value) {
        const std::string text = std::to_string(value);
        return Frame({ValidHeader, "PID|||P5||Doe^John", "OBR|||||||20260315120004",
                      "OBX||NM|1^HR^X|0|" + text + "|bpm",
                      "OBX||NM|2^" + longLabel + "^X|0|" + text + "|u",
                      "OBX||NM|3^" + otherLabel + "^X|0|" + text + "|u", "PID|||P6||Roe^Jane",
                      "OBR|||||||20260315120004", "OBX||NM|1^HR^X|0|" + text + "|bpm"});
    };
    Receive(Frame({ValidHeader, "PID|||P5||Doe^John", "OBR|||||||20260315120004",
                   "OBX||NM|1^HR^X|0|60|bpm"}));
    const std::string folder = PatientFolder("P5", patients.IdRules);
    const QByteArray path = QFile::encodeName(QString::fromStdString(folder));
    // Room for the long definition only by a rewrite, which needs a new
    // file in the folder.
    ASSERT_EQ(chmod(path.constData(), 0555), 0);
    const auto interval = [&] {
        now += 10 * OneSecond;
        clock.Timer1Timer();
    };
    interval();
    notified.clear();
    const int before = patientData;
    Receive(message(61));
    Receive(message(62));
    EXPECT_EQ(notified, (std::vector<std::string>{"P5:HR", "P6:HR"}));
    EXPECT_EQ(patientData, before + 2) << "the data product told of each message";
    interval();
    Receive(message(63));
    ASSERT_EQ(chmod(path.constData(), 0755), 0);
    Receive(message(64)) /* the same interval: nothing */;
    interval();
    Receive(message(65));

    const TReadFile p5 = ReadMonitorFile(DataFile("P5"));
    EXPECT_EQ(ValuesOf(p5, "HR"), (std::vector<double>{60, 61, 63, 65}));
    EXPECT_EQ(ValuesOf(p5, longLabel), std::vector<double>{65});
    EXPECT_EQ(ValuesOf(p5, otherLabel), std::vector<double>{65});
    EXPECT_EQ(ValuesOf(ReadMonitorFile(DataFile("P6")), "HR"), (std::vector<double>{61, 63, 65}));
    const std::string reason =
        "Cannot create a temporary file in " +
        QFileInfo(QString::fromStdString(folder)).canonicalFilePath().toStdString() +
        " to rewrite Quorvitane.tsl: Permission denied";
    int said = 0;
    for (const std::string &line : partsLog.Lines)
        said += line.find(reason) != std::string::npos;
    EXPECT_EQ(said, 1) << ::testing::PrintToString(partsLog.Lines);
}

// What was stored of a message that fails halfway counts as stored: the
// next message of the interval does not store it again.
TEST_F(ParserRig, AMessageThatFailsHalfwayKeepsWhatItStored)
{
    StartCollecting();
    Receive(Frame({ValidHeader, "PID|||P7||Doe^John", "OBR|||||||20260315120004",
                   "OBX||NM|1^HR^X|0|59|bpm"}));
    now += 10 * OneSecond;
    clock.Timer1Timer();
    relayFailsOn = "ZFAIL";
    EXPECT_THROW(Receive(Frame({ValidHeader, "PID|||P7||Doe^John", "OBR|||||||20260315120004",
                                "OBX||NM|1^HR^X|0|60|bpm", "OBX||NM|3^RR^X|0|12|rpm", "ZFAIL|"})),
                 Exception);
    relayFailsOn.clear();
    Receive(Frame({ValidHeader, "PID|||P7||Doe^John", "OBR|||||||20260315120004",
                   "OBX||NM|1^HR^X|0|61|bpm", "OBX||NM|3^RR^X|0|13|rpm"}));
    const TReadFile file = ReadMonitorFile(DataFile("P7"));
    EXPECT_EQ(ValuesOf(file, "HR"), (std::vector<double>{59, 60}));
    EXPECT_EQ(ValuesOf(file, "RR"), std::vector<double>{12});
}

} // namespace
