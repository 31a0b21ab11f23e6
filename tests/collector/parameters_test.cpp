/*
 * Unit tests for the parameter table and its free helpers. A small builder fills a TParameters
 * with bpm-unit entries in the order given, duplicates included. Each test then checks one rule
 * through the public calls: construction defaults, which entry a code touches, how a long name is
 * found in a text, how a connection list is extended, case-sensitive matching, and the lenient
 * number parser. Every test builds its own table, so no state passes between them.
 */
#include "collector/Parameters.h"

#include <gtest/gtest.h>

namespace {

// Entries keep the order given and duplicate codes are kept, so a test can see which of two
// entries with one code a call reaches.
TParameters Table(std::initializer_list<std::pair<int, const char *>> entries)
{
    TParameters table;
    for (const auto &[code, label] : entries)
        table.Add(std::make_unique<TParameter>(code, label, "bpm"));
    return table;
}

TEST(Parameters, NewParameterTakesItsLabelAsLongNameAndIsNotSelected)
{
    const TParameter p(147842, "HR", "bpm");
    EXPECT_EQ(p.LongName, "HR");
    EXPECT_EQ(p.Label, "HR");
    EXPECT_EQ(p.Unit, "bpm");
    EXPECT_FALSE(p.Selected);
}

TEST(Parameters, SelectionByCodeTouchesTheFirstOfThatCode)
{
    TParameters table = Table({{1, "HR"}, {2, "RR"}, {1, "HR2"}});
    EXPECT_TRUE(table.ContainsCode(2));
    EXPECT_FALSE(table.ContainsCode(3));
    table.SelectAllParameters();
    // Only the connection's code is used here; its names are placeholders. Of the two entries with
    // code 1, only the first (index 0) is cleared.
    table.SetParameterSelected(TParamAndIndexConnection(1, "x", "x"), false);
    EXPECT_FALSE(table.Items(0).Selected);
    EXPECT_TRUE(table.Items(1).Selected);
    EXPECT_TRUE(table.Items(2).Selected);
    // An unknown code changes nothing and does not fail.
    table.SetParameterSelected(TParamAndIndexConnection(99, "x", "x"), false);
    EXPECT_TRUE(table.Items(1).Selected);
}

TEST(Parameters, LongNameOfTheLastLabelFoundInTheText)
{
    TParameters table = Table({{1, "HR"}, {2, "HRV"}});
    table.Items(0).LongName = "Heart rate";
    table.Items(1).LongName = "Heart rate variability";
    std::string result = "kept";
    // Every label that occurs in the text counts, in table order, and the last one wins. "HRV"
    // contains both "HR" and "HRV", so in the reversed table the later "HR" entry gives "Heart
    // rate".
    table.FindParameterLongName("HRV", result);
    EXPECT_EQ(result, "Heart rate variability");

    TParameters reversed = Table({{2, "HRV"}, {1, "HR"}});
    reversed.Items(0).LongName = "Heart rate variability";
    reversed.Items(1).LongName = "Heart rate";
    reversed.FindParameterLongName("HRV", result);
    EXPECT_EQ(result, "Heart rate");

    result = "kept";
    // With no label in the text, the result is left as it was rather than cleared.
    table.FindParameterLongName("SpO2", result);
    EXPECT_EQ(result, "kept");
}

TEST(Parameters, BuildParameterListAppendsInTableOrder)
{
    const TParameters table = Table({{5, "HR"}, {7, "RR"}});
    TParamConnectionList list;
    // The entry already in the list stays at index 0. The table's entries follow it, each with its
    // label copied into both Name and LongName.
    list.push_back(std::make_unique<TParamAndIndexConnection>(1, "old", "old"));
    table.BuildParameterList(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1]->Code, 5);
    EXPECT_EQ(list[1]->Name, "HR");
    EXPECT_EQ(list[1]->LongName, "HR");
    EXPECT_EQ(list[2]->Code, 7);
}

TEST(Parameters, ExclusionAndEqualityAreCaseSensitive)
{
    TParamConnectionList excluded;
    excluded.push_back(std::make_unique<TParamAndIndexConnection>(1, "HR", "Heart rate"));
    EXPECT_TRUE(IsParameterExcluded(excluded, "HR"));
    EXPECT_FALSE(IsParameterExcluded(excluded, "hr"));
    EXPECT_FALSE(IsParameterExcluded(excluded, "H"));

    // IsEqual compares names only: a and b differ in code and long name yet match, while a and c
    // differ only in case.
    const TParamAndIndexConnection a(1, "HR", "x"), b(2, "HR", "y"), c(1, "hr", "x");
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_FALSE(a.IsEqual(c));

    TParamAndIndexConnection copy;
    a.AssignTo(copy);
    EXPECT_EQ(copy.Code, 1);
    EXPECT_EQ(copy.Name, "HR");
    EXPECT_EQ(copy.LongName, "x");
}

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
    // Either ',' or '.' is read as the decimal point whatever the separator argument. Text holding
    // both, trailing letters, an inner space, hex, a lone sign or point, or a non-finite or
    // overflowing value gives 0. Surrounding spaces, signs and exponents are accepted.
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(StrToFloatAnySeparator(c.text, c.separator), c.value)
            << c.text << " with '" << c.separator << "'";
}

} // namespace
