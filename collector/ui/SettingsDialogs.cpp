/*
 * Runs the main form's three settings dialogs. Each handler returns at once while its dialog's
 * global is set, builds the dialog through TOpenDialog, fills it from the main form, runs it
 * modally and on OK writes the result back. TOpenDialog and TTimerPause are scope guards, so the
 * global is cleared, the dialog freed and the timer restarted even when a step throws.
 */
#include "collector/ui/SettingsDialogs.h"

#include "collector/engine/CollectEngine.h"
#include "collector/support/Swallow.h"
#include "collector/ui/GenericU2.h"
#include "collector/ui/GenericU3.h"
#include "collector/ui/IPUnit.h"
#include "ui_GenericU2.h"

#include <QApplication>

namespace {

// Clears the dialog's global and frees it whatever way the handler ends.
template <class Dialog> class TOpenDialog
{
public:
    // The global is set before any filling, so a second click during exec() finds it and returns.
    explicit TOpenDialog(Dialog *&global) : global_(global), dialog_(std::make_unique<Dialog>())
    {
        global_ = dialog_.get();
    }
    ~TOpenDialog() { global_ = nullptr; }
    TOpenDialog(const TOpenDialog &) = delete;
    TOpenDialog &operator=(const TOpenDialog &) = delete;

    Dialog &operator*() const { return *dialog_; }
    Dialog *operator->() const { return dialog_.get(); }

private:
    Dialog *&global_;
    std::unique_ptr<Dialog> dialog_;
};

// Timer1 runs again however the server dialog ends.
class TTimerPause
{
public:
    explicit TTimerPause(TCollectFormAccess &form) : form_(form) { form_.StopTimer(); }
    ~TTimerPause()
    {
        // Errors from StartTimer are swallowed so none leaves the destructor, which may run while
        // another error is already passing out.
        SwallowErrors([this] { form_.StartTimer(); });
    }
    TTimerPause(const TTimerPause &) = delete;
    TTimerPause &operator=(const TTimerPause &) = delete;

private:
    TCollectFormAccess &form_;
};

} // namespace

void btnParametersClick(TCollectFormAccess &form)
{
    if (frmSelectParams)
        return;
    TOpenDialog<TfrmSelectParams> dialog(frmSelectParams);
    dialog->Selection().CopyExcluded(form.ExcludedParameterList());
    dialog->ExcludedParameters = &form.ExcludedParameterList();
    dialog->RootKey = form.RootKey();
    dialog->SetParameterTable(&form.ParameterTable());
    // Override cursors stack; restoring until none is left clears every level before the modal
    // dialog opens.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    dialog->FillParameterLists(form.ParameterTable());
    dialog->Form().CBAutomatic->setChecked(form.Automatic());
    // setChecked does not emit clicked, so the controls that depend on the check box are updated
    // by hand.
    dialog->CBAutomaticClick();
    if (dialog->exec() != QDialog::Accepted)
        return;
    form.SetAutomatic(dialog->Form().CBAutomatic->isChecked());
    TCollectEngine &engine = form.Engine();
    engine.Shared.SelectedCount = dialog->Form().lboxDefaultParams->count();
    // While collecting, the clock is stopped and started again; otherwise all parameters are
    // selected. In both cases the excluded ones are deselected afterwards.
    if (engine.Clock.GetState() == TCollectState::Collecting) {
        engine.Clock.Stop();
        engine.Clock.Start();
    } else {
        form.ParameterTable().SelectAllParameters();
    }
    for (const auto &entry : form.ExcludedParameterList())
        form.ParameterTable().SetParameterSelected(*entry, false);
}

void btnIntervalClick(TCollectFormAccess &form)
{
    if (frmSetCollectInterval)
        return;
    TOpenDialog<TfrmSetCollectInterval> dialog(frmSetCollectInterval);
    TCollectionClock &clock = form.Engine().Clock;
    dialog->Interval = clock.Interval();
    dialog->MinimumInterval = form.MinimumInterval();
    dialog->RootKey = form.RootKey();
    dialog->SetUseCentralStationSettings(form.UseQuorvitaneSettings());
    if (dialog->exec() == QDialog::Accepted) {
        if (dialog->ResultInterval != clock.Interval())
            clock.SetInterval(dialog->ResultInterval);
        form.SetUseQuorvitaneSettings(dialog->ResultUseCentralStation);
    }
    // Runs whether or not OK was pressed; the central station timeout always follows the clock's
    // current interval.
    clock.RescheduleNextCollect();
    clock.SetCentralStationTimeout(clock.Interval());
}

void btnServerSelectClick(TCollectFormAccess &form)
{
    if (frmHost)
        return;
    // Declared before the dialog guard, so it is destroyed after it: the dialog is freed and
    // frmHost cleared first, then the timer starts.
    TTimerPause pause(form);
    TOpenDialog<TfrmHost> dialog(frmHost);
    dialog->SetValues(LoadHostSettings(form));
    if (dialog->exec() == QDialog::Accepted)
        ApplyHostSettings(dialog->Values(), form);
}
