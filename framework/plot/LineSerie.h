#pragma once

#include "framework/plot/Series.h"

#include <cstdint>
#include <memory>
#include <vector>

class THelpLine;

// The ordinary curve of a plot: markers, lines, steps, bars or a filled
// area, with an optional moving average, average line, percent view and
// help lines. Record type 4.
class TSerie : public TSerieObject
{
public:
    using THelpLineList = std::vector<std::unique_ptr<THelpLine>>;

    explicit TSerie(TKVLDataSet *dataSet = nullptr);
    ~TSerie() override;

    static int32_t ClassRecordType() { return 4; }
    std::unique_ptr<TSerieObject> NewOfSameClass(TKVLDataSet *dataSet) const override;

    // Pen width for lines; 0 or less means DefaultLineWidth. Neither stored
    // nor copied.
    int32_t LineWidth = 0;

    const THelpLineList &HelpLines() const { return helpLines_; }
    // Appends a help line; the serie owns it and is its serie.
    THelpLine *AddHelpLine(std::unique_ptr<THelpLine> line);
    void ClearHelpLines();
    int32_t MovingAverageCount() const { return movingAverageCount_; }
    bool PercentMode() const { return percentMode_; }
    // Tells the data set's observers (event 8), also when unchanged.
    void SetPercentMode(bool value);
    void SetMovingAverageCount(int32_t value) { movingAverageCount_ = value; }
    // The axis shows the unit unless the serie shows percent.
    bool ShowsAxisUnit() const override { return !percentMode_; }

    using TSerieObject::Paint;
    // The markers of the base, then bars, lines, steps or the filled area,
    // the moving average, the average line, the selected points and the
    // help lines.
    void Paint(TCanvas &canvas, TColor color) override;
    // The base's hit test, then the lines or steps within 3 pixels, then
    // the help lines.
    TObject *HitTest(TPoint point, bool &handled) override;

    void AssignTo(TPersistent &dest) const override;
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    int32_t GetRecordType() const override { return ClassRecordType(); }
    std::unique_ptr<TObject> CreateNew() const override;
    bool GetAreaUnderCurve(double &area, double xFrom, double xTo) override;
    double GetValueAt(bool raw, bool &interpolated, double x, bool &found) override;
    void WriteSettings(TLumiWriter &writer) const override;
    double GetMaxY() const override;
    double GetMinY() const override;
    double GetDisplayY(const TXYPoint &point) const override;
    void SetDisplayY(TXYPoint &point, double y) const override;
    void GetValueText(std::string &text, double x) override;
    void PointToScreen(int32_t &px, int32_t &py, double ordinal, double x, double y) const override;

private:
    void PaintBars(TCanvas &canvas, int32_t first, int32_t last, int32_t gap);
    void PaintLines(TCanvas &canvas, TColor color, int32_t first, int32_t last, int32_t gap);
    void PaintMovingAverage(TCanvas &canvas);
    void PaintAverageLine(TCanvas &canvas);

    THelpLineList helpLines_;
    int32_t movingAverageCount_ = 10;
    bool percentMode_ = false;
};

// The serie of a histogram data set: the bins' Y values are hours, and the
// value text tells which share of the total lies at or below a position.
// Record type 62.
class THistogramSerie : public TSerie
{
public:
    // Null makes a new histogram data set; a data set of another class
    // raises "Exception:Not a HistogramDataSet!" and creates nothing.
    explicit THistogramSerie(TKVLDataSet *dataSet = nullptr);

    static int32_t ClassRecordType() { return 62; }
    std::unique_ptr<TSerieObject> NewOfSameClass(TKVLDataSet *dataSet) const override;
    int32_t GetRecordType() const override { return ClassRecordType(); }
    std::unique_ptr<TObject> CreateNew() const override;
    bool GetAreaUnderCurve(double &area, double xFrom, double xTo) override;
    void GetValueText(std::string &text, double x) override;
};
