/*
 * Reads, writes, hints and paints the category serie and its three point kinds. ReadTag rebuilds
 * points from records 2015, 2016 and 2017, checking the record size against each kind's fixed
 * fields before reading any of them, while the option and set points write their option after the
 * base point's fields. The serie points to its category and shares ownership of it only when the
 * category was read from a file. Hints and Paint ask that category for option texts and marks;
 * without one, hints carry no event text and Paint draws nothing.
 */
#include "framework/care/CategorySeries.h"

#include "framework/plot/Axis.h"
#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiWriter.h"
#include "framework/stream/RawFields.h"
#include "framework/utility/Format.h"
#include "framework/utility/Numeric.h"

#include <algorithm>
#include <array>

namespace {

const char *const CrLf = "\r\n";

// Raised for any point record shorter than its kind's fixed fields.
[[noreturn]] void FileError()
{
    throw Exception("Exception:Error in file");
}

const TCategorySeries *AsCategorySerie(const TObject *serie)
{
    return dynamic_cast<const TCategorySeries *>(serie);
}

// Empty when the serie has no category, so a hint still shows its caption and time.
std::string EventText(const TCategorySeries &serie, int32_t index)
{
    return serie.Category() ? serie.Category()->GetEventText(index) : std::string();
}

// Arguments 0 to 3 of the point hints: line break, caption, what the point
// names, time.
std::string Hint(const char *pattern, const TXYPoint &point, const TCategorySeries &serie,
                 const std::string &named)
{
    return Format(pattern, {CrLf, SerieCaptionText(point, &serie), named, GetXText(point, &serie)});
}

// Packs option n into bit n mod 8 of byte n div 8: option 10 sets bit 2 (value 4) of byte 1; bits
// for absent options stay zero.
std::array<uint8_t, 32> SetBytes(const TOptionSet &set)
{
    std::array<uint8_t, 32> bytes{};
    for (std::size_t n = 0; n < set.size(); ++n)
        if (set.test(n))
            bytes[n / 8] = static_cast<uint8_t>(bytes[n / 8] | 1u << (n % 8));
    return bytes;
}

// Reads each option back from the bit SetBytes writes it to.
TOptionSet SetOf(const std::array<uint8_t, 32> &bytes)
{
    TOptionSet set;
    for (std::size_t n = 0; n < set.size(); ++n)
        set.set(n, (bytes[n / 8] >> (n % 8) & 1u) != 0);
    return set;
}

} // namespace

// --- the points

int32_t TCategoryPoint::OptionIndex() const
{
    return RoundToInt32(YValue);
}

std::unique_ptr<TXYPoint> TCategoryPoint::NewOfSameClass(double x, double y) const
{
    return std::make_unique<TCategoryPoint>(x, y);
}

std::unique_ptr<TObject> TCategoryPoint::CreateNew() const
{
    return std::make_unique<TCategoryPoint>(0, 0);
}

std::string TCategoryPoint::GetHint(const TObject *serie) const
{
    const TCategorySeries *s = AsCategorySerie(serie);
    // Any other serie gets the base hint; here the option's text comes from the rounded Y.
    if (!s)
        return TTargetedPoint::GetHint(serie);
    return Hint("%1:s%0:sat %3:s%0:s%2:s", *this, *s, EventText(*s, OptionIndex()));
}

void TCategoryPoint::WriteData(TLumiWriter &writer) const
{
    TTargetedPoint::WriteData(writer);
    // The option index goes after the base point's fields, matching the Int32 that ReadTag reads
    // after OrdinalNo for record 2015.
    WriteRawInt(writer, OptionIndex());
}

std::unique_ptr<TXYPoint> TCompositeCategoryPoint::NewOfSameClass(double x, double y) const
{
    return std::make_unique<TCompositeCategoryPoint>(x, y);
}

std::unique_ptr<TObject> TCompositeCategoryPoint::CreateNew() const
{
    return std::make_unique<TCompositeCategoryPoint>(0, 0);
}

void TCompositeCategoryPoint::AssignTo(TPersistent &dest) const
{
    // The option set is copied only when the destination is also a composite point; any other
    // destination gets just the base copy.
    TTargetedPoint::AssignTo(dest);
    if (auto *target = dynamic_cast<TCompositeCategoryPoint *>(&dest))
        target->OptionSet = OptionSet;
}

std::string TCompositeCategoryPoint::GetHint(const TObject *serie) const
{
    const TCategorySeries *s = AsCategorySerie(serie);
    if (!s)
        return TTargetedPoint::GetHint(serie);
    std::string texts;
    for (int32_t n = 0; n < static_cast<int32_t>(OptionSet.size()); ++n)
        if (OptionSet.test(static_cast<std::size_t>(n)))
            texts += CrLf + EventText(*s, n);
    return Hint("%1:s %0:sat %3:s%2:s", *this, *s, texts);
}

void TCompositeCategoryPoint::WriteData(TLumiWriter &writer) const
{
    TTargetedPoint::WriteData(writer);
    const std::array<uint8_t, 32> bytes = SetBytes(OptionSet);
    // These 32 bytes are exactly what ReadTag reads after OrdinalNo for record 2016.
    writer.WriteData(bytes.data(), static_cast<int64_t>(bytes.size()));
}

std::unique_ptr<TXYPoint> TCustomCategoryPoint::NewOfSameClass(double x, double y) const
{
    return std::make_unique<TCustomCategoryPoint>(x, y);
}

std::unique_ptr<TObject> TCustomCategoryPoint::CreateNew() const
{
    return std::make_unique<TCustomCategoryPoint>(0, 0);
}

std::string TCustomCategoryPoint::GetHint(const TObject *serie) const
{
    const TCategorySeries *s = AsCategorySerie(serie);
    if (!s)
        return TEventPoint::GetHint(serie);
    return Hint("%1:s %0:sat %3:s%2:s", *this, *s, Text());
}

// --- the serie

TCategorySeries::TCategorySeries(TKVLDataSet *dataSet) : TNoYAxisSeries(dataSet) {}

TCategorySeries::~TCategorySeries() = default;

std::unique_ptr<TSerieObject> TCategorySeries::NewOfSameClass(TKVLDataSet *dataSet) const
{
    return std::make_unique<TCategorySeries>(dataSet);
}

std::unique_ptr<TObject> TCategorySeries::CreateNew() const
{
    return std::make_unique<TCategorySeries>(nullptr);
}

void TCategorySeries::SetCategory(TCategory *category)
{
    category_ = category;
    // Ownership of a category read from a file is dropped as soon as a different category is set;
    // setting that same category again keeps it.
    if (readCategory_.get() != category)
        readCategory_.reset();
}

void TCategorySeries::AssignTo(TPersistent &dest) const
{
    TNoYAxisSeries::AssignTo(dest);
    auto *target = dynamic_cast<TCategorySeries *>(&dest);
    // A destination of another class, or the serie itself, gets only the base copy.
    if (!target || target == this)
        return;
    target->category_ = category_;
    // Sharing the pointer keeps a file-read category alive while any copy of the serie still
    // refers to it.
    target->readCategory_ = readCategory_;
}

void TCategorySeries::AddChild(std::unique_ptr<TObject> child)
{
    if (auto *point = dynamic_cast<TXYPoint *>(child.get())) {
        // Release and rewrap move ownership into the point list; a child of neither kind is
        // destroyed when child leaves scope.
        child.release();
        AddPoint(std::unique_ptr<TXYPoint>(point), false);
    } else if (auto *category = dynamic_cast<TCategory *>(child.get())) {
        child.release();
        // A category read earlier is released here, and freed unless a copy of the serie still
        // shares it.
        readCategory_.reset(category);
        category_ = category;
    }
}

void TCategorySeries::ReadTag(int32_t tag, TLumiReader &reader)
{
    if (tag != 2015 && tag != 2016 && tag != 2017) {
        TNoYAxisSeries::ReadTag(tag, reader);
        return;
    }
    // the fixed fields the record must hold
    const int32_t size = reader.ReadSize();
    // Fixed sizes in bytes: 2015 holds X and Y (8 each), OrdinalNo and the index (4 each) = 24;
    // 2016 holds X, Y, OrdinalNo and 32 set bytes = 52; 2017 holds only X and OrdinalNo = 12.
    const int32_t needed = tag == 2015 ? 24 : tag == 2016 ? 52 : 12;
    if (size < needed)
        FileError();
    reader.EnterGroup(size);
    const double x = ReadRawDouble(reader);
    // Record 2017 stores no Y, so the fields must be read in this order: X, then Y for the other
    // two kinds, then OrdinalNo.
    const double y = tag == 2017 ? 0.0 : ReadRawDouble(reader);
    const int32_t ordinal = ReadRawInt(reader);
    std::unique_ptr<TXYPoint> point;
    if (tag == 2015) {
        auto p = std::make_unique<TCategoryPoint>(x, y);
        p->SetOptionIndex(ReadRawInt(reader));
        point = std::move(p);
    } else if (tag == 2016) {
        auto p = std::make_unique<TCompositeCategoryPoint>(x, y);
        std::array<uint8_t, 32> bytes{};
        reader.ReadData(bytes.data(), static_cast<int64_t>(bytes.size()));
        p->OptionSet = SetOf(bytes);
        point = std::move(p);
    } else if (size - needed >= 4 && reader.ReadRecordType() == 9) {
        auto p = std::make_unique<TCustomCategoryPoint>(x, 0.0);
        p->SetText(reader.ReadString());
        point = std::move(p);
    }
    if (point) {
        point->OrdinalNo = ordinal;
        AddPoint(std::move(point), false);
    }
    reader.LeaveGroup();
}

void TCategorySeries::WriteSettings(TLumiWriter &writer) const
{
    if (category_)
        category_->Save(writer);
    TNoYAxisSeries::WriteSettings(writer);
}

void TCategorySeries::WriteData(TLumiWriter &writer) const
{
    TNoYAxisSeries::WriteData(writer);
    if (category_)
        category_->Save(writer);
}

void TCategorySeries::Paint(TCanvas &canvas, TColor color)
{
    TKVLDataSet *dataSet = DataSet();
    if (!dataSet || !UseXAxis() || dataSet->Count() == 0 || !category_)
        return;
    canvas.Font.Name = "Arial";
    canvas.Font.Size = 10;
    canvas.Font.Height = 0;
    const TSize extent = canvas.TextExtent("A");
    // Mark size is the mean of the width and height of an "A" in 10-point Arial: 7 wide by 16 high
    // gives 11.
    const int32_t size = Px((int64_t(extent.Width) + extent.Height) / 2);

    int32_t first = 0;
    int32_t last = -1;
    GetPaintRange(first, last);
    // The count is capped at INT32_MAX so that count - 1 fits the int range; first and last are
    // then clamped onto existing points.
    const int32_t count = static_cast<int32_t>(std::min<std::size_t>(dataSet->Count(), INT32_MAX));
    first = std::max(first, 0);
    last = std::min(last, count - 1);
    if (first > last)
        return;

    // The arrowhead's length, 3/8 of the band height: a 40-pixel band gives 15.
    const int32_t tick = Px((int64_t(Band.Bottom) - Band.Top) * 3 / 8);
    const int32_t y = BandMiddle();
    // the last option index and set met stand for a point that names none
    int32_t index = 0;
    TOptionSet options;
    // A single-option point updates only the index and a set point only the set, so DrawOption
    // receives both, one of them possibly carried over.
    auto markOf = [&](const TXYPoint &point) {
        if (const auto *p = dynamic_cast<const TCategoryPoint *>(&point))
            index = p->OptionIndex();
        else if (const auto *p = dynamic_cast<const TCompositeCategoryPoint *>(&point))
            options = p->OptionSet;
    };
    auto pixelX = [&](const TXYPoint &point) {
        int32_t px = 0;
        int32_t py = 0;
        // Only the screen X is used; every mark and line sits on the band's middle.
        PointToScreen(px, py, point.OrdinalNo, point.XValue, 0.0);
        return px;
    };
    auto drawMark = [&](int32_t markIndex, const TOptionSet &markOptions, int64_t at) {
        category_->DrawOption(markIndex, markOptions, canvas, Px(at), y, size, color);
    };
    auto line = [&](int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
        canvas.MoveTo(Px(x1), Px(y1));
        canvas.LineTo(Px(x2), Px(y2));
    };

    const TXYPoint &start = *dataSet->Items(static_cast<std::size_t>(first));
    markOf(start);
    int64_t prevX = pixelX(start);
    int64_t curX = prevX;
    for (int32_t i = first + 1; i <= last; ++i) {
        // Captured before markOf reads the next point, so each segment is marked with the point it
        // leaves, not the one it reaches.
        const int32_t currentIndex = index;
        const TOptionSet currentOptions = options;
        const TXYPoint &point = *dataSet->Items(static_cast<std::size_t>(i));
        markOf(point);
        curX = pixelX(point);
        // Without Flag2009, each segment after the first starts tick/3 to the right of its point,
        // clear of the previous arrowhead: with tick 15 that is 5 pixels.
        if (i > first + 1 && !category_->Flag2009)
            prevX += tick / 3;
        if (category_->Flag2009) {
            drawMark(currentIndex, currentOptions, prevX);
        } else {
            canvas.Pen.Color = color;
            canvas.Pen.Width = 1;
            // The shaft stops one pixel short of the next point, and the two barbs run back tick
            // pixels left and tick pixels up and down from that tip.
            line(prevX, y, curX - 1, y);
            line(curX - 1, y, curX - tick, int64_t(y) + tick);
            line(curX - 1, y, curX - tick, int64_t(y) - tick);
            drawMark(currentIndex, currentOptions, (prevX + curX) / 2);
        }
        prevX = curX;
    }

    if (category_->Flag2009) {
        // With Flag2009 the last point gets only its mark, at its own X, and no dashes.
        drawMark(index, options, curX);
        return;
    }
    // in the serie's colour, as after every segment, also when there is
    // only one point
    canvas.Pen.Color = color;
    canvas.Pen.Width = 1;
    int64_t at = curX;
    // Five 2-pixel dashes 5 pixels apart starting at the last point's X (at +0, +5, +10, +15,
    // +20), with its mark drawn at +15 after the third.
    for (int k = 1; k <= 5; ++k) {
        line(at, y, at + 2, y);
        at += 5;
        if (k == 3)
            drawMark(index, options, curX + 15);
    }
}
