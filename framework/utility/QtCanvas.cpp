/*
 * Carries out the canvas's drawing calls on a QPainter. Each call first copies the canvas's
 * current Pen, Brush or Font into the painter, then converts its integer coordinates for Qt,
 * clamping widths and heights so no corner pair overflows int. Fonts are sized from points with
 * the pixels per inch given at construction.
 */
#include "framework/utility/QtCanvas.h"

#include "framework/utility/CodePage.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <algorithm>
#include <cmath>

QColor ColorToQColor(TColor color)
{
    // Red is the low byte, green the next, blue the third, and the top byte is ignored: 0x00FF8040
    // gives red 0x40, green 0x80, blue 0xFF.
    const uint32_t c = static_cast<uint32_t>(color);
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

namespace {

int ClampInt(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The rectangle from (x1, y1) to (x2, y2) less Shrink pixels in each
// direction, without overflow for any coordinates.
QRect BoxRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int shrink)
{
    // The size is computed in 64 bits, so box (0,0)-(10,10) with shrink 1 gives a 9 by 9 QRect.
    // Rectangle and Ellipse pass 1; fills and clipping pass 0.
    return QRect(x1, y1, ClampInt(int64_t(x2) - x1 - shrink), ClampInt(int64_t(y2) - y1 - shrink));
}

} // namespace

TQtCanvas::TQtCanvas(QPainter &painter, int pixelsPerInch)
    : painter_(painter), pixelsPerInch_(pixelsPerInch > 0 ? pixelsPerInch : 96)
{
}

void TQtCanvas::ApplyPen()
{
    if (Pen.Style == TPenStyle::psClear) {
        painter_.setPen(Qt::NoPen);
        return;
    }
    QPen pen(ColorToQColor(Pen.Color));
    // width 0 and 1 are both one pixel, as cosmetic pens
    pen.setWidth(Pen.Width > 1 ? Pen.Width : 0);
    switch (Pen.Style) {
    case TPenStyle::psDash:
        pen.setStyle(Qt::DashLine);
        break;
    case TPenStyle::psDot:
        pen.setStyle(Qt::DotLine);
        break;
    case TPenStyle::psDashDot:
        pen.setStyle(Qt::DashDotLine);
        break;
    case TPenStyle::psDashDotDot:
        pen.setStyle(Qt::DashDotDotLine);
        break;
    default:
        pen.setStyle(Qt::SolidLine);
    }
    pen.setCapStyle(Pen.Width > 1 ? Qt::RoundCap : Qt::SquareCap);
    painter_.setPen(pen);
}

void TQtCanvas::ApplyBrush()
{
    if (Brush.Style == TBrushStyle::bsClear)
        painter_.setBrush(Qt::NoBrush);
    else
        painter_.setBrush(ColorToQColor(Brush.Color));
}

void TQtCanvas::ApplyFont()
{
    QFont font(Cp1252ToQString(Font.Name));
    const double size = std::clamp<double>(Font.Size, 1, 1000);
    // 10 points at 96 pixels per inch is lround(13.33) = 13 pixels; the size is first held to
    // 1..1000 points, and the result is never below 1 pixel.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size * pixelsPerInch_ / 72.0))));
    font.setBold(Font.Bold);
    font.setItalic(Font.Italic);
    font.setUnderline(Font.Underline);
    painter_.setFont(font);
}

// Moving draws nothing; DoLineTo receives both end points.
void TQtCanvas::DoMoveTo(TPoint) {}

void TQtCanvas::DoLineTo(TPoint from, TPoint to)
{
    // A zero-length line draws nothing, which also keeps len below from being zero.
    if (from == to)
        return;
    ApplyPen();
    if (Pen.Width > 1) {
        painter_.drawLine(QPoint(from.X, from.Y), QPoint(to.X, to.Y));
        return;
    }
    // one-pixel lines leave out their end point: stop at the pixel before it
    const double dx = double(to.X) - from.X;
    const double dy = double(to.Y) - from.Y;
    const double len = std::max(std::fabs(dx), std::fabs(dy));
    // k shortens the line by one pixel along its longer axis: from (0,0) to (10,4), len is 10 and
    // k is 0.9, so the end is (9,4).
    const double k = (len - 1) / len;
    const QPoint end(ClampInt(from.X + std::llround(dx * k)),
                     ClampInt(from.Y + std::llround(dy * k)));
    painter_.drawLine(QPoint(from.X, from.Y), end);
}

void TQtCanvas::Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    ApplyPen();
    ApplyBrush();
    painter_.drawEllipse(BoxRect(x1, y1, x2, y2, 1));
}

void TQtCanvas::Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    ApplyPen();
    ApplyBrush();
    painter_.drawRect(BoxRect(x1, y1, x2, y2, 1));
}

void TQtCanvas::FillRect(const TRect &r)
{
    if (r.IsEmpty() || Brush.Style == TBrushStyle::bsClear)
        return;
    painter_.fillRect(BoxRect(r.Left, r.Top, r.Right, r.Bottom, 0), ColorToQColor(Brush.Color));
}

void TQtCanvas::FillPolygon(const std::vector<TPoint> &points, const TRect &clip)
{
    // Fewer than three points enclose no area.
    if (points.size() < 3 || clip.IsEmpty() || Brush.Style == TBrushStyle::bsClear)
        return;
    QPolygon polygon;
    for (const TPoint &p : points)
        polygon << QPoint(p.X, p.Y);
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    QPainterPath box;
    box.addRect(QRectF(clip.Left, clip.Top, static_cast<qreal>(clip.Width()),
                       static_cast<qreal>(clip.Height())));
    // The fill is cut to clip by path intersection, independently of the painter's own clip.
    painter_.fillPath(path.intersected(box), ColorToQColor(Brush.Color));
}

void TQtCanvas::TextOut(int32_t x, int32_t y, const std::string &text)
{
    ApplyFont();
    const QString qtext = Cp1252ToQString(text);
    const QFontMetrics metrics(painter_.font());
    // save and restore keep the translation, rotation and text pen out of later calls.
    painter_.save();
    painter_.translate(x, y);
    if (Font.Orientation != 0)
        painter_.rotate(-Font.Orientation / 10.0);
    if (Brush.Style != TBrushStyle::bsClear)
        painter_.fillRect(QRect(0, 0, metrics.horizontalAdvance(qtext), metrics.height()),
                          ColorToQColor(Brush.Color));
    painter_.setPen(ColorToQColor(Font.Color));
    // drawText takes the baseline, so y = ascent puts the text's top at the given point.
    painter_.drawText(QPoint(0, metrics.ascent()), qtext);
    painter_.restore();
}

TSize TQtCanvas::TextExtent(const std::string &text)
{
    ApplyFont();
    const QFontMetrics metrics(painter_.font());
    return TSize{metrics.horizontalAdvance(Cp1252ToQString(text)), metrics.height()};
}

void TQtCanvas::SetClipRect(const TRect &r)
{
    // With zero shrink the clip covers Left to Right-1 and Top to Bottom-1.
    painter_.setClipRect(BoxRect(r.Left, r.Top, r.Right, r.Bottom, 0));
}

void TQtCanvas::ResetClipRect()
{
    painter_.setClipping(false);
}
