/*
 * Checks how patient ids are filtered, formatted and turned into folder names, how caret-separated
 * entries are split, and the check list whose item 0 is the "Patients" header. It also checks
 * TPatientList, which merges that list with the Patient<n> settings values. PatientListTest builds
 * the list model over fake folders and log and a clock returning NowValue, so tests move time by
 * changing that field. SyncPatientList reads the entries, drops those more than a day old and
 * rewrites the rest in list order. Two tests count rewrites of the settings file, including merges
 * that wait for the end of an event-loop turn.
 */
#include "collector/model/Patients.h"

#include "tests/support/file_replacements.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace {

// Every rule set shares the data folder "/qwd/DATA/", which all expected folders start with.
TPatientIdRules Rules(bool filterMR, int reduction, int chars, bool compatibility = false)
{
    TPatientIdRules r;
    r.FilterMR = filterMR;
    r.PatientIDReduction = reduction;
    r.NrOfChars = chars;
    r.DataPath = "/qwd/DATA/";
    r.Compatibility = compatibility;
    return r;
}

// The MR filter drops one trailing upper-case "MR" unless nothing would remain, and it runs before
// the reduction. Reduction 1 keeps the first NrOfChars characters and reduction 2 the last ones,
// so "12345678901" with 8 gives "12345678" or "45678901". Reduction 0 or 3, a count longer than
// the id, and the 10-character id under reduction 2 leave the id whole. A count of 0 or below
// leaves nothing.
TEST(PatientIds, FilterPatientId)
{
    struct Case
    {
        const char *id;
        TPatientIdRules rules;
        const char *result;
    } cases[] = {
        {"7MR", Rules(true, 0, 10), "7"},
        {"MR", Rules(true, 0, 10), "MR"},
        {"7mr", Rules(true, 0, 10), "7mr"},
        {"7MR", Rules(false, 0, 10), "7MR"},
        {"12345678901", Rules(false, 2, 8), "45678901"},
        {"1234567890", Rules(false, 2, 5), "1234567890"},
        {"12345678901", Rules(false, 1, 8), "12345678"},
        {"12345678901", Rules(false, 0, 8), "12345678901"},
        {"12345678901", Rules(false, 3, 8), "12345678901"},
        {"12345678901MR", Rules(true, 1, 4), "1234"},
        {"12345678901", Rules(false, 2, 20), "12345678901"},
        {"12345678901", Rules(false, 1, 0), ""},
        {"12345678901", Rules(false, 2, -3), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FilterPatientId(c.id, c.rules), c.result) << c.id;
}

// FilterPatientId drops only one "MR", giving "7MR". PatientFolder filters again, so the folder is
// "7".
TEST(PatientIds, PatientFolderCleansAgain)
{
    const TPatientIdRules mr = Rules(true, 0, 10);
    const std::string id = FilterPatientId("7MRMR", mr);
    EXPECT_EQ(id, "7MR");
    EXPECT_EQ(PatientFolder(id, mr), "/qwd/DATA/7/");
    EXPECT_EQ(PatientFolder("A12345", Rules(false, 0, 10)), "/qwd/DATA/A12345/");
}

// In compatibility mode the folder is the first eight characters, then ".$", then the rest:
// "1234567890" becomes "12345678.$90". FormatPatientId puts a dash after six characters and keeps
// at most four characters after it. Six characters, an id like "12-34567890", or compatibility off
// leave the id unchanged.
TEST(PatientIds, CompatibilityMode)
{
    const TPatientIdRules compat = Rules(false, 0, 10, true);
    EXPECT_EQ(PatientFolder("1234567890", compat), "/qwd/DATA/12345678.$90/");
    EXPECT_EQ(PatientFolder("ABC", compat), "/qwd/DATA/ABC.$/");
    EXPECT_EQ(PatientFolder("123456789", compat), "/qwd/DATA/12345678.$9/");
    EXPECT_EQ(FormatPatientId("1234567890", true), "123456-7890");
    EXPECT_EQ(FormatPatientId("12345678901234", true), "123456-7890");
    EXPECT_EQ(FormatPatientId("1234567", true), "123456-7");
    EXPECT_EQ(FormatPatientId("123456", true), "123456");
    EXPECT_EQ(FormatPatientId("12-34567890", true), "12-34567890");
    EXPECT_EQ(FormatPatientId("1234567890", false), "1234567890");
}

// SafePathElement writes '/', '\\', NUL, control codes and '%' as upper-case %XX. It does the same
// to every dot of an id made only of dots, so "." and ".." never name the folder or its parent.
// Other dots and bytes above 127 stay as they are. Because '%' is escaped, the empty id can take
// the lone "%", which no escaped id produces.
TEST(PatientIds, NoIdLeavesTheDataFolder)
{
    struct Case
    {
        std::string id;
        const char *element;
    } cases[] = {
        {"A12345", "A12345"},
        {"Doe John", "Doe John"},
        {"M\xFCller", "M\xFCller"},
        {".", "%2E"},
        {"..", "%2E%2E"},
        {"...", "%2E%2E%2E"},
        {".hidden", ".hidden"},
        {"a..b", "a..b"},
        {"../../etc", "..%2F..%2Fetc"},
        {"/", "%2F"},
        {"a\\b", "a%5Cb"},
        {std::string("a\0b", 3), "a%00b"},
        {"\x1F\x7F", "%1F%7F"},
        {"50%", "50%25"},
        {"%2E", "%252E"},
        {"", "%"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SafePathElement(c.id), c.element) << c.id;
        EXPECT_EQ(PatientFolder(c.id, Rules(false, 0, 10)),
                  std::string("/qwd/DATA/") + c.element + "/")
            << c.id;
    }
    // A reduction to nothing still names a folder of its own.
    EXPECT_EQ(PatientFolder("12345678901", Rules(false, 1, 0)), "/qwd/DATA/%/");
}

// A fixed seed keeps the 20000 random ids the same on every run. The literal is split after "\xFF"
// so that 'a' is not read into the escape, and its length of 12 is given explicitly because it
// holds a NUL. The map keeps the first id per element, so two different ids mapping to one element
// end the test.
TEST(PatientIds, RandomIdsStayOneDistinctElement)
{
    std::mt19937 random(7);
    std::map<std::string, std::string> seen;
    const std::string alphabet = std::string("./\\%\0\x01\x7F\xFF"
                                             "aZ9 ",
                                             12);
    for (int n = 0; n < 20000; ++n) {
        std::string id(random() % 6, ' ');
        for (char &c : id)
            c = alphabet[random() % alphabet.size()];
        const std::string element = SafePathElement(id);
        ASSERT_FALSE(element.empty());
        ASSERT_EQ(element.find('/'), std::string::npos) << id;
        ASSERT_EQ(element.find('\0'), std::string::npos) << id;
        ASSERT_NE(element.find_first_not_of('.'), std::string::npos) << id;
        const auto [it, added] = seen.emplace(element, id);
        ASSERT_TRUE(added || it->second == id) << "'" << id << "' and '" << it->second << "'";
    }
}

// Fields are counted from 0 between '^' signs. An index past the end or below 0, and an empty
// field, give "". A later field is cut to 255 characters; the first field is not.
TEST(PatientIds, CaretParts)
{
    const std::string entry = "John^Doe^123^20240101120000^1";
    EXPECT_EQ(CaretPart(entry, 0), "John");
    EXPECT_EQ(CaretPart(entry, 2), "123");
    EXPECT_EQ(CaretPart(entry, 4), "1");
    EXPECT_EQ(CaretPart(entry, 5), "");
    EXPECT_EQ(CaretPart(entry, -1), "");
    EXPECT_EQ(CaretPart("John^Doe", 3), "");
    EXPECT_EQ(CaretPart("^^", 1), "");
    EXPECT_EQ(CaretPart("a^" + std::string(300, 'x'), 1), std::string(255, 'x'));
    EXPECT_EQ(CaretPart(std::string(300, 'y') + "^b", 0), std::string(300, 'y'));
}

TEST(PatientIds, CloneCopiesAllFields)
{
    const TPatient p("John", "Doe", "123", "20240101120000", 4, true);
    const auto c = ClonePatient(p);
    EXPECT_EQ(c->Given, "John");
    EXPECT_EQ(c->Family, "Doe");
    EXPECT_EQ(c->Id, "123");
    EXPECT_EQ(c->Stamp, "20240101120000");
    EXPECT_EQ(c->Seq, 4);
    EXPECT_TRUE(c->Checked);
}

// The header has no patient and takes no check mark. AddPatient returns the new index and emits
// ItemInserted once per item. FindPatient matches by id and sets the flag when the names differ.
// For an unknown id it returns -1 and leaves the flag as it was.
TEST(PatientCheckList, HeaderAndItems)
{
    TPatientCheckList list;
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.ItemText(0), "Patients");
    EXPECT_EQ(list.Patient(0), nullptr);
    list.SetChecked(0, true);
    EXPECT_FALSE(list.Checked(0));

    QSignalSpy inserted(&list, &TPatientCheckList::ItemInserted);
    const int a = list.AddPatient("1, A", std::make_unique<TPatient>("A", "X", "1", "", -1, false),
                                  false, true);
    const int b = list.AddPatient("2, B", std::make_unique<TPatient>("B", "Y", "2", "", -1, true),
                                  true, false);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(inserted.count(), 2);

    bool changed = false;
    EXPECT_EQ(list.FindPatient("2", "B", "Y", changed), 2);
    EXPECT_FALSE(changed);
    EXPECT_EQ(list.FindPatient("2", "B", "Z", changed), 2);
    EXPECT_TRUE(changed);
    changed = true;
    EXPECT_EQ(list.FindPatient("3", "B", "Y", changed), -1);
    EXPECT_TRUE(changed); // left as it was
    // An id that happens to be the header's text is no patient.
    EXPECT_EQ(list.IndexOfId("Patients"), -1);
}

// With item 3 selected, deleting item 1 moves the selection to 2, which is still the patient "3".
// Deleting the selected item clears the selection to -1. The header and index 7 are not deleted,
// and selecting index 9 gives -1.
TEST(PatientCheckList, DeleteKeepsTheSelectionOnItsItem)
{
    TPatientCheckList list;
    for (const char *id : {"1", "2", "3"})
        list.AddPatient(id, std::make_unique<TPatient>("", "", id, "", -1, false), false, true);
    list.SetItemIndex(3);
    list.Delete(1);
    EXPECT_EQ(list.ItemIndex(), 2);
    EXPECT_EQ(list.Patient(2)->Id, "3");
    list.Delete(2);
    EXPECT_EQ(list.ItemIndex(), -1);
    list.Delete(0);
    list.Delete(7);
    EXPECT_EQ(list.Count(), 2);
    list.SetItemIndex(9);
    EXPECT_EQ(list.ItemIndex(), -1);
}

} // namespace

#include "collector/model/PatientList.h"
#include "collector/support/Settings.h"
#include "tests/collector/common/fake_engine_seams.h"

namespace {

// Returns 0 when TryEncodeDateTime rejects the parts, since t starts at 0.
TDateTime At(int y, int mo, int d, int h, int mi, int s)
{
    TDateTime t = 0;
    TryEncodeDateTime({y, mo, d, h, mi, s, 0}, t);
    return t;
}

class PatientListTest : public ::testing::Test
{
protected:
    // Patients is declared after the members it uses, so they exist when it is built. The clock
    // lambda reads NowValue at each call.
    PatientListTest() : Patients(List, Settings, Folders, Log, [this] { return NowValue; }) {}

    TDateTime NowValue = At(2024, 5, 10, 12, 0, 0);
    TPatientCheckList List;
    TFakeFolders Folders;
    TFakeLog Log;
    TSettings Settings{HKEY_CURRENT_USER};
    TPatientList Patients;
    TRegistry Registry;

    void SetUp() override
    {
        Patients.IdRules.DataPath = "/qwd/DATA/";
        Registry.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(Registry.OpenKey(SettingsKey, true));
        for (const std::string &name : Registry.GetValueNames())
            Registry.DeleteValue(name);
    }

    // TDateTime counts days, so 0.5 means twelve hours ago.
    std::string Stamp(double daysAgo) const { return DateTimeToHL7(NowValue - daysAgo); }
    void Entry(const std::string &name, const std::string &text)
    {
        Registry.WriteString(name, text);
    }
    // Returns "<missing>" for an absent value, so an empty entry and no entry can be told apart.
    std::string Read(const std::string &name) const
    {
        return Registry.ValueExists(name) ? Registry.ReadString(name) : "<missing>";
    }
    // Adds an enabled item as a parsed message would: text "<id>, A B", stamped now, sequence -1,
    // with the check mark and the patient's flag both set to checked.
    int AddFromMessage(const std::string &id, bool checked)
    {
        const int i = List.AddPatient(
            id + ", A B", std::make_unique<TPatient>("A", "B", id, Stamp(0), -1, checked), checked,
            true);
        return i;
    }
};

// At start-up, entries younger than a day come back as disabled items. Each takes its check mark
// from the last field and its Seq from the entry's number; the two-day-old Patient3 is dropped.
// The two-part Patient4 has no id or stamp but is kept, and is rewritten as Patient3 with empty
// fields. Values that are not Patient followed by a number stay untouched.
TEST_F(PatientListTest, StartUpMergeBringsBackUnexpiredPatientsDisabled)
{
    Entry("Patient1", "John^Doe^111^" + Stamp(0.5) + "^1");
    Entry("Patient2", "Jane^Roe^222^" + Stamp(0.9) + "^0");
    Entry("Patient3", "Old^Man^333^" + Stamp(2) + "^1");
    Entry("Patient4", "Few^Parts");
    Entry("PatientIDReduction", "2");
    Entry("PatientX", "not an entry");
    Entry("Patient", "not an entry either");

    Patients.SyncPatientList(true);

    ASSERT_EQ(List.Count(), 4);
    EXPECT_EQ(List.ItemText(1), "111, John Doe");
    EXPECT_TRUE(List.Checked(1));
    EXPECT_FALSE(List.ItemEnabled(1));
    EXPECT_EQ(List.Patient(1)->Seq, 1);
    EXPECT_TRUE(List.Patient(1)->Checked);
    EXPECT_EQ(List.ItemText(2), "222, Jane Roe");
    EXPECT_FALSE(List.Checked(2));
    EXPECT_EQ(List.ItemText(3), ", Few Parts"); // no id, no stamp
    EXPECT_EQ(List.Patient(3)->Seq, 4);

    EXPECT_EQ(Read("Patient1"), "John^Doe^111^" + Stamp(0.5) + "^1");
    EXPECT_EQ(Read("Patient2"), "Jane^Roe^222^" + Stamp(0.9) + "^0");
    EXPECT_EQ(Read("Patient3"), "Few^Parts^^^0");
    EXPECT_EQ(Read("Patient4"), "<missing>");
    EXPECT_EQ(Read("PatientIDReduction"), "2");
    EXPECT_EQ(Read("PatientX"), "not an entry");
    EXPECT_EQ(Read("Patient"), "not an entry either");
    EXPECT_EQ(Patients.LastListSave(), NowValue);

    // The entry without a stamp never expires.
    NowValue += 30;
    Patients.SyncPatientList(false);
    ASSERT_EQ(List.Count(), 2);
    EXPECT_EQ(List.Patient(1)->Id, "");
}

// A stamp exactly one day old has not expired, but one a second older has. A stamp that cannot be
// read as HL7 time never expires. TouchPatient sets the stamp to now.
TEST_F(PatientListTest, ExpiryAfterMoreThanOneDay)
{
    const TPatient exactly("", "", "1", DateTimeToHL7(NowValue - 1.0), -1, false);
    const TPatient later("", "", "1", DateTimeToHL7(NowValue - 1.0 - OneSecond), -1, false);
    const TPatient unreadable("", "", "1", "yesterday", -1, false);
    EXPECT_FALSE(Patients.IsPatientExpired(exactly));
    EXPECT_TRUE(Patients.IsPatientExpired(later));
    EXPECT_FALSE(Patients.IsPatientExpired(unreadable));

    TPatient touched = later;
    Patients.TouchPatient(touched);
    EXPECT_EQ(touched.Stamp, DateTimeToHL7(NowValue));
}

// Outside start-up, a restored item is left unchecked, although the patient keeps the entry's
// checked flag.
TEST_F(PatientListTest, ApplyChecksOffRestoresUnchecked)
{
    Entry("Patient1", "John^Doe^111^" + Stamp(0.5) + "^1");
    Patients.SyncPatientList(false);
    ASSERT_EQ(List.Count(), 2);
    EXPECT_FALSE(List.Checked(1));
    EXPECT_TRUE(List.Patient(1)->Checked); // the entry's flag
}

TEST_F(PatientListTest, ActivePatientsStayAndExpiredOnesLeaveTheList)
{
    const int collected = AddFromMessage("C", true);
    const int idle = AddFromMessage("I", false);
    const int kept = AddFromMessage("K", false);
    List.Patient(collected)->Stamp = Stamp(3);
    List.Patient(idle)->Stamp = Stamp(3);
    List.Patient(kept)->Stamp = Stamp(3);
    // The item's own stamp is refreshed, its entry's is not: the hourly
    // merge keeps that entry young.
    Entry("Patient1", "A^B^C^" + Stamp(0.5) + "^1");
    Entry("Patient2", "A^B^I^" + Stamp(3) + "^0");
    Entry("Patient3", "A^B^K^" + Stamp(3) + "^1"); // unchecked since, but still checked here
    Entry("Patient9", "A^B^GONE^" + Stamp(3) + "^1");

    Patients.SyncPatientList(false);

    ASSERT_EQ(List.Count(), 3);
    EXPECT_EQ(List.Patient(1)->Id, "C");
    EXPECT_EQ(List.Patient(1)->Stamp, Stamp(0));
    EXPECT_EQ(List.Patient(2)->Id, "K");
    EXPECT_EQ(Read("Patient1"), "A^B^C^" + Stamp(0) + "^1");
    EXPECT_EQ(Read("Patient2"), "A^B^K^" + Stamp(3) + "^0");
    EXPECT_EQ(Read("Patient3"), "<missing>");
    EXPECT_EQ(Read("Patient9"), "<missing>");
}

// Items are written in list order from Patient1, each with its patient's checked flag as the last
// field, and the save time is recorded.
TEST_F(PatientListTest, NewPatientsAreWrittenInListOrder)
{
    AddFromMessage("B", true);
    AddFromMessage("A", false);
    Patients.SavePatientList();
    EXPECT_EQ(Read("Patient1"), "A^B^B^" + Stamp(0) + "^1");
    EXPECT_EQ(Read("Patient2"), "A^B^A^" + Stamp(0) + "^0");
    EXPECT_EQ(Patients.LastListSave(), NowValue);
}

// OLD is restored disabled at index 1 and LIVE is added enabled at 2; then Patient2 is removed.
// Only a disabled patient gets the popup menu and is deleted, yet selecting LIVE still rewrites
// the list, restoring Patient2. Deleting OLD moves LIVE to Patient1. With the header selected,
// nothing is written.
TEST_F(PatientListTest, DeleteRemovesOnlyDisabledItemsButAlwaysSaves)
{
    Entry("Patient1", "A^B^OLD^" + Stamp(0.5) + "^0");
    Patients.SyncPatientList(true);
    const int live = AddFromMessage("LIVE", false);
    Registry.DeleteValue("Patient2");

    List.SetItemIndex(live);
    EXPECT_FALSE(Patients.PopupMenuAttached());
    Patients.DeleteSelected();
    EXPECT_EQ(List.Count(), 3);
    EXPECT_EQ(Read("Patient2"), "A^B^LIVE^" + Stamp(0) + "^0");

    List.SetItemIndex(1);
    EXPECT_TRUE(Patients.PopupMenuAttached());
    Patients.DeleteSelected();
    ASSERT_EQ(List.Count(), 2);
    EXPECT_EQ(List.Patient(1)->Id, "LIVE");
    EXPECT_EQ(Read("Patient1"), "A^B^LIVE^" + Stamp(0) + "^0");
    EXPECT_EQ(Read("Patient2"), "<missing>");

    List.SetItemIndex(0);
    EXPECT_FALSE(Patients.PopupMenuAttached());
    Registry.WriteString("Patient2", "untouched");
    Patients.DeleteSelected();
    EXPECT_EQ(Read("Patient2"), "untouched");
}

// Unchecking STOP writes its end marks. Checking 1234567890 creates its PATIENT file, because the
// fake lists no file for its folder. HASFILE's folders exist in both modes, so it is never
// created. Each patient's flag follows its check mark, and the fake records creations as
// id|given|family|folder.
TEST_F(PatientListTest, CheckMarksWriteEndMarksOrCreatePatients)
{
    std::vector<std::string> endMarks;
    const std::vector<std::string> &created = Folders.Created;
    const std::vector<std::string> &asked = Folders.Asked;
    Patients.WriteEndMarks = [&](TPatient &p) { endMarks.push_back(p.Id); };
    Folders.Existing = {"/qwd/DATA/HASFILE/", "/qwd/DATA/HASFILE.$/"};
    Patients.IdRules.Compatibility = false;
    const int stop = AddFromMessage("STOP", true);
    const int start = AddFromMessage("1234567890", false);
    AddFromMessage("HASFILE", true);
    List.SetChecked(stop, false);
    List.SetChecked(start, true);

    Patients.ClickCheck();

    EXPECT_EQ(endMarks, std::vector<std::string>{"STOP"});
    EXPECT_EQ(created, std::vector<std::string>{"1234567890|A|B|/qwd/DATA/1234567890/"});
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_FALSE(List.Patient(stop)->Checked);
    EXPECT_TRUE(List.Patient(start)->Checked);
    EXPECT_EQ(Read("Patient2"), "A^B^1234567890^" + Stamp(0) + "^1");

    // Compatibility mode writes the id in its PATIENT form into the folder
    // of its short form.
    Folders.Created.clear();
    Patients.IdRules.Compatibility = true;
    List.SetChecked(start, false);
    Patients.ClickCheck();
    List.SetChecked(start, true);
    Patients.ClickCheck();
    EXPECT_EQ(created, std::vector<std::string>{"123456-7890|A|B|/qwd/DATA/12345678.$90/"});
}

// The throwing writer ends the walk, yet ClickCheck returns normally. The patient keeps its
// checked flag, and the list is still saved with flag 1.
TEST_F(PatientListTest, AFailingEndMarkEndsTheWalkButTheListIsStillSaved)
{
    Patients.WriteEndMarks = [](TPatient &) { throw std::runtime_error("disk"); };
    const int a = AddFromMessage("A", true);
    List.SetChecked(a, false);
    Patients.ClickCheck();
    EXPECT_TRUE(List.Patient(a)->Checked);
    EXPECT_EQ(Read("Patient1"), "A^B^A^" + Stamp(0) + "^1");
}

// A unit's collector hears one new patient after another: each merge
// rewrites the settings file once, never once per entry, and leaves it as
// the entries written one by one did.
TEST_F(PatientListTest, EachMergeOfANewPatientRewritesTheSettingsFileOnce)
{
    // TFileReplacements counts replacements of the settings file, and Take gives the count since
    // it was last called. After start-up the count is 0; after that, every added patient and its
    // merge must replace the file exactly once.
    Entry("Patient1", "Old^One^111^" + Stamp(0.5) + "^1");
    Registry.WriteInteger("PatientIDReduction", 2);
    Entry("Patient2", "Old^Two^222^" + Stamp(0.5) + "^0");
    Patients.SyncPatientList(true);
    TFileReplacements replacements(TRegistry::RootFileName(HKEY_CURRENT_USER));
    ASSERT_EQ(replacements.Take(), 0);

    constexpr int NewPatients = 6;
    for (int i = 0; i < NewPatients; ++i) {
        const std::string id = std::to_string(900 + i);
        Patients.AddMessagePatient(id, "New " + id, "New", id, i % 2 == 0);
        Patients.SyncPatientList(false);
        EXPECT_EQ(replacements.Take(), 1) << "patient " << i;
    }
    const std::string now = Stamp(0);
    // The expected text fixes the value order: PatientIDReduction, the two restored entries, then
    // the new patients from Patient3 on, the even-numbered ones flagged 1.
    std::string expected = "Windows Registry Editor Version 5.00\n"
                           "\n"
                           "[HKEY_CURRENT_USER\\SOFTWARE\\Orvelund\\Lumiscan\\External "
                           "Collect\\1.0\\Quorvitane]\n"
                           "\"PatientIDReduction\"=dword:00000002\n"
                           "\"Patient1\"=\"Old^One^111^" +
                           Stamp(0.5) + "^1\"\n\"Patient2\"=\"Old^Two^222^" + Stamp(0.5) + "^0\"\n";
    for (int i = 0; i < NewPatients; ++i)
        expected += "\"Patient" + std::to_string(3 + i) + "\"=\"New^" + std::to_string(900 + i) +
                    "^" + std::to_string(900 + i) + "^" + now + "^" + (i % 2 == 0 ? "1" : "0") +
                    "\"\n";
    QFile file(TRegistry::RootFileName(HKEY_CURRENT_USER));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), expected);

    // The hourly merge: the checked patients' stamps move on, in one
    // rewrite; with nothing to change the file is left alone.
    NowValue += 1.0 / 24;
    // One hour on, the checked patients' stamps move to now in a single replacement. The unchecked
    // 901 keeps its old stamp.
    Patients.SyncPatientList(false);
    EXPECT_EQ(replacements.Take(), 1);
    EXPECT_EQ(Read("Patient3"), "New^900^900^" + Stamp(0) + "^1");
    EXPECT_EQ(Read("Patient4"), "New^901^901^" + now + "^0");
    Patients.SyncPatientList(false);
    Patients.SavePatientList();
    EXPECT_EQ(replacements.Take(), 0);
}

// The parser's merges of one turn of the event loop (a burst of new
// patients) write the settings file once, at the turn's end, and leave the
// file and the list as merges written one by one do: each merge takes the
// list the one before left waiting, stamps and expiry included.
TEST_F(PatientListTest, MergesOfOneTurnWriteTheSettingsFileOnceAtItsEnd)
{
    using TListWrite = TPatientList::TListWrite;
    // Holds the replacement counts after each of the four merges, after beforeTurnEnd and after
    // the posted events run, then the item texts and the final file.
    struct TRun
    {
        std::vector<int> Writes; // after each merge, before the turn ends, after
        std::vector<std::string> Items;
        std::string File;
    };
    const TDateTime start = NowValue;
    // `beforeTurnEnd` runs after the merges, before the turn ends.
    const auto run = [&](TListWrite write,
                         const std::function<void(TPatientList &)> &beforeTurnEnd) {
        SetUp();
        NowValue = start;
        Entry("Patient1", "Old^One^111^" + Stamp(0.5) + "^1");
        Registry.WriteInteger("PatientIDReduction", 2);
        // 0.9975 days old: 222 is still within a day at the first merge. One 0.003-day step later
        // it is 1.0005 days old, so it expires at the second merge.
        Entry("Patient2", "Old^Two^222^" + Stamp(0.9975) + "^0");
        TPatientCheckList list;
        TRun result;
        {
            // The model is destroyed at the end of this block, so anything still waiting is
            // written before the file is read.
            TPatientList patients(list, Settings, Folders, Log, [this] { return NowValue; });
            patients.SyncPatientList(true);
            TFileReplacements replacements(TRegistry::RootFileName(HKEY_CURRENT_USER));
            for (int i = 0; i < 4; ++i) {
                const std::string id = std::to_string(900 + i);
                patients.AddMessagePatient(id, "N " + id, "N", id, i != 1);
                patients.SyncPatientList(false, write);
                result.Writes.push_back(replacements.Take());
                // Patient 222 expires at the second merge.
                NowValue += 0.003;
            }
            beforeTurnEnd(patients);
            result.Writes.push_back(replacements.Take());
            // Delivering the posted events ends the turn, and a waiting list is written here.
            QCoreApplication::sendPostedEvents();
            result.Writes.push_back(replacements.Take());
        }
        for (int i = 0; i < list.Count(); ++i)
            result.Items.push_back(list.ItemText(i));
        QFile file(TRegistry::RootFileName(HKEY_CURRENT_USER));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        result.File = file.readAll().toStdString();
        return result;
    };
    const auto nothing = [](TPatientList &) {};

    const TRun oneByOne = run(TListWrite::Now, nothing);
    EXPECT_EQ(oneByOne.Writes, (std::vector<int>{1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(oneByOne.Items, (std::vector<std::string>{"Patients", "111, Old One", "900, N 900",
                                                        "901, N 901", "902, N 902", "903, N 903"}));
    const TRun gathered = run(TListWrite::EndOfTurn, nothing);
    // Gathered merges write nothing until the turn ends, then write once, giving the same items
    // and the same file.
    EXPECT_EQ(gathered.Writes, (std::vector<int>{0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(gathered.Items, oneByOne.Items);
    EXPECT_EQ(gathered.File, oneByOne.File);

    // A merge that writes at once (a check mark, the hourly merge) takes the
    // waiting list along; the end of the turn then has nothing to write.
    const auto mergeNow = [](TPatientList &patients) {
        patients.SyncPatientList(false);
        EXPECT_FALSE(patients.PatientListWaiting());
    };
    const TRun thenNow = run(TListWrite::Now, mergeNow);
    const TRun gatheredThenNow = run(TListWrite::EndOfTurn, mergeNow);
    // The immediate merge in beforeTurnEnd writes the waiting list, so the end of the turn has
    // nothing left to write.
    EXPECT_EQ(gatheredThenNow.Writes, (std::vector<int>{0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(gatheredThenNow.File, thenNow.File);

    // A list destroyed before the turn ends writes what waits.
    SetUp();
    {
        TPatientCheckList list;
        TPatientList patients(list, Settings, Folders, Log, [this] { return NowValue; });
        patients.AddMessagePatient("77", "A B", "A", "B", true);
        patients.SyncPatientList(false, TListWrite::EndOfTurn);
        EXPECT_EQ(Read("Patient1"), "<missing>");
    }
    EXPECT_EQ(Read("Patient1"), "A^B^77^" + Stamp(0) + "^1");
}

// The integer Patient2 cannot be read as an entry, so the merge stops before changing anything. B
// from Patient1 is not added, nothing is saved and LastListSave stays 0.
TEST_F(PatientListTest, AnUnreadableEntryEndsTheMergeSilently)
{
    AddFromMessage("A", false);
    Entry("Patient1", "x^y^B^" + Stamp(0) + "^0");
    Registry.WriteInteger("Patient2", 5);
    Patients.SyncPatientList(false);
    EXPECT_EQ(List.Count(), 2);
    EXPECT_EQ(Patients.LastListSave(), 0.0);
    EXPECT_EQ(Read("Patient1"), "x^y^B^" + Stamp(0) + "^0");
}

} // namespace

namespace {

// AddMessagePatient takes id, display name, given and family name, and the check mark. The new
// patient has sequence -1 and is stamped now. RenamePatient changes the item text and the names,
// and leaves the header alone.
TEST_F(PatientListTest, PatientsFromMessages)
{
    const int i = Patients.AddMessagePatient("123", "John Doe", "John", "Doe", true);
    EXPECT_EQ(List.ItemText(i), "123, John Doe");
    EXPECT_TRUE(List.Checked(i));
    const TPatient &p = *List.Patient(i);
    EXPECT_EQ(p.Seq, -1);
    EXPECT_EQ(p.Stamp, Stamp(0));
    EXPECT_TRUE(p.Checked);
    Patients.RenamePatient(i, "Jack", "Dane");
    EXPECT_EQ(List.ItemText(i), "123, Jack Dane");
    EXPECT_EQ(p.Given, "Jack");
    EXPECT_EQ(p.Family, "Dane");
    Patients.RenamePatient(0, "x", "y");
    EXPECT_EQ(List.ItemText(0), "Patients");
}

// Values read at start-up default to no MR filter, reduction 0, ten characters and compatibility
// on. Later writes take effect only after ReadStartUpValues runs again, while Compatibility is set
// on the settings object directly.
TEST_F(PatientListTest, IdRulesComeFromTheSettings)
{
    TSettings settings(HKEY_CURRENT_USER);
    settings.ReadStartUpValues();
    TPatientIdRules rules = PatientIdRules(settings, "/d/");
    EXPECT_FALSE(rules.FilterMR);
    EXPECT_EQ(rules.PatientIDReduction, 0);
    EXPECT_EQ(rules.NrOfChars, 10);
    EXPECT_EQ(rules.DataPath, "/d/");
    EXPECT_TRUE(rules.Compatibility);
    settings.WriteRegBool("FilterMR", true);
    settings.WriteRegInteger("PatientIDReduction", 2);
    settings.WriteRegInteger("NrOfChars", 8);
    EXPECT_FALSE(PatientIdRules(settings, "/d/").FilterMR) << "as read at start-up";
    settings.ReadStartUpValues();
    settings.Compatibility = false;
    rules = PatientIdRules(settings, "/d/");
    EXPECT_TRUE(rules.FilterMR);
    EXPECT_EQ(rules.PatientIDReduction, 2);
    EXPECT_EQ(rules.NrOfChars, 8);
    EXPECT_FALSE(rules.Compatibility);

    // The list follows the settings' root as it changes.
    TPatientCheckList list;
    TFakeFolders folders;
    TFakeLog log;
    // This model uses the real clock; a patient with an empty stamp is saved with that field
    // empty.
    TPatientList patients(list, settings, folders, log, NowDateTime);
    list.AddPatient("1, A B", std::make_unique<TPatient>("A", "B", "1", "", -1, false), false,
                    true);
    patients.SavePatientList();
    EXPECT_EQ(Read("Patient1"), "A^B^1^^0");
}

} // namespace
