/*
 * Checks the text formatting helpers against fixed expected texts: Format's specifiers, argument
 * indexes and errors, float and time-span texts, numbered resource strings, and the separators and
 * patterns taken from a locale. Tests whose texts depend on separators install their own settings
 * through a TFormatSettingsScope, so the expectations do not follow the machine's locale.
 */
#include "framework/utility/DateTime.h"
#include "framework/utility/DateTimeTexts.h"
#include "framework/utility/Format.h"
#include "framework/utility/FormatSettings.h"
#include "framework/utility/Persistent.h"
#include "framework/utility/ResourceTexts.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>

namespace {

// Only the two separators are set; every other field keeps its default.
TFormatSettings WithSeparators(char decimal, char time)
{
    TFormatSettings s;
    s.DecimalSeparator = decimal;
    s.TimeSeparator = time;
    return s;
}

} // namespace

TEST(Format, FillsSpecifiers)
{
    const TFormatSettingsScope scope(WithSeparators(',', ':'));
    // "%1:s-%0:s-%s" gives b-a-b because a plain specifier takes the argument after the last
    // indexed one. "%0:4.4g" pads 8 to width 4. In the SEM case, 1.23456 rounds to four
    // significant digits (1,235) and 0.5 pads to " 0,5". In "-%d", the literal dash stays before
    // the sign.
    const struct
    {
        const char *Pattern;
        std::vector<TFormatArg> Args;
        const char *Text;
    } cases[] = {
        {"%d %s %.2d %s", {1, "days", 5, "h"}, "1 days 05 h"},
        {"-%d", {-3}, "--3"},
        {"%.3d", {-7}, "-007"},
        {"%0:4.4g", {8.0}, "   8"},
        {"Y = %0:4.4g +- %3:4.4g (SEM)", {1.23456, "x", 0.0, 0.5}, "Y = 1,235 +-  0,5 (SEM)"},
        {"%1:s-%0:s-%s", {"a", "b"}, "b-a-b"},
        {"%g", {1e20}, "1E20"},
        {"%g", {0.00001}, "1E-5"},
        {"%g", {123456789012345.0}, "123456789012345"},
        {"%g", {std::nan("")}, "NAN"},
        {"%5s|%-5s|", {"ab", "cd"}, "   ab|cd   |"},
        {"%.2s", {"abcdef"}, "ab"},
        {"%x", {255}, "FF"},
        {"%f", {2.5}, "2,50"},
        {"%e", {1234.5}, "1,23450000000000E+003"},
        {"100%%", {}, "100%"},
        {"%0:.2d%3:s%1:.2d", {12, 0, 0, ":"}, "12:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Format(c.Pattern, c.Args), c.Text) << c.Pattern;
}

TEST(Format, RejectsWhatDoesNotFit)
{
    // a replaced text may carry any specifier: it must fail cleanly
    const struct
    {
        const char *Pattern;
        std::vector<TFormatArg> Args;
    } cases[] = {
        {"%d", {}}, {"%s", {1}}, {"%d", {"text"}},    {"%g", {1}},         {"%5:d", {1}},
        {"%", {}},  {"%q", {1}}, {"%99999999d", {1}}, {"%s %s %s", {"a"}},
    };
    // The cases are a missing argument, a wrong type, an integer for %g, index 5 with one
    // argument, a lone %, an unknown letter, an oversized width and too few arguments.
    for (const auto &c : cases)
        EXPECT_THROW(Format(c.Pattern, c.Args), EConvertError) << c.Pattern;
}

TEST(FloatToStrG, UsesTheDecimalSeparator)
{
    const TFormatSettingsScope scope(WithSeparators(',', ':'));
    EXPECT_EQ(FloatToStrG(2.5), "2,5");
    EXPECT_EQ(FloatToStrG(-0.1), "-0,1");
    // Fifteen significant digits by default; a precision of 4 rounds 1234.5678 to 1235.
    EXPECT_EQ(FloatToStrG(1.0 / 3.0), "0,333333333333333");
    EXPECT_EQ(FloatToStrG(1234.5678, 4), "1235");
    EXPECT_EQ(FloatToStrG(INFINITY), "INF");
}

TEST(FormatTimeValue, WritesEachUnit)
{
    const TFormatSettingsScope scope(WithSeparators('.', ':'));
    const double second = 1.0 / 86400;
    // D, H, M and S are the parts handed back, and the unit picks how far they are split. Unit 1
    // turns 5405 s into 90 min and 5 s, while unit 0 keeps 5405 s. For 70000 days, unit 0 writes
    // 6048000000 s, but S stops at INT32_MAX.
    const struct
    {
        uint8_t Unit;
        double T;
        bool OmitZero;
        const char *Text;
        int32_t D, H, M, S;
    } cases[] = {
        {3, 1.5, false, "1  12:00:00", 1, 12, 0, 0},
        {3, 1.5, true, "1  12:00", 1, 12, 0, 0},
        {3, 29.9 * second, false, "0  00:00:30", 0, 0, 0, 30},
        {3, -1.5, false, "-1  12:00:00", 1, 12, 0, 0},
        {2, 1.5 + 5 * second, false, "36:00:05", 0, 36, 0, 5},
        {1, 5405 * second, false, "90m05s", 0, 0, 90, 5},
        {0, 5405 * second, false, "5405s", 0, 0, 0, 5405},
        // the half second that rounds up carries into the next day
        {3, 1.0 - 0.4 * second, false, "1  00:00:00", 1, 0, 0, 0},
        // more days than 16 bits hold
        {3, 70000.0, false, "70000  00:00:00", 70000, 0, 0, 0},
        {0, 70000.0, false, "6048000000s", 0, 0, 0, INT32_MAX},
    };
    for (const auto &c : cases) {
        // Starting at -1 makes a part the call leaves unset show up as a mismatch.
        int32_t d = -1, h = -1, m = -1, s = -1;
        EXPECT_EQ(FormatTimeValue(c.Unit, d, h, m, s, c.T, c.OmitZero), c.Text)
            << int(c.Unit) << " " << c.T;
        EXPECT_EQ(d, c.D);
        EXPECT_EQ(h, c.H);
        EXPECT_EQ(m, c.M);
        EXPECT_EQ(s, c.S);
    }
    // Unit 4 yields an empty text and leaves all four outputs at 7, so their sum stays 28.
    int32_t d = 7, h = 7, m = 7, s = 7;
    EXPECT_EQ(FormatTimeValue(4, d, h, m, s, 1.5, false), "");
    EXPECT_EQ(d + h + m + s, 28);
}

TEST(FormatHMS, UsesTheTimeSeparator)
{
    const TFormatSettingsScope scope(WithSeparators('.', '.'));
    // 0.75 day is 18:00:00 and 61 s adds 00:01:01, giving 18.01.01 with '.' as separator.
    EXPECT_EQ(FormatHMS(0.75 + 61.0 / 86400), "18.01.01");
}

TEST(ResourceTexts, LooksUpByNumber)
{
    // Constant and bare number reach the same table; an unknown number gives "" here and nullptr
    // from ResourceTextEnglish.
    EXPECT_EQ(LoadResString(rsTimeSpanDays), "days");
    EXPECT_EQ(LoadResString(65305), "days");
    EXPECT_EQ(LoadResString(64830), "Arial");
    EXPECT_EQ(LoadResString(rsUnderDetectionLimit), "UNDER  DETECTION LIMIT");
    EXPECT_EQ(LoadResString(64823), "Area Under Curve (AUC): %g %s*hours");
    EXPECT_EQ(LoadResString(12345), "");
    EXPECT_EQ(ResourceTextEnglish(12345), nullptr);
}

TEST(FormatSettings, TakesTheLocalesPatterns)
{
    const struct
    {
        const char *Locale;
        char Decimal, DateSep, TimeSep;
    } cases[] = {{"de_DE", ',', '.', ':'}, {"en_US", '.', '/', ':'}, {"sv_SE", ',', '-', ':'}};
    for (const auto &c : cases) {
        const TFormatSettings s = FormatSettingsOf(QLocale(c.Locale));
        EXPECT_EQ(s.DecimalSeparator, c.Decimal) << c.Locale;
        EXPECT_EQ(s.DateSeparator, c.DateSep) << c.Locale;
        EXPECT_EQ(s.TimeSeparator, c.TimeSep) << c.Locale;
        // the converted patterns give the date and the time of day
        const TFormatSettingsScope scope(s);
        const std::string text = DateTimeText(45000.5 + 1.0 / 86400); // 15 March 2023 12:00:01
        EXPECT_NE(text.find("15"), std::string::npos) << c.Locale << " " << text;
        EXPECT_NE(text.find("12"), std::string::npos) << c.Locale << " " << text;
        EXPECT_NE(text.find("01"), std::string::npos) << c.Locale << " " << text;
        // A pattern letter left in the text would mean a pattern was not converted.
        for (const char *letters : {"yy", "MM", "HH", "nn", "dd"})
            EXPECT_EQ(text.find(letters), std::string::npos) << c.Locale << " " << text;
    }
}
