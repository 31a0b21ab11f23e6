#pragma once

#include "collector/model/Parameters.h"
#include "platform/Registry.h"

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

class QListWidget;
namespace Ui {
class TfrmSelectParams;
}

// One list box of the selection dialog: lines kept sorted without regard
// to case, each carrying its entry.
class TParamLineList
{
public:
    struct TLine
    {
        std::string Text;
        TParamAndIndexConnection *Entry = nullptr;
    };

    int Count() const { return static_cast<int>(lines_.size()); }
    const TLine &Lines(int index) const { return lines_.at(static_cast<std::size_t>(index)); }
    // Inserts in sort order, after lines that compare equal; the index.
    int Add(const std::string &text, TParamAndIndexConnection *entry);
    void Delete(int index);
    void Clear() { lines_.clear(); }
    int IndexOfEntry(const TParamAndIndexConnection *entry) const;
    void DetachEntry(int index) { lines_.at(static_cast<std::size_t>(index)).Entry = nullptr; }

private:
    std::vector<TLine> lines_;
};

// The selection dialog without its window: the available (excluded) and
// chosen lists, and the excluded work list "Set As Default" saves. It owns
// every entry of both lists until OK hands the available ones over.
class TParamSelection
{
public:
    TParamLineList Available; // lboxDeselectedParams
    TParamLineList Chosen;    // lboxDefaultParams
    // The entries currently excluded, in the order they became so.
    std::vector<TParamAndIndexConnection *> ExcludedWorkList;

    // A copy of each of the main form's excluded entries, in order.
    void CopyExcluded(const TParamConnectionList &excluded);
    // Both lists from the received parameters and the excluded work list.
    void FillParameterLists(const TParameters &parameters);
    // Keeps the excluded entries that were received (under the received
    // label) and drops the others; the received entries matched are freed.
    void MergeExcludedList(TParamConnectionList &all,
                           std::vector<TParamAndIndexConnection *> &excluded);
    // Moves the selected lines (every line when `all`) with their entries.
    void MoveSelectedItems(TParamLineList &source, TParamLineList &target,
                           const std::vector<bool> &selected, bool all);
    // "Set As Default".
    void SetAsDefault(HKEY root, bool automatic) const;
    // OK: the main form's excluded list becomes the available list's entries.
    void TakeExcluded(TParamConnectionList &excluded);

    int OwnedCount() const { return static_cast<int>(entries_.size()); }

private:
    void Free(TParamAndIndexConnection *entry);
    std::unique_ptr<TParamAndIndexConnection> Release(TParamAndIndexConnection *entry);

    TParamConnectionList entries_;
};

// "Select Parameters".
class TfrmSelectParams : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSelectParams(QWidget *parent = nullptr);
    ~TfrmSelectParams() override;

    Ui::TfrmSelectParams &Form() { return *ui_; }
    TParamSelection &Selection() { return selection_; }

    // Fills both lists and shows them.
    void FillParameterLists(const TParameters &parameters);
    // The parameter table the list hints look up long names in.
    void SetParameterTable(const TParameters *parameters) { parameters_ = parameters; }

    void CBAutomaticClick();
    void btnSetAsDefaultClick();
    void btnOKClick();
    void btnCancelClick();
    void sbtnSelectAllClick();
    void sbtnSelectThisOneClick();
    void sbtnDeselectThisOneClick();
    void sbtnDeselectAllClick();
    void lboxDeselectedParamsMouseDown();
    void lboxDefaultParamsMouseDown();

    // Where OK puts the available entries, and the root "Set As Default"
    // writes under.
    TParamConnectionList *ExcludedParameters = nullptr;
    HKEY RootKey = HKEY_CURRENT_USER;

protected:
    void changeEvent(QEvent *event) override;

private:
    void SetHints();
    void MoveSelectedItems(QListWidget *source, QListWidget *target, bool all);
    void ShowLists();
    static void ShowList(QListWidget *box, const TParamLineList &lines);

    std::unique_ptr<Ui::TfrmSelectParams> ui_;
    TParamSelection selection_;
    const TParameters *parameters_ = nullptr;
};

// The open dialog, or nothing.
extern TfrmSelectParams *frmSelectParams;
