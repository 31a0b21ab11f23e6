/*
 * Keeps a column-major grid of texts whose row 0 is a header and whose lower rows take values
 * column by column. SetCell signals each change at once, but between BeginUpdate and EndUpdate it
 * keeps only each cell's text from before its first change, in reused untold_ slots flagged in
 * untoldMark_. Flush then signals only the cells whose text now differs from that kept text.
 * SetSize flushes first, so pending coordinates still refer to the grid they were recorded in. The
 * value helpers all write through SetCell.
 */
#include "collector/model/ValueGrid.h"

#include <utility>

namespace {
// Returned by reference for any cell outside the grid, so callers always get a reference that
// stays valid.
const std::string Empty;
}

TValueGrid::TValueGrid(QObject *parent) : QObject(parent)
{
    SetSize(5, 5);
}

const std::string &TValueGrid::Cell(int col, int row) const
{
    if (col < 0 || col >= colCount_ || row < 0 || row >= rowCount_)
        return Empty;
    return cells_[static_cast<std::size_t>(col)][static_cast<std::size_t>(row)];
}

void TValueGrid::SetCell(int col, int row, const std::string &text)
{
    if (col < 0 || col >= colCount_ || row < 0 || row >= rowCount_)
        return;
    const std::size_t c = static_cast<std::size_t>(col), r = static_cast<std::size_t>(row);
    std::string &cell = cells_[c][r];
    if (cell == text)
        return;
    if (updateDepth_ > 0) {
        // Only the first change in an update records the old text, so "a" -> "b" -> "a" keeps "a"
        // and Flush signals nothing.
        if (!untoldMark_[c][r]) {
            untoldMark_[c][r] = true;
            // Slots past untoldCount_ are reused; the vector grows only when every slot is in use.
            if (untoldCount_ == untold_.size())
                untold_.emplace_back();
            TUntold &u = untold_[untoldCount_++];
            u.Col = col;
            u.Row = row;
            // The swap moves the old text into Told without copying; the cell's stale contents are
            // overwritten just below.
            u.Told.swap(cell);
        }
        cell.assign(text);
        return;
    }
    cell = text;
    emit CellChanged(col, row);
}

void TValueGrid::EndUpdate()
{
    if (updateDepth_ > 0)
        --updateDepth_;
    // Flushes even while an outer update is still open.
    Flush();
}

void TValueGrid::Flush()
{
    // A listener may change the grid again: what it changes is told by the
    // flush running, after what waited before.
    if (inFlush_)
        return;
    // TEnd clears the flag when Flush leaves, including when a listener throws.
    inFlush_ = true;
    struct TEnd
    {
        bool &Flag;
        ~TEnd() { Flag = false; }
    } end{inFlush_};
    while (untoldCount_ > 0) {
        const std::size_t count = untoldCount_;
        // Changes a listener makes during an update go to the emptied untold_, while this pass
        // reads flushing_; the while loop then tells them too.
        untold_.swap(flushing_);
        untoldCount_ = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // A resize by a listener has cleared the marks and may have
            // taken the cell.
            const TUntold &u = flushing_[i];
            // Every mark in the batch is cleared before any signal, so a listener's new change to
            // a cell is recorded afresh.
            if (u.Col < colCount_ && u.Row < rowCount_)
                untoldMark_[static_cast<std::size_t>(u.Col)][static_cast<std::size_t>(u.Row)] =
                    false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const TUntold &u = flushing_[i];
            // Cell gives the empty text for a cell a resize removed, so one that held text is
            // still signalled.
            if (Cell(u.Col, u.Row) != u.Told)
                emit CellChanged(u.Col, u.Row);
        }
    }
}

void TValueGrid::SetSize(int colCount, int rowCount)
{
    colCount = colCount < 1 ? 1 : colCount;
    rowCount = rowCount < 1 ? 1 : rowCount;
    if (colCount == colCount_ && rowCount == rowCount_)
        return;
    // What waits is told in the grid it changed in.
    Flush();
    // Cells still in range keep their text; new cells start empty.
    cells_.resize(static_cast<std::size_t>(colCount));
    for (auto &column : cells_)
        column.resize(static_cast<std::size_t>(rowCount));
    untoldMark_.assign(static_cast<std::size_t>(colCount),
                       std::vector<bool>(static_cast<std::size_t>(rowCount), false));
    colCount_ = colCount;
    rowCount_ = rowCount;
    emit SizeChanged(colCount, rowCount);
}

void TValueGrid::ClearGrid()
{
    for (int c = 0; c < colCount_; ++c)
        for (int r = 0; r < rowCount_; ++r)
            SetCell(c, r, {});
    ShowMoreValuesMark(false);
}

void TValueGrid::ShowPatientHeader(const std::string &id, const std::string &given,
                                   const std::string &family)
{
    SetCell(0, 0, id);
    SetCell(1, 0, given);
    SetCell(2, 0, family);
}

void TValueGrid::AddGridValue(const std::string &text)
{
    int col = 0, row = 1;
    bool found = false;
    // Scans from the last column and the bottom row to find the last filled value cell. With 5
    // rows and (1,4) filled, row becomes 5, which wraps to (2,1); an empty grid gives (0,1).
    for (int c = colCount_ - 1; c >= 0 && !found; --c) {
        const std::vector<std::string> &column = cells_[static_cast<std::size_t>(c)];
        for (int r = rowCount_ - 1; r >= 1; --r) {
            if (!column[static_cast<std::size_t>(r)].empty()) {
                col = c;
                row = r + 1;
                found = true;
                break;
            }
        }
    }
    if (row >= rowCount_) {
        ++col;
        row = 1;
    }
    // No column is left, or there is no value row: the mark is shown instead.
    if (col >= colCount_ || rowCount_ < 2)
        ShowMoreValuesMark(true);
    else
        SetCell(col, row, text);
}

void TValueGrid::UpdateGridValue(std::string_view key, const std::string &text)
{
    for (int c = 0; c < colCount_; ++c) {
        const std::vector<std::string> &column = cells_[static_cast<std::size_t>(c)];
        for (int r = 1; r < rowCount_; ++r) {
            if (std::string_view(column[static_cast<std::size_t>(r)]).starts_with(key)) {
                SetCell(c, r, text);
                return;
            }
        }
    }
    AddGridValue(text);
}

void TValueGrid::ShowMoreValuesMark(bool show)
{
    SetCell(MarkColumn(), 0, show ? MoreValuesText + " >>" : std::string());
}

void TValueGrid::FitToWindow(int clientWidth, int clientHeight, int splitterHeight, int listHeight,
                             int panelHeight)
{
    const int oldCols = colCount_, oldRows = rowCount_;
    // Computed in long long so the subtractions cannot overflow int. With height 700 - 4 - 192 -
    // 177 = 327 and width 1000, this gives 327 / 26 = 12 rows and 1000 / 202 = 4 columns.
    const long long height =
        static_cast<long long>(clientHeight) - splitterHeight - listHeight - panelHeight;
    const long long rows = height / (RowHeight + LineWidth);
    const long long cols = static_cast<long long>(clientWidth) / (ColWidth + LineWidth);
    SetSize(static_cast<int>(cols < 1        ? 1
                             : cols > 100000 ? 100000
                                             : cols),
            static_cast<int>(rows < 1        ? 1
                             : rows > 100000 ? 100000
                                             : rows));
    if (colCount_ < oldCols || rowCount_ < oldRows)
        ShowMoreValuesMark(true);
}
