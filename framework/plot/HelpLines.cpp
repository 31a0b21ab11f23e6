/*
 * Keeps a straight help line, given by slope, intercept and origin, and a wrapper that streams one
 * serie as a single record. THelpLine copies its five values to another help line, stores them
 * under tags 160 to 164 inside folding 159, and draws or hit-tests itself through its owning
 * serie's conversions between data and pixels. TSerieObjectQuickSave writes the serie's record
 * type under tag 2020 before the serie's data, inside folding -17. On reading, tag 2020 creates
 * the serie by that record type, and the tags, children and EndRead that follow are forwarded to
 * it. A serie made while reading belongs to the wrapper until TakeWrappedSerie hands it over; one
 * given to SetWrappedSerie is only pointed to.
 */
#include "framework/plot/HelpLines.h"

#include "framework/plot/Axis.h"
#include "framework/plot/Series.h"
#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiStreamParser.h"
#include "framework/stream/LumiWriter.h"
#include "framework/utility/KVLFunc.h"

#include <cstdlib>
#include <strings.h>

// --- THelpLine

std::unique_ptr<THelpLine> THelpLine::NewOfSameClass() const
{
    return std::make_unique<THelpLine>();
}

double THelpLine::HelpLineValue(double x) const
{
    // The line passes through (Origin, Intercept); with Origin 10, Slope 2 and Intercept 5, x = 13
    // gives (13 - 10) * 2 + 5 = 11.
    return (x - Origin) * Slope + Intercept;
}

void THelpLine::AssignTo(TPersistent &dest) const
{
    auto *target = dynamic_cast<THelpLine *>(&dest);
    // A destination of another class goes to the glyph base instead, and none of the line's values
    // are copied.
    if (!target) {
        TGlyph::AssignTo(dest);
        return;
    }
    target->Slope = Slope;
    target->Intercept = Intercept;
    target->Origin = Origin;
    target->RangeFrom = RangeFrom;
    target->RangeTo = RangeTo;
}

void THelpLine::ReadTag(int32_t tag, TLumiReader &reader)
{
    switch (tag) {
    // Tags 160 to 164 are the ones Save writes; any other tag goes to the glyph base.
    case 160:
        Slope = reader.ReadDouble();
        break;
    case 161:
        Intercept = reader.ReadDouble();
        break;
    case 162:
        Origin = reader.ReadDouble();
        break;
    case 163:
        RangeFrom = reader.ReadDouble();
        break;
    case 164:
        RangeTo = reader.ReadDouble();
        break;
    default:
        TGlyph::ReadTag(tag, reader);
    }
}

void THelpLine::Save(TLumiWriter &writer) const
{
    // a descendant with a name of its own writes into the folding that its
    // own Save opens
    const bool own = strcasecmp(ClassName().c_str(), "THelpLine") == 0;
    if (own)
        writer.BeginFolding(159);
    writer.WriteDouble(160, Slope);
    writer.WriteDouble(161, Intercept);
    writer.WriteDouble(162, Origin);
    writer.WriteDouble(163, RangeFrom);
    writer.WriteDouble(164, RangeTo);
    // The base's records follow the line's values, still inside folding 159 when this class opened
    // it.
    TPersistIt::Save(writer);
    if (own)
        writer.EndFolding();
}

TObject *THelpLine::HitTest(TPoint point, bool &)
{
    // Without a serie or either of its axes there is no conversion to pixels, so nothing is hit.
    if (!HelpLineSerie || !HelpLineSerie->UseXAxis() || !HelpLineSerie->UseYAxis())
        return nullptr;
    // the axis gives a display X; the line and PointToScreen take data X,
    // which differ by the serie's X offset and sync shift
    const double x =
        HelpLineSerie->DisplayToDataX(HelpLineSerie->UseXAxis()->PixelToValue(point.X, point.Y));
    const double y = HelpLineValue(x);
    int32_t px = 0;
    int32_t py = 0;
    // The data X serves as both the ordinal and the X argument.
    HelpLineSerie->PointToScreen(px, py, x, x, y);
    // Only the vertical distance counts: a line pixel at Y 100 hits a pointer at Y 102, but not
    // one at Y 103.
    return std::llabs(int64_t(py) - point.Y) < 3 ? this : nullptr;
}

void THelpLine::Paint()
{
    if (HelpLineSerie && HelpLineSerie->UseCanvas)
        DrawOn(*HelpLineSerie->UseCanvas);
}

void THelpLine::GlyphHook(TObject *argument)
{
    if (auto *canvas = dynamic_cast<TCanvasObject *>(argument))
        DrawOn(canvas->Canvas);
}

void THelpLine::DrawOn(TCanvas &canvas)
{
    if (!HelpLineSerie)
        return;
    double x1 = RangeFrom;
    double x2 = RangeTo;
    // Both range ends 0 means the line spans the data set's first to last point; with fewer than
    // two points nothing is drawn.
    if (RangeFrom == 0 && RangeTo == 0) {
        const TKVLDataSet *dataSet = HelpLineSerie->DataSet();
        if (!dataSet || dataSet->Count() < 2)
            return;
        x1 = dataSet->PointX(*dataSet->First());
        x2 = dataSet->PointX(*dataSet->Last());
    }
    const double y1 = HelpLineValue(x1);
    const double y2 = HelpLineValue(x2);
    int32_t px1 = 0, py1 = 0, px2 = 0, py2 = 0;
    HelpLineSerie->PointToScreen(px1, py1, x1, x1, y1);
    HelpLineSerie->PointToScreen(px2, py2, x2, x2, y2);
    TRect r;
    // The line is drawn only where the canvas clip and the serie's plot rectangle overlap; with no
    // overlap, nothing is drawn.
    if (IntersectRect(r, canvas.ClipRect(), HelpLineSerie->PlotRect()))
        DrawClippedLine(canvas, px1, py1, px2, py2, r, 0, 0);
}

// --- TSerieObjectQuickSave

TSerieObjectQuickSave::TSerieObjectQuickSave() = default;
TSerieObjectQuickSave::~TSerieObjectQuickSave() = default;

void TSerieObjectQuickSave::SetWrappedSerie(TSerieObject *serie)
{
    // An owned serie is destroyed when another serie is set; setting the same owned serie again
    // keeps it owned.
    if (owned_ && owned_.get() != serie)
        owned_.reset();
    wrapped_ = serie;
}

std::unique_ptr<TSerieObject> TSerieObjectQuickSave::TakeWrappedSerie()
{
    if (!owned_)
        return nullptr;
    // wrapped_ is cleared so it does not point at the serie now owned by the caller.
    wrapped_ = nullptr;
    return std::move(owned_);
}

void TSerieObjectQuickSave::AddChild(std::unique_ptr<TObject> child)
{
    // Without a wrapped serie the child is destroyed when the unique_ptr goes out of scope.
    if (wrapped_)
        wrapped_->AddChild(std::move(child));
}

void TSerieObjectQuickSave::EndRead()
{
    if (wrapped_)
        wrapped_->EndRead();
}

std::unique_ptr<TObject> TSerieObjectQuickSave::CreateNew() const
{
    return std::make_unique<TSerieObjectQuickSave>();
}

void TSerieObjectQuickSave::ReadTag(int32_t tag, TLumiReader &reader)
{
    // The previous serie is released before the new one is made, so a second tag 2020 replaces it.
    // An object that is not a serie is destroyed on return and leaves no serie wrapped.
    if (tag == 2020) {
        const int32_t recordType = reader.ReadInt();
        std::unique_ptr<TObject> object = TLumiStreamParser::CreateByRecordType(recordType);
        wrapped_ = nullptr;
        owned_.reset();
        if (auto *serie = dynamic_cast<TSerieObject *>(object.get())) {
            object.release();
            owned_.reset(serie);
            wrapped_ = serie;
        }
        return;
    }
    // Tags that arrive before any serie exists are skipped.
    if (wrapped_)
        wrapped_->ReadTag(tag, reader);
    else
        reader.Skip();
}

void TSerieObjectQuickSave::Save(TLumiWriter &writer) const
{
    if (!wrapped_)
        throw Exception("Exception:,mvdsa8974 Gl\xF6mde att ange en serie!");
    // The record type goes first so that a reader can create the serie before its data arrive.
    const int32_t recordType = wrapped_->GetRecordType();
    writer.BeginFolding(-17);
    writer.WriteInt(2020, recordType);
    wrapped_->WriteData(writer);
    writer.EndFolding();
}
