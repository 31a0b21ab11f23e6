/*
 * Draws plain view cells once into an image and reuses that image for later cells that would look
 * the same. It falls back to the standard delegate painting whenever the result could differ:
 * marked cells, check boxes, decorations, alternate rows, brushes that are not opaque, unknown
 * backgrounds, and painters that transform, blend or do not draw into a raster image. The key
 * string records every option value that affects the pixels. kept_ holds the images and fonts_ the
 * fonts seen, and both are changed from the const paint.
 */
#include "collector/ui/GridCellDelegate.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QStyle>
#include <cmath>
#include <memory>

namespace {

// What lies under a cell before it is drawn: the view's background, when it
// is one opaque colour.
bool PlainBackground(const QWidget *view, QColor &color)
{
    const auto *area = qobject_cast<const QAbstractScrollArea *>(view);
    const QWidget *viewport = area ? area->viewport() : nullptr;
    // Without a filling viewport the pixels under a cell are not known, so no image can stand in
    // for them.
    if (!viewport || !viewport->autoFillBackground())
        return false;
    const QBrush brush = viewport->palette().brush(viewport->backgroundRole());
    if (brush.style() != Qt::SolidPattern || brush.color().alpha() != 255)
        return false;
    color = brush.color();
    return true;
}

// The painter draws unscaled, whole pixels, over what it finds, into an
// image: the kept pixels then land exactly where the style's would.
bool PlainTarget(const QPainter &painter, QImage::Format &format, int &ratio)
{
    const QTransform &transform = painter.worldTransform();
    // Only translations by whole pixels pass: a dx of 10.5 is refused.
    if (transform.type() > QTransform::TxTranslate ||
        transform.dx() != std::round(transform.dx()) ||
        transform.dy() != std::round(transform.dy()))
        return false;
    if (painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QPaintEngine *engine = painter.paintEngine();
    // Only raster painting into a QImage passes, and the kept image then copies that image's
    // format.
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image)
        return false;
    const double dpr = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    // A ratio of 1.5 is refused; 2 gives ratio 2.
    if (dpr < 1.0 || dpr != std::round(dpr))
        return false;
    format = static_cast<const QImage *>(engine->paintDevice())->format();
    ratio = static_cast<int>(dpr);
    return true;
}

void AddNumber(QString &key, qint64 value)
{
    // The separator keeps 1 then 23 apart from 12 then 3.
    key += QString::number(value);
    key += QLatin1Char('|');
}

} // namespace

TGridCellDelegate::TGridCellDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void TGridCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    constexpr QStyle::State Marked = QStyle::State_Selected | QStyle::State_HasFocus |
                                     QStyle::State_MouseOver | QStyle::State_Editing;
    constexpr QStyleOptionViewItem::ViewItemFeatures Extras =
        QStyleOptionViewItem::Alternate | QStyleOptionViewItem::HasCheckIndicator |
        QStyleOptionViewItem::HasDecoration;
    QColor beneath;
    QImage::Format format = QImage::Format_Invalid;
    int ratio = 1;
    const QBrush &background = opt.backgroundBrush;
    const bool plainBrush = background.style() == Qt::NoBrush ||
                            (background.style() == Qt::SolidPattern && background.isOpaque());
    if ((opt.state & Marked) || (opt.features & Extras) || opt.rect.isEmpty() || !plainBrush ||
        !PlainBackground(widget, beneath) || !PlainTarget(*painter, format, ratio)) {
        // The original option is passed, as the base delegate runs initStyleOption itself.
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    QString key;
    key.reserve(opt.text.size() + 96);
    // The style's address tells styles apart.
    AddNumber(key, reinterpret_cast<quintptr>(style));
    AddNumber(key, opt.rect.width());
    AddNumber(key, opt.rect.height());
    AddNumber(key, ratio);
    AddNumber(key, format);
    AddNumber(key, static_cast<qint64>(opt.state));
    AddNumber(key, static_cast<qint64>(opt.features));
    AddNumber(key, static_cast<qint64>(opt.displayAlignment));
    AddNumber(key, opt.textElideMode);
    AddNumber(key, opt.direction);
    AddNumber(key, opt.palette.cacheKey());
    AddNumber(key, beneath.rgba());
    AddNumber(key, background.style());
    AddNumber(key, background.color().rgba());
    // A number for each font: a grid has two, and QFont::key() is dear.
    qsizetype font = 0;
    while (font < fonts_.size() && !(fonts_[font] == opt.font))
        ++font;
    // Up to 16 fonts get an index; any further font falls back to its key string.
    if (font == fonts_.size() && fonts_.size() < 16)
        fonts_.append(opt.font);
    if (font < fonts_.size()) {
        AddNumber(key, font);
    } else {
        key += opt.font.key();
        key += QLatin1Char('|');
    }
    // The text comes last, so a '|' inside it cannot shift any earlier field.
    key += opt.text;

    if (const QImage *kept = kept_.object(key)) {
        ++keptDrawn_;
        painter->drawImage(opt.rect.topLeft(), *kept);
        return;
    }
    // Sized in device pixels: a 40x20 cell at ratio 2 gives an 80x40 image, drawn back at 40x20
    // once the ratio is set.
    auto image = std::make_unique<QImage>(opt.rect.size() * ratio, format);
    if (image->isNull()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    image->setDevicePixelRatio(ratio);
    // Filled with the view's background, so the cell's transparent parts show what the view would
    // show beneath.
    image->fill(beneath);
    {
        QPainter cell(image.get());
        cell.setRenderHints(painter->renderHints());
        cell.setFont(painter->font());
        cell.setPen(painter->pen());
        cell.setBrush(painter->brush());
        cell.setLayoutDirection(painter->layoutDirection());
        QStyleOptionViewItem local(opt);
        // The image's origin is the cell's top left corner.
        local.rect = QRect(QPoint(0, 0), opt.rect.size());
        // As the view draws a cell: its row's panel, then the cell.
        style->drawPrimitive(QStyle::PE_PanelItemViewRow, &local, &cell, widget);
        style->drawControl(QStyle::CE_ItemViewItem, &local, &cell, widget);
    }
    painter->drawImage(opt.rect.topLeft(), *image);
    // The byte size is the cost the image is kept under; kept_ owns the image from here on.
    const qsizetype bytes = image->sizeInBytes();
    kept_.insert(key, image.release(), bytes);
}
