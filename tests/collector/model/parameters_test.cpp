/*
 * Checks the parameter table and the excluded-parameter settings. The first group works on tables
 * built by Table, where every entry gets the unit "bpm", and covers selection by code, long-name
 * lookup, list building, case-sensitive matching and number parsing. The second group runs against
 * the settings key through ExcludedParametersTest and drives LoadExcludedParameters and
 * SaveExcludedParameters. Param<n> values are read in index order with a Name<code> value for each
 * code, then the filter function text and the automatic switch. Each loaded code is deselected in
 * the table.
 */
#include "collector/model/Parameters.h"

#include <gtest/gtest.h>

namespace {

// Entries keep the order given, and duplicate codes are allowed, which the selection test relies
// on.
TParameters Table(std::initializer_list<std::pair<int, const char *>> entries)
{
    TParameters table;
    for (const auto &[code, label] : entries)
        table.Add(std::make_unique<TParameter>(code, label, "bpm"));
    return table;
}

// The label doubles as the long name until one is assigned.
TEST(Parameters, NewParameterTakesItsLabelAsLongNameAndIsNotSelected)
{
    const TParameter p(147842, "HR", "bpm");
    EXPECT_EQ(p.LongName, "HR");
    EXPECT_EQ(p.Label, "HR");
    EXPECT_EQ(p.Unit, "bpm");
    EXPECT_FALSE(p.Selected);
}

// With codes 1, 2, 1 all selected, deselecting by code 1 clears only item 0, so the search stops
// at the first match; the connection's name "x" plays no part. Code 99 matches nothing and changes
// nothing.
TEST(Parameters, SelectionByCodeTouchesTheFirstOfThatCode)
{
    TParameters table = Table({{1, "HR"}, {2, "RR"}, {1, "HR2"}});
    EXPECT_TRUE(table.ContainsCode(2));
    EXPECT_FALSE(table.ContainsCode(3));
    table.SelectAllParameters();
    table.SetParameterSelected(TParamAndIndexConnection(1, "x", "x"), false);
    EXPECT_FALSE(table.Items(0).Selected);
    EXPECT_TRUE(table.Items(1).Selected);
    EXPECT_TRUE(table.Items(2).Selected);
    table.SetParameterSelected(TParamAndIndexConnection(99, "x", "x"), false);
    EXPECT_TRUE(table.Items(1).Selected);
}

// Both labels occur in the text "HRV", so the later match in table order decides: HR then HRV
// gives the variability name, and the reversed table gives "Heart rate". A text containing no
// label leaves the output argument untouched.
TEST(Parameters, LongNameOfTheLastLabelFoundInTheText)
{
    TParameters table = Table({{1, "HR"}, {2, "HRV"}});
    table.Items(0).LongName = "Heart rate";
    table.Items(1).LongName = "Heart rate variability";
    std::string result = "kept";
    table.FindParameterLongName("HRV", result);
    EXPECT_EQ(result, "Heart rate variability");

    TParameters reversed = Table({{2, "HRV"}, {1, "HR"}});
    reversed.Items(0).LongName = "Heart rate variability";
    reversed.Items(1).LongName = "Heart rate";
    reversed.FindParameterLongName("HRV", result);
    EXPECT_EQ(result, "Heart rate");

    result = "kept";
    table.FindParameterLongName("SpO2", result);
    EXPECT_EQ(result, "kept");
}

// The existing entry stays at index 0 and the table's entries follow it in order. Name and
// LongName both come from the label, since no long name was set.
TEST(Parameters, BuildParameterListAppendsInTableOrder)
{
    const TParameters table = Table({{5, "HR"}, {7, "RR"}});
    TParamConnectionList list;
    list.push_back(std::make_unique<TParamAndIndexConnection>(1, "old", "old"));
    table.BuildParameterList(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1]->Code, 5);
    EXPECT_EQ(list[1]->Name, "HR");
    EXPECT_EQ(list[1]->LongName, "HR");
    EXPECT_EQ(list[2]->Code, 7);
}

// Exclusion compares the whole name exactly, so "hr" differs by case and "H" is only a prefix.
// IsEqual looks at the name alone: a and b match despite different codes and long names, while c
// differs only in case.
TEST(Parameters, ExclusionAndEqualityAreCaseSensitive)
{
    TParamConnectionList excluded;
    excluded.push_back(std::make_unique<TParamAndIndexConnection>(1, "HR", "Heart rate"));
    EXPECT_TRUE(IsParameterExcluded(excluded, "HR"));
    EXPECT_FALSE(IsParameterExcluded(excluded, "hr"));
    EXPECT_FALSE(IsParameterExcluded(excluded, "H"));

    const TParamAndIndexConnection a(1, "HR", "x"), b(2, "HR", "y"), c(1, "hr", "x");
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_FALSE(a.IsEqual(c));

    TParamAndIndexConnection copy;
    a.AssignTo(copy);
    EXPECT_EQ(copy.Code, 1);
    EXPECT_EQ(copy.Name, "HR");
    EXPECT_EQ(copy.LongName, "x");
}

// Either ',' or '.' counts as the decimal point whatever separator is passed. A text with both
// kinds, such as "1,234.5", gives 0. So do partly numeric text, an exponent without digits,
// overflow like 1e999, nan, inf, hex and inner spaces. Surrounding spaces, a sign, a bare leading
// or trailing point and exponents are accepted.
TEST(Parameters, StrToFloatAcceptsEitherSeparator)
{
    struct Case
    {
        const char *text;
        char separator;
        double value;
    } cases[] = {
        {"12,5", '.', 12.5},   {"12.5", ',', 12.5}, {"12.5", '.', 12.5},   {"1,234.5", '.', 0},
        {"1,234.5", ',', 0},   {"36,5", '.', 36.5}, {"-0.25", '.', -0.25}, {"+3", '.', 3},
        {" 7 ", '.', 7},       {".5", '.', 0.5},    {"5.", '.', 5},        {"1e3", '.', 1000},
        {"1.5E-1", '.', 0.15}, {"", '.', 0},        {"abc", '.', 0},       {"12abc", '.', 0},
        {"1e", '.', 0},        {"1e999", '.', 0},   {"nan", '.', 0},       {"inf", '.', 0},
        {"-", '.', 0},         {".", '.', 0},       {"0x10", '.', 0},      {"1 2", '.', 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(StrToFloatAnySeparator(c.text, c.separator), c.value)
            << c.text << " with '" << c.separator << "'";
}

} // namespace

#include "collector/model/ExcludedParameters.h"
#include "collector/support/Settings.h"

namespace {

// SetUp opens the settings key under HKEY_CURRENT_USER, creating it if needed, and deletes every
// value in it. Tests that loop over cases call SetUp again before each case.
class ExcludedParametersTest : public ::testing::Test
{
protected:
    TRegistry Registry;

    void SetUp() override
    {
        Registry.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(Registry.OpenKey(SettingsKey, true));
        for (const std::string &name : Registry.GetValueNames())
            Registry.DeleteValue(name);
    }
};

// Param0 and Param1 are read, but Param2 is absent, so Param3 (code 9) is never reached and item 1
// stays selected. Name42 fills both Name and LongName. Code 7 has no table entry and deselects
// nothing. "momentary" contains "moment", hence filter 2.
TEST_F(ExcludedParametersTest, LoadStopsAtTheFirstGap)
{
    Registry.WriteString("Param0", "42");
    Registry.WriteString("Name42", "Heart rate");
    Registry.WriteString("Param1", "7");
    Registry.WriteString("Name7", "Resp");
    Registry.WriteString("Param3", "9");
    Registry.WriteString("FilterFunction", "momentary");
    Registry.WriteBool("Automatic", false);
    TParameters table = Table({{42, "HR"}, {9, "X"}});
    table.SelectAllParameters();

    TParamConnectionList excluded;
    int filter = -1;
    bool automatic = true;
    LoadExcludedParameters(TSettings(HKEY_CURRENT_USER), excluded, table, filter, automatic);
    ASSERT_EQ(excluded.size(), 2u);
    EXPECT_EQ(excluded[0]->Code, 42);
    EXPECT_EQ(excluded[0]->Name, "Heart rate");
    EXPECT_EQ(excluded[0]->LongName, "Heart rate");
    EXPECT_EQ(excluded[1]->Code, 7);
    EXPECT_FALSE(table.Items(0).Selected);
    EXPECT_TRUE(table.Items(1).Selected);
    EXPECT_EQ(filter, 2);
    EXPECT_FALSE(automatic);
}

// With no values at all the list stays empty, the filter becomes 1 (the index an empty text gives)
// and the automatic switch defaults to true.
TEST_F(ExcludedParametersTest, AutomaticIsTrueWhenMissing)
{
    TParameters table;
    TParamConnectionList excluded;
    int filter = -1;
    bool automatic = false;
    LoadExcludedParameters(TSettings(HKEY_CURRENT_USER), excluded, table, filter, automatic);
    EXPECT_TRUE(excluded.empty());
    EXPECT_EQ(filter, 1);
    EXPECT_TRUE(automatic);
}

// A failure ends the loading where it happens: the entries before it stay
// (and are deselected), what comes after it keeps its value.
TEST_F(ExcludedParametersTest, TheFirstErrorEndsTheLoadingWhereItIs)
{
    // Loading reads the Param/Name pairs, then the filter function, then the automatic switch, and
    // stops at the first bad value. A bad Param1 or Name5 leaves only code 42 loaded, with filter
    // and automatic keeping their previous 7 and false. A bad filter function keeps all three
    // entries but neither later value. A bad automatic switch keeps the entries and the filter 0
    // read from "Average".
    const struct
    {
        const char *what;
        const char *failing; // the value written with another kind or text
        std::size_t entries;
        int filter;     // 7 before
        bool automatic; // false before
    } cases[] = {
        {"a code that is no number", "Param1", 1, 7, false},
        {"a name of another kind", "Name5", 1, 7, false},
        {"a filter function of another kind", "FilterFunction", 3, 7, false},
        {"an automatic switch of another kind", "Automatic", 3, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Registry.WriteString("Param0", "42");
        Registry.WriteString("Param1", "5");
        Registry.WriteString("Param2", "9");
        Registry.WriteString("Name5", "Five");
        Registry.WriteBool("Automatic", true);
        Registry.WriteString("FilterFunction", "Average");
        const std::string failing = c.failing;
        // Param1 becomes text that is no number and Automatic becomes a string instead of a
        // boolean. Name5 and FilterFunction become integers where text is expected.
        if (failing == "Param1")
            Registry.WriteString(failing, "4x");
        else if (failing == "Automatic")
            Registry.WriteString(failing, "1");
        else
            Registry.WriteInteger(failing, 1);
        TParameters table = Table({{42, "HR"}, {5, "V"}, {9, "X"}});
        table.SelectAllParameters();
        TParamConnectionList excluded;
        int filter = 7;
        bool automatic = false;
        LoadExcludedParameters(TSettings(HKEY_CURRENT_USER), excluded, table, filter, automatic);
        EXPECT_EQ(excluded.size(), c.entries);
        // The table's order 42, 5, 9 matches the Param order, so exactly the first c.entries items
        // end up deselected.
        for (int i = 0; i < table.Count(); ++i)
            EXPECT_EQ(table.Items(i).Selected, static_cast<std::size_t>(i) >= c.entries) << i;
        EXPECT_EQ(filter, c.filter);
        EXPECT_EQ(automatic, c.automatic);
    }
}

// Only the whole text "average", in any case, gives 0, so "AVERAGEX" falls back to 1. "moment"
// anywhere in the text, in any case, gives 2.
TEST_F(ExcludedParametersTest, FilterFunctionChoice)
{
    EXPECT_EQ(FilterFunctionIndex("average"), 0);
    EXPECT_EQ(FilterFunctionIndex("AVERAGEX"), 1);
    EXPECT_EQ(FilterFunctionIndex("xMoMeNtx"), 2);
    EXPECT_EQ(FilterFunctionIndex(""), 1);
}

// The first save writes five entries and the second two, so Param2 to Param4 and the names of
// codes 10 and 14 must be removed. Values outside the Param and Name prefixes survive. A negative
// code is stored under "Name-3". Loading the two entries back returns the code -3 together with
// its long name.
TEST_F(ExcludedParametersTest, SaveLeavesNoStaleEntries)
{
    TParamConnectionList five, two;
    for (int i = 0; i < 5; ++i)
        five.push_back(
            std::make_unique<TParamAndIndexConnection>(10 + i, "n", "L" + std::to_string(i)));
    two.push_back(std::make_unique<TParamAndIndexConnection>(42, "HR", "Heart rate"));
    two.push_back(std::make_unique<TParamAndIndexConnection>(-3, "X", "Minus"));
    Registry.WriteString("Patient1", "kept");
    Registry.WriteString("name99", "kept too"); // the prefixes are case-sensitive

    SaveExcludedParameters(TSettings(HKEY_CURRENT_USER), five, true);
    SaveExcludedParameters(TSettings(HKEY_CURRENT_USER), two, false);

    EXPECT_EQ(Registry.ReadString("Param0"), "42");
    EXPECT_EQ(Registry.ReadString("Name42"), "Heart rate");
    EXPECT_EQ(Registry.ReadString("Param1"), "-3");
    EXPECT_EQ(Registry.ReadString("Name-3"), "Minus");
    for (const char *gone : {"Param2", "Param3", "Param4", "Name10", "Name14"})
        EXPECT_FALSE(Registry.ValueExists(gone)) << gone;
    EXPECT_EQ(Registry.ReadString("Patient1"), "kept");
    EXPECT_FALSE(Registry.ReadBool("Automatic"));

    TSettings(HKEY_CURRENT_USER).Write(Setting::Automatic, true);
    EXPECT_TRUE(Registry.ReadBool("Automatic"));

    TParameters table;
    TParamConnectionList back;
    int filter = 0;
    bool automatic = false;
    LoadExcludedParameters(TSettings(HKEY_CURRENT_USER), back, table, filter, automatic);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1]->Code, -3);
    EXPECT_EQ(back[1]->LongName, "Minus");
}

} // namespace
