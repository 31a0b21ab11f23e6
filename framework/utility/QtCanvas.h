/*
 * Declares the canvas that draws through a borrowed QPainter. Its drawing calls override the
 * canvas base class, and three private helpers copy Pen, Brush and Font into the painter before
 * each use.
 */
#pragma once

#include "framework/utility/Canvas.h"

class QPainter;
class QColor;

QColor ColorToQColor(TColor color);

// The canvas over a QPainter (not owned; it must outlive the canvas).
// PixelsPerInch converts font points to pixels.
class TQtCanvas : public TCanvas
{
public:
    explicit TQtCanvas(QPainter &painter, int pixelsPerInch = 96);

    void Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void FillRect(const TRect &rect) override;
    void FillPolygon(const std::vector<TPoint> &points, const TRect &clip) override;
    void TextOut(int32_t x, int32_t y, const std::string &text) override;
    TSize TextExtent(const std::string &text) override;
    void SetClipRect(const TRect &rect) override;
    void ResetClipRect() override;

protected:
    void DoMoveTo(TPoint to) override;
    void DoLineTo(TPoint from, TPoint to) override;

private:
    void ApplyPen();
    void ApplyBrush();
    void ApplyFont();
    QPainter &painter_;
    // Always positive: the constructor replaces zero or less with 96.
    int pixelsPerInch_;
};
