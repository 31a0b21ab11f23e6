/*
 * Draws a label's text shortened to the label's width while its stored text stays whole.
 * paintEvent draws ShownText, which hands the text, the font metrics and the width inside the
 * margins to Shortened.
 */
#include "collector/ui/AnnouncementLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace {

const QString FolderSeparator = QStringLiteral(") - ");

} // namespace

QString TAnnouncementLabel::Shortened(const QString &text, const QFontMetrics &metrics, int width)
{
    // A text that fits is returned unchanged.
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // Only the first separator counts, so a folder that itself contains ") - " stays inside the
    // folder part.
    const qsizetype split = text.indexOf(FolderSeparator);
    if (split < 0)
        return metrics.elidedText(text, Qt::ElideRight, width);
    // head runs up to and including the separator. The loop below then offers the folder one pixel
    // less each round, down to the width of an ellipsis.
    const QString head = text.left(split + FolderSeparator.size());
    const QString folder = text.mid(head.size());
    // Measured whole, the joined text may kern a pixel wider than its parts.
    for (int room = width - metrics.horizontalAdvance(head);
         room >= metrics.horizontalAdvance(QChar(0x2026)); --room) {
        // The joined text is measured again, because its whole width can exceed the sum of its
        // parts.
        const QString shown = head + metrics.elidedText(folder, Qt::ElideMiddle, room);
        if (metrics.horizontalAdvance(shown) <= width)
            return shown;
    }
    // Not even the head and an ellipsis fit, so the whole text is cut at its end.
    return metrics.elidedText(text, Qt::ElideRight, width);
}

QRect TAnnouncementLabel::TextRect() const
{
    const int m = margin();
    // The margin is taken off every side, so the width measured matches the area that drawItemText
    // fills.
    return contentsRect().adjusted(m, m, -m, -m);
}

QString TAnnouncementLabel::ShownText() const
{
    return Shortened(text(), fontMetrics(), TextRect().width());
}

// As QLabel paints a plain text, with the shown text in its place.
void TAnnouncementLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, TextRect(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), ShownText(), foregroundRole());
}
