#include "framework/plot/Axis.h"

#include "framework/plot/DataSetVariants.h"
#include "framework/plot/Series.h"
#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiWriter.h"
#include "framework/utility/KVLFunc.h"
#include "framework/utility/KVLObjGr.h"
#include "framework/utility/Numeric.h"
#include "framework/utility/Screen.h"

#include <algorithm>
#include <cmath>

int32_t DefaultAuxValue = 110;
int32_t AxisLineWidthTenthsMM = 3;
int32_t AxisDefaultLineWidth = 1;

namespace {

constexpr double OneSecond = 1.0 / 86400.0;
// the far-off pixels of values a logarithmic axis cannot show
constexpr int32_t FarOffX = 2147483647;
constexpr long double FarOffY = 2147483647.0L;

int32_t ClampInt64(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Left and top inside, right and bottom outside; in 64 bits, as the
// corners of points from a file may lie at the ends of the Int32 range.
bool InBox(TPoint p, int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    return p.X >= left && p.X < right && p.Y >= top && p.Y < bottom;
}

} // namespace

void ComputeAxisDefaultLineWidth()
{
    AxisDefaultLineWidth = LineWidthInPixels(ScreenPixelsPerInch(), AxisLineWidthTenthsMM);
}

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
    Font.Name = AxisFontName;
    Font.Size = AxisFontSize;
    Visible = true;
    Canvas = canvas;
    P1 = p1;
    P2 = p2;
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
    Options = 0x36;
    AlternateDayColors = true;
}

TAxis::~TAxis()
{
    // a serie still registered would otherwise unregister from freed
    // memory when it changes axis or goes
    const std::vector<TSerieObject *> series = std::move(series_);
    for (TSerieObject *serie : series)
        serie->AxisFreed(this);
}

// --- series

void TAxis::AddSerie(TObject *serie)
{
    auto *s = dynamic_cast<TSerieObject *>(serie);
    if (!s)
        throw Exception("Exception:Not a TSerieObject. kljsad8nd8");
    series_.push_back(s);
    UpdateColorFromSeries();
}

void TAxis::RemoveSerie(const TSerieObject *serie)
{
    const auto it = std::find(series_.begin(), series_.end(), serie);
    if (it != series_.end())
        series_.erase(it);
    UpdateColorFromSeries();
}

void TAxis::UpdateColorFromSeries()
{
    if (!IsHorizontal() && !series_.empty())
        SetColor(series_.front()->GetColor());
}

// --- geometry

bool TAxis::IsHorizontal() const
{
    const int64_t dx = std::llabs(int64_t(P1.X) - P2.X);
    const int64_t dy = std::llabs(int64_t(P1.Y) - P2.Y);
    return dx > dy;
}

int32_t TAxis::GetLength() const
{
    const long double dx = (long double)P2.X - P1.X;
    const long double dy = (long double)P2.Y - P1.Y;
    return RoundToInt32(static_cast<double>(std::sqrt(dx * dx + dy * dy)));
}

int32_t TAxis::CenterX() const
{
    return static_cast<int32_t>((int64_t(P1.X) + P2.X) / 2);
}

TColor TAxis::GetAxisColor() const
{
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
    if (!Logarithmic)
        return SafeRound(((long double)x - min_) / span_ * extent + p1);
    if (x <= 0)
        return FarOffX;
    // a logarithmic range that does not lie above zero (Min 0 from a file)
    // has no pixels either
    if (!(min_ > 0))
        return FarOffX;
    const long double range = std::log(((long double)min_ + span_) / min_);
    if (!(range != 0) || !std::isfinite(range))
        return FarOffX;
    return SafeRound(std::log((long double)x / min_) * extent / range + p1);
}

int32_t TAxis::ValueToPixelY(double, double y) const
{
    const long double p1 = P1.Y;
    const long double extent = (long double)P2.Y - P1.Y;
    if (!Logarithmic)
        return SafeRound(((long double)y - min_) / span_ * extent + p1);
    const long double max = (long double)min_ + span_;
    if (y <= 0 || max <= 0 || !(min_ > 0))
        return SafeRound(FarOffY);
    const long double range = std::log(max) - std::log((long double)min_);
    if (!(range != 0) || !std::isfinite(range))
        return SafeRound(FarOffY);
    return SafeRound((std::log((long double)y) - std::log((long double)min_)) * extent / range +
                     p1);
}

double TAxis::PixelToValue(int32_t x, int32_t y) const
{
    const int32_t length = GetLength();
    const bool horizontal = IsHorizontal();
    // a zero-length axis shows only Min
    long double t = 0;
    if (Logarithmic) {
        if (length != 0)
            t = horizontal ? ((long double)x - P1.X) / length : ((long double)P1.Y - y) / length;
        const long double max = (long double)min_ + span_;
        if (min_ > 0 && max > 0)
            return static_cast<double>(std::exp(std::log((long double)min_) +
                                                t * (std::log(max) - std::log((long double)min_))));
        // no logarithm of a range that does not lie above zero: linear
        return static_cast<double>(t * span_ + min_);
    }
    if (length != 0) {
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
    if (std::isnan(value) || value == span_)
        return;
    if (value > 1e100)
        value = 1e100;
    if (value < 1e-100)
        value = 1e-100;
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
    if (std::isnan(value) || value == min_)
        return;
    if (value > 1e100)
        value = 1e100;
    if (value < -1e100)
        value = -1e100;
    if (Logarithmic && value < 1e-100)
        value = 1e-100;
    min_ = value;
    if (OnScaleChange)
        OnScaleChange(*this);
}

void TAxis::SetMax(double value)
{
    SetSpan(value - min_);
}

void TAxis::SetMinKeepMax(double value)
{
    const double max = min_ + span_;
    SetMin(value);
    SetSpan(max - value);
}

void TAxis::SetLineWidth(int32_t value)
{
    lineWidth_ = value;
    UpdateTickLengths();
}

void TAxis::SetTimeUnit(uint8_t value)
{
    timeUnit_ = value;
    TimeUnitChanged = true;
    if (OnTimeUnitChange)
        OnTimeUnitChange(*this);
}

void TAxis::SetAuxValue(double value)
{
    if (std::isnan(value) || value == auxValue_)
        return;
    if (value <= 0.001)
        auxValue_ = 0.001;
    else if (value >= 1000000)
        auxValue_ = 1000000;
    else
        auxValue_ = value;
}

void TAxis::SetColor(TColor value)
{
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
        MinorTickLength = ClampInt64(c / 2 + w);
        MajorTickLength = ClampInt64(c + w);
    } else {
        MinorTickLength = ClampInt64(2 * w);
        MajorTickLength = ClampInt64(3 * w);
    }
}

void TAxis::MsgResetFont()
{
    Font.Name = AxisFontName;
    Font.Size = AxisFontSize;
}

// --- copying

void TAxis::AssignTo(TPersistent &dest) const
{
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
        target->MajorTickLength = MajorTickLength;
        target->MinorTickLength = MinorTickLength;
        target->AlternateDayColors = AlternateDayColors;
        target->Options = Options;
        target->auxValue_ = auxValue_;
        target->AuxFlag = AuxFlag;
        target->MinorTicks = MinorTicks;
        target->Logarithmic = Logarithmic;
        target->AxisID = AxisID;
        target->SetCaptionSpace(captionSpace_);
    }
    TGlyph::AssignTo(dest);
    // the glyph's own colour, not the silver of a greyed axis
    if (target && target != this)
        target->SetColor(TGlyph::GetColor());
}

// --- streaming

void TAxis::Save(TLumiWriter &writer) const
{
    writer.BeginFolding(IsHorizontal() ? 5 : 6);
    writer.WriteBool(100, Logarithmic);
    writer.WriteDouble(101, auxValue_);
    writer.WriteInt(102, P1.X);
    writer.WriteInt(103, P1.Y);
    writer.WriteInt(105, P2.X);
    writer.WriteInt(104, P2.Y);
    writer.WriteDouble(106, span_);
    writer.WriteDouble(107, min_);
    writer.WriteDouble(108, MajorStep);
    writer.WriteInt(109, GetColor());
    writer.WriteInt(110, GetAxisColor());
    writer.WriteInt(111, Font.Color);
    writer.WriteDouble(112, GetMin());
    writer.WriteDouble(113, GetMax());
    writer.WriteInt(114, lineWidth_);
    for (int bit = 1; bit <= 5; ++bit)
        writer.WriteBool(114 + bit, (Options & (1u << bit)) != 0);
    writer.WriteInt(120, MajorTickLength);
    writer.WriteInt(121, MinorTickLength);
    writer.WriteInt(122, DateLabelMode);
    writer.WriteInt(123, LabelFormat);
    writer.WriteInt(126, TickSide);
    writer.WriteInt(124, ScaleKind);
    writer.WriteInt(137, timeUnit_);
    writer.WriteBool(138, ShowCaption);
    writer.EndFolding();
}

void TAxis::ReadTag(int32_t tag, TLumiReader &reader)
{
    auto lowByte = [&reader] { return static_cast<uint8_t>(reader.ReadInt() & 0xFF); };
    switch (tag) {
    case 100:
        Logarithmic = reader.ReadBool() != 0;
        break;
    case 101:
        SetAuxValue(reader.ReadDouble());
        break;
    case 102:
        P1.X = reader.ReadInt();
        break;
    case 103:
        P1.Y = reader.ReadInt();
        break;
    case 104:
        P2.Y = reader.ReadInt();
        break;
    case 105:
        P2.X = reader.ReadInt();
        break;
    case 106:
        SetSpan(reader.ReadDouble());
        break;
    case 107:
        SetMin(reader.ReadDouble());
        break;
    case 108: {
        // a step that is not a number would reach the tick drawing
        const double step = reader.ReadDouble();
        if (std::isfinite(step))
            MajorStep = step;
        break;
    }
    case 109:
        SetColor(reader.ReadInt());
        break;
    case 110:
        AxisColor = reader.ReadInt();
        break;
    case 111:
        Font.Color = reader.ReadInt();
        break;
    case 112:
        SetMinKeepMax(reader.ReadDouble());
        break;
    case 113:
        SetMax(reader.ReadDouble());
        break;
    case 114:
        SetLineWidth(reader.ReadInt());
        break;
    case 115:
    case 116:
    case 117:
    case 118:
    case 119: {
        const uint8_t bit = static_cast<uint8_t>(1u << (tag - 114));
        if (reader.ReadBool())
            Options = static_cast<uint8_t>(Options | bit);
        else
            Options = static_cast<uint8_t>(Options & ~bit);
        break;
    }
    case 120:
        MajorTickLength = reader.ReadInt();
        break;
    case 121:
        MinorTickLength = reader.ReadInt();
        break;
    case 122:
        DateLabelMode = lowByte();
        break;
    case 123:
        LabelFormat = lowByte();
        break;
    case 124:
        ScaleKind = lowByte();
        break;
    case 126:
        TickSide = lowByte();
        break;
    case 137:
        SetTimeUnit(lowByte());
        break;
    case 138:
        ShowCaption = reader.ReadBool() != 0;
        break;
    default:
        TGlyph::ReadTag(tag, reader);
    }
}

// --- hit test and drawing

TObject *TAxis::HitTest(TPoint point, bool &flag)
{
    if (series_.size() > 1) {
        for (std::size_t i = 0; i < series_.size(); ++i) {
            // the legend box of serie i, enlarged by 3 and moved by (-1, -1)
            const int64_t top = int64_t(P2.Y) + 3 + 8 * int64_t(i);
            if (InBox(point, int64_t(P2.X) - 5 - 3 - 1, top - 3 - 1, int64_t(P2.X) + 5 + 3 - 1,
                      top + 5 + 3 - 1))
                return series_[i];
        }
    }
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
    if (Canvas)
        Draw(*Canvas, Greyed ? clSilver : GetColor(), TPoint{0, 0});
}

void TAxis::Draw(TCanvas &, TColor, TPoint) {}
