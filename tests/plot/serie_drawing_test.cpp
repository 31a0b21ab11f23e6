// Series drawn on the recording canvas (and a few pixels on a Qt canvas),
// their hit tests and information texts.
#include "framework/browser/BrowseKinds.h"
#include "framework/gui/QtCanvas.h"
#include "framework/plot/Axis.h"
#include "framework/plot/HelpLines.h"
#include "framework/plot/LineSerie.h"
#include "framework/plot/SerieKinds.h"
#include "framework/plot/SyncArrow.h"
#include "framework/utility/DateTime.h"
#include "framework/utility/FormatSettings.h"
#include "tests/plot/plot_support.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <limits>

using plot_test::TDrawing;

namespace {

// Builds a plain point that AddPoint can take ownership of. The ordinal defaults to 0, the same
// value that TDrawing::Add gives its points.
std::unique_ptr<TXYPoint> Pt(double x, double y, int32_t ordinal = 0)
{
    auto p = std::make_unique<TXYPoint>(x, y);
    p->OrdinalNo = ordinal;
    return p;
}

using TLines = std::vector<std::string>;

// A serie object that answers yes to being a video or event serie. In
// MarkersWhereThePointsAreSparse it stands for Kind 1, whose markers are expected on every point
// even where the points lie densely.
class TAlwaysMarked : public TSerieObject
{
public:
    bool IsVideoOrEventSerie() const override { return true; }
};

// A serie whose drawing throws after it has begun. The test can then check two things: that
// Paint() without arguments swallows the Exception, and which clip rect the drawing saw.
class TFaultySerie : public TSerieObject
{
public:
    using TSerieObject::Paint;
    void Paint(TCanvas &canvas, TColor) override
    {
        // Taken while drawing. With the plot rect (10, 20, 300, 400) and a canvas clip of (0, 0,
        // 100, 100), the test expects the intersection (10, 20, 100, 100).
        Seen = ClipRect();
        // One canvas call before the throw. When the clip misses the plot, the test expects even
        // this MoveTo to be absent, so this Paint must not be reached at all then.
        canvas.MoveTo(1, 1);
        throw Exception("Exception:drawing failed");
    }
    TRect Seen;
};

} // namespace

// --- the serie object's drawing

TEST(SerieDrawing, PointsOnTheClipEdgesAndInfinitePoints)
{
    // In TDrawing, data (x, y) lands on pixel (x, 1000 - y). Narrowing the plot to 100..900 puts
    // all four clip edges where the cases below can reach them.
    TDrawing<TSerieObject> d;
    d.Serie.SetPlotRect({100, 100, 900, 900});
    d.Serie.PointMarker = pmCircle;
    struct TCase
    {
        double X, Y; // pixel (X, 1000 - Y)
        bool Drawn;
    };
    // Each case probes one edge, and together they show that the clip rect is half-open. Data
    // (100, 900) is pixel (100, 100), the left and top edges, and is drawn. Data (899, 101) is
    // pixel (899, 899), the last pixel inside. Pixel X 900 on the right edge and pixel Y 900 on
    // the bottom edge are not drawn, and X 99 is left of the plot.
    for (const TCase &c : std::vector<TCase>{{100, 900, true}, // left and top are inside
                                             {899, 101, true},
                                             {900, 500, false}, // the right edge is outside
                                             {500, 100, false}, // the bottom edge is outside
                                             {99, 500, false}}) {
        d.Canvas.ClearCalls();
        // The marker size is passed in directly, so the circle has radius 2 around the pixel.
        d.Serie.PaintPoint(d.Canvas, TXYPoint(c.X, c.Y), 2);
        EXPECT_EQ(d.Count("Ellipse"), c.Drawn ? 1u : 0u) << c.X << "," << c.Y;
    }
    // an infinite point outside still gets its marker and a line through
    // the plot
    d.Canvas.ClearCalls();
    // Data Y 50 is pixel 950, below the plot bottom of 900. The marker still spans 948..952 around
    // it, and the vertical line runs from the plot bottom at 900 to its top at 100.
    d.Serie.PaintPoint(d.Canvas, TInfinitePoint(500, 50), 2);
    EXPECT_EQ(d.Canvas.Log(),
              (TLines{"Ellipse 498,948,502,952", "MoveTo 500,900", "LineTo 500,100"}));
    d.Canvas.ClearCalls();
    // Data (500, 500) is pixel (500, 500). With size 3 the arrow starts at Y 500 + 2 * 3 = 506.
    d.Serie.PaintPoint(d.Canvas, TEventPoint(500, 500), 3);
    EXPECT_EQ(d.Canvas.Log().front(), "MoveTo 500,506"); // an arrow twice the size
}

// Every point sits on Y 500, and points 0..N are spread over 1000 pixels. With N 300 the spacing
// is about 3.3 pixels, so only the two ends get markers. With N 150 it is about 6.7 pixels, so all
// 151 points do. With N 200 it is exactly 5 pixels, which the expected count of 2 shows is still
// too dense.
TEST(SerieDrawing, MarkersWhereThePointsAreSparse)
{
    // points 0..N along a 1000-pixel axis: the widened range has
    // Last - First = N
    struct TCase
    {
        const char *Name;
        int N;
        TSerieDisplayOptions Options;
        int Kind; // 0 plain, 1 video or event serie, 2 standard-deviation points
        std::size_t Markers;
    };
    // Markers counts Ellipse calls, because every point uses the circle marker. The expected 301
    // or 151 equals N + 1, meaning every point is marked.
    const std::vector<TCase> cases{
        {"300 points: the ends only", 300, doAutoMarkers | doLines, 0, 2},
        {"150 points: every marker", 150, doAutoMarkers | doLines, 0, 151},
        {"200 points: 5 pixels each is not more", 200, doAutoMarkers | doLines, 0, 2},
        {"video or event serie", 300, doAutoMarkers | doLines, 1, 301},
        {"standard deviations", 300, doAutoMarkers | doLines, 2, 301},
        {"without lines", 300, doAutoMarkers | doSteps, 0, 301},
        {"markers", 300, doMarkers | doLines, 0, 301},
        {"neither", 10, doLines, 0, 0},
    };
    for (const TCase &c : cases) {
        // Generic over the drawing type, since Kind 1 needs TDrawing<TAlwaysMarked> and the other
        // kinds need TDrawing<TSerieObject>. Each case gets a fresh drawing.
        auto run = [&](auto &d) {
            d.Serie.PointMarker = pmCircle;
            d.Serie.DisplayOptions = c.Options;
            for (int i = 0; i <= c.N; ++i) {
                // TDrawing::Add always creates a plain TXYPoint, so standard-deviation points are
                // added through AddPoint instead.
                if (c.Kind == 2)
                    d.Serie.AddPoint(std::make_unique<TStdDevPoint>(i, 500), false);
                else
                    d.Add(i, 500);
            }
            d.Painted();
            EXPECT_EQ(d.Count("Ellipse"), c.Markers) << c.Name;
        };
        if (c.Kind == 1) {
            TDrawing<TAlwaysMarked> d;
            run(d);
        } else {
            TDrawing<TSerieObject> d;
            run(d);
        }
    }
}

// 301 points 3 pixels apart (0..900) with steps are dense by the 5-pixel rule. Even so, all 301
// markers are expected, as in the base's "without lines" case.
TEST(SerieDrawing, ALineSerieKeepsTheMarkerRuleOfItsBase)
{
    // the base draws every marker of a dense serie without lines; the line
    // serie's own rule (steps count as lines) leaves its steps without gap
    TDrawing<TSerie> d;
    d.Serie.PointMarker = pmCircle;
    d.Serie.SetMarkerSize(2);
    d.Serie.DisplayOptions = doAutoMarkers | doSteps;
    for (int i = 0; i <= 300; ++i)
        d.Add(3 * i, 500);
    d.Painted();
    EXPECT_EQ(d.Count("Ellipse"), 301u);
    const TLines log = d.Canvas.Log();
    // The step path starts at pixel (0, 500), the first point's own centre. Compare
    // BreaksAtRecordBoundariesAndInfinitePoints, where a line with markers begins 4 pixels away
    // from its point.
    EXPECT_NE(std::find(log.begin(), log.end(), "MoveTo 0,500"), log.end()) << "no gap";
}

// Points (100, 100) and (800, 800) lie on either side of a canvas clip that covers only the left
// half. Each recorded call therefore has to stay within X 500 and use the grey pen.
TEST(SerieDrawing, GreyedSerieIsSilverAndPaintKeepsItsClip)
{
    TDrawing<TSerie> d;
    d.Serie.PointMarker = pmCube;
    d.Serie.SetMarkerSize(2);
    d.Serie.DisplayOptions = doMarkers | doLines;
    d.Serie.Greyed = true;
    d.Add(100, 100);
    d.Add(800, 800);
    d.Canvas.SetClipRect({0, 0, 500, 1000});
    d.Painted();
    ASSERT_FALSE(d.Canvas.Calls().empty());
    for (const auto &call : d.Canvas.Calls()) {
        EXPECT_EQ(call.PenColor, clSilver) << call.Op;
        // The arguments are read as (x, y) pairs, so the even indices are the X coordinates
        // compared with the clip's right edge.
        for (std::size_t i = 0; i < call.Args.size(); i += 2)
            EXPECT_LE(call.Args[i], 500) << call.Op << " reaches past the canvas clip";
    }
    // Paint narrows the serie's clip while it draws, and afterwards the clip must be back to the
    // plot rect.
    EXPECT_EQ(d.Serie.ClipRect(), d.Serie.PlotRect());

    d.Serie.Greyed = false;
    d.Canvas.ResetClipRect();
    d.Painted();
    // Blue is the colour TDrawing gives the serie; it returns once Greyed is cleared.
    EXPECT_EQ(d.Canvas.Calls().front().PenColor, clBlue);

    // no canvas: nothing drawn, nothing read
    d.Serie.UseCanvas = nullptr;
    // With no canvas, Paint has to return without drawing and without touching the clip rect.
    d.Serie.Paint();
    EXPECT_EQ(d.Serie.ClipRect(), d.Serie.PlotRect());
}

TEST(SerieDrawing, FailingDrawingIsSwallowedAndTheClipRestored)
{
    TRecordingCanvas canvas;
    TFaultySerie serie;
    serie.UseCanvas = &canvas;
    serie.SetPlotRect({10, 20, 300, 400});
    canvas.SetClipRect({0, 0, 100, 100});
    // TFaultySerie throws from its Paint(canvas, colour) overload, and the test requires that the
    // throw does not escape the argument-free Paint().
    EXPECT_NO_THROW(serie.Paint());
    // The clip the drawing saw is the plot rect cut by the canvas clip, and after the failure
    // ClipRect is reset to PlotRect.
    EXPECT_EQ(serie.Seen, (TRect{10, 20, 100, 100}));
    EXPECT_EQ(serie.ClipRect(), serie.PlotRect());
    // a clip that misses the plot draws nothing at all
    canvas.ClearCalls();
    // This clip lies wholly to the right of and below the plot (10..300 by 20..400), so not even
    // TFaultySerie's MoveTo may be recorded.
    canvas.SetClipRect({500, 500, 600, 600});
    canvas.ClearCalls();
    serie.Paint();
    EXPECT_TRUE(canvas.Calls().empty());
}

// Two points with circle markers of size 4, a grey point and an extra point. With sync mode 2 the
// first point (100, 100) becomes display X 0, so every X moves left by 100 pixels.
TEST(SerieDrawing, SyncArrowGreyAndExtraPoints)
{
    TDrawing<TSerieObject> d;
    d.Serie.PointMarker = pmCircle;
    d.Serie.SetMarkerSize(4);
    d.Serie.DisplayOptions = doMarkers;
    d.Add(100, 100);
    d.Add(200, 200);
    // The data set limits are filled before sync mode is set, in the same order the other sync
    // tests use.
    d.Limits();
    d.Serie.SetSyncMode(2); // at the first point: display X 0
    auto grey = Pt(300, 300);
    // GreyPoints holds a raw pointer, while ownership stays with the local grey. The list is
    // cleared at the end of the test, so it no longer points at grey when grey, declared after d,
    // is destroyed first.
    d.Serie.DataSet()->GreyPoints.push_back(grey.get());
    d.Serie.DataSet()->GreyPointsShown = true; // shown, owned here
    // Passing true adds (400, 400) as the extra point. It is drawn after the grey point and keeps
    // the pen the grey point left behind.
    d.Serie.AddPoint(Pt(400, 400), true);
    const TLines log = d.Painted();
    // Five calls: the arrow, the two point markers, then the grey point and the extra point.
    ASSERT_EQ(log.size(), 5u);
    // The arrow has width 11 from X -5, which places it on the first point's shifted pixel X 0.
    // Its top at 901 is one pixel below that point's pixel Y 900.
    EXPECT_EQ(log[0], "Draw -5,901,11,19"); // hanging below the curve, centred
    EXPECT_EQ(d.Canvas.Calls()[1].PenWidth, 2);
    EXPECT_EQ(d.Canvas.Calls()[1].PenColor, clBlue);
    EXPECT_EQ(d.Canvas.Calls()[1].BrushColor, clWhite); // circles white inside
    // Grey (300, 300) shifted by -100 gives pixel (200, 700), and radius 4 gives 196..204 by
    // 696..704.
    EXPECT_EQ(log[3], "Ellipse 196,696,204,704");       // the grey point, shifted by the sync
    EXPECT_EQ(d.Canvas.Calls()[3].PenColor, clSilver);
    // Extra (400, 400) shifted gives pixel (300, 600).
    EXPECT_EQ(log[4], "Ellipse 296,596,304,604"); // the extra point, pen as it is
    EXPECT_EQ(d.Canvas.Calls()[4].PenColor, clSilver);

    // the sync point outside the clip: no arrow
    d.Serie.SetPlotRect({10, 0, 1000, 1000});
    EXPECT_EQ(d.Painted().front().rfind("Ellipse", 0), 0u);
    d.Serie.DataSet()->GreyPoints.clear();
}

// One point at pixel (100, 900) and no display options. The cases check how far around that pixel
// a click still finds the point.
TEST(SerieHitTest, PointsWithinThreePixelsAndTheSyncArrow)
{
    TDrawing<TSerieObject> d;
    TXYPoint *p = d.Add(100, 100); // pixel (100, 900)
    d.Limits();
    struct TCase
    {
        TPoint At;
        bool Hit;
    };
    // A click 3 pixels to the left or above still hits, 3 pixels to the right or below misses, and
    // (102, 902) hits. The window is therefore not symmetric around the point.
    for (const TCase &c : std::vector<TCase>{{{97, 900}, true},
                                             {{103, 900}, false},
                                             {{100, 897}, true},
                                             {{100, 903}, false},
                                             {{102, 902}, true}}) {
        bool handled = false;
        EXPECT_EQ(d.Serie.HitTest(c.At, handled) == p, c.Hit) << c.At.X << "," << c.At.Y;
        // HitTest sets handled even when it returns nothing.
        EXPECT_TRUE(handled) << "set on a miss too";
    }
    // Sync mode 1 places the sync point at display X 0, which is pixel (0, 900).
    d.Serie.SetSyncMode(1); // the sync point is at display X 0: pixel (0, 900)
    bool handled = false;
    // The arrow's hit area, as these cases check it: X -5..4 and Y 900..918 hit, while X 5, Y 919
    // and Y 899 miss.
    for (const TCase &c : std::vector<TCase>{{{-5, 900}, true},
                                             {{4, 918}, true},
                                             {{5, 900}, false},
                                             {{0, 919}, false},
                                             {{0, 899}, false}}) {
        EXPECT_EQ(d.Serie.HitTest(c.At, handled) == d.Serie.SyncArrow(), c.Hit)
            << c.At.X << "," << c.At.Y;
    }
}

// Clicks and drawing at the very ends of the int32 pixel range must neither wrap around nor match
// by accident.
TEST(SerieHitTest, PixelsAtTheEndOfTheInt32Range)
{
    // a logarithmic axis puts a point at X <= 0 on pixel 2147483647
    TDrawing<TSerie> d;
    d.XAxis.Logarithmic = true;
    d.XAxis.SetMin(1);
    // X -1 on a logarithmic axis with minimum 1 lands on pixel 2147483647. A click at INT32_MAX -
    // 2 reaches it through the 3-pixel window.
    TXYPoint *p = d.Add(-1, 100);
    // Steps between two points that both sit on the last pixel, followed by every display option,
    // the largest marker size, a selected point and percent mode.
    d.Serie.DisplayOptions = doLines | doSteps;
    d.Add(-2, 200);
    bool handled = false;
    EXPECT_EQ(d.Serie.HitTest({INT32_MAX - 2, 900}, handled), p);
    EXPECT_EQ(d.Serie.HitTest({INT32_MAX, INT32_MAX}, handled), nullptr);
    EXPECT_EQ(d.Serie.HitTest({INT32_MIN, INT32_MIN}, handled), nullptr);
    d.Serie.DisplayOptions = 255;
    d.Serie.SetMarkerSize(INT32_MAX);
    d.Serie.DataSet()->SelectedPoints.push_back(p);
    d.Serie.SetPercentMode(true);
    d.Painted(); // nothing overflows (the sanitizer build checks)
    d.Serie.DataSet()->SelectedPoints.clear();
}

// --- the line serie's drawing

namespace {

// One line-serie drawing case: a name for the failure message, the display options, the data
// points, and the exact canvas log that is expected.
struct TLineCase
{
    const char *Name;
    TSerieDisplayOptions Options;
    std::vector<std::pair<double, double>> Points;
    TLines Log;
};

// Each case is drawn on a fresh TDrawing<TSerie> with circle markers. A markerSize of 0 leaves the
// serie's own marker size as it is.
void CheckLineCases(const std::vector<TLineCase> &cases, int32_t markerSize = 0)
{
    for (const TLineCase &c : cases) {
        TDrawing<TSerie> d;
        d.Serie.PointMarker = pmCircle;
        if (markerSize)
            d.Serie.SetMarkerSize(markerSize);
        d.Serie.DisplayOptions = c.Options;
        for (auto [x, y] : c.Points)
            d.Add(x, y);
        EXPECT_EQ(d.Painted(), c.Log) << c.Name;
    }
}

} // namespace

TEST(LineSerieDrawing, LinesStepsAndFill)
{
    // With data (x, y) on pixel (x, 1000 - y), the first FillPolygon arguments repeat the clip
    // 0,0,1000,1000, followed by the polygon: each point, then down to the bottom at 1000. Steps
    // hold the old level up to the next point and then rise. The tail runs on to X 1000 unless the
    // last value is 0. Y ±1e9 is limited to ∓32766. With options 0, circle markers draw nothing.
    CheckLineCases({
        {"line", doLines, {{100, 100}, {200, 300}}, {"MoveTo 100,900", "LineTo 200,700"}},
        {"steps, the last level drawn on to the right edge",
         doSteps,
         {{100, 100}, {200, 300}},
         {"MoveTo 100,900", "LineTo 200,900", "MoveTo 200,900", "LineTo 200,700", "MoveTo 200,700",
          "LineTo 1000,700"}},
        {"steps ending at 0: no tail",
         doSteps,
         {{100, 100}, {200, 0}},
         {"MoveTo 100,900", "LineTo 200,900", "MoveTo 200,900", "LineTo 200,1000"}},
        {"filled area",
         doFill,
         {{100, 100}, {200, 300}},
         {"FillPolygon 0,0,1000,1000,100,900,100,1000,200,1000,200,700"}},
        {"filled steps",
         doFill | doSteps,
         {{100, 100}, {200, 300}},
         {"MoveTo 100,900", "LineTo 200,900", "MoveTo 200,900", "LineTo 200,700",
          "FillPolygon 0,0,1000,1000,100,900,100,1000,200,1000,200,900", "MoveTo 200,700",
          "LineTo 1000,700"}},
        {"fill far off the screen: kept within the region coordinates",
         doFill,
         {{100, 1e9}, {200, -1e9}},
         {"FillPolygon 0,0,1000,1000,100,-32766,100,1000,200,1000,200,32766"}},
        {"nothing but markers", 0, {{100, 100}, {200, 300}}, {}},
    });
}

TEST(LineSerieDrawing, BreaksAtRecordBoundariesAndInfinitePoints)
{
    TDrawing<TSerie> d;
    d.Serie.PointMarker = pmCircle;
    d.Serie.SetMarkerSize(2);
    d.Serie.DisplayOptions = doMarkers | doLines;
    d.Add(100, 100);
    d.Add(200, 200);
    d.Add(300, 300);
    // A delimiter at X 150 separates the first point from the other two.
    d.Serie.DataSet()->AddControlPoint(std::make_unique<TRecordDelimiterPoint>(150, 0));
    // A line between 200,800 and 300,700 is shortened by 4 pixels on each axis at both ends. This
    // leaves room for the size-2 markers.
    EXPECT_EQ(d.Painted(), (TLines{"Ellipse 98,898,102,902", "Ellipse 198,798,202,802",
                                   "Ellipse 298,698,302,702",
                                   // the boundary: both points marked, no line
                                   "Ellipse 98,898,102,902", "Ellipse 198,798,202,802",
                                   // the next pair, stopping short of the markers
                                   "MoveTo 204,796", "LineTo 296,704"}));

    // An infinite point at X 200 is not connected to either neighbour. It draws a vertical line
    // from the bottom at 1000 to the top at 0, and the line resumes from 300.
    TDrawing<TSerie> inf;
    inf.Serie.DisplayOptions = doLines;
    inf.Add(100, 100);
    inf.Serie.AddPoint(std::make_unique<TInfinitePoint>(200, 0), false);
    inf.Add(300, 300);
    inf.Add(400, 400);
    EXPECT_EQ(inf.Painted(), (TLines{"MoveTo 200,1000", "LineTo 200,0", // through the plot
                                     "MoveTo 300,700", "LineTo 400,600"}));
}

TEST(LineSerieDrawing, PointsOfOnePixelColumnMergeIntoOneLine)
{
    // an axis one pixel long: five points make the range dense
    TDrawing<TSerie> d;
    // An X axis 1 pixel long makes X 0, 100 and 200 fall on column 0 and X 600 and 700 fall on
    // column 1, as the expected log shows.
    d.XAxis.P2 = TPoint{1, 1000};
    d.Serie.DisplayOptions = doLines;
    for (auto [x, y] : std::vector<std::pair<double, double>>{
             {0, 100}, {100, 500}, {200, 300}, {600, 200}, {700, 800}})
        d.Add(x, y);
    // Column 0 holds pixel Y values 900, 500 and 700, drawn as one line covering 500..900. The
    // pair across runs from the column's last point (700) to column 1's first point (800). Column
    // 1 covers 200..800.
    EXPECT_EQ(d.Painted(),
              (TLines{"MoveTo 0,500", "LineTo 0,900",    // column 0
                      "MoveTo 0,700", "LineTo 1,800",    // the pair across
                      "MoveTo 1,200", "LineTo 1,800"})); // column 1, flushed at the end
    // an axis of length 0 merges nothing and divides by nothing
    d.XAxis.P2 = d.XAxis.P1;
    EXPECT_EQ(d.Painted().size(), 8u);
}

TEST(LineSerieDrawing, Bars)
{
    // the zero line at pixel 500
    for (bool markers : {false, true}) {
        TDrawing<TSerie> d;
        // With span 1000 from -500, Y covers -500..500 over pixels 1000..0. Data 100 is then pixel
        // 400.
        d.YAxis.SetMin(-500);
        // Marker size 3 makes the bar run from X 97 to 103 around the point at 100.
        d.Serie.SetMarkerSize(3);
        d.Serie.PointMarker = pmNone;
        d.Serie.DisplayOptions =
            static_cast<TSerieDisplayOptions>(doBars | (markers ? doMarkers : 0));
        d.Add(100, 100);
        // The outline is the two sides down to the zero line and the bottom edge. The top is left
        // to the cases below.
        const TLines outline{"MoveTo 97,400",  "LineTo 97,500",  "MoveTo 97,500",
                             "LineTo 103,500", "MoveTo 103,400", "LineTo 103,500"};
        TLines expected = outline;
        if (!markers) {
            // the two top halves, which markers would cover
            expected.insert(expected.begin(), {"MoveTo 97,400", "LineTo 100,400"});
            expected.insert(expected.end(), {"MoveTo 103,400", "LineTo 100,400"});
        }
        EXPECT_EQ(d.Painted(), expected) << markers;
    }
    TDrawing<TSerie> filled;
    filled.YAxis.SetMin(-500);
    filled.Serie.SetMarkerSize(3);
    filled.Serie.DisplayOptions = doBars | doFill;
    filled.Add(100, 100);
    // Data -100 is pixel 600, so this bar runs from the zero line at 500 down to 600.
    filled.Add(200, -100);
    // Data 1000 would be pixel -500, so the bar is cut at the plot top, 0.
    filled.Add(300, 1000); // cut to the plot
    // The FillRect right edges are one pixel past the outline's 103, 203 and 303.
    EXPECT_EQ(filled.Painted(), (TLines{"FillRect 97,400,104,500",
                                        // below the zero line: from the line down
                                        "FillRect 197,500,204,600", "FillRect 297,0,304,500"}));
    EXPECT_EQ(filled.Canvas.Calls()[0].BrushColor, clBlue);
}

TEST(LineSerieDrawing, MovingAverageAndAverageLine)
{
    // Five points with equal X and Y, so each average of points falls on the same diagonal, data
    // (a, a) at pixel (a, 1000 - a).
    const std::vector<std::pair<double, double>> five{
        {100, 100}, {200, 200}, {300, 300}, {400, 400}, {500, 500}};
    struct TCase
    {
        int32_t Count;
        TLines Log;
    };
    // The average of points 0..2 is (200, 200), which is pixel (200, 800). With count 2, the
    // average of points 0 and 1 is (150, 150), which is pixel (150, 850). A count of zero, a
    // negative count, or one beyond the number of points draws nothing.
    for (const TCase &c : std::vector<TCase>{
             // the averages ending at points 2 and 4; the one at 3 is left out
             {3, {"MoveTo 200,800", "LineTo 400,600"}},
             // the first average only places the pen, the second is left out
             {4, {}},
             // even counts sit midway between two points
             {2, {"MoveTo 150,850", "LineTo 350,650", "MoveTo 350,650", "LineTo 450,550"}},
             {0, {}},
             {-3, {}},
             {INT32_MAX, {}}}) {
        TDrawing<TSerie> d;
        d.Serie.DisplayOptions = doMovingAverage;
        d.Serie.SetMovingAverageCount(c.Count);
        for (auto [x, y] : five)
            d.Add(x, y);
        EXPECT_EQ(d.Painted(), c.Log) << c.Count;
    }
    TDrawing<TSerie> d;
    // Y 100 and 400 average to 250, which is pixel 750. The line spans from the first point's X to
    // the last point's X.
    d.Serie.DisplayOptions = doAverageLine;
    d.Add(100, 100);
    d.Add(300, 400);
    d.Limits();
    EXPECT_EQ(d.Painted(), (TLines{"MoveTo 100,750", "LineTo 300,750"}));
}

TEST(LineSerieDrawing, SelectedPointsAndHelpLines)
{
    TDrawing<TSerie> d;
    d.Serie.PointMarker = pmCircle;
    d.Serie.SetMarkerSize(2);
    // Point (100, 50) is selected. With a reference value of 50 it shows as 100 %, which places it
    // on pixel (100, 900) in percent mode.
    TXYPoint *p = d.Add(100, 50);
    d.Add(200, 100);
    d.Serie.DataSet()->SetReferenceValue(50); // 50 shows as 100 %
    d.Serie.DataSet()->SelectedPoints.push_back(p);
    d.Serie.SetPercentMode(false);
    EXPECT_TRUE(d.Painted().empty()) << "selected points show in percent mode only";
    d.Serie.SetPercentMode(true);
    // The selected marker has radius 3, one more than the marker size of 2.
    EXPECT_EQ(d.Painted(), (TLines{"Ellipse 97,897,103,903"}));
    EXPECT_EQ(d.Canvas.Calls()[0].PenWidth, 1);

    d.Serie.DataSet()->SelectedPoints.clear();
    d.Serie.SetPercentMode(false);
    // A help line with intercept 500 and range to 300 is the horizontal line at pixel Y 500 from X
    // 0 to X 300.
    THelpLine *line = d.Serie.AddHelpLine(std::make_unique<THelpLine>());
    line->Intercept = 500;
    line->RangeTo = 300;
    // LineWidth 3 is set so the test can check that the help line ignores it and stays at width 1.
    d.Serie.LineWidth = 3;
    EXPECT_EQ(d.Painted(), (TLines{"MoveTo 0,500", "LineTo 300,500"}));
    const auto &call = d.Canvas.Calls()[0];
    EXPECT_EQ(call.PenStyle, TPenStyle::psDot);
    EXPECT_EQ(call.PenWidth, 1);
    EXPECT_EQ(call.PenColor, clBlue);
    EXPECT_EQ(call.BrushStyle, TBrushStyle::bsClear);
    // After the help line is drawn, the canvas pen and brush are back to solid.
    EXPECT_EQ(d.Canvas.Pen.Style, TPenStyle::psSolid);
    EXPECT_EQ(d.Canvas.Brush.Style, TBrushStyle::bsSolid);
}

TEST(LineSerieHitTest, LinesStepsAndHelpLines)
{
    struct TCase
    {
        const char *Name;
        TSerieDisplayOptions Options;
        TPoint At;
        int Hit; // 0 nothing, 1 the serie, 2 the help line
    };
    // the curve from pixel (100, 900) to (300, 700); the help line at Y 500
    const std::vector<TCase> cases{
        {"on the line", doLines, {200, 803}, 1},
        {"off the line", doLines, {200, 810}, 0},
        {"the step's level", doSteps, {200, 903}, 1},
        {"the step's rise", doSteps, {297, 800}, 1},
        {"where the line would be", doSteps, {200, 800}, 0},
        {"both", doSteps | doLines, {200, 800}, 1},
        {"neither: the help line", 0, {200, 502}, 2},
        {"a line serie near its help line", doLines, {200, 500}, 2},
        {"beyond the points", doLines, {350, 650}, 0},
    };
    for (const TCase &c : cases) {
        TDrawing<TSerie> d;
        d.Serie.DisplayOptions = c.Options;
        d.Add(100, 100);
        d.Add(300, 300);
        THelpLine *line = d.Serie.AddHelpLine(std::make_unique<THelpLine>());
        line->Intercept = 500;
        bool handled = false;
        // The serie itself is returned for a hit on its line or step, and the THelpLine for a hit
        // on its help line.
        TObject *hit = d.Serie.HitTest(c.At, handled);
        // Case (350, 650) lies on the line's continuation past the last point and must still miss.
        TObject *expected = c.Hit == 1   ? static_cast<TObject *>(&d.Serie)
                            : c.Hit == 2 ? static_cast<TObject *>(line)
                                         : nullptr;
        EXPECT_EQ(hit, expected) << c.Name;
    }
}

TEST(LineSerieHitTest, HelpLineOfAnOffsetSerieIsHitWhereItIsDrawn)
{
    TDrawing<TSerie> d;
    d.Serie.DisplayOptions = 0;
    // The serie needs one point; the options of 0 keep it from drawing, so only the help line
    // appears in the log.
    d.Add(0, 0); // a serie without points draws nothing
    d.Serie.DataSet()->SetXOffset(100);
    THelpLine *line = d.Serie.AddHelpLine(std::make_unique<THelpLine>());
    line->Slope = 1; // y = x in data X: display (x + 100, x)
    line->RangeTo = 400;
    // Data X 0 is display (100, 0), pixel (100, 1000). Data X 400 is display (500, 400), pixel
    // (500, 600).
    EXPECT_EQ(d.Painted(), (TLines{"MoveTo 100,1000", "LineTo 500,600"}));
    bool handled = false;
    // Pixel X 300 is data X 200, and y = x gives pixel Y 800 there. (300, 700) is 100 pixels off
    // that line.
    EXPECT_EQ(line->HitTest({300, 800}, handled), line); // drawn through (300, 800)
    EXPECT_EQ(line->HitTest({300, 700}, handled), nullptr);
}

// --- pixels

TEST(SerieDrawing, PixelsOnAQtCanvas)
{
    // 100-pixel axes map data (x, y) to pixel (x, 100 - y), so both points sit on image row 50.
    TAxis x(nullptr, {0, 100}, {100, 100});
    TAxis y(nullptr, {0, 100}, {0, 0});
    for (TAxis *a : {&x, &y}) {
        a->ScaleKind = skNumber;
        a->SetSpan(100);
    }
    TSerie serie;
    serie.SetUseXAxis(&x);
    serie.SetUseYAxis(&y);
    serie.SetPlotRect({0, 0, 100, 100});
    serie.SetColor(clRed);
    serie.LineWidth = 1;
    serie.AddPoint(Pt(10, 50), false);
    serie.AddPoint(Pt(90, 50), false);
    serie.DataSet()->UpdateLimits(nullptr, nullptr);
    auto paint = [&](TSerieDisplayOptions options) {
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        TQtCanvas canvas(painter);
        // The canvas clip stops at X 60, so pixels at X 70 must stay white.
        canvas.SetClipRect({0, 0, 60, 100});
        serie.UseCanvas = &canvas;
        serie.DisplayOptions = options;
        serie.Paint();
        serie.UseCanvas = nullptr;
        return image;
    };
    // The mask drops the alpha byte that QImage::pixel returns, leaving RGB for the comparisons.
    auto pixel = [](const QImage &image, int px, int py) { return image.pixel(px, py) & 0xFFFFFF; };
    const QImage area = paint(doLines | doFill);
    EXPECT_EQ(pixel(area, 30, 50), 0xFF0000u); // the line
    EXPECT_EQ(pixel(area, 30, 80), 0xFF0000u); // the area below it
    EXPECT_EQ(pixel(area, 30, 20), 0xFFFFFFu); // above it
    EXPECT_EQ(pixel(area, 5, 80), 0xFFFFFFu);  // left of the first point
    EXPECT_EQ(pixel(area, 70, 80), 0xFFFFFFu); // beyond the canvas clip

    // shown relative to the first point, with the arrow hanging below it
    serie.SetSyncMode(2);
    const QImage arrow = paint(doLines);
    EXPECT_EQ(pixel(arrow, 30, 50), 0xFF0000u); // the line, moved left by 10
    EXPECT_EQ(pixel(arrow, 55, 50), 0xFF0000u);
    EXPECT_EQ(pixel(arrow, 65, 50), 0xFFFFFFu);
    EXPECT_EQ(pixel(arrow, 0, 56), 0xFF0000u); // the arrow's body in the serie colour
    EXPECT_EQ(pixel(arrow, 1, 53), 0x000000u); // its outline
    EXPECT_EQ(pixel(arrow, 2, 53), 0xFFFFFFu); // transparent around it
    serie.SetUseXAxis(nullptr);
    serie.SetUseYAxis(nullptr);
}

TEST(SerieDrawing, FillsAfterTheCanvasBrushWasLeftClear)
{
    // A colour set on a clear brush makes it solid: bars, areas and stacked
    // bars fill (and stacked bars frame) whatever left the brush clear. The
    // serie is red; the stacked bar's value colour navy.
    enum TClearedBy { ByHand, ByLinearTicks, ByLogarithmicTicks };
    struct TCase
    {
        const char *Name;
        bool Stacked;
        TSerieDisplayOptions Options;
        QPoint At;
        QRgb Colour;
    };
    const std::vector<TCase> cases{
        {"filled bar", false, doBars | doFill, {50, 75}, 0xFF0000},
        {"filled area", false, doFill, {30, 80}, 0xFF0000},
        {"stacked bar", true, doBars | doFill, {50, 80}, 0x000080},
        {"its frame in the serie colour", true, doBars | doFill, {46, 80}, 0xFF0000},
        {"framed stacked bar", true, doBars, {46, 80}, 0x000080},
    };
    for (const TCase &c : cases) {
        for (TClearedBy by : {ByHand, ByLinearTicks, ByLogarithmicTicks}) {
            SCOPED_TRACE(std::string(c.Name) + " cleared by " + std::to_string(by));
            TAxis x(nullptr, {0, 100}, {100, 100});
            TAxis y(nullptr, {0, 100}, {0, 0});
            for (TAxis *a : {&x, &y}) {
                a->ScaleKind = skNumber;
                a->SetSpan(100);
            }
            std::unique_ptr<TSerie> serie;
            if (c.Stacked) {
                auto bars = std::make_unique<TMultibarSeries>();
                bars->SetValueCount(1);
                bars->SetBarColor(0, clNavy);
                // Marker size 2 gives the stacked bar edges 4 pixels to either side of X 50. Pixel
                // 46 is therefore on its frame, and 50 is inside it.
                bars->SetMarkerSize(2); // 4 pixels either side
                auto point = bars->CreatePoint(0, 50, 0);
                static_cast<TMultivaluePoint &>(*point).Values = {40};
                bars->AddPoint(std::move(point), false);
                serie = std::move(bars);
            } else {
                serie = std::make_unique<TSerie>();
                serie->SetMarkerSize(3);
                // A bar needs one point at X 50. An area needs two points, from 10 to 90.
                serie->AddPoint(Pt(c.Options & doBars ? 50 : 10, 50), false);
                if (!(c.Options & doBars))
                    serie->AddPoint(Pt(90, 50), false);
            }
            serie->SetUseXAxis(&x);
            serie->SetUseYAxis(&y);
            serie->SetPlotRect({0, 0, 100, 100});
            serie->SetColor(clRed);
            serie->DisplayOptions = c.Options;

            QImage image(100, 100, QImage::Format_RGB32);
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                TQtCanvas canvas(painter);
                if (by == ByHand) {
                    canvas.Brush.Style = TBrushStyle::bsClear;
                } else {
                    // the ticks go to the axis's own canvas, below the image;
                    // Draw's canvas is another
                    TAxis ticks(&canvas, {0, 120}, {100, 120});
                    ticks.ScaleKind = skNumber;
                    ticks.Logarithmic = by == ByLogarithmicTicks;
                    // Minimum 1 with span 999 gives 1..1000, a range that also works on the
                    // logarithmic axis.
                    ticks.SetMin(1);
                    ticks.SetSpan(999);
                    TRecordingCanvas other;
                    ticks.Draw(other, clBlack, TPoint{});
                    // This checks the premise of the case: drawing the ticks must really have left
                    // the Qt canvas brush clear.
                    ASSERT_EQ(canvas.Brush.Style, TBrushStyle::bsClear);
                }
                serie->UseCanvas = &canvas;
                serie->Paint();
                serie->UseCanvas = nullptr;
            }
            EXPECT_EQ(image.pixel(c.At) & 0xFFFFFF, c.Colour);
            serie->SetUseXAxis(nullptr);
            serie->SetUseYAxis(nullptr);
        }
    }
}

// --- information text

namespace {

// Sets the '.' decimal separator and ':' time separator for the expected texts while the object
// lives, and puts the saved settings back in the destructor.
struct TDotSettings
{
    TDotSettings() : Saved(FormatSettings())
    {
        TFormatSettings dot = Saved;
        dot.DecimalSeparator = '.';
        dot.TimeSeparator = ':';
        SetFormatSettings(dot);
    }
    ~TDotSettings() { SetFormatSettings(Saved); }
    TFormatSettings Saved;
};

// Points 10 and 20 on a number axis.
void AddTwoNumberPoints(TSerie &serie)
{
    serie.SetXKind(1);
    serie.AddPoint(Pt(0, 10), false);
    serie.AddPoint(Pt(1, 20), false);
    // Limits are needed for the maximum, minimum and average lines of the information text.
    serie.DataSet()->UpdateLimits(nullptr, nullptr);
}

} // namespace

TEST(SerieInfoText, CreatedDataWithoutBrowseItem)
{
    TDotSettings dot;
    TSerie serie;
    AddTwoNumberPoints(serie);
    std::string text;
    serie.GetInfoText(false, text);
    // Two points on a number axis. The AUC of 360 fits a trapezoid of (10 + 20) / 2 over one X
    // unit, multiplied by 24. The unit is empty because no Y unit was set.
    EXPECT_EQ(text, "Created\r\nNo of Points: 2\r\nMaximum Value: 20\r\nMinimum Value: 10\r\n"
                    "Average: 15\r\nArea Under Curve (AUC): 360 []*hours\r\n"
                    "The series has no offset\r\n");
    // a browse item that names no file changes nothing
    serie.DataSet()->SetBrowseItem(std::make_unique<TBrowseItem>());
    std::string withItem;
    serie.GetInfoText(false, withItem);
    EXPECT_EQ(withItem, text);
    serie.DataSet()->SetBrowseItem(nullptr);
    // computed from other data sets; the limits without the Y offset
    TKVLDataSet *other = TKVLDataSet::Create();
    serie.DataSet()->SubDataSets.push_back(other);
    // The expected maximum 20 and minimum 10 show that this Y offset of 5 does not enter the
    // limits.
    serie.DataSet()->SetYOffset(5);
    serie.GetInfoText(true, text);
    EXPECT_EQ(text.rfind(
                  "Calculated\r\nNo of Points: 2\r\nMaximum Value: 20\r\nMinimum Value: 10\r\n", 0),
              0u)
        << text;
    serie.DataSet()->SubDataSets.clear();
    other->Destroy();
}

// A data set read from a file names its patient, parameter and the file, or
// the registered patient instead of the file.
TEST(SerieInfoText, FileItemNamesPatientParameterAndFile)
{
    TDotSettings dot;
    TSerie serie;
    AddTwoNumberPoints(serie);
    serie.DataSet()->SetYUnit("mmHg");
    auto item = std::make_unique<TSingleFileVariable>();
    item->PatientInfo().PatientText = "Nova Tess";
    item->ParameterInfo().SetParameterName("ABP");
    item->ParameterInfo().SetParamExtraName("S");
    item->ParameterInfo().SetMeasurementPlace("Radial");
    item->SetPath("/data/990001/");
    item->SetFileName("Quorvitane.pil");
    // The raw pointer is kept before the item moves into the data set, so the patient can be
    // registered later.
    TSingleFileVariable *file = item.get();
    serie.DataSet()->SetBrowseItem(std::move(item));

    std::string text;
    serie.GetInfoText(false, text);
    EXPECT_EQ(text, "Patient: Nova Tess\r\nParameter: ABP S\r\nUnit: mmHg\r\n"
                    "Measurement Place: Radial\r\nFrom File: /data/990001/Quorvitane.pil\r\n"
                    "No of Points: 2\r\nMaximum Value: 20\r\nMinimum Value: 10\r\n"
                    "Average: 15\r\nArea Under Curve (AUC): 360 mmHg*hours\r\n"
                    "The series has no offset\r\n");

    // Once the patient is registered, a "From Registered Patient No" line takes the place of the
    // file line.
    file->PatientInfo().Registered = 1;
    file->PatientInfo().RegisteredNumber = 42;
    serie.GetInfoText(false, text);
    EXPECT_NE(text.find("Measurement Place: Radial\r\nFrom Registered Patient No: 42\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("From File"), std::string::npos) << text;
}

TEST(SerieInfoText, OffsetsAndTimes)
{
    TDotSettings dot;
    struct TCase
    {
        double Offset;
        std::string Line;
    };
    // Offsets are in days: 1.25 days is 1 day plus 06:00:00. Whole days are not cut at the int32
    // range, and values past the int64 range, infinity included, show as INT64_MAX days.
    const std::vector<TCase> cases{
        {-1.25, "The series is moved 1 days 06:00:00 earlier"},
        {1.25, "The series is moved 1 days 06:00:00 later"},
        {0.5, "The series is moved 0 days 12:00:00 later"},
        // whole days beyond the Int32 range, and beyond the Int64 range
        {-3e9, "The series is moved 3000000000 days 00:00:00 earlier"},
        {1e300, "The series is moved 9223372036854775807 days"},
        {std::numeric_limits<double>::infinity(), "The series is moved 9223372036854775807 days"},
        // not a number: no offset line at all
        {std::nan(""), ""},
    };
    for (const TCase &c : cases) {
        TSerie serie;
        serie.SetXKind(1);
        serie.AddPoint(Pt(0, 1), false);
        serie.DataSet()->SetXOffset(c.Offset);
        std::string text;
        serie.GetInfoText(false, text);
        const std::size_t at = text.find("The series");
        if (c.Line.empty()) {
            EXPECT_EQ(at, std::string::npos) << text;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << c.Offset;
        EXPECT_EQ(text.substr(at, c.Line.size()), c.Line) << c.Offset;
    }

    // date and elapsed X: the times without the offset and the span
    TSerie dates;
    // Kind 0 takes X as dates. First and Last show the points without the offset of 2. The span of
    // 1.5 days prints as "1  12:00:00".
    dates.SetXKind(0);
    dates.AddPoint(Pt(45000.25, 1), false);
    dates.AddPoint(Pt(45001.75, 2), false);
    dates.DataSet()->SetXOffset(2);
    dates.DataSet()->UpdateLimits(nullptr, nullptr);
    std::string text;
    dates.GetInfoText(false, text);
    EXPECT_NE(text.find("First Time: " + DateTimeText(45000.25) + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("Last Time: " + DateTimeText(45001.75) + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("Total Interval: 1  12:00:00\r\n"), std::string::npos) << text;
    TSerie elapsed;
    // For elapsed X, 0.25 prints as 0 days 06:00:00, 2.5 as 2 days 12:00:00, and their difference
    // of 2.25 as 2 days 06:00:00.
    elapsed.SetXKind(3);
    elapsed.DataSet()->SetFlags(0);
    elapsed.AddPoint(Pt(0.25, 1), false);
    elapsed.AddPoint(Pt(2.5, 2), false);
    elapsed.DataSet()->UpdateLimits(nullptr, nullptr);
    elapsed.GetInfoText(false, text);
    EXPECT_NE(text.find("First Time: 0  06:00:00\r\nLast Time: 2  12:00:00\r\n"
                        "Total Interval: 2  06:00:00\r\n"),
              std::string::npos)
        << text;
}

// --- values from any file

TEST(SerieDrawing, ExtremeValuesNeitherOverflowNorLoop)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    // Zero, near-limit doubles, both infinities, NaN, the int32 maximum, and a value below the
    // int32 minimum.
    const std::vector<double> values{0, 1e308, -1e308, inf, -inf, nan, 2147483647.0, -5e9};
    for (bool logarithmic : {false, true}) {
        // Each value set is run with no offset, a NaN offset, and offsets far beyond the pixel and
        // int32 ranges.
        for (double offset : {0.0, nan, 1e300, -3e9}) {
            TDrawing<TSerie> d;
            d.XAxis.Logarithmic = logarithmic;
            d.YAxis.Logarithmic = logarithmic;
            d.Serie.PointMarker = pmStar;
            // Every display option, the largest marker size and line width, and a moving average.
            // Together they send the values through every drawing path at once.
            d.Serie.DisplayOptions = 255;
            d.Serie.SetMarkerSize(INT32_MAX);
            d.Serie.SetMovingAverageCount(2);
            d.Serie.LineWidth = INT32_MAX;
            for (std::size_t i = 0; i < values.size(); ++i)
                d.Add(values[i], values[values.size() - 1 - i]);
            d.Serie.AddPoint(std::make_unique<TInfinitePoint>(nan, inf), false);
            d.Serie.AddPoint(std::make_unique<TEventPoint>(inf, nan), false);
            d.Serie.DataSet()->AddControlPoint(std::make_unique<TRecordDelimiterPoint>(nan, 0));
            d.Serie.DataSet()->SetXOffset(offset);
            d.Serie.DataSet()->SetYOffset(offset);
            d.Limits();
            d.Serie.SetSyncMode(2);
            d.Serie.DataSet()->SelectedPoints.push_back(d.Serie.DataSet()->First());
            d.Serie.SetPercentMode(true);
            THelpLine *line = d.Serie.AddHelpLine(std::make_unique<THelpLine>());
            // A slope of 1e308 puts the help line's pixels far outside any int32.
            line->Slope = 1e308;
            // No expectation follows. The test passes when the painting, hit tests and texts
            // return at all.
            d.Painted();
            bool handled = false;
            for (TPoint at : {TPoint{0, 0}, TPoint{INT32_MAX, INT32_MAX}, TPoint{INT32_MIN, 0}})
                d.Serie.HitTest(at, handled);
            std::string text;
            d.Serie.GetInfoText(false, text);
            // The offset itself, NaN included, serves as the position whose value text is asked
            // for.
            d.Serie.GetValueText(text, offset);
            d.Serie.DataSet()->SelectedPoints.clear();
        }
    }
}
