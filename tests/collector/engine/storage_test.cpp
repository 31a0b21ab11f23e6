// Values and end marks stored through the save-file component, read back
// from the files with a fresh component.
#include "tests/collector/common/engine_support.h"
#include "tests/collector/common/fake_engine_seams.h"
#include "tests/save/save_support.h"
#include "tests/support/file_faults.h"

#include "collector/engine/EngineState.h"
#include "collector/engine/Storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

namespace {

// Base time for every stored value; the tests add multiples of OneSecond to it, so T0 + 2 *
// OneSecond is two seconds later.
constexpr double T0 = 46096.5; // 2026-03-15 12:00

// One notification captured from the storage; end marks reuse it with an empty Id and a zero
// Value, so both kinds can be compared field by field.
struct TNotified
{
    std::string Id, Label, Unit;
    double Time, Value;
};

// The fixture stands in for both the storage's links and its log, so every notification and log
// line the TStorage produces lands in the vectors below for the tests to count and inspect.
class StorageTest : public ::testing::Test, public IStorageLinks, public ICollectLog
{
protected:
    // TStorage is declared after every member it is handed, so they exist when it is built; the
    // clock lambda reads now at each call, so a test moves the storage's time just by assigning
    // now.
    StorageTest()
        : storage(save, parameters, excluded, busy, ended, *this, settings, *this,
                  [this] { return now; })
    {
    }

    // Each message is kept in order; tests count the entries to prove a failure is said once and
    // said again only after a success.
    void WriteToLog(const std::string &message) override { log.push_back(message); }

    // Delegates to Folder, so the storage finds the folder already made for any id it asks about.
    std::string FolderOf(const std::string &id) const override { return Folder(id); }
    // Zero unless a test sets it; the LastStoreTime test uses 10 to cap how far ahead of now a
    // value may move the end mark time.
    int IntervalSeconds() const override { return interval; }
    void NotifyValue(const std::string &id, const std::string &label, const std::string &unit,
                     TDateTime time, double value) override
    {
        // The record is taken before OnNotify runs, so a hook that reads the file sees the state
        // at the moment of this notification.
        values.push_back({id, label, unit, time, value});
        if (OnNotify)
            OnNotify();
    }
    void NotifyEndMark(const std::string &label, const std::string &unit, TDateTime time) override
    {
        marks.push_back({"", label, unit, time, 0});
    }

    // Each id gets a subfolder of the temporary directory; mkpath runs on every call, so a folder
    // removed by a test is made again, empty, the next time it is named.
    std::string Folder(const std::string &id) const
    {
        const std::string folder = dir.path().toStdString() + "/" + id + "/";
        QDir().mkpath(QString::fromStdString(folder));
        return folder;
    }
    // With the default base this gives ".../P1/Quorvitane.tsl"; the numbered names the storage
    // moves on to are reached by passing a base such as "Quorvitane1".
    std::string FileOf(const std::string &id, const std::string &base = "Quorvitane")
    {
        return Folder(id) + base + ".tsl";
    }
    // CurrentPatientId is set first, as the collector does before opening, and the tests call Open
    // before each message just as one arrives per patient.
    bool Open(const std::string &id)
    {
        storage.CurrentPatientId = id;
        return storage.OpenPatientDataFile(Folder(id), id, "Anna Test");
    }

    // Removed with everything in it when the fixture is destroyed, so each test starts from empty
    // folders.
    QTemporaryDir dir;
    TSaveItNew save;
    TParameters parameters;
    TParamConnectionList excluded;
    // busy and ended are handed to the storage by reference; a test setting busy makes
    // WriteEndMarks skip, and setting ended stops all writing.
    bool busy = false;
    bool ended = false;
    int interval = 0;
    // Past every value the tests store unless a test sets it.
    TDateTime now = T0 + 1.0;
    TFakeSettings settings;
    TStorage storage;
    std::vector<TNotified> values, marks;
    std::vector<std::string> log;
    // What the data product does when told of a value: it reads the file.
    std::function<void()> OnNotify;
};

// Matching is by trimmed label plus unit, where an empty unit matches any: HR/bpm makes index 0,
// SpO2/% index 1, HR with no unit reuses 0, HR/1/min makes 2, and the three RR spellings share 3.
TEST_F(StorageTest, DefinitionsAreFoundByLabelAndUnitOrMadeInOrder)
{
    ASSERT_TRUE(Open("P1"));
    EXPECT_EQ(storage.DataFileBaseName(), "Quorvitane");
    EXPECT_TRUE(storage.StoreValue("HR", "", "", "bpm", T0, 60));
    EXPECT_TRUE(storage.StoreValue("SpO2", "", "", "%", T0, 97));
    EXPECT_TRUE(storage.StoreValue("HR", "", "", "", T0 + OneSecond, 61)) << "empty unit: any";
    EXPECT_TRUE(storage.StoreValue("HR", "", "", "1/min", T0 + 2 * OneSecond, 62));
    EXPECT_TRUE(storage.StoreValue(" RR ", "", "", "bpm", T0, 12));
    EXPECT_TRUE(storage.StoreValue(" RR ", "", "", "bpm", T0, 13)) << "found by its trimmed name";
    EXPECT_TRUE(storage.StoreValue("RR", "", "", "bpm", T0, 14));
    // The latest of the times stored, T0 + 2 s from the HR 1/min value, not the time of the last
    // call.
    EXPECT_EQ(storage.LastStoreTime, T0 + 2 * OneSecond);

    // Read back with an independent reader, so the test checks the bytes on disk and not the
    // storage's own view.
    const TReadFile file = ReadMonitorFile(FileOf("P1"));
    EXPECT_EQ(file.MonitorName, "Quorvitane");
    EXPECT_EQ(file.PatientID, "P1");
    ASSERT_EQ(file.Definitions.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"HR", "bpm"}, {"SpO2", "%"}, {"HR", "1/min"}, {"RR", "bpm"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(file.Definitions[i].Index, static_cast<int>(i));
        EXPECT_EQ(file.Definitions[i].Name, expected[i].first);
        EXPECT_EQ(file.Definitions[i].Unit, expected[i].second);
    }
    const std::vector<std::pair<double, double>> hr = {{T0, 60}, {T0 + OneSecond, 61}};
    // Only 60 and 61: the 62 went to the separate 1/min definition at index 2.
    EXPECT_EQ(file.Definitions[0].Values, hr);
    EXPECT_EQ(file.Definitions[3].Values.size(), 3u);
    // Every one of the seven stores is reported, including those that reused a definition.
    ASSERT_EQ(values.size(), 7u);
    EXPECT_EQ(values[2].Id, "P1");
    EXPECT_EQ(values[2].Unit, "") << "reported as received";
    EXPECT_EQ(values[4].Label, " RR ") << "reported as received";

    // Reopening loads the definitions again: no new ones.
    ASSERT_TRUE(Open("P1"));
    // The four definitions are loaded from the file, and the SpO2 value below joins index 1
    // instead of making a fifth.
    EXPECT_EQ(storage.SeriesList().size(), 4u);
    storage.StoreValue("SpO2", "", "", "%", T0 + 10 * OneSecond, 98);
    EXPECT_EQ(ReadMonitorFile(FileOf("P1")).Definitions[1].Values.size(), 2u);
}

TEST_F(StorageTest, ExcludedParameterGetsItsDefinitionButNoValueUnlessAutomatic)
{
    // The excluded name carries a trailing blank, and the labels below differ in blanks, so the
    // refusals show both sides are trimmed before comparing.
    excluded.push_back(std::make_unique<TParamAndIndexConnection>(1, "NBP ", "NBP "));
    ASSERT_TRUE(Open("P1"));
    EXPECT_FALSE(storage.StoreValue("NBP", "", "", "mmHg", T0, 120));
    EXPECT_FALSE(storage.StoreValue(" NBP", "", "", "mmHg", T0, 120)) << "blanks do not hide it";
    EXPECT_TRUE(values.empty());
    // Refused values leave LastStoreTime untouched, so they cannot move the end mark time.
    EXPECT_EQ(storage.LastStoreTime, 0);
    // With Automatic set the exclusion no longer applies and the same label is stored.
    settings.AutomaticValue = true;
    EXPECT_TRUE(storage.StoreValue("NBP", "", "", "mmHg", T0, 121));
    const TReadFile file = ReadMonitorFile(FileOf("P1"));
    // Still one definition, holding only the 121: the refused 120s left no value behind.
    ASSERT_EQ(file.Definitions.size(), 1u);
    ASSERT_EQ(file.Definitions[0].Values.size(), 1u);
    EXPECT_EQ(file.Definitions[0].Values[0].second, 121);
}

// Files the collector must not extend send it to the next numbered name;
// each is left as it is, and said once, naming the file and why.
TEST_F(StorageTest, UnusableFilesMoveToTheNextNameAndAreSaidOnce)
{
    // The read-only case at the end is added only when this reports it can make a file unwritable.
    PermissionsApply permissions;
    using namespace save_test;
    // Returns a maker that puts raw bytes at the target's file name instead of writing a save
    // through TSaveItNew.
    const auto write = [](const Bytes &bytes) {
        return [bytes](TSaveItNew &s) { WriteFile(s.FileName, bytes); };
    };
    Bytes version21 = PlainFile(FileInfo(8));
    Append(version21, MonitorIdentity("Quorvitane", "", "P1", "Anna Test"));
    Append(version21, Reserve(500));
    version21[8 + 8 + 4 + 26 + 2] = '1'; // "2.0" -> "2.1"
    // A header followed by a parameter reserve that the file does not hold in full, which the
    // storage reports as "parameter reserve".
    Bytes reserveCut = PlainFile(FileInfo(8));
    Append(reserveCut, MonitorIdentity("Quorvitane", "", "P1", "Anna Test"));
    Int(reserveCut, 205);
    Int(reserveCut, 5000);
    // what names the case in the trace, make spoils the file at the TSaveItNew's name, and cause
    // is the part of the reason each log line must contain.
    struct TCase
    {
        const char *what;
        std::function<void(TSaveItNew &)> make;
        const char *cause;
    };
    std::vector<TCase> cases = {
        {"another monitor",
         [](TSaveItNew &s) { s.OpenMonitorFile("Other", "", "P1", "Anna Test", false); },
         "The existing file does not match!; Other - Quorvitane; "},
        {"another patient",
         [](TSaveItNew &s) { s.OpenMonitorFile("Quorvitane", "", "P9", "X", false); },
         "does not match!"},
        {"a gap in the indexes",
         [](TSaveItNew &s) {
             // Indexes 0 and 2 with none at 1, which the storage must not extend.
             s.OpenMonitorFile("Quorvitane", "", "P1", "Anna Test", false);
             s.AddParameter(0, "HR", "", "", "", "bpm");
             s.AddParameter(2, "RR", "", "", "", "bpm");
         },
         "There is something rutten in the state of Index"},
        {"another kind of file", write(PlainFile(FileInfo(1))), "Incorrect filetype"},
        {"not a save file",
         write(Bytes{'n', 'o', ' ', 's', 'a', 'v', 'e', ' ', 'f', 'i', 'l', 'e'}),
         "Incorrect filetype"},
        {"a header of another version", write(version21),
         "is not a monitor data file of version 2.0 without checksums"},
        {"no monitor identity", write(PlainFile(FileInfo(8), Reserve(500))), "No MonitorInfo!"},
        {"a damaged header", write(reserveCut), "parameter reserve"},
    };
    if (permissions.Active())
        cases.push_back({"one we may not write",
                         [](TSaveItNew &s) {
                             s.OpenMonitorFile("Quorvitane", "", "P1", "Anna Test", false);
                             // Made read-only after being written correctly, so only the write
                             // permission makes it unusable.
                             chmod(QFile::encodeName(s.FileName).constData(), 0444);
                         },
                         "cannot be written: Permission denied"});
    // Each case wipes the folder and the log, so its expectations see only its own files and
    // lines.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(QString::fromStdString(Folder("P1"))).removeRecursively();
        log.clear();
        // Both the plain name and the first numbered one are spoiled the same way, so an opening
        // must pass over two files and land on Quorvitane2.
        for (const char *base : {"Quorvitane", "Quorvitane1"}) {
            TSaveItNew other;
            other.FileName = QString::fromStdString(FileOf("P1", base));
            c.make(other);
        }
        // Kept to prove at the end that the storage did not change the spoiled file.
        const Bytes first = ReadFile(QString::fromStdString(FileOf("P1")));
        // A run of its own: what an earlier case said is not known.
        TStorage run(save, parameters, excluded, busy, ended, *this, settings, *this,
                     [this] { return now; });
        // Two openings: the second must land on Quorvitane2 again without adding a log line, and
        // its HR value reuses the definition the first made.
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(run.OpenPatientDataFile(Folder("P1"), "P1", "Anna Test"));
            EXPECT_EQ(run.DataFileBaseName(), "Quorvitane2");
            EXPECT_TRUE(run.StoreValue("HR", "", "", "bpm", T0 + round * OneSecond, 60));
        }
        EXPECT_EQ(ReadMonitorFile(FileOf("P1", "Quorvitane2")).Definitions.size(), 1u);
        EXPECT_EQ(ReadFile(QString::fromStdString(FileOf("P1"))), first) << "left as it is";
        // Two bad files give two lines, even though each was passed over in both rounds.
        ASSERT_EQ(log.size(), 2u) << "once for each file";
        for (int n = 0; n < 2; ++n) {
            const std::string &line = log[static_cast<size_t>(n)];
            const std::string file = FileOf("P1", n == 0 ? "Quorvitane" : "Quorvitane1");
            // rfind with position 0 returns 0 only when the line starts with the text, so this
            // checks a prefix.
            EXPECT_EQ(line.rfind("Data file " + file + " left as it is: ", 0), 0u) << line;
            EXPECT_NE(line.find(c.cause), std::string::npos) << line;
            EXPECT_NE(line.find("; values of patient P1 go to the next file name"),
                      std::string::npos)
                << line;
        }
    }
}

// The values of one message find and make their series as storing them one
// by one would, with every new definition written at once.
TEST_F(StorageTest, ValuesOfOneMessageMakeTheSeriesOfOneByOne)
{
    // The blank-only label has no name left after trimming and is never stored; the others match
    // as in the first test, giving four definitions.
    const std::vector<std::pair<std::string, std::string>> received = {
        {"HR", "bpm"},   {"SpO2", "%"},   {"HR", ""},    {"HR", "1/min"},
        {" RR ", "bpm"}, {" RR ", "bpm"}, {"RR", "bpm"}, {" ", "x"},
    };
    ASSERT_TRUE(Open("P1"));
    // P1 receives the values one call at a time; P2 below receives the same values as one message,
    // so the two files can be compared.
    for (size_t i = 0; i < received.size(); ++i)
        storage.StoreValue(received[i].first, "", "", received[i].second, T0, double(i));
    std::vector<TStoreRequest> message;
    for (size_t i = 0; i < received.size(); ++i)
        message.push_back({{received[i].first, "", "", received[i].second}, T0, double(i)});
    ASSERT_TRUE(Open("P2"));
    int stored = 0;
    // The callback runs once for each value stored.
    storage.StoreValues(message, [&] { ++stored; });
    EXPECT_EQ(stored, 7) << "all but the one without a label";

    const TReadFile one = ReadMonitorFile(FileOf("P1"));
    const TReadFile all = ReadMonitorFile(FileOf("P2"));
    ASSERT_EQ(all.Definitions.size(), one.Definitions.size());
    for (size_t i = 0; i < one.Definitions.size(); ++i) {
        EXPECT_EQ(all.Definitions[i].Name, one.Definitions[i].Name);
        EXPECT_EQ(all.Definitions[i].Unit, one.Definitions[i].Unit);
        EXPECT_EQ(all.Definitions[i].Values, one.Definitions[i].Values);
    }
    // The blank label made no definition in either file.
    EXPECT_EQ(all.Definitions.size(), 4u);
}

// The data product reads the file when it is told of a value: each value of
// a message is told only once all of them are in the file, in their order,
// and only those written; a message whose values could not be written is
// told nothing.
TEST_F(StorageTest, ValuesOfAMessageAreReportedOnceTheyAreAllInTheFile)
{
    // NBP is excluded and the blank label is dropped, so only HR, SpO2 and the second HR of the
    // message are stored.
    excluded.push_back(std::make_unique<TParamAndIndexConnection>(1, "NBP", "NBP"));
    ASSERT_TRUE(Open("P1"));
    const std::vector<TStoreRequest> message = {
        {{"HR", "", "", "bpm"}, T0, 60},
        {{"NBP", "", "", "mmHg"}, T0, 120},
        {{" ", "", "", "x"}, T0, 1},
        {{"SpO2", "", "", "%"}, T0, 97},
        {{"HR", "", "", "bpm"}, T0 + OneSecond, 61},
    };
    std::vector<size_t> inFile;
    // At each notification this counts the values already in the file; a count of 3 every time
    // proves all three were written before the first report.
    OnNotify = [&] {
        size_t count = 0;
        for (const auto &definition : ReadMonitorFile(FileOf("P1")).Definitions)
            count += definition.Values.size();
        inFile.push_back(count);
    };
    int stored = 0;
    storage.StoreValues(message, [&] { ++stored; });
    EXPECT_EQ(stored, 3);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].Label, "HR");
    EXPECT_EQ(values[0].Value, 60);
    EXPECT_EQ(values[1].Label, "SpO2");
    EXPECT_EQ(values[2].Value, 61);
    EXPECT_EQ(inFile, (std::vector<size_t>{3, 3, 3}));

    // With the file gone the writes fail: no callback runs and nothing is reported, as the
    // unchanged counts below show.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(FileOf("P1"))));
    storage.StoreValues(message, [&] { ++stored; });
    EXPECT_EQ(stored, 3);
    EXPECT_EQ(values.size(), 3u);
}

// New definitions that cannot be written (the disk is full) cost only their
// own labels' values: the values of labels the file defines are stored. That
// is said once, and again only after a definition could be written; the
// labels are tried again at their next value.
TEST_F(StorageTest, FailingDefinitionsRefuseOnlyTheirLabelsAndAreLoggedOncePerFailure)
{
    ASSERT_TRUE(Open("P1"));
    ASSERT_TRUE(storage.StoreValue("HR", "", "", "bpm", T0, 60));
    const std::string big(250, 'B');
    // Each message carries one HR value at T0 + n s for the label the file defines and two new
    // 250-character labels whose definitions need room.
    const auto message = [&](const std::string &label, int n) {
        return std::vector<TStoreRequest>{{{"HR", "", "", "bpm"}, T0 + n * OneSecond, 60.0 + n},
                                          {{label + "1", "", "", ""}, T0, 1},
                                          {{label + "2", "", "", ""}, T0, 2}};
    };
    int stored = 0;
    {
        // While this is in scope, growing a file past 1000 bytes fails, which the "File too large"
        // in the log shows; the five HR values fit, but the long definitions do not.
        FileSizeLimit full(1000);
        for (int n = 1; n <= 5; ++n) {
            ASSERT_TRUE(Open("P1"));
            storage.StoreValues(message(big, n), [&] { ++stored; });
        }
    }
    // One HR value per message; the two new labels of each message are refused.
    EXPECT_EQ(stored, 5) << "the defined label's values";
    // The first HR value plus the five from the messages; nothing from the refused labels is
    // reported.
    ASSERT_EQ(values.size(), 6u);
    EXPECT_EQ(values.back().Label, "HR") << "and only they are reported";
    // Five failing messages give one line.
    ASSERT_EQ(log.size(), 1u) << ::testing::PrintToString(log);
    EXPECT_EQ(
        log[0].rfind("Values of new labels of patient P1 not stored in " + FileOf("P1") + ": ", 0),
        0u)
        << log[0];
    EXPECT_NE(log[0].find("File too large"), std::string::npos) << log[0];

    ASSERT_TRUE(Open("P1"));
    // Without the limit the B labels are defined at last, and this message stores HR plus both of
    // them: 5 + 3 = 8.
    storage.StoreValues(message(big, 6), [&] { ++stored; });
    EXPECT_EQ(stored, 8) << "defined once there is room";
    {
        // Room for the value, not for the definitions' rewrite.
        FileSizeLimit full(QFileInfo(QString::fromStdString(FileOf("P1"))).size() + 100);
        ASSERT_TRUE(Open("P1"));
        storage.StoreValues(message(std::string(250, 'C'), 7), [&] { ++stored; });
    }
    EXPECT_EQ(stored, 9);
    // The B definitions written in between count as a success, so the C failure is said again.
    EXPECT_EQ(log.size(), 2u) << "again after a success: " << ::testing::PrintToString(log);
    const TReadFile file = ReadMonitorFile(FileOf("P1"));
    // HR, B1 and B2: the C labels were never defined. HR holds 1 + 7 values, and B1 only the one
    // from message 6.
    ASSERT_EQ(file.Definitions.size(), 3u);
    EXPECT_EQ(file.Definitions[0].Values.size(), 8u);
    EXPECT_EQ(file.Definitions[1].Values.size(), 1u);
}

// A file that holds as many definitions as a 16-bit index allows takes the
// new labels that still fit and refuses only those past them, said once for
// the file; the defined labels' values and end marks are stored, those
// after a refused label too.
TEST_F(StorageTest, AtTheLastIndexOnlyTheLabelsPastItAreRefused)
{
    ASSERT_TRUE(Open("P1"));
    std::vector<TSerieKey> keys;
    // 65534 labels fill indexes 0 to 65533, leaving two free indexes below the 16-bit limit.
    for (int i = 0; i < 65534; ++i)
        keys.push_back({"L" + std::to_string(i), "", "", ""});
    ASSERT_TRUE(storage.CreateSeries(keys));
    const auto message = [](int n) {
        std::vector<TStoreRequest> values;
        // New1 and New2 take 65534 and 65535; New3 and New4 find no index. L1 and L2 come after a
        // refused label to show they are still stored.
        for (const char *label : {"L0", "New1", "New2", "New3", "L1", "New4", "L2"})
            values.push_back({{label, "", "", ""}, T0 + n * OneSecond, 1.0 * n});
        return values;
    };
    int stored = 0;
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(Open("P1"));
        storage.StoreValues(message(n), [&] { ++stored; });
    }
    // Five per message over three messages: L0, New1, New2, L1 and L2.
    EXPECT_EQ(stored, 15) << "L0, New1, New2, L1 and L2 of each message";
    ASSERT_EQ(log.size(), 1u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0], "Values of new labels of patient P1 not stored in " + FileOf("P1") +
                          ": the file holds as many definitions as it can");

    // NewMark finds no index while L3 and L4 are already defined, so only NewMark's mark is
    // refused, and that is logged under its own heading.
    for (const char *label : {"L3", "NewMark", "L4"})
        parameters.Add(std::make_unique<TParameter>(parameters.Count() + 1, label, "")).Selected =
            true;
    storage.WritePatientEndMarks(TPatient("Anna", "Test", "P1", "", -1, true));
    EXPECT_EQ(marks.size(), 2u) << "L3 and L4";
    ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[1], "End marks of new labels of patient P1 not stored in " + FileOf("P1") +
                          ": the file holds as many definitions as it can");

    const TReadFile file = ReadMonitorFile(FileOf("P1"));
    ASSERT_EQ(file.Definitions.size(), 65536u);
    EXPECT_EQ(file.Definitions[65534].Name, "New1");
    EXPECT_EQ(file.Definitions[65535].Name, "New2");
    // Indexes 0, 1 and 2 are L0, L1 and L2, and 65535 is New2; each got one value from each of the
    // three messages.
    for (int index : {0, 1, 2, 65535})
        EXPECT_EQ(file.Definitions[index].Values.size(), 3u) << index;
    // One second after the last store time, T0 + 3 s, the time of the third message.
    const std::vector<double> mark{T0 + 3 * OneSecond + OneSecond};
    EXPECT_EQ(file.Definitions[3].EndMarks, mark);
    EXPECT_EQ(file.Definitions[4].EndMarks, mark);
}

TEST_F(StorageTest, NothingReachesAnotherPatientsFileWhenNoNameOpens)
{
    ASSERT_TRUE(Open("P1"));
    ASSERT_TRUE(storage.StoreValue("HR", "", "", "bpm", T0, 60));
    // A folder that does not exist, so opening P2 fails with the system's "No such file or
    // directory".
    const std::string missing = dir.path().toStdString() + "/no/such/folder/";
    storage.CurrentPatientId = "P2";
    EXPECT_FALSE(storage.OpenPatientDataFile(missing, "P2", "Bo"));
    EXPECT_FALSE(storage.FileOpen());
    // After the failed opening the storage no longer names P1's file and holds no series, so
    // nothing stored below can land in P1's file.
    EXPECT_EQ(storage.DataFileBaseName(), "Quorvitane99");
    EXPECT_TRUE(storage.SeriesList().empty());
    EXPECT_FALSE(storage.StoreValue("HR", "", "", "bpm", T0, 99));
    EXPECT_FALSE(storage.StoreEndMark("HR", "", "", "bpm", T0));
    // Said once, with the reason the system gave.
    EXPECT_FALSE(storage.OpenPatientDataFile(missing, "P2", "Bo"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("Values of patient P2 not stored: ", 0), 0u) << log[0];
    EXPECT_NE(log[0].find("No such file or directory"), std::string::npos) << log[0];
    // P1's file still holds only its one HR value and no end mark.
    const TReadFile file = ReadMonitorFile(FileOf("P1"));
    ASSERT_EQ(file.Definitions.size(), 1u);
    EXPECT_EQ(file.Definitions[0].Values.size(), 1u);
    EXPECT_TRUE(file.Definitions[0].EndMarks.empty());
    EXPECT_EQ(values.size(), 1u);
}

TEST_F(StorageTest, FailedAppendIsLoggedOncePerFailureAndNotReported)
{
    ASSERT_TRUE(Open("P1"));
    ASSERT_TRUE(storage.StoreValue("HR", "", "", "bpm", T0, 60));
    // The open file's name is removed underneath the storage, so every later write fails.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(FileOf("P1"))));
    EXPECT_FALSE(storage.StoreValue("HR", "", "", "bpm", T0 + OneSecond, 61));
    EXPECT_FALSE(storage.StoreValue("HR", "", "", "bpm", T0 + OneSecond, 61));
    EXPECT_FALSE(storage.StoreEndMark("HR", "", "", "bpm", T0 + OneSecond));
    EXPECT_EQ(values.size(), 1u);
    EXPECT_TRUE(marks.empty());
    // Two failed values and a failed end mark give one line.
    ASSERT_EQ(log.size(), 1u) << "once when the failure starts";
    EXPECT_NE(log[0].find("Value of patient P1 not stored in "), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("Quorvitane.tsl"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("No such file or directory"), std::string::npos) << log[0];
    // Collection goes on: the next message makes the file anew.
    ASSERT_TRUE(Open("P1"));
    EXPECT_TRUE(storage.StoreValue("HR", "", "", "bpm", T0 + 2 * OneSecond, 62));
    EXPECT_EQ(ReadMonitorFile(FileOf("P1")).Definitions[0].Values.size(), 1u);
    // A failure that returns after a success is logged again.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(FileOf("P1"))));
    EXPECT_FALSE(storage.StoreValue("HR", "", "", "bpm", T0 + 3 * OneSecond, 63));
    // The value at T0 + 2 s was a success in between, so this failure is said again.
    EXPECT_EQ(log.size(), 2u);
}

// A damaged file is passed over like one that cannot be opened; that is
// said once, and nothing of it is touched.
TEST_F(StorageTest, DamagedFileSendsValuesToTheNextNameAndIsLogged)
{
    ASSERT_TRUE(Open("P1"));
    // Twenty HR values, so the bytes changed below lie among value records written after the
    // header.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(storage.StoreValue("HR", "", "", "bpm", T0 + i * OneSecond, 60 + i));
    QFile file(QString::fromStdString(FileOf("P1")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The size word of the tenth value record.
    bytes[bytes.size() - 10 * 26 + 6] = static_cast<char>(bytes[bytes.size() - 10 * 26 + 6] ^ 0x10);
    file.seek(0);
    file.write(bytes);
    file.close();

    ASSERT_TRUE(Open("P1"));
    // The damaged file is passed over for the first numbered name.
    EXPECT_EQ(storage.DataFileBaseName(), "Quorvitane1");
    EXPECT_TRUE(storage.StoreValue("HR", "", "", "bpm", T0 + 30 * OneSecond, 90));
    // Opening again is the second opening to meet the damage, and the log must still hold one
    // line.
    ASSERT_TRUE(Open("P1"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Quorvitane.tsl is damaged"), std::string::npos) << log[0];
    QFile again(QString::fromStdString(FileOf("P1")));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), bytes) << "left as it is";
    EXPECT_EQ(ReadMonitorFile(FileOf("P1", "Quorvitane1")).Definitions[0].Values.size(), 1u);
}

// What the collector keeps of a file while it is unchanged must never hide
// what another program did to it: each change is seen before a value could
// go to the wrong place.
TEST_F(StorageTest, ADefinitionAnotherWriterAddedIsUsedNotAddedAgain)
{
    // A separate writer opens P1's file and adds SpO2 at index 1, as another program would.
    const auto otherWriter = [this] {
        TSaveItNew other;
        other.FileName = QString::fromStdString(FileOf("P1"));
        other.OpenMonitorFile("Quorvitane", "", "P1", "Anna Test", false);
        other.AddParameter(1, "SpO2", "", "", "", "%");
    };
    // The change happens once before the storage reopens the file and once after, just before the
    // next value; both must be seen.
    for (const bool duringMessage : {false, true}) {
        SCOPED_TRACE(duringMessage ? "added during a message" : "added between messages");
        QDir(QString::fromStdString(Folder("P1"))).removeRecursively();
        ASSERT_TRUE(Open("P1"));
        ASSERT_TRUE(storage.StoreValue("HR", "", "", "bpm", T0, 60));
        if (!duringMessage)
            otherWriter();
        ASSERT_TRUE(Open("P1"));
        if (duringMessage)
            otherWriter();
        EXPECT_TRUE(storage.StoreValue("SpO2", "", "", "%", T0, 97));
        EXPECT_TRUE(storage.StoreValue("HR", "", "", "bpm", T0 + OneSecond, 61));
        const TReadFile file = ReadMonitorFile(FileOf("P1"));
        // The storage found the SpO2 the other writer added and stored its 97 there instead of
        // defining it again.
        ASSERT_EQ(file.Definitions.size(), 2u) << "SpO2 is not defined twice";
        EXPECT_EQ(file.Definitions[1].Values, (std::vector<std::pair<double, double>>{{T0, 97}}));
        EXPECT_EQ(file.Definitions[0].Values.size(), 2u);
    }
}

TEST_F(StorageTest, AFileReplacedByOneOfAnotherMonitorSendsValuesToTheNextName)
{
    ASSERT_TRUE(Open("P1"));
    ASSERT_TRUE(storage.StoreValue("HR", "", "", "bpm", T0, 60));
    // Written beside and renamed over it, as programs save their files.
    const QString name = QString::fromStdString(FileOf("P1"));
    {
        TSaveItNew other;
        // Written beside the data file and renamed over it, so the name now points to a new file
        // of another monitor.
        other.FileName = name + ".new";
        other.OpenMonitorFile("Other", "", "P1", "Anna Test", false);
    }
    ASSERT_EQ(std::rename(QFile::encodeName(name + ".new").constData(),
                          QFile::encodeName(name).constData()),
              0);
    ASSERT_TRUE(Open("P1"));
    // The new file at the name belongs to another monitor, so values move to Quorvitane1.
    EXPECT_EQ(storage.DataFileBaseName(), "Quorvitane1");
    EXPECT_TRUE(storage.StoreValue("HR", "", "", "bpm", T0 + OneSecond, 61));
    EXPECT_EQ(ReadMonitorFile(FileOf("P1", "Quorvitane1")).Definitions.size(), 1u);
    const TReadFile replaced = ReadMonitorFile(FileOf("P1"));
    EXPECT_EQ(replaced.MonitorName, "Other");
    EXPECT_TRUE(replaced.Definitions.empty()) << "the other monitor's file is left alone";
}

// A definition written in place keeps the file's size; with its time set
// back as well, the file looks unchanged, and only the definitions read
// before a new one is written tell.
TEST_F(StorageTest, AnInsertInPlaceThatKeepsSizeAndTimeIsSeenBeforeADefinitionIsWritten)
{
    ASSERT_TRUE(Open("P1"));
    ASSERT_TRUE(storage.StoreValue("HR", "", "", "bpm", T0, 60));
    const QByteArray path = QFile::encodeName(QString::fromStdString(FileOf("P1")));
    // The size and times taken before the other writer's change are put back after it, so the
    // file's metadata shows no change.
    struct stat before;
    ASSERT_EQ(stat(path.constData(), &before), 0);
    {
        TSaveItNew other;
        other.FileName = QString::fromStdString(FileOf("P1"));
        other.OpenMonitorFile("Quorvitane", "", "P1", "Anna Test", false);
        other.AddParameter(1, "SpO2", "", "", "", "%");
    }
    // Access and modification times are restored from before; the asserts below confirm size and
    // modification time match.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    struct stat after;
    ASSERT_EQ(stat(path.constData(), &after), 0);
    // The other writer's definition fitted without growing the file.
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    ASSERT_TRUE(Open("P1"));
    // Though the metadata looks unchanged, SpO2 must go to index 1 as the other writer defined it,
    // not be defined a second time.
    EXPECT_TRUE(storage.StoreValue("SpO2", "", "", "%", T0, 97));
    EXPECT_TRUE(storage.StoreValue("HR", "", "", "bpm", T0 + OneSecond, 61));
    const TReadFile file = ReadMonitorFile(FileOf("P1"));
    ASSERT_EQ(file.Definitions.size(), 2u);
    EXPECT_EQ(file.Definitions[1].Name, "SpO2");
    EXPECT_EQ(file.Definitions[1].Values.size(), 1u);
    EXPECT_EQ(file.Definitions[0].Values.size(), 2u);
}

// Ids reduced to one folder (compatibility mode) share its file names: the
// identity kept for a file is compared at every opening.
TEST_F(StorageTest, IdsSharingAFolderKeepTheirOwnFiles)
{
    // A folder shared by ids A and B, so both compete for the same file names.
    const std::string folder = Folder("shared");
    const auto open = [&](const std::string &id) {
        storage.CurrentPatientId = id;
        return storage.OpenPatientDataFile(folder, id, "Anna Test");
    };
    // In both rounds A keeps Quorvitane and B keeps Quorvitane1: each opening compares the patient
    // id in the file.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(open("A"));
        EXPECT_EQ(storage.DataFileBaseName(), "Quorvitane");
        EXPECT_TRUE(storage.StoreValue("HR", "", "", "bpm", T0 + round * OneSecond, 60));
        ASSERT_TRUE(open("B"));
        EXPECT_EQ(storage.DataFileBaseName(), "Quorvitane1");
        EXPECT_TRUE(storage.StoreValue("HR", "", "", "bpm", T0 + round * OneSecond, 70));
    }
    const TReadFile a = ReadMonitorFile(folder + "Quorvitane.tsl");
    const TReadFile b = ReadMonitorFile(folder + "Quorvitane1.tsl");
    EXPECT_EQ(a.PatientID, "A");
    EXPECT_EQ(b.PatientID, "B");
    ASSERT_EQ(a.Definitions.size(), 1u);
    ASSERT_EQ(b.Definitions.size(), 1u);
    EXPECT_EQ(a.Definitions[0].Values.size(), 2u);
    EXPECT_EQ(b.Definitions[0].Values.size(), 2u);
}

// The messages of a unit's patients come in turn, each opening its
// patient's file: the definitions each file holds decide where its values
// go, round after round, whoever added them.
TEST_F(StorageTest, ARoundOverThePatientsStoresUnderTheDefinitionsEachFileHas)
{
    const std::vector<std::string> ids = {"P1", "P2", "P3"};
    // Adds a definition at index 1 to an id's file, as another program would.
    const auto otherWriter = [this](const std::string &id, const std::string &label) {
        TSaveItNew other;
        other.FileName = QString::fromStdString(FileOf(id));
        other.OpenMonitorFile("Quorvitane", "", id, "Anna Test", false);
        other.AddParameter(1, label, "", "", "", "u");
    };
    // Over five rounds P2 adds SpO2 from round 1, the other writer adds "Other" to P3 at round 3,
    // and P3 sends RR from round 4.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round == 3)
            otherWriter("P3", "Other");
        for (const std::string &id : ids) {
            ASSERT_TRUE(Open(id));
            const TDateTime time = T0 + round * OneSecond;
            std::vector<TStoreRequest> message = {{{"HR", "", "", "bpm"}, time, 60.0 + round}};
            // A label of its own from the second round on.
            if (round >= 1 && id == "P2")
                message.push_back({{"SpO2", "", "", "%"}, time, 90.0 + round});
            // One in the file another writer extended.
            if (round >= 4 && id == "P3")
                message.push_back({{"RR", "", "", "rpm"}, time, 10.0 + round});
            // nullptr as the callback: storing goes on with no callback to call.
            storage.StoreValues(message, nullptr);
        }
    }
    const TReadFile p1 = ReadMonitorFile(FileOf("P1"));
    const TReadFile p2 = ReadMonitorFile(FileOf("P2"));
    const TReadFile p3 = ReadMonitorFile(FileOf("P3"));
    ASSERT_EQ(p1.Definitions.size(), 1u);
    EXPECT_EQ(p1.Definitions[0].Values.size(), 5u);
    ASSERT_EQ(p2.Definitions.size(), 2u);
    EXPECT_EQ(p2.Definitions[0].Values.size(), 5u);
    EXPECT_EQ(p2.Definitions[1].Name, "SpO2");
    // Rounds 1 to 4.
    EXPECT_EQ(p2.Definitions[1].Values.size(), 4u);
    ASSERT_EQ(p3.Definitions.size(), 3u);
    EXPECT_EQ(p3.Definitions[0].Values.size(), 5u);
    EXPECT_EQ(p3.Definitions[1].Name, "Other");
    EXPECT_TRUE(p3.Definitions[1].Values.empty());
    // RR takes index 2, after the other writer's definition, and holds only the round 4 value of
    // 14.
    EXPECT_EQ(p3.Definitions[2].Name, "RR");
    EXPECT_EQ(p3.Definitions[2].Values,
              (std::vector<std::pair<double, double>>{{T0 + 4 * OneSecond, 14.0}}));
    // No round logged anything; front is printed only when the log is not empty.
    EXPECT_TRUE(log.empty()) << log.front();
}

// Another writer of the file may be alive (a file system without locks): an
// opening leaves every temporary beside the file, which only the sweep of a
// data folder just locked removes.
TEST_F(StorageTest, AnOpeningLeavesTheTemporariesBesideTheFile)
{
    const QDir folder(QString::fromStdString(Folder("P1")));
    // Kept open through the test, standing for a temporary of a writer still alive.
    QFile live(folder.filePath(".Quorvitane.tsl.Ab3xZ9"));
    ASSERT_TRUE(live.open(QIODevice::WriteOnly));
    ASSERT_TRUE(Open("P1"));
    EXPECT_TRUE(storage.StoreValue("HR", "", "", "bpm", T0, 60));
    // The opening and the store left the temporary in place.
    EXPECT_TRUE(folder.exists(".Quorvitane.tsl.Ab3xZ9"));
}

// Once another collector holds the data folder nothing is written: no file
// is made or opened, no definition, value or end mark stored, whether the
// file was open before or not.
TEST_F(StorageTest, OnceWritingEndedNothingIsWritten)
{
    // HR is a selected parameter, so end marks would be written for it if writing had not ended.
    parameters.Add(std::make_unique<TParameter>(1, "HR", "bpm")).Selected = true;
    TPatientCheckList list;
    list.AddPatient("A", std::make_unique<TPatient>("Anna", "Test", "A", "", -1, true), true, true);
    ASSERT_TRUE(Open("A"));
    ASSERT_TRUE(storage.StoreValue("HR", "", "", "bpm", T0, 60));
    // A byte copy of the file, compared after every attempt below.
    const save_test::Bytes before = save_test::ReadFile(QString::fromStdString(FileOf("A")));
    // Cleared so the checks below see only what comes after writing ended.
    values.clear();
    // From here every store, end mark, series creation and opening must be refused.
    ended = true;

    EXPECT_FALSE(storage.StoreValue("HR", "", "", "bpm", T0 + OneSecond, 61));
    EXPECT_FALSE(storage.StoreValue("New", "", "", "x", T0 + OneSecond, 1));
    EXPECT_FALSE(storage.StoreEndMark("HR", "", "", "bpm", T0 + OneSecond));
    EXPECT_FALSE(storage.CreateSeries({{"Other", "", "", ""}}));
    storage.StoreValues({{{"HR", "", "", "bpm"}, T0 + 2 * OneSecond, 62}}, nullptr);
    // This overload names B's folder, id and name, and must not make B's file.
    storage.StoreValues({Folder("B"), "B", "Bo B"}, {{{"HR", "", "", "bpm"}, T0, 62}}, nullptr);
    storage.WriteEndMarks(list);
    // Patients are counted from 1 here: the fixture's list holds only A.
    storage.WritePatientEndMarks(*list.Patient(1));
    EXPECT_FALSE(Open("B"));

    EXPECT_EQ(save_test::ReadFile(QString::fromStdString(FileOf("A"))), before);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Folder("B") + "Quorvitane.tsl")));
    EXPECT_TRUE(values.empty());
    EXPECT_TRUE(marks.empty());
    // Refusals after writing ended add nothing to the log.
    EXPECT_TRUE(log.empty()) << log.front();
}

// The end marks' time: the latest value, never an older one, never one from
// a clock far ahead, and no marks at all when nothing was stored.
TEST_F(StorageTest, LastStoreTimeOnlyMovesForwardAndWithinOneInterval)
{
    // Now at T0 + 60 s with a 10 s interval, so a value moves LastStoreTime only up to T0 + 70 s.
    now = T0 + 60 * OneSecond;
    interval = 10;
    parameters.Add(std::make_unique<TParameter>(1, "HR", "bpm")).Selected = true;
    TPatientCheckList list;
    list.AddPatient("A", std::make_unique<TPatient>("Anna", "Test", "A", "", -1, true), true, true);

    // Nothing stored yet: no marks and no file.
    storage.WriteEndMarks(list);
    EXPECT_TRUE(marks.empty()) << "nothing stored in the run";
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Folder("A") + "Quorvitane.tsl")));

    ASSERT_TRUE(Open("A"));
    struct TStep
    {
        TDateTime time;
        TDateTime lastStoreTime;
    };
    // Each step is the value's time and the LastStoreTime expected after it.
    const TStep steps[] = {
        {T0, T0},
        {T0 - 30 * OneSecond, T0},                  // an older aperiodic value
        {T0 + 65 * OneSecond, T0 + 65 * OneSecond}, // within now + one interval
        {T0 + 71 * OneSecond, T0 + 65 * OneSecond}, // a clock far ahead
        {T0 + 69 * OneSecond, T0 + 69 * OneSecond},
    };
    for (const TStep &step : steps) {
        // Every value is stored; only LastStoreTime is held back by the older and the far-ahead
        // times.
        EXPECT_TRUE(storage.StoreValue("HR", "", "", "bpm", step.time, 60));
        EXPECT_EQ(storage.LastStoreTime, step.lastStoreTime);
    }
    storage.WriteEndMarks(list);
    // One second past the last kept time T0 + 69 s.
    EXPECT_EQ(ReadMonitorFile(FileOf("A")).Definitions[0].EndMarks,
              std::vector<double>{T0 + 69 * OneSecond + OneSecond});
}

TEST_F(StorageTest, EndMarksOfCheckedEnabledPatientsAtOneSecondAfterTheLastValue)
{
    parameters.Add(std::make_unique<TParameter>(1, "HR", "bpm")).Selected = true;
    parameters.Add(std::make_unique<TParameter>(2, "SpO2", "%"));
    // HR and RR are selected, SpO2 is not.
    parameters.Add(std::make_unique<TParameter>(3, "RR", "rpm")).Selected = true;

    // A already holds HR from this value; RR gets a definition only when its mark is written.
    ASSERT_TRUE(Open("A"));
    ASSERT_TRUE(storage.StoreValue("HR", "", "", "bpm", T0, 60));

    TPatientCheckList list;
    // Of the three patients only A is written below; B and C make no file.
    list.AddPatient("A", std::make_unique<TPatient>("Anna", "Test", "A", "", -1, true), true, true);
    list.AddPatient("B", std::make_unique<TPatient>("Bo", "B", "B", "", -1, true), true, false);
    list.AddPatient("C", std::make_unique<TPatient>("Cy", "C", "C", "", -1, false), false, true);

    // While busy WriteEndMarks writes nothing.
    busy = true;
    storage.WriteEndMarks(list);
    EXPECT_TRUE(marks.empty()) << "skipped while busy";
    busy = false;

    storage.WriteEndMarks(list);
    // busy is false again once the call returns.
    EXPECT_FALSE(busy);
    const TReadFile a = ReadMonitorFile(FileOf("A"));
    ASSERT_EQ(a.Definitions.size(), 2u) << "RR is defined by its mark";
    // T0 plus one second for both: the mark time comes from the last value stored, not from each
    // parameter's own values.
    EXPECT_EQ(a.Definitions[0].EndMarks, std::vector<double>{T0 + OneSecond});
    EXPECT_EQ(a.Definitions[1].Name, "RR");
    EXPECT_EQ(a.Definitions[1].EndMarks, std::vector<double>{T0 + OneSecond});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Folder("B") + "Quorvitane.tsl")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Folder("C") + "Quorvitane.tsl")));
    // HR and RR of A.
    EXPECT_EQ(marks.size(), 2u);

    // One patient just unchecked, enabled or not; with Automatic every parameter.
    settings.AutomaticValue = true;
    // Patient(2) is B, as its file's PatientID shows; with Automatic all three parameters,
    // unselected SpO2 too, get a definition.
    storage.WritePatientEndMarks(*list.Patient(2));
    EXPECT_EQ(ReadMonitorFile(FileOf("B")).Definitions.size(), 3u);
    EXPECT_EQ(ReadMonitorFile(FileOf("B")).PatientID, "B");
}

} // namespace
