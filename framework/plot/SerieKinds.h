#pragma once

// The serie kinds beside the line serie: each changes a few operations of
// its parent (the data set it needs, its point class and point record, its
// own settings records, what it draws and says).

#include "framework/plot/DataSetVariants.h"
#include "framework/plot/LineSerie.h"
#include "framework/plot/Series.h"
#include "framework/points/PointSerie.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Two measured values against each other: Y of one parameter over X of
// another, each point keeping the time of the pair. Record type 61; point
// record 24.
class TYYSerie : public TSerie, public IYYPointSerie
{
public:
    // Null makes a new TYYDataSet; a data set of another class raises
    // "Exception:Not a TYYDataSet!" and creates nothing.
    explicit TYYSerie(TKVLDataSet *dataSet = nullptr);

    static int32_t ClassRecordType() { return 61; }
    std::unique_ptr<TSerieObject> NewOfSameClass(TKVLDataSet *dataSet) const override;
    int32_t GetRecordType() const override { return ClassRecordType(); }
    std::unique_ptr<TObject> CreateNew() const override;
    std::unique_ptr<TXYPoint> CreatePoint(int32_t ordinal, double x, double y) const override;

    // Draw the data set's straight line (LineIntercept, LineSlope) from
    // its MinX to its MaxX. Set by the owner; neither stored nor copied.
    bool ShowLine = false;

    void ReadTag(int32_t tag, TLumiReader &reader) override;
    // No area for one parameter against another.
    bool GetAreaUnderCurve(double &area, double xFrom, double xTo) override;
    using TSerie::Paint;
    // The line serie, then the straight line unless an axis is
    // logarithmic.
    void Paint(TCanvas &canvas, TColor color) override;

    // --- IYYPointSerie
    std::vector<std::string> SubDataSetCaptions() const override;
};

// A serie without a Y axis: its marks lie on the middle line of a
// horizontal band of the plot. The base of the event and video series and
// of the care-event category serie; it has no record type of its own.
//
// What a kind derived from it inherits:
// - Band, the strip of canvas pixels its marks lie in, set by the code that
//   lays out the plot; copied by AssignTo;
// - PointToScreen: the X pixel as every serie has it, the Y pixel always
//   BandMiddle();
// - HitTest: a point under the pixel, else the serie itself anywhere in
//   the band;
// - GetValueText: the number (from 1) of the point nearest to X;
// - BandKind(): 1 for every kind; a kind may answer otherwise.
class TNoYAxisSeries : public TSerieObject
{
public:
    // The serie object's constructor: null makes a new data set.
    explicit TNoYAxisSeries(TKVLDataSet *dataSet = nullptr);

    std::unique_ptr<TSerieObject> NewOfSameClass(TKVLDataSet *dataSet) const override;

    // Canvas pixels: Left, Top, Right, Bottom.
    TRect Band;

    // A query the plot asks of every band serie; 1 here.
    virtual int32_t BandKind() const { return 1; }
    // (Band.Top + Band.Bottom) / 2, halved toward zero.
    int32_t BandMiddle() const;

    // The serie object's copy, then Band into another band serie.
    void AssignTo(TPersistent &dest) const override;
    // The serie object's hit test; when it finds nothing, the serie itself
    // when Point lies in Band, else null.
    TObject *HitTest(TPoint point, bool &handled) override;
    // The serie object's pixel with PY set to BandMiddle().
    void PointToScreen(int32_t &px, int32_t &py, double ordinal, double x, double y) const override;
    // The index (from 1) of the point FindNearestPoint gives for X.
    void GetValueText(std::string &text, double x) override;
};

// Events with their texts on a band. Record type 10; point record 26 and
// the older 15.
class TEventSerie : public TNoYAxisSeries
{
public:
    // Any data set; null makes a new one.
    explicit TEventSerie(TKVLDataSet *dataSet = nullptr);

    static int32_t ClassRecordType() { return 10; }
    std::unique_ptr<TSerieObject> NewOfSameClass(TKVLDataSet *dataSet) const override;
    int32_t GetRecordType() const override { return ClassRecordType(); }
    std::unique_ptr<TObject> CreateNew() const override;
    std::unique_ptr<TXYPoint> CreatePoint(int32_t ordinal, double x, double y) const override;

    // Copied by AssignTo; not stored.
    bool EventFlag = false;

    void AssignTo(TPersistent &dest) const override;
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    // " Event " and the band serie's text.
    void GetValueText(std::string &text, double x) override;
    bool IsVideoOrEventSerie() const override { return true; }
};

// The frames of a video on a band near the plot's top edge. Record type
// 23; point record 230.
class TVideoSerie : public TNoYAxisSeries
{
public:
    // Null makes a new TVideoDataSet; a data set of another class raises
    // "Exception:Not a VideoDataSet!" and creates nothing.
    explicit TVideoSerie(TKVLDataSet *dataSet = nullptr);

    static int32_t ClassRecordType() { return 23; }
    std::unique_ptr<TSerieObject> NewOfSameClass(TKVLDataSet *dataSet) const override;
    int32_t GetRecordType() const override { return ClassRecordType(); }
    std::unique_ptr<TObject> CreateNew() const override;
    std::unique_ptr<TXYPoint> CreatePoint(int32_t ordinal, double x, double y) const override;

    // The data set as a video data set; null once another kind was
    // assigned to the serie.
    TVideoDataSet *VideoDataSet() const;

    void ReadTag(int32_t tag, TLumiReader &reader) override;
    // The band serie's X; Y just below the top of PlotRect, one pixel
    // lower per 100 pixels of its width plus height.
    void PointToScreen(int32_t &px, int32_t &py, double ordinal, double x, double y) const override;
    // " Frame " and the band serie's text.
    void GetValueText(std::string &text, double x) override;
    bool IsVideoOrEventSerie() const override { return true; }
};

// Means with their standard deviation and standard error, drawn as error
// bars. Record type 63; point record 21; settings records 37 and 38.
class TStdSEMSerie : public TSerie, public IStdSEMPointSerie
{
public:
    explicit TStdSEMSerie(TKVLDataSet *dataSet = nullptr);

    static int32_t ClassRecordType() { return 63; }
    std::unique_ptr<TSerieObject> NewOfSameClass(TKVLDataSet *dataSet) const override;
    int32_t GetRecordType() const override { return ClassRecordType(); }
    std::unique_ptr<TObject> CreateNew() const override;
    std::unique_ptr<TXYPoint> CreatePoint(int32_t ordinal, double x, double y) const override;

    bool ShowSEM = true; // record 37
    bool ShowSD = false; // record 38

    void AssignTo(TPersistent &dest) const override;
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    void WriteSettings(TLumiWriter &writer) const override;
    using TSerie::Paint;
    // The line serie, then an SD and an SEM bar at every visible mean
    // that has them.
    void Paint(TCanvas &canvas, TColor color) override;

    // --- IStdSEMPointSerie
    bool IsSEMShown() const override { return ShowSEM; }
    bool IsSDShown() const override { return ShowSD; }
};

// Stacked bars: every point holds ValueCount values, each stacked on the
// ones before it in its own colour. Record type -30; point record -29;
// settings records 2039 (count and colours) and 2040 (WideBars).
class TMultibarSeries : public TSerie
{
public:
    explicit TMultibarSeries(TKVLDataSet *dataSet = nullptr);

    static int32_t ClassRecordType() { return -30; }
    std::unique_ptr<TSerieObject> NewOfSameClass(TKVLDataSet *dataSet) const override;
    int32_t GetRecordType() const override { return ClassRecordType(); }
    std::unique_ptr<TObject> CreateNew() const override;
    // A multi-value point with ValueCount values (all 0).
    std::unique_ptr<TXYPoint> CreatePoint(int32_t ordinal, double x, double y) const override;

    // Bars from the previous point to this one instead of narrow bars.
    bool WideBars = false;

    int32_t ValueCount() const { return valueCount_; }
    const std::vector<TColor> &BarColors() const { return barColors_; }
    // ValueCount set to N and BarColors resized to N entries (kept colours
    // stay); below 0 counts as 0.
    void SetValueCount(int32_t n);
    // Stores the colour when Index names an entry of BarColors; else
    // nothing.
    void SetBarColor(int32_t index, TColor color);

    void AssignTo(TPersistent &dest) const override;
    // A count in record 2039 that is negative or more than the record
    // holds raises "Exception:Error in file".
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    void WriteSettings(TLumiWriter &writer) const override;
    using TSerie::Paint;
    // The line serie, then the stacks of the visible points; values of 0
    // or less, values past those a point holds and points that are not
    // multi-value points draw nothing.
    void Paint(TCanvas &canvas, TColor color) override;
    // Each value (up to ValueCount) of the point after X with the base Y
    // unit.
    void GetValueText(std::string &text, double x) override;

private:
    int32_t valueCount_ = 0;
    std::vector<TColor> barColors_;
};

// Samples of the second analyser kind. Record type 166; point record 165.
class TPelloraDataSeries : public TSerie
{
public:
    using TSerie::TSerie;

    static int32_t ClassRecordType() { return 166; }
    std::unique_ptr<TSerieObject> NewOfSameClass(TKVLDataSet *dataSet) const override;
    int32_t GetRecordType() const override { return ClassRecordType(); }
    std::unique_ptr<TObject> CreateNew() const override;
    std::unique_ptr<TXYPoint> CreatePoint(int32_t ordinal, double x, double y) const override;

    // Record 165 with every field its writer stores; a shorter record
    // from an older writer keeps the defaults of the fields it lacks.
    void ReadTag(int32_t tag, TLumiReader &reader) override;
};

// Samples of the first analyser kind. Record type 65; point record 27.
class TKalvexSerie : public TSerie
{
public:
    using TSerie::TSerie;

    static int32_t ClassRecordType() { return 65; }
    std::unique_ptr<TSerieObject> NewOfSameClass(TKVLDataSet *dataSet) const override;
    int32_t GetRecordType() const override { return ClassRecordType(); }
    std::unique_ptr<TObject> CreateNew() const override;
    std::unique_ptr<TXYPoint> CreatePoint(int32_t ordinal, double x, double y) const override;

    void ReadTag(int32_t tag, TLumiReader &reader) override;
};
