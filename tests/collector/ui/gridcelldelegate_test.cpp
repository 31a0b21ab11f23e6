// The grid's kept cells: a grid drawn from what was kept looks, pixel for
// pixel, as one whose every cell the style draws.

#include "collector/ui/GridCellDelegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QTableWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Set up as the collector's value grid is.
std::unique_ptr<QTableWidget> Grid(bool kept, TGridCellDelegate **delegate)
{
    // Both grids get the same size, sections, grid-line colour and texts, so that any pixel
    // difference can only come from the delegate.
    auto grid = std::make_unique<QTableWidget>(6, 3);
    grid->resize(420, 200);
    grid->horizontalHeader()->setDefaultSectionSize(130);
    grid->verticalHeader()->setDefaultSectionSize(24);
    grid->setStyleSheet("QTableWidget { gridline-color: #a0a0a0; }");
    if (kept) {
        *delegate = new TGridCellDelegate(grid.get());
        grid->setItemDelegate(*delegate);
    }
    // Cells include an empty row, a text too long for its cell (which the style elides) and a
    // non-ASCII character.
    const char *texts[6][3] = {
        {"4711", "Anna", "Test"},
        {"HR = 72.0 /min", "SpO2 = 98.0 %", ""},
        {"A value far too long for its cell, cut with an ellipsis",
         "T = 37.2 \xc2\xb0"
         "C",
         ""},
        {"NIBP = 120/80 mmHg", "", ""},
        {"", "", "RR = 16.0 /min"},
        {"", "", ""},
    };
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 3; ++col) {
            auto *item = new QTableWidgetItem(QString::fromUtf8(texts[row][col]));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            // The first row is bold on the button colour, as a header row, so that item fonts and
            // backgrounds are covered too.
            if (row == 0) {
                QFont bold = grid->font();
                bold.setBold(true);
                item->setFont(bold);
                item->setBackground(grid->palette().button());
            }
            grid->setItem(row, col, item);
        }
    grid->show();
    return grid;
}

TEST(GridCellDelegate, KeptCellsLookAsTheStyleDrawsThemInEveryState)
{
    struct TCase
    {
        const char *Name;
        std::function<void(QTableWidget &)> Change;
    };
    // The changes build on each other, because both grids live across all cases: "bigger cells" is
    // drawn with the earlier selection, text and focus changes still in place.
    const TCase cases[] = {
        {"plain", [](QTableWidget &) {}},
        {"a cell selected", [](QTableWidget &g) { g.setCurrentCell(1, 1); }},
        {"a text changed", [](QTableWidget &g) { g.item(1, 0)->setText("HR = 73.0 /min"); }},
        {"the view without focus",
         [](QTableWidget &g) {
             g.clearSelection();
             g.clearFocus();
         }},
        {"bigger cells", [](QTableWidget &g) { g.horizontalHeader()->setDefaultSectionSize(90); }},
    };
    TGridCellDelegate *delegate = nullptr;
    const auto kept = Grid(true, &delegate);
    const auto drawn = Grid(false, nullptr);
    ASSERT_NE(delegate, nullptr);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        c.Change(*kept);
        c.Change(*drawn);
        // Lets the grids handle the layout and repaint that the change queued before they are
        // grabbed.
        QApplication::processEvents();
        const QImage expected = drawn->grab().toImage();
        const QImage first = kept->grab().toImage();
        // The first grab fills what the delegate keeps; KeptDrawn must then rise during the second
        // grab, and both pictures must equal the plainly drawn grid.
        const long long before = delegate->KeptDrawn();
        const QImage again = kept->grab().toImage();
        EXPECT_GT(delegate->KeptDrawn(), before) << "the second picture comes from what was kept";
        EXPECT_EQ(first, expected);
        EXPECT_EQ(again, expected);
    }
}

} // namespace
