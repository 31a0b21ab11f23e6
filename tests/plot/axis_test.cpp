/*
 * Exercises TAxis, the plot axis that maps values to pixels and back, through its defaults, linear
 * and logarithmic transforms, setter clamps, colour rules, geometry, hit testing and the layout of
 * its saved records. Small helpers build a horizontal axis and wrap tagged records in a folding of
 * a chosen type. They then read that folding back through the shared loader, so the file tests
 * check what the loader keeps rather than what a setter would. The transform and clamp cases trace
 * their exact integers and doubles from span, Min and the endpoints.
 */
#include "framework/plot/Axis.h"
#include "framework/plot/LineSerie.h"
#include "tests/plot/plot_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace persist_test;
using namespace plot_test;

namespace {

// Date and elapsed spans are counted in days, so one second is 1/86400 of a day; the span setter
// uses it as the smallest date span.
constexpr double OneSecond = 1.0 / 86400;
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// An axis with no canvas, lying on y = 0 from x1 to x2; its span and Min keep their defaults of 10
// and 0, which the transform cases rely on.
std::unique_ptr<TAxis> Horizontal(int32_t x1 = 100, int32_t x2 = 300)
{
    return std::make_unique<TAxis>(nullptr, TPoint{x1, 0}, TPoint{x2, 0});
}

// An axis folding read as the loader reads it.
std::unique_ptr<TAxis> LoadAxis(const Bytes &file)
{
    TLoaded loaded = Load(file);
    // Gives null rather than throwing when the file yields no axis or more than one, so each
    // caller checks with ASSERT_NE before use.
    if (loaded.Axes.size() != 1)
        return nullptr;
    return std::move(loaded.Axes.front());
}

// Wraps the records written by body in one folding of the given type. 5 is the type a horizontal
// axis saves, and 6 the type the square, non-horizontal axis saves in CreationDefaults.
Bytes AxisFile(int32_t type, std::function<void(TLumiWriter &)> body)
{
    return FileOf([&](TLumiWriter &w) {
        w.BeginFolding(type);
        body(w);
        w.EndFolding();
    });
}

} // namespace

TEST(Axis, CreationDefaults)
{
    auto h = Horizontal();
    EXPECT_TRUE(h->IsHorizontal());
    // Horizontal axes get tick side 4 and no caption; the square axis below has endpoints that
    // differ in both X and Y, so it is not horizontal and gets side 0 and a caption.
    EXPECT_EQ(h->TickSide, 4);
    EXPECT_EQ(h->LabelFormat, 2);
    EXPECT_EQ(h->DateLabelMode, 2);
    EXPECT_FALSE(h->ShowCaption);
    EXPECT_EQ(h->Span(), 10.0);
    EXPECT_EQ(h->Min(), 0.0);
    EXPECT_EQ(h->MajorStep, 4.0);
    EXPECT_EQ(h->AuxValue(), 110.0);
    // The same 0x36 that SavedLayout splits into five bool records.
    EXPECT_EQ(h->Options, 0x36);
    EXPECT_EQ(h->MinorTicks, 1);
    // tick lengths from the default line width of 1, without canvas
    EXPECT_EQ(h->MajorTickLength, 3);
    EXPECT_EQ(h->MinorTickLength, 2);
    TAxis square(nullptr, {0, 0}, {10, 10});
    EXPECT_FALSE(square.IsHorizontal());
    EXPECT_EQ(square.TickSide, 0);
    EXPECT_TRUE(square.ShowCaption);
    // The first int written is the folding type: 6 for this non-horizontal axis, against 5 for the
    // horizontal one in SavedLayout.
    const Bytes bytes = Written([&](TLumiWriter &w) { square.Save(w); });
    EXPECT_EQ(IntAt(bytes, 0), 6);
}

TEST(Axis, TickLengthsFollowTheCanvasFont)
{
    TRecordingCanvas canvas;
    canvas.CharWidth = 8;
    TAxis axis(&canvas, {0, 0}, {100, 0});
    // With a canvas the tick lengths follow the font's character width: a width of 8 gives 9 and
    // 5, against 3 and 2 without a canvas. A line width of 2 then adds one to the major length.
    EXPECT_EQ(axis.MajorTickLength, 9);
    EXPECT_EQ(axis.MinorTickLength, 5);
    axis.SetLineWidth(2);
    EXPECT_EQ(axis.MajorTickLength, 10);
    TAxis bare(nullptr, {0, 0}, {100, 0});
    // A huge line width leaves the major tick length at INT32_MAX instead of overflowing.
    bare.SetLineWidth(std::numeric_limits<int32_t>::max());
    EXPECT_EQ(bare.MajorTickLength, std::numeric_limits<int32_t>::max());
}

TEST(Axis, LinearTransforms)
{
    struct TCase
    {
        int32_t X1, X2;
        double Value;
        int32_t Pixel;
        int32_t AtPixel;
        double ValueAtPixel;
    };
    // Each case uses the default span 10 and Min 0 over a 200-pixel axis. Value 5 lands at 100 +
    // 5/10 × 200 = 200, and pixel 250 reads as (250 − 100)/200 × 10 = 7.5. With X1 and X2 swapped
    // the axis runs right to left, so pixel 250 gives (300 − 250)/200 × 10 = 2.5.
    for (const TCase &c : std::vector<TCase>{{100, 300, 5, 200, 250, 7.5},
                                             {300, 100, 5, 200, 250, 2.5},
                                             {100, 300, 0, 100, 100, 0},
                                             {100, 300, 10, 300, 300, 10}}) {
        auto axis = Horizontal(c.X1, c.X2);
        // The pixel comes from the first argument alone; the second, 99 here, does not enter the
        // expected value.
        EXPECT_EQ(axis->ValueToPixelX(c.Value, 99), c.Pixel);
        EXPECT_DOUBLE_EQ(axis->PixelToValue(c.AtPixel, 0), c.ValueAtPixel);
    }
    // On a vertical axis the roles swap: ValueToPixelY reads the second argument and PixelToValue
    // the Y pixel. For an axis drawn from Y 300 up to 100, pixel 150 gives (300 − 150)/200 × 10 =
    // 7.5.
    TAxis vertical(nullptr, {0, 300}, {0, 100});
    EXPECT_EQ(vertical.ValueToPixelY(99, 5), 200);
    EXPECT_DOUBLE_EQ(vertical.PixelToValue(0, 150), 7.5);
    TAxis down(nullptr, {0, 100}, {0, 300});
    EXPECT_DOUBLE_EQ(down.PixelToValue(0, 150), 2.5);
}

TEST(Axis, LogarithmicTransforms)
{
    TAxis axis(nullptr, {0, 0}, {200, 0});
    axis.Logarithmic = true;
    axis.SetMin(1);
    axis.ScaleKind = skNumber;
    axis.SetSpan(99);
    // Min 1 and span 99 make the range 1..100, two decades over 200 pixels, so 10 sits at
    // log10(10)/log10(100) × 200 = 100.
    EXPECT_EQ(axis.ValueToPixelX(10, 0), 100);
    // Zero and negative values have no logarithm; for them X returns the fixed value 2147483647
    // instead of a computed pixel.
    EXPECT_EQ(axis.ValueToPixelX(0, 0), 2147483647);
    EXPECT_EQ(axis.ValueToPixelX(-3, 0), 2147483647);
    EXPECT_NEAR(axis.PixelToValue(100, 0), 10, 1e-9);
    TAxis vertical(nullptr, {0, 200}, {0, 0});
    vertical.Logarithmic = true;
    vertical.SetMin(1);
    vertical.ScaleKind = skNumber;
    vertical.SetSpan(99);
    // For a value it cannot place, the vertical transform returns 2147483637, a different constant
    // from the horizontal one.
    EXPECT_EQ(vertical.ValueToPixelY(0, -1), 2147483637);
    // Drawn from Y 200 up to 0, value 10 lands halfway, at pixel 100.
    EXPECT_EQ(vertical.ValueToPixelY(0, 10), 100);
}

TEST(Axis, UnusableScalesGiveNoNaNAndNoDivision)
{
    // a logarithmic axis whose Min stayed 0 (tag 100 without 107)
    const Bytes file = AxisFile(5, [](TLumiWriter &w) { w.WriteBool(100, true); });
    std::unique_ptr<TAxis> log = LoadAxis(file);
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->Logarithmic);
    // No Min record was read, so Min stays 0 on a logarithmic axis, and the transforms must cope
    // with the logarithm of 0 on their own.
    EXPECT_EQ(log->Min(), 0);
    EXPECT_EQ(log->ValueToPixelX(5, 0), 2147483647);
    EXPECT_EQ(log->ValueToPixelY(0, 5), 2147483637);
    EXPECT_TRUE(std::isfinite(log->PixelToValue(1, 0)));

    // a span too small to change Min: the logarithm of the range is 0
    TAxis flat(nullptr, {0, 0}, {100, 0});
    flat.Logarithmic = true;
    // In double arithmetic 1e100 + 1e-100 rounds back to 1e100, so Min and the maximum coincide,
    // and the transforms return the same constants as for Min 0.
    flat.SetMin(1e100);
    flat.ScaleKind = skNumber;
    flat.SetSpan(1e-100);
    EXPECT_EQ(flat.ValueToPixelX(1e100, 0), 2147483647);
    EXPECT_EQ(flat.ValueToPixelY(0, 1e100), 2147483637);

    // a zero-length axis shows only Min
    for (bool logarithmic : {false, true}) {
        // Both endpoints are the same pixel, so the length is 0. Any pixel reads back as Min and
        // any value lands on P1.X, in linear and logarithmic mode alike.
        TAxis point(nullptr, {50, 50}, {50, 50});
        point.Logarithmic = logarithmic;
        point.SetMin(2);
        EXPECT_EQ(point.GetLength(), 0);
        EXPECT_DOUBLE_EQ(point.PixelToValue(70, 20), 2) << logarithmic;
        EXPECT_EQ(point.ValueToPixelX(7, 7), 50);
    }

    // values that are no numbers map to a pixel, not to undefined behaviour
    auto axis = Horizontal();
    // These calls only have to return; no result is checked.
    for (double v : {NaN, Inf, -Inf, 1e300})
        axis->ValueToPixelX(v, v);
}

TEST(Axis, NonFiniteValuesFromAFileAreNotTaken)
{
    // A NaN in any of these double records is dropped on load, so every field keeps the default
    // seen in CreationDefaults.
    const Bytes file = AxisFile(6, [](TLumiWriter &w) {
        w.WriteInt(124, skNumber);
        w.WriteDouble(106, NaN);
        w.WriteDouble(107, NaN);
        w.WriteDouble(108, NaN);
        w.WriteDouble(101, NaN);
        w.WriteDouble(112, NaN);
        w.WriteDouble(113, NaN);
    });
    std::unique_ptr<TAxis> axis = LoadAxis(file);
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->Span(), 10);
    EXPECT_EQ(axis->Min(), 0);
    EXPECT_EQ(axis->MajorStep, 4);
    EXPECT_EQ(axis->AuxValue(), 110);

    // Infinities are clamped as the setters clamp: the span to 1e100, Min to −1e100 and the aux
    // value to its top of 1000000. The major step keeps its default of 4.
    const Bytes infinite = AxisFile(6, [](TLumiWriter &w) {
        w.WriteInt(124, skNumber);
        w.WriteDouble(106, Inf);
        w.WriteDouble(107, -Inf);
        w.WriteDouble(108, Inf);
        w.WriteDouble(101, Inf);
    });
    axis = LoadAxis(infinite);
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->Span(), 1e100);
    EXPECT_EQ(axis->Min(), -1e100);
    EXPECT_EQ(axis->MajorStep, 4);
    EXPECT_EQ(axis->AuxValue(), 1000000);
    // Even on this extreme scale the vertical transform returns an ordinary pixel.
    EXPECT_EQ(axis->ValueToPixelY(0, 0), 1);
}

TEST(Axis, SpanSetter)
{
    struct TCase
    {
        uint8_t Kind;
        bool Logarithmic;
        double Value;
        double Span;
    };
    // A linear number span is raised to at least 0.001, while a logarithmic one keeps 0.0005.
    // Ordinal spans become at least 1, and date and elapsed spans go no lower than one second. Any
    // span is capped at 1e100, and a negative logarithmic span becomes 1e-100.
    for (const TCase &c : std::vector<TCase>{{skNumber, false, 0.0005, 0.001},
                                             {skNumber, true, 0.0005, 0.0005},
                                             {skOrdinal, false, 0.0005, 1.0},
                                             {skOrdinal, false, -5, 1.0},
                                             {skOrdinal, false, 3, 3},
                                             {skDate, false, 0.0005, 0.0005},
                                             {skDate, false, 0.000001, OneSecond},
                                             {skElapsed, false, 0.000001, OneSecond},
                                             {skNumber, false, 1e200, 1e100},
                                             {skNumber, true, -1, 1e-100}}) {
        auto axis = Horizontal();
        axis->ScaleKind = c.Kind;
        axis->Logarithmic = c.Logarithmic;
        axis->SetSpan(c.Value);
        EXPECT_DOUBLE_EQ(axis->Span(), c.Span) << int(c.Kind) << " " << c.Value;
    }
}

TEST(Axis, OtherSettersAndCallbacks)
{
    auto axis = Horizontal();
    int scale = 0, unit = 0;
    axis->OnScaleChange = [&](TAxis &) { ++scale; };
    axis->OnTimeUnitChange = [&](TAxis &) { ++unit; };
    // SetSpan and SetMin with the value already held fire no scale callback. SetTimeUnit fires its
    // callback on every call, even with the same unit, and sets TimeUnitChanged.
    axis->SetSpan(10);
    axis->SetMin(0);
    EXPECT_EQ(scale, 0);
    axis->SetSpan(5);
    axis->SetMin(1);
    EXPECT_EQ(scale, 2);
    axis->SetTimeUnit(0);
    axis->SetTimeUnit(0);
    EXPECT_EQ(unit, 2);
    EXPECT_TRUE(axis->TimeUnitChanged);

    axis->SetMin(2);
    axis->SetSpan(8);
    // With Min 2 and span 8 the maximum is 10. SetMinKeepMax(4) moves Min and shrinks the span to
    // 6 so the maximum stays 10; SetMax(20) then gives a span of 20 − 4 = 16.
    axis->SetMinKeepMax(4);
    EXPECT_EQ(axis->Min(), 4);
    EXPECT_EQ(axis->GetMax(), 10);
    axis->SetMax(20);
    EXPECT_EQ(axis->Span(), 16);
    // A logarithmic axis raises a negative Min to 1e-100; a linear one caps Min at −1e100.
    axis->Logarithmic = true;
    axis->SetMin(-3);
    EXPECT_EQ(axis->Min(), 1e-100);
    axis->Logarithmic = false;
    axis->SetMin(-1e200);
    EXPECT_EQ(axis->Min(), -1e100);

    // The aux value is held within 0.001..1000000: 0 becomes 0.001 and 5e6 becomes 1000000.
    for (auto [value, stored] : {std::pair{0.001, 0.001},
                                 {1000000.0, 1000000.0},
                                 {0.0, 0.001},
                                 {5e6, 1000000.0},
                                 {42.0, 42.0}}) {
        axis->SetAuxValue(value);
        EXPECT_EQ(axis->AuxValue(), stored) << value;
    }
    // SetColor sets both the axis line colour and the font colour.
    axis->SetColor(0x123456);
    EXPECT_EQ(axis->AxisColor, 0x123456);
    EXPECT_EQ(axis->Font.Color, 0x123456);
    // Once Greyed is set, both colour getters return silver 0xC0C0C0.
    axis->Greyed = true;
    EXPECT_EQ(axis->GetColor(), 0xC0C0C0);
    EXPECT_EQ(axis->GetAxisColor(), 0xC0C0C0);
}

TEST(Axis, Geometry)
{
    TAxis axis(nullptr, {-3, 0}, {0, 4});
    // A 3-4-5 triangle gives length 5, and CenterX truncates (−3 + 0)/2 = −1.5 to −1.
    EXPECT_EQ(axis.GetLength(), 5);
    EXPECT_EQ(axis.CenterX(), -1);
    // These endpoints lie 2^32 − 1 pixels apart. The length is capped at INT32_MAX, and the centre
    // (INT32_MIN + INT32_MAX)/2 = −0.5 comes out as 0, so neither computation overflows.
    TAxis far(nullptr, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN});
    EXPECT_TRUE(far.IsHorizontal());
    EXPECT_EQ(far.GetLength(), INT32_MAX);
    EXPECT_EQ(far.CenterX(), 0);
}

TEST(Axis, SavedLayout)
{
    auto axis = Horizontal();
    axis->Logarithmic = false;
    axis->SetLineWidth(0);
    axis->SetColor(0x010203);
    axis->Options = 0x36;
    axis->ScaleKind = skNumber;
    axis->SetTimeUnit(2);
    const Bytes bytes = Written([&](TLumiWriter &w) { axis->Save(w); });
    // The whole axis is one outer record of type 5, and its fields are records nested inside it.
    const std::vector<TRecord> outer = Records(bytes);
    ASSERT_EQ(outer.size(), 1u);
    EXPECT_EQ(outer[0].Type, 5);
    const std::vector<TRecord> inner = Records(bytes, 8);
    // Records are written in this fixed order, which is not sorted by tag: 105 comes before 104,
    // and 126 before 124.
    EXPECT_EQ(Types(inner), (std::vector<int32_t>{100, 101, 102, 103, 105, 104, 106, 107, 108, 109,
                                                  110, 111, 112, 113, 114, 115, 116, 117, 118, 119,
                                                  120, 121, 122, 123, 126, 124, 137, 138}));
    std::vector<uint8_t> optionBits;
    for (std::size_t i = 15; i < 20; ++i)
        optionBits.push_back(bytes[inner[i].Offset]);
    EXPECT_EQ(optionBits, (std::vector<uint8_t>{1, 1, 0, 1, 1})); // $36: $02 $04 $10 $20
    // Indexes count into the list above: records 2 and 4 hold 100 and 300, the X values given to
    // Horizontal, and record 13 holds the double 10.
    EXPECT_EQ(IntAt(bytes, inner[2].Offset), 100);
    EXPECT_EQ(IntAt(bytes, inner[4].Offset), 300);
    EXPECT_EQ(DoubleAt(bytes, inner[13].Offset), 10.0);
    // Record 25 is tag 124, the scale kind, so skNumber is saved as 1; record 26 holds the 2 given
    // to SetTimeUnit.
    EXPECT_EQ(IntAt(bytes, inner[25].Offset), 1);
    EXPECT_EQ(IntAt(bytes, inner[26].Offset), 2);
}

TEST(Axis, RoundTripAndTheOrderOfItsRecords)
{
    {
        TAxis source(nullptr, {10, 20}, {200, 20});
        source.ScaleKind = skNumber;
        source.SetSpan(0.5);
        source.SetMin(-2);
        source.MajorStep = 0.25;
        source.SetColor(0x0000FF);
        source.AxisColor = 0x00FF00;
        source.Font.Color = 0xFF0000;
        source.SetLineWidth(3);
        source.MajorTickLength = 11;
        source.MinorTickLength = 6;
        source.Options = 0x0A;
        source.DateLabelMode = 1;
        source.LabelFormat = 3;
        source.TickSide = 2;
        source.SetTimeUnit(3);
        source.ShowCaption = true;
        source.SetAuxValue(7);
        // Every field set above must survive a save and load, both with and without a checksum in
        // the file.
        for (bool checksum : {false, true}) {
            const Bytes file = FileOf([&](TLumiWriter &w) { source.Save(w); }, checksum);
            std::unique_ptr<TAxis> axis = LoadAxis(file);
            ASSERT_NE(axis, nullptr);
            EXPECT_DOUBLE_EQ(axis->Span(), 0.5);
            EXPECT_EQ(axis->ScaleKind, skNumber);
            EXPECT_EQ(axis->Min(), -2);
            EXPECT_EQ(axis->MajorStep, 0.25);
            EXPECT_EQ(axis->GetColor(), 0x0000FF);
            EXPECT_EQ(axis->AxisColor, 0x00FF00);
            EXPECT_EQ(axis->Font.Color, 0xFF0000);
            EXPECT_EQ(axis->LineWidth(), 3);
            EXPECT_EQ(axis->MajorTickLength, 11);
            EXPECT_EQ(axis->MinorTickLength, 6);
            EXPECT_EQ(axis->Options, 0x0A);
            EXPECT_EQ(axis->DateLabelMode, 1);
            EXPECT_EQ(axis->LabelFormat, 3);
            EXPECT_EQ(axis->TickSide, 2);
            EXPECT_EQ(axis->TimeUnit(), 3);
            EXPECT_TRUE(axis->ShowCaption);
            EXPECT_EQ(axis->AuxValue(), 7);
            EXPECT_EQ(axis->P1, (TPoint{10, 20}));
            EXPECT_EQ(axis->P2, (TPoint{200, 20}));
        }
    }
}

TEST(Axis, SpanIsClampedByTheKindInForceWhenRead)
{
    // the scale kind comes after the span records: the date rule applies
    const Bytes file = AxisFile(5, [](TLumiWriter &w) {
        w.WriteDouble(106, 1e-6);
        w.WriteInt(124, skNumber);
    });
    std::unique_ptr<TAxis> axis = LoadAxis(file);
    ASSERT_NE(axis, nullptr);
    EXPECT_DOUBLE_EQ(axis->Span(), OneSecond);
    EXPECT_EQ(axis->ScaleKind, skNumber);
}

TEST(Axis, UnknownTagsAreSkipped)
{
    // The loader passes over tags 125 and 130, one of them a string record, and still reads the
    // records after them: 86 sets the colour and 102 the first endpoint's X.
    const Bytes file = AxisFile(5, [](TLumiWriter &w) {
        w.WriteInt(125, 77);
        w.WriteString(130, "x");
        w.WriteInt(86, 0x0000AA);
        w.WriteInt(102, 42);
    });
    std::unique_ptr<TAxis> axis = LoadAxis(file);
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->P1.X, 42);
    EXPECT_EQ(axis->GetColor(), 0x0000AA);
}

TEST(Axis, Assignment)
{
    TAxis source(nullptr, {0, 0}, {0, 100});
    source.ScaleKind = skNumber;
    source.SetSpan(0.01);
    source.SetMin(3);
    source.SetColor(0x00AA00);
    source.Greyed = true;
    source.Logarithmic = true;
    source.AxisID = 9;
    source.SetCaptionSpace(12);
    TAxis dest(nullptr, {5, 5}, {50, 5});
    dest.Visible = false;
    // Assign copies scale, colours, logarithmic mode, id, caption space and endpoints, but not
    // Visible or Greyed, which keep the destination's values.
    dest.Assign(source);
    EXPECT_EQ(dest.ScaleKind, skNumber);
    EXPECT_DOUBLE_EQ(dest.Span(), 0.01);
    EXPECT_EQ(dest.Min(), 3);
    // the glyph colour, not the silver of the greyed source
    EXPECT_EQ(dest.GetColor(), 0x00AA00);
    EXPECT_EQ(dest.AxisColor, 0x00AA00);
    EXPECT_TRUE(dest.Logarithmic);
    EXPECT_EQ(dest.AxisID, 9);
    EXPECT_EQ(dest.CaptionSpace(), 12);
    EXPECT_EQ(dest.P2, (TPoint{0, 100}));
    EXPECT_FALSE(dest.Visible);
    EXPECT_FALSE(dest.Greyed);
}

TEST(Axis, SeriesAndHitTest)
{
    // A vertical axis at X 10, running from Y 100 up to 20.
    TAxis axis(nullptr, {10, 100}, {10, 20});
    TSerie a, b;
    a.SetColor(0x0000AA);
    b.SetColor(0x00BB00);
    TXYPoint notASerie;
    // Only series can join an axis; any other object throws and leaves the count at 0.
    EXPECT_THROW(axis.AddSerie(&notASerie), Exception);
    EXPECT_EQ(axis.SerieCount(), 0);
    bool flag = false;
    a.SetUseYAxis(&axis);
    // A vertical axis takes its colour from its first serie while one is attached. When that serie
    // leaves, the next one's colour shows, as the 0x00BB00 check further on proves.
    EXPECT_EQ(axis.GetColor(), 0x0000AA);
    // one serie: no legend boxes
    EXPECT_EQ(axis.HitTest({10, 23}, flag), &axis);
    EXPECT_TRUE(flag);
    b.SetUseYAxis(&axis);
    struct TCase
    {
        TPoint At;
        TObject *Hit;
        bool Flag;
    };
    // legend box i: X 1..16, Y 19 + 8i .. 29 + 8i (boxes overlap; the first wins);
    // the axis box: X 1..12, Y 11..102
    for (const TCase &c : std::vector<TCase>{{{1, 19}, &a, false},
                                             {{16, 19}, &a, false},
                                             {{17, 19}, nullptr, false},
                                             {{1, 29}, &a, false},
                                             {{1, 30}, &b, false},
                                             {{0, 19}, nullptr, false},
                                             {{1, 37}, &b, false},
                                             {{1, 38}, &axis, true},
                                             {{12, 102}, &axis, true},
                                             {{13, 50}, nullptr, false},
                                             {{10, 103}, nullptr, false},
                                             {{1, 11}, &axis, true},
                                             {{1, 10}, nullptr, false}}) {
        bool f = false;
        EXPECT_EQ(axis.HitTest(c.At, f), c.Hit) << c.At.X << "," << c.At.Y;
        EXPECT_EQ(f, c.Flag) << c.At.X << "," << c.At.Y;
    }
    a.SetUseYAxis(nullptr);
    EXPECT_EQ(axis.GetColor(), 0x00BB00);
    b.SetUseYAxis(nullptr);
    // A horizontal axis keeps its own colour even with a serie attached.
    TAxis horizontal(nullptr, {0, 0}, {100, 0});
    horizontal.SetColor(0x111111);
    a.SetUseYAxis(&horizontal);
    EXPECT_EQ(horizontal.GetColor(), 0x111111);
    a.SetUseYAxis(nullptr);
}
