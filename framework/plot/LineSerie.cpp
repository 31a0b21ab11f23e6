/*
 * Draws a data set as markers, bars, lines, steps or a filled area, adding a moving average, an
 * average line, the selected points and the help lines, and answers value, text and area queries
 * that read the curve the same way. Every drawing goes through PointToScreen, which in percent
 * mode recomputes the pixel Y from the value as a percent of the data set's reference value.
 * Settings follow the base's and end with each help line's own folding. On reading, tag 159 makes
 * a new help line the reader's current object, so its tags reach it. THistogramSerie requires a
 * histogram data set, reports no area, and its text gives the share of the total Y at or below a
 * position.
 */
#include "framework/plot/LineSerie.h"

#include "framework/plot/Axis.h"
#include "framework/plot/DataSetVariants.h"
#include "framework/plot/HelpLines.h"
#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiWriter.h"
#include "framework/utility/Format.h"
#include "framework/utility/KVLFunc.h"
#include "framework/utility/Numeric.h"

#include <algorithm>
#include <optional>
#include <utility>

TSerie::TSerie(TKVLDataSet *dataSet) : TSerieObject(dataSet)
{
    // A LineWidth of 0 makes painting fall back on DefaultLineWidth.
    LineWidth = 0;
    PointMarker = pmCube;
    SetMovingAverageCount(10);
}

TSerie::~TSerie()
{
    helpLines_.clear();
}

std::unique_ptr<TSerieObject> TSerie::NewOfSameClass(TKVLDataSet *dataSet) const
{
    return std::make_unique<TSerie>(dataSet);
}

std::unique_ptr<TObject> TSerie::CreateNew() const
{
    return std::make_unique<TSerie>(nullptr);
}

THelpLine *TSerie::AddHelpLine(std::unique_ptr<THelpLine> line)
{
    if (!line)
        return nullptr;
    // Pointing the line at this serie lets it draw and hit-test with this serie's conversions.
    line->HelpLineSerie = this;
    helpLines_.push_back(std::move(line));
    return helpLines_.back().get();
}

void TSerie::ClearHelpLines()
{
    helpLines_.clear();
}

void TSerie::SetPercentMode(bool value)
{
    percentMode_ = value;
    // Observers are told even when the mode is unchanged.
    if (DataSet())
        DataSet()->Notify(dsReferenceChanged, nullptr);
}

void TSerie::AssignTo(TPersistent &dest) const
{
    TSerieObject::AssignTo(dest);
    auto *target = dynamic_cast<TSerie *>(&dest);
    // Assigning to itself is skipped, because ClearHelpLines would empty the list the loop below
    // copies from.
    if (!target || target == this)
        return;
    target->SetPercentMode(percentMode_);
    target->SetMovingAverageCount(movingAverageCount_);
    target->ClearHelpLines();
    for (const auto &line : helpLines_) {
        // NewOfSameClass keeps a help line's own class in the copy.
        std::unique_ptr<THelpLine> copy = line->NewOfSameClass();
        copy->Assign(*line);
        target->AddHelpLine(std::move(copy));
    }
}

void TSerie::ReadTag(int32_t tag, TLumiReader &reader)
{
    switch (tag) {
    case 31:
        SetPercentMode(reader.ReadBool() != 0);
        return;
    case 32: {
        const double value = reader.ReadDouble();
        // Without a data set the reference value is read and then dropped.
        if (DataSet())
            DataSet()->SetReferenceValue(value);
        return;
    }
    case 69:
        SetMovingAverageCount(reader.ReadInt());
        return;
    case 159: {
        // the help line's records follow inside its folding, while it is
        // the reader's current object
        THelpLine *line = AddHelpLine(std::make_unique<THelpLine>());
        reader.BeginFolding(159);
        reader.SetCurrentObject(line);
        return;
    }
    default:
        // Tags 31, 32, 69 and 159 are taken by the serie even while a help line is current; every
        // other tag goes to that help line.
        if (auto *line = dynamic_cast<THelpLine *>(reader.CurrentObject())) {
            line->ReadTag(tag, reader);
            return;
        }
        TSerieObject::ReadTag(tag, reader);
    }
}

void TSerie::WriteSettings(TLumiWriter &writer) const
{
    TSerieObject::WriteSettings(writer);
    // Writes 0 when the serie has no Y axis.
    writer.WriteInt(13, UseYAxis() ? UseYAxis()->AxisID : 0);
    writer.WriteBool(31, percentMode_);
    // 100 is written when there is no data set, the same default that Reference uses.
    writer.WriteDouble(32, DataSet() ? DataSet()->ReferenceValue() : 100.0);
    writer.WriteInt(69, movingAverageCount_);
    // Each help line writes its own folding 159, which ReadTag reads back as a new help line.
    for (const auto &line : helpLines_)
        line->Save(writer);
}

// --- drawing

namespace {

// Whether the segment meets the rectangle, its edges included.
bool SegmentMeets(double x1, double y1, double x2, double y2, double left, double top, double right,
                  double bottom)
{
    // Narrows the segment's parameter range [0, 1] to the part inside each axis's band. For X from
    // 0 to 10 with left 4 and right 6, a = 0.4 and b = 0.6 leave t in [0.4, 0.6].
    double t0 = 0;
    double t1 = 1;
    auto axis = [&](double p1, double p2, double low, double high) {
        // A segment with no extent on this axis meets the band only if its fixed coordinate lies
        // within low to high.
        if (p1 == p2)
            return !(low > p1 || high < p1);
        double a = (low - p1) / (p2 - p1);
        double b = (high - p1) / (p2 - p1);
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        return true;
    };
    if (!axis(x1, x2, left, right) || !axis(y1, y2, top, bottom))
        return false;
    return t0 <= t1 && t0 <= 1;
}

bool IsInfinite(const TXYPoint &point)
{
    return dynamic_cast<const TInfinitePoint *>(&point) != nullptr;
}

// A coordinate of a filled quadrilateral, kept within 16 bits.
int32_t RegionCoordinate(int32_t v)
{
    // Out-of-range values are pulled to one inside the limit: 40000 becomes 32766 and -40000
    // becomes -32766.
    if (v >= 32767)
        return 32766;
    if (v <= -32767)
        return -32766;
    return v;
}

} // namespace

void TSerie::Paint(TCanvas &canvas, TColor color)
{
    TSerieObject::Paint(canvas, color);
    TKVLDataSet *dataSet = DataSet();
    if (!dataSet || !UseXAxis() || dataSet->Count() == 0)
        return;
    canvas.Pen.Width = LineWidth > 0 ? LineWidth : DefaultLineWidth;
    canvas.Pen.Color = color;
    int32_t first = 0;
    int32_t last = -1;
    GetPaintRange(first, last);
    const uint8_t options = DisplayOptions;
    bool markers = (options & doMarkers) != 0;
    // Auto markers show when the axis has more than 5 pixels per point interval (500 pixels over
    // 50 points: 500 > 250), when the first point is a standard deviation point, or when no lines,
    // steps or bars are drawn.
    if (options & doAutoMarkers)
        markers = int64_t(UseXAxis()->GetLength()) > 5 * (int64_t(last) - first) ||
                  FirstIsStdDevPoint() || !(options & (doLines | doSteps | doBars));
    const int32_t gap = markers ? ClampToInt32(2.0 * MarkerSize()) : 0;
    if (options & doBars) {
        canvas.Brush.SetColor(color);
        PaintBars(canvas, first, last, gap);
    }
    // A fill without bars is drawn by PaintLines; with bars, the bars themselves are filled.
    if ((options & (doLines | doSteps)) || ((options & doFill) && !(options & doBars)))
        PaintLines(canvas, color, first, last, gap);
    if (options & doMovingAverage)
        PaintMovingAverage(canvas);
    if (options & doAverageLine)
        PaintAverageLine(canvas);
    // In percent mode the selected points are drawn again, with a marker enlarged by one pixel.
    if (percentMode_ && !dataSet->SelectedPoints.empty()) {
        const int64_t size = int64_t(MarkerSize()) + 1;
        canvas.Pen.Width = Px(size / 2);
        for (const TXYPoint *point : dataSet->SelectedPoints)
            if (point)
                PaintPoint(canvas, *point, Px(size));
    }
    if (!helpLines_.empty()) {
        // Help lines are dotted and 1 pixel wide; the styles are set back to solid afterwards.
        canvas.Brush.Style = TBrushStyle::bsClear;
        canvas.Pen.Style = TPenStyle::psDot;
        canvas.Pen.Width = 1;
        for (const auto &line : helpLines_)
            line->DrawOn(canvas);
        canvas.Pen.Style = TPenStyle::psSolid;
        canvas.Brush.Style = TBrushStyle::bsSolid;
    }
}

void TSerie::PaintBars(TCanvas &canvas, int32_t first, int32_t last, int32_t gap)
{
    const TKVLDataSet &dataSet = *DataSet();
    const TRect &clip = ClipRect();
    const int64_t w = MarkerSize();
    const bool fill = (DisplayOptions & doFill) != 0;
    for (int32_t i = first; i <= last; ++i) {
        const TXYPoint &point = *dataSet.Items(std::size_t(i));
        int32_t px = 0, py = 0, pb = 0;
        PointToScreen(px, py, point.OrdinalNo, point.XValue, point.YValue);
        // pb is the pixel Y of value 0 at the same X, so each bar spans from its point to the zero
        // line.
        PointToScreen(px, pb, point.OrdinalNo, point.XValue, 0);
        if (fill) {
            // a bar below the zero line reaches from the line down to its
            // point; the rectangle from the point to the line would be
            // empty and the value would not show at all
            TRect bar;
            // The right edge + 1 makes the filled bar 2w + 1 pixels wide, centred on px.
            if (CutToClip(bar, px - w, std::min(py, pb), px + w + 1, std::max(py, pb), clip))
                canvas.FillRect(bar);
            continue;
        }
        const int32_t left = Px(px - w);
        const int32_t right = Px(px + w);
        // The outline's top is drawn as two halves running toward px, with gap modes 2 and 1; the
        // sides and bottom are drawn without a gap.
        DrawClippedLine(canvas, left, py, px, py, clip, gap, 2);
        DrawClippedLine(canvas, left, py, left, pb, clip, 0, 0);
        DrawClippedLine(canvas, left, pb, right, pb, clip, 0, 0);
        DrawClippedLine(canvas, right, py, right, pb, clip, 0, 0);
        DrawClippedLine(canvas, right, py, px, py, clip, gap, 1);
    }
}

void TSerie::PaintLines(TCanvas &canvas, TColor color, int32_t first, int32_t last, int32_t gap)
{
    const TKVLDataSet &dataSet = *DataSet();
    const TRect &clip = ClipRect();
    const auto &controls = dataSet.ControlPoints();
    std::size_t control = 0;
    auto controlX = [&]() -> std::optional<double> {
        if (control < controls.size())
            return GetPointX(*controls[control]);
        return std::nullopt;
    };
    canvas.Brush.SetColor(color);
    const int64_t length = UseXAxis()->GetLength();
    // Dense means more than 3 points per axis pixel, using integer division: 400 points over 100
    // pixels gives 4 and is dense, while 399 gives 3 and is not.
    const bool dense = length != 0 && (int64_t(last) - first) / length > 3;
    const bool steps = (DisplayOptions & doSteps) != 0;
    const bool lines = (DisplayOptions & doLines) != 0;
    const bool fill = (DisplayOptions & doFill) != 0;
    // consecutive pairs in one pixel column make one vertical line
    bool pending = false;
    // runX at -32767 means no run is open.
    int32_t runX = -32767, runLow = 0, runHigh = 0;
    auto flush = [&] {
        if (pending)
            DrawClippedLine(canvas, runX, runLow, runX, runHigh, clip, 0, 0);
        pending = false;
        runX = -32767;
    };
    auto drawPair = [&](const TXYPoint &p, const TXYPoint &q, int32_t px1, int32_t py1, int32_t px2,
                        int32_t py2) {
        if (steps) {
            DrawClippedLine(canvas, px1, py1, px2, py1, clip, gap, 1);
            DrawClippedLine(canvas, px2, py1, px2, py2, clip, gap, 2);
        }
        if (lines)
            DrawClippedLine(canvas, px1, py1, px2, py2, clip, gap, 3);
        if (fill) {
            int32_t ignored = 0, pb1 = 0, pb2 = 0;
            PointToScreen(ignored, pb1, p.OrdinalNo, p.XValue, 0);
            PointToScreen(ignored, pb2, q.OrdinalNo, q.XValue, 0);
            // With steps, the quadrilateral's right top edge stays at py1, because the step holds
            // its level up to the next point.
            auto c = RegionCoordinate;
            canvas.FillPolygon({{c(px1), c(py1)},
                                {c(px1), c(pb1)},
                                {c(px2), c(pb2)},
                                {c(px2), c(steps ? py1 : py2)}},
                               clip);
        }
    };
    // a pair's second point is the next pair's first: its pixel and kind
    // are worked out once
    bool known = false;
    int32_t px1 = 0, py1 = 0;
    // first < last is checked so that no item is read when the range has at most one point.
    bool pInfinite = first < last && IsInfinite(*dataSet.Items(std::size_t(first)));
    for (int32_t i = first; i < last; ++i) {
        const TXYPoint &p = *dataSet.Items(std::size_t(i));
        const TXYPoint &q = *dataSet.Items(std::size_t(i) + 1);
        const bool qInfinite = IsInfinite(q);
        // known is set again only at the end of a pair that was drawn, so after a skipped pair p's
        // pixel is worked out afresh.
        const bool wasKnown = std::exchange(known, false);
        const bool infinite = std::exchange(pInfinite, qInfinite);
        const double xp = GetPointX(p);
        const double xq = GetPointX(q);
        // Control points lying before p are passed over, so the boundary test below sees the next
        // one at or after p.
        while (controlX() && *controlX() < xp)
            ++control;
        if (const std::optional<double> cx = controlX(); cx && xp <= *cx && *cx < xq) {
            // a record boundary lies between the two points: no line
            if (dense)
                flush();
            PaintPoint(canvas, p, MarkerSize());
            PaintPoint(canvas, q, MarkerSize());
            continue;
        }
        // An infinite point on either side breaks the line; an infinite p is drawn instead as a
        // vertical line across the whole height.
        if (infinite || qInfinite) {
            if (dense)
                flush();
            if (infinite) {
                int32_t px = 0, py = 0;
                PointToScreen(px, py, p.OrdinalNo, p.XValue, p.YValue);
                DrawClippedLine(canvas, px, 32766, px, -32766, clip, gap, 3);
            }
            continue;
        }
        if (!wasKnown)
            PointToScreen(px1, py1, p.OrdinalNo, p.XValue, p.YValue);
        int32_t px2 = 0, py2 = 0;
        PointToScreen(px2, py2, q.OrdinalNo, q.XValue, q.YValue);
        // In dense mode, consecutive pairs in one pixel column collect their Y extent. The run is
        // drawn when a pair lands in another column, when the line breaks, or at the last pair.
        if (dense && px1 == px2) {
            if (!pending) {
                pending = true;
                runX = px1;
                runLow = std::min(py1, py2);
                runHigh = std::max(py1, py2);
            } else {
                runLow = std::min({runLow, py1, py2});
                runHigh = std::max({runHigh, py1, py2});
            }
            // The last pair flushes the run, because nothing is drawn after the loop.
            if (i == last - 1)
                flush();
        } else {
            if (dense)
                flush();
            drawPair(p, q, px1, py1, px2, py2);
        }
        px1 = px2;
        py1 = py2;
        known = true;
    }
    // With steps, the last point's level runs on to the clip's right edge unless its Y is 0; last
    // >= 0 rules out an empty range.
    if (steps && last >= 0) {
        const TXYPoint &point = *dataSet.Items(std::size_t(last));
        if (point.YValue != 0) {
            int32_t px = 0, py = 0;
            PointToScreen(px, py, point.OrdinalNo, point.XValue, point.YValue);
            DrawClippedLine(canvas, px, py, clip.Right, py, clip, gap, 1);
        }
    }
}

void TSerie::PaintMovingAverage(TCanvas &canvas)
{
    canvas.Pen.Width = LineWidth > 0 ? LineWidth : DefaultLineWidth;
    const int32_t n = movingAverageCount_;
    // A count of 0 or less draws no moving average.
    if (n <= 0)
        return;
    const auto &points = DataSet()->Points();
    const std::size_t count = std::size_t(n);
    const std::size_t half = count / 2;
    long double sum = 0;
    int32_t lastX = 0, lastY = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // sum holds the last count Y values: each new value is added and the one count places back
        // is taken off.
        sum += points[i]->YValue;
        if (i >= count)
            sum -= points[i - count]->YValue;
        // the first average is complete at N - 1; the one at N is not drawn
        if (i + 1 < count || i == count)
            continue;
        const double average = static_cast<double>(sum / n);
        double ordinal = 0;
        double x = 0;
        // An odd N is plotted at the window's centre point (N = 5, i = 4 gives points[2]). An even
        // N is plotted halfway between the two middle points (N = 4, i = 3 gives points[1] and
        // points[2]).
        if (count % 2 == 1) {
            const TXYPoint &centre = *points[i - half];
            ordinal = centre.OrdinalNo;
            x = centre.XValue;
        } else {
            const TXYPoint &a = *points[i - half];
            const TXYPoint &b = *points[i - half + 1];
            ordinal = (double(a.OrdinalNo) + b.OrdinalNo) / 2;
            x = a.XValue / 2 + b.XValue / 2;
        }
        int32_t px = 0, py = 0;
        PointToScreen(px, py, ordinal, x, average);
        // At i = count - 1 only the start point is set; from count + 1 on, each average is joined
        // to the one before it.
        if (i + 1 > count)
            DrawClippedLine(canvas, lastX, lastY, px, py, ClipRect(), 0, 0);
        lastX = px;
        lastY = py;
    }
}

void TSerie::PaintAverageLine(TCanvas &canvas)
{
    TKVLDataSet &dataSet = *DataSet();
    // A horizontal line at the data set's average, from MinX to MaxX.
    TXYPoint point(dataSet.MinX, dataSet.Average());
    point.OrdinalNo = dataSet.MinOrdinal;
    int32_t px1 = 0, py1 = 0, px2 = 0, py2 = 0;
    PointToScreen(px1, py1, point.OrdinalNo, point.XValue, point.YValue);
    point.XValue = dataSet.MaxX;
    point.OrdinalNo = dataSet.MaxOrdinal;
    PointToScreen(px2, py2, point.OrdinalNo, point.XValue, point.YValue);
    DrawClippedLine(canvas, px1, py1, px2, py2, ClipRect(), 0, 0);
}

TObject *TSerie::HitTest(TPoint point, bool &handled)
{
    if (TObject *hit = TSerieObject::HitTest(point, handled))
        return hit;
    const TKVLDataSet *dataSet = DataSet();
    if (!dataSet || dataSet->Count() == 0)
        return nullptr;
    // A hit means the curve comes within 3 pixels of the pointer, in a 7 by 7 box.
    const double left = double(point.X) - 3, right = double(point.X) + 3;
    const double top = double(point.Y) - 3, bottom = double(point.Y) + 3;
    const bool steps = (DisplayOptions & doSteps) != 0;
    const bool lines = (DisplayOptions & doLines) != 0;
    if (steps || lines) {
        const auto &points = dataSet->Points();
        int32_t x1 = 0, y1 = 0;
        PointToScreen(x1, y1, points[0]->OrdinalNo, points[0]->XValue, points[0]->YValue);
        for (std::size_t i = 1; i < points.size(); ++i) {
            int32_t x2 = 0, y2 = 0;
            PointToScreen(x2, y2, points[i]->OrdinalNo, points[i]->XValue, points[i]->YValue);
            if ((x2 > left && x1 < right) || (x2 < left && x1 > right)) {
                // A step is tested as its horizontal part at the first point's level, then its
                // vertical part at the second point's X.
                if (steps && (SegmentMeets(x1, y1, x2, y1, left, top, right, bottom) ||
                              SegmentMeets(x2, y1, x2, y2, left, top, right, bottom)))
                    return this;
                if (lines && SegmentMeets(x1, y1, x2, y2, left, top, right, bottom))
                    return this;
            }
            x1 = x2;
            y1 = y2;
        }
    }
    // Help lines are tried only after the curve itself.
    for (const auto &line : helpLines_)
        if (TObject *hit = line->HitTest(point, handled))
            return hit;
    return nullptr;
}

// --- percent mode

namespace {

double Reference(const TKVLDataSet *dataSet)
{
    return dataSet ? dataSet->ReferenceValue() : 100.0;
}

} // namespace

double TSerie::GetDisplayY(const TXYPoint &point) const
{
    // With reference 200, a Y of 50 is shown as 25 percent.
    if (percentMode_)
        return 100 * point.YValue / Reference(DataSet());
    return TSerieObject::GetDisplayY(point);
}

void TSerie::SetDisplayY(TXYPoint &point, double y) const
{
    if (percentMode_)
        point.YValue = Reference(DataSet()) * y / 100;
    else
        TSerieObject::SetDisplayY(point, y);
}

double TSerie::GetMaxY() const
{
    const TKVLDataSet *dataSet = DataSet();
    if (!percentMode_ || !dataSet)
        return TSerieObject::GetMaxY();
    const double r = dataSet->ReferenceValue();
    // A negative reference reverses the order, so the highest percent comes from MinY. With r =
    // -50 and MinY = -100, the result is -100 * 100 / -50 = 200 (taking a YOffset of 0).
    const double y = r >= 0 ? dataSet->MaxY : dataSet->MinY;
    return (y + dataSet->YOffset()) * 100 / r;
}

double TSerie::GetMinY() const
{
    const TKVLDataSet *dataSet = DataSet();
    if (!percentMode_ || !dataSet)
        return TSerieObject::GetMinY();
    const double r = dataSet->ReferenceValue();
    const double y = r >= 0 ? dataSet->MinY : dataSet->MaxY;
    return (y + dataSet->YOffset()) * 100 / r;
}

void TSerie::PointToScreen(int32_t &px, int32_t &py, double ordinal, double x, double y) const
{
    TSerieObject::PointToScreen(px, py, ordinal, x, y);
    if (percentMode_ && UseYAxis()) {
        const TKVLDataSet *dataSet = DataSet();
        const double xOffset = dataSet ? dataSet->XOffset() : 0;
        const double yOffset = dataSet ? dataSet->YOffset() : 0;
        // Only py is replaced; px from the base stays. The Y offset is added before the value is
        // turned into a percent.
        py = UseYAxis()->ValueToPixelY(x + xOffset, (y + yOffset) * 100 / Reference(dataSet));
    }
}

// --- values

double TSerie::GetValueAt(bool raw, bool &interpolated, double x, bool &found)
{
    auto value = [&](const TXYPoint &p) { return raw ? p.YValue : GetDisplayY(p); };
    const bool steps = (DisplayOptions & doSteps) != 0;
    const bool lines = (DisplayOptions & doLines) != 0;
    // Without lines or steps, the base's answer stands.
    if (!steps && !lines)
        return TSerieObject::GetValueAt(raw, interpolated, x, found);
    TXYPoint *before = nullptr;
    TXYPoint *after = nullptr;
    int32_t beforeIndex = 0;
    int32_t afterIndex = 0;
    FindBracket(before, after, x, beforeIndex, afterIndex);
    // On steps, the value holds at the level of the bracket's earlier point.
    if (steps) {
        if (before)
            return value(*before);
        // exactly at the first point the first step begins: its level, not
        // the 0 before the curve
        if (after && GetPointX(*after) == DisplayToDataX(x))
            return value(*after);
        return 0;
    }
    if (before && after) {
        if (before == after)
            return value(*before);
        const double dataX = DisplayToDataX(x);
        const double xa = GetPointX(*before);
        const double xb = GetPointX(*after);
        // equal X of two neighbours: no slope between them
        if (xb == xa)
            return value(*before);
        // Linear interpolation: before at X 0 with value 10, after at X 4 with value 30, and data
        // X 1 give 10 + 20 * 1 / 4 = 15.
        return value(*before) + (value(*after) - value(*before)) * (dataX - xa) / (xb - xa);
    }
    if (before)
        return value(*before);
    if (after)
        return value(*after);
    return 0;
}

void TSerie::GetValueText(std::string &text, double x)
{
    TXYPoint *before = nullptr;
    TXYPoint *after = nullptr;
    int32_t beforeIndex = 0;
    int32_t afterIndex = 0;
    FindBracket(before, after, x, beforeIndex, afterIndex);
    // A special point on either side of x gives the text "- - -" instead of a number.
    if (dynamic_cast<TSpecialPoint *>(before) || dynamic_cast<TSpecialPoint *>(after)) {
        text = "- - -";
        return;
    }
    bool interpolated = false;
    bool found = false;
    const double v = ValueAt(false, interpolated, x, found);
    text = Format("%4.4g", {v});
    if (percentMode_) {
        const double raw = ValueAt(true, interpolated, x, found);
        // In percent mode the raw Y value follows the percent, in parentheses.
        text = Format("%s %% (%4.4g)", {text, raw});
    }
}

bool TSerie::GetAreaUnderCurve(double &area, double xFrom, double xTo)
{
    const TKVLDataSet *dataSet = DataSet();
    long double sum = 0;
    const bool steps = (DisplayOptions & doSteps) != 0;
    if (dataSet) {
        const auto &points = dataSet->Points();
        for (std::size_t i = 1; i < points.size(); ++i) {
            const long double x1 = GetDisplayX(*points[i - 1]);
            const long double x2 = GetDisplayX(*points[i]);
            const long double y1 = GetDisplayY(*points[i - 1]);
            const long double y2 = GetDisplayY(*points[i]);
            // Segments lying wholly outside [xFrom, xTo] add nothing.
            if (x2 < xFrom || x1 > xTo)
                continue;
            if (xFrom <= x1 && x2 <= xTo) {
                // The trapezoid area is multiplied by 24; with steps, the left height is used. X
                // from 0 to 1 with Y values 2 and 4 adds 1 * 24 * 3 = 72, or 48 with steps.
                sum += steps ? (x2 - x1) * 24 * y1 : (x2 - x1) * 24 * (y1 + y2) / 2;
                continue;
            }
            // here x1 < xFrom <= x2 or x1 <= xTo < x2: x2 - x1 is not 0
            long double xa = x1, ya = y1, xb = x2, yb = y2;
            if (x1 < xFrom) {
                xa = xFrom;
                // Y is interpolated at the cut: X from 0 to 4 with Y from 10 to 30 and xFrom 1
                // give ya = 15. A step still uses y1.
                ya = y1 + (y2 - y1) * (xFrom - x1) / (x2 - x1);
            }
            if (x2 > xTo) {
                xb = xTo;
                yb = y2 + (y1 - y2) * (x2 - xTo) / (x2 - x1);
            }
            sum += steps ? (xb - xa) * 24 * y1 : (xb - xa) * 24 * (ya + yb) / 2;
        }
    }
    area = static_cast<double>(sum);
    // The result is always true, even without a data set, when the area is 0.
    return true;
}

// --- THistogramSerie

namespace {

TKVLDataSet *HistogramDataSet(TKVLDataSet *dataSet)
{
    // Null creates a new histogram data set; any other class throws, so the serie is never built
    // on it.
    if (!dataSet)
        return THistogramDataSet::Create();
    if (!dynamic_cast<THistogramDataSet *>(dataSet))
        throw Exception("Exception:Not a HistogramDataSet!");
    return dataSet;
}

} // namespace

THistogramSerie::THistogramSerie(TKVLDataSet *dataSet) : TSerie(HistogramDataSet(dataSet)) {}

std::unique_ptr<TSerieObject> THistogramSerie::NewOfSameClass(TKVLDataSet *dataSet) const
{
    return std::make_unique<THistogramSerie>(dataSet);
}

std::unique_ptr<TObject> THistogramSerie::CreateNew() const
{
    return std::make_unique<THistogramSerie>(nullptr);
}

bool THistogramSerie::GetAreaUnderCurve(double &, double, double)
{
    return false;
}

void THistogramSerie::GetValueText(std::string &text, double x)
{
    const TKVLDataSet *dataSet = DataSet();
    long double below = 0;
    long double total = 0;
    if (dataSet) {
        const double xOffset = dataSet->XOffset();
        const double yOffset = dataSet->YOffset();
        for (const auto &point : dataSet->Points()) {
            const long double y = (long double)point->YValue + yOffset;
            total += y;
            // A bin counts toward below when its X plus the X offset is at or below x.
            if (GetPointX(*point) + xOffset <= x)
                below += y;
        }
    }
    double share = 0;
    // A total of 0 shows both the share and below as 0. Y values 2, 3 and 5, with the first two at
    // or below x, give below 5, total 10 and a share of 50.
    if (total == 0)
        below = 0;
    else
        share = static_cast<double>(100 * below / total);
    text = Format(" %3.0f%s (%4.2f/%4.2f hours)",
                  {share, "%", static_cast<double>(below), static_cast<double>(total)});
}
