#pragma once

#include "framework/stream/Identity.h"
#include "framework/utility/Canvas.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TAxis;

// What an axis asks of a serie registered with it; the serie kinds answer
// it (Series.h), so that the axis needs nothing of theirs.
class IAxisSerie
{
public:
    // The serie as drawn: its colour, and what a hit on its legend box
    // returns.
    virtual TGlyph &AxisSerieGlyph() = 0;
    virtual TAxis *UseXAxis() const = 0;
    virtual TAxis *UseYAxis() const = 0;
    // The data set's text and unit for the serie's X or Y axis; empty for
    // another axis.
    virtual void GetAxisText(const TAxis *axis, std::string &text) const = 0;
    virtual void GetAxisUnit(const TAxis *axis, std::string &text) const = 0;
    // Whether the axis shows the serie's unit: a line serie's, unless in
    // percent mode.
    virtual bool ShowsAxisUnit() const = 0;
    // The axis goes away while the serie still uses it.
    virtual void AxisFreed(const TAxis *axis) = 0;

protected:
    ~IAxisSerie() = default;
};

// Scale kinds of an axis; the same values as a serie's X kind.
enum : uint8_t { skDate = 0, skNumber = 1, skOrdinal = 2, skElapsed = 3 };

// The axis defaults, shared by every axis.
extern int32_t DefaultAuxValue;       // 110
extern int32_t AxisLineWidthTenthsMM; // 3
extern int32_t AxisDefaultLineWidth;  // pixels of 0.3 mm on the screen
// Sets AxisDefaultLineWidth from the screen's dots per inch.
void ComputeAxisDefaultLineWidth();
// Sets the defaults (at the framework's start-up).
void InitializeAxis();

// The value axis of a plot: a line from pixel P1 (value Min) to P2 (value
// Min + Span), linear or logarithmic. Series register themselves with it;
// it does not own them. Folding 5 (horizontal) or 6 (vertical).
class TAxis : public TGlyph
{
public:
    using TNotifyEvent = std::function<void(TAxis &sender)>;

    // Canvas may be null.
    TAxis(TCanvas *canvas, TPoint p1, TPoint p2);
    // Series still registered lose their axis (they must not keep a
    // pointer to a freed one).
    ~TAxis() override;
    TAxis(const TAxis &) = delete;
    TAxis &operator=(const TAxis &) = delete;

    // --- fields
    uint8_t Options = 0x36;
    uint8_t DateLabelMode = 0;
    uint8_t ScaleKind = skDate;
    int32_t AxisID = 0;
    uint8_t LabelFormat = 0;
    bool Greyed = false;
    bool GridLines = false;
    bool AlternateDayColors = true;
    TCanvasFont Font;
    uint8_t TickSide = 0;
    bool Logarithmic = false;
    int32_t MajorTickLength = 0;
    double MajorStep = 4.0;
    int32_t MinorTickLength = 0;
    uint8_t MinorTicks = 1;
    TNotifyEvent OnTimeUnitChange;
    TNotifyEvent OnScaleChange;
    bool AuxFlag = false;
    bool ShowCaption = false;
    bool ShowUnits = false;
    TColor AxisColor = 0;
    TCanvas *Canvas = nullptr; // not owned
    bool Visible = true;
    TPoint P1;
    TPoint P2;
    bool TimeUnitChanged = false;

    const std::vector<IAxisSerie *> &Series() const { return series_; }
    int32_t LineWidth() const { return lineWidth_; }
    uint8_t TimeUnit() const { return timeUnit_; }
    double Span() const { return span_; }
    double AuxValue() const { return auxValue_; }
    double Min() const { return min_; }
    int32_t CaptionSpace() const { return captionSpace_; }

    // --- series
    // Raises "Exception:Not a TSerieObject. kljsad8nd8" for anything else.
    void AddSerie(TObject *serie);
    void RemoveSerie(const IAxisSerie *serie);
    int32_t SerieCount() const { return static_cast<int32_t>(series_.size()); }
    void UpdateColorFromSeries();

    // --- geometry
    bool IsHorizontal() const;
    int32_t GetLength() const;
    int32_t CenterX() const;
    double GetMin() const { return min_; }
    double GetMax() const { return min_ + span_; }
    TColor GetAxisColor() const;
    int32_t EffectiveLineWidth() const;

    // --- transforms
    int32_t ValueToPixelX(double x, double y) const;
    int32_t ValueToPixelY(double x, double y) const;
    double PixelToValue(int32_t x, int32_t y) const;

    // --- setters (clamp, never raise; values that are not numbers are
    // ignored)
    void SetSpan(double value);
    void SetMin(double value);
    void SetMax(double value);
    void SetMinKeepMax(double value);
    void SetLineWidth(int32_t value);
    void SetTimeUnit(uint8_t value);
    void SetAuxValue(double value);
    void SetCaptionSpace(int32_t value) { captionSpace_ = value; }
    void SetColor(TColor value) override;
    TColor GetColor() const override;
    void UpdateTickLengths();
    void MsgResetFont();
    void MsgUpdateTickLengths() { UpdateTickLengths(); }

    // --- persisted object
    void AssignTo(TPersistent &dest) const override;
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    void Save(TLumiWriter &writer) const override;
    // A registered serie's legend box, or the axis itself (flag set),
    // or null.
    TObject *HitTest(TPoint point, bool &flag) override;
    void Paint() override;
    // The axis line, ticks, labels, caption and span box. Ticks, labels,
    // the day axis and the calendar go to Canvas, or to the canvas given
    // when the axis has none (as the loader makes them); Offset is unused.
    virtual void Draw(TCanvas &canvas, TColor color, TPoint offset);
    // The units of the registered line series (not in percent mode),
    // sorted, without repeats, joined by ", ".
    std::string SeriesUnitText() const;

private:
    // Rectangles of label positions, in 64 bits: positions from a file may
    // lie at the ends of the Int32 range.
    struct TBox
    {
        int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    };
    // The working state of one drawing of the linear ticks' labels.
    struct TTickLabelState
    {
        std::string MainText, DateText;
        int64_t MainWidth = 0, DateWidth = 0;
        int64_t LastMainEnd = -1073741823, LastDateEnd = -1073741823;
        int64_t LastTop = 1073741823;
        // labels of an axis running downwards are drawn downwards
        int64_t LastBottom = -1073741823;
    };
    // The working state of one drawing of logarithmic ticks.
    struct TLogLabelState
    {
        TBox LastRect;
        bool Stopped = false;
    };

    TCanvas &AxisCanvas(TCanvas &drawCanvas) const { return Canvas ? *Canvas : drawCanvas; }
    // A pixel X measured in the direction from P1 to P2, so that the
    // overlap tests of labels along a line hold on an axis running
    // leftwards as well.
    int64_t Along(int64_t x) const { return P2.X < P1.X ? -x : x; }
    void DrawAxisLine(TCanvas &canvas, TCanvas &axisCanvas);
    void DrawTicks(TCanvas &canvas);
    void DrawTick(TCanvas &canvas, int32_t x, int32_t y, int64_t length);
    void DrawMajorTick(TCanvas &canvas, int32_t x, int32_t y);
    void DrawMinorTick(TCanvas &canvas, int32_t x, int32_t y);
    // The phase of the linear ticks: tick values are Min - offset + k * MajorStep.
    double TickOffset() const;
    void DrawMinorTicks(TCanvas &canvas);
    void DrawMajorTicks(TCanvas &canvas);
    bool InsideSpan(int32_t x, int32_t y) const;
    void MakeTickLabel(double value);
    void DrawTickLabels(TCanvas &canvas, int32_t x, int32_t y);
    void DrawSideLabel(TCanvas &canvas, int64_t x, int32_t y);
    void DrawElapsedUnit(TCanvas &canvas, int32_t y);
    void DrawLogTicks(TCanvas &canvas);
    void DrawLogLabel(TCanvas &canvas, int32_t x, int32_t y, int32_t nextX, int32_t nextY,
                      const std::string &text);
    void DrawDayAxis(TCanvas &canvas);
    void DrawCalendarTicks(TCanvas &canvas);
    uint8_t ChooseCalendarStep();
    // The next calendar date of the step after D; none beyond the year 9999.
    std::optional<double> NextCalendarDate(double d, uint8_t stepKind) const;
    void DrawCalendarInterval(TCanvas &canvas, bool isTick, double a, double b);
    void DrawCaption(TCanvas &canvas);
    void DrawUnitText(TCanvas &canvas);
    void DrawSpanBox(TCanvas &canvas);

    TTickLabelState labels_;
    TLogLabelState logLabels_;
    int32_t years_ = 0;           // of the yearly calendar step
    int64_t calendarLastEnd_ = 0; // right end of the last calendar label

    std::vector<IAxisSerie *> series_;
    int32_t lineWidth_ = 0;
    uint8_t timeUnit_ = 0;
    double span_ = 10.0;
    double auxValue_ = 110.0;
    double min_ = 0.0;
    int32_t captionSpace_ = 0;
};
