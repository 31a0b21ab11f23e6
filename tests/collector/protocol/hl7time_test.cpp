/*
 * Checks conversions between HL7 time stamps and TDateTime day counts, whose whole part counts
 * days from day zero and whose fraction is the time of day. Encode builds the reference values.
 * Each test compares stamps that are read, formatted or subtracted against them, including the
 * fallback to a given now when a stamp cannot be read.
 */
#include "collector/protocol/Hl7Time.h"

#include <gtest/gtest.h>

namespace {

// Encodes with zero milliseconds. A date that does not encode fails the test and gives 0.
TDateTime Encode(int y, int mo, int d, int h, int mi, int s)
{
    TDateTime t = 0;
    EXPECT_TRUE(TryEncodeDateTime({y, mo, d, h, mi, s, 0}, t));
    return t;
}

TEST(Hl7Time, DayZeroIsThe30thOfDecember1899)
{
    EXPECT_EQ(Encode(1899, 12, 30, 0, 0, 0), 0.0);
    // Noon two days after day zero is 2 + 0.5 = 2.5. For 06:00 on day -1 the quarter day is kept
    // apart from the sign, which gives -1.25.
    EXPECT_EQ(Encode(1900, 1, 1, 12, 0, 0), 2.5);
    EXPECT_EQ(DateTimeToHL7(0.0), "18991230000000");
    // Before day zero the fraction still counts forwards from midnight.
    EXPECT_EQ(Encode(1899, 12, 29, 6, 0, 0), -1.25);
    EXPECT_EQ(DateTimeToHL7(-1.25), "18991229060000");
}

TEST(Hl7Time, ReadsStampsAndFallsBackToNow)
{
    const TDateTime now = 45000.5;
    struct Case
    {
        const char *text;
        bool readable;
    } cases[] = {
        {"20240229235959", true},   {"20240229235959+0100", true},
        {"2024022923595", false},   {"", false},
        {"20230229120000", false},  {"20241301120000", false},
        {"20240101240000", false},  {"20240101126000", false},
        {"20240101120060", false},  {"2024010112000x", false},
        {" 2024010112000", false},  {"00000101120000", false},
        {"2024-01-0112000", false},
    };
    // An unreadable stamp gives back the now passed in, so any other result marks a stamp as
    // readable. Wrong length, a day past the month's end, hour 24, minute or second 60, year 0 or
    // a non-digit all fall back.
    for (const Case &c : cases) {
        const TDateTime t = HL7ToDateTime(c.text, now);
        if (c.readable)
            EXPECT_NE(t, now) << c.text;
        else
            EXPECT_EQ(t, now) << c.text;
    }
    EXPECT_EQ(HL7ToDateTime("20240229235959", now), Encode(2024, 2, 29, 23, 59, 59));
}

TEST(Hl7Time, StampsSurviveTheRoundTrip)
{
    // Years from 1 to 9999 format back to the same fourteen digits.
    for (const char *text :
         {"20240229235959", "00010101000000", "99991231235959", "19700101000001", "18000615123456"})
        EXPECT_EQ(DateTimeToHL7(HL7ToDateTime(text, 0)), text);
}

TEST(Hl7Time, FormatsRoundedToTheMillisecond)
{
    // 0.9996 s before midnight rounds to the next day only when it reaches it.
    const TDateTime almost = Encode(2024, 1, 1, 23, 59, 59) + 0.9996 * OneSecond;
    // Formatting rounds to whole milliseconds first, so 0.9996 s becomes 1.000 s and carries into
    // the next day. By contrast, 0.4 s stays within its second.
    EXPECT_EQ(DateTimeToHL7(almost), "20240102000000");
    EXPECT_EQ(DateTimeToHL7(Encode(2024, 1, 1, 23, 59, 59) + 0.4 * OneSecond), "20240101235959");
}

TEST(Hl7Time, UndecodableValuesGiveNoText)
{
    for (double v : {std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), 1e300, -1e300, 2958466.0})
        EXPECT_EQ(DateTimeToHL7(v), "") << v;
}

TEST(Hl7Time, NowIsAReadableStamp)
{
    const TDateTime now = NowDateTime();
    EXPECT_EQ(DateTimeToHL7(now).size(), 14u);
    // The stamp holds no fraction of a second, so reading it back can land up to a second away,
    // and 1.5 s is allowed.
    EXPECT_NEAR(HL7ToDateTime(DateTimeToHL7(now), 0), now, 1.5 * OneSecond);
}

TEST(Hl7Time, MillisecondsBetweenStampsIsExact)
{
    const TDateTime a = Encode(2024, 3, 1, 12, 34, 56);
    const TDateTime b = Encode(2024, 3, 2, 12, 34, 56);
    // The result is the first argument minus the second, in milliseconds, so one day is 86400000.
    EXPECT_EQ(MillisecondsBetween(b, a), 86400000);
    EXPECT_EQ(MillisecondsBetween(a, b), -86400000);
}

} // namespace
