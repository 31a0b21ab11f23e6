// The drawing of an axis on the recording canvas: 7 pixels a character,
// 13 a line; dates "dd/mm/yyyy", times "hh:nn:ss".
#include "framework/browser/BrowserItems.h"
#include "framework/gui/QtCanvas.h"
#include "framework/plot/Axis.h"
#include "framework/plot/LineSerie.h"
#include "framework/utility/DateTime.h"
#include "framework/utility/FormatSettings.h"
#include "tests/support/test_font.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Quiet NaN used as the major step in the bounded-time cases, where every comparison with it is
// false.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// One recorded TextOut call: the X and Y it was drawn at and the string. The defaulted equality
// lets whole vectors of them be compared in EXPECT_EQ.
struct TText
{
    int32_t X, Y;
    std::string Text;
    bool operator==(const TText &) const = default;
};

// Lets gtest print TText values in failure messages, including those streamed after an
// expectation.
std::ostream &operator<<(std::ostream &out, const TText &t)
{
    return out << "(" << t.X << "," << t.Y << " '" << t.Text << "')";
}

// A straight segment rebuilt from the MoveTo and LineTo calls. The pen colour, width and style
// come from the LineTo call that drew it.
struct TLine
{
    TPoint From, To;
    TColor Color;
    int32_t Width;
    TPenStyle Style;
};

// Keeps the TextOut calls in the order they were recorded, so tests that compare whole vectors
// also check the drawing order. Args[0] and Args[1] are the X and Y passed to TextOut.
std::vector<TText> Texts(const TRecordingCanvas &canvas)
{
    std::vector<TText> out;
    for (const auto &call : canvas.Calls())
        if (call.Op == "TextOut")
            out.push_back({call.Args[0], call.Args[1], call.Text});
    return out;
}

// Only the strings, for tests where the positions do not matter.
std::vector<std::string> TextsOnly(const TRecordingCanvas &canvas)
{
    std::vector<std::string> out;
    for (const TText &t : Texts(canvas))
        out.push_back(t.Text);
    return out;
}

// Each LineTo from the pen position before it.
std::vector<TLine> Lines(const TRecordingCanvas &canvas)
{
    std::vector<TLine> out;
    // The pen position starts at a default TPoint, so a LineTo recorded before any MoveTo is
    // measured from there.
    TPoint at;
    for (const auto &call : canvas.Calls()) {
        if (call.Op == "MoveTo") {
            at = {call.Args[0], call.Args[1]};
        } else if (call.Op == "LineTo") {
            const TPoint to{call.Args[0], call.Args[1]};
            out.push_back({at, to, call.PenColor, call.PenWidth, call.PenStyle});
            // The pen moves on to the end point, so LineTo calls in a row become a chain of
            // segments, each starting where the last one ended.
            at = to;
        }
    }
    return out;
}

// The X of every line of the given length starting at row Y.
std::vector<int32_t> TicksAt(const TRecordingCanvas &canvas, int32_t y, int32_t length)
{
    // Only vertical segments drawn downwards count, from row y to y + length. With the fixture's
    // tick lengths of 3 and 2, this separates major ticks from minor ones.
    std::vector<int32_t> out;
    for (const TLine &l : Lines(canvas))
        if (l.From.X == l.To.X && l.From.Y == y && l.To.Y == y + length)
            out.push_back(l.From.X);
    return out;
}

// A date that TryEncodeDate rejects records a non-fatal failure, and the function then returns 0.
double Date(int year, int month, int day)
{
    double value = 0;
    EXPECT_TRUE(TryEncodeDate(year, month, day, value));
    return value;
}

// Fixes the separators and formats, so the expected label strings do not depend on the locale of
// the machine running the tests.
TFormatSettings TestSettings()
{
    TFormatSettings settings;
    settings.DecimalSeparator = '.';
    settings.DateSeparator = '/';
    settings.TimeSeparator = ':';
    settings.ShortDateFormat = "dd/mm/yyyy";
    settings.LongTimeFormat = "hh:nn:ss";
    return settings;
}

// Each test starts with an empty recording canvas, and the test format settings apply for the
// fixture's whole lifetime.
class AxisDraw : public ::testing::Test
{
protected:
    // Without a canvas of its own: tick lengths 3 and 2.
    static std::unique_ptr<TAxis> Axis(TPoint p1, TPoint p2, uint8_t kind, double min, double span,
                                       double step)
    {
        // With a null canvas the axis has no canvas of its own, so ticks and labels go to the
        // canvas passed to Draw. TicksGoToTheAxisCanvasWhenItHasOne covers the other case.
        auto axis = std::make_unique<TAxis>(nullptr, p1, p2);
        axis->Font.Size = 10; // the font defaults are not set in this binary
        axis->ScaleKind = kind;
        axis->SetMin(min);
        axis->SetSpan(span);
        axis->MajorStep = step;
        return axis;
    }
    // Draws in the axis's own colour, with a zero offset, so recorded coordinates equal the axis
    // geometry.
    void Draw(TAxis &axis) { axis.Draw(canvas_, axis.GetColor(), TPoint{}); }

    // Declared before canvas_, so the settings are in force before any drawing and stay in force
    // until the canvas is gone.
    TFormatSettingsScope settings_{TestSettings()};
    TRecordingCanvas canvas_;
};

} // namespace

// 200 pixels over a span of 10 gives 20 pixels a unit. With Min 0 and step 4, the majors at 0, 4
// and 8 fall on X 0, 80 and 160, and the minors at every 2 fall on X 0 to 160 in steps of 40. The
// one-character label "0" is 7 pixels wide and starts 3 to the left of its tick. With Min 1 the
// first major is 4, at (4 - 1) * 20 = 60.
TEST_F(AxisDraw, NumberAxisTicksAndLabels)
{
    struct TCase
    {
        double Min;
        std::vector<int32_t> Major, Minor;
        std::vector<TText> Labels;
    };
    // below the ticks (TickSide 4): label tops at 100 + 3, centred on the tick
    for (const TCase &c : std::vector<TCase>{
             {0,
              {0, 80, 160},
              {0, 40, 80, 120, 160},
              {{-3, 103, "0"}, {77, 103, "4"}, {157, 103, "8"}}},
             {1, {60, 140}, {20, 60, 100, 140, 180}, {{57, 103, "4"}, {137, 103, "8"}}}}) {
        // canvas_ is shared by every case of the loop, so the calls of the previous case are
        // dropped first.
        canvas_.ClearCalls();
        auto axis = Axis({0, 100}, {200, 100}, skNumber, c.Min, 10, 4);
        axis->LabelFormat = 0;
        Draw(*axis);
        const std::vector<TLine> lines = Lines(canvas_);
        // The first line recorded is the axis line itself, from P1 to P2; the ticks come after it.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].From, (TPoint{0, 100}));
        EXPECT_EQ(lines[0].To, (TPoint{200, 100}));
        EXPECT_EQ(TicksAt(canvas_, 100, 3), c.Major) << c.Min;
        EXPECT_EQ(TicksAt(canvas_, 100, 2), c.Minor) << c.Min;
        EXPECT_EQ(Texts(canvas_), c.Labels) << c.Min;
    }
}

// Labels are left out when they would come too close to the label drawn before them, so a step of
// 1.75 labels only every other tick.
TEST_F(AxisDraw, LabelsTooCloseToTheLastOneAreLeftOut)
{
    // "hh:nn:ss" labels, 8 characters of 4 pixels: a label at X spans X - 16 .. X + 16
    canvas_.CharWidth = 4;
    struct TCase
    {
        double Step;
        std::vector<int32_t> LabelledX;
    };
    // 20 pixels a unit; at 35 pixels the next left edge is 3 right of the
    // last end (not drawn), at 36 it is 4 right
    for (const TCase &c :
         std::vector<TCase>{{1.75, {0, 70, 140}}, {1.8, {0, 36, 72, 108, 144, 180}}}) {
        // A step of 1.75 gives ticks 35 pixels apart. The label at 0 ends at 16, and the one at 35
        // would start at 19, so it is skipped. The one at 70 starts at 54, well clear, so it is
        // drawn.
        canvas_.ClearCalls();
        auto axis = Axis({0, 0}, {200, 0}, skNumber, 0, 10, c.Step);
        axis->LabelFormat = 3;
        Draw(*axis);
        std::vector<int32_t> xs;
        for (const TText &t : Texts(canvas_))
            xs.push_back(t.X + 16);
        EXPECT_EQ(xs, c.LabelledX) << c.Step;
    }
}

// Checks the label text for each scale kind, label format and step, including scientific notation,
// tiny date steps and the precision of times.
TEST_F(AxisDraw, TickLabelTexts)
{
    struct TCase
    {
        uint8_t Kind;
        uint8_t LabelFormat;
        double Min, Span, Step;
        std::vector<std::string> Labels;
    };
    // Date values count in days, so an hour is 1/24.
    const double hour = 1.0 / 24, minute = hour / 60, second = minute / 60;
    for (const TCase &c : std::vector<TCase>{
             // a tick that rounding left next to zero reads 0
             {skNumber, 0, -0.3, 0.6, 0.1, {"-0.2", "-0.1", "0", "0.1", "0.2", "0.3"}},
             {skNumber, 0, 0, 3e7, 1e7, {"0", "1E0007", "2E0007", "3E0007"}},
             {skNumber, 0, 0, 2469134, 1234567, {"0", "1234567", "2469134"}},
             // (date axes, whose span may be this small)
             {skDate, 0, 0, 0.00002, 0.00001, {"0", "0.00001", "0.00002"}},
             {skDate, 0, 0, 0.00002, 0.000005, {"0", "5E-0006", "0.00001", "0.000015", "0.00002"}},
             // the time chosen by the step: hours, minutes, seconds
             {skDate, 1, 2.25, 4 * hour, 2 * hour, {"06", "08", "10"}},
             {skDate, 1, 2.25, 1 * hour, 30 * minute, {"06:00", "06:30", "07:00"}},
             {skDate, 1, 2.25, 20 * second, 10 * second, {"06:00:00", "06:00:10", "06:00:20"}},
             {skDate, 2, 2.25, 1 * hour, 30 * minute, {"06:00", "06:30", "07:00"}},
             {skDate, 2, 2.25, 20 * second, 10 * second, {"06:00:00", "06:00:10", "06:00:20"}},
             {skDate, 3, 2.25, 1 * hour, 30 * minute, {"06:00:00", "06:30:00", "07:00:00"}},
         }) {
        // Min 2.25 is 06:00 on its day. With a step of 2 hours the labels show just the hours,
        // "06", "08" and "10"; finer steps add minutes, then seconds.
        canvas_.ClearCalls();
        auto axis = Axis({0, 0}, {1000, 0}, c.Kind, c.Min, c.Span, c.Step);
        axis->LabelFormat = c.LabelFormat;
        // DateLabelMode 0 keeps the date line under the tick labels out of the comparison.
        axis->DateLabelMode = 0;
        Draw(*axis);
        std::vector<std::string> labels = TextsOnly(canvas_);
        // Only the leading labels are compared, so any further labels that the axis draws do not
        // fail the case.
        if (labels.size() > c.Labels.size())
            labels.resize(c.Labels.size());
        EXPECT_EQ(labels, c.Labels) << int(c.LabelFormat) << " " << c.Step;
    }

    // the decimal separator in force
    TFormatSettings comma = TestSettings();
    // This second scope sits on top of the fixture's settings and lasts until the end of the test,
    // so only the decimal separator changes.
    comma.DecimalSeparator = ',';
    TFormatSettingsScope scope(comma);
    canvas_.ClearCalls();
    auto axis = Axis({0, 0}, {1000, 0}, skNumber, 0, 1, 0.5);
    axis->LabelFormat = 0;
    Draw(*axis);
    // The half step is printed with the comma, "0,5", while whole values keep no separator.
    EXPECT_EQ(TextsOnly(canvas_), (std::vector<std::string>{"0", "0,5", "1"}));
}

// Value 2.25 is 06:00 on 01/01/1900, and the span is half an hour over 1000 pixels.
TEST_F(AxisDraw, DateLinesUnderTheTickLabels)
{
    // DateLabelMode 1: the long time on the first line, the date below it
    auto axis = Axis({0, 100}, {1000, 100}, skDate, 2.25, 0.5 / 24, 0.5 / 24);
    // The day label "01/01/1900" is 70 pixels wide and is centred on the axis: 500 - 35 = 465, on
    // the second text line at 103 + 13 = 116. Each "06:00:00" is 56 pixels wide and starts 28
    // before its tick, at X 0 and X 1000. The date under each tick is centred the same way, 35 to
    // the left.
    axis->DateLabelMode = 1;
    axis->LabelFormat = 9; // the time text of the date mode stays
    Draw(*axis);
    // after the day label of the day axis (centred, on the second line)
    EXPECT_EQ(Texts(canvas_), (std::vector<TText>{{465, 116, "01/01/1900"},
                                                  {-28, 103, "06:00:00"},
                                                  {-35, 116, "01/01/1900"},
                                                  {972, 103, "06:30:00"},
                                                  {965, 116, "01/01/1900"}}));

    // before 1 January of the year 1 the date line counts days
    canvas_.ClearCalls();
    // A number axis also gets the second line when DateLabelMode is 1. Min -700000 with a step of
    // 2 over a span of 4 gives three ticks, each followed by its "day" line.
    auto early = Axis({0, 100}, {1000, 100}, skNumber, -700000, 4, 2);
    early->DateLabelMode = 1;
    early->LabelFormat = 0;
    Draw(*early);
    EXPECT_EQ(TextsOnly(canvas_),
              (std::vector<std::string>{"-700000", "day -700000", "-699998", "day -699998",
                                        "-699996", "day -699996"}));
}

// The time unit decides how an elapsed value reads. A value that fills whole units prints as a
// plain number of them; otherwise it prints as a clock text in that unit, with days written out in
// words.
TEST_F(AxisDraw, ElapsedAxisLabelsAndUnit)
{
    struct TCase
    {
        uint8_t Unit;
        double Value; // days
        std::string Label, UnitText;
    };
    const double hour = 1.0 / 24, minute = hour / 60, second = minute / 60;
    for (const TCase &c : std::vector<TCase>{{0, 90 * second, "90", "Seconds"},
                                             {1, 90 * second, "01:30", "Minutes"},
                                             {1, 2 * minute, "2", "Minutes"},
                                             {2, hour + 45 * minute, "01:45", "Hours"},
                                             {2, 2 * hour, "2", "Hours"},
                                             {2, 30 * second, "00:00:30", "Hours"},
                                             {2, -(hour + 45 * minute), "-01:45", "Hours"},
                                             {3, 1.75, "1 days 18 hours", "days"},
                                             {3, 1.5 + 30 * minute, "1 days 12:30", "days"},
                                             {3, 1 + 5 * second, "1 days 00:00:05", "days"},
                                             {3, 2, "2", "days"}}) {
        canvas_.ClearCalls();
        // the first tick at Min: Min is one step
        auto axis = Axis({0, 50}, {400, 50}, skElapsed, c.Value, std::fabs(c.Value) / 2,
                         std::fabs(c.Value));
        axis->SetTimeUnit(c.Unit);
        Draw(*axis);
        const std::vector<TText> texts = Texts(canvas_);
        // Exactly two texts: the single tick label, then the unit name.
        ASSERT_EQ(texts.size(), 2u) << c.Label;
        EXPECT_EQ(texts[0].Text, c.Label);
        // right-aligned at the axis end, one line below the tick labels
        EXPECT_EQ(texts[1], (TText{400 - 7 * int32_t(c.UnitText.size()), 50 + 3 + 13, c.UnitText}));
    }

    // no tick computed (the first lies beyond the span): the unit still
    // goes below the axis line
    canvas_.ClearCalls();
    // The span runs from -1 to -0.5. With a step of 4, the first multiple at or after -1 is 0,
    // which lies past the end of the axis, so no tick and no tick label are drawn.
    auto axis = Axis({0, 50}, {400, 50}, skElapsed, -1, 0.5, 4);
    axis->SetTimeUnit(2);
    Draw(*axis);
    // "Hours" is 35 pixels wide: 400 - 35 = 365, at 50 + 3 + 13 = 66.
    EXPECT_EQ(Texts(canvas_), (std::vector<TText>{{365, 66, "Hours"}}));
}

// 200 pixels over a span of 10 gives 20 pixels a unit. A step of 2 gives ticks 40 apart from Y 300
// to Y 100, which is 6 labels. A step of 0.4 gives 26 ticks 8 pixels apart, and only 13 of them
// are labelled.
TEST_F(AxisDraw, SideLabelsOfVerticalAxes)
{
    struct TCase
    {
        TPoint P1, P2;
        uint8_t TickSide;
        double Step;
        std::vector<int32_t> LabelTops; // the first ones
        std::size_t Count;
    };
    // labels 6 above their tick's Y (half of 13), "0" .. "10" left of the
    // tick: X - width - 3 (T) - 0 (L)
    for (const TCase &c :
         std::vector<TCase>{{{50, 300}, {50, 100}, 0, 2, {294, 254, 214, 174, 134, 94}, 6},
                            // an axis running downwards labels every tick as well
                            {{50, 100}, {50, 300}, 0, 2, {94, 134, 174, 214, 254, 294}, 6},
                            // 8 pixels apart: every other label clears the last one
                            {{50, 300}, {50, 100}, 1, 0.4, {294, 278, 262}, 13},
                            {{50, 100}, {50, 300}, 1, 0.4, {94, 110, 126}, 13}}) {
        canvas_.ClearCalls();
        auto axis = Axis(c.P1, c.P2, skNumber, 0, 10, c.Step);
        axis->TickSide = c.TickSide;
        // For TickSide 1 the labels start 3 pixels to the right of the axis at X 50; for TickSide
        // 0 they end 3 pixels to the left of it.
        Draw(*axis);
        std::vector<int32_t> tops;
        for (const TText &t : Texts(canvas_)) {
            tops.push_back(t.Y);
            const int32_t width = 7 * int32_t(t.Text.size());
            EXPECT_EQ(t.X, c.TickSide == 0 ? 50 - width - 3 : 50 + 3) << t.Text;
        }
        EXPECT_EQ(tops.size(), c.Count) << c.P1.Y << " " << c.Step;
        // Only the first tops listed in the case are compared; the count was checked above.
        tops.resize(std::min(tops.size(), c.LabelTops.size()));
        EXPECT_EQ(tops, c.LabelTops) << c.P1.Y << " " << c.Step;
    }
}

// "00:00" is 35 pixels wide and starts 17 to the left of the tick at X 0. Value 0 reads as
// 30/12/1899, a 70-pixel label that starts 35 to the left. With TickSide 2 and no date line, the
// text is centred on the axis row: 100 - 6 = 94.
TEST_F(AxisDraw, CentredAndAboveLabels)
{
    struct TCase
    {
        uint8_t TickSide;
        uint8_t DateLabelMode;
        std::vector<TText> First;
    };
    // one tick at X 0 on Y 100, "00:00" and "30/12/1899"
    for (const TCase &c : std::vector<TCase>{{2, 0, {{-17, 94, "00:00"}}},
                                             {2, 1, {{-17, 85, "00:00"}, {-35, 102, "30/12/1899"}}},
                                             // 100 - 2 (T / 2) - 2 * 13 - 13; the date 100 - 2 - 13
                                             {3, 1, {{-17, 59, "00:00"}, {-35, 85, "30/12/1899"}}},
                                             {3, 0, {{-17, 59, "00:00"}}}}) {
        canvas_.ClearCalls();
        // A span of half a day with a step of 1 gives a single tick, at Min.
        auto axis = Axis({0, 100}, {1000, 100}, skDate, 0, 0.5, 1);
        axis->TickSide = c.TickSide;
        axis->DateLabelMode = c.DateLabelMode;
        // A tick length of 4 makes half a tick length a whole 2 pixels.
        axis->MajorTickLength = 4;
        Draw(*axis);
        std::vector<TText> texts = Texts(canvas_);
        // the day label of the day axis comes first
        texts.erase(
            std::remove_if(texts.begin(), texts.end(), [](const TText &t) { return t.Y > 103; }),
            texts.end());
        EXPECT_EQ(texts, c.First) << int(c.TickSide) << " " << int(c.DateLabelMode);
    }
}

// Both axes are 200 pixels for a span of 10 with a step of 4, so the majors of the horizontal one
// are at X 0, 80 and 160.
TEST_F(AxisDraw, GridLinesAndLegendBoxes)
{
    auto horizontal = Axis({0, 300}, {200, 300}, skNumber, 0, 10, 4);
    auto vertical = Axis({0, 300}, {0, 100}, skNumber, 0, 10, 4);
    // Serie a uses both axes and b only the vertical one. That gives the vertical axis two series,
    // and lets the grid lines know the extent of the Y axis.
    TSerie a, b;
    a.SetColor(clBlue);
    b.SetColor(clGreen);
    a.SetUseXAxis(horizontal.get());
    a.SetUseYAxis(vertical.get());
    b.SetUseYAxis(vertical.get());
    horizontal->GridLines = true;
    horizontal->SetLineWidth(3);
    horizontal->LabelFormat = 0;
    Draw(*horizontal);
    std::vector<TLine> grid, ticks;
    for (const TLine &l : Lines(canvas_)) {
        // Grid lines are recognised by their dashed pen, and ticks by starting on the axis row and
        // being MajorTickLength long.
        if (l.Style == TPenStyle::psDash)
            grid.push_back(l);
        else if (l.From.Y == 300 && l.To.Y == 300 + horizontal->MajorTickLength)
            ticks.push_back(l);
    }
    // none at the axis's own end (X 0), across the Y axis's extent
    ASSERT_EQ(grid.size(), 2u);
    // The grid line at 80 runs from the axis row at Y 300 up to Y 100, the other end of the
    // vertical axis, with a width of 1 even though the axis line is 3 wide.
    EXPECT_EQ(grid[0].From, (TPoint{80, 300}));
    EXPECT_EQ(grid[0].To, (TPoint{80, 100}));
    EXPECT_EQ(grid[0].Width, 1);
    EXPECT_EQ(grid[1].From.X, 160);
    // every major tick keeps the axis width, also after a grid line
    ASSERT_EQ(ticks.size(), 3u);
    for (const TLine &t : ticks)
        EXPECT_EQ(t.Width, 3);

    // a vertical axis with more than one serie: a box in each serie's colour
    canvas_.ClearCalls();
    canvas_.Brush.SetColor(clYellow);
    // The brush is yellow beforehand, so the final check shows that the boxes change the canvas
    // brush only for their own drawing.
    Draw(*vertical);
    std::vector<TRecordingCanvas::TCall> boxes;
    for (const auto &call : canvas_.Calls())
        if (call.Op == "FillRect")
            boxes.push_back(call);
    ASSERT_EQ(boxes.size(), 2u);
    // One box for each serie using the axis, in the order they were attached, 8 pixels apart.
    EXPECT_EQ(boxes[0].Args, (std::vector<int32_t>{-5, 103, 5, 108}));
    EXPECT_EQ(boxes[0].BrushColor, clBlue);
    EXPECT_EQ(boxes[0].BrushStyle, TBrushStyle::bsSolid);
    EXPECT_EQ(boxes[1].Args, (std::vector<int32_t>{-5, 111, 5, 116}));
    EXPECT_EQ(boxes[1].BrushColor, clGreen);
    EXPECT_EQ(canvas_.Brush.Color(), clYellow);
    // The series are taken off both axes before the test ends.
    a.SetUseXAxis(nullptr);
    a.SetUseYAxis(nullptr);
    b.SetUseYAxis(nullptr);
}

// Checks which decades get major ticks and which get the intermediate 2 to 9 ticks, depending on
// how many pixels a decade takes.
TEST_F(AxisDraw, LogarithmicDecades)
{
    struct TCase
    {
        double Min, Span;
        int32_t Length;
        std::vector<double> Major, Minor;
    };
    for (const TCase &c : std::vector<TCase>{
             // 100 pixels a decade: every second decade, no intermediate ticks
             {1, 1999, 400, {1, 100}, {}},
             // 200 pixels a decade: every decade with its intermediate ticks
             {1, 1999, 800, {1, 10, 100, 1000}, {2,   3,   4,   5,   6,   7,   8,   9,   20,
                                                 30,  40,  50,  60,  70,  80,  90,  200, 300,
                                                 400, 500, 600, 700, 800, 900, 2000}},
             // the decade below 1 that holds Min
             {0.5, 99.5, 800, {1, 10, 100}, {0.5, 0.6, 0.7, 0.8, 0.9, 2,  3,  4,  5,  6, 7,
                                             8,   9,   20,  30,  40,  50, 60, 70, 80, 90}},
             // that decade does not count in the spacing: 125 pixels for
             // each of the four decades from 1, every one labelled
             {0.5, 4999.5, 500, {1, 10, 100, 1000}, {0.5, 0.6, 0.7,  0.8,  0.9,  2,   3,   4,   5,
                                                     6,   7,   8,    9,    20,   30,  40,  50,  60,
                                                     70,  80,  90,   200,  300,  400, 500, 600, 700,
                                                     800, 900, 2000, 3000, 4000, 5000}}}) {
        canvas_.ClearCalls();
        // Built directly rather than with Axis, so no major step or label format is set here.
        auto axis = std::make_unique<TAxis>(nullptr, TPoint{0, 100}, TPoint{c.Length, 100});
        axis->ScaleKind = skNumber;
        axis->Logarithmic = true;
        axis->SetMin(c.Min);
        axis->SetSpan(c.Span);
        Draw(*axis);
        std::vector<int32_t> major, minor;
        // The expected pixels come from ValueToPixelX, so the test checks which values get ticks
        // and leaves the rounding of the logarithmic mapping to the axis.
        for (double v : c.Major)
            major.push_back(axis->ValueToPixelX(v, 0));
        for (double v : c.Minor)
            minor.push_back(axis->ValueToPixelX(v, 0));
        EXPECT_EQ(TicksAt(canvas_, 100, 3), major) << c.Min << " " << c.Length;
        EXPECT_EQ(TicksAt(canvas_, 100, 2), minor) << c.Min << " " << c.Length;

        // labels never overlap (a label's rectangle is width / 2 either side)
        const std::vector<TText> texts = Texts(canvas_);
        // The integer division rounds the previous label's width down to an even number. For
        // "100", 21 becomes 20: each label must start at least that far to the right of the one
        // before it.
        for (std::size_t i = 1; i < texts.size(); ++i)
            EXPECT_GE(texts[i].X, texts[i - 1].X + 7 * int32_t(texts[i - 1].Text.size()) / 2 * 2)
                << texts[i];
        // At 400 pixels only the decades of 1 and 100 are labelled, with nothing in between.
        if (c.Length == 400) {
            EXPECT_EQ(TextsOnly(canvas_), (std::vector<std::string>{"1", "100"}));
        }
    }

    // 800 pixels: "90" would touch "80", so the decade of 10 stops there
    canvas_.ClearCalls();
    // The 800-pixel axis again, this time to look at which intermediate labels are kept.
    auto axis = std::make_unique<TAxis>(nullptr, TPoint{0, 100}, TPoint{800, 100});
    axis->ScaleKind = skNumber;
    axis->Logarithmic = true;
    axis->SetMin(1);
    axis->SetSpan(1999);
    Draw(*axis);
    const std::vector<std::string> labels = TextsOnly(canvas_);
    // From 1 to 10 every label fits; after 10 the labels become wider, and "90" is left out while
    // "80" and "100" are kept.
    EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 10),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    EXPECT_NE(std::find(labels.begin(), labels.end(), "80"), labels.end());
    EXPECT_EQ(std::find(labels.begin(), labels.end(), "90"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "100"), labels.end());
}

// A span of 9 from Min 1 covers a single decade, so the step of 1 applies, at logarithmic
// positions.
TEST_F(AxisDraw, OneDecadeOrLessHasLinearTicks)
{
    auto axis = std::make_unique<TAxis>(nullptr, TPoint{0, 100}, TPoint{500, 100});
    axis->ScaleKind = skNumber;
    axis->Logarithmic = true;
    axis->SetMin(1);
    axis->SetSpan(9);
    axis->MajorStep = 1;
    axis->LabelFormat = 0;
    Draw(*axis);
    std::vector<int32_t> expected;
    for (int v = 1; v <= 10; ++v)
        expected.push_back(axis->ValueToPixelX(v, 0));
    EXPECT_EQ(TicksAt(canvas_, 100, 3), expected);
    // log10 2 times 500 is 150.5, which rounds to 151.
    EXPECT_EQ(expected[1], 151); // log10 2 of 500 pixels
}

// Day 2 is 01/01/1900, so Min 3.25 is 02/01/1900 at 06:00. In the first case a day takes 100
// pixels, and the midnights at 4 and 5 fall on X 75 and 175. The day segments alternate black,
// red, black. Each label is centred on its segment: 37 - 35 = 2, and 125 - 35 = 90. The last
// segment, 25 pixels wide, is too narrow for a 70-pixel label.
TEST_F(AxisDraw, DayAxisSegmentsAndLabels)
{
    struct TCase
    {
        double Min, Span;
        int32_t Length;
        std::vector<std::pair<int32_t, TColor>> Segments; // end X, colour
        std::vector<TText> Labels;
    };
    // labels on the second line: 100 + 3 (T) + 13
    for (const TCase &c : std::vector<TCase>{
             {3.25,
              2,
              200,
              {{75, clBlack}, {175, clRed}, {200, clBlack}},
              {{2, 116, "02/01/1900"}, {90, 116, "03/01/1900"}}},
             {3.25, 20, 200, {}, {}},
             // a whole Min below zero starts at a midnight, as a whole Min above
             {2,
              3,
              300,
              {{100, clBlack}, {200, clRed}, {300, clBlack}},
              {{15, 116, "01/01/1900"}, {115, 116, "02/01/1900"}, {215, 116, "03/01/1900"}}},
             // below zero a day runs from its midnight downwards (-2.5 is
             // 28/12 at noon, -3 is 27/12): from the whole Min -3 the
             // segments cover 28/12, 29/12 and 30/12, with nothing at P1
             {-3,
              3,
              300,
              {{100, clBlack}, {200, clRed}, {300, clBlack}},
              {{15, 116, "28/12/1899"}, {115, 116, "29/12/1899"}, {215, 116, "30/12/1899"}}},
             // 30/12/1899 holds the values from -1 to 1
             {-1,
              3,
              300,
              {{100, clBlack}, {200, clRed}, {300, clBlack}},
              {{15, 116, "30/12/1899"}, {115, 116, "30/12/1899"}, {215, 116, "31/12/1899"}}},
             // a Min just past that midnight names the same days
             {-2.9999,
              2.9999,
              300,
              {{100, clBlack}, {200, clRed}, {300, clBlack}},
              {{15, 116, "28/12/1899"}, {115, 116, "29/12/1899"}, {215, 116, "30/12/1899"}}},
             // days narrower than their label: labels at midnights, none at
             // the axis end past the last midnight
             {3.25,
              2.5,
              170,
              {{51, clBlack}, {119, clRed}, {170, clBlack}},
              {{16, 116, "03/01/1900"}}},
             // the same from a whole Min below zero: each midnight names the
             // day after it, and P1 gets no label
             {-4,
              3,
              204,
              {{68, clBlack}, {136, clRed}, {204, clBlack}},
              {{33, 116, "28/12/1899"}, {169, 116, "30/12/1899"}}}}) {
        // The step of 100 is far longer than the span, so in these cases the ticks do not change
        // the day segments.
        canvas_.ClearCalls();
        auto axis = Axis({0, 100}, {c.Length, 100}, skDate, c.Min, c.Span, 100);
        Draw(*axis);
        // the day segments and labels, not ticks and tick labels
        std::vector<TLine> lines = Lines(canvas_);
        // Only horizontal segments on the axis row are kept; the ticks are vertical.
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const TLine &l) { return l.From.Y != 100 || l.To.Y != 100; }),
                    lines.end());
        std::vector<TText> texts = Texts(canvas_);
        // The day labels are on the second text line, at 100 + 3 + 13 = 116.
        texts.erase(
            std::remove_if(texts.begin(), texts.end(), [](const TText &t) { return t.Y != 116; }),
            texts.end());
        // A span of 20 days is handled here apart: there are 21 black segments and no red one, and
        // the label check is skipped.
        if (c.Span > 14) {
            // wide: every segment black
            ASSERT_EQ(lines.size(), 21u);
            for (const TLine &l : lines)
                EXPECT_EQ(l.Color, clBlack);
            continue;
        }
        ASSERT_EQ(lines.size(), c.Segments.size()) << c.Min;
        // The segments follow each other without a gap, the first one starting at X 0.
        int32_t from = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].From, (TPoint{from, 100})) << c.Min << " " << i;
            EXPECT_EQ(lines[i].To, (TPoint{c.Segments[i].first, 100})) << c.Min << " " << i;
            EXPECT_EQ(lines[i].Color, c.Segments[i].second) << c.Min << " " << i;
            from = c.Segments[i].first;
        }
        EXPECT_EQ(texts, c.Labels) << c.Min;
    }
}

// Span 31 from Min 0 still gets time tick labels such as "00:00". Span 31.5 switches to calendar
// labels: value 2 is 01/01/1900 and value 16 is 15/01/1900.
TEST_F(AxisDraw, DateAxisLongerThanAMonthTakesTheCalendar)
{
    for (double span : {31.0, 31.5}) {
        canvas_.ClearCalls();
        auto axis = Axis({0, 100}, {1000, 100}, skDate, 0, span, 4);
        Draw(*axis);
        const std::vector<std::string> texts = TextsOnly(canvas_);
        const bool times = std::find(texts.begin(), texts.end(), "00:00") != texts.end();
        EXPECT_EQ(times, span == 31.0) << span;
        if (span == 31.5) {
            EXPECT_EQ(texts, (std::vector<std::string>{"01/01/1900", "15/01/1900"}));
        }
    }
}

// The step picks the calendar interval, as the expected labels show: 30 days gives the 1st and the
// 15th, 40 months, 70 two months, 150 quarters, 200 half years, 400 years, and 730 every second
// year.
TEST_F(AxisDraw, CalendarSteps)
{
    struct TCase
    {
        double Step, Span;
        std::vector<std::string> Labels;
    };
    for (const TCase &c :
         std::vector<TCase>{{30, 60, {"15/03/2003", "01/04/2003", "15/04/2003", "01/05/2003"}},
                            {40, 100, {"01/04/2003", "01/05/2003", "01/06/2003"}},
                            {70, 200, {"01/05/2003", "01/07/2003", "01/09/2003"}},
                            {150, 300, {"01/04/2003", "01/07/2003", "01/10/2003", "01/01/2004"}},
                            {200, 500, {"01/07/2003", "01/01/2004", "01/07/2004"}},
                            {400, 1100, {"01/01/2004", "01/01/2005", "01/01/2006"}},
                            // Years 2: 2005 - (5 mod 2)
                            {730, 1500, {"01/01/2004", "01/01/2006"}}}) {
        canvas_.ClearCalls();
        // The axis is 10000 pixels wide, so labels as short as these do not come too close to one
        // another.
        auto axis = Axis({0, 100}, {10000, 100}, skDate, Date(2003, 3, 10), c.Span, c.Step);
        Draw(*axis);
        EXPECT_EQ(TextsOnly(canvas_), c.Labels) << c.Step;
    }

    // the line in intervals from tick to tick; the first in Draw's colour,
    // the others in the tick colour; a tick and its label at each date
    canvas_.ClearCalls();
    // From 0 over 40 days with a step of 30, the ticks are the 1st and 15th of the month: values
    // 2, 16 and 33 are 1 January, 15 January and 1 February 1900.
    auto axis = Axis({0, 100}, {1000, 100}, skDate, 0, 40, 30);
    axis->SetColor(clNavy);
    axis->AxisColor = clMaroon;
    // The colour given to Draw, purple, is not the axis colour navy; the comparison below tells
    // the two apart.
    axis->Draw(canvas_, clPurple, TPoint{});
    const int32_t jan1 = axis->ValueToPixelX(2, 0), jan15 = axis->ValueToPixelX(16, 0),
                  feb1 = axis->ValueToPixelX(33, 0);
    std::vector<std::tuple<int32_t, int32_t, TColor>> intervals;
    for (const TLine &l : Lines(canvas_))
        if (l.From.Y == 100 && l.To.Y == 100)
            intervals.emplace_back(l.From.X, l.To.X, l.Color);
    EXPECT_EQ(intervals,
              (std::vector<std::tuple<int32_t, int32_t, TColor>>{{0, jan1, clPurple},
                                                                 {jan1, jan15, clMaroon},
                                                                 {jan15, feb1, clMaroon},
                                                                 {feb1, 1000, clMaroon}}));
    EXPECT_EQ(TicksAt(canvas_, 100, 3), (std::vector<int32_t>{jan1, jan15, feb1}));
    // The first text is the label of 1 January, centred on its tick (70 pixels wide, so 35 to the
    // left) and on the second line at 116.
    EXPECT_EQ(Texts(canvas_)[0], (TText{jan1 - 35, 116, "01/01/1900"}));
}

TEST_F(AxisDraw, ReversedHorizontalAxesLabelAsTheirMirrorImage)
{
    // an axis from P1 at the right to P2 at the left labels what the same
    // axis from left to right labels, each label where the mirror image
    // puts it
    struct TCase
    {
        const char *Name;
        uint8_t Kind;
        double Min, Span, Step;
        bool Logarithmic;
        std::size_t AtLeast; // labels of the axis from left to right
    };
    // AtLeast makes sure that each case has labels to compare, so the test cannot pass with an
    // empty result.
    const std::vector<TCase> cases{
        {"tick labels", skNumber, 0, 10, 1, false, 11},
        {"tick and day labels", skDate, 3.25, 6, 0.5, false, 18},
        {"narrow days: labels at midnights", skDate, 3.25, 10, 2, false, 8},
        {"calendar", skDate, Date(2003, 3, 10), 365, 30, false, 8},
        {"logarithmic", skNumber, 1, 1999, 1, true, 10},
    };
    const int32_t length = 600;
    for (const TCase &c : cases) {
        // Each draw starts from an empty canvas and a new axis, so the two directions are recorded
        // separately.
        auto draw = [&](TPoint p1, TPoint p2) {
            canvas_.ClearCalls();
            auto axis = Axis(p1, p2, c.Kind, c.Min, c.Span, c.Step);
            axis->Logarithmic = c.Logarithmic;
            // Number axes use label format 0 and date axes format 2.
            axis->LabelFormat = c.Kind == skNumber ? 0 : 2;
            Draw(*axis);
            return Texts(canvas_);
        };
        const std::vector<TText> forward = draw({0, 100}, {length, 100});
        const std::vector<TText> reversed = draw({length, 100}, {0, 100});
        EXPECT_GE(forward.size(), c.AtLeast) << c.Name;
        ASSERT_EQ(reversed.size(), forward.size()) << c.Name;
        for (std::size_t i = 0; i < forward.size(); ++i) {
            const TText &f = forward[i];
            const TText &r = reversed[i];
            EXPECT_EQ(r.Text, f.Text) << c.Name;
            EXPECT_EQ(r.Y, f.Y) << c.Name << " " << r;
            // centred labels of an odd width may sit one pixel off
            const int32_t mirrored = length - f.X - 7 * int32_t(f.Text.size());
            EXPECT_LE(std::abs(r.X - mirrored), 1) << c.Name << " " << r << " against " << f;
        }
    }
}

// The caption sits on the tick side, rotated on vertical axes, in a smaller font in the axis
// colour.
TEST_F(AxisDraw, CaptionByTickSide)
{
    struct TCase
    {
        TPoint P1, P2;
        uint8_t TickSide;
        int32_t Orientation;
        TText Caption;
    };
    // the caption "a, b" (28 pixels) of two series; Gap: 13 + 3 on a
    // horizontal axis, 13 + 28 + 3 on a vertical one; centre (100, 200)
    for (const TCase &c : std::vector<TCase>{{{100, 300}, {100, 100}, 0, 900, {56, 214, "a, b"}},
                                             {{100, 300}, {100, 100}, 1, -900, {144, 186, "a, b"}},
                                             {{100, 300}, {100, 100}, 2, 900, {100, 214, "a, b"}},
                                             {{0, 200}, {200, 200}, 2, 0, {86, 200, "a, b"}},
                                             {{0, 200}, {200, 200}, 3, 0, {86, 184, "a, b"}},
                                             {{0, 200}, {200, 200}, 4, 0, {86, 216, "a, b"}},
                                             {{0, 200}, {200, 200}, 7, 0, {100, 200, "a, b"}}}) {
        // On the vertical axis the centre is (100, 200). TickSide 0 puts the caption's X at 100 -
        // 44 = 56, and rotation makes it start 14 (half of 28) below the centre, at 214. TickSide
        // 1 puts it at 144 and 186, turned the other way. On the horizontal axis, X is 100 - 14 =
        // 86; TickSide 3 puts it 16 above the row and TickSide 4 16 below.
        canvas_.ClearCalls();
        auto axis = Axis(c.P1, c.P2, skNumber, 0, 10, 20);
        axis->TickSide = c.TickSide;
        axis->ShowCaption = true;
        axis->SetColor(clTeal);
        // The padded name " a " comes out trimmed, and "a" is listed before "b", although b is
        // attached first.
        TSerie b, a;
        for (auto [serie, text] : {std::pair{&b, "b"}, std::pair{&a, " a "}}) {
            serie->DataSet()->SetBrowseItem(std::make_unique<TBrowseItem>());
            serie->DataSet()->BrowseItem()->ParameterInfo().SetParameterName(text);
            serie->SetUseYAxis(axis.get());
        }
        axis->SetColor(clTeal);
        Draw(*axis);
        const auto &calls = canvas_.Calls();
        const auto caption = std::find_if(calls.begin(), calls.end(), [](const auto &call) {
            return call.Op == "TextOut" && call.Text == "a, b";
        });
        ASSERT_NE(caption, calls.end()) << int(c.TickSide);
        EXPECT_EQ((TText{caption->Args[0], caption->Args[1], caption->Text}), c.Caption)
            << int(c.TickSide);
        EXPECT_EQ(caption->FontOrientation, c.Orientation);
        EXPECT_EQ(caption->FontHeight, 10); // 13 * 4 / 5
        EXPECT_EQ(caption->FontColor, clTeal);
        // the axis font again afterwards
        EXPECT_EQ(canvas_.Font.Height, 0);
        EXPECT_EQ(canvas_.Font.Orientation, 0);
        a.SetUseYAxis(nullptr);
        b.SetUseYAxis(nullptr);
    }
}

TEST_F(AxisDraw, CaptionTextsUnitsAndRoom)
{
    // A vertical axis at X 100 from Y 300 up to Y 100, with four series: names with a case-only
    // repeat, one serie with no name, and one in percent mode.
    auto axis = Axis({100, 300}, {100, 100}, skNumber, 0, 10, 20);
    TSerie a, b, c, percent;
    const std::vector<std::tuple<TSerie *, std::string, std::string>> series{
        {&a, "HR", "bpm"}, {&b, "hr", " BPM "}, {&c, "", "mmHg"}, {&percent, "SpO2", "%"}};
    for (const auto &[serie, text, unit] : series) {
        serie->DataSet()->SetBrowseItem(std::make_unique<TBrowseItem>());
        if (!text.empty())
            serie->DataSet()->BrowseItem()->ParameterInfo().SetParameterName(text);
        serie->DataSet()->SetYUnit(unit);
        serie->SetUseYAxis(axis.get());
    }
    percent.SetPercentMode(true);
    // repeats without regard to case left out, the first kept; no units of
    // a serie in percent mode
    EXPECT_EQ(axis->SeriesUnitText(), "bpm, mmHg");
    // The caption lists the names and then the units: "hr" is dropped as a repeat of "HR", the
    // unnamed serie adds no name, and "%" is missing because its serie is in percent mode.
    axis->ShowUnits = true;
    Draw(*axis);
    std::vector<std::string> texts = TextsOnly(canvas_);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "HR, SpO2, bpm, mmHg");
    // the units at the axis end (TickSide 0: left of it, one line up), in 6
    // points
    const auto &unit = canvas_.Calls().back();
    EXPECT_EQ(unit.Text, "bpm, mmHg");
    EXPECT_EQ(unit.Args, (std::vector<int32_t>{100 - 63 - 2, 100 - 13}));
    EXPECT_EQ(unit.FontSize, 6);

    // too little room: no caption, the units still
    canvas_.ClearCalls();
    // 43 pixels of caption space is one too few for the caption; 44 is enough.
    axis->SetCaptionSpace(43);
    Draw(*axis);
    texts = TextsOnly(canvas_);
    EXPECT_EQ(texts.back(), "bpm, mmHg");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "HR, SpO2, bpm, mmHg"), 0);
    canvas_.ClearCalls();
    axis->SetCaptionSpace(44);
    Draw(*axis);
    texts = TextsOnly(canvas_);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "HR, SpO2, bpm, mmHg"), texts.end());
    for (TSerie *s : {&a, &b, &c, &percent})
        s->SetUseYAxis(nullptr);
}

// The span box appears only when the span is a whole number of one time unit. A span of 1.5 days,
// or 1 day and 2 hours, gets none; an hour over 80 is 45 seconds. A sum that lands a rounding
// error short of 3 still counts as 3 days.
TEST_F(AxisDraw, SpanBox)
{
    struct TCase
    {
        double Span;
        uint8_t Options;
        std::string Text; // empty: no box
    };
    const double hour = 1.0 / 24;
    // Options $06: a span box with its end mark, $16 without the mark
    for (const TCase &c : std::vector<TCase>{{3, 0x06, "3 days>"},
                                             {1, 0x06, "1 day>"},
                                             {2 * hour, 0x06, "2 hours>"},
                                             {hour, 0x06, "1 hours>"},
                                             {hour / 2, 0x06, "30 minutes>"},
                                             {hour / 80, 0x06, "45 seconds>"},
                                             {1.5, 0x06, ""},
                                             {1 + 2 * hour, 0x06, ""},
                                             {3, 0x16, "3 days"},
                                             // the default options: no span box
                                             {3, 0x36, ""},
                                             // a rounding error short of 3 days
                                             {4.35 - 1.35, 0x06, "3 days>"}, // 2.9999999999999996
                                             {1e100, 0x06, ""}}) {
        canvas_.ClearCalls();
        // The step of 100 is longer than every small span here, so no tick labels come near the
        // box.
        auto axis = Axis({0, 100}, {400, 100}, skElapsed, 0, c.Span, 100);
        axis->Options = c.Options;
        axis->SetColor(clOlive);
        Draw(*axis);
        std::vector<TRecordingCanvas::TCall> boxes, texts;
        for (const auto &call : canvas_.Calls()) {
            if (call.Op == "RoundRect")
                boxes.push_back(call);
            if (call.Op == "TextRect")
                texts.push_back(call);
        }
        if (c.Text.empty()) {
            EXPECT_TRUE(boxes.empty() && texts.empty()) << c.Span;
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u) << c.Span;
        ASSERT_EQ(texts.size(), 1u) << c.Span;
        // "3 days>" is 7 characters, 49 pixels, so the box runs from 400 - 59 = 341 to the axis
        // end at 400. The text rectangle is 5 pixels inside it on the left and right, and 1 pixel
        // inside it at the top and bottom.
        const int32_t w = 7 * int32_t(c.Text.size());
        // R = (400 - w - 10, 100 - 3, 400, 100 + 9)
        EXPECT_EQ(boxes[0].Args, (std::vector<int32_t>{400 - w - 10, 96, 400, 110, 10, 10}));
        EXPECT_EQ(boxes[0].PenColor, clOlive);
        EXPECT_EQ(boxes[0].PenWidth, 1);
        EXPECT_EQ(boxes[0].BrushStyle, TBrushStyle::bsSolid);
        EXPECT_EQ(texts[0].Args,
                  (std::vector<int32_t>{400 - w - 5, 97, 395, 109, 400 - w - 5, 97}));
        EXPECT_EQ(texts[0].Text, c.Text);
        EXPECT_EQ(texts[0].FontSize, 7); // 10 * 3 / 4
        EXPECT_EQ(texts[0].FontColor, clOlive);
    }

    // only on horizontal date and elapsed axes
    for (auto [kind, p2] : {std::pair{skNumber, TPoint{400, 100}}, {skDate, TPoint{0, 500}}}) {
        canvas_.ClearCalls();
        auto axis = Axis({0, 100}, p2, kind, 0, 3, 100);
        axis->Options = 0x06;
        Draw(*axis);
        for (const auto &call : canvas_.Calls())
            EXPECT_NE(call.Op, "RoundRect");
    }
}

TEST_F(AxisDraw, TicksGoToTheAxisCanvasWhenItHasOne)
{
    // With an axis canvas of its own, Draw splits the drawing between two canvases.
    TRecordingCanvas own;
    TAxis axis(&own, {0, 100}, {200, 100});
    axis.ScaleKind = skNumber;
    axis.LabelFormat = 0;
    axis.ShowCaption = true;
    // Calls made on the axis canvas before Draw are cleared, so only Draw's output is counted.
    own.ClearCalls();
    axis.Draw(canvas_, clBlack, TPoint{});
    // the axis line on Draw's canvas, ticks and labels on the axis's own
    const std::vector<TLine> lines = Lines(canvas_);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].To, (TPoint{200, 100}));
    EXPECT_TRUE(Texts(canvas_).empty());
    // The labels 0, 4 and 8 come from the axis's own properties; none of the scale is set here
    // apart from the kind and the label format.
    EXPECT_EQ(TextsOnly(own), (std::vector<std::string>{"0", "4", "8"}));
    // tick lengths from its font: 7 + 1 and 3 + 1
    EXPECT_EQ(TicksAt(own, 100, 8).size(), 3u);
    EXPECT_EQ(TicksAt(own, 100, 4).size(), 5u);

    // Paint draws on the axis's own canvas; an invisible axis draws nothing
    own.ClearCalls();
    axis.Paint();
    EXPECT_FALSE(own.Calls().empty());
    own.ClearCalls();
    // Once Visible is false, neither Paint nor Draw records anything on the axis canvas.
    axis.Visible = false;
    axis.Paint();
    axis.Draw(canvas_, clBlack, TPoint{});
    EXPECT_TRUE(own.Calls().empty());
}

// Extreme spans, NaN or zero steps, zero-length and far-apart ends, huge widths and odd
// enumeration values must all produce a bounded number of drawing calls for every tick side.
TEST_F(AxisDraw, SettingsFromAFileDrawInBoundedTime)
{
    const int32_t big = std::numeric_limits<int32_t>::max();
    const int32_t small = std::numeric_limits<int32_t>::min();
    struct TCase
    {
        const char *Name;
        std::function<void(TAxis &)> Set;
    };
    const std::vector<TCase> cases{
        {"date 1e100", [](TAxis &a) { a.SetSpan(1e100); }},
        {"date 1e100 from -1e100",
         [](TAxis &a) {
             a.SetMin(-1e100);
             a.SetSpan(1e100);
         }},
        {"date 1e100 yearly",
         [](TAxis &a) {
             a.SetSpan(1e100);
             a.MajorStep = 1e300;
         }},
        {"date 1e100 step NaN",
         [](TAxis &a) {
             a.SetSpan(1e100);
             a.MajorStep = NaN;
         }},
        {"elapsed 1e100",
         [](TAxis &a) {
             a.ScaleKind = skElapsed;
             a.SetSpan(1e100);
             a.SetTimeUnit(3);
         }},
        {"elapsed 1e100 seconds",
         [](TAxis &a) {
             a.ScaleKind = skElapsed;
             a.SetSpan(1e100);
             a.MajorStep = 1e99;
         }},
        {"number 1e100",
         [](TAxis &a) {
             a.ScaleKind = skNumber;
             a.SetSpan(1e100);
             a.SetMin(1e100);
         }},
        {"step 0",
         [](TAxis &a) {
             a.ScaleKind = skNumber;
             a.MajorStep = 0;
         }},
        {"step -4",
         [](TAxis &a) {
             a.ScaleKind = skNumber;
             a.MajorStep = -4;
         }},
        {"step NaN",
         [](TAxis &a) {
             a.ScaleKind = skNumber;
             a.MajorStep = NaN;
         }},
        {"step tiny",
         [](TAxis &a) {
             a.ScaleKind = skNumber;
             a.MajorStep = 1e-300;
         }},
        {"step 0 date",
         [](TAxis &a) {
             a.MajorStep = 0;
             a.SetSpan(2);
         }},
        {"log Min 0",
         [](TAxis &a) {
             a.ScaleKind = skNumber;
             a.Logarithmic = true;
         }},
        {"log Min -5",
         [](TAxis &a) {
             a.ScaleKind = skNumber;
             a.SetMin(-5);
             a.Logarithmic = true;
         }},
        {"log 1e-300 .. 1e100",
         [](TAxis &a) {
             a.ScaleKind = skNumber;
             a.SetMin(1e-300);
             a.Logarithmic = true;
             a.SetSpan(1e100);
         }},
        {"log length 0",
         [](TAxis &a) {
             a.ScaleKind = skNumber;
             a.Logarithmic = true;
             a.SetMin(1);
             a.SetSpan(1e6);
             a.P2 = a.P1;
         }},
        {"length 0",
         [](TAxis &a) {
             a.ScaleKind = skNumber;
             a.P2 = a.P1;
         }},
        {"log far ends",
         [&](TAxis &a) {
             a.ScaleKind = skNumber;
             a.Logarithmic = true;
             a.SetMin(1);
             a.SetSpan(1e6);
             a.P1 = {small, 0};
             a.P2 = {big, 0};
         }},
        {"far ends date",
         [&](TAxis &a) {
             a.SetSpan(2);
             a.P1 = {big, big};
             a.P2 = {small, big};
         }},
        {"far ends vertical",
         [&](TAxis &a) {
             a.ScaleKind = skNumber;
             a.P1 = {big, big};
             a.P2 = {big, small};
         }},
        {"huge tick lengths and width",
         [&](TAxis &a) {
             a.ScaleKind = skNumber;
             a.SetLineWidth(big);
             a.MajorTickLength = big;
             a.MinorTickLength = small;
         }},
        {"odd enumerations",
         [](TAxis &a) {
             a.ScaleKind = 9;
             a.TickSide = 9;
             a.LabelFormat = 9;
             a.SetTimeUnit(9);
             a.DateLabelMode = 9;
         }},
        {"elapsed odd unit",
         [](TAxis &a) {
             a.ScaleKind = skElapsed;
             a.SetTimeUnit(9);
         }},
    };
    for (const TCase &c : cases) {
        for (uint8_t side : {0, 1, 2, 3, 4}) {
            canvas_.ClearCalls();
            // A new axis each time, with caption, units, grid lines, the date line and the span
            // box all on, so each case goes through every part of the drawing.
            TAxis axis(nullptr, {10, 20}, {500, 20});
            axis.Options = 0x06; // with the span box
            axis.ShowCaption = true;
            axis.ShowUnits = true;
            axis.GridLines = true;
            axis.DateLabelMode = 1;
            c.Set(axis);
            // The odd-enumerations case keeps its TickSide of 9 instead of the loop's side.
            if (std::string(c.Name) != "odd enumerations")
                axis.TickSide = side;
            axis.Draw(canvas_, clBlack, TPoint{});
            // The count of recorded calls is the measure of bounded time: 60000 allows every
            // normal drawing but not a loop that runs away on these values.
            EXPECT_LT(canvas_.Calls().size(), 60000u) << c.Name;
        }
    }
}

// The same drawing through Qt onto a real image, with a test font loaded, checked by the colour of
// pixels.
TEST(AxisDrawQt, DrawsOnAnImage)
{
    QString family;
    ASSERT_NO_FATAL_FAILURE(LoadTestFont(family));
    TFormatSettingsScope settings_{TestSettings()};
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        TQtCanvas canvas(painter);
        // 360 pixels for 2 days is 180 pixels a day, from 3.25, which puts the midnights at 20 +
        // 135 = 155 and 335.
        TAxis day(&canvas, {20, 250}, {380, 250});
        day.Font = TCanvasFont{};
        day.Font.Name = family.toStdString();
        day.SetMin(3.25);
        day.SetSpan(2);
        day.Options = 0x06;
        day.Paint();
        TAxis values(&canvas, {40, 220}, {40, 20});
        values.Font = TCanvasFont{};
        values.Font.Name = family.toStdString();
        values.ScaleKind = skNumber;
        values.Paint();
    }
    {
        // values from a file at the ends of their ranges
        QImage other(100, 100, QImage::Format_RGB32);
        QPainter painter(&other);
        TQtCanvas canvas(painter);
        TAxis far(&canvas, {-2147483647, 50}, {2147483647, 50});
        far.SetLineWidth(2147483647);
        far.MajorTickLength = 2147483647;
        far.Options = 0x06;
        far.SetSpan(1e100);
        far.Paint();
    }
    auto colour = [&](int x, int y) { return QColor(image.pixel(x, y)); };
    // the first day black, the second red (the midnights at X 155 and 335)
    EXPECT_EQ(colour(100, 250), QColor(Qt::black));
    EXPECT_EQ(colour(250, 250), QColor(Qt::red));
    // some label text below the day axis and left of the value axis
    auto inked = [&](int x1, int y1, int x2, int y2) {
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                if (image.pixel(x, y) != qRgb(255, 255, 255))
                    return true;
        return false;
    };
    // The day labels lie below the day axis at Y 250; the number labels lie left of the value axis
    // at X 40.
    EXPECT_TRUE(inked(40, 262, 150, 290));
    EXPECT_TRUE(inked(0, 20, 36, 220));
}
