#pragma once

// A main form for the settings dialogs: plain fields, and a log of the
// calls whose order matters.

#include "collector/SettingsDialogs.h"
#include "platform/Registry.h"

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
    HKEY Root = HKEY_CURRENT_USER;
    TParameters Parameters;
    TParamConnectionList Excluded;
    bool AutomaticFlag = false;
    int SelectedCountValue = -1;
    TCollectState State = TCollectState::Connected;
    bool StartRaises = false;
    int IntervalValue = 10;
    bool UseQuorvitane = false;
    int Minimum = 30;
    int TimeoutInterval = -1; // the interval the timeout was set from
    bool TimerRunning = true;
    bool DataSourceCentral = false;
    bool FilterMR = false;
    bool EnableDefaultUnits = false;
    bool AutoCreate = false;
    int PatientIDReduction = -1;
    int NrOfChars = -1;
    std::vector<std::string> Calls;

    HKEY RootKey() const override { return Root; }
    void SetRootKey(HKEY root) override { Root = root; }
    TParameters &ParameterTable() override { return Parameters; }
    TParamConnectionList &ExcludedParameters() override { return Excluded; }
    bool Automatic() const override { return AutomaticFlag; }
    void SetAutomatic(bool automatic) override { AutomaticFlag = automatic; }
    void SetSelectedCount(int count) override { SelectedCountValue = count; }
    TCollectState GetState() const override { return State; }
    void Start() override
    {
        Calls.push_back("Start");
        if (StartRaises)
            throw std::runtime_error("No parameters selected");
        State = TCollectState::Collecting;
    }
    void Stop() override
    {
        Calls.push_back("Stop");
        State = TCollectState::Connected;
    }
    int Interval() const override { return IntervalValue; }
    void SetInterval(int seconds) override { IntervalValue = seconds; }
    bool UseQuorvitaneSettings() const override { return UseQuorvitane; }
    void SetUseQuorvitaneSettings(bool use) override { UseQuorvitane = use; }
    int MinimumInterval() const override { return Minimum; }
    void RescheduleNextCollect() override { Calls.push_back("Reschedule"); }
    void SetCentralStationTimeout(int seconds) override
    {
        Calls.push_back("Timeout");
        TimeoutInterval = seconds;
    }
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
    bool DataSourceIsCentralStation() const override { return DataSourceCentral; }
    void SetDataSourceIsCentralStation(bool central) override { DataSourceCentral = central; }
    void SetFilterMR(bool filter) override { FilterMR = filter; }
    void SetEnableDefaultUnits(bool enable) override { EnableDefaultUnits = enable; }
    void SetAutoCreate(bool autoCreate) override { AutoCreate = autoCreate; }
    void SetPatientIDReduction(int reduction) override { PatientIDReduction = reduction; }
    void SetNrOfChars(int count) override { NrOfChars = count; }
    void CloseClientSockets() override { Calls.push_back("CloseSockets"); }
    void ConnectToServer() override { Calls.push_back("Connect"); }

    void AddParameter(int code, const std::string &label)
    {
        Parameters.Add(std::make_unique<TParameter>(code, label, "unit"));
    }
    void AddExcluded(int code, const std::string &name)
    {
        Excluded.push_back(std::make_unique<TParamAndIndexConnection>(code, name, name));
    }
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
