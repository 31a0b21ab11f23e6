/*
 * Checks the text helpers that the HL7 reader builds on: splitting by delimiter, segment type
 * codes, hex and parameter-code parsing, decimal values, grid rounding of times and trimming. Each
 * test walks a table of inputs and streams the input into the failure message, so a failing row
 * names itself. Strings that hold NUL or high bytes use the s suffix so they keep their full
 * length.
 */
#include "collector/protocol/Hl7Fields.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

using namespace std::string_literals;

TEST(Hl7Fields, SegmentTypeComparesTheFirstThreeCharactersExactly)
{
    // Types are 0 for MSH, 1 for PID, 2 for PV1, 3 for OBR, 4 for OBX and 5 for anything else.
    // Only the first three bytes count, so MSHX is still MSH, while lower case, a short line or a
    // leading NUL gives 5.
    const struct
    {
        std::string Line;
        int Type;
    } cases[] = {
        {"MSH|^~\\&|", 0}, {"PID|||1", 1}, {"PV1||I", 2}, {"OBR|||", 3},
        {"OBX||NM", 4},    {"MSHX", 0},    {"msh|", 5},   {"MS", 5},
        {"", 5},           {"ZZZ|1", 5},   {"\0SH|"s, 5},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetSegmentType(c.Line), c.Type) << c.Line;
}

TEST(Hl7Fields, DelimitedPartCountsFromOneAndReadsMissingPartsAsEmpty)
{
    // Parts count from 1. Zero, negative numbers and numbers past the last part give an empty
    // string, as does an empty part between two delimiters.
    const struct
    {
        std::string Text;
        int N;
        std::string Part;
    } cases[] = {
        {"a|b|c", 1, "a"},
        {"a|b|c", 2, "b"},
        {"a|b|c", 3, "c"},
        {"a|b|c", 4, ""},
        {"a|b|c", 0, ""},
        {"a|b|c", -1, ""},
        {"a|b|c", INT_MIN, ""},
        {"a|b|c", INT_MAX, ""},
        {"abc", 1, "abc"},
        {"abc", 2, ""},
        {"", 1, ""},
        {"|", 1, ""},
        {"|", 2, ""},
        {"|", 3, ""},
        {"a||c", 2, ""},
        {"a||c", 3, "c"},
        {"a\0b|\xff"s, 1, "a\0b"s},
        {"a\0b|\xff"s, 2, "\xff"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetDelimitedPart(c.Text, c.N, '|'), c.Part) << c.Text << " part " << c.N;

    EXPECT_EQ(GetField("x|y^z&w", 2), "y^z&w");
    EXPECT_EQ(GetComponent("y^z&w", 2), "z&w");
    EXPECT_EQ(GetSubComponent("z&w", 2), "w");
    EXPECT_EQ(GetSubComponent("Bed 1&1&1", 3), "1");
}

TEST(Hl7Fields, HexDigitsReadLowerCaseAsUpperCase)
{
    const struct
    {
        char Digit;
        int Value;
    } cases[] = {{'0', 0},  {'9', 9},  {'A', 10}, {'F', 15},  {'a', 10},    {'f', 15},
                 {'G', -1}, {'g', -1}, {'-', -1}, {'\0', -1}, {'\xff', -1}, {' ', -1}};
    for (const auto &c : cases)
        EXPECT_EQ(HexDigitValue(c.Digit), c.Value) << int(c.Digit);
}

TEST(Hl7Fields, HexTextsWrapToSigned32Bits)
{
    // Up to eight digits are read as 32 unsigned bits and then taken as signed, so 80000000 wraps
    // to INT32_MIN and FFFFFFFF to -1. Empty text, nine digits or a non-hex byte also give -1, so
    // -1 alone does not tell a failure from FFFFFFFF.
    const struct
    {
        std::string Digits;
        std::int32_t Value;
    } cases[] = {
        {"00024182", 147842},
        {"1", 1},
        {"7FFFFFFF", INT32_MAX},
        {"80000000", INT32_MIN},
        {"FFFFFFFF", -1},
        {"fffffffe", -2},
        {"", -1},
        {"123456789", -1},
        {"12G4", -1},
        {"12\0"
         "4"s,
         -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HexToInt(c.Digits), c.Value) << c.Digits;
}

TEST(Hl7Fields, ParameterCodes)
{
    // Four hex digits, a hyphen and up to four more are read as one hex number with the hyphen
    // skipped, so 0002-4182 gives 0x24182 = 147842. Anything else is read as a signed decimal that
    // must fit 32 bits. A leading plus or space is allowed but trailing text is not, and every
    // failure gives -1.
    const struct
    {
        std::string Code;
        std::int32_t Value;
    } cases[] = {
        {"0002-4182", 147842},
        // The simulator's own lower-case codes stay three parameters.
        {"0002-4a49", 0x24a49},
        {"0002-4A49", 0x24a49},
        {"0002-4a4a", 0x24a4a},
        {"0002-4a4b", 0x24a4b},
        {"0002-e014", 0x2e014},
        {"0401-06ac", 0x040106ac},
        {"8000-0000", INT32_MIN},
        {"0002-41", 0x241},       // fewer digits read as they stand
        {"0002-4182-77", 147842}, // characters after the ninth are not read
        {"00024-182", -1},        // the hyphen lands among the digits
        {"00G2-4182", -1},
        {"-", -1},
        {"92", 92},
        {"+92", 92},
        {" 92", 92},
        {"92 ", -1},
        {"2147483647", INT32_MAX},
        {"2147483648", -1},
        {"99999999999999999999", -1},
        {"HR", -1},
        {"0x10", -1},
        {"", -1},
        {"\xff", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParameterCodeToInt(c.Code), c.Value) << c.Code;
}

TEST(Hl7Fields, ValuesAcceptEitherDecimalSeparator)
{
    // Either comma or point works as the separator, whatever the system separator is, but only one
    // separator may appear. Leading and trailing spaces pass, while a tab or an inner space does
    // not. Overflow, nan and inf fail, and underflow succeeds as 0.
    const struct
    {
        std::string Text;
        double Value;
        bool Number; // else nothing is stored for it
    } cases[] = {
        {"36,5", 36.5, true},
        {"36.5", 36.5, true},
        {"1,234.5", 0, false},
        {"1.234,5", 0, false},
        {"1,2,3", 0, false},
        {"1.2.3", 0, false},
        {",5", 0.5, true},
        {"5.", 5, true},
        {".", 0, false},
        {"", 0, false},
        {"abc", 0, false},
        {"-2.5", -2.5, true},
        {"+2", 2, true},
        {" 7 ", 7, true},
        {"1e3", 1000, true},
        {"1.5E-1", 0.15, true},
        {"1e", 0, false},
        {"e5", 0, false},
        {"1e400", 0, false},
        {"-1e400", 0, false},
        {"nan", 0, false},
        {"inf", 0, false},
        {"0x10", 0, false},
        {"1\xff", 0, false},
        {"\0"
         "1"s,
         0, false},
        {"-0", 0, true},
        {"1e-400", 0, true},
        {"0.001e-320", 0, true},
        {"1e309", 0, false},
        {"123456789e305", 0, false},
        {"NaN", 0, false},
        {"1 2", 0, false},
        {"\t1", 0, false},
    };
    // On failure the Try form returns false and leaves the output at its old value, here -99,
    // while the plain form gives 0. Both system separators must give the same result for every
    // row.
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(ObxValueToFloat(c.Text, '.'), c.Value) << c.Text;
        EXPECT_DOUBLE_EQ(ObxValueToFloat(c.Text, ','), c.Value) << c.Text << " (system ,)";
        for (char separator : {'.', ','}) {
            double value = -99;
            EXPECT_EQ(TryObxValueToFloat(c.Text, value, separator), c.Number) << c.Text;
            EXPECT_DOUBLE_EQ(value, c.Number ? c.Value : -99) << c.Text;
        }
    }
}

TEST(Hl7Fields, RoundToIntervalMovesToTheNearestGridPoint)
{
    const double day = 46096; // 2026-03-15
    const double second = 1.0 / 86400;
    const double noon = day + 0.5;
    // With 10 s steps, noon plus 4 s lies below the half step and falls back to noon, while noon
    // plus 6 s moves on to noon plus 10 s.
    const struct
    {
        double Time;
        int Interval;
        double Rounded;
    } cases[] = {
        {noon + 4 * second, 10, noon},
        {noon + 6 * second, 10, noon + 10 * second},
        {noon + 14 * second, 30, noon},
        {noon + 16 * second, 30, noon + 30 * second},
        // Two steps a day: exact ties go to the even step.
        {day + 0.25, 43200, day},
        {day + 0.75, 43200, day + 1},
        {day + 0.4, 86400, day},
        {day + 0.6, 86400, day + 1},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(RoundToInterval(c.Time, c.Interval), c.Rounded, 1e-9)
            << c.Time << " interval " << c.Interval;
}

TEST(Hl7Fields, RoundToIntervalWithoutGridLeavesTheTime)
{
    // Zero, negative and two-day or longer intervals give no grid, so the time comes back
    // unchanged. NaN and infinity also pass through.
    const double t = 46096.123456;
    // 172800 s gives Round(0.5) = 0 steps, ties to even.
    for (int interval : {0, -10, INT_MIN, 172800, 172801, INT_MAX})
        EXPECT_EQ(RoundToInterval(t, interval), t) << interval;
    EXPECT_TRUE(std::isnan(RoundToInterval(NAN, 10)));
    EXPECT_TRUE(std::isinf(RoundToInterval(INFINITY, 10)));
    EXPECT_EQ(RoundToInterval(0, 10), 0);
}

TEST(Hl7Fields, TrimRemovesBlanksAndControlsOnly)
{
    // Bytes up to the space, tab, CR, NUL and 0x1F among them, are removed only at the two ends.
    // Bytes from 0x80 up, such as 0xA0, stay even there.
    EXPECT_EQ(TrimBlanksAndControls(" \t\r mmHg \x01"), "mmHg");
    EXPECT_EQ(TrimBlanksAndControls("\0 \x1f"s), "");
    EXPECT_EQ(TrimBlanksAndControls("\xff\xb0"
                                    "C\xa0"),
              "\xff\xb0"
              "C\xa0");
    EXPECT_EQ(TrimBlanksAndControls("a b"), "a b");
}
