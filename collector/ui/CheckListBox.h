#pragma once

#include <QListWidget>

// The patient check list's widget. For any change of an item the list view
// lays out and draws every item again; a change that cannot alter an item's
// size (its colours, or its flags when it is enabled) draws that item alone.
class TCheckListBox : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles) override
    {
        if (KeepsSizes(roles))
            QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        else
            QListWidget::dataChanged(topLeft, bottomRight, roles);
    }

private:
    // No roles: the item's flags changed.
    static bool KeepsSizes(const QList<int> &roles)
    {
        for (const int role : roles)
            if (role != Qt::ForegroundRole && role != Qt::BackgroundRole &&
                role != Qt::ToolTipRole && role != Qt::StatusTipRole && role != Qt::WhatsThisRole)
                return false;
        return true;
    }
};
