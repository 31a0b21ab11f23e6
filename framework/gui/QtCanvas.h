#pragma once

#include "framework/utility/Canvas.h"

class QPainter;
class QColor;

QColor ColorToQColor(TColor color);

// The canvas over a QPainter (not owned; it must outlive the canvas).
// PixelsPerInch converts font points to pixels. A clip the painter has
// when the canvas is made is the canvas's clip rectangle; the bounds are
// the painter's device (within the region being repainted).
class TQtCanvas : public TCanvas
{
public:
    explicit TQtCanvas(QPainter &painter, int pixelsPerInch = 96);

    void Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void RoundRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w, int32_t h) override;
    void FillRect(const TRect &rect) override;
    void FrameRect(const TRect &rect) override;
    void FillPolygon(const std::vector<TPoint> &points, const TRect &clip) override;
    void TextOut(int32_t x, int32_t y, const std::string &text) override;
    void TextRect(const TRect &rect, int32_t x, int32_t y, const std::string &text) override;
    TSize TextExtent(const std::string &text) override;
    void Draw(int32_t x, int32_t y, const TBitmap &bitmap) override;
    TRect Bounds() const override;

protected:
    void DoMoveTo(TPoint to) override;
    void DoLineTo(TPoint from, TPoint to) override;
    void DoSetClip(const TRect *rect) override;

private:
    void ApplyPen();
    void ApplyBrush();
    void ApplyFont();
    void DrawTextAt(int32_t x, int32_t y, const std::string &text, bool background);
    QPainter &painter_;
    int pixelsPerInch_;
};
