/*
 * Implements the base serie: a curve whose points live in a shared data set held through dataSet_,
 * drawn against an X and a Y axis that it registers with and unregisters from. X values pass
 * through DataToDisplayX and DisplayToDataX, which add the data set's X offset and, when Shifted,
 * take away the sync position; PointToScreen turns a point's ordinal, X and Y into pixels through
 * the axes. The searches binary-search the sorted points in data X, and Paint uses them to choose
 * which markers to draw inside clipRect_. Save writes a folding holding WriteSettings, ReadTag
 * reads records back by tag, and a file-local registry maps record types to constructors.
 */
#include "framework/plot/Series.h"

#include "framework/browser/BrowseKinds.h"
#include "framework/plot/Axis.h"
#include "framework/plot/SyncArrow.h"
#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiWriter.h"
#include "framework/stream/RawFields.h"
#include "framework/utility/DateTime.h"
#include "framework/utility/DateTimeTexts.h"
#include "framework/utility/Format.h"
#include "framework/utility/KVLFunc.h"
#include "framework/utility/Numeric.h"
#include "framework/utility/Random.h"
#include "framework/utility/ResourceTexts.h"
#include "framework/utility/UserMessage.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A function-local static, so the registry exists on first use whatever order other translation
// units register their classes in at start-up.
std::vector<TSerieClass> &Registry()
{
    static std::vector<TSerieClass> classes;
    return classes;
}

// Clamps the data set's size to Int32 so the index arithmetic below stays in int32_t; a count
// above INT32_MAX becomes INT32_MAX.
int32_t CountOf(const TKVLDataSet &dataSet)
{
    const std::size_t n = dataSet.Count();
    return n > std::size_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
}

// Writes the low four bits of Flags as four Boolean records with consecutive tags: with firstTag
// 71, bit 0 goes to tag 71 and bit 3 to tag 74. Higher bits are not written.
void WriteFlagBits(TLumiWriter &writer, int32_t firstTag, uint8_t flags)
{
    for (int bit = 0; bit < 4; ++bit)
        writer.WriteBool(firstTag + bit, (flags & (1u << bit)) != 0);
}

// X kinds 1 (number) and 2 (ordinal) are plain numbers; the others are
// date-times.
bool IsNumberKind(uint8_t xKind)
{
    return xKind == 1 || xKind == 2;
}

} // namespace

// --- creation, destruction, copying

TSerieObject::TSerieObject(TKVLDataSet *dataSet)
{
    // A null data set is replaced by a fresh one, so dataSet_ is set from construction on.
    // SetColor also tries the sync arrow and the Y axis, both still absent here.
    SetDataSet(dataSet ? dataSet : TKVLDataSet::Create());
    DisplayOptions = doLines | doAutoMarkers;
    SetColor(RandomInt(0xFFFFFF));
}

TSerieObject::~TSerieObject()
{
    // The arrow goes first, and the axes are cleared through their setters so each axis removes
    // this serie from its list before the object is gone; the data set reference is let go last.
    syncArrow_.reset();
    SetUseXAxis(nullptr);
    SetUseYAxis(nullptr);
    dataSet_.Reset(nullptr);
}

// Kinds override this; the base makes a plain TSerieObject on the given data set, or on a fresh
// one when it is null.
std::unique_ptr<TSerieObject> TSerieObject::NewOfSameClass(TKVLDataSet *dataSet) const
{
    return std::make_unique<TSerieObject>(dataSet);
}

void TSerieObject::SetDataSet(TKVLDataSet *dataSet)
{
    dataSet_.Reset(dataSet);
}

// After the glyph's own fields, copies every setting onto another serie; assigning to itself or to
// something that is not a serie stops after the glyph part. The data set is shared, and the axes
// go through the setters so the target registers itself with them.
void TSerieObject::AssignTo(TPersistent &dest) const
{
    TGlyph::AssignTo(dest);
    auto *target = dynamic_cast<TSerieObject *>(&dest);
    if (!target || target == this)
        return;
    target->SetColor(GetColor());
    target->UseCustomColor = UseCustomColor;
    target->SetDataSet(dataSet_.Get());
    target->DisplayOptions = DisplayOptions;
    target->PointMarker = PointMarker;
    target->UseCanvas = UseCanvas;
    // SetPlotRect also resets the target's clip rectangle to the plot rectangle.
    target->SetPlotRect(plotRect_);
    target->SetUseXAxis(useXAxis_);
    target->SetUseYAxis(useYAxis_);
    // Set after the data set, so SetSyncMode sees the target's data set when it seeds the sync
    // position and places the arrow.
    target->SetSyncMode(syncMode_);
    // SetMarkerSize turns a size of 0 or less into 1.
    target->SetMarkerSize(markerSize_);
}

// --- properties and setters

std::string TSerieObject::Caption() const
{
    // Without a data set the caption is empty, and SetCaption below does nothing.
    return dataSet_ ? dataSet_->Caption() : std::string();
}

void TSerieObject::SetCaption(const std::string &value)
{
    if (dataSet_)
        dataSet_->ChangeCaption(value);
}

double TSerieObject::MaxX() const
{
    // The data set's limit converted to display X; without a data set it is the conversion of 0.
    return DataToDisplayX(dataSet_ ? dataSet_->GetMaxX() : 0);
}

double TSerieObject::MinX() const
{
    return DataToDisplayX(dataSet_ ? dataSet_->GetMinX() : 0);
}

void TSerieObject::SetColor(TColor value)
{
    // The sync arrow and the Y axis take the new colour along.
    TGlyph::SetColor(value);
    if (syncArrow_)
        syncArrow_->SetArrowColor(value);
    if (useYAxis_)
        useYAxis_->UpdateColorFromSeries();
}

void TSerieObject::SetUseXAxis(TAxis *axis)
{
    // Removal from the old axis is attempted, but its failure is ignored, so the serie still ends
    // up bound to the new axis.
    if (useXAxis_) {
        try {
            useXAxis_->RemoveSerie(this);
        } catch (...) {
            // the new axis is set all the same
        }
    }
    useXAxis_ = axis;
    if (axis) {
        axis->AddSerie(this);
        // The X kind follows the axis's scale kind; SetXKind may re-sort the data set when ordinal
        // mode changes.
        SetXKind(axis->ScaleKind);
    }
}

void TSerieObject::SetUseYAxis(TAxis *axis)
{
    if (useYAxis_) {
        try {
            useYAxis_->RemoveSerie(this);
        } catch (...) {
        }
    }
    useYAxis_ = axis;
    if (axis)
        axis->AddSerie(this);
}

// Only clears the pointers without calling RemoveSerie, since the axis is going away; the setters
// would call RemoveSerie on it.
void TSerieObject::AxisFreed(const TAxis *axis)
{
    if (useXAxis_ == axis)
        useXAxis_ = nullptr;
    if (useYAxis_ == axis)
        useYAxis_ = nullptr;
}

void TSerieObject::SetXKind(uint8_t value)
{
    // Kind 2 (ordinal) puts the data set in index mode. The sort runs only when that mode changes:
    // going from 1 to 2 sorts, going from 1 to 0 does not.
    xKind_ = value;
    if (dataSet_ && dataSet_->IndexMode != (value == 2)) {
        dataSet_->IndexMode = value == 2;
        dataSet_->Sort();
    }
}

void TSerieObject::SetSyncMode(uint8_t value)
{
    // Setting the same mode again does nothing, so an existing arrow keeps its position.
    if (value == syncMode_)
        return;
    syncMode_ = value;
    // When sync is switched on, a non-empty data set without a sync position gets one at its
    // smallest X and index 0; an existing sync position is kept.
    if (dataSet_ && !dataSet_->SyncSet && value != 0 && dataSet_->Count() > 0) {
        dataSet_->SyncX = dataSet_->GetMinX();
        dataSet_->SyncIndex = 0;
        dataSet_->SyncSet = true;
    }
    // Mode 0 means no sync and drops the arrow; any other mode creates the arrow in the serie's
    // colour if needed and moves it to the sync position.
    if (value == 0) {
        syncArrow_.reset();
        return;
    }
    if (!syncArrow_)
        syncArrow_ = std::make_unique<TSyncDisplayedArrow>(GetColor());
    syncArrow_->ArrowPosition = GetSyncPosition();
}

void TSerieObject::SetPlotRect(const TRect &rect)
{
    plotRect_ = rect;
    // The clip rectangle starts as the whole plot rectangle; Paint narrows it to the canvas clip
    // while it draws.
    clipRect_ = rect;
}

void TSerieObject::SetMarkerSize(int32_t value)
{
    markerSize_ = value > 0 ? value : 1;
}

// --- transforms

bool TSerieObject::Shifted() const
{
    // Any sync mode shifts X; otherwise only kind 3 with the data set's dfFlag1 set does.
    if (syncMode_ != 0)
        return true;
    return xKind_ == 3 && dataSet_ && (dataSet_->Flags() & dfFlag1) != 0;
}

double TSerieObject::DataToDisplayX(double x) const
{
    // Display X is data X plus offset, minus the sync position when shifted, and a shifted value
    // is normalized even for number kinds. Example: data 10, offset 2, sync at 4, shifted, gives
    // NormalizeDateTime(8).
    const double offset = dataSet_ ? dataSet_->XOffset() : 0;
    if (Shifted())
        return NormalizeDateTime(x - GetSyncPosition() + offset);
    if (!IsNumberKind(xKind_))
        return NormalizeDateTime(x + offset);
    return x + offset;
}

double TSerieObject::DisplayToDataX(double x) const
{
    // The inverse of DataToDisplayX: subtracts the offset and adds the sync position back when
    // shifted; display 8, offset 2, sync at 4 gives NormalizeDateTime(10).
    const double offset = dataSet_ ? dataSet_->XOffset() : 0;
    if (Shifted())
        return NormalizeDateTime(GetSyncPosition() + x - offset);
    if (!IsNumberKind(xKind_))
        return NormalizeDateTime(x - offset);
    return x - offset;
}

double TSerieObject::GetDisplayY(const TXYPoint &point) const
{
    // The Y offset is added for display and taken away again in SetDisplayY, so the stored YValue
    // stays a raw data value.
    return point.YValue + (dataSet_ ? dataSet_->YOffset() : 0);
}

void TSerieObject::SetDisplayY(TXYPoint &point, double y) const
{
    point.YValue = y - (dataSet_ ? dataSet_->YOffset() : 0);
}

double TSerieObject::GetMaxY() const
{
    // The data set's Y limits with the Y offset added; 0 without a data set.
    return dataSet_ ? dataSet_->MaxY + dataSet_->YOffset() : 0;
}

double TSerieObject::GetMinY() const
{
    return dataSet_ ? dataSet_->MinY + dataSet_->YOffset() : 0;
}

// A missing axis leaves its pixel coordinate at 0.
void TSerieObject::PointToScreen(int32_t &px, int32_t &py, double ordinal, double x, double y) const
{
    const double xOffset = dataSet_ ? dataSet_->XOffset() : 0;
    const double yOffset = dataSet_ ? dataSet_->YOffset() : 0;
    px = 0;
    py = 0;
    if (useXAxis_) {
        double v;
        // The ordinal kind places a point by its ordinal instead of X, relative to the sync index
        // when sync is on. Example: offset 2.5 rounds to 2, and ordinal 7 with sync index 3 gives
        // the axis value 6.
        if (xKind_ == 2) {
            // halves to even, kept a Double so that
            // any offset from a file stays defined
            const double rounded = std::nearbyint(xOffset);
            const double syncIndex = dataSet_ ? dataSet_->SyncIndex : 0;
            v = syncMode_ == 0 ? rounded + ordinal : rounded + (ordinal - syncIndex);
        } else if (xKind_ == 1) {
            // The number kind shifts by the sync position whenever sync is on, while date kinds go
            // by Shifted().
            v = syncMode_ == 0 ? x + xOffset : x - GetSyncPosition() + xOffset;
        } else {
            v = Shifted() ? x - GetSyncPosition() + xOffset : x + xOffset;
        }
        px = useXAxis_->ValueToPixelX(v, y + yOffset);
    }
    if (useYAxis_) {
        // The Y axis gets the X value shifted by sync mode alone, with no ordinal handling, even
        // for kind 2.
        const double vx = syncMode_ == 0 ? x + xOffset : x - GetSyncPosition() + xOffset;
        py = useYAxis_->ValueToPixelY(vx, y + yOffset);
    }
}

std::unique_ptr<TXYPoint> TSerieObject::CreatePoint(int32_t ordinal, double x, double y) const
{
    // Kinds override this to make points of their own class; the base makes a plain TXYPoint.
    auto point = std::make_unique<TXYPoint>(x, y);
    point->OrdinalNo = ordinal;
    return point;
}

// --- points and searches

void TSerieObject::AddPoint(std::unique_ptr<TXYPoint> point, bool toExtra)
{
    // Without a data set the point is dropped with its unique_ptr. Extra points are kept apart
    // from the main list and are painted but not reached by the searches here.
    if (!dataSet_)
        return;
    if (toExtra)
        dataSet_->AddExtraPoint(std::move(point));
    else
        dataSet_->Add(std::move(point));
}

double TSerieObject::GetPointX(const TXYPoint &point) const
{
    // The ordinal kind orders and searches by ordinal number, so the point's own X is ignored
    // then.
    return xKind_ == 2 ? static_cast<double>(point.OrdinalNo) : point.XValue;
}

double TSerieObject::GetDisplayX(const TXYPoint &point) const
{
    return DataToDisplayX(GetPointX(point));
}

double TSerieObject::GetSyncPosition() const
{
    if (!dataSet_)
        return 0;
    // The sync position is an index for the ordinal kind and an X value otherwise; 0 without a
    // data set.
    return xKind_ == 2 ? static_cast<double>(dataSet_->SyncIndex) : dataSet_->SyncX;
}

void TSerieObject::FindBracket(TXYPoint *&before, TXYPoint *&after, double x, int32_t &beforeIndex,
                               int32_t &afterIndex) const
{
    // The outputs are reset first, so every early return leaves null pointers and index 0.
    before = nullptr;
    after = nullptr;
    beforeIndex = 0;
    afterIndex = 0;
    // Binary search needs sorted points, so empty or unsorted data sets give no bracket.
    if (!dataSet_ || dataSet_->Count() == 0 || dataSet_->NoSort())
        return;
    const int32_t count = CountOf(*dataSet_);
    // The argument is in display X, and the comparisons are made in data X.
    x = DisplayToDataX(x);
    TXYPoint *first = dataSet_->Items(0);
    // At or before the first point only After is set, with index 0; at or after the last point
    // only Before is set, with its index.
    if (GetPointX(*first) >= x) {
        after = first;
        return;
    }
    TXYPoint *last = dataSet_->Items(std::size_t(count - 1));
    if (GetPointX(*last) <= x) {
        before = last;
        beforeIndex = count - 1;
        return;
    }
    int32_t lo = 0;
    int32_t hi = count - 1;
    // Past the checks above the first point lies below x and the last above it; the loop keeps
    // that and narrows until lo and hi are neighbours, and an exact hit returns one point as both.
    // Example: X 0,10,20,30 and x 15: mid 1 (10) makes lo 1, mid 2 (20) makes hi 2, giving indexes
    // 1 and 2.
    while (hi - lo >= 2) {
        const int32_t mid = lo + (hi - lo) / 2;
        TXYPoint *point = dataSet_->Items(std::size_t(mid));
        const double mx = dataSet_->PointX(*point);
        if (mx > x) {
            hi = mid;
        } else if (mx == x) {
            before = after = point;
            beforeIndex = afterIndex = mid;
            return;
        } else {
            lo = mid;
        }
    }
    before = dataSet_->Items(std::size_t(lo));
    after = dataSet_->Items(std::size_t(hi));
    beforeIndex = lo;
    afterIndex = hi;
}

TXYPoint *TSerieObject::FindNearestPoint(int32_t &index, double x) const
{
    index = 0;
    TXYPoint *before = nullptr;
    TXYPoint *after = nullptr;
    int32_t beforeIndex = 0;
    int32_t afterIndex = 0;
    FindBracket(before, after, x, beforeIndex, afterIndex);
    // Between two points the closer one in data X wins, and a tie goes to After; Before at 10,
    // After at 20 and x 14 gives Before.
    if (before && after) {
        const double dataX = DisplayToDataX(x);
        if (std::fabs(GetPointX(*before) - dataX) < std::fabs(GetPointX(*after) - dataX)) {
            index = beforeIndex;
            return before;
        }
        index = afterIndex;
        return after;
    }
    // Past the last point only the index is set, to the last one, and null is returned; before the
    // first point the index stays 0, also with null.
    if (before)
        index = CountOf(*dataSet_) - 1;
    return nullptr;
}

void TSerieObject::GetVisibleRange(int32_t &first, int32_t &last, double xFrom, double xTo) const
{
    // An empty range is first 0, last -1, so a loop from first to last runs no step.
    if (!dataSet_) {
        first = 0;
        last = -1;
        return;
    }
    // Unsorted points cannot be searched, so all of them count as visible.
    if (dataSet_->NoSort()) {
        first = 0;
        last = CountOf(*dataSet_) - 1;
        return;
    }
    TXYPoint *before = nullptr;
    TXYPoint *after = nullptr;
    int32_t beforeIndex = 0;
    int32_t afterIndex = 0;
    // First is the After point of xFrom and last the Before point of xTo as FindBracket brackets
    // them; no point after xFrom or none before xTo leaves the range empty.
    FindBracket(before, after, xFrom, beforeIndex, afterIndex);
    if (!after) {
        first = 0;
        last = -1;
        return;
    }
    first = afterIndex;
    FindBracket(before, after, xTo, beforeIndex, afterIndex);
    if (!before) {
        first = 0;
        last = -1;
        return;
    }
    last = beforeIndex;
}

double TSerieObject::GetValueAt(bool raw, bool &interpolated, double x, bool &found)
{
    int32_t index = 0;
    // Takes the nearest point's Y and never interpolates; when nothing is found it returns 0 with
    // Found false.
    TXYPoint *point = FindNearestPoint(index, x);
    interpolated = false;
    found = point != nullptr;
    if (!point)
        return 0;
    return raw ? point->YValue : GetDisplayY(*point);
}

void TSerieObject::GetSyncPoint(int32_t &px, int32_t &py) const
{
    // The arrow's own position wins when there is an arrow; with no points the pixel is computed
    // at Y 1.
    const double s = syncArrow_ ? syncArrow_->ArrowPosition : GetSyncPosition();
    if (!dataSet_ || dataSet_->Count() == 0) {
        PointToScreen(px, py, s, s, 1.0);
        return;
    }
    const auto &points = dataSet_->Points();
    const TXYPoint *p = points.front().get();
    double y = p->YValue;
    // Walks the points in order: a point at or past s gives its Y, s strictly between two
    // neighbours gives the linear value, and past the last point the last Y stays. Example: (0,10)
    // and (10,30) with s 5 gives 10 + 20 * 5 / 10 = 20.
    for (std::size_t i = 1; i < points.size(); ++i) {
        const TXYPoint *q = points[i].get();
        const double xp = GetPointX(*p);
        const double xq = GetPointX(*q);
        if (xp >= s) {
            y = p->YValue;
            break;
        }
        if (xp < s && s < xq) {
            y = p->YValue + (q->YValue - p->YValue) * (s - xp) / (xq - xp);
            break;
        }
        y = q->YValue;
        p = q;
    }
    // The sync position serves as both ordinal and X, so for the ordinal kind the pixel lands at
    // the sync index.
    PointToScreen(px, py, s, s, y);
}

void TSerieObject::GetAxisText(const TAxis *axis, std::string &text) const
{
    text.clear();
    if (!dataSet_ || !axis)
        return;
    // An axis the serie does not use gives empty text; the X axis is checked first, so an axis
    // used for both gives the X text.
    if (axis == useXAxis_)
        text = dataSet_->GetXText();
    else if (axis == useYAxis_)
        text = dataSet_->GetYText();
}

void TSerieObject::GetAxisUnit(const TAxis *axis, std::string &text) const
{
    text.clear();
    if (!dataSet_ || !axis)
        return;
    if (axis == useXAxis_)
        text = dataSet_->GetXUnit();
    else if (axis == useYAxis_)
        text = dataSet_->GetYUnit();
}

// The base has no area and no value text; kinds override these.
bool TSerieObject::GetAreaUnderCurve(double &, double, double)
{
    return false;
}

void TSerieObject::GetValueText(std::string &text, double)
{
    text.clear();
}

// --- drawing

void TSerieObject::GetPaintRange(int32_t &first, int32_t &last) const
{
    // Without a data set or an X axis the range stays empty.
    first = 0;
    last = -1;
    if (!dataSet_ || !useXAxis_)
        return;
    // The axis window runs from Min to Min plus Span, in the display X that FindBracket expects.
    const double min = useXAxis_->Min();
    GetVisibleRange(first, last, min, min + useXAxis_->Span());
    if (first > 0)
        --first;
    if (last < CountOf(*dataSet_) - 1)
        ++last;
}

bool TSerieObject::FirstIsStdDevPoint() const
{
    // Only the first point's class is checked.
    return dataSet_ && dataSet_->Count() > 0 &&
           dynamic_cast<const TStdDevPoint *>(dataSet_->First()) != nullptr;
}

void TSerieObject::Paint()
{
    // a serie that has not been given a canvas has nothing to draw on
    if (UseCanvas) {
        // Draws only where the canvas clip and the plot rectangle overlap; clipRect_ holds that
        // overlap while drawing and is set back to the plot rectangle afterwards, also when
        // drawing throws.
        TRect common;
        const bool visible = IntersectRect(common, UseCanvas->ClipRect(), plotRect_);
        clipRect_ = common;
        if (visible) {
            try {
                Paint(*UseCanvas, Greyed ? clSilver : GetColor());
            } catch (...) {
                // one faulty serie must not stop the plot from drawing
            }
        }
    }
    clipRect_ = plotRect_;
}

void TSerieObject::PaintPoint(TCanvas &canvas, const TXYPoint &point, int32_t size)
{
    int32_t px = 0;
    int32_t py = 0;
    PointToScreen(px, py, point.OrdinalNo, point.XValue, point.YValue);
    // Infinite points are drawn even outside the clip rectangle, since their vertical line, from
    // pixel 32766 to -32766, is clipped to it instead.
    const bool infinite = dynamic_cast<const TInfinitePoint *>(&point) != nullptr;
    if (!clipRect_.Contains(TPoint{px, py}) && !infinite)
        return;
    if (dynamic_cast<const TEventPoint *>(&point)) {
        // The event arrow is twice the marker size, clamped to Int32.
        DrawEventArrow(canvas, px, py, ClampToInt32(2.0 * size));
        return;
    }
    DrawMarker(PointMarker, canvas, px, py, size);
    if (infinite)
        DrawClippedLine(canvas, px, 32766, px, -32766, clipRect_, 0, 0);
}

void TSerieObject::Paint(TCanvas &canvas, TColor color)
{
    if (!dataSet_ || dataSet_->Count() == 0 || !useXAxis_)
        return;
    canvas.Pen.Width = 1;
    canvas.Pen.Color = color;
    // Circle markers get a white fill.
    if (PointMarker == pmCircle)
        canvas.Brush.SetColor(clWhite);
    const bool autoMarkers = (DisplayOptions & doAutoMarkers) != 0;
    // Leaves early when neither markers nor automatic markers are on and sync mode is not 2.
    if (!(DisplayOptions & doMarkers) && !autoMarkers && syncMode_ != 2)
        return;
    int32_t first = 0;
    int32_t last = -1;
    GetPaintRange(first, last);
    bool everyMarker = (DisplayOptions & doMarkers) != 0;
    // Automatic markers mark every point when the axis length exceeds five times the visible index
    // span, for video or event series, standard-deviation points, or with lines off; otherwise
    // only the first and last visible points. Example: length 500 and range 0..80 gives 500 > 400,
    // so every point.
    if (autoMarkers)
        everyMarker = int64_t(useXAxis_->GetLength()) > 5 * (int64_t(last) - first) ||
                      IsVideoOrEventSerie() || FirstIsStdDevPoint() || !(DisplayOptions & doLines);
    // The arrow bitmap is centred on the sync pixel and hangs one pixel below it.
    if (syncMode_ == 2 && dataSet_->SyncSet && syncArrow_) {
        int32_t px = 0;
        int32_t py = 0;
        GetSyncPoint(px, py);
        // inside the clip rectangle py + 1 cannot overflow
        if (clipRect_.Contains(TPoint{px, py})) {
            const TBitmap &bitmap = syncArrow_->ArrowBitmap();
            canvas.Draw(px - bitmap.Width() / 2, py + 1, bitmap);
        }
    }
    // Marker pens are half the marker size wide, by integer division: size 5 gives width 2.
    const int32_t penWidth = markerSize_ / 2;
    if (everyMarker) {
        canvas.Pen.Width = penWidth;
        for (int32_t i = first; i <= last; ++i)
            PaintPoint(canvas, *dataSet_->Items(std::size_t(i)), markerSize_);
    } else if (autoMarkers) {
        canvas.Pen.Width = penWidth;
        if (first <= last) {
            PaintPoint(canvas, *dataSet_->Items(std::size_t(first)), markerSize_);
            PaintPoint(canvas, *dataSet_->Items(std::size_t(last)), markerSize_);
        }
    }
    // Grey points are drawn in silver and null entries are skipped; the extra points after them
    // keep the current pen, which is silver if grey points were drawn.
    if (dataSet_->GreyPointsShown && !dataSet_->GreyPoints.empty()) {
        canvas.Pen.Color = clSilver;
        canvas.Pen.Width = penWidth;
        for (const TXYPoint *point : dataSet_->GreyPoints)
            if (point)
                PaintPoint(canvas, *point, markerSize_);
    }
    for (const auto &point : dataSet_->ExtraPoints())
        PaintPoint(canvas, *point, markerSize_);
}

TObject *TSerieObject::HitTest(TPoint point, bool &handled)
{
    handled = true;
    // in 64 bits: a pixel from a logarithmic axis may be the end of the
    // Int32 range
    auto inBox = [&point](int64_t left, int64_t top, int64_t right, int64_t bottom) {
        return point.X >= left && point.X < right && point.Y >= top && point.Y < bottom;
    };
    // The sync arrow is tested before the points, so it wins where they overlap, and it counts
    // only when the data set has a sync position.
    if (syncMode_ != 0 && syncArrow_) {
        int32_t px = 0;
        int32_t py = 0;
        GetSyncPoint(px, py);
        const TBitmap &bitmap = syncArrow_->ArrowBitmap();
        const int64_t halfWidth = bitmap.Width() / 2;
        if (inBox(px - halfWidth, py, px + halfWidth, int64_t(py) + bitmap.Height()) && dataSet_ &&
            dataSet_->SyncSet)
            return syncArrow_.get();
    }
    if (!dataSet_)
        return nullptr;
    // Returns the first point in list order whose pixel is within the box from 3 pixels before to
    // just under 3 pixels after it on each axis.
    for (const auto &p : dataSet_->Points()) {
        int32_t px = 0;
        int32_t py = 0;
        PointToScreen(px, py, p->OrdinalNo, p->XValue, p->YValue);
        if (inBox(int64_t(px) - 3, int64_t(py) - 3, int64_t(px) + 3, int64_t(py) + 3))
            return p.get();
    }
    return nullptr;
}

// --- texts

void TSerieObject::GetInfoText(bool, std::string &text)
{
    text.clear();
    auto line = [&text](const std::string &s) { text += s + "\r\n"; };
    auto res = [](TResourceTextId id) { return LoadResString(id); };
    using A = std::vector<TFormatArg>;
    // The unit stays "[]" unless the data came from a file item.
    std::string unit = "[]";
    if (!dataSet_)
        return;
    // A file-backed data set reports patient, parameter, unit, place and source; any other says
    // created or calculated by whether it has sub data sets.
    if (const auto *file = dynamic_cast<const TDiscBrowseItem *>(dataSet_->BrowseItem())) {
        const TUniquePatientInformation &patient = file->PatientInfo();
        const TUniqueParameterInformation &parameter = file->ParameterInfo();
        line(Format(res(rsPatient), A{patient.PatientText}));
        line(Format(res(rsParameter), A{parameter.ParameterName(), parameter.ParamExtraName()}));
        unit = dataSet_->GetYUnit();
        line(Format(res(rsUnit), A{unit}));
        line(Format(res(rsMeasurementPlace), A{parameter.MeasurementPlace()}));
        // A registered patient is shown by number, any other source by file path and name.
        if (patient.Registered)
            line(Format(res(rsFromRegisteredPatient),
                        A{static_cast<long long>(patient.RegisteredNumber)}));
        else
            line(Format(res(rsFromFile), A{file->Path() + file->FileName()}));
    } else {
        line(res(dataSet_->SubDataSets.empty() ? rsCreated : rsCalculated));
    }
    line(Format(res(rsNoOfPoints), A{static_cast<long long>(dataSet_->Count())}));
    const double yOffset = dataSet_->YOffset();
    // The limits are shown without the Y offset, as raw data values.
    line(Format(res(rsMaximumValue), A{GetMaxY() - yOffset}));
    line(Format(res(rsMinimumValue), A{GetMinY() - yOffset}));
    line(Format(res(rsAverage), A{dataSet_->Average()}));
    line(Format(res(rsAreaUnderCurve), A{dataSet_->AreaUnderCurve(), unit}));
    const double xOffset = dataSet_->XOffset();
    const double minX = MinX();
    const double maxX = MaxX();
    const double span = maxX - minX;
    // Time texts only for kinds 0 and 3: kind 0 as date-time, kind 3 as an elapsed time, both from
    // the display limits minus the X offset.
    if (xKind_ == 0 || xKind_ == 3) {
        int32_t days = 0, hours = 0, minutes = 0, seconds = 0;
        auto timeText = [&](double t) {
            return xKind_ == 0 ? DateTimeText(t)
                               : FormatTimeValue(3, days, hours, minutes, seconds, t, false);
        };
        line(Format(res(rsFirstTime), A{timeText(minX - xOffset)}));
        line(Format(res(rsLastTime), A{timeText(maxX - xOffset)}));
        line(Format(res(rsTotalInterval),
                    A{FormatTimeValue(3, days, hours, minutes, seconds, span, false)}));
    }
    // A zero offset gives one line; the second test leaves out NaN, which gets no offset line at
    // all.
    if (xOffset == 0) {
        line(res(rsNoOffset));
    } else if (xOffset < 0 || xOffset > 0) {
        // whole days in 64 bits: an offset from a file may be any Double
        const double magnitude = std::fabs(xOffset);
        const double whole = std::trunc(magnitude);
        // Example: offset -1.25 gives 1 whole day and the fraction 0.25 through FormatHMS, with
        // the earlier text; an infinite offset is clamped and its fraction taken as 0.
        const long long days = ClampToInt64(whole);
        // the time of day of the fraction alone: a date-time text of the
        // whole offset would stop at the last date it knows
        const double fraction = std::isfinite(magnitude) ? magnitude - whole : 0;
        line(
            Format(res(xOffset < 0 ? rsMovedEarlier : rsMovedLater), A{days, FormatHMS(fraction)}));
    }
}

// --- streaming

void TSerieObject::Save(TLumiWriter &writer) const
{
    // asked first: a class without a record type writes nothing
    const int32_t recordType = GetRecordType();
    // Everything WriteSettings writes lands inside this one folding.
    writer.BeginFolding(recordType);
    WriteSettings(writer);
    writer.EndFolding();
}

void TSerieObject::WriteSettings(TLumiWriter &writer) const
{
    // Tag 12 holds the X axis's ID, 0 without an axis; tag 68 is written only when true, so its
    // absence reads back as the default false.
    writer.WriteInt(12, useXAxis_ ? useXAxis_->AxisID : 0);
    if (UseCustomColor)
        writer.WriteBool(68, true);
    writer.WriteInt(16, GetColor());
    // Marker and options go as one raw byte each, copied into byte locals so exactly one byte is
    // written.
    const uint8_t marker = PointMarker;
    writer.WriteBuffer(19, &marker, 1);
    const uint8_t options = DisplayOptions;
    writer.WriteBuffer(20, &options, 1);
    // The data set appends its own records after the serie's.
    if (dataSet_)
        dataSet_->Write(writer);
}

void TSerieObject::WriteData(TLumiWriter &writer) const
{
    writer.WriteString(11, Caption());
    if (!dataSet_)
        return;
    // The two flag bytes go to tags 71 to 74 and 75 to 78, low four bits each.
    WriteFlagBits(writer, 71, dataSet_->Flags());
    WriteFlagBits(writer, 75, dataSet_->Flags2());
    writer.WriteBool(79, dataSet_->KeepOrdinals());
    // Parameter identity and units are written only for data that has a browse item.
    if (TBrowseItem *item = dataSet_->BrowseItem()) {
        item->ParameterInfo().Save(writer);
        writer.WriteString(39, dataSet_->GetXUnit());
        writer.WriteString(40, dataSet_->GetYUnit());
    }
    for (const auto &p : dataSet_->Points())
        p->Save(writer);
    // Only entries of class TControlPoint are saved; others in that list are skipped.
    for (const auto &p : dataSet_->ControlPoints())
        if (dynamic_cast<const TControlPoint *>(p.get()))
            p->Save(writer);
}

void TSerieObject::ReadPackedPoints(TLumiReader &reader)
{
    int32_t size = 0;
    int32_t elementSize = 0;
    // Size is the record's byte length and elementSize the bytes per point, both from the string
    // header.
    reader.ReadStringHeader(size, elementSize);
    // an element holds at least X and Y; a smaller size (or 0) is no
    // record this framework writes
    if (elementSize < 16)
        throw Exception("Exception:Error in file");
    // The group length is size minus 4; a negative result is rejected before EnterGroup.
    const int64_t groupSize = int64_t(size) - 4;
    if (groupSize < 0)
        throw Exception("Exception:Error in file");
    reader.EnterGroup(static_cast<int32_t>(groupSize));
    // Whole elements only: size 40 with element size 20 gives 2 points, each X, Y and an Int32
    // ordinal; with element size 16 the ordinals are 1, 2 and on in order.
    const int32_t count = size / elementSize;
    for (int32_t i = 0; i < count; ++i) {
        reader.EnterGroup(elementSize);
        const double x = ReadRawDouble(reader);
        const double y = ReadRawDouble(reader);
        const int32_t ordinal = elementSize > 16 ? ReadRawInt(reader) : i + 1;
        reader.LeaveGroup();
        auto point = std::make_unique<TXYPoint>(x, y);
        point->OrdinalNo = ordinal;
        AddPoint(std::move(point), false);
    }
    reader.LeaveGroup();
}

void TSerieObject::ReadTag(int32_t tag, TLumiReader &reader)
{
    // Tags the serie does not handle are offered to the data set first and reach the glyph only
    // when the data set does not take them.
    switch (tag) {
    case 11:
        SetCaption(reader.ReadString());
        return;
    case 14:
        ReadPackedPoints(reader);
        return;
    case 16:
        SetColor(reader.ReadInt());
        return;
    case 19: {
        uint8_t marker = 0;
        reader.ReadBuffer(&marker, 1);
        PointMarker = static_cast<TPointMarker>(marker);
        return;
    }
    case 20: {
        // Options are cleared before the read, so a failing read leaves none set.
        DisplayOptions = 0;
        uint8_t options = 0;
        reader.ReadBuffer(&options, 1);
        // files before 1.4 meant automatic markers by markers and lines
        if (reader.Version() == 1 && reader.SubVersion() < 4 && (options & doMarkers) &&
            (options & doLines))
            options = static_cast<uint8_t>((options & ~doMarkers) | doAutoMarkers);
        // Example of the conversion: options 3 (markers and lines) in a file of version 1,
        // sub-version 3, become 18 (lines and automatic markers).
        DisplayOptions = options;
        return;
    }
    case 22:
    case 25:
    case 28: {
        // Tags 22, 25 and 28 each start one point of the class chosen by the tag; the point reads
        // the rest of its record itself and joins the main list.
        std::unique_ptr<TXYPoint> point;
        if (tag == 22)
            point = std::make_unique<TXYPoint>(0, 0);
        else if (tag == 25)
            point = std::make_unique<TInfinitePoint>(0, 0);
        else
            point = std::make_unique<TUnderDetectionLimitPoint>(0, 0);
        point->ReadTag(tag, reader);
        AddPoint(std::move(point), false);
        return;
    }
    case 68:
        UseCustomColor = reader.ReadBool() != 0;
        return;
    // Tag 85 reads a record delimiter point into the control points, not the main list; without a
    // data set it is dropped.
    case 85: {
        auto point = std::make_unique<TRecordDelimiterPoint>(0, 0);
        point->ReadTag(85, reader);
        if (dataSet_)
            dataSet_->AddControlPoint(std::move(point));
        return;
    }
    case SerieUserMessageTag:
        // The record's text is shown to the user as soon as it is read.
        ShowUserMessage(reader.ReadString());
        return;
    default:
        if (dataSet_ && dataSet_->ReadTag(tag, reader))
            return;
        TGlyph::ReadTag(tag, reader);
    }
}

// --- the serie class registry

void TSerieObject::RegisterSerieClass(TSerieClass serieClass)
{
    // A record type registered twice keeps both entries, and lookups find the earlier one.
    Registry().push_back(std::move(serieClass));
}

std::unique_ptr<TSerieObject> TSerieObject::CreateByRecordType(int32_t recordType,
                                                               TKVLDataSet *dataSet)
{
    // Linear search in registration order, skipping entries without a constructor; the caller owns
    // the returned serie.
    for (const TSerieClass &serieClass : Registry())
        if (serieClass.RecordType == recordType && serieClass.Create)
            return serieClass.Create(dataSet);
    return nullptr;
}

const std::vector<TSerieClass> &SerieClasses()
{
    return Registry();
}

void ClearSerieClasses()
{
    // After this, CreateByRecordType returns null until classes register again.
    Registry().clear();
}
