#pragma once

#include "framework/plot/DataSet.h"

#include <cstdint>
#include <string>
#include <vector>

// The series' default line width in tenths of a millimetre and its pixel
// width on the screen (at least 1).
extern int32_t LineWidthTenthsMm;
extern int32_t DefaultLineWidth;
// Pixels for a width in tenths of a millimetre at the given dots per inch.
int32_t LineWidthInPixels(int pixelsPerInch, int32_t tenthsMm);
// Sets DefaultLineWidth from the screen's dots per inch.
void ComputeDefaultLineWidth();

// The data set of a video serie: its frames point into a list of video
// files by AVIFileNumber.
class TVideoDataSet : public TKVLDataSet
{
public:
    static TVideoDataSet *Create();
    TKVLDataSet *NewOfSameClass() const override;

    std::string VideoName;               // record 233
    std::vector<std::string> VideoFiles; // record 231 each, duplicates kept
    int32_t CurrentFileIndex = 0;        // not stored

    void AssignTo(TPersistent &dest) const override;
    std::string GetYText() const override;
    bool ReadTag(int32_t tag, TLumiReader &reader) override;
    void Write(TLumiWriter &writer) const override;

protected:
    TVideoDataSet() = default;
    ~TVideoDataSet() override = default;
};

// The data set of a two-value serie: two sub data sets (Y parameter, then
// X parameter); points stay in the order added.
class TYYDataSet : public TKVLDataSet
{
public:
    static TYYDataSet *Create();
    TKVLDataSet *NewOfSameClass() const override;

    double LineIntercept = 0;
    double LineSlope = 0;

    std::string GetXText() const override;
    std::string GetYText() const override;

protected:
    TYYDataSet();
    ~TYYDataSet() override = default;
};

// The data set of a histogram serie: bins whose Y values are hours; its
// first sub data set names the binned parameter.
class THistogramDataSet : public TKVLDataSet
{
public:
    static THistogramDataSet *Create();
    TKVLDataSet *NewOfSameClass() const override;

    double HistogramParameter = 0; // record 67

    std::string GetXText() const override;
    std::string GetYText() const override;
    bool ReadTag(int32_t tag, TLumiReader &reader) override;
    void Write(TLumiWriter &writer) const override;

protected:
    THistogramDataSet();
    ~THistogramDataSet() override = default;
};
