#pragma once

// The plot serie of the care events recorded for one category, and its
// three point kinds: a point's X is the time; it names one option (an index
// into the category's event set), a set of options, or carries a text.

#include "framework/care/CareEvents.h"
#include "framework/plot/SerieKinds.h"
#include "framework/points/PointsU.h"

#include <cstdint>
#include <memory>
#include <string>

// One option: the point's Y, rounded. Record type 2015: X, Y, OrdinalNo,
// the option index (Int32).
class TCategoryPoint : public TTargetedPoint
{
public:
    using TTargetedPoint::TTargetedPoint;

    // Y rounded, halves to even; clamped, and 0 for NaN.
    int32_t OptionIndex() const;
    void SetOptionIndex(int32_t index) { YValue = index; }

    std::unique_ptr<TXYPoint> NewOfSameClass(double x, double y) const override;
    std::unique_ptr<TObject> CreateNew() const override;
    int32_t GetRecordType() const override { return 2015; }
    // In a category serie: the caption, the time and the event's text,
    // one line each.
    std::string GetHint(const TObject *serie) const override;
    void WriteData(TLumiWriter &writer) const override;
};

// A set of options. Record type 2016: X, Y, OrdinalNo, the set as 32 bytes
// (bit n mod 8 of byte n div 8 for option n).
class TCompositeCategoryPoint : public TTargetedPoint
{
public:
    using TTargetedPoint::TTargetedPoint;

    TOptionSet OptionSet;

    std::unique_ptr<TXYPoint> NewOfSameClass(double x, double y) const override;
    std::unique_ptr<TObject> CreateNew() const override;
    void AssignTo(TPersistent &dest) const override;
    int32_t GetRecordType() const override { return 2016; }
    // In a category serie: the caption and the time, then the text of
    // every option of the set on a line of its own.
    std::string GetHint(const TObject *serie) const override;
    void WriteData(TLumiWriter &writer) const override;
};

// An event with a free text instead of an option. Record type 2017, laid
// out as an event point's.
class TCustomCategoryPoint : public TEventPoint
{
public:
    using TEventPoint::TEventPoint;

    std::unique_ptr<TXYPoint> NewOfSameClass(double x, double y) const override;
    std::unique_ptr<TObject> CreateNew() const override;
    int32_t GetRecordType() const override { return 2017; }
    // In a category serie: the caption, the time and the text.
    std::string GetHint(const TObject *serie) const override;
};

// The recorded events of one category on a band of the plot. Record type
// -13: the category's folding, then the serie object's settings.
//
// The category is referenced: one the application sets is not freed by
// the serie. One the serie reads from a file is owned by it, together with
// the copies made of the serie, so that none of them is left with a
// category that is gone.
class TCategorySeries : public TNoYAxisSeries
{
public:
    // The serie object's constructor: null makes a new data set.
    explicit TCategorySeries(TKVLDataSet *dataSet = nullptr);
    ~TCategorySeries() override;

    static int32_t ClassRecordType() { return -13; }
    std::unique_ptr<TSerieObject> NewOfSameClass(TKVLDataSet *dataSet) const override;

    TCategory *Category() const { return category_; }
    void SetCategory(TCategory *category);

    // The band serie's copy, then the same category into another category
    // serie.
    void AssignTo(TPersistent &dest) const override;
    // A point joins the points; a category becomes Category (the last one
    // read wins); anything else is freed.
    void AddChild(std::unique_ptr<TObject> child) override;
    // Points 2015, 2016 and 2017; every other record as the serie object
    // reads it. A record too short for its point's fields raises the
    // file error before anything is read.
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    int32_t GetRecordType() const override { return ClassRecordType(); }
    std::unique_ptr<TObject> CreateNew() const override;
    // The category's folding (when there is one), then the settings.
    void WriteSettings(TLumiWriter &writer) const override;
    // The serie object's content, then the category's folding.
    void WriteData(TLumiWriter &writer) const override;

    using TSerieObject::Paint;
    // Along the band's middle line from point to point: an arrow to each
    // next point with the mark of the one it leaves at its middle, then
    // five dashes after the last with its mark (with Flag2009 the marks
    // alone). Nothing without a data set, an X axis, a point or a
    // category. Drawn in Color, which is silver for a greyed serie.
    void Paint(TCanvas &canvas, TColor color) override;

private:
    TCategory *category_ = nullptr;
    std::shared_ptr<TCategory> readCategory_;
};
