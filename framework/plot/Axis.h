#pragma once

#include "framework/stream/Identity.h"
#include "framework/utility/Canvas.h"

#include <cstdint>
#include <functional>
#include <vector>

class TSerieObject;

// Scale kinds of an axis; the same values as a serie's X kind.
enum : uint8_t { skDate = 0, skNumber = 1, skOrdinal = 2, skElapsed = 3 };

// Unit values of the axis unit.
extern int32_t DefaultAuxValue;       // 110
extern int32_t AxisLineWidthTenthsMM; // 3
extern int32_t AxisDefaultLineWidth;  // pixels of 0.3 mm on the screen
// Sets AxisDefaultLineWidth from the screen's dots per inch.
void ComputeAxisDefaultLineWidth();
// Sets the unit values (the unit's start-up).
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

    const std::vector<TSerieObject *> &Series() const { return series_; }
    int32_t LineWidth() const { return lineWidth_; }
    uint8_t TimeUnit() const { return timeUnit_; }
    double Span() const { return span_; }
    double AuxValue() const { return auxValue_; }
    double Min() const { return min_; }
    int32_t CaptionSpace() const { return captionSpace_; }

    // --- series
    // Raises "Exception:Not a TSerieObject. kljsad8nd8" for anything else.
    void AddSerie(TObject *serie);
    void RemoveSerie(const TSerieObject *serie);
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
    // A registered serie's legend box, or the axis itself (Flag := true),
    // or null.
    TObject *HitTest(TPoint point, bool &flag) override;
    void Paint() override;
    // The drawing of ticks, labels and caption.
    virtual void Draw(TCanvas &canvas, TColor color, TPoint offset);

private:
    std::vector<TSerieObject *> series_;
    int32_t lineWidth_ = 0;
    uint8_t timeUnit_ = 0;
    double span_ = 10.0;
    double auxValue_ = 110.0;
    double min_ = 0.0;
    int32_t captionSpace_ = 0;
};
