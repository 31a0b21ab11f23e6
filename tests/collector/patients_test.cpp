/*
 * Unit tests for patient ids and the patient check list. The id tests run tables of cases through
 * the filtering, folder-naming, formatting, path-encoding and caret-splitting helpers. The rules
 * come from one builder whose data path is fixed, so every expected folder starts with
 * "/qwd/DATA/". The list tests drive a TPatientCheckList directly, count its insert signals with a
 * QSignalSpy, and follow how its selection moves when rows are deleted.
 */
#include "collector/Patients.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Every rule set shares this data path; compatibility mode is off unless asked for.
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
    // Filtering removes a trailing upper-case "MR" only when FilterMR is on and something is left
    // before it. With reduction 1, an 11-character id keeps its first NrOfChars characters; with
    // 2, its last ones. Reduction 0 or 3 keeps the id whole, and so does a count longer than the
    // id. A count of zero or less empties the id. The 10-character id with reduction 2 and a count
    // of 5 is kept whole.
    for (const Case &c : cases)
        EXPECT_EQ(FilterPatientId(c.id, c.rules), c.result) << c.id;
}

TEST(PatientIds, PatientFolderCleansAgain)
{
    const TPatientIdRules mr = Rules(true, 0, 10);
    // One trailing "MR" is removed, leaving "7MR". PatientFolder filters again, so the folder is
    // named "7".
    const std::string id = FilterPatientId("7MRMR", mr);
    EXPECT_EQ(id, "7MR");
    EXPECT_EQ(PatientFolder(id, mr), "/qwd/DATA/7/");
    EXPECT_EQ(PatientFolder("A12345", Rules(false, 0, 10)), "/qwd/DATA/A12345/");
}

TEST(PatientIds, CompatibilityMode)
{
    const TPatientIdRules compat = Rules(false, 0, 10, true);
    // In compatibility mode the first eight characters name the folder and the rest follow ".$".
    // An id of eight characters or fewer ends in a bare ".$".
    EXPECT_EQ(PatientFolder("1234567890", compat), "/qwd/DATA/12345678.$90/");
    EXPECT_EQ(PatientFolder("ABC", compat), "/qwd/DATA/ABC.$/");
    EXPECT_EQ(PatientFolder("123456789", compat), "/qwd/DATA/12345678.$9/");
    // Formatting puts a dash after six characters and keeps at most four after it. An id of six
    // characters or fewer, the id already holding a dash, and the non-compatibility mode are all
    // left as given.
    EXPECT_EQ(FormatPatientId("1234567890", true), "123456-7890");
    EXPECT_EQ(FormatPatientId("12345678901234", true), "123456-7890");
    EXPECT_EQ(FormatPatientId("1234567", true), "123456-7");
    EXPECT_EQ(FormatPatientId("123456", true), "123456");
    EXPECT_EQ(FormatPatientId("12-34567890", true), "12-34567890");
    EXPECT_EQ(FormatPatientId("1234567890", false), "1234567890");
}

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
        // Each id becomes exactly one path element. Names made only of dots, '/', '\\', NUL,
        // control bytes and '%' itself are written as upper-case %XX. Because '%' is encoded too,
        // "%2E" cannot pass for an encoded dot. Other bytes, inner dots and a leading dot before
        // other text pass through unchanged, and an empty id becomes "%".
        EXPECT_EQ(SafePathElement(c.id), c.element) << c.id;
        // The folder gets the same encoding after filtering, so it is always a direct child of the
        // data path.
        EXPECT_EQ(PatientFolder(c.id, Rules(false, 0, 10)),
                  std::string("/qwd/DATA/") + c.element + "/")
            << c.id;
    }
    // A reduction to nothing still names a folder of its own.
    EXPECT_EQ(PatientFolder("12345678901", Rules(false, 1, 0)), "/qwd/DATA/%/");
}

TEST(PatientIds, CaretParts)
{
    // Fields are split on '^'. An index that is negative, past the end, or on an empty field gives
    // "". A field after a caret is cut to 255 characters; the first field is not cut.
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
    // ClonePatient returns an owning pointer to a separate TPatient, and every field is compared.
    const auto c = ClonePatient(p);
    EXPECT_EQ(c->Given, "John");
    EXPECT_EQ(c->Family, "Doe");
    EXPECT_EQ(c->Id, "123");
    EXPECT_EQ(c->Stamp, "20240101120000");
    EXPECT_EQ(c->Seq, 4);
    EXPECT_TRUE(c->Checked);
}

TEST(PatientCheckList, HeaderAndItems)
{
    TPatientCheckList list;
    // A new list holds only the header row at index 0. It has no patient behind it, and checking
    // it has no effect.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.ItemText(0), "Patients");
    EXPECT_EQ(list.Patient(0), nullptr);
    list.SetChecked(0, true);
    EXPECT_FALSE(list.Checked(0));

    QSignalSpy inserted(&list, &TPatientCheckList::ItemInserted);
    // Patients go after the header, so the first one added gets index 1. Each add emits
    // ItemInserted once.
    const int a = list.AddPatient("1, A", std::make_unique<TPatient>("A", "X", "1", "", -1, false),
                                  false, true);
    const int b = list.AddPatient("2, B", std::make_unique<TPatient>("B", "Y", "2", "", -1, true),
                                  true, false);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(inserted.count(), 2);

    bool changed = false;
    // Patients are found by id. changed reports whether the names given differ from those stored:
    // the stored family name "Y" against "Z" here.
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

TEST(PatientCheckList, DeleteKeepsTheSelectionOnItsItem)
{
    TPatientCheckList list;
    for (const char *id : {"1", "2", "3"})
        list.AddPatient(id, std::make_unique<TPatient>("", "", id, "", -1, false), false, true);
    // Deleting a row above the selection moves the selection down with its item: 3 becomes 2.
    // Deleting the selected row sets it to -1. The header (0) and out-of-range rows are not
    // deleted, so two rows remain. Selecting past the end also gives -1.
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
