/*
 * Draws the canvas operations on a borrowed QPainter and converts colors, pen, brush, font and
 * rectangles to Qt forms at each call. Pen, brush and font live in the canvas fields; ApplyPen,
 * ApplyBrush and ApplyFont push them to the painter right before each primitive that uses them, so
 * changes take effect on the next draw. Rectangles exclude their right and bottom edges. Outlined
 * shapes shrink their box by one pixel, since Qt draws a pen outline one pixel beyond the width.
 * Text is converted with Cp1252ToQString.
 */
#include "framework/gui/QtCanvas.h"

#include "framework/utility/CodePage.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <algorithm>
#include <cmath>

QColor ColorToQColor(TColor color)
{
    // Red is the low byte, green the next and blue the third; the top byte is dropped. E.g.
    // 0x00FF8000 gives red 0, green 0x80, blue 0xFF.
    const uint32_t c = static_cast<uint32_t>(color);
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

namespace {

// The rectangle from (x1, y1) to (x2, y2) less Shrink pixels in each
// direction, without overflow for any coordinates.
QRect BoxRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int shrink)
{
    // Shrink is 1 for outlined shapes and 0 for fills and clips; e.g. (10,10)-(20,15) with shrink
    // 1 passes the 64-bit differences 9 and 4 to Px.
    return QRect(x1, y1, Px(int64_t(x2) - x1 - shrink), Px(int64_t(y2) - y1 - shrink));
}

TRect ToRect(const QRect &r)
{
    // Converts back to edge form: right is left plus width and bottom is top plus height, both
    // summed in 64 bits.
    return TRect{r.left(), r.top(), Px(int64_t(r.left()) + r.width()),
                 Px(int64_t(r.top()) + r.height())};
}

// The pixel size of a font whose cell height (ascent plus descent, as the
// metrics give it) is Height: scaled once from a first measure, then made
// smaller while the cell is still too high.
void SetCellHeight(QFont &font, int height)
{
    font.setPixelSize(height);
    const int measured = QFontMetrics(font).height();
    // A zero metric, or an exact match, keeps the first size.
    if (measured <= 0 || measured == height)
        return;
    // Assumes the cell height grows in step with the pixel size; e.g. height 20 measured as 24
    // gives round(400/24) = 17.
    int size = std::max(1, static_cast<int>(std::lround(double(height) * height / measured)));
    font.setPixelSize(size);
    // At most four steps down, never below 1, to absorb rounding; the metrics are measured again
    // at each step.
    for (int i = 0; i < 4 && size > 1 && QFontMetrics(font).height() > height; ++i)
        font.setPixelSize(--size);
}

constexpr int MaxFontPixels = 10000;
constexpr int32_t MaxPenWidth = (1 << 15) - 1;

} // namespace

TQtCanvas::TQtCanvas(QPainter &painter, int pixelsPerInch)
    : painter_(painter), pixelsPerInch_(pixelsPerInch > 0 ? pixelsPerInch : 96)
{
    // A clip already set on the painter seeds the canvas clip as its aligned bounding rectangle in
    // edge form.
    if (painter_.hasClipping())
        InitClip(ToRect(painter_.clipBoundingRect().toAlignedRect()));
}

TRect TQtCanvas::Bounds() const
{
    const QPaintDevice *device = painter_.device();
    // A painter with no device has no bounds, so the rectangle is empty.
    if (!device)
        return TRect{};
    QRect bounds(0, 0, device->width(), device->height());
    if (const QPaintEngine *engine = painter_.paintEngine()) {
        const QRegion system = engine->systemClip();
        // A system clip, when present, narrows the device rectangle.
        if (!system.isEmpty())
            bounds &= system.boundingRect();
    }
    return ToRect(bounds);
}

void TQtCanvas::ApplyPen()
{
    // psClear draws no outline, even for shapes that are still filled.
    if (Pen.Style == TPenStyle::psClear) {
        painter_.setPen(Qt::NoPen);
        return;
    }
    QPen pen(ColorToQColor(Pen.Color));
    // width 0 and 1 are both one pixel, as cosmetic pens; a width from a
    // file beyond what the painter takes (it would keep one pixel and warn)
    // is the widest it takes
    pen.setWidth(Pen.Width > 1 ? std::min(Pen.Width, MaxPenWidth) : 0);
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
    // Round caps reach half the width past each end of a wide line; one-pixel lines get square
    // caps.
    pen.setCapStyle(Pen.Width > 1 ? Qt::RoundCap : Qt::SquareCap);
    painter_.setPen(pen);
}

void TQtCanvas::ApplyBrush()
{
    // bsClear leaves shapes unfilled; any other style fills solid with the brush color.
    if (Brush.Style == TBrushStyle::bsClear)
        painter_.setBrush(Qt::NoBrush);
    else
        painter_.setBrush(ColorToQColor(Brush.Color()));
}

void TQtCanvas::ApplyFont()
{
    QFont font(Cp1252ToQString(Font.Name));
    // pixels of points, halves rounded away from zero
    auto pointsToPixels = [this](int64_t points) {
        // Adding 36, half of 72, rounds; e.g. 10 points at 96 ppi gives 996/72 = 13 pixels.
        return std::clamp<int64_t>((points * pixelsPerInch_ + 36) / 72, 1, MaxFontPixels);
    };
    // In order: a positive Height is the cell height and a negative Height the character pixel
    // height. Otherwise a negative Size is points as cell height, and any other Size is points as
    // pixel size, clamped to 1..1000, so Size 0 becomes 1 point, which is 1 pixel at 96 ppi.
    if (Font.Height > 0)
        SetCellHeight(font, static_cast<int>(std::min<int64_t>(Font.Height, MaxFontPixels)));
    else if (Font.Height < 0)
        font.setPixelSize(
            static_cast<int>(std::min<int64_t>(-int64_t(Font.Height), MaxFontPixels)));
    else if (Font.Size < 0)
        SetCellHeight(font, static_cast<int>(pointsToPixels(-int64_t(Font.Size))));
    else
        font.setPixelSize(
            static_cast<int>(pointsToPixels(std::clamp<int64_t>(Font.Size, 1, 1000))));
    font.setBold(Font.Bold);
    font.setItalic(Font.Italic);
    font.setUnderline(Font.Underline);
    painter_.setFont(font);
}

// Moving draws nothing; DoLineTo receives both ends.
void TQtCanvas::DoMoveTo(TPoint) {}

void TQtCanvas::DoLineTo(TPoint from, TPoint to)
{
    // A zero-length line draws nothing; this also keeps len below from being 0.
    if (from == to)
        return;
    ApplyPen();
    // Wide lines keep both end points.
    if (Pen.Width > 1) {
        painter_.drawLine(QPoint(from.X, from.Y), QPoint(to.X, to.Y));
        return;
    }
    // one-pixel lines leave out their end point: stop at the pixel before it
    const double dx = double(to.X) - from.X;
    const double dy = double(to.Y) - from.Y;
    const double len = std::max(std::fabs(dx), std::fabs(dy));
    // E.g. (0,0) to (10,4): len is 10 and k is 0.9, so the end is (9,4), since 3.6 rounds to 4.
    const double k = (len - 1) / len;
    const QPoint end(Px(from.X + std::llround(dx * k)), Px(from.Y + std::llround(dy * k)));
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

void TQtCanvas::RoundRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w, int32_t h)
{
    ApplyPen();
    ApplyBrush();
    // w and h are the corner ellipse's full axes; Qt takes radii, so each is halved, with
    // negatives taken as 0.
    painter_.drawRoundedRect(BoxRect(x1, y1, x2, y2, 1), std::max(0, w) / 2.0, std::max(0, h) / 2.0,
                             Qt::AbsoluteSize);
}

void TQtCanvas::FillRect(const TRect &r)
{
    if (r.IsEmpty() || Brush.Style == TBrushStyle::bsClear)
        return;
    // Edges are exclusive, and no pen is involved.
    painter_.fillRect(BoxRect(r.Left, r.Top, r.Right, r.Bottom, 0), ColorToQColor(Brush.Color()));
}

void TQtCanvas::FrameRect(const TRect &r)
{
    // Draws with the brush color, not the pen: one-pixel bands inside each edge. E.g. (0,0)-(10,5)
    // paints rows 0 and 4 and columns 0 and 9.
    if (r.IsEmpty() || Brush.Style == TBrushStyle::bsClear)
        return;
    const QColor color = ColorToQColor(Brush.Color());
    const int w = Px(r.Width());
    const int h = Px(r.Height());
    painter_.fillRect(QRect(r.Left, r.Top, w, 1), color);
    painter_.fillRect(QRect(r.Left, r.Bottom - 1, w, 1), color);
    painter_.fillRect(QRect(r.Left, r.Top, 1, h), color);
    painter_.fillRect(QRect(r.Right - 1, r.Top, 1, h), color);
}

void TQtCanvas::FillPolygon(const std::vector<TPoint> &points, const TRect &clip)
{
    // Fewer than three points enclose nothing.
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
    // Intersecting with the clip box limits the fill without touching the painter's clip.
    painter_.fillPath(path.intersected(box), ColorToQColor(Brush.Color()));
}

void TQtCanvas::DrawTextAt(int32_t x, int32_t y, const std::string &text, bool background)
{
    ApplyFont();
    const QString qtext = Cp1252ToQString(text);
    // The metrics are taken after ApplyFont, so the measures match the drawn font.
    const QFontMetrics metrics(painter_.font());
    // save and restore keep the translation, rotation and pen change out of later calls.
    painter_.save();
    painter_.translate(x, y);
    // Orientation is in tenths of a degree counterclockwise, while Qt turns clockwise, so it is
    // negated; e.g. 900 turns the text to run upwards.
    if (Font.Orientation != 0)
        painter_.rotate(-Font.Orientation / 10.0);
    // The background box spans the advance width by the cell height and turns with the text.
    if (background)
        painter_.fillRect(QRect(0, 0, metrics.horizontalAdvance(qtext), metrics.height()),
                          ColorToQColor(Brush.Color()));
    painter_.setPen(ColorToQColor(Font.Color));
    // y is the top of the text, so the baseline sits at ascent.
    painter_.drawText(QPoint(0, metrics.ascent()), qtext);
    painter_.restore();
}

void TQtCanvas::TextOut(int32_t x, int32_t y, const std::string &text)
{
    DrawTextAt(x, y, text, Brush.Style != TBrushStyle::bsClear);
}

void TQtCanvas::TextRect(const TRect &r, int32_t x, int32_t y, const std::string &text)
{
    if (r.IsEmpty())
        return;
    const QRect box = BoxRect(r.Left, r.Top, r.Right, r.Bottom, 0);
    painter_.save();
    // Intersecting keeps any clip already set; with none, the box alone becomes the clip until
    // restore.
    painter_.setClipRect(box, painter_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    if (Brush.Style != TBrushStyle::bsClear)
        painter_.fillRect(box, ColorToQColor(Brush.Color()));
    // No background here, since the whole box is already filled.
    DrawTextAt(x, y, text, false);
    painter_.restore();
}

void TQtCanvas::Draw(int32_t x, int32_t y, const TBitmap &bitmap)
{
    if (bitmap.IsEmpty())
        return;
    // Opaque pixels get their color at full alpha through rgb(); the others are fully transparent.
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_ARGB32);
    for (int32_t row = 0; row < bitmap.Height(); ++row)
        for (int32_t col = 0; col < bitmap.Width(); ++col)
            image.setPixel(col, row,
                           bitmap.IsOpaque(col, row) ? ColorToQColor(bitmap.Pixel(col, row)).rgb()
                                                     : qRgba(0, 0, 0, 0));
    painter_.drawImage(QPoint(x, y), image);
}

TSize TQtCanvas::TextExtent(const std::string &text)
{
    ApplyFont();
    const QFontMetrics metrics(painter_.font());
    return TSize{metrics.horizontalAdvance(Cp1252ToQString(text)), metrics.height()};
}

void TQtCanvas::DoSetClip(const TRect *r)
{
    // An empty rectangle becomes a zero-size clip that hides all drawing; a null pointer turns
    // clipping off.
    if (r && r->IsEmpty())
        painter_.setClipRect(QRect(r->Left, r->Top, 0, 0)); // nothing is drawn
    else if (r)
        painter_.setClipRect(BoxRect(r->Left, r->Top, r->Right, r->Bottom, 0));
    else
        painter_.setClipping(false);
}
