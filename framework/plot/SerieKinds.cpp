/*
 * Reading, copying, drawing and value texts for the serie kinds beside the line serie. Each kind's
 * ReadTag handles its own point and settings records and hands every other tag to its parent. Most
 * point records are read inside a TFieldGroup, so a record with more bytes than the kind reads is
 * skipped whole on Leave. Each AssignTo here calls its parent first, then copies its own fields
 * only when the target is of the same kind. Each Paint override draws the parent's serie first and
 * its extras over it.
 */
#include "framework/plot/SerieKinds.h"

#include "framework/plot/Axis.h"
#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiWriter.h"
#include "framework/stream/RawFields.h"
#include "framework/utility/Format.h"
#include "framework/utility/KVLFunc.h"

#include <algorithm>

namespace {

// Every file fault found while reading a record raises this same exception text.
[[noreturn]] void FileError()
{
    throw Exception("Exception:Error in file");
}

// A record read field by field (a point, the bar colours): the size is
// read and a group of that size entered, so that the fields cannot reach
// past the record and leaving the group skips what it holds beyond them.
class TFieldGroup
{
public:
    // The group is entered before end_ is taken, so end_ counts from the reader's position after
    // the size was read; Rest() reaches 0 once every byte of the record is read.
    explicit TFieldGroup(TLumiReader &reader) : reader_(reader)
    {
        const int32_t size = reader.ReadSize();
        reader.EnterGroup(size);
        end_ = reader.Position() + size;
    }
    // Bytes of the record not read yet.
    int64_t Rest() const { return end_ - reader_.Position(); }
    // Each record reader here calls it after its last field and before AddPoint, so the reader
    // stands past the whole record when the point is added.
    void Leave() { reader_.LeaveGroup(); }

private:
    TLumiReader &reader_;
    int64_t end_ = 0;
};

// Gives the point its X, Y and ordinal; the CreatePoint overrides go through it so that each kind
// makes its own point class.
template <class TPoint> std::unique_ptr<TPoint> NewPoint(int32_t ordinal, double x, double y)
{
    auto point = std::make_unique<TPoint>(x, y);
    point->OrdinalNo = ordinal;
    return point;
}

// The older event record 15: X, Y, then a text record, without a group.
// Older writers did not all make its size count the text, so the size is
// dropped; a nested record that is no text is passed over whole.
void ReadOlderEvent(TSerieObject &serie, TLumiReader &reader)
{
    (void)reader.ReadSize();
    const double x = ReadRawDouble(reader);
    const double y = ReadRawDouble(reader);
    // When the nested record is no text, the X and Y already read are dropped and no point is
    // added.
    if (reader.ReadRecordType() != 9) {
        reader.Skip();
        return;
    }
    auto point = std::make_unique<TEventPoint>(x, y);
    point->SetText(reader.ReadString());
    serie.AddPoint(std::move(point), false);
}

// Null yields a new TYYDataSet. It runs in the constructor's base initializer, so a data set of
// another class throws before the serie is built.
TKVLDataSet *RequireYYDataSet(TKVLDataSet *dataSet)
{
    if (!dataSet)
        return TYYDataSet::Create();
    if (!dynamic_cast<TYYDataSet *>(dataSet))
        throw Exception("Exception:Not a TYYDataSet!");
    return dataSet;
}

// The same rule as for the YY data set, with TVideoDataSet.
TKVLDataSet *RequireVideoDataSet(TKVLDataSet *dataSet)
{
    if (!dataSet)
        return TVideoDataSet::Create();
    if (!dynamic_cast<TVideoDataSet *>(dataSet))
        throw Exception("Exception:Not a VideoDataSet!");
    return dataSet;
}

// The result is one byte; a stored Int32 keeps its low byte.
TAnalyseResult AnalyseResultOf(int32_t value)
{
    // Example: a stored 511 (0x1FF) gives the result with value 255.
    return static_cast<TAnalyseResult>(static_cast<uint8_t>(value));
}

bool IsLogarithmic(const TAxis *axis)
{
    // A null axis counts as not logarithmic; the caller checks the axis's presence on its own.
    return axis && axis->Logarithmic;
}

} // namespace

// --- TYYSerie

TYYSerie::TYYSerie(TKVLDataSet *dataSet) : TSerie(RequireYYDataSet(dataSet))
{
    DisplayOptions = doMarkers;
}

std::unique_ptr<TSerieObject> TYYSerie::NewOfSameClass(TKVLDataSet *dataSet) const
{
    return std::make_unique<TYYSerie>(dataSet);
}

std::unique_ptr<TObject> TYYSerie::CreateNew() const
{
    return std::make_unique<TYYSerie>(nullptr);
}

std::unique_ptr<TXYPoint> TYYSerie::CreatePoint(int32_t ordinal, double x, double y) const
{
    return NewPoint<TYYPoint>(ordinal, x, y);
}

void TYYSerie::ReadTag(int32_t tag, TLumiReader &reader)
{
    // Only record 24 is a YY point; every other tag, settings included, goes to the line serie.
    if (tag != 24) {
        TSerie::ReadTag(tag, reader);
        return;
    }
    // Fields in the writer's order: X, Y, OrdinalNo, TimeValue; bytes after them are skipped by
    // Leave.
    TFieldGroup group(reader);
    const double x = ReadRawDouble(reader);
    const double y = ReadRawDouble(reader);
    auto point = std::make_unique<TYYPoint>(x, y);
    point->OrdinalNo = ReadRawInt(reader);
    point->TimeValue = ReadRawDouble(reader);
    group.Leave();
    AddPoint(std::move(point), false);
}

// Returning false leaves Area unchanged.
bool TYYSerie::GetAreaUnderCurve(double &, double, double)
{
    return false;
}

void TYYSerie::Paint(TCanvas &canvas, TColor color)
{
    TSerie::Paint(canvas, color);
    // the data set is a TYYDataSet unless another kind's was assigned
    const auto *dataSet = dynamic_cast<const TYYDataSet *>(DataSet());
    // Nothing more is drawn without ShowLine, a YY data set or an X axis. A straight line in data
    // units is not straight on a logarithmic axis, so it is left out there too.
    if (!ShowLine || !dataSet || !UseXAxis() || IsLogarithmic(UseXAxis()) ||
        IsLogarithmic(UseYAxis()))
        return;
    const double a = dataSet->LineIntercept;
    const double b = dataSet->LineSlope;
    // The line is y = b*x + a at both ends of the data. Example: a = 1, b = 2, MinX = 0, MaxX = 5
    // gives y1 = 1 and y2 = 11.
    const double y1 = b * dataSet->MinX + a;
    const double y2 = b * dataSet->MaxX + a;
    int32_t px1 = 0, py1 = 0, px2 = 0, py2 = 0;
    PointToScreen(px1, py1, 0, dataSet->MinX, y1);
    PointToScreen(px2, py2, static_cast<double>(dataSet->Count()), dataSet->MaxX, y2);
    // Drawn clipped to ClipRect, so ends outside the plot are cut off.
    DrawClippedLine(canvas, px1, py1, px2, py2, ClipRect(), 0, 0);
}

std::vector<std::string> TYYSerie::SubDataSetCaptions() const
{
    std::vector<std::string> captions;
    // One caption per sub data set, an empty one for a null entry, so caption indices match sub
    // data set indices; with no data set the list stays empty.
    if (const TKVLDataSet *dataSet = DataSet())
        for (const TKVLDataSet *part : dataSet->SubDataSets)
            captions.push_back(part ? part->Caption() : std::string());
    return captions;
}

// --- TNoYAxisSeries

TNoYAxisSeries::TNoYAxisSeries(TKVLDataSet *dataSet) : TSerieObject(dataSet) {}

std::unique_ptr<TSerieObject> TNoYAxisSeries::NewOfSameClass(TKVLDataSet *dataSet) const
{
    return std::make_unique<TNoYAxisSeries>(dataSet);
}

// Example: Top 10, Bottom 21 gives 31 / 2 = 15; Top -5, Bottom 0 gives -2, since integer division
// truncates toward zero.
int32_t TNoYAxisSeries::BandMiddle() const
{
    // in 64 bits: the sum of two Int32 may not fit; the half always does
    return static_cast<int32_t>((int64_t(Band.Top) + Band.Bottom) / 2);
}

void TNoYAxisSeries::AssignTo(TPersistent &dest) const
{
    // The base copy comes first; Band only goes into another band serie, so assigning to any other
    // serie object copies just the common part.
    TSerieObject::AssignTo(dest);
    if (auto *target = dynamic_cast<TNoYAxisSeries *>(&dest))
        target->Band = Band;
}

TObject *TNoYAxisSeries::HitTest(TPoint point, bool &handled)
{
    // Whatever the base hit test finds wins; the band answers only when the base finds nothing.
    if (TObject *hit = TSerieObject::HitTest(point, handled))
        return hit;
    return Band.Contains(point) ? this : nullptr;
}

void TNoYAxisSeries::PointToScreen(int32_t &px, int32_t &py, double ordinal, double x,
                                   double y) const
{
    // X comes from the base; Y is replaced, so a point's Y value never moves its mark off the
    // band's middle.
    TSerieObject::PointToScreen(px, py, ordinal, x, y);
    py = BandMiddle();
}

void TNoYAxisSeries::GetValueText(std::string &text, double x)
{
    // FindNearestPoint gives a 0-based index, shown from 1; it is widened to 64 bits so the
    // largest index plus one cannot overflow. Example: index 4 gives "5".
    int32_t index = 0;
    FindNearestPoint(index, x);
    text = std::to_string(int64_t(index) + 1);
}

// --- TEventSerie

TEventSerie::TEventSerie(TKVLDataSet *dataSet) : TNoYAxisSeries(dataSet)
{
    DisplayOptions = doAutoMarkers;
}

std::unique_ptr<TSerieObject> TEventSerie::NewOfSameClass(TKVLDataSet *dataSet) const
{
    return std::make_unique<TEventSerie>(dataSet);
}

std::unique_ptr<TObject> TEventSerie::CreateNew() const
{
    return std::make_unique<TEventSerie>(nullptr);
}

std::unique_ptr<TXYPoint> TEventSerie::CreatePoint(int32_t ordinal, double x, double y) const
{
    return NewPoint<TEventPoint>(ordinal, x, y);
}

void TEventSerie::AssignTo(TPersistent &dest) const
{
    // EventFlag only goes into another event serie.
    TNoYAxisSeries::AssignTo(dest);
    if (auto *target = dynamic_cast<TEventSerie *>(&dest))
        target->EventFlag = EventFlag;
}

void TEventSerie::ReadTag(int32_t tag, TLumiReader &reader)
{
    // Record 15 is the older event form and 26 the current one. Every other tag goes to
    // TSerieObject, not TSerie, since this kind derives from the band serie.
    if (tag == 15) {
        ReadOlderEvent(*this, reader);
        return;
    }
    if (tag != 26) {
        TSerieObject::ReadTag(tag, reader);
        return;
    }
    // X, OrdinalNo, a text record, read within the record's size, so that
    // a nested record that is no text, or bytes after it, are passed over
    // with the record.
    TFieldGroup group(reader);
    const double x = ReadRawDouble(reader);
    const int32_t ordinal = ReadRawInt(reader);
    std::unique_ptr<TEventPoint> point;
    // Only a text record (type 9) makes a point. Its Y is 0 because the band sets every mark's Y
    // pixel. Any other nested record leaves point null, and Leave skips it so the next tag is read
    // in place.
    if (reader.ReadRecordType() == 9) {
        point = std::make_unique<TEventPoint>(x, 0.0);
        point->OrdinalNo = ordinal;
        point->SetText(reader.ReadString());
    }
    group.Leave();
    if (point)
        AddPoint(std::move(point), false);
}

void TEventSerie::GetValueText(std::string &text, double x)
{
    TNoYAxisSeries::GetValueText(text, x);
    // Example: nearest index 2 gives " Event 3".
    text = Format(" Event %s", {text});
}

// --- TVideoSerie

TVideoSerie::TVideoSerie(TKVLDataSet *dataSet) : TNoYAxisSeries(RequireVideoDataSet(dataSet))
{
    DisplayOptions = doAutoMarkers;
}

std::unique_ptr<TSerieObject> TVideoSerie::NewOfSameClass(TKVLDataSet *dataSet) const
{
    return std::make_unique<TVideoSerie>(dataSet);
}

std::unique_ptr<TObject> TVideoSerie::CreateNew() const
{
    return std::make_unique<TVideoSerie>(nullptr);
}

std::unique_ptr<TXYPoint> TVideoSerie::CreatePoint(int32_t ordinal, double x, double y) const
{
    return NewPoint<TVideoFrame>(ordinal, x, y);
}

TVideoDataSet *TVideoSerie::VideoDataSet() const
{
    // Null when the serie has no data set or one of another class.
    return dynamic_cast<TVideoDataSet *>(DataSet());
}

void TVideoSerie::ReadTag(int32_t tag, TLumiReader &reader)
{
    // Only 230 is a frame record; the rest go to TSerieObject.
    if (tag != 230) {
        TSerieObject::ReadTag(tag, reader);
        return;
    }
    // Fields: X, Y, OrdinalNo, AVIFileNumber; trailing bytes are skipped by Leave.
    TFieldGroup group(reader);
    const double x = ReadRawDouble(reader);
    const double y = ReadRawDouble(reader);
    auto frame = std::make_unique<TVideoFrame>(x, y);
    frame->OrdinalNo = ReadRawInt(reader);
    frame->AVIFileNumber = ReadRawInt(reader);
    group.Leave();
    AddPoint(std::move(frame), false);
}

void TVideoSerie::PointToScreen(int32_t &px, int32_t &py, double ordinal, double x, double y) const
{
    // The base call supplies PX; the PY it gives is overwritten.
    TNoYAxisSeries::PointToScreen(px, py, ordinal, x, y);
    const TRect &r = PlotRect();
    // Example: a plot 800 wide and 400 high gives (800 + 400 + 200) / 100 = 14, so the value
    // passed is r.Top + 14; the 200 keeps even a tiny plot's marks 2 below its top.
    py = Px(r.Top + (r.Width() + r.Height() + 200) / 100);
}

void TVideoSerie::GetValueText(std::string &text, double x)
{
    TNoYAxisSeries::GetValueText(text, x);
    // Example: nearest index 0 gives " Frame 1".
    text = Format(" Frame %s", {text});
}

// --- TStdSEMSerie

TStdSEMSerie::TStdSEMSerie(TKVLDataSet *dataSet) : TSerie(dataSet)
{
    ShowSEM = true;
    ShowSD = false;
}

std::unique_ptr<TSerieObject> TStdSEMSerie::NewOfSameClass(TKVLDataSet *dataSet) const
{
    return std::make_unique<TStdSEMSerie>(dataSet);
}

std::unique_ptr<TObject> TStdSEMSerie::CreateNew() const
{
    return std::make_unique<TStdSEMSerie>(nullptr);
}

std::unique_ptr<TXYPoint> TStdSEMSerie::CreatePoint(int32_t ordinal, double x, double y) const
{
    return NewPoint<TStdDevPoint>(ordinal, x, y);
}

void TStdSEMSerie::AssignTo(TPersistent &dest) const
{
    TSerie::AssignTo(dest);
    // Both flags only go into another SEM serie.
    if (auto *target = dynamic_cast<TStdSEMSerie *>(&dest)) {
        target->ShowSEM = ShowSEM;
        target->ShowSD = ShowSD;
    }
}

void TStdSEMSerie::ReadTag(int32_t tag, TLumiReader &reader)
{
    switch (tag) {
    // Fields in the writer's order: X, Y, OrdinalNo, SD, SEM, N, ExtraN; trailing bytes are
    // skipped by Leave.
    case 21: {
        TFieldGroup group(reader);
        const double x = ReadRawDouble(reader);
        const double y = ReadRawDouble(reader);
        auto point = std::make_unique<TStdDevPoint>(x, y);
        point->OrdinalNo = ReadRawInt(reader);
        point->SD = ReadRawDouble(reader);
        point->SEM = ReadRawDouble(reader);
        point->N = ReadRawInt(reader);
        point->ExtraN = ReadRawInt(reader);
        group.Leave();
        AddPoint(std::move(point), false);
        return;
    }
    case 37:
        // Records 37 and 38 are the two flags WriteSettings stores, read back under the same tags.
        ShowSEM = reader.ReadBool() != 0;
        return;
    case 38:
        ShowSD = reader.ReadBool() != 0;
        return;
    default:
        TSerie::ReadTag(tag, reader);
    }
}

void TStdSEMSerie::WriteSettings(TLumiWriter &writer) const
{
    TSerie::WriteSettings(writer);
    // Written after the line serie's settings, under the tags ReadTag takes.
    writer.WriteBool(37, ShowSEM);
    writer.WriteBool(38, ShowSD);
}

void TStdSEMSerie::Paint(TCanvas &canvas, TColor color)
{
    TSerie::Paint(canvas, color);
    const TKVLDataSet *dataSet = DataSet();
    // No bars are drawn without points or an X axis.
    if (!dataSet || dataSet->Count() == 0 || !UseXAxis())
        return;
    const TRect &clip = ClipRect();
    // h is half the cap width, 1.5 markers. Example: marker size 4 gives caps from tx - 6 to tx +
    // 6.
    const int64_t w = MarkerSize();
    const int64_t h = 3 * w / 2;
    for (const auto &item : dataSet->Points()) {
        const auto *point = dynamic_cast<const TStdDevPoint *>(item.get());
        if (!point)
            continue;
        int32_t px = 0, py = 0;
        PointToScreen(px, py, point->OrdinalNo, point->XValue, point->YValue);
        // A mean whose centre lies outside the clip draws no bars, even when a bar would reach
        // into view.
        if (!clip.Contains(TPoint{px, py}))
            continue;
        // Draws one bar of plus and minus d around the mean: a cap at each end and a vertical line
        // from each cap toward the centre, stopping w pixels short of it so the marker stays
        // clear.
        auto bar = [&](double d) {
            int32_t tx = 0, ty = 0, bx = 0, by = 0;
            PointToScreen(tx, ty, point->OrdinalNo, point->XValue, point->YValue + d);
            PointToScreen(bx, by, point->OrdinalNo, point->XValue, point->YValue - d);
            DrawClippedLine(canvas, Px(tx - h), ty, Px(tx + h), ty, clip, 0, 0);
            DrawClippedLine(canvas, tx, ty, px, Px(py - w), clip, 0, 0);
            DrawClippedLine(canvas, px, Px(py + w), bx, by, clip, 0, 0);
            DrawClippedLine(canvas, Px(bx - h), by, Px(bx + h), by, clip, 0, 0);
        };
        // SD is drawn before SEM; a value of 0, below 0 or NaN draws no bar.
        if (ShowSD && point->SD > 0)
            bar(point->SD);
        if (ShowSEM && point->SEM > 0)
            bar(point->SEM);
    }
}

// --- TMultibarSeries

TMultibarSeries::TMultibarSeries(TKVLDataSet *dataSet) : TSerie(dataSet)
{
    WideBars = false;
    DisplayOptions = doBars | doFill;
}

std::unique_ptr<TSerieObject> TMultibarSeries::NewOfSameClass(TKVLDataSet *dataSet) const
{
    return std::make_unique<TMultibarSeries>(dataSet);
}

std::unique_ptr<TObject> TMultibarSeries::CreateNew() const
{
    return std::make_unique<TMultibarSeries>(nullptr);
}

std::unique_ptr<TXYPoint> TMultibarSeries::CreatePoint(int32_t ordinal, double x, double y) const
{
    auto point = NewPoint<TMultivaluePoint>(ordinal, x, y);
    // Values are sized to the current ValueCount. A later SetValueCount leaves existing points as
    // they are, so Paint takes the smaller of the two counts.
    point->Values.resize(std::size_t(valueCount_));
    return point;
}

void TMultibarSeries::SetValueCount(int32_t n)
{
    // Keeps BarColors exactly ValueCount long, which Paint relies on when it picks a colour by
    // value number.
    valueCount_ = std::max(n, 0);
    barColors_.resize(std::size_t(valueCount_));
}

void TMultibarSeries::SetBarColor(int32_t index, TColor color)
{
    if (index >= 0 && std::size_t(index) < barColors_.size())
        barColors_[std::size_t(index)] = color;
}

void TMultibarSeries::AssignTo(TPersistent &dest) const
{
    TSerie::AssignTo(dest);
    auto *target = dynamic_cast<TMultibarSeries *>(&dest);
    // Nothing more goes into another kind or into the serie itself.
    if (!target || target == this)
        return;
    target->WideBars = WideBars;
    // The count is set first so that each SetBarColor index is in range.
    target->SetValueCount(valueCount_);
    for (std::size_t i = 0; i < barColors_.size(); ++i)
        target->SetBarColor(static_cast<int32_t>(i), barColors_[i]);
}

void TMultibarSeries::ReadTag(int32_t tag, TLumiReader &reader)
{
    switch (tag) {
    // The point is made at 0, 0 and its own ReadTag reads the record under the same tag; this
    // serie adds whatever it reads.
    case -29: {
        auto point = std::make_unique<TMultivaluePoint>(0, 0);
        point->ReadTag(tag, reader);
        AddPoint(std::move(point), false);
        return;
    }
    case 2039: {
        TFieldGroup group(reader);
        // The count, then one 4-byte colour each, as the check counts them. Example: 12 bytes left
        // after the count allow at most 3; a count of 4 raises the error before ValueCount
        // changes.
        const int32_t count = ReadRawInt(reader);
        // the colours must be in the record: no read past it, no huge list
        if (count < 0 || count > group.Rest() / 4)
            FileError();
        SetValueCount(count);
        for (int32_t i = 0; i < count; ++i)
            SetBarColor(i, ReadRawInt(reader));
        group.Leave();
        return;
    }
    case 2040:
        WideBars = reader.ReadBool() != 0;
        return;
    default:
        TSerie::ReadTag(tag, reader);
    }
}

void TMultibarSeries::WriteSettings(TLumiWriter &writer) const
{
    TSerie::WriteSettings(writer);
    // Record 2039 in the layout ReadTag reads: the count, then each colour.
    writer.BeginGroup(2039);
    WriteRawInt(writer, valueCount_);
    for (TColor color : barColors_)
        WriteRawInt(writer, color);
    writer.EndGroup();
    writer.WriteBool(2040, WideBars);
}

void TMultibarSeries::Paint(TCanvas &canvas, TColor color)
{
    TSerie::Paint(canvas, color);
    const TKVLDataSet *dataSet = DataSet();
    if (!dataSet || dataSet->Count() == 0 || !UseXAxis())
        return;
    // A LineWidth of 0 or less falls back to the global default.
    canvas.Pen.Width = LineWidth > 0 ? LineWidth : DefaultLineWidth;
    canvas.Pen.Color = color;
    int32_t first = 0;
    int32_t last = -1;
    // Last starts below first, an empty range, until GetPaintRange sets it.
    GetPaintRange(first, last);
    // The range is taken even when bars are off; without doBars only the line serie's drawing
    // remains.
    if (!(DisplayOptions & doBars))
        return;
    // h is half a narrow bar's width, two markers. Example: marker size 3 gives a bar from px - 6
    // to px + 7, 13 pixels.
    const int64_t h = 2 * int64_t(MarkerSize());
    const int64_t count = int64_t(dataSet->Count());
    auto pixelX = [this](const TXYPoint &point, double x) {
        int32_t px = 0, py = 0;
        PointToScreen(px, py, point.OrdinalNo, x, 0.0);
        return int64_t(px);
    };
    auto item = [dataSet](int64_t i) -> const TXYPoint & {
        return *dataSet->Items(std::size_t(i));
    };
    // the left edge of the first wide bar: where the bar before it would
    // end
    int64_t left = 0;
    const int64_t from = first;
    // Example: with from 0 and the first two points at pixels 100 and 140, the first bar starts at
    // 2*100 - 140 + 1 = 61, one gap left of its point; with a single point, the pixel of X - 1 is
    // used instead.
    if (WideBars && count > from && from <= last) {
        if (from > 0)
            left = pixelX(item(from - 1), item(from - 1).XValue);
        else if (count > from + 1)
            left = 2 * pixelX(item(from), item(from).XValue) -
                   pixelX(item(from + 1), item(from + 1).XValue);
        else
            left = pixelX(item(from), item(from).XValue - 1.0);
        left += 1;
    }
    const TRect &clip = ClipRect();
    const bool fill = (DisplayOptions & doFill) != 0;
    // Each point's values are stacked up from the zero line: sum grows by each positive value, and
    // each segment runs from the previous top to the new one.
    for (int32_t i = first; i <= last; ++i) {
        const TXYPoint &point = item(i);
        int32_t px = 0, base = 0;
        PointToScreen(px, base, point.OrdinalNo, point.XValue, 0.0);
        // a point of another class (a file may hold any) has no values
        const auto *values = dynamic_cast<const TMultivaluePoint *>(&point);
        const std::size_t n =
            values ? std::min(std::size_t(valueCount_), values->Values.size()) : 0;
        double sum = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const double v = values->Values[j];
            // Zero, negative and NaN values add nothing and draw no segment.
            if (!(v > 0.0))
                continue;
            sum += v;
            int32_t ignored = 0, top = 0;
            PointToScreen(ignored, top, point.OrdinalNo, point.XValue, sum);
            TRect segment;
            // Wide bars span from the previous point's pixel to this one; narrow ones are 2h + 1
            // wide around px. A segment is drawn only when CutToClip reports a visible part.
            const bool visible =
                WideBars ? CutToClip(segment, left, top, px, base, clip)
                         : CutToClip(segment, px - h, top, int64_t(px) + h + 1, base, clip);
            if (visible) {
                // With fill, the brush goes back to the serie colour before FrameRect; without it,
                // FrameRect runs with the value's colour still set.
                canvas.Brush.SetColor(barColors_[j]);
                if (fill) {
                    canvas.FillRect(segment);
                    canvas.Brush.SetColor(color);
                }
                canvas.FrameRect(segment);
            }
            // The next value stacks on this one's top.
            base = top;
        }
        // The next wide bar starts at this point's pixel.
        left = px;
    }
}

void TMultibarSeries::GetValueText(std::string &text, double x)
{
    text.clear();
    TXYPoint *before = nullptr;
    TXYPoint *after = nullptr;
    int32_t beforeIndex = 0;
    int32_t afterIndex = 0;
    // Only the point after X is shown; a missing point or one that is not a multi-value point
    // leaves Text empty.
    FindBracket(before, after, x, beforeIndex, afterIndex);
    const auto *point = dynamic_cast<const TMultivaluePoint *>(after);
    if (!point)
        return;
    const std::string unit = DataSet() ? DataSet()->GetBaseYUnit() : std::string();
    const std::size_t n = std::min(std::size_t(valueCount_), point->Values.size());
    // Example: values 1.5 and 2 with unit mV give "1.50mV 2.00mV ", with a trailing space.
    for (std::size_t j = 0; j < n; ++j)
        text += Format("%4.2f%s ", {point->Values[j], unit});
}

// --- TPelloraDataSeries

std::unique_ptr<TSerieObject> TPelloraDataSeries::NewOfSameClass(TKVLDataSet *dataSet) const
{
    return std::make_unique<TPelloraDataSeries>(dataSet);
}

std::unique_ptr<TObject> TPelloraDataSeries::CreateNew() const
{
    return std::make_unique<TPelloraDataSeries>(nullptr);
}

std::unique_ptr<TXYPoint> TPelloraDataSeries::CreatePoint(int32_t ordinal, double x, double y) const
{
    return NewPoint<TPelloraDataPoint>(ordinal, x, y);
}

void TPelloraDataSeries::ReadTag(int32_t tag, TLumiReader &reader)
{
    // Only 165 is this kind's point record; other tags go to the line serie.
    if (tag != 165) {
        TSerie::ReadTag(tag, reader);
        return;
    }
    TFieldGroup group(reader);
    // The required fields come first: X, Y, OrdinalNo and the analyse result.
    const double x = ReadRawDouble(reader);
    const double y = ReadRawDouble(reader);
    auto point = std::make_unique<TPelloraDataPoint>(x, y);
    point->OrdinalNo = ReadRawInt(reader);
    point->SetAnalyseResult(AnalyseResultOf(ReadRawInt(reader)));
    // the vial, the hidden mark and the attempt are the point writer's
    // too: kept, so that saving the serie again loses none of them
    if (group.Rest() > 0)
        point->VialID = reader.ReadString();
    if (group.Rest() > 0) {
        // Hidden is stored as one byte; any nonzero byte means hidden.
        uint8_t hidden = 0;
        reader.ReadData(&hidden, 1);
        point->Hidden = hidden != 0;
    }
    if (group.Rest() > 0)
        point->AttemptNo = ReadRawInt(reader);
    group.Leave();
    AddPoint(std::move(point), false);
}

// --- TKalvexSerie

std::unique_ptr<TSerieObject> TKalvexSerie::NewOfSameClass(TKVLDataSet *dataSet) const
{
    return std::make_unique<TKalvexSerie>(dataSet);
}

std::unique_ptr<TObject> TKalvexSerie::CreateNew() const
{
    return std::make_unique<TKalvexSerie>(nullptr);
}

std::unique_ptr<TXYPoint> TKalvexSerie::CreatePoint(int32_t ordinal, double x, double y) const
{
    return NewPoint<TKalvexDataPoint>(ordinal, x, y);
}

void TKalvexSerie::ReadTag(int32_t tag, TLumiReader &reader)
{
    // Only 27 is a point record here; other tags go to the line serie.
    if (tag != 27) {
        TSerie::ReadTag(tag, reader);
        return;
    }
    TFieldGroup group(reader);
    // Fields: X, Y, OrdinalNo, OriginalTimeStamp, the user vial number, the ID and the analyse
    // result, all read unconditionally; anything after them is skipped by Leave.
    const double x = ReadRawDouble(reader);
    const double y = ReadRawDouble(reader);
    auto point = std::make_unique<TKalvexDataPoint>(x, y);
    point->OrdinalNo = ReadRawInt(reader);
    point->OriginalTimeStamp = ReadRawDouble(reader);
    point->SetUserVialNo(reader.ReadString());
    point->SetID(reader.ReadString());
    point->SetAnalyseResult(AnalyseResultOf(ReadRawInt(reader)));
    group.Leave();
    AddPoint(std::move(point), false);
}
