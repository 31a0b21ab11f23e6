/*
 * Tests helpers for rounding, canvas drawing, shortening text, time-span texts, creating
 * directories and decoding dates. Drawing goes to a TRecordingCanvas, whose log lists each MoveTo,
 * LineTo and Ellipse call as text, so each case states the exact calls a function makes. Date
 * tests install Fixed() so their texts do not follow the machine's locale.
 */
#include "framework/utility/DateTime.h"
#include "framework/utility/Exception.h"
#include "framework/utility/FormatSettings.h"
#include "framework/utility/KVLFunc.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

namespace {

// The '/' in ShortDateFormat stands for DateSeparator, so the dates below read 1899-12-30.
TFormatSettings Fixed()
{
    TFormatSettings s;
    s.DecimalSeparator = '.';
    s.TimeSeparator = ':';
    s.DateSeparator = '-';
    s.ShortDateFormat = "yyyy/mm/dd";
    s.LongTimeFormat = "hh:nn:ss";
    return s;
}

} // namespace

TEST(SafeRound, RoundsHalvesToEvenAndClamps)
{
    // Halves go to the even neighbour. Large values and infinity clamp to ±2147483637, not to the
    // int32 limits, and NaN gives 0.
    const struct
    {
        long double In;
        int32_t Out;
    } cases[] = {
        {2.5L, 2},
        {3.5L, 4},
        {-2.5L, -2},
        {0.49L, 0},
        // beside a half by less than a double can tell: rounded as the
        // value, not as the half it would become in double
        {2.5L + 0x1p-61L, 3},
        {101.5L - 0x1p-57L, 101},
        {1e12L, 2147483637},
        {-1e12L, -2147483637},
        {2147483637.4L, 2147483637},
        {std::numeric_limits<long double>::infinity(), 2147483637},
        {std::numeric_limits<long double>::quiet_NaN(), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SafeRound(c.In), c.Out) << static_cast<double>(c.In);
}

TEST(DrawClippedLine, ClipsAndShortens)
{
    // The cases show that the bottom row y = 50 is excluded, while a line crossing the right edge
    // ends at x = 100.
    const TRect clip{0, 0, 100, 50};
    // Ends is a bit set, 1 for the start and 2 for the end, and Gap pixels are cut from each end
    // it names. From 0..20 with gaps on both ends, 5..15 remains. A line of 8 cannot lose 10, and
    // a line of 4 cannot lose 5, so neither is drawn.
    const struct
    {
        const char *Name;
        int32_t X1, Y1, X2, Y2, Gap;
        uint8_t Ends;
        std::vector<std::string> Log;
    } cases[] = {
        {"inside", 10, 10, 20, 30, 0, 0, {"MoveTo 10,10", "LineTo 20,30"}},
        {"reversed inside", 20, 30, 10, 10, 0, 0, {"MoveTo 20,30", "LineTo 10,10"}},
        {"horizontal on the top row", 10, 0, 60, 0, 0, 0, {"MoveTo 10,0", "LineTo 60,0"}},
        {"vertical left of the rectangle", -5, 10, -5, 40, 0, 0, {}},
        {"vertical on the left column", 0, 40, 0, 10, 0, 0, {"MoveTo 0,40", "LineTo 0,10"}},
        {"horizontal on the excluded bottom edge", 10, 50, 60, 50, 0, 0, {}},
        {"extreme coordinates",
         INT32_MIN,
         INT32_MIN,
         INT32_MAX,
         INT32_MAX,
         0,
         0,
         {"MoveTo 0,0", "LineTo 50,50"}},
        {"wholly outside", 200, 200, 300, 300, 0, 0, {}},
        {"crossing the right edge", 50, 10, 150, 10, 0, 0, {"MoveTo 50,10", "LineTo 100,10"}},
        {"crossing both edges", -50, 20, 150, 20, 0, 0, {"MoveTo 0,20", "LineTo 100,20"}},
        {"gap at both ends", 0, 0, 20, 0, 5, 3, {"MoveTo 5,0", "LineTo 15,0"}},
        {"gap at the start", 0, 0, 20, 0, 5, 1, {"MoveTo 5,0", "LineTo 20,0"}},
        {"gap at the end", 0, 0, 20, 0, 5, 2, {"MoveTo 0,0", "LineTo 15,0"}},
        {"too short for two gaps", 0, 0, 8, 0, 5, 3, {}},
        {"too short for one gap", 0, 0, 4, 0, 5, 1, {}},
        {"gap ignored without ends", 0, 0, 8, 0, 5, 0, {"MoveTo 0,0", "LineTo 8,0"}},
        // clipped to 90..100 of 0..200, then 60 pixels off each end: nothing
        // is left, and nothing is drawn backwards
        {"gaps eat the clipped part", -90, 10, 110, 10, 60, 3, {}},
        {"end gap past the clipped start", -90, 10, 110, 10, 150, 2, {}},
    };
    for (const auto &c : cases) {
        TRecordingCanvas canvas;
        DrawClippedLine(canvas, c.X1, c.Y1, c.X2, c.Y2, clip, c.Gap, c.Ends);
        EXPECT_EQ(canvas.Log(), c.Log) << c.Name;
    }
}

TEST(DrawMarker, DrawsEachShape)
{
    // A marker at 10,20 with size 2 spans 8..12 by 18..22; pmNone, 9 and 255 draw nothing.
    const struct
    {
        uint8_t Kind;
        std::vector<std::string> Log;
    } cases[] = {
        {pmNone, {}},
        {pmCube, {"MoveTo 8,18", "LineTo 12,18", "LineTo 12,22", "LineTo 8,22", "LineTo 8,18"}},
        {pmTriangle, {"MoveTo 10,18", "LineTo 8,22", "LineTo 12,22", "LineTo 10,18"}},
        {pmCircle, {"Ellipse 8,18,12,22"}},
        {pmStar,
         {"MoveTo 10,22", "LineTo 10,18", "MoveTo 12,20", "LineTo 8,20", "MoveTo 8,18",
          "LineTo 12,22", "MoveTo 8,22", "LineTo 12,18"}},
        {pmTopTriangle, {"MoveTo 10,22", "LineTo 8,18", "LineTo 12,18", "LineTo 10,22"}},
        {pmPlus, {"MoveTo 10,22", "LineTo 10,18", "MoveTo 12,20", "LineTo 8,20"}},
        {pmX, {"MoveTo 8,18", "LineTo 12,22", "MoveTo 8,22", "LineTo 12,18"}},
        {pmDiamond,
         {"MoveTo 10,18", "LineTo 12,20", "LineTo 10,22", "LineTo 8,20", "LineTo 10,18"}},
        {9, {}},
        {255, {}},
    };
    for (const auto &c : cases) {
        TRecordingCanvas canvas;
        DrawMarker(c.Kind, canvas, 10, 20, 2);
        EXPECT_EQ(canvas.Log(), c.Log) << int(c.Kind);
    }
}

TEST(DrawMarker, CoordinatesStayWithinTheInt32Range)
{
    // the pixel of a point from a file may be the end of the range
    TRecordingCanvas canvas;
    // Coordinates saturate instead of wrapping: x + 5 from INT32_MAX stays INT32_MAX and y - 5
    // from INT32_MIN stays INT32_MIN, so the square shrinks against the ends of the range.
    DrawMarker(pmCube, canvas, INT32_MAX, INT32_MIN, 5);
    EXPECT_EQ(canvas.Log(), (std::vector<std::string>{
                                "MoveTo 2147483642,-2147483648", "LineTo 2147483647,-2147483648",
                                "LineTo 2147483647,-2147483643", "LineTo 2147483642,-2147483643",
                                "LineTo 2147483642,-2147483648"}));
    canvas.ClearCalls();
    // Size INT32_MAX from y = INT32_MAX brings the arrow's far end to y = 0.
    DrawEventArrow(canvas, INT32_MIN, INT32_MAX, INT32_MAX);
    EXPECT_EQ(canvas.Log()[0], "MoveTo -2147483648,2147483647");
    EXPECT_EQ(canvas.Log()[1], "LineTo -2147483648,0");
    // These calls are only required to complete; their output is not checked.
    for (uint8_t kind = pmNone; kind <= pmDiamond; ++kind)
        DrawMarker(kind, canvas, INT32_MIN, INT32_MAX, INT32_MAX);
}

TEST(DrawEventArrow, DrawsAVeeAndRestoresThePen)
{
    // At 50,50 with size 9, the tip is at 50,59 and the arms start half the size (4) to each side
    // and the full size up: 46,41 and 54,41. Both pen widths equal size / 3 in integer division.
    const struct
    {
        int32_t Size, Width;
        std::vector<std::string> Log;
    } cases[] = {
        {9, 3, {"MoveTo 50,59", "LineTo 46,41", "MoveTo 54,41", "LineTo 50,59", "MoveTo 50,50"}},
        {5, 1, {"MoveTo 50,55", "LineTo 48,45", "MoveTo 52,45", "LineTo 50,55", "MoveTo 50,50"}},
    };
    for (const auto &c : cases) {
        TRecordingCanvas canvas;
        canvas.Pen.Width = 4;
        DrawEventArrow(canvas, 50, 50, c.Size);
        EXPECT_EQ(canvas.Log(), c.Log);
        EXPECT_EQ(canvas.Calls()[1].PenWidth, c.Width);
        // The drawing width must be put back to the caller's 4, and the last MoveTo returns the
        // pen to the centre.
        EXPECT_EQ(canvas.Pen.Width, 4);
        EXPECT_EQ(canvas.PenPos(), (TPoint{50, 50}));
    }
}

TEST(ShortenText, CutsWithDotsAndNeverExceedsTheLimit)
{
    const std::string fifty(50, 'a');
    // The three dots count toward the limit, so 50 characters cut to 40 keep 37. Below a limit of
    // three, only dots remain, and a zero or negative limit gives "".
    EXPECT_EQ(ShortenText(fifty, 40), std::string(37, 'a') + "...");
    EXPECT_EQ(ShortenText(fifty, 50), fifty);
    EXPECT_EQ(ShortenText("abcd", 3), "...");
    EXPECT_EQ(ShortenText("abcd", 2), "..");
    EXPECT_EQ(ShortenText("abcd", 0), "");
    EXPECT_EQ(ShortenText("abcd", -4), "");
    EXPECT_EQ(ShortenText("", 0), "");
}

TEST(TimeSpanText, WritesDaysHoursMinutesSeconds)
{
    // A negative span keeps its sign even with zero days. 61.9996 s rounds to 62 s, written as 01
    // min 02 s, and NaN reads as zero.
    const struct
    {
        double T;
        const char *Text;
    } cases[] = {
        {1.5, "1 days 12 h 00 min 00 s"},
        {-0.25, "-0 days 06 h 00 min 00 s"},
        {0, "0 days 00 h 00 min 00 s"},
        {(3600 + 61.9996) / 86400.0, "0 days 01 h 01 min 02 s"},
        // a fraction that rounds up to a whole day carries into the days
        {1.0 - 0.0001 / 86400.0, "1 days 00 h 00 min 00 s"},
        {40000.0, "40000 days 00 h 00 min 00 s"},
        {std::nan(""), "0 days 00 h 00 min 00 s"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TimeSpanText(c.T), c.Text) << c.T;
}

TEST(NormalizeDateTime, RoundsToMillisecondsSymmetrically)
{
    EXPECT_DOUBLE_EQ(NormalizeDateTime(-1.0000000001), -1.0);
    EXPECT_DOUBLE_EQ(NormalizeDateTime(1.0000000001), 1.0);
    // Rounding is to whole milliseconds, mirrored around zero: 0.4 ms past 0.5 day drops, while
    // 0.6 ms past -0.5 day moves one millisecond further out.
    EXPECT_NEAR(NormalizeDateTime(0.5 + 0.4 / MSecsPerDay), 0.5, 1e-12);
    EXPECT_NEAR(NormalizeDateTime(-(0.5 + 0.6 / MSecsPerDay)), -(0.5 + 1 / MSecsPerDay), 1e-12);
    EXPECT_DOUBLE_EQ(NormalizeDateTime(std::nan("")), 0.0);
}

TEST(CreateDirectoryPath, CreatesMissingParents)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string base = root.path().toStdString();
    // A trailing slash is accepted; an existing directory or the root counts as success.
    EXPECT_TRUE(CreateDirectoryPath(base + "/A/B/C/"));
    EXPECT_TRUE(QDir(root.path() + "/A/B/C").exists());
    EXPECT_TRUE(CreateDirectoryPath(base + "/A/B"));
    EXPECT_TRUE(CreateDirectoryPath("/"));

    // a file in the way: false, no exception
    QFile file(root.path() + "/plain");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(CreateDirectoryPath(base + "/plain/sub"));

    // Empty and relative names throw, unlike a file in the way, which gives false.
    for (const char *name : {"", "relative/name", "x"}) {
        try {
            CreateDirectoryPath(name);
            ADD_FAILURE() << "no exception for '" << name << "'";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), "Exception: Could not create directory");
        }
    }
}

TEST(DateTime, DecodesAroundDayZero)
{
    const TFormatSettingsScope scope(Fixed());
    // Day 0 is written without a time because its time of day is zero. -1.25 is the day before at
    // 06:00: the fraction is read as a time of day, not subtracted.
    EXPECT_EQ(DateTimeText(0), "1899-12-30");
    EXPECT_EQ(DateTimeText(-1.25), "1899-12-29 06:00:00");
    EXPECT_EQ(DateTimeText(45000.5), "2023-03-15 12:00:00");
    double value = 0;
    ASSERT_TRUE(TryEncodeDate(2023, 3, 15, value));
    EXPECT_EQ(value, 45000);
    // 2023 is no leap year.
    EXPECT_FALSE(TryEncodeDate(2023, 2, 29, value));
    // far out of range or NaN: clamped, no undefined behaviour
    EXPECT_EQ(DateTimeText(1e300).substr(0, 4), "9999");
    EXPECT_EQ(DateTimeText(-1e300).substr(0, 4), "0001");
    EXPECT_EQ(DateTimeText(std::nan("")), "1899-12-30");
    EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", 0.5 + 1234 / MSecsPerDay), "12:00:01.234");
    // An mm right after an h means minutes; d and m write no leading zero.
    EXPECT_EQ(FormatDateTime("d/m/yy h:mm", 45000.25), "15-3-23 6:00");
}

TEST(DateTime, ExpandsTwoDigitYearsInTheWindow)
{
    // The window is the hundred years from the current year minus the third argument, here
    // 1976..2075, so 76 gives 1976 and 75 gives 2075. Four-digit years pass through unchanged.
    EXPECT_EQ(ExpandTwoDigitYear(30, 2026, 50), 2030);
    EXPECT_EQ(ExpandTwoDigitYear(76, 2026, 50), 1976);
    EXPECT_EQ(ExpandTwoDigitYear(75, 2026, 50), 2075);
    EXPECT_EQ(ExpandTwoDigitYear(30, 2026, 0), 2030);
    EXPECT_EQ(ExpandTwoDigitYear(1999, 2026, 50), 1999);
}
