/*
 * Backs the "Select Parameters" dialog. TParamSelection keeps two case-insensitively sorted line
 * lists, Available (the excluded entries) and Chosen, plus ExcludedWorkList, and owns every entry
 * they point at through entries_. TfrmSelectParams copies those lists into its two list widgets
 * row for row. CopyExcluded must run before FillParameterLists, which builds the received
 * parameters, merges them with the copied excluded entries and fills both lists. Every move passes
 * through TParamSelection::MoveSelectedItems, which keeps the work list in step, and OK hands
 * ownership of the available entries to ExcludedParameters through TakeExcluded.
 */
#include "collector/ui/GenericU2.h"

#include "collector/model/ExcludedParameters.h"
#include "collector/support/Settings.h"
#include "framework/utility/CodePage.h"
#include "platform/ApplicationException.h"
#include "ui_GenericU2.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QListWidget>
#include <algorithm>

TfrmSelectParams *frmSelectParams = nullptr;

namespace {

// Lines compare as the list box sorts them: without regard to case.
int CompareLines(const std::string &a, const std::string &b)
{
    // Both sides are converted from code page 1252 first, so bytes above 127 compare as the
    // characters they stand for; the sign follows QString::compare, so "abc" against "ABD" is
    // negative and "Abc" against "aBC" is zero.
    return QString::compare(Cp1252ToQString(a), Cp1252ToQString(b), Qt::CaseInsensitive);
}

// The hourglass while the lists fill, the default cursor again afterwards.
class TWaitCursor
{
public:
    TWaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};

} // namespace

int TParamLineList::Add(const std::string &text, TParamAndIndexConnection *entry)
{
    // upper_bound puts the new line after every line that compares equal, so equal lines keep the
    // order they were added in: with "Alpha" and "beta" held, adding "BETA" lands at index 2. This
    // needs lines_ to be sorted already, which holds because only Add inserts and Delete keeps the
    // order.
    auto at = std::upper_bound(
        lines_.begin(), lines_.end(), text,
        [](const std::string &t, const TLine &line) { return CompareLines(t, line.Text) < 0; });
    at = lines_.insert(at, TLine{text, entry});
    return static_cast<int>(at - lines_.begin());
}

void TParamLineList::Delete(int index)
{
    // The index is not checked and must lie in 0..Count()-1; the entry is not freed, since the
    // list only points at it.
    lines_.erase(lines_.begin() + index);
}

int TParamLineList::IndexOfEntry(const TParamAndIndexConnection *entry) const
{
    // A linear search by pointer identity, giving -1 when no line holds the entry; a null argument
    // matches the first line whose entry is null, such as a detached one.
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].Entry == entry)
            return static_cast<int>(i);
    return -1;
}

void TParamSelection::CopyExcluded(const TParamConnectionList &excluded)
{
    // Each copy is owned by entries_ while ExcludedWorkList only points at it, so that pointer
    // stays valid until Release or Free takes the entry out. Entries already in the work list
    // stay, so a second call appends further copies.
    for (const auto &e : excluded) {
        auto copy = std::make_unique<TParamAndIndexConnection>();
        e->AssignTo(*copy);
        ExcludedWorkList.push_back(copy.get());
        entries_.push_back(std::move(copy));
    }
}

void TParamSelection::FillParameterLists(const TParameters &parameters)
{
    TParamConnectionList all;
    parameters.BuildParameterList(all);
    MergeExcludedList(all, ExcludedWorkList);
    Available.Clear();
    Chosen.Clear();
    for (auto &p : all) {
        // The raw pointer is taken before the move below; moving the unique_ptr leaves the object
        // where it is, so the line's entry stays valid inside entries_.
        Chosen.Add(p->Name, p.get());
        entries_.push_back(std::move(p));
    }
    for (TParamAndIndexConnection *e : ExcludedWorkList)
        Available.Add(e->Name, e);
}

void TParamSelection::MergeExcludedList(TParamConnectionList &all,
                                        std::vector<TParamAndIndexConnection *> &excluded)
{
    // Both loops count down so that erasing at the current index leaves the indices still to visit
    // unchanged. Example: excluded {A, B}, received {A2, C} with A equal to A2: A takes A2's name
    // and A2 is erased from all and freed; B matches nothing and is dropped from the work list and
    // freed, leaving all = {C}.
    for (std::size_t i = excluded.size(); i-- > 0;) {
        TParamAndIndexConnection *e = excluded[i];
        bool found = false;
        for (std::size_t j = all.size(); j-- > 0;) {
            if (e->IsEqual(*all[j])) {
                e->Name = all[j]->Name;
                all.erase(all.begin() + static_cast<std::ptrdiff_t>(j));
                found = true;
                // Only one received entry per excluded entry is removed: the one with the highest
                // index, as j runs downwards.
                break;
            }
        }
        if (!found) {
            excluded.erase(excluded.begin() + static_cast<std::ptrdiff_t>(i));
            Free(e);
        }
    }
}

void TParamSelection::MoveSelectedItems(TParamLineList &source, TParamLineList &target,
                                        const std::vector<bool> &selected, bool all)
{
    const bool anySelected = std::find(selected.begin(), selected.end(), true) != selected.end();
    if (!anySelected && !all)
        return;
    // Walking from the last line down keeps the positions in selected, taken before any deletion,
    // valid as lines are removed; if selected is shorter than the source, the extra lines count as
    // unselected.
    for (int i = source.Count() - 1; i >= 0; --i) {
        const bool moves = all || (static_cast<std::size_t>(i) < selected.size() &&
                                   selected[static_cast<std::size_t>(i)]);
        if (!moves)
            continue;
        // A copy, not a reference: Delete below erases the element a reference would point at.
        const TParamLineList::TLine line = source.Lines(i);
        target.Add(line.Text, line.Entry);
        source.Delete(i);
        // A line leaving Available is no longer excluded; a line arriving there is appended, so
        // the work list records the order of exclusion. Lines with a null entry are not added to
        // the work list.
        if (&source == &Available) {
            auto at = std::find(ExcludedWorkList.begin(), ExcludedWorkList.end(), line.Entry);
            if (at != ExcludedWorkList.end())
                ExcludedWorkList.erase(at);
        } else if (line.Entry) {
            ExcludedWorkList.push_back(line.Entry);
        }
    }
}

void TParamSelection::SetAsDefault(HKEY root, bool automatic) const
{
    // The automatic case writes only the Automatic setting and leaves any saved excluded list as
    // it was.
    if (automatic) {
        TSettings(root).Write(Setting::Automatic, true);
        return;
    }
    // The saved list gets fresh copies, so the dialog's own entries are neither moved nor changed;
    // the copies are destroyed when this returns.
    TParamConnectionList copies;
    for (const TParamAndIndexConnection *e : ExcludedWorkList) {
        auto copy = std::make_unique<TParamAndIndexConnection>();
        e->AssignTo(*copy);
        copies.push_back(std::move(copy));
    }
    SaveExcludedParameters(TSettings(root), copies, automatic);
}

void TParamSelection::TakeExcluded(TParamConnectionList &excluded)
{
    excluded.clear();
    for (int i = 0; i < Available.Count(); ++i) {
        TParamAndIndexConnection *entry = Available.Lines(i).Entry;
        if (!entry)
            continue;
        // Detaching first keeps the line from pointing at an entry the dialog no longer owns; a
        // detached line is skipped, so a second call hands over nothing more.
        Available.DetachEntry(i);
        auto at = std::find(ExcludedWorkList.begin(), ExcludedWorkList.end(), entry);
        if (at != ExcludedWorkList.end())
            ExcludedWorkList.erase(at);
        excluded.push_back(Release(entry));
    }
}

void TParamSelection::Free(TParamAndIndexConnection *entry)
{
    Release(entry).reset();
}

std::unique_ptr<TParamAndIndexConnection> TParamSelection::Release(TParamAndIndexConnection *entry)
{
    // Linear search by address; on a match the slot is removed from entries_ and ownership passes
    // to the caller, otherwise the result is empty.
    auto at = std::find_if(entries_.begin(), entries_.end(),
                           [entry](const auto &owned) { return owned.get() == entry; });
    if (at == entries_.end())
        return nullptr;
    std::unique_ptr<TParamAndIndexConnection> result = std::move(*at);
    entries_.erase(at);
    return result;
}

TfrmSelectParams::TfrmSelectParams(QWidget *parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmSelectParams>())
{
    ui_->setupUi(this);
    setFixedSize(size());
    // Hints stay up long enough to read the long names.
    for (QWidget *w : findChildren<QWidget *>())
        w->setToolTipDuration(20000);
    SetHints();

    connect(ui_->CBAutomatic, &QCheckBox::toggled, this,
            GuardedSlot([this] { CBAutomaticClick(); }));
    connect(ui_->btnSetAsDefault, &QPushButton::clicked, this,
            GuardedSlot([this] { btnSetAsDefaultClick(); }));
    connect(ui_->btnOK, &QPushButton::clicked, this, GuardedSlot([this] { btnOKClick(); }));
    connect(ui_->btnCancel, &QPushButton::clicked, this, GuardedSlot([this] { btnCancelClick(); }));
    connect(ui_->sbtnSelectAll, &QToolButton::clicked, this,
            GuardedSlot([this] { sbtnSelectAllClick(); }));
    connect(ui_->sbtnSelectThisOne, &QToolButton::clicked, this,
            GuardedSlot([this] { sbtnSelectThisOneClick(); }));
    connect(ui_->sbtnDeselectThisOne, &QToolButton::clicked, this,
            GuardedSlot([this] { sbtnDeselectThisOneClick(); }));
    connect(ui_->sbtnDeselectAll, &QToolButton::clicked, this,
            GuardedSlot([this] { sbtnDeselectAllClick(); }));
    connect(ui_->lboxDeselectedParams, &QListWidget::itemDoubleClicked, this,
            GuardedSlot([this] { sbtnSelectThisOneClick(); }));
    connect(ui_->lboxDefaultParams, &QListWidget::itemDoubleClicked, this,
            GuardedSlot([this] { sbtnDeselectThisOneClick(); }));
    connect(ui_->lboxDeselectedParams, &QListWidget::itemPressed, this,
            GuardedSlot([this] { lboxDeselectedParamsMouseDown(); }));
    connect(ui_->lboxDefaultParams, &QListWidget::itemPressed, this,
            GuardedSlot([this] { lboxDefaultParamsMouseDown(); }));
}

TfrmSelectParams::~TfrmSelectParams() = default;

void TfrmSelectParams::SetHints()
{
    // Four translated texts joined by line breaks, with a blank line between the checked and
    // unchecked explanations.
    ui_->CBAutomatic->setToolTip(
        QCoreApplication::translate("ResourceTexts",
                                    "Check to conduct parameter setup from the Monitor.", "64801") +
        "\n" +
        QCoreApplication::translate("ResourceTexts",
                                    "All parameters transmitted will be collected.", "64800") +
        "\n\n" +
        QCoreApplication::translate("ResourceTexts",
                                    "Uncheck to setup parameters individually, however there is no",
                                    "64804") +
        "\n" +
        QCoreApplication::translate(
            "ResourceTexts", "guarantee that the Monitor can present the data requested", "64803"));
}

void TfrmSelectParams::FillParameterLists(const TParameters &parameters)
{
    TWaitCursor wait;
    selection_.FillParameterLists(parameters);
    ShowLists();
}

void TfrmSelectParams::CBAutomaticClick()
{
    ui_->Panel1->setVisible(!ui_->CBAutomatic->isChecked());
}

void TfrmSelectParams::btnSetAsDefaultClick()
{
    selection_.SetAsDefault(RootKey, ui_->CBAutomatic->isChecked());
}

void TfrmSelectParams::btnOKClick()
{
    // Without ExcludedParameters set, OK closes without handing anything over and the entries stay
    // owned by the selection.
    if (ExcludedParameters)
        selection_.TakeExcluded(*ExcludedParameters);
    accept();
}

void TfrmSelectParams::btnCancelClick()
{
    reject();
}

void TfrmSelectParams::sbtnSelectAllClick()
{
    MoveSelectedItems(ui_->lboxDeselectedParams, ui_->lboxDefaultParams, true);
}

void TfrmSelectParams::sbtnSelectThisOneClick()
{
    MoveSelectedItems(ui_->lboxDeselectedParams, ui_->lboxDefaultParams, false);
}

void TfrmSelectParams::sbtnDeselectThisOneClick()
{
    MoveSelectedItems(ui_->lboxDefaultParams, ui_->lboxDeselectedParams, false);
}

void TfrmSelectParams::sbtnDeselectAllClick()
{
    MoveSelectedItems(ui_->lboxDefaultParams, ui_->lboxDeselectedParams, true);
}

void TfrmSelectParams::lboxDeselectedParamsMouseDown()
{
    const int row = ui_->lboxDeselectedParams->currentRow();
    // No current row (-1), a row beyond the model list, or no parameter table leaves the hint as
    // it was. The lookup uses the line's short text, and the hint is set on the whole list widget.
    if (row < 0 || row >= selection_.Available.Count() || !parameters_)
        return;
    std::string longName;
    parameters_->FindParameterLongName(selection_.Available.Lines(row).Text, longName);
    ui_->lboxDeselectedParams->setToolTip(Cp1252ToQString(longName));
}

void TfrmSelectParams::lboxDefaultParamsMouseDown()
{
    const int row = ui_->lboxDefaultParams->currentRow();
    if (row < 0 || row >= selection_.Chosen.Count() || !parameters_)
        return;
    std::string longName;
    parameters_->FindParameterLongName(selection_.Chosen.Lines(row).Text, longName);
    ui_->lboxDefaultParams->setToolTip(
        Cp1252ToQString(longName) + "\n" +
        QCoreApplication::translate("ResourceTexts", "Click to see long name for another parameter",
                                    "64802"));
}

void TfrmSelectParams::MoveSelectedItems(QListWidget *source, QListWidget *target, bool all)
{
    const bool fromAvailable = source == ui_->lboxDeselectedParams;
    TParamLineList &from = fromAvailable ? selection_.Available : selection_.Chosen;
    TParamLineList &to = fromAvailable ? selection_.Chosen : selection_.Available;
    std::vector<bool> selected(static_cast<std::size_t>(from.Count()), false);
    // Widget row i stands for model line i, which ShowList keeps true; the loop stops at the
    // shorter of the two.
    for (int i = 0; i < source->count() && i < from.Count(); ++i)
        selected[static_cast<std::size_t>(i)] = source->item(i)->isSelected();
    selection_.MoveSelectedItems(from, to, selected, all);
    // Both widgets are rebuilt from the model, since sorted insertion changes row positions; this
    // also clears their selection.
    ShowList(source, from);
    ShowList(target, to);
}

void TfrmSelectParams::ShowLists()
{
    ShowList(ui_->lboxDeselectedParams, selection_.Available);
    ShowList(ui_->lboxDefaultParams, selection_.Chosen);
}

void TfrmSelectParams::ShowList(QListWidget *box, const TParamLineList &lines)
{
    // Rows are added in model order, keeping widget row i equal to model line i, which
    // MoveSelectedItems and the hints rely on.
    box->clear();
    for (int i = 0; i < lines.Count(); ++i)
        box->addItem(Cp1252ToQString(lines.Lines(i).Text));
}

void TfrmSelectParams::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
        SetHints();
    }
}
