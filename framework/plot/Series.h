#pragma once

#include "framework/plot/Axis.h"
#include "framework/plot/DataSet.h"
#include "framework/points/PointSerie.h"
#include "framework/stream/Identity.h"
#include "framework/utility/Canvas.h"
#include "framework/utility/SharedEnums.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TSyncDisplayedArrow;

// What a serie draws; a set stored as one byte.
enum TSerieDisplayOption : uint8_t {
    doMarkers = 1,
    doLines = 2,
    doMovingAverage = 4,
    doAverageLine = 8,
    doAutoMarkers = 16,
    doSteps = 32,
    doBars = 64,
    doFill = 128,
};
using TSerieDisplayOptions = uint8_t;

class TSerieObject;

// A serie class of the serie class registry: its name, its record type
// (asked of the class) and its virtual constructor.
struct TSerieClass
{
    std::string Name;
    int32_t RecordType = 0;
    std::function<std::unique_ptr<TSerieObject>(TKVLDataSet *dataSet)> Create;
};

// A record inside a serie whose text is shown to the user
// (framework/utility/UserMessage.h).
constexpr int32_t SerieUserMessageTag = 0x214C564B;

// One curve of a plot: a shared data set bound to an X and a Y axis, with
// colour, marker and display options. Base of every serie kind; the kinds
// answer their record type and read and write their own records.
class TSerieObject : public TGlyph, public virtual IPointSerie, public IAxisSerie
{
public:
    // The data set is shared (one reference taken); null makes a new one.
    explicit TSerieObject(TKVLDataSet *dataSet = nullptr);
    ~TSerieObject() override;
    TSerieObject(const TSerieObject &) = delete;
    TSerieObject &operator=(const TSerieObject &) = delete;

    // The kind's virtual constructor.
    virtual std::unique_ptr<TSerieObject> NewOfSameClass(TKVLDataSet *dataSet) const;

    // --- fields
    bool Greyed = false;
    TCanvas *UseCanvas = nullptr; // not owned
    bool UseCustomColor = false;
    TPointMarker PointMarker = pmNone;
    TSerieDisplayOptions DisplayOptions = doLines | doAutoMarkers;

    TKVLDataSet *DataSet() const { return dataSet_.Get(); }
    // Takes a reference to the new data set, then lets the old one go.
    void SetDataSet(TKVLDataSet *dataSet);
    const TRect &PlotRect() const { return plotRect_; }
    const TRect &ClipRect() const { return clipRect_; }
    int32_t MarkerSize() const { return markerSize_; }
    TSyncDisplayedArrow *SyncArrow() const { return syncArrow_.get(); }
    uint8_t SyncMode() const { return syncMode_; }
    uint8_t XKind() const { return xKind_; }
    TAxis *UseXAxis() const override { return useXAxis_; }
    TAxis *UseYAxis() const override { return useYAxis_; }

    // --- properties
    std::string Caption() const;
    void SetCaption(const std::string &value);
    double MaxX() const;
    double MinX() const;
    double MaxY() const { return GetMaxY(); }
    double MinY() const { return GetMinY(); }

    // --- setters
    void SetPlotRect(const TRect &rect);
    void SetMarkerSize(int32_t value);
    void SetSyncMode(uint8_t value);
    void SetXKind(uint8_t value);
    // Unregisters from the old axis, registers with the new one (null
    // allowed); an X axis also sets the X kind from its scale kind.
    void SetUseXAxis(TAxis *axis);
    void SetUseYAxis(TAxis *axis);

    // --- persisted object
    void AssignTo(TPersistent &dest) const override;
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    // One folding of the record type holding WriteSettings.
    void Save(TLumiWriter &writer) const override;
    void SetColor(TColor value) override;
    // The sync arrow, a point within 3 pixels, or null; Handled is set
    // either way.
    TObject *HitTest(TPoint point, bool &handled) override;
    // Draws on UseCanvas within its clip rectangle and the plot rectangle,
    // in silver when Greyed; what the drawing raises is swallowed. Nothing
    // without a canvas.
    void Paint() override;

    // --- virtual operations of the kinds
    // Markers, the sync arrow, grey and extra points in Color. A kind that
    // overrides it brings the glyph's Paint() back with a using declaration.
    virtual void Paint(TCanvas &canvas, TColor color);
    // One point: its marker (an event arrow for an event point, a vertical
    // line through the plot for an infinite one), within ClipRect.
    void PaintPoint(TCanvas &canvas, const TXYPoint &point, int32_t size);
    // The origin, the number of points, the limits, average and area, the
    // time span and the offset, one line each; Flag is not looked at.
    virtual void GetInfoText(bool flag, std::string &text);
    // Video and event series mark every point whatever the density.
    virtual bool IsVideoOrEventSerie() const { return false; }
    virtual bool GetAreaUnderCurve(double &area, double xFrom, double xTo);
    virtual double GetValueAt(bool raw, bool &interpolated, double x, bool &found);
    virtual void WriteSettings(TLumiWriter &writer) const;
    virtual double GetMaxY() const;
    virtual double GetMinY() const;
    double DataToDisplayX(double x) const;
    double DisplayToDataX(double x) const;
    virtual double GetDisplayY(const TXYPoint &point) const;
    virtual void SetDisplayY(TXYPoint &point, double y) const;
    // Caption, flags, identity and units, points and control points,
    // without a folding of its own.
    virtual void WriteData(TLumiWriter &writer) const;
    virtual void GetValueText(std::string &text, double x);
    // The pixel of a point given by its ordinal, X and Y (0 for a missing
    // axis).
    virtual void PointToScreen(int32_t &px, int32_t &py, double ordinal, double x, double y) const;
    // A new point of the kind's point class.
    virtual std::unique_ptr<TXYPoint> CreatePoint(int32_t ordinal, double x, double y) const;

    // --- points and searches (X arguments are display X values)
    void AddPoint(std::unique_ptr<TXYPoint> point, bool toExtra);
    double GetPointX(const TXYPoint &point) const;
    double GetDisplayX(const TXYPoint &point) const override;
    double GetSyncPosition() const;
    void FindBracket(TXYPoint *&before, TXYPoint *&after, double x, int32_t &beforeIndex,
                     int32_t &afterIndex) const;
    TXYPoint *FindNearestPoint(int32_t &index, double x) const;
    void GetVisibleRange(int32_t &first, int32_t &last, double xFrom, double xTo) const;
    // The pixel of the curve at the sync position (needs the sync arrow).
    void GetSyncPoint(int32_t &px, int32_t &py) const;
    double ValueAt(bool raw, bool &interpolated, double x, bool &found)
    {
        return GetValueAt(raw, interpolated, x, found);
    }
    void GetAxisText(const TAxis *axis, std::string &text) const override;
    void GetAxisUnit(const TAxis *axis, std::string &text) const override;

    // --- IPointSerie
    std::string GetCaption() const override { return Caption(); }
    uint8_t GetXKind() const override { return xKind_; }

    // --- the serie class registry
    // Appends a class; duplicates are not checked.
    static void RegisterSerieClass(TSerieClass serieClass);
    // A new serie of the first class answering RecordType, with the data
    // set; null when no class answers.
    static std::unique_ptr<TSerieObject> CreateByRecordType(int32_t recordType,
                                                            TKVLDataSet *dataSet);

    // --- IAxisSerie
    TGlyph &AxisSerieGlyph() override { return *this; }
    // No unit of a serie of another kind than a line serie.
    bool ShowsAxisUnit() const override { return false; }
    // Called by an axis that goes away while the serie still uses it.
    void AxisFreed(const TAxis *axis) override;

protected:
    // Whether X is shown relative to the sync position.
    bool Shifted() const;
    // The points to draw: the visible range of the X axis widened by one
    // point on each side where there is one.
    void GetPaintRange(int32_t &first, int32_t &last) const;
    // Whether the data set's first point is a standard-deviation point.
    bool FirstIsStdDevPoint() const;
    // Packed points (record 14).
    void ReadPackedPoints(TLumiReader &reader);

private:
    TDataSetHolder dataSet_;
    TRect plotRect_;
    int32_t markerSize_ = 0;
    std::unique_ptr<TSyncDisplayedArrow> syncArrow_;
    uint8_t syncMode_ = 0;
    uint8_t xKind_ = 0;
    TAxis *useXAxis_ = nullptr;
    TAxis *useYAxis_ = nullptr;
    TRect clipRect_;
};

template <class T> TSerieClass SerieClassOf(const std::string &name)
{
    return TSerieClass{name, T::ClassRecordType(), [](TKVLDataSet *dataSet) {
                           return std::unique_ptr<TSerieObject>(std::make_unique<T>(dataSet));
                       }};
}

// The registered classes, in registration order.
const std::vector<TSerieClass> &SerieClasses();
// Empties the registry (the plot's shut-down; tests).
void ClearSerieClasses();
