#pragma once

// A main form for the settings dialogs: plain fields, an engine of its own
// over fakes, and a log of the calls whose order matters.

#include "collector/engine/CollectEngine.h"
#include "collector/model/PatientList.h"
#include "collector/model/ValueGrid.h"
#include "collector/ui/SettingsDialogs.h"
#include "platform/Registry.h"
#include "tests/collector/common/fake_engine_seams.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class TFakeCollectForm : public TCollectFormAccess
{
public:
    TFakeCollectForm()
        : patients_(list_, ListSettings, folders_, log_, NowDateTime),
          engine_(Parameters, Excluded, patients_, grid_, View, folders_, settings_, log_,
                  dataFolder_, NowDateTime)
    {
        engine_.Shared.SelectedCount = -1; // -1: never set
    }

    // The patient list's settings; Root is their root.
    TSettings ListSettings{HKEY_CURRENT_USER};
    HKEY &Root = ListSettings.RootKey;
    TParameters Parameters;
    TParamConnectionList Excluded;
    bool AutomaticFlag = false;
    bool UseQuorvitane = false;
    int Minimum = 30;
    bool TimerRunning = true;
    bool FilterMR = false;
    bool EnableDefaultUnits = false;
    bool AutoCreate = false;
    int PatientIDReduction = -1;
    int NrOfChars = -1;
    // The timer's stops and starts, "Connect" for each connect of the links
    // and "Disconnected" when the data-product link went down.
    std::vector<std::string> Calls;

    TCollectEngine &Engine() override { return engine_; }
    HKEY RootKey() const override { return Root; }
    void SetRootKey(HKEY root) override { Root = root; }
    TParameters &ParameterTable() override { return Parameters; }
    TParamConnectionList &ExcludedParameterList() override { return Excluded; }
    bool Automatic() const override { return AutomaticFlag; }
    void SetAutomatic(bool automatic) override { AutomaticFlag = automatic; }
    bool UseQuorvitaneSettings() const override { return UseQuorvitane; }
    void SetUseQuorvitaneSettings(bool use) override { UseQuorvitane = use; }
    int MinimumInterval() const override { return Minimum; }
    void StopTimer() override
    {
        Calls.push_back("StopTimer");
        TimerRunning = false;
    }
    void StartTimer() override
    {
        Calls.push_back("StartTimer");
        TimerRunning = true;
    }
    void SetFilterMR(bool filter) override { FilterMR = filter; }
    void SetEnableDefaultUnits(bool enable) override { EnableDefaultUnits = enable; }
    void SetAutoCreate(bool autoCreate) override { AutoCreate = autoCreate; }
    void SetPatientIDReduction(int reduction) override { PatientIDReduction = reduction; }
    void SetNrOfChars(int count) override { NrOfChars = count; }

    void AddParameter(int code, const std::string &label)
    {
        Parameters.Add(std::make_unique<TParameter>(code, label, "unit"));
    }
    void AddExcluded(int code, const std::string &name)
    {
        Excluded.push_back(std::make_unique<TParamAndIndexConnection>(code, name, name));
    }

private:
    // The settings the engine reads are the form's; a connect asks for the
    // server address once.
    class TSettingsOfForm : public TFakeSettings
    {
    public:
        explicit TSettingsOfForm(TFakeCollectForm &form) : form_(form) {}
        bool AutomaticOn() const override { return form_.AutomaticFlag; }
        bool QuorvitaneSettingsOn() const override { return form_.UseQuorvitane; }
        bool ReadServerAddress(bool &isAddress, std::string &text) const override
        {
            form_.Calls.push_back("Connect");
            return TFakeSettings::ReadServerAddress(isAddress, text);
        }

    private:
        TFakeCollectForm &form_;
    };

    TPatientCheckList list_;
    TFakeFolders folders_;
    TFakeLog log_;
    TFakeDataFolder dataFolder_;
    TSettingsOfForm settings_{*this};
    TValueGrid grid_;
    TPatientList patients_;

    class TViewOfForm : public TFakeView
    {
    public:
        explicit TViewOfForm(TFakeCollectForm &form) : form_(form) {}
        void SetWindowCaption(const std::string &suffix) override
        {
            TFakeView::SetWindowCaption(suffix);
            if (suffix.empty())
                form_.Calls.push_back("Disconnected");
        }

    private:
        TFakeCollectForm &form_;
    };

public:
    // The window: the states it was shown in, one per state change.
    TViewOfForm View{*this};

private:
    TCollectEngine engine_;
};

// Runs `act` once the modal dialog's loop runs; a dialog left open is
// rejected after a few seconds so no test waits for a human.
class TModalDriver
{
public:
    TModalDriver()
    {
        FWatchdog.setSingleShot(true);
        QObject::connect(&FWatchdog, &QTimer::timeout, [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible())
                    dialog->reject();
        });
        FWatchdog.start(10000);
    }
    void WhenOpen(std::function<void()> act) { QTimer::singleShot(0, &FContext, std::move(act)); }

private:
    QTimer FWatchdog;
    QObject FContext;
};

// A control of a dialog by its object name; the test fails when the form
// lacks it.
template <class W> W *Child(QObject *dialog, const char *name)
{
    W *w = dialog ? dialog->findChild<W *>(QString::fromLatin1(name)) : nullptr;
    if (!w)
        throw std::logic_error(std::string("no control ") + name);
    return w;
}

// A click on a check box or radio button's indicator, which a click in the
// middle of a wide control misses.
inline void Click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// Both registry roots start empty.
inline void ClearRegistry()
{
    QFile::remove(TRegistry::RootFileName(HKEY_CURRENT_USER));
    QFile::remove(TRegistry::RootFileName(HKEY_LOCAL_MACHINE));
}
