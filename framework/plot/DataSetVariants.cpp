/*
 * Defines how the default line width is turned into pixels, plus three data set kinds built on
 * TKVLDataSet. Each kind's Create makes a new object, and NewOfSameClass forwards to it. The
 * constructors preset flags and sorting. The video and histogram kinds add their own records to
 * ReadTag and Write and hand every other tag to the base class. The two-value and histogram kinds
 * take their axis texts from their sub data sets.
 */
#include "framework/plot/DataSetVariants.h"

#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiWriter.h"
#include "framework/utility/ResourceTexts.h"
#include "framework/utility/Screen.h"

#include <algorithm>

int32_t LineWidthTenthsMm = 3;
int32_t DefaultLineWidth = 1;

// For example, at 96 dpi: 96*1000/254 gives 377 per 100 mm, and 377*3/1000 gives 1 pixel. Results
// below 1 are raised to 1, so zero or negative inputs give 1, and large results are capped at
// INT32_MAX.
int32_t LineWidthInPixels(int pixelsPerInch, int32_t tenthsMm)
{
    // pixels per 100 mm, then the width; remainders dropped
    const int64_t per100mm = int64_t(pixelsPerInch) * 1000 / 254;
    const int64_t width = per100mm * tenthsMm / 1000;
    return width >= 1 ? static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX)) : 1;
}

void ComputeDefaultLineWidth()
{
    // Until this runs, DefaultLineWidth keeps its initial value of 1.
    DefaultLineWidth = LineWidthInPixels(ScreenPixelsPerInch(), LineWidthTenthsMm);
}

// --- TVideoDataSet

TVideoDataSet *TVideoDataSet::Create()
{
    return new TVideoDataSet();
}

TKVLDataSet *TVideoDataSet::NewOfSameClass() const
{
    return Create();
}

void TVideoDataSet::AssignTo(TPersistent &dest) const
{
    // The base fields are copied first; the video fields are copied only when dest is also a
    // TVideoDataSet and is not this object.
    TKVLDataSet::AssignTo(dest);
    auto *target = dynamic_cast<TVideoDataSet *>(&dest);
    if (!target || target == this)
        return;
    target->VideoName = VideoName;
    target->VideoFiles = VideoFiles;
    target->CurrentFileIndex = CurrentFileIndex;
}

std::string TVideoDataSet::GetYText() const
{
    return {};
}

bool TVideoDataSet::ReadTag(int32_t tag, TLumiReader &reader)
{
    // Each record 231 appends one name, so the list keeps the order of the records in the file.
    if (tag == 231) {
        VideoFiles.push_back(reader.ReadString());
        return true;
    }
    if (tag == 233) {
        VideoName = reader.ReadString();
        return true;
    }
    return TKVLDataSet::ReadTag(tag, reader);
}

void TVideoDataSet::Write(TLumiWriter &writer) const
{
    TKVLDataSet::Write(writer);
    // VideoName is written even when empty, followed by one record per video file in list order.
    writer.WriteString(233, VideoName);
    for (const std::string &name : VideoFiles)
        writer.WriteString(231, name);
}

// --- TYYDataSet

TYYDataSet *TYYDataSet::Create()
{
    return new TYYDataSet();
}

TKVLDataSet *TYYDataSet::NewOfSameClass() const
{
    return Create();
}

TYYDataSet::TYYDataSet()
{
    // This replaces the default flags (dfFlag1 | dfFlag4) with dfFlag2 alone.
    SetFlags(dfFlag2);
    SetNoSort(true);
}

std::string TYYDataSet::GetXText() const
{
    // The X text comes from the second sub data set's Y text, and only when there are exactly two
    // sub data sets; otherwise it is empty.
    if (SubDataSets.size() == 2 && SubDataSets[1])
        return SubDataSets[1]->GetYText();
    return {};
}

std::string TYYDataSet::GetYText() const
{
    if (SubDataSets.size() == 2 && SubDataSets[0])
        return SubDataSets[0]->GetYText();
    return {};
}

// --- THistogramDataSet

THistogramDataSet *THistogramDataSet::Create()
{
    return new THistogramDataSet();
}

TKVLDataSet *THistogramDataSet::NewOfSameClass() const
{
    return Create();
}

THistogramDataSet::THistogramDataSet()
{
    SetFlags(dfFlag2);
}

std::string THistogramDataSet::GetXText() const
{
    // The first sub data set supplies the X text, provided it is not null.
    if (!SubDataSets.empty() && SubDataSets.front())
        return SubDataSets.front()->GetYText();
    return {};
}

std::string THistogramDataSet::GetYText() const
{
    return LoadResString(rsHours);
}

bool THistogramDataSet::ReadTag(int32_t tag, TLumiReader &reader)
{
    if (tag == 67) {
        HistogramParameter = reader.ReadDouble();
        return true;
    }
    return TKVLDataSet::ReadTag(tag, reader);
}

void THistogramDataSet::Write(TLumiWriter &writer) const
{
    TKVLDataSet::Write(writer);
    writer.WriteDouble(67, HistogramParameter);
}
