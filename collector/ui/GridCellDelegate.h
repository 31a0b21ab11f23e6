#pragma once

#include <QCache>
#include <QFont>
#include <QImage>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>

// The value grid's cells as the style draws them, each look drawn once: the
// same texts come back message after message, and laying a text out is most
// of what drawing the grid costs. A cell is kept as the pixels the style
// gave it over the view's own background, so that putting them back gives
// the very picture drawing it again would. Cells in any state but the plain
// one (selected, focused, under the mouse) are drawn by the style each time.
class TGridCellDelegate : public QStyledItemDelegate
{
public:
    explicit TGridCellDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // For tests: how many cells were put back from what was kept.
    long long KeptDrawn() const { return keptDrawn_; }

private:
    static constexpr int KeptBytes = 8 * 1024 * 1024;
    mutable QCache<QString, QImage> kept_{KeptBytes};
    mutable QList<QFont> fonts_;
    mutable long long keptDrawn_ = 0;
};
