/*
 * Maps values to pixels along a line from P1 to P2, linearly or logarithmically, and draws the
 * axis on a canvas: its line, major and minor ticks, tick labels, caption, unit text and, for date
 * and elapsed scales, per-day segments, calendar ticks and a span box. Min and span are changed
 * only through setters that clamp them by scale kind and fire OnScaleChange. Series registered
 * with AddSerie supply the colour of a vertical axis, the caption and unit texts, and the
 * perpendicular axis for grid lines. Draw picks the path for each pass: calendar ticks for date
 * spans over 31 days, otherwise the line and then logarithmic or linear ticks. The label state in
 * labels_, logLabels_ and calendarLastEnd_ is reset at the start of each pass and used to skip
 * labels that would overlap. Save writes the settings as tagged records, and ReadTag reads them
 * back one record at a time.
 */
#include "framework/plot/Axis.h"

#include "framework/plot/DataSetVariants.h"
#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiWriter.h"
#include "framework/utility/DateTime.h"
#include "framework/utility/Format.h"
#include "framework/utility/FormatSettings.h"
#include "framework/utility/KVLFunc.h"
#include "framework/utility/KVLObjGr.h"
#include "framework/utility/Numeric.h"
#include "framework/utility/ResourceTexts.h"
#include "framework/utility/Screen.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

// The aux value each new axis starts with; InitializeAxis sets it back to 110.
int32_t DefaultAuxValue = 110;
// The axis line width in tenths of a millimetre, which ComputeAxisDefaultLineWidth turns into
// pixels.
int32_t AxisLineWidthTenthsMM = 3;
// The pixel width used by every axis whose own line width is below 1.
int32_t AxisDefaultLineWidth = 1;

namespace {

// The axis's records, written by Save and read by ReadTag.
enum : int32_t {
    atLogarithmic = 100,
    atAuxValue = 101,
    atP1X = 102,
    atP1Y = 103,
    atP2Y = 104,
    atP2X = 105,
    atSpan = 106,
    atMin = 107,
    atMajorStep = 108,
    atColor = 109,
    atAxisColor = 110,
    atFontColor = 111,
    atMinKeepMax = 112, // the minimum once more, read keeping the maximum
    atMax = 113,
    atLineWidth = 114,
    // Used only with an offset of 1 to 5, so tag 114 itself still means the line width in ReadTag.
    atOptionBits = 114, // 115..119: bits 1..5 of Options
    atMajorTickLength = 120,
    atMinorTickLength = 121,
    atDateLabelMode = 122,
    atLabelFormat = 123,
    atScaleKind = 124,
    atTickSide = 126,
    atTimeUnit = 137,
    atShowCaption = 138,
};

// Values are in days, so this is one second; it is the smallest span of date and elapsed scales.
constexpr double OneSecond = 1.0 / 86400.0;
// the far-off pixels of values a logarithmic axis cannot show
constexpr int32_t FarOffX = 2147483647;
// Kept as long double because ValueToPixelY passes it to SafeRound like its other long double
// results.
constexpr long double FarOffY = 2147483647.0L;

// Left and top inside, right and bottom outside; in 64 bits, as the
// corners of points from a file may lie at the ends of the Int32 range.
bool InBox(TPoint p, int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    return p.X >= left && p.X < right && p.Y >= top && p.Y < bottom;
}

} // namespace

// Call again whenever the screen resolution or AxisLineWidthTenthsMM changes; axes read the result
// only through EffectiveLineWidth.
void ComputeAxisDefaultLineWidth()
{
    AxisDefaultLineWidth = LineWidthInPixels(ScreenPixelsPerInch(), AxisLineWidthTenthsMM);
}

// Restores the three globals to their starting values and then derives the pixel width from the
// current screen, so the result is the pixel width of a 0.3 mm line.
void InitializeAxis()
{
    DefaultAuxValue = 110;
    AxisLineWidthTenthsMM = 3;
    AxisDefaultLineWidth = 1;
    ComputeAxisDefaultLineWidth();
}

// --- creation

TAxis::TAxis(TCanvas *canvas, TPoint p1, TPoint p2)
{
    // Font, Canvas and both points are set before UpdateTickLengths, which measures "0" in this
    // font on this canvas and needs the width and orientation.
    Font.Name = AxisFontName;
    Font.Size = AxisFontSize;
    Visible = true;
    Canvas = canvas;
    P1 = p1;
    P2 = p2;
    // Horizontal axes draw ticks below the line (side 4) with no caption. Vertical ones draw ticks
    // to the left (side 0) with a caption.
    if (IsHorizontal()) {
        TickSide = 4;
        LabelFormat = 2;
        DateLabelMode = 2;
        ShowCaption = false;
    } else {
        TickSide = 0;
        LabelFormat = 0;
        DateLabelMode = 0;
        ShowCaption = true;
    }
    UpdateTickLengths();
    auxValue_ = DefaultAuxValue;
    min_ = 0.0;
    span_ = 10.0;
    MajorStep = 4.0;
    AuxFlag = false;
    MinorTicks = 1;
    // 0x36 sets bits 1, 2, 4 and 5. With bit 5 (0x20) set, Draw shows no span box, and with bit 4
    // (0x10) set, the box would carry no ">".
    Options = 0x36;
    AlternateDayColors = true;
}

TAxis::~TAxis()
{
    // a serie still registered would otherwise unregister from freed
    // memory when it changes axis or goes
    const std::vector<IAxisSerie *> series = std::move(series_);
    for (IAxisSerie *serie : series)
        serie->AxisFreed(this);
}

// --- series

void TAxis::AddSerie(TObject *serie)
{
    // Only objects that implement IAxisSerie are accepted; anything else throws before the list
    // changes.
    auto *s = dynamic_cast<IAxisSerie *>(serie);
    if (!s)
        throw Exception("Exception:Not a TSerieObject. kljsad8nd8");
    // Repeats are not checked, so a serie added twice appears twice and is drawn twice in the
    // legend.
    series_.push_back(s);
    UpdateColorFromSeries();
}

void TAxis::RemoveSerie(const IAxisSerie *serie)
{
    // Only the first match is erased. A serie that is not registered leaves the list unchanged,
    // but the colour is still refreshed.
    const auto it = std::find(series_.begin(), series_.end(), serie);
    if (it != series_.end())
        series_.erase(it);
    UpdateColorFromSeries();
}

void TAxis::UpdateColorFromSeries()
{
    // Only vertical axes follow the first serie's colour. Horizontal axes, and axes left with no
    // series, keep the colour they have.
    if (!IsHorizontal() && !series_.empty())
        SetColor(series_.front()->AxisSerieGlyph().GetColor());
}

// --- geometry

bool TAxis::IsHorizontal() const
{
    // The differences are taken in 64 bits because the ends of the Int32 range would overflow in
    // 32. A diagonal with equal dx and dy, or a zero-length axis, counts as vertical:
    // (0,0)–(100,100) is vertical.
    const int64_t dx = std::llabs(int64_t(P1.X) - P2.X);
    const int64_t dy = std::llabs(int64_t(P1.Y) - P2.Y);
    return dx > dy;
}

int32_t TAxis::GetLength() const
{
    // The Euclidean length, rounded: (0,0)–(300,400) gives 500.
    const long double dx = (long double)P2.X - P1.X;
    const long double dy = (long double)P2.Y - P1.Y;
    return RoundToInt32(static_cast<double>(std::sqrt(dx * dx + dy * dy)));
}

int32_t TAxis::CenterX() const
{
    // Summed in 64 bits so two large coordinates cannot overflow; the halving truncates toward
    // zero.
    return static_cast<int32_t>((int64_t(P1.X) + P2.X) / 2);
}

TColor TAxis::GetAxisColor() const
{
    // A greyed axis draws in silver while AxisColor keeps its value for when the greying ends.
    return Greyed ? clSilver : AxisColor;
}

int32_t TAxis::EffectiveLineWidth() const
{
    return lineWidth_ >= 1 ? lineWidth_ : AxisDefaultLineWidth;
}

// --- transforms

int32_t TAxis::ValueToPixelX(double x, double) const
{
    const long double p1 = P1.X;
    const long double extent = (long double)P2.X - P1.X;
    // Linear: (x − Min) / Span of the way from P1.X to P2.X. With Min 0, Span 10 and X from 100 to
    // 600, the value 4 maps to 0.4 · 500 + 100 = 300.
    if (!Logarithmic)
        return SafeRound(((long double)x - min_) / span_ * extent + p1);
    // Zero and negative values have no logarithm, so they go far off, where InsideSpan rejects
    // them unless the axis reaches the top of the Int32 range.
    if (x <= 0)
        return FarOffX;
    // a logarithmic range that does not lie above zero (Min 0 from a file)
    // has no pixels either
    if (!(min_ > 0))
        return FarOffX;
    const long double range = std::log(((long double)min_ + span_) / min_);
    // The range is zero when Min + Span rounds back to Min in double, and not finite on overflow;
    // both give no pixel.
    if (!(range != 0) || !std::isfinite(range))
        return FarOffX;
    // With Min 1 and Span 99 (Max 100) on the same X range, 10 maps to ln 10 / ln 100 = 0.5 of the
    // way, so 350.
    return SafeRound(std::log((long double)x / min_) * extent / range + p1);
}

int32_t TAxis::ValueToPixelY(double, double y) const
{
    // The Y twin of ValueToPixelX: the value is the second argument, and the direction follows
    // P1.Y to P2.Y, so an axis whose P2 lies above P1 grows upwards.
    const long double p1 = P1.Y;
    const long double extent = (long double)P2.Y - P1.Y;
    if (!Logarithmic)
        return SafeRound(((long double)y - min_) / span_ * extent + p1);
    const long double max = (long double)min_ + span_;
    if (y <= 0 || max <= 0 || !(min_ > 0))
        return SafeRound(FarOffY);
    // The difference of logarithms equals ln(Max / Min) and does not compute that quotient, which
    // could overflow.
    const long double range = std::log(max) - std::log((long double)min_);
    if (!(range != 0) || !std::isfinite(range))
        return SafeRound(FarOffY);
    return SafeRound((std::log((long double)y) - std::log((long double)min_)) * extent / range +
                     p1);
}

double TAxis::PixelToValue(int32_t x, int32_t y) const
{
    // The value is found from the fraction t of the axis length up to the point. t is not clamped,
    // so points beyond the ends give values outside Min to Max.
    const int32_t length = GetLength();
    const bool horizontal = IsHorizontal();
    // a zero-length axis shows only Min
    long double t = 0;
    if (Logarithmic) {
        if (length != 0)
            t = horizontal ? ((long double)x - P1.X) / length : ((long double)P1.Y - y) / length;
        const long double max = (long double)min_ + span_;
        // Logarithmic: Min · (Max / Min)^t. With Min 1, Max 100 and t 0.5, this gives 10.
        if (min_ > 0 && max > 0)
            return static_cast<double>(std::exp(std::log((long double)min_) +
                                                t * (std::log(max) - std::log((long double)min_))));
        // no logarithm of a range that does not lie above zero: linear
        return static_cast<double>(t * span_ + min_);
    }
    if (length != 0) {
        // Linear: t runs from P1 toward P2 whichever way the axis points. On a horizontal axis
        // from 100 to 600 with Min 0 and Span 10, x 300 gives t 0.4 and the value 4.
        if (horizontal)
            t = P1.X < P2.X ? ((long double)x - P1.X) / length : ((long double)P1.X - x) / length;
        else
            t = P1.Y > P2.Y ? ((long double)P1.Y - y) / length : ((long double)y - P1.Y) / length;
    }
    return static_cast<double>(t * span_ + min_);
}

// --- setters

void TAxis::SetSpan(double value)
{
    // NaN and an unchanged value are ignored without an event. The test comes before the clamps,
    // so a value clamped back to the current span still fires OnScaleChange.
    if (std::isnan(value) || value == span_)
        return;
    if (value > 1e100)
        value = 1e100;
    if (value < 1e-100)
        value = 1e-100;
    // After the overall clamp to 1e-100 through 1e100, an ordinal span is at least 1 and a linear
    // number span at least 0.001. Any other kind (date or elapsed) is at least one second, so 1e-6
    // days becomes 1/86400.
    switch (ScaleKind) {
    case skOrdinal:
        span_ = value > 1.0 ? value : 1.0;
        break;
    case skNumber:
        if (!Logarithmic && value < 0.001)
            value = 0.001;
        span_ = value;
        break;
    default:
        span_ = value > OneSecond ? value : OneSecond;
    }
    if (OnScaleChange)
        OnScaleChange(*this);
}

void TAxis::SetMin(double value)
{
    // NaN and an unchanged Min are ignored. Infinities clamp to ±1e100.
    if (std::isnan(value) || value == min_)
        return;
    if (value > 1e100)
        value = 1e100;
    if (value < -1e100)
        value = -1e100;
    // A logarithmic Min stays above zero so that its logarithm exists.
    if (Logarithmic && value < 1e-100)
        value = 1e-100;
    min_ = value;
    if (OnScaleChange)
        OnScaleChange(*this);
}

void TAxis::SetMax(double value)
{
    // Only the span moves, so Min is kept and the span's clamps apply. With Min 5 on a linear
    // number axis, SetMax(3) makes the span 0.001 and Max 5.001.
    SetSpan(value - min_);
}

void TAxis::SetMinKeepMax(double value)
{
    // Max is taken before SetMin changes Min, so the span is rebuilt from the new Min to the old
    // Max. With Min 0 and Span 10, SetMinKeepMax(4) gives Min 4 and Span 6.
    const double max = min_ + span_;
    SetMin(value);
    SetSpan(max - value);
}

void TAxis::SetLineWidth(int32_t value)
{
    // Any value is stored, and values below 1 fall back to AxisDefaultLineWidth when drawing. The
    // tick lengths depend on the width, so they are recomputed.
    lineWidth_ = value;
    UpdateTickLengths();
}

void TAxis::SetTimeUnit(uint8_t value)
{
    // Fires OnTimeUnitChange and sets TimeUnitChanged even when the unit stays the same.
    timeUnit_ = value;
    TimeUnitChanged = true;
    if (OnTimeUnitChange)
        OnTimeUnitChange(*this);
}

void TAxis::SetAuxValue(double value)
{
    if (std::isnan(value) || value == auxValue_)
        return;
    // Clamped to 0.001 through 1000000. The equality test uses the unclamped value.
    if (value <= 0.001)
        auxValue_ = 0.001;
    else if (value >= 1000000)
        auxValue_ = 1000000;
    else
        auxValue_ = value;
}

void TAxis::SetColor(TColor value)
{
    // The glyph colour, the axis line colour and the font colour are set together. Save writes
    // atColor before atAxisColor and atFontColor, so those records can set their parts back on
    // reading.
    TGlyph::SetColor(value);
    AxisColor = value;
    Font.Color = value;
}

TColor TAxis::GetColor() const
{
    return Greyed ? clSilver : TGlyph::GetColor();
}

void TAxis::UpdateTickLengths()
{
    // in 64 bits: a line width from a file may be any Int32
    const int64_t w = EffectiveLineWidth();
    if (Canvas) {
        Canvas->Font = Font;
        const int64_t c = Canvas->TextWidth("0");
        MinorTickLength = Px(c / 2 + w);
        MajorTickLength = Px(c + w);
    } else {
        MinorTickLength = Px(2 * w);
        MajorTickLength = Px(3 * w);
    }
}

void TAxis::MsgResetFont()
{
    // Only the name and size are reset; colour and style stay.
    Font.Name = AxisFontName;
    Font.Size = AxisFontSize;
}

// --- copying

void TAxis::AssignTo(TPersistent &dest) const
{
    // Only another TAxis receives the axis fields; copying onto itself skips them. ScaleKind is
    // copied before SetSpan and SetMin, so the span is clamped for the source's kind and the
    // target fires its own OnScaleChange.
    auto *target = dynamic_cast<TAxis *>(&dest);
    if (target && target != this) {
        target->ScaleKind = ScaleKind;
        target->DateLabelMode = DateLabelMode;
        target->LabelFormat = LabelFormat;
        target->GridLines = GridLines;
        target->Font = Font;
        target->SetSpan(span_);
        target->MajorStep = MajorStep;
        target->AuxFlag = AuxFlag;
        target->MinorTicks = MinorTicks;
        target->SetMin(min_);
        target->AxisColor = GetAxisColor();
        target->SetLineWidth(lineWidth_);
        target->TickSide = TickSide;
        target->ShowCaption = ShowCaption;
        target->SetCaptionSpace(captionSpace_);
        target->P1 = P1;
        target->P2 = P2;
        target->timeUnit_ = timeUnit_;
        target->TimeUnitChanged = TimeUnitChanged;
        target->ShowUnits = ShowUnits;
        // These are copied after SetLineWidth recomputed them from the target's canvas, so the
        // source's lengths win.
        target->MajorTickLength = MajorTickLength;
        target->MinorTickLength = MinorTickLength;
        target->AlternateDayColors = AlternateDayColors;
        target->Options = Options;
        target->auxValue_ = auxValue_;
        target->Logarithmic = Logarithmic;
        target->AxisID = AxisID;
    }
    TGlyph::AssignTo(dest);
    // the glyph's own colour, not the silver of a greyed axis
    if (target && target != this)
        target->SetColor(TGlyph::GetColor());
}

// --- streaming

void TAxis::Save(TLumiWriter &writer) const
{
    // The folding number depends on the orientation at the time of saving.
    writer.BeginFolding(IsHorizontal() ? 5 : 6);
    writer.WriteBool(atLogarithmic, Logarithmic);
    writer.WriteDouble(atAuxValue, auxValue_);
    writer.WriteInt(atP1X, P1.X);
    writer.WriteInt(atP1Y, P1.Y);
    writer.WriteInt(atP2X, P2.X);
    writer.WriteInt(atP2Y, P2.Y);
    writer.WriteDouble(atSpan, span_);
    writer.WriteDouble(atMin, min_);
    writer.WriteDouble(atMajorStep, MajorStep);
    // The colours written are the ones in effect, so a greyed axis is written with silver.
    writer.WriteInt(atColor, GetColor());
    writer.WriteInt(atAxisColor, GetAxisColor());
    writer.WriteInt(atFontColor, Font.Color);
    // Min and Max are written a second time after the colours. On reading, SetMinKeepMax and
    // SetMax apply the range once more through the setters, after the span and Min records have
    // been read.
    writer.WriteDouble(atMinKeepMax, GetMin());
    writer.WriteDouble(atMax, GetMax());
    writer.WriteInt(atLineWidth, lineWidth_);
    // Bits 1 to 5 of Options are each written as a bool under tags 115 to 119; bit 0 and the bits
    // above 5 are not saved.
    for (int bit = 1; bit <= 5; ++bit)
        writer.WriteBool(atOptionBits + bit, (Options & (1u << bit)) != 0);
    writer.WriteInt(atMajorTickLength, MajorTickLength);
    writer.WriteInt(atMinorTickLength, MinorTickLength);
    writer.WriteInt(atDateLabelMode, DateLabelMode);
    writer.WriteInt(atLabelFormat, LabelFormat);
    writer.WriteInt(atTickSide, TickSide);
    writer.WriteInt(atScaleKind, ScaleKind);
    writer.WriteInt(atTimeUnit, timeUnit_);
    writer.WriteBool(atShowCaption, ShowCaption);
    writer.EndFolding();
}

void TAxis::ReadTag(int32_t tag, TLumiReader &reader)
{
    // Byte-sized settings keep only the low eight bits of the stored integer, so 258 reads as 2.
    auto lowByte = [&reader] { return static_cast<uint8_t>(reader.ReadInt() & 0xFF); };
    switch (tag) {
    case atLogarithmic:
        Logarithmic = reader.ReadBool() != 0;
        break;
    case atAuxValue:
        SetAuxValue(reader.ReadDouble());
        break;
    case atP1X:
        // The points are set directly, with no tick lengths or series colours updated.
        P1.X = reader.ReadInt();
        break;
    case atP1Y:
        P1.Y = reader.ReadInt();
        break;
    case atP2Y:
        P2.Y = reader.ReadInt();
        break;
    case atP2X:
        P2.X = reader.ReadInt();
        break;
    case atSpan:
        SetSpan(reader.ReadDouble());
        break;
    case atMin:
        SetMin(reader.ReadDouble());
        break;
    case atMajorStep: {
        // a step that is not a number would reach the tick drawing
        const double step = reader.ReadDouble();
        if (std::isfinite(step))
            MajorStep = step;
        break;
    }
    case atColor:
        // Also sets the axis and font colours; the separate records read later can set those back.
        SetColor(reader.ReadInt());
        break;
    case atAxisColor:
        AxisColor = reader.ReadInt();
        break;
    case atFontColor:
        Font.Color = reader.ReadInt();
        break;
    case atMinKeepMax:
        SetMinKeepMax(reader.ReadDouble());
        break;
    case atMax:
        SetMax(reader.ReadDouble());
        break;
    case atLineWidth:
        // Recomputes the tick lengths, but the tick length records read later replace them with
        // the stored values.
        SetLineWidth(reader.ReadInt());
        break;
    case atOptionBits + 1:
    case atOptionBits + 2:
    case atOptionBits + 3:
    case atOptionBits + 4:
    case atOptionBits + 5: {
        // The bit comes from the tag's offset: tag 117 gives 1 << 3, which is 0x08.
        const uint8_t bit = static_cast<uint8_t>(1u << (tag - atOptionBits));
        if (reader.ReadBool())
            Options = static_cast<uint8_t>(Options | bit);
        else
            Options = static_cast<uint8_t>(Options & ~bit);
        break;
    }
    case atMajorTickLength:
        MajorTickLength = reader.ReadInt();
        break;
    case atMinorTickLength:
        MinorTickLength = reader.ReadInt();
        break;
    case atDateLabelMode:
        DateLabelMode = lowByte();
        break;
    case atLabelFormat:
        LabelFormat = lowByte();
        break;
    case atScaleKind:
        ScaleKind = lowByte();
        break;
    case atTickSide:
        TickSide = lowByte();
        break;
    case atTimeUnit:
        SetTimeUnit(lowByte());
        break;
    case atShowCaption:
        ShowCaption = reader.ReadBool() != 0;
        break;
    default:
        // Tags the axis does not know are left to the glyph.
        TGlyph::ReadTag(tag, reader);
    }
}

// --- hit test and drawing

TObject *TAxis::HitTest(TPoint point, bool &flag)
{
    // With several series, the legend squares are tested first. A hit returns the serie's glyph
    // and leaves flag untouched.
    if (series_.size() > 1) {
        for (std::size_t i = 0; i < series_.size(); ++i) {
            // the legend box of serie i, enlarged by 3 and moved by (-1, -1)
            const int64_t top = int64_t(P2.Y) + 3 + 8 * int64_t(i);
            // With P2 at (50, 20), serie 0 is drawn over x 45–55 and y 23–28. It is hit for x
            // 41–56 and y 19–29.
            if (InBox(point, int64_t(P2.X) - 5 - 3 - 1, top - 3 - 1, int64_t(P2.X) + 5 + 3 - 1,
                      top + 5 + 3 - 1))
                return &series_[i]->AxisSerieGlyph();
        }
    }
    // The axis itself is hit inside its bounding box grown by 6 and shifted up and left by 3, so
    // from 9 before each minimum to 3 past each maximum. Only this case sets flag.
    const int64_t left = std::min(P1.X, P2.X);
    const int64_t top = std::min(P1.Y, P2.Y);
    const int64_t right = std::max(P1.X, P2.X);
    const int64_t bottom = std::max(P1.Y, P2.Y);
    if (InBox(point, left - 6 - 3, top - 6 - 3, right + 6 - 3, bottom + 6 - 3)) {
        flag = true;
        return this;
    }
    return nullptr;
}

void TAxis::Paint()
{
    // With no canvas nothing is painted.
    if (Canvas)
        Draw(*Canvas, Greyed ? clSilver : GetColor(), TPoint{0, 0});
}

// --- drawing

namespace {

// the last day or calendar label's end before any is drawn
constexpr int64_t NoLabelYet = -2147483647;
constexpr double OneHour = 1.0 / 24;
constexpr double OneMinute = 1.0 / 1440;
// Caps every tick loop, so a tiny step against a huge span still ends.
constexpr int MaxTicks = 1000;
// Caps the segments of a day axis.
constexpr int MaxDays = 10000;
// a label every so many decades: beyond the decades a scale can hold
constexpr int MaxEvery = 1000;
// Milliseconds in a day as an integer, used for whole-day divisions.
constexpr int64_t MSecs = 86400000;
// spans whose milliseconds do not fit 64 bits have no day count to show
constexpr double MaxNamedSpan = 9.2e18 / MSecsPerDay;

// The fraction with the sign of its argument.
double Frac(double x)
{
    // Frac(-2.25) is -0.25, not 0.75.
    return x - std::trunc(x);
}

// Every day and calendar label goes through here, so all of them share one format.
std::string DateOf(double value)
{
    return FormatDateTime("ddddd", value);
}

// Empty texts draw nothing.
void TextAt(TCanvas &canvas, int64_t x, int64_t y, const std::string &text)
{
    // Also brings the 64-bit coordinates back to the canvas's pixel type.
    if (!text.empty())
        canvas.TextOut(Px(x), Px(y), text);
}

std::string WithoutTrailingZeros(std::string digits)
{
    // Only text with a point is trimmed, so "100" stays whole while "1.500" becomes "1.5" and
    // "2.000" becomes "2".
    if (digits.find('.') == std::string::npos)
        return digits;
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    if (!digits.empty() && digits.back() == '.')
        digits.pop_back();
    return digits;
}

// The shortest text with at most 7 significant digits: fixed from 0.00001
// up to 7 digits before the point, else "1.5E0020" with at least four
// exponent digits; the decimal separator in force. Independent of the C
// locale, which the application object sets from the environment.
std::string GeneralText(double value)
{
    // Infinities and NaN are left to FloatToStrG.
    if (!std::isfinite(value))
        return FloatToStrG(value, 7);
    if (value == 0)
        return "0";
    char buffer[400];
    // Six decimals in scientific form give seven significant digits: 1234.5678 becomes
    // "1.234568e+03", and its exponent is read after the 'e'.
    auto scientific =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 6);
    const std::string sci(buffer, scientific.ptr);
    const std::size_t e = sci.find('e');
    const int exponent = std::atoi(sci.c_str() + e + 1);
    std::string text;
    // For exponent 3, fixed with 3 decimals gives "1234.568". For 0.00001234 (exponent −5), 11
    // decimals give "0.00001234" after trimming.
    if (exponent >= -5 && exponent < 7) {
        auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                   6 - exponent);
        text = WithoutTrailingZeros(std::string(buffer, fixed.ptr));
    } else {
        // 1.5e20 becomes "1.5E0020" and 1.5e-7 becomes "1.5E-0007".
        std::string digits = std::to_string(std::abs(exponent));
        while (digits.size() < 4)
            digits.insert(0, "0");
        text = WithoutTrailingZeros(sci.substr(0, e)) + "E" + (exponent < 0 ? "-" : "") + digits;
    }
    // The point is swapped only after formatting, so the text is built without the C locale and
    // then takes the separator in force.
    for (char &c : text)
        if (c == '.')
            c = FormatSettings().DecimalSeparator;
    return text;
}

// A sorted list of texts that compares without regard to case and leaves
// out repeats; empty texts are kept out of the joined text.
class TSortedTexts
{
public:
    void Add(const std::string &text)
    {
        // Texts equal but for case count as one, and the spelling added first is kept: after "mV",
        // a later "MV" is dropped.
        const auto at = std::lower_bound(items_.begin(), items_.end(), text, Less);
        if (at != items_.end() && !Less(text, *at))
            return;
        items_.insert(at, text);
    }
    std::string Joined() const
    {
        std::string out;
        // An empty text may sit in the list but is skipped here, so no stray ", " appears.
        for (const std::string &item : items_) {
            if (item.empty())
                continue;
            if (!out.empty())
                out += ", ";
            out += item;
        }
        return out;
    }

private:
    static bool Less(const std::string &a, const std::string &b)
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) {
                                                // Case is folded with std::toupper, so the folding
                                                // follows the C locale in force.
                                                return std::toupper(static_cast<unsigned char>(x)) <
                                                       std::toupper(static_cast<unsigned char>(y));
                                            });
    }
    std::vector<std::string> items_;
};

void NextMonth(int &year, int &month)
{
    // December steps to January of the next year.
    if (++month > 12) {
        month = 1;
        ++year;
    }
}

void NextQuarterStart(int &year, int &month)
{
    // Moves to the first month of the next quarter, strictly after the current month: April goes
    // to July and November to January of the next year.
    if (month < 4)
        month = 4;
    else if (month < 7)
        month = 7;
    else if (month < 10)
        month = 10;
    else {
        month = 1;
        ++year;
    }
}

} // namespace

void TAxis::Draw(TCanvas &canvas, TColor color, TPoint)
{
    if (!Visible)
        return;
    // Ticks, day segments and calendar ticks are drawn on the axis canvas, while the plain line,
    // the legend, the caption and the span box go on the canvas given.
    TCanvas &axisCanvas = AxisCanvas(canvas);
    canvas.Pen.Width = EffectiveLineWidth();
    canvas.Pen.Color = color;
    // A clear brush makes the texts drawn below leave what lies under them.
    canvas.Brush.Style = TBrushStyle::bsClear;
    // A date axis longer than a month draws calendar ticks in place of both the line and the
    // linear ticks.
    if (ScaleKind == skDate && span_ > 31.0) {
        DrawCalendarTicks(axisCanvas);
    } else {
        DrawAxisLine(canvas, axisCanvas);
        DrawTicks(axisCanvas);
    }
    if (ShowCaption) {
        DrawCaption(canvas);
        if (ShowUnits)
            DrawUnitText(canvas);
    }
    // The brush is left solid again for whatever is drawn next.
    canvas.Brush.Style = TBrushStyle::bsSolid;
    // Only horizontal date and elapsed axes get the span box, and only with bit 0x20 of Options
    // clear; the default 0x36 has it set.
    if (!(Options & 0x20) && (ScaleKind == skDate || ScaleKind == skElapsed) && IsHorizontal())
        DrawSpanBox(canvas);
}

void TAxis::DrawAxisLine(TCanvas &canvas, TCanvas &axisCanvas)
{
    // Date and elapsed axes draw the line as one segment per day, so days can alternate colour and
    // carry labels.
    if (ScaleKind == skDate || ScaleKind == skElapsed) {
        DrawDayAxis(axisCanvas);
    } else {
        canvas.MoveTo(P1.X, P1.Y);
        canvas.LineTo(P2.X, P2.Y);
    }
    // Vertical axes with more than one serie get a legend: a 10 by 5 square per serie in its
    // colour, stacked 8 pixels apart from 3 below P2. HitTest uses the same layout.
    if (series_.size() > 1 && !IsHorizontal()) {
        const TCanvasBrush saved = canvas.Brush;
        for (std::size_t i = 0; i < series_.size(); ++i) {
            // a colour makes the brush that Draw left clear solid again
            canvas.Brush.SetColor(series_[i]->AxisSerieGlyph().GetColor());
            const int64_t top = int64_t(P2.Y) + 3 + 8 * int64_t(i);
            canvas.FillRect(
                TRect{Px(int64_t(P2.X) - 5), Px(top), Px(int64_t(P2.X) + 5), Px(top + 5)});
        }
        canvas.Brush = saved;
    }
}

void TAxis::DrawTicks(TCanvas &canvas)
{
    // a logarithmic scale whose Min is not above zero (written directly or
    // read from a file) puts every value off the axis
    if (Logarithmic && !(min_ > 0))
        return;
    // Logarithmic ticks are drawn only when Max is more than ten times Min. A narrower logarithmic
    // axis, such as Min 1 and Span 5, uses the linear tick loops with logarithmic positions.
    if (Logarithmic && (min_ + span_) / min_ > 10.0) {
        DrawLogTicks(canvas);
    } else {
        DrawMinorTicks(canvas);
        DrawMajorTicks(canvas);
    }
}

void TAxis::DrawTick(TCanvas &canvas, int32_t x, int32_t y, int64_t length)
{
    // Horizontal axes centre the tick on sides 0 to 2, draw it above on side 3 and below on side
    // 4. Vertical axes draw it to the left on 0, to the right on 1, and centred on 2 to 4. Any
    // other side draws nothing. A centred tick of length 9 runs from 4 before the point to 4 after
    // it.
    const int64_t half = length / 2;
    int64_t x1 = x, y1 = y, x2 = x, y2 = y;
    if (IsHorizontal()) {
        switch (TickSide) {
        case 0:
        case 1:
        case 2:
            y1 -= half;
            y2 += half;
            break;
        case 3:
            y1 -= length;
            break;
        case 4:
            y2 += length;
            break;
        default:
            return;
        }
    } else {
        switch (TickSide) {
        case 0:
            x1 -= length;
            break;
        case 1:
            x2 += length;
            break;
        case 2:
        case 3:
        case 4:
            x1 -= half;
            x2 += half;
            break;
        default:
            return;
        }
    }
    canvas.MoveTo(Px(x1), Px(y1));
    canvas.LineTo(Px(x2), Px(y2));
}

void TAxis::DrawMajorTick(TCanvas &canvas, int32_t x, int32_t y)
{
    DrawTick(canvas, x, y, MajorTickLength);
    if (!GridLines || series_.empty())
        return;
    const bool horizontal = IsHorizontal();
    // The grid line spans the perpendicular axis of the first serie; with no such axis there is
    // none.
    const TAxis *other = horizontal ? series_.front()->UseYAxis() : series_.front()->UseXAxis();
    if (!other)
        return;
    // No grid line is drawn at either end of this axis.
    if (horizontal ? (x == P1.X || x == P2.X) : (y == P1.Y || y == P2.Y))
        return;
    // The grid is one pixel wide and dashed; the pen is put back to solid and the saved width
    // afterwards.
    const int32_t width = canvas.Pen.Width;
    canvas.Pen.Width = 1;
    canvas.Pen.Style = TPenStyle::psDash;
    if (horizontal) {
        canvas.MoveTo(x, other->P1.Y);
        canvas.LineTo(x, other->P2.Y);
    } else {
        canvas.MoveTo(other->P1.X, y);
        canvas.LineTo(other->P2.X, y);
    }
    canvas.Pen.Style = TPenStyle::psSolid;
    // the ticks after a grid line keep the axis's width
    canvas.Pen.Width = width;
}

void TAxis::DrawMinorTick(TCanvas &canvas, int32_t x, int32_t y)
{
    DrawTick(canvas, x, y, MinorTickLength);
}

double TAxis::TickOffset() const
{
    // date ticks keep their phase relative to midnight
    if (ScaleKind == skDate)
        return Frac(Frac(min_) / MajorStep) * MajorStep;
    // The offset moves the ticks onto multiples of the step. With Min 3 and step 4, the offset is
    // 3, so the ticks are 0, 4, 8, and the 0 before Min is dropped by InsideSpan. With Min −3 the
    // offset is −3 and the ticks are still multiples of 4.
    return Frac(min_ / MajorStep) * MajorStep;
}

bool TAxis::InsideSpan(int32_t x, int32_t y) const
{
    // Only the coordinate along the axis is checked, with both ends included.
    if (IsHorizontal())
        return x >= std::min(P1.X, P2.X) && x <= std::max(P1.X, P2.X);
    return y >= std::min(P1.Y, P2.Y) && y <= std::max(P1.Y, P2.Y);
}

void TAxis::DrawMinorTicks(TCanvas &canvas)
{
    // a step that is not above zero (written directly) has no ticks
    if (MinorTicks == 0 || !(MajorStep > 0))
        return;
    canvas.Pen.Color = GetAxisColor();
    // Minor ticks use half the axis width plus one, so a width of 3 gives 2.
    canvas.Pen.Width = EffectiveLineWidth() / 2 + 1;
    // Each major step is cut into MinorTicks + 1 parts, so one minor tick falls midway.
    const int n = MinorTicks + 1;
    const double offset = TickOffset();
    // The walk starts a whole step early so that the minor ticks before the first major tick,
    // which the offset may push up to one step in, are still drawn. The minor ticks that fall on
    // major positions are drawn over by DrawMajorTicks afterwards.
    for (int i = -n; i * MajorStep / n - offset < span_ && i < MaxTicks; ++i) {
        const double v = i * MajorStep / n - offset + min_;
        const int32_t x = SafeRound(ValueToPixelX(v, 0));
        const int32_t y = SafeRound(ValueToPixelY(0, v));
        if (InsideSpan(x, y))
            DrawMinorTick(canvas, x, y);
    }
}

void TAxis::DrawMajorTicks(TCanvas &canvas)
{
    // A fresh label state lets each pass test overlaps only against its own labels.
    labels_ = TTickLabelState{};
    canvas.Pen.Color = GetAxisColor();
    canvas.Pen.Width = EffectiveLineWidth();
    canvas.Brush.Style = TBrushStyle::bsClear;
    canvas.Font = Font;
    canvas.Font.Color = GetColor();
    // the unit of an elapsed axis sits on the axis line when no tick was
    // computed
    int32_t lastY = P1.Y;
    if (MajorStep > 0) {
        const double offset = TickOffset();
        // Allowing 1.01 times the span keeps a tick that lands on Max despite rounding.
        for (int i = 0; i * MajorStep - offset <= 1.01 * span_ && i < MaxTicks; ++i) {
            const double v = i * MajorStep - offset + min_;
            const int32_t x = SafeRound(ValueToPixelX(v, 0));
            const int32_t y = SafeRound(ValueToPixelY(0, v));
            // Taken from the last computed tick, even one outside the axis, for the elapsed unit's
            // line.
            lastY = y;
            if (!InsideSpan(x, y))
                continue;
            DrawMajorTick(canvas, x, y);
            MakeTickLabel(v);
            // The widths are measured with the label font set above, after MakeTickLabel has
            // filled the texts.
            labels_.MainWidth = canvas.TextWidth(labels_.MainText);
            labels_.DateWidth = canvas.TextWidth(labels_.DateText);
            DrawTickLabels(canvas, x, y);
        }
    }
    if (ScaleKind == skElapsed)
        DrawElapsedUnit(canvas, lastY);
}

void TAxis::MakeTickLabel(double value)
{
    TTickLabelState &l = labels_;
    // Elapsed values return before LabelFormat is applied.
    if (ScaleKind == skElapsed) {
        if (timeUnit_ == 0) {
            // Time unit 0 shows seconds: 0.5 days reads "43200".
            l.MainText = GeneralText(value * 86400);
            return;
        }
        // Units above 3 leave the texts as they are.
        if (timeUnit_ > 3)
            return;
        int64_t ms = RoundToInt64(value * MSecsPerDay);
        // a value below zero: the text of its magnitude after a minus
        const std::string sign = ms < 0 ? "-" : "";
        if (ms < 0)
            ms = ms == INT64_MIN ? INT64_MAX : -ms;
        const int64_t s = ms / 1000 % 60;
        const int64_t m = ms / 60000 % 60;
        const int64_t h = ms / 3600000 % 24;
        std::string text;
        if (timeUnit_ == 1) {
            const int64_t minutes = ms / 60000;
            // Total minutes, with seconds only when there are any: 90 seconds reads "01:30" and
            // 120 seconds reads "2".
            text = s != 0 ? Format("%.2d:%.2d", {minutes, s}) : Format("%d", {minutes});
        } else if (timeUnit_ == 2) {
            // Total hours: 1.5 hours reads "01:30", and hours above 24 are not folded into days.
            const int64_t hours = ms / 3600000;
            if (s != 0)
                text = Format("%.2d:%.2d:%.2d", {hours, m, s});
            else if (m != 0)
                text = Format("%.2d:%.2d", {hours, m});
            else
                text = Format("%d", {hours});
        } else {
            // Whole days, followed by the hours, minutes and seconds in the resource formats, down
            // to the smallest part that is not zero.
            const int64_t days = ms / MSecs;
            if (s != 0)
                text = Format(LoadResString(rsDaysHMS), {days, h, m, s});
            else if (m != 0)
                text = Format(LoadResString(rsDaysHM), {days, h, m});
            else if (h != 0)
                text = Format(LoadResString(rsDaysHours), {days, h});
            else
                text = Format("%d", {days});
        }
        l.MainText = sign + text;
        return;
    }
    // Mode 1 gives a time in the main text and a date below it. LabelFormat may still replace the
    // main text.
    if (DateLabelMode == 1) {
        l.MainText = FormatDateTime("tt", value);
        // no calendar before 1 January of the year 1
        if (min_ < -693593.0)
            l.DateText = LoadResString(rsDayLabel) + " " + Format("%d", {RoundToInt64(value)});
        else
            l.DateText = DateOf(value);
    }
    switch (LabelFormat) {
    case 0:
        // Values within a ten-thousandth of the step show "0", so rounding residue near zero does
        // not appear as a tiny number.
        l.MainText = std::fabs(value) < MajorStep / 10000 ? "0" : GeneralText(value);
        break;
    case 1:
        // The finer the step, the finer the clock: a half-hour step shows "hh:nn".
        l.MainText = FormatDateTime(MajorStep >= OneHour     ? "hh"
                                    : MajorStep >= OneMinute ? "hh:nn"
                                                             : "hh:nn:ss",
                                    value);
        break;
    case 2:
        l.MainText = FormatDateTime(MajorStep >= OneMinute ? "hh:nn" : "hh:nn:ss", value);
        break;
    case 3:
        l.MainText = FormatDateTime("hh:nn:ss", value);
        break;
    // Other formats leave the main text as mode 1 or the reset left it.
    default:
        break;
    }
}

void TAxis::DrawTickLabels(TCanvas &canvas, int32_t x, int32_t y)
{
    TTickLabelState &l = labels_;
    const int64_t t = MajorTickLength;
    // drawn when its leading edge is more than 3 pixels past the end of
    // the last label of its line, in the direction the ticks run
    auto label = [&](const std::string &text, int64_t width, int64_t top, int64_t &lastEnd) {
        const int64_t along = Along(x);
        if (along - width / 2 > lastEnd + 3) {
            TextAt(canvas, int64_t(x) - width / 2, top, text);
            lastEnd = along + width / 2;
        }
    };
    switch (TickSide) {
    case 0:
        // Side 0 sets main and date text on one line, ending the tick length and the line width to
        // the left of the tick.
        DrawSideLabel(canvas, int64_t(x) - (l.MainWidth + l.DateWidth) - t - lineWidth_, y);
        break;
    case 1:
        DrawSideLabel(canvas, int64_t(x) + t + lineWidth_, y);
        break;
    case 2:
        // Side 2 centres a lone label on the tick. With a date, the main text goes above the line
        // and the date below it, each 2 pixels off it.
        if (l.DateText.empty()) {
            label(l.MainText, l.MainWidth, int64_t(y) - canvas.TextHeight("Test") / 2,
                  l.LastMainEnd);
        } else {
            label(l.MainText, l.MainWidth, int64_t(y) - 2 - canvas.TextHeight("Test"),
                  l.LastMainEnd);
            label(l.DateText, l.DateWidth, int64_t(y) + 2, l.LastDateEnd);
        }
        break;
    case 3: {
        const int64_t main = canvas.TextHeight(l.MainText);
        const int64_t date = canvas.TextHeight(l.DateText);
        // Side 3 stacks the texts above the tick, the main text over the date.
        label(l.MainText, l.MainWidth, int64_t(y) - t / 2 - 2 * main - date, l.LastMainEnd);
        label(l.DateText, l.DateWidth, int64_t(y) - t / 2 - main, l.LastDateEnd);
        break;
    }
    case 4: {
        const int64_t main = canvas.TextHeight(l.MainText);
        // Side 4 stacks them below the tick, the date under the main text.
        label(l.MainText, l.MainWidth, int64_t(y) + t, l.LastMainEnd);
        label(l.DateText, l.DateWidth, int64_t(y) + t + main, l.LastDateEnd);
        break;
    }
    default:
        break;
    }
}

void TAxis::DrawSideLabel(TCanvas &canvas, int64_t x, int32_t y)
{
    TTickLabelState &l = labels_;
    const int64_t h = canvas.TextHeight("Test") / 2;
    // the ticks run from P1 to P2: on an axis running downwards each label
    // must lie below the last one
    const bool downwards = !IsHorizontal() && P2.Y > P1.Y;
    // Labels that climb from P1 must end 3 pixels above the last one's top; those that descend
    // must start below the last one's bottom, less 3. With a half height of 6 and the last top at
    // 200, a label at 196 reaches 202 and is drawn.
    const bool clear =
        downwards ? int64_t(y) - h > l.LastBottom - 3 : int64_t(y) + h < l.LastTop + 3;
    if (!clear)
        return;
    TextAt(canvas, x, int64_t(y) - h, l.MainText + l.DateText);
    l.LastTop = int64_t(y) - h;
    l.LastBottom = int64_t(y) + h;
}

void TAxis::DrawElapsedUnit(TCanvas &canvas, int32_t y)
{
    static constexpr TResourceTextId Units[] = {rsElapsedSeconds, rsElapsedMinutes, rsElapsedHours,
                                                rsElapsedDays};
    // The unit name goes into the date text; units above 3 keep the text there.
    if (timeUnit_ <= 3)
        labels_.DateText = LoadResString(Units[timeUnit_]);
    // Shown only with ticks below the line: right-aligned to the end CenterX + half the length,
    // which is the right end of a horizontal axis, and one text line below the ticks.
    if (TickSide == 4)
        TextAt(canvas, int64_t(CenterX()) + GetLength() / 2 - canvas.TextWidth(labels_.DateText),
               int64_t(y) + MajorTickLength + canvas.TextHeight("T"), labels_.DateText);
}

void TAxis::DrawLogTicks(TCanvas &canvas)
{
    canvas.Brush.Style = TBrushStyle::bsClear;
    canvas.Font = Font;
    canvas.Font.Color = GetColor();
    if (!(min_ > 0))
        return;
    const double max = min_ + span_;
    // the walk starts at the decade that holds Min, also below 1, so that
    // its ticks are drawn; the spacing of the labels counts the decades
    // from the truncated logarithm, as without that decade
    const int low = static_cast<int>(std::floor(std::log10(min_)));
    const int counted = static_cast<int>(std::trunc(std::log10(min_)));
    const int high = static_cast<int>(std::trunc(std::log10(max))) + 1;
    // a label every so many decades, about 50 pixels apart; an axis of
    // length 0 labels only the decade 1
    const long double perDecade =
        static_cast<long double>(GetLength()) / std::max(1, high - counted);
    int every = MaxEvery;
    if (perDecade > 0) {
        const long double e = 50 / perDecade + 1;
        if (e < MaxEvery)
            every = static_cast<int>(std::nearbyint(e));
    }
    const bool horizontal = IsHorizontal();
    int32_t x = P1.X;
    int32_t y = P1.Y;
    logLabels_ = TLogLabelState{};
    for (int e = low; e <= high; ++e) {
        if (e % every != 0)
            continue;
        logLabels_.Stopped = false;
        const double v = std::pow(10.0, e);
        // Without a next labelled decade, the next position goes far off so the overlap test
        // against it never hits. On the other coordinate, the offset to the next label stays zero.
        const bool nextLabelled = e + every < high;
        int32_t nextX = x;
        int32_t nextY = P1.Y;
        if (horizontal) {
            x = SafeRound(ValueToPixelX(v, 0));
            nextX =
                nextLabelled ? SafeRound(ValueToPixelX(std::pow(10.0, e + every), 0)) : 2147483637;
        } else {
            y = SafeRound(ValueToPixelY(0, v));
            nextY =
                nextLabelled ? SafeRound(ValueToPixelY(0, std::pow(10.0, e + every))) : -2147483637;
        }
        // Positions are updated for every labelled decade, but only decades inside Min to Max get
        // a tick and label.
        if (min_ <= v && v <= max) {
            canvas.Pen.Color = GetAxisColor();
            canvas.Pen.Width = EffectiveLineWidth();
            DrawMajorTick(canvas, x, y);
            DrawLogLabel(canvas, x, y, nextX, nextY, GeneralText(v));
        }
        // Values 2 to 9 times a decade get ticks only when every decade is labelled.
        if (every != 1)
            continue;
        for (int k = 2; k <= 9; ++k) {
            const double w = k * v;
            if (!(min_ <= w && w <= max))
                continue;
            canvas.Pen.Color = GetAxisColor();
            canvas.Pen.Width = EffectiveLineWidth() / 2 + 1;
            if (horizontal)
                x = SafeRound(ValueToPixelX(w, 0));
            else
                y = SafeRound(ValueToPixelY(0, w));
            DrawMinorTick(canvas, x, y);
            // These minor ticks are labelled too, until one collides. The rest of that decade then
            // stays unlabelled, up to the next labelled decade.
            DrawLogLabel(canvas, x, y, nextX, nextY, GeneralText(w));
        }
    }
}

void TAxis::DrawLogLabel(TCanvas &canvas, int32_t x, int32_t y, int32_t nextX, int32_t nextY,
                         const std::string &text)
{
    // Set by a collision earlier in this decade; DrawLogTicks clears it at each labelled decade.
    if (logLabels_.Stopped)
        return;
    const TSize extent = canvas.TextExtent(text);
    const int64_t w = extent.Width, h = extent.Height;
    const int64_t t = MajorTickLength, l = lineWidth_;
    const int64_t X = x, Y = y;
    TBox r;
    // The label box sits where DrawTick puts the tick for each side; any other side draws no
    // label.
    switch (TickSide) {
    case 0:
        r = {X - w - t - l, Y - h / 2, X - (6 * t) / 5, Y + h / 2};
        break;
    case 1:
        r = {X + t + l, Y - h / 2, X + t + l + w, Y + h / 2};
        break;
    case 2:
        r = {X - w / 2, Y - h / 2, X + w / 2, Y + h / 2};
        break;
    case 3:
        r = {X - w / 2, Y - t / 2 - h, X + w / 2, Y - t / 2};
        break;
    case 4:
        r = {X - w / 2, Y + t / 2, X + w / 2, Y + t / 2 + h};
        break;
    default:
        return;
    }
    // Strict comparisons, so boxes that only touch do not count as overlapping.
    auto intersects = [](const TBox &a, const TBox &b) {
        return std::max(a.Left, b.Left) < std::min(a.Right, b.Right) &&
               std::max(a.Top, b.Top) < std::min(a.Bottom, b.Bottom);
    };
    // where a label of the same size at the next labelled decade would lie
    const int64_t dx = int64_t(nextX) - x, dy = int64_t(nextY) - y;
    const TBox next{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
    // A label that would run into the last one, or into the next decade's label, is dropped along
    // with the rest of its decade, leaving room for the decade label.
    if (intersects(r, logLabels_.LastRect) || intersects(r, next)) {
        logLabels_.Stopped = true;
        return;
    }
    TextAt(canvas, r.Left, r.Top, text);
    logLabels_.LastRect = r;
}

void TAxis::DrawDayAxis(TCanvas &canvas)
{
    canvas.Font = Font;
    // Spans over 14 days draw every day in black.
    const bool wide = span_ > 14.0;
    int64_t lastEnd = NoLabelYet;
    TPoint prev = P1;
    // a day's width whichever way the axis runs
    const int64_t dayWidth =
        std::llabs(int64_t(ValueToPixelX(min_ + 1.0, 0)) - ValueToPixelX(min_, 0));
    const int64_t firstWidth = canvas.TextWidth(DateOf(min_));
    // A date wider than a day on screen makes the labels narrow: they are put at each midnight
    // instead of centred in the day. The first one then counts as ending one label width before
    // P1.
    const bool narrow = firstWidth > dayWidth;
    if (narrow)
        lastEnd = Along(P1.X) - firstWidth;
    const bool labels = DateLabelMode != 0 && ScaleKind != skElapsed;
    // Labels sit below the axis by the tick length plus one text line.
    const int64_t below = labels ? int64_t(MajorTickLength) + canvas.TextHeight("Test") : 0;
    // the part of the day past midnight; a whole Min, also below zero, has
    // none
    const double f = min_ - std::floor(min_);
    // Below zero a day runs from its midnight downwards: 28/12/1899 is -2
    // at 00:00 and -2.5 at noon, while -3 is already 27/12. A segment from a
    // whole Min below zero starts at such a midnight, which names the day
    // before; each takes its name from its noon instead.
    const double noon = min_ < 0 && f == 0 ? 0.5 : 0;
    auto at = [this](long double t) {
        // Each coordinate of the point at fraction t is rounded on its own.
        return TPoint{SafeRound((1 - t) * P1.X + t * P2.X), SafeRound((1 - t) * P1.Y + t * P2.Y)};
    };
    double t = 0;
    // The walk stops once a segment reaches the axis end, or at MaxDays.
    for (int day = 1; t < 1.0 && day < MaxDays; ++day) {
        const double midnight = (day - f) / span_;
        t = midnight > 1.0 ? 1.0 : midnight;
        const TPoint p = at(t);
        // Even days are red only on spans of at most 14 days with AlternateDayColors set.
        canvas.Pen.Color = AlternateDayColors && !wide && day % 2 == 0 ? clRed : clBlack;
        canvas.MoveTo(prev.X, prev.Y);
        canvas.LineTo(p.X, p.Y);
        if (labels) {
            // the last segment ends at the axis end: a narrow label names
            // the midnight there only when the axis ends at one
            const bool named = !narrow || at(midnight) == p;
            // narrow: the day that starts at this midnight; else the day
            // this segment covers
            const std::string text = DateOf(narrow ? min_ + day + noon : min_ + day - 1 + noon);
            const int64_t width = canvas.TextWidth(text);
            const int64_t centre = narrow ? p.X : (int64_t(p.X) - prev.X) / 2 + prev.X;
            // the label's leading edge in the direction the days run
            const int64_t lead = Along(centre) - width / 2;
            // A label needs a gap of an eighth of its width past the last label's end; its own end
            // is its trailing edge.
            if (named && lead - width / 8 > lastEnd) {
                TextAt(canvas, centre - width / 2, int64_t(p.Y) + below, text);
                lastEnd = lead + width;
            } else if (lastEnd == NoLabelYet && t >= 1.0) {
                TextAt(canvas, (int64_t(P2.X) + P1.X - width) / 2, int64_t(p.Y) + below, text);
                lastEnd = (width + Along(P2.X) + Along(P1.X)) / 2;
            }
        }
        prev = p;
    }
}

uint8_t TAxis::ChooseCalendarStep()
{
    // Below 31 days the ticks fall on the 1st and the 15th. The limits then give monthly ticks,
    // then two months, quarters, half years, and finally whole years.
    if (MajorStep < 31)
        return 0;
    if (MajorStep < 62)
        return 1;
    if (MajorStep < 365.0 / 3)
        return 2;
    if (MajorStep < 182.5)
        return 3;
    if (MajorStep < 365)
        return 4;
    // calendar years run from 1 to 9999
    const double years = std::nearbyint(MajorStep / 365);
    years_ = years > 9999 ? 9999 : years >= 1 ? static_cast<int32_t>(years) : 1;
    return 5;
}

std::optional<double> TAxis::NextCalendarDate(double d, uint8_t stepKind) const
{
    const TDateTimeParts parts = DecodeDateTime(d);
    int year = parts.Year, month = parts.Month, day = 1;
    switch (stepKind) {
    case 0:
        // Half months: 10 March steps to 15 March, and 20 March to 1 April.
        if (parts.Day < 15)
            day = 15;
        else
            NextMonth(year, month);
        break;
    case 1:
        NextMonth(year, month);
        break;
    case 2:
        NextMonth(year, month);
        NextMonth(year, month);
        break;
    case 3:
        NextQuarterStart(year, month);
        break;
    case 4:
        // Half years land on 1 January and 1 July: February goes through April to July, and August
        // through October to January.
        NextQuarterStart(year, month);
        if (month != 1 && month != 7)
            NextQuarterStart(year, month);
        break;
    default:
        month = 1;
        // Whole years start on 1 January, years_ years on.
        year += years_;
    }
    double next = 0;
    // A date that cannot be encoded, such as one past the year 9999, ends the walk.
    if (!TryEncodeDate(year, month, day, next))
        return std::nullopt;
    return next;
}

void TAxis::DrawCalendarTicks(TCanvas &canvas)
{
    canvas.Font = Font;
    calendarLastEnd_ = NoLabelYet;
    // Reset so that only ChooseCalendarStep's year steps set years_.
    years_ = 0;
    const uint8_t step = ChooseCalendarStep();
    const double end = min_ + span_;
    double prev = min_;
    std::optional<double> next = NextCalendarDate(prev, step);
    if (next && step == 5) {
        // labelled years are multiples of Years within their century
        const int year = DecodeDateTime(*next).Year;
        double aligned = 0;
        // With years_ 5, 2023 aligns to 2020. Less than years_ is taken off, so the year stays
        // after Min's year.
        if (TryEncodeDate(year - (year % 100) % years_, 1, 1, aligned))
            next = aligned;
    }
    // the dates end with the year 9999; no more ticks than the linear scales
    for (int ticks = 0; next && end > *next && ticks < MaxTicks; ++ticks) {
        DrawCalendarInterval(canvas, true, prev, *next);
        prev = *next;
        next = NextCalendarDate(prev, step);
    }
    DrawCalendarInterval(canvas, false, prev, end);
}

void TAxis::DrawCalendarInterval(TCanvas &canvas, bool isTick, double a, double b)
{
    const int32_t xa = ValueToPixelX(a, 0);
    const int32_t xb = ValueToPixelX(b, 0);
    // The line runs along P1.Y, so calendar ticks assume a horizontal axis.
    const int32_t y = P1.Y;
    canvas.MoveTo(xa, y);
    canvas.LineTo(xb, y);
    if (!isTick)
        return;
    canvas.Pen.Color = GetAxisColor();
    canvas.Pen.Width = EffectiveLineWidth();
    DrawMajorTick(canvas, xb, y);
    if (DateLabelMode == 0)
        return;
    const std::string text = DateOf(b);
    const int64_t width = canvas.TextWidth(text);
    // the label's leading edge in the direction the dates run
    const int64_t lead = Along(xb) - width / 2;
    // A label needs its leading edge half its width past the last label's end; its own end is its
    // trailing edge.
    if (lead - width / 2 > calendarLastEnd_) {
        TextAt(canvas, int64_t(xb) - width / 2,
               int64_t(y) + MajorTickLength + canvas.TextHeight("Test"), text);
        calendarLastEnd_ = lead + width / 2;
    }
}

std::string TAxis::SeriesUnitText() const
{
    TSortedTexts units;
    for (const IAxisSerie *serie : series_) {
        // Only series that show an axis unit add to the text.
        if (!serie->ShowsAxisUnit())
            continue;
        std::string unit;
        serie->GetAxisUnit(this, unit);
        units.Add(TrimControls(unit));
    }
    return units.Joined();
}

void TAxis::DrawCaption(TCanvas &canvas)
{
    TSortedTexts items;
    for (const IAxisSerie *serie : series_) {
        std::string text;
        serie->GetAxisText(this, text);
        items.Add(TrimControls(text));
    }
    std::string caption = items.Joined();
    const std::string units = SeriesUnitText();
    // The ", " goes in only when both the captions and the units have text.
    caption += !caption.empty() && !units.empty() ? ", " + units : units;

    const bool horizontal = IsHorizontal();
    int32_t escapement = 0;
    // Sides 0 and 1 turn the text opposite ways with 900 and −900, sides 3 and 4 keep it flat, and
    // side 2 is flat only on a horizontal axis.
    switch (TickSide) {
    case 0:
        escapement = 900;
        break;
    case 1:
        escapement = -900;
        break;
    case 3:
    case 4:
        escapement = 0;
        break;
    default:
        escapement = horizontal ? 0 : 900;
    }
    canvas.Font = Font;
    // Room for one text line and the tick length, plus, on vertical axes, the width of four digits
    // for the tick labels.
    const int64_t gap = int64_t(canvas.TextHeight("1234")) +
                        (horizontal ? 0 : int64_t(canvas.TextWidth("1234"))) + MajorTickLength;
    // A nonzero caption space smaller than that room hides the caption; a space of 0 never does.
    if (captionSpace_ != 0 && captionSpace_ < gap)
        return;
    // The caption font is four fifths of the height of "A" and plain.
    canvas.Font.Height = Px(int64_t(canvas.TextHeight("A")) * 4 / 5);
    canvas.Font.Orientation = escapement;
    canvas.Font.Bold = false;
    canvas.Font.Italic = false;
    canvas.Font.Underline = false;
    canvas.Font.Color = GetColor();
    int64_t x = (int64_t(P1.X) + P2.X) / 2;
    int64_t y = (int64_t(P1.Y) + P2.Y) / 2;
    const int64_t w = canvas.TextWidth(caption);
    // From the axis's midpoint, the caption is moved out by the gap and back by half its width
    // along the axis, so it is centred beside the line.
    switch (TickSide) {
    case 0:
        x -= gap;
        y += w / 2;
        break;
    case 1:
        x += gap;
        y -= w / 2;
        break;
    case 2:
        if (horizontal)
            x -= w / 2;
        else
            y += w / 2;
        break;
    case 3:
        x -= w / 2;
        y -= gap;
        break;
    case 4:
        x -= w / 2;
        y += gap;
        break;
    default:
        break;
    }
    TextAt(canvas, x, y, caption);
    // Restores the axis font so later texts are neither turned nor shrunk.
    canvas.Font = Font;
}

void TAxis::DrawUnitText(TCanvas &canvas)
{
    const std::string text = SeriesUnitText();
    const TSize extent = canvas.TextExtent(text);
    const int64_t w = extent.Width, h = extent.Height;
    // Side 0 ends the text 2 pixels left of P2, above its height. Side 1 starts 2 pixels right of
    // it, side 3 sets it two lines above, and side 4 one line below. Other sides right-align it at
    // P2.
    int64_t x = int64_t(P2.X) - w, y = P2.Y;
    switch (TickSide) {
    case 0:
        x = int64_t(P2.X) - w - 2;
        y = int64_t(P2.Y) - h;
        break;
    case 1:
        x = int64_t(P2.X) + 2;
        y = int64_t(P2.Y) - h;
        break;
    case 3:
        y = int64_t(P2.Y) - 2 * h;
        break;
    case 4:
        y = int64_t(P2.Y) + h;
        break;
    default:
        break;
    }
    canvas.Font.Color = GetColor();
    canvas.Font.Size = 6;
    TextAt(canvas, x, y, text);
}

void TAxis::DrawSpanBox(TCanvas &canvas)
{
    if (!(span_ < MaxNamedSpan))
        return;
    // the span rounded to the millisecond as a whole before it is split,
    // so a span a rounding error short of whole days reads as those days
    const int64_t total = RoundToInt64(span_ * MSecsPerDay);
    // Span 1.5 days gives 1 day and 12 hours, a mix, so no box is drawn. Span 0.25 gives 6 hours.
    const int64_t days = total / MSecs;
    const int64_t ms = total % MSecs;
    const int64_t h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60;
    std::string text;
    if (h == 0 && m == 0 && s == 0)
        text = Format(LoadResString(days > 1 ? rsSpanDays : rsSpanDay), {days});
    else if (days == 0 && m == 0 && s == 0)
        text = Format(LoadResString(rsSpanHours), {h});
    else if (days == 0 && h == 0 && s == 0)
        text = Format(LoadResString(rsSpanMinutes), {m});
    else if (days == 0 && h == 0 && m == 0)
        text = Format(LoadResString(rsSpanSeconds), {s});
    else
        return; // a span mixing units has no box
    // Bit 0x10 of Options leaves the ">" off.
    if (!(Options & 0x10))
        text += ">";
    canvas.Font = Font;
    // The box text is three quarters of the axis font size.
    canvas.Font.Size = Px(int64_t(canvas.Font.Size) * 3 / 4);
    const TSize extent = canvas.TextExtent(text);
    const int64_t w = extent.Width, th = extent.Height;
    // The box is right-aligned at P2 and 10 pixels wider than the text. It runs from a quarter of
    // the text height above P2.Y to three quarters below.
    const TBox r{int64_t(P2.X) - w - 10, int64_t(P2.Y) - th / 4, P2.X, int64_t(P2.Y) + 3 * th / 4};
    canvas.Pen.Color = GetColor();
    canvas.Pen.Width = 1;
    canvas.RoundRect(Px(r.Left), Px(r.Top - 1), Px(r.Right), Px(r.Bottom + 1), 10, 10);
    canvas.Font.Color = GetColor();
    // The text is clipped 5 pixels inside each side, clear of the round corners.
    const TRect clip{Px(r.Left + 5), Px(r.Top), Px(r.Right - 5), Px(r.Bottom)};
    canvas.TextRect(clip, clip.Left, clip.Top, text);
}
