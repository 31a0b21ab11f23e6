/*
 * Tests the line serie and the histogram serie. For a new serie they check its defaults, and they
 * check how Save folds its fields into one outer record of type 4 or 62 that holds nested records.
 * Other tests cover a save-and-load round trip through a file, the percent-mode transform of Y
 * values, point lookup and area for each display option, value text, and Assign. The support
 * helpers write bytes (Written, FileOf), split them into records (Records, Types), read payloads
 * (IntAt, DoubleAt) and load files (Load). The text tests switch the decimal separator to a dot
 * and restore the saved settings at the end.
 */
#include "framework/plot/Axis.h"
#include "framework/plot/DataSetVariants.h"
#include "framework/plot/HelpLines.h"
#include "framework/plot/LineSerie.h"
#include "framework/utility/FormatSettings.h"
#include "tests/plot/plot_support.h"

#include <gtest/gtest.h>

using namespace persist_test;
using namespace plot_test;

namespace {

// Builds a point with an explicit ordinal. The default ordinal 0 is used where the tests don't
// care about it.
std::unique_ptr<TXYPoint> Pt(double x, double y, int32_t ordinal = 0)
{
    auto p = std::make_unique<TXYPoint>(x, y);
    p->OrdinalNo = ordinal;
    return p;
}

// A number serie of two points (0, 10) and (1, 20).
struct TwoPoints
{
    TwoPoints()
    {
        // X kind 1 is also set in the other tests that read values, shares or areas at X
        // positions.
        serie.SetXKind(1);
        serie.AddPoint(Pt(0, 10, 1), false);
        serie.AddPoint(Pt(1, 20, 2), false);
    }
    TSerie serie;
};

} // namespace

TEST(LineSerie, NewSerieAndItsFolding)
{
    TSerie serie;
    EXPECT_EQ(serie.PointMarker, pmCube);
    EXPECT_EQ(serie.MovingAverageCount(), 10);
    EXPECT_FALSE(serie.PercentMode());
    EXPECT_TRUE(serie.HelpLines().empty());
    EXPECT_EQ(serie.GetRecordType(), 4);

    serie.SetColor(0x00112233);
    // The outer Size covers everything after the 8-byte record header, so the nested records are
    // parsed from offset 8.
    const Bytes bytes = Written([&](TLumiWriter &w) { serie.Save(w); });
    const std::vector<TRecord> outer = Records(bytes);
    ASSERT_EQ(outer.size(), 1u);
    EXPECT_EQ(outer[0].Type, 4);
    EXPECT_EQ(std::size_t(outer[0].Size), bytes.size() - 8);
    const std::vector<TRecord> inner = Records(bytes, 8);
    // Save writes the nested records in this order. By index, 19 is the marker, 20 the display
    // options, 31 percent mode, 32 the reference value and 69 the moving average. Reordering Save
    // breaks every payload(i) check below.
    EXPECT_EQ(Types(inner), (std::vector<int32_t>{12, 16, 19, 20, 11, 71, 72, 73, 74, 75,
                                                  76, 77, 78, 79, 17, 18, 13, 31, 32, 69}));
    auto payload = [&](std::size_t i) { return inner[i].Offset; };
    EXPECT_EQ(IntAt(bytes, payload(0)), 0);          // no X axis
    EXPECT_EQ(IntAt(bytes, payload(1)), 0x00112233); // colour
    EXPECT_EQ(inner[2].Size, 1);
    EXPECT_EQ(bytes[payload(2)], pmCube);
    // A new serie draws lines with automatic markers.
    EXPECT_EQ(bytes[payload(3)], doLines | doAutoMarkers);
    EXPECT_EQ(bytes[payload(17)], 0);               // percent mode
    EXPECT_EQ(DoubleAt(bytes, payload(18)), 100.0); // reference value
    EXPECT_EQ(IntAt(bytes, payload(19)), 10);       // moving average
}

TEST(LineSerie, CustomColourAndAxisNumbersAreWritten)
{
    TAxis x(nullptr, {0, 0}, {10, 0});
    TAxis y(nullptr, {0, 10}, {0, 0});
    x.AxisID = 2;
    y.AxisID = 3;
    TSerie serie;
    serie.UseCustomColor = true;
    serie.SetUseXAxis(&x);
    serie.SetUseYAxis(&y);
    const Bytes bytes = Written([&](TLumiWriter &w) { serie.Save(w); });
    const std::vector<TRecord> inner = Records(bytes, 8);
    ASSERT_GE(inner.size(), 3u);
    EXPECT_EQ(inner[0].Type, 12);
    EXPECT_EQ(IntAt(bytes, inner[0].Offset), 2);
    // With a custom colour the second record is type 68 instead of the plain colour record 16.
    EXPECT_EQ(inner[1].Type, 68);
    for (const TRecord &r : inner) {
        // Record 13 carries the Y axis ID, just as record 12 carries the X axis ID.
        if (r.Type == 13) {
            EXPECT_EQ(IntAt(bytes, r.Offset), 3);
        }
    }
    // The stack axes are detached before the scope ends.
    serie.SetUseXAxis(nullptr);
    serie.SetUseYAxis(nullptr);
}

TEST(LineSerie, RoundTrip)
{
    TSerie serie;
    serie.SetColor(0x445566);
    serie.PointMarker = pmDiamond;
    serie.DisplayOptions = doSteps | doMarkers;
    serie.SetPercentMode(true);
    serie.SetMovingAverageCount(4);
    serie.DataSet()->SetReferenceValue(50);
    serie.SetCaption("ABP mean");
    serie.AddPoint(Pt(45000.1, 80, 1), false);
    serie.AddPoint(Pt(45000.2, 82, 2), false);
    for (double slope : {2.0, -0.5}) {
        auto line = std::make_unique<THelpLine>();
        line->Slope = slope;
        line->Intercept = 1;
        line->Origin = 10;
        line->RangeFrom = 3;
        line->RangeTo = 4;
        serie.AddHelpLine(std::move(line));
    }
    // The same serie is saved once without a checksum and once with one, and both files must load
    // identically.
    for (bool checksum : {false, true}) {
        SCOPED_TRACE(checksum);
        const Bytes file = FileOf(
            [&](TLumiWriter &w) {
                serie.Save(w);
                // a record after the serie stays readable
                w.WriteString(70, "next");
            },
            checksum);
        TLoaded loaded = Load(file);
        ASSERT_EQ(loaded.Series.size(), 1u);
        // Load returns series through their base type, so the cast also checks that a type-4
        // record yields a line serie.
        auto *read = dynamic_cast<TSerie *>(loaded.Series[0].get());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetColor(), 0x445566);
        EXPECT_EQ(read->PointMarker, pmDiamond);
        EXPECT_EQ(read->DisplayOptions, doSteps | doMarkers);
        EXPECT_TRUE(read->PercentMode());
        EXPECT_EQ(read->MovingAverageCount(), 4);
        EXPECT_EQ(read->DataSet()->ReferenceValue(), 50);
        EXPECT_EQ(read->Caption(), "ABP mean");
        ASSERT_EQ(read->DataSet()->Count(), 2u);
        EXPECT_EQ(read->DataSet()->Items(1)->YValue, 82);
        ASSERT_EQ(read->HelpLines().size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const THelpLine &line = *read->HelpLines()[i];
            // Each help line read back points to the serie that read it, not to the saved one.
            EXPECT_EQ(line.HelpLineSerie, read);
            // The slopes are compared by index, so the help lines must keep their order (2, then
            // -0.5).
            EXPECT_EQ(line.Slope, serie.HelpLines()[i]->Slope);
            EXPECT_EQ(line.Intercept, 1);
            EXPECT_EQ(line.Origin, 10);
            EXPECT_EQ(line.RangeFrom, 3);
            EXPECT_EQ(line.RangeTo, 4);
        }
    }
}

TEST(LineSerie, ReferenceZeroFromAFileBecomesHundred)
{
    const Bytes file = FileOf([](TLumiWriter &w) {
        // A bare type-4 folding that holds only a reference value record (32) of 0.
        w.BeginFolding(4);
        w.WriteDouble(32, 0.0);
        w.EndFolding();
    });
    TLoaded loaded = Load(file);
    ASSERT_EQ(loaded.Series.size(), 1u);
    EXPECT_EQ(loaded.Series[0]->DataSet()->ReferenceValue(), 100.0);
}

TEST(LineSerie, PercentMode)
{
    TAxis y(nullptr, {0, 200}, {0, 0});
    y.ScaleKind = skNumber;
    y.SetSpan(200);
    std::vector<int> events; // outlives the serie, which tells it about its end
    TSerie serie;
    serie.SetUseYAxis(&y);
    serie.DataSet()->SetReferenceValue(50);
    serie.DataSet()->SetYOffset(5);
    serie.DataSet()->AddObserver([&](TKVLDataSet &, uint8_t e, TObject *) { events.push_back(e); });
    serie.SetPercentMode(true);
    // Setting the same mode twice still notifies twice, so observers must tolerate repeated
    // dsReferenceChanged events.
    serie.SetPercentMode(true);
    EXPECT_EQ(events, (std::vector<int>{dsReferenceChanged, dsReferenceChanged}));

    TXYPoint p(1, 25);
    // In percent mode the value is shown as a share of the reference: 25 / 50 x 100 = 50.
    // SetDisplayY below inverts that back to 25.
    EXPECT_EQ(serie.GetDisplayY(p), 50);
    serie.SetDisplayY(p, 50);
    EXPECT_EQ(p.YValue, 25);
    int32_t px = 0, py = 0;
    serie.PointToScreen(px, py, 1, 1, 25);
    // The Y offset is added before the percent scaling. With reference 50 the factor is 100 / 50 =
    // 2, so (25 + 5) x 2 = 60, and on a 200-pixel axis spanning 200 that gives 200 - 60.
    EXPECT_EQ(py, 200 - 60); // (25 + 5) x 2
    serie.DataSet()->MaxY = 40;
    serie.DataSet()->MinY = 10;
    // The limits get the same transform: (40 + 5) x 2 = 90 and (10 + 5) x 2 = 30.
    EXPECT_EQ(serie.GetMaxY(), 90);
    EXPECT_EQ(serie.GetMinY(), 30);
    serie.DataSet()->SetReferenceValue(-50);
    // A negative reference makes the factor -2. The limits then swap: max = (10 + 5) x -2 = -30
    // and min = (40 + 5) x -2 = -90.
    EXPECT_EQ(serie.GetMaxY(), -30);
    EXPECT_EQ(serie.GetMinY(), -90);
    serie.SetPercentMode(false);
    // Without percent mode only the offset applies: 25 + 5 = 30, and the maximum is 40 + 5 = 45.
    EXPECT_EQ(serie.GetDisplayY(p), 30);
    EXPECT_EQ(serie.GetMaxY(), 45);
    serie.SetUseYAxis(nullptr);
}

TEST(LineSerie, ValueAt)
{
    struct TCase
    {
        TSerieDisplayOptions Options;
        double X;
        double Value;
    };
    // The points are (0, 10) and (1, 20). Lines interpolate linearly and clamp to the end values
    // outside the data. Steps hold the last level reached, giving 0 before the first point.
    // Markers take the nearer point (0.5 ties to the later one) and give 0 far from any point.
    for (const TCase &c : std::vector<TCase>{{doLines, 0.5, 15},
                                             {doLines, 0.25, 12.5},
                                             {doLines, 1, 20},
                                             {doLines, 3, 20},
                                             {doLines, -1, 10},
                                             {doSteps, 0.5, 10},
                                             {doSteps, 0.99, 10},
                                             {doSteps, -1, 0},
                                             // exactly at the first point: its level
                                             {doSteps, 0, 10},
                                             {doSteps, 1, 20},
                                             {doMarkers, 0.4, 10},
                                             {doMarkers, 0.5, 20},
                                             {doMarkers, 3, 0}}) {
        TwoPoints t;
        t.serie.DisplayOptions = c.Options;
        bool interpolated = true, found = false;
        EXPECT_DOUBLE_EQ(t.serie.ValueAt(false, interpolated, c.X, found), c.Value)
            << int(c.Options) << " at " << c.X;
    }
}

TEST(LineSerie, ValueText)
{
    TFormatSettings saved = FormatSettings();
    TFormatSettings dot = saved;
    dot.DecimalSeparator = '.';
    SetFormatSettings(dot);
    {
        TwoPoints t;
        std::string text;
        t.serie.GetValueText(text, 0.5);
        // The value is right-aligned to width 4.
        EXPECT_EQ(text, "  15");
        t.serie.DataSet()->SetReferenceValue(50);
        t.serie.SetPercentMode(true);
        t.serie.GetValueText(text, 0.5);
        // The percentage is 15 / 50 x 100 = 30, followed by the raw value in brackets.
        EXPECT_EQ(text, "  30 % (  15)");
    }
    {
        TSerie serie;
        serie.SetXKind(1);
        serie.AddPoint(Pt(0, 1), false);
        // An infinite point between two real ones makes the text "- - -" on both sides of it.
        serie.AddPoint(std::make_unique<TInfinitePoint>(1, 0), false);
        serie.AddPoint(Pt(2, 1), false);
        std::string text;
        serie.GetValueText(text, 0.5);
        EXPECT_EQ(text, "- - -");
        serie.GetValueText(text, 1.5);
        EXPECT_EQ(text, "- - -");
    }
    SetFormatSettings(saved);
}

TEST(LineSerie, AreaUnderCurve)
{
    struct TCase
    {
        TSerieDisplayOptions Options;
        double From, To;
        double Area;
    };
    const double hour = 1.0 / 24;
    // The points are (0, 2) and (1/24, 4), and one hour of X counts as 1 in the area. Lines give
    // the trapezoid (2 + 4) / 2 = 3, steps give 2 x 1 = 2, and the halves give 2.5 x 0.5 and 3.5 x
    // 0.5. A range wider than the data is clipped to it, and a range past the data gives 0 but
    // still returns true.
    for (const TCase &c : std::vector<TCase>{{doLines, 0, hour, 3},
                                             {doSteps, 0, hour, 2},
                                             {doLines, 0, hour / 2, 1.25},
                                             {doLines, hour / 2, hour, 1.75},
                                             {doLines, -1, 1, 3},
                                             {doLines, 2, 3, 0}}) {
        TSerie serie;
        serie.SetXKind(1);
        serie.DisplayOptions = c.Options;
        serie.AddPoint(Pt(0, 2), false);
        serie.AddPoint(Pt(hour, 4), false);
        double area = -1;
        EXPECT_TRUE(serie.GetAreaUnderCurve(area, c.From, c.To));
        EXPECT_NEAR(area, c.Area, 1e-9) << int(c.Options) << " " << c.From << ".." << c.To;
    }
}

TEST(LineSerie, AssignCopiesHelpLinesNotTheLineWidth)
{
    TSerie source;
    source.SetPercentMode(true);
    source.SetMovingAverageCount(3);
    source.LineWidth = 4;
    auto line = std::make_unique<THelpLine>();
    line->Slope = 7;
    source.AddHelpLine(std::move(line));
    TSerie dest;
    dest.AddHelpLine(std::make_unique<THelpLine>());
    dest.AddHelpLine(std::make_unique<THelpLine>());
    // Assign replaces the two help lines of dest with copies of the source's lines. It copies the
    // percent mode and the moving average count but leaves LineWidth at its default, and dest ends
    // up sharing the source's data set.
    dest.Assign(source);
    EXPECT_TRUE(dest.PercentMode());
    EXPECT_EQ(dest.MovingAverageCount(), 3);
    EXPECT_EQ(dest.LineWidth, 0);
    ASSERT_EQ(dest.HelpLines().size(), 1u);
    EXPECT_EQ(dest.HelpLines()[0]->Slope, 7);
    // A copied help line belongs to dest and points back to it.
    EXPECT_EQ(dest.HelpLines()[0]->HelpLineSerie, &dest);
    EXPECT_NE(dest.HelpLines()[0].get(), source.HelpLines()[0].get());
    EXPECT_EQ(dest.DataSet(), source.DataSet());
    // onto itself nothing changes
    source.Assign(source);
    EXPECT_EQ(source.HelpLines().size(), 1u);
}

// --- the histogram serie

TEST(HistogramSerie, RequiresAHistogramDataSet)
{
    THistogramSerie own;
    EXPECT_NE(dynamic_cast<THistogramDataSet *>(own.DataSet()), nullptr);
    EXPECT_EQ(own.GetRecordType(), 62);
    EXPECT_EQ(own.PointMarker, pmCube);
    EXPECT_NE(dynamic_cast<THistogramSerie *>(own.CreateNew().get()), nullptr);
    double area = -1;
    // A histogram serie reports no area and leaves the output untouched.
    EXPECT_FALSE(own.GetAreaUnderCurve(area, 0, 100));
    EXPECT_EQ(area, -1);

    TDataSetHolder bins(THistogramDataSet::Create());
    THistogramSerie shared(bins.Get());
    EXPECT_EQ(shared.DataSet(), bins.Get());
    // The count of 2 is one reference from the holder and one from the serie.
    EXPECT_EQ(bins->RefCount(), 2);

    TDataSetHolder plain(TKVLDataSet::Create());
    try {
        // Any data set other than a histogram one is rejected in the constructor, before a
        // reference is taken.
        THistogramSerie wrong(plain.Get());
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(std::string(e.what()), "Exception:Not a HistogramDataSet!");
    }
    EXPECT_EQ(plain->RefCount(), 1) << "the data set was not taken";
}

TEST(HistogramSerie, ShareAtOrBelowAPosition)
{
    TFormatSettings saved = FormatSettings();
    TFormatSettings dot = saved;
    dot.DecimalSeparator = '.';
    SetFormatSettings(dot);
    struct TCase
    {
        double X;
        std::string Text;
    };
    THistogramSerie serie;
    serie.SetXKind(1);
    for (auto [x, hours] : {std::pair{60.0, 1.0}, {70.0, 2.5}, {80.0, 0.5}})
        serie.AddPoint(Pt(x, hours), false);
    // The bins hold 1, 2.5 and 0.5 hours, 4 in total. The text gives the share at or below X: 1 /
    // 4 = 25% at 60, and 3.5 / 4 = 87.5%, rounded to 88%, at 75.
    for (const TCase &c : std::vector<TCase>{{50, "   0% (0.00/4.00 hours)"},
                                             {60, "  25% (1.00/4.00 hours)"},
                                             {75, "  88% (3.50/4.00 hours)"},
                                             {200, " 100% (4.00/4.00 hours)"}}) {
        std::string text;
        serie.GetValueText(text, c.X);
        EXPECT_EQ(text, c.Text) << c.X;
    }
    // the offsets move the bins and their hours
    serie.DataSet()->SetXOffset(10);
    serie.DataSet()->SetYOffset(1);
    std::string text;
    serie.GetValueText(text, 70);
    // The X offset moves the bins to 70, 80 and 90, and the Y offset adds one hour to each (2, 3.5
    // and 1.5, 7 in total). At 70 only the first bin counts: 2 / 7 rounds to 29%.
    EXPECT_EQ(text, "  29% (2.00/7.00 hours)");
    // no hours at all: every figure 0
    THistogramSerie empty;
    empty.AddPoint(Pt(1, 2), false);
    empty.AddPoint(Pt(2, -2), false);
    // The hours 2 and -2 sum to zero, and then the at-or-below figure shows 0.00 as well, even
    // though the first bin holds 2.
    empty.GetValueText(text, 1.5);
    EXPECT_EQ(text, "   0% (0.00/0.00 hours)");
    SetFormatSettings(saved);
}

TEST(HistogramSerie, FoldingOfRecordType62)
{
    THistogramSerie serie;
    // A non-default histogram parameter is set before Save so that it is written along with the
    // data set's other records.
    static_cast<THistogramDataSet *>(serie.DataSet())->HistogramParameter = 5;
    serie.AddPoint(Pt(60, 1), false);
    const Bytes bytes = Written([&](TLumiWriter &w) { serie.Save(w); });
    const std::vector<TRecord> outer = Records(bytes);
    ASSERT_EQ(outer.size(), 1u);
    EXPECT_EQ(outer[0].Type, 62);
    const std::vector<int32_t> types = Types(Records(bytes, 8));
    ASSERT_GE(types.size(), 5u);
    // the data set's records end with 67, then the line serie's own
    EXPECT_EQ(std::vector<int32_t>(types.end() - 6, types.end()),
              (std::vector<int32_t>{14, 67, 13, 31, 32, 69}));
}
