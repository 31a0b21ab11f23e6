#pragma once

#include <QObject>
#include <string>
#include <string_view>
#include <vector>

// The latest values of one patient: row 0 holds id, given and family name and
// the more-values mark; rows below hold "label = value unit" texts filled
// column by column. The table widget mirrors this model.
class TValueGrid : public QObject
{
    Q_OBJECT

public:
    static constexpr int ColWidth = 200;
    static constexpr int RowHeight = 24;
    static constexpr int LineWidth = 2;
    static constexpr int PanelHeight = 177;
    static constexpr int ListHeight = 192;
    static constexpr int SplitterGap = 4;

    explicit TValueGrid(QObject *parent = nullptr);

    int RowCount() const { return rowCount_; }
    int ColCount() const { return colCount_; }
    const std::string &Cell(int col, int row) const;
    void SetCell(int col, int row, const std::string &text);

    // At least one row (the header) and one column remain; cells that fall
    // outside are dropped.
    void SetSize(int colCount, int rowCount);

    // The translated "More values" text; " >>" follows it in the mark.
    std::string MoreValuesText = "More values";

    // From BeginUpdate to the matching EndUpdate (they nest) cells change
    // without a word; every EndUpdate, and Flush, then tells each cell
    // whose text differs from what it was told last, once. A message clears
    // the grid and fills it again: only what differs after it is told.
    void BeginUpdate() { ++updateDepth_; }
    void EndUpdate();
    void Flush();

    void ClearGrid();
    void ShowPatientHeader(const std::string &id, const std::string &given,
                           const std::string &family);
    void AddGridValue(const std::string &text);
    // The first value cell beginning with key (case-sensitive) gets the
    // text; without one the text is added.
    void UpdateGridValue(std::string_view key, const std::string &text);
    void ShowMoreValuesMark(bool show);
    int MarkColumn() const { return colCount_ - 1 < 3 ? colCount_ - 1 : 3; }

    // Rows and columns from the window's client area and the heights above
    // the grid; a count that became smaller sets the mark, since values may
    // now be hidden.
    void FitToWindow(int clientWidth, int clientHeight, int splitterHeight, int listHeight,
                     int panelHeight);

    // The list height after a double click on the grid: hidden when shown,
    // shown when hidden.
    static int ToggledListHeight(int listHeight) { return listHeight < 1 ? ListHeight : 0; }

signals:
    void CellChanged(int col, int row);
    void SizeChanged(int colCount, int rowCount);

private:
    struct TUntold
    {
        int Col;
        int Row;
        std::string Told;
    };
    std::vector<std::vector<std::string>> cells_; // [col][row]
    int updateDepth_ = 0;
    // Entries up to untoldCount_ wait; those past it keep their memory for
    // the next update, as the flush's own list does.
    std::vector<TUntold> untold_;
    std::size_t untoldCount_ = 0;
    std::vector<TUntold> flushing_;
    bool inFlush_ = false;
    // [col][row]: the cell is in untold_.
    std::vector<std::vector<bool>> untoldMark_;
    int colCount_ = 0;
    int rowCount_ = 0;
};
