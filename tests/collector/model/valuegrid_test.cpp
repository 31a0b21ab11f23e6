/*
 * Tests TValueGrid, a table whose row 0 holds the patient header and a "More values >>" mark while
 * the rows below hold value strings, filled column by column. SetSize or FitToWindow fix its size,
 * AddGridValue and UpdateGridValue place values, and ClearGrid empties it. CellChanged reports
 * changed cells. Between BeginUpdate and EndUpdate these reports are held and sent only for cells
 * whose text differs from what was last reported, and Flush sends them early.
 */
#include "collector/model/ValueGrid.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// Text the grid writes into row 0 when values no longer fit.
const std::string Mark = "More values >>";

TEST(ValueGrid, FillsColumnByColumnThenSetsTheMark)
{
    TValueGrid grid;
    grid.SetSize(2, 3); // two value rows per column
    for (const char *v : {"a = 1", "b = 2", "c = 3", "d = 4"})
        grid.AddGridValue(v);
    EXPECT_EQ(grid.Cell(0, 1), "a = 1");
    EXPECT_EQ(grid.Cell(0, 2), "b = 2");
    EXPECT_EQ(grid.Cell(1, 1), "c = 3");
    EXPECT_EQ(grid.Cell(1, 2), "d = 4");
    EXPECT_EQ(grid.Cell(1, 0), "");
    // The fifth value finds no free cell, so the mark appears in column 1, the last of two
    // columns.
    grid.AddGridValue("e = 5");
    EXPECT_EQ(grid.Cell(1, 0), Mark);
}

TEST(ValueGrid, AddsBelowTheLastUsedCellLeavingHoles)
{
    TValueGrid grid;
    grid.SetSize(3, 4);
    // AddGridValue continues below the lowest used cell rather than filling earlier holes: y lands
    // at (1,3), z wraps to the top of column 2, and (0,1) stays empty.
    grid.SetCell(1, 2, "x");
    grid.AddGridValue("y");
    EXPECT_EQ(grid.Cell(1, 3), "y");
    grid.AddGridValue("z");
    EXPECT_EQ(grid.Cell(2, 1), "z");
    EXPECT_EQ(grid.Cell(0, 1), "");
}

TEST(ValueGrid, MarkColumnIsTheFourthOrTheLast)
{
    struct Case
    {
        int cols;
        int markCol;
    } cases[] = {{1, 0}, {3, 2}, {4, 3}, {7, 3}};
    for (const Case &c : cases) {
        TValueGrid grid;
        grid.SetSize(c.cols, 2);
        grid.ShowPatientHeader("ID", "John", "Doe");
        grid.ShowMoreValuesMark(true);
        EXPECT_EQ(grid.Cell(c.markCol, 0), Mark) << c.cols;
        if (c.cols == 3) { // over the family name
            EXPECT_EQ(grid.Cell(1, 0), "John");
        }
    }
}

TEST(ValueGrid, UpdateReplacesOnlyTheCellOfThatLabel)
{
    TValueGrid grid;
    grid.SetSize(2, 3);
    // Each label takes the next free cell the first time it is seen, and a later update with the
    // same label rewrites that cell in place.
    grid.UpdateGridValue("HR =", "HR = 60 bpm");
    grid.UpdateGridValue("RR =", "RR = 12 /min");
    grid.UpdateGridValue("SpO2 =", "SpO2 = 97 %");
    grid.UpdateGridValue("HR =", "HR = 61 bpm");
    EXPECT_EQ(grid.Cell(0, 1), "HR = 61 bpm");
    EXPECT_EQ(grid.Cell(0, 2), "RR = 12 /min");
    EXPECT_EQ(grid.Cell(1, 1), "SpO2 = 97 %");
    // Labels match case-sensitively, so "hr =" gets a new cell.
    grid.UpdateGridValue("hr =", "hr = 1");
    EXPECT_EQ(grid.Cell(1, 2), "hr = 1");
}

TEST(ValueGrid, OnlyTheHeaderRowLeftShowsNoValues)
{
    TValueGrid grid;
    // The height leaves 10 pixels, less than one 26-pixel row, so only the header row remains.
    grid.FitToWindow(879, 177 + 192 + 3 + 10, 3, 192, 177);
    EXPECT_EQ(grid.RowCount(), 1);
    grid.ClearGrid();
    // With no value rows, adding or updating a value only sets the mark.
    grid.AddGridValue("HR = 60");
    EXPECT_EQ(grid.Cell(3, 0), Mark);
    grid.UpdateGridValue("HR =", "HR = 60");
    EXPECT_EQ(grid.Cell(3, 0), Mark);
}

TEST(ValueGrid, SizeFollowsTheWindow)
{
    TValueGrid grid;
    // 879 wide: 4 columns of 202; 728 high less 177 + 192 + 3: 356 / 26 = 13 rows.
    grid.FitToWindow(879, 728, 3, 192, 177);
    EXPECT_EQ(grid.ColCount(), 4);
    EXPECT_EQ(grid.RowCount(), 13);
    grid.ClearGrid();
    grid.AddGridValue("HR = 60");
    // Growing keeps values and the mark empty.
    grid.FitToWindow(1000, 900, 3, 0, 177);
    EXPECT_EQ(grid.Cell(0, 1), "HR = 60");
    EXPECT_EQ(grid.Cell(3, 0), "");
    // Losing a row sets the mark though every value is still shown.
    grid.FitToWindow(1000, 881, 3, 0, 177);
    EXPECT_EQ(grid.Cell(3, 0), Mark);
    EXPECT_EQ(grid.Cell(0, 1), "HR = 60");
    // Absurd sizes keep one row and one column.
    grid.FitToWindow(-5, -100000, 3, 192, 177);
    EXPECT_EQ(grid.ColCount(), 1);
    EXPECT_EQ(grid.RowCount(), 1);
}

TEST(ValueGrid, ClearEmptiesEveryCellAndTheMark)
{
    TValueGrid grid;
    grid.SetSize(4, 3);
    grid.ShowPatientHeader("ID", "John", "Doe");
    grid.AddGridValue("HR = 60");
    grid.ShowMoreValuesMark(true);
    // ClearGrid also clears the header and the mark.
    grid.ClearGrid();
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(grid.Cell(c, r), "");
}

// Within an update a message clears the grid and fills it again: at its end
// each cell whose text differs from the one told before is told once, and
// the cells that came back to their text are not told at all.
TEST(ValueGrid, AnUpdateTellsEachCellThatDiffersOnceAtItsEnd)
{
    TValueGrid grid;
    grid.SetSize(3, 4);
    // The first four characters of each value serve as its label, for example "HR =" or "T = ".
    const auto fill = [&grid](const char *id, std::initializer_list<const char *> values) {
        grid.ClearGrid();
        grid.ShowPatientHeader(id, "Anna", "Test");
        for (const char *v : values)
            grid.UpdateGridValue(std::string(v).substr(0, 4), v);
    };
    // The baseline fill happens before connecting, so its changes are never reported.
    fill("11", {"HR = 60", "RR = 12"});
    std::vector<std::pair<int, int>> told;
    QObject::connect(&grid, &TValueGrid::CellChanged,
                     [&told](int col, int row) { told.emplace_back(col, row); });

    // Updates nest: the inner EndUpdate reports what differs, but the grid keeps holding reports
    // until the second EndUpdate.
    grid.BeginUpdate();
    fill("11", {"HR = 61", "RR = 12"});
    grid.BeginUpdate();
    fill("12", {"HR = 61", "RR = 12", "T = 37"});
    EXPECT_TRUE(told.empty()) << "nothing while it lasts";
    grid.EndUpdate();
    // The header became 12, HR became 61, and T appeared at row 3. RR = 12 was rewritten with the
    // same text and is not reported.
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 3}}))
        << "each end tells what differs";
    told.clear();
    fill("11", {"HR = 61", "RR = 12"});
    // The header is back to 11 and row 3 is now empty, so both differ from what was reported. HR =
    // 61 matches its reported text and stays silent.
    grid.Flush();
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{0, 0}, {0, 3}}));
    told.clear();
    grid.SetCell(2, 3, "x");
    // Resizing first sends the held reports, so a cell about to be removed is reported while it
    // still exists.
    grid.SetSize(2, 4);
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{2, 3}})) << "told before the size changes";
    told.clear();
    grid.SetCell(1, 1, "y");
    grid.EndUpdate();
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{1, 1}}));
    told.clear();
    grid.SetCell(1, 1, "z");
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{1, 1}})) << "outside an update at once";
}

TEST(ValueGrid, AListenerThatChangesOrShrinksTheGridWhileToldIsToldToo)
{
    TValueGrid grid;
    grid.SetSize(3, 4);
    std::vector<std::pair<int, int>> told;
    bool shrink = false;
    QObject::connect(&grid, &TValueGrid::CellChanged, [&](int col, int row) {
        told.emplace_back(col, row);
        if (col == 2 && row == 3 && shrink) {
            grid.SetCell(2, 1, "taken before it is told");
            grid.SetSize(2, 2);
        } else if (col == 0 && row == 1)
            grid.SetCell(1, 1, "echo " + std::to_string(told.size()));
    });
    // Held cells are reported in the order they were set. The (1,1) written by the listener during
    // the (0,1) report joins the held cells and is reported after (0,2).
    grid.BeginUpdate();
    grid.SetCell(0, 1, "a");
    grid.SetCell(0, 2, "b");
    grid.Flush();
    grid.EndUpdate();
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 1}}))
        << "what a listener changes is told after what waited";

    told.clear();
    shrink = true;
    grid.BeginUpdate();
    grid.SetCell(2, 3, "c");
    grid.SetCell(1, 3, "d");
    grid.SetCell(0, 1, "e");
    // Reporting (2,3) makes the listener change (2,1) and shrink the grid to 2×2. This removes
    // (1,3) and (2,1) from the held cells, so neither is reported.
    grid.Flush();
    grid.EndUpdate();
    EXPECT_EQ(grid.ColCount(), 2);
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{2, 3}, {0, 1}, {1, 1}}))
        << "cells taken by the resize are not told";
    told.clear();
    grid.BeginUpdate();
    grid.SetCell(1, 1, "f");
    grid.EndUpdate();
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{1, 1}})) << "the marks still work";
}

TEST(ValueGrid, DoubleClickTogglesTheList)
{
    // A nonzero height collapses to 0, and 0 restores 192.
    EXPECT_EQ(TValueGrid::ToggledListHeight(192), 0);
    EXPECT_EQ(TValueGrid::ToggledListHeight(0), 192);
    EXPECT_EQ(TValueGrid::ToggledListHeight(50), 0);
}

} // namespace
