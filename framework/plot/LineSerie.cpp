#include "framework/plot/LineSerie.h"

#include "framework/plot/Axis.h"
#include "framework/plot/HelpLines.h"
#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiWriter.h"
#include "framework/utility/Format.h"

TSerie::TSerie(TKVLDataSet *dataSet) : TSerieObject(dataSet)
{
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
    if (DataSet())
        DataSet()->Notify(dsReferenceChanged, nullptr);
}

void TSerie::AssignTo(TPersistent &dest) const
{
    TSerieObject::AssignTo(dest);
    auto *target = dynamic_cast<TSerie *>(&dest);
    if (!target || target == this)
        return;
    target->SetPercentMode(percentMode_);
    target->SetMovingAverageCount(movingAverageCount_);
    target->ClearHelpLines();
    for (const auto &line : helpLines_) {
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
    writer.WriteInt(13, UseYAxis() ? UseYAxis()->AxisID : 0);
    writer.WriteBool(31, percentMode_);
    writer.WriteDouble(32, DataSet() ? DataSet()->ReferenceValue() : 100.0);
    writer.WriteInt(69, movingAverageCount_);
    for (const auto &line : helpLines_)
        line->Save(writer);
}

// --- drawing

void TSerie::Paint(TCanvas &canvas, TColor color)
{
    TSerieObject::Paint(canvas, color);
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
        py = UseYAxis()->ValueToPixelY(x + xOffset, (y + yOffset) * 100 / Reference(dataSet));
    }
}

// --- values

double TSerie::GetValueAt(bool raw, bool &interpolated, double x, bool &found)
{
    auto value = [&](const TXYPoint &p) { return raw ? p.YValue : GetDisplayY(p); };
    const bool steps = (DisplayOptions & doSteps) != 0;
    const bool lines = (DisplayOptions & doLines) != 0;
    if (!steps && !lines)
        return TSerieObject::GetValueAt(raw, interpolated, x, found);
    TXYPoint *before = nullptr;
    TXYPoint *after = nullptr;
    int32_t beforeIndex = 0;
    int32_t afterIndex = 0;
    FindBracket(before, after, x, beforeIndex, afterIndex);
    if (steps)
        return before ? value(*before) : 0;
    if (before && after) {
        if (before == after)
            return value(*before);
        const double dataX = DisplayToDataX(x);
        const double xa = GetPointX(*before);
        const double xb = GetPointX(*after);
        // equal X of two neighbours: no slope between them
        if (xb == xa)
            return value(*before);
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
            if (x2 < xFrom || x1 > xTo)
                continue;
            if (xFrom <= x1 && x2 <= xTo) {
                sum += steps ? (x2 - x1) * 24 * y1 : (x2 - x1) * 24 * (y1 + y2) / 2;
                continue;
            }
            // here x1 < xFrom <= x2 or x1 <= xTo < x2: x2 - x1 is not 0
            long double xa = x1, ya = y1, xb = x2, yb = y2;
            if (x1 < xFrom) {
                xa = xFrom;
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
    return true;
}
