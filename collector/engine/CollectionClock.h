#pragma once

// The collector's connection states and collection clock: what the main
// timer does at every tick, the schedule of collection ticks, the watchdog
// of the data source and the per-patient stored-this-interval flags. The
// window's half of each state change and everything else outside this class
// but the settings object is reached through the hooks; "now" is
// injectable.

#include "collector/engine/EngineState.h"
#include "collector/protocol/Hl7Time.h"
#include "platform/Registry.h"

#include <functional>
#include <string>
#include <vector>

enum TCollectState : int {
    csNotConnected = 0,
    csConnected = 1,
    csCollecting = 2,
    csCollectingLinkLost = 3
};

// One patient met while parsing, and whether its values of this interval
// were stored.
class TSavedData
{
public:
    bool Saved = false;
    std::string Id;
    std::string Name;
};

inline constexpr int LifetickTimeoutSeconds = 126;
inline constexpr int ReconnectTicks = 10;

class TSettings;

class TCollectionClock
{
public:
    // AutoStart and AutoHide come from `settings`.
    TCollectionClock(TEngineState &shared, const TSettings &settings);

    TNowFunction Now = NowDateTime;

    // Seconds, at least 1 (a smaller registry value counts as 1).
    int Interval() const { return interval_; }
    void SetInterval(int seconds);
    int CentralStationTimeout = 15;
    TDateTime NextCollect = 0;
    TDateTime PrevCollect = 0;
    TDateTime LastCollectTick = 0;
    // The automatic start happened: not again in this run.
    bool AutoStarted = false;
    bool AutomationFlag = false;

    int GetState() const { return state_; }
    void SetState(int state);
    // Raises "No parameters selected" when nothing is selected and
    // Automatic is off.
    void Start();
    void Stop();
    TDateTime NextCollectTime(TDateTime t, bool keep);
    void NotifyCollecting();

    bool IsFirstDataInInterval(const std::string &id, const std::string &name);
    void MarkPatientSaved(const std::string &id, const std::string &name, bool saved);
    void ResetSavedFlags(bool saved);
    const std::vector<TSavedData> &SavedDataList() const { return savedData_; }

    void Timer1Timer();
    void CheckConnectionTimeout();

    // --- window
    std::function<void(int state)> ShowState; // the window's half of SetState
    std::function<void()> EnableParametersButton;
    std::function<void()> Hide;
    std::function<void(const std::string &text)> SetCountdownText; // only on a change
    std::function<void(const std::string &text)> SetIconHint;
    std::function<bool()> IconVisible;
    std::function<void()> ShowIcon; // may raise
    std::function<void(bool visible)> SetNoNetworkVisible;
    std::function<void()> LifetickMissing; // status message and disconnect
    // The resource texts "Collecting Central Station Data" and "Central
    // Station Settings".
    std::string CollectingText = "Collecting Central Station Data";
    std::string CentralStationSettingsText = "Central Station Settings";

    // --- the rest of the collector
    std::function<void()> WriteEndMarks;
    std::function<void()> DisablePatients;
    std::function<void()> ClearGrid;
    std::function<void(const std::string &message)> Log;
    std::function<void(int id, int state)> NotifyState; // may raise
    std::function<int()> SelectedCount;
    std::function<bool()> Automatic;
    std::function<bool()> UseQuorvitaneSettings;
    std::function<void()> SelectAllParameters;
    std::function<void()> DeselectExcluded;
    std::function<TDateTime()> LastListSave;
    std::function<void()> SyncPatientList;
    std::function<void()> SendLifetick;
    std::function<bool()> ReadDataSourceIsCentralStation;
    // Open or connecting: the timer reconnects only a link that is neither.
    std::function<bool()> CentralStationOpen;
    // Connected: the watchdog counts a connect still running as no link.
    std::function<bool()> CentralStationConnected;
    std::function<void()> ConnectToServer;

private:
    bool IsAutomatic() const { return Automatic && Automatic(); }
    TDateTime NowTime() const { return Now(); }

    TEngineState &shared_;
    const TSettings &settings_;
    int state_ = csNotConnected;
    int interval_ = 10;
    std::string countdown_;
    std::vector<TSavedData> savedData_;
};

// The interval settings of the settings key under `root`; every routine
// swallows its errors. "Interval" (10 when missing, or when the key cannot
// be opened); "MedianFilterValue" and "TimerInterval" (1000 when missing)
// change their arguments only when the key opened, the median only when
// present.
int ReadIntervalSettings(HKEY root, int &medianFilterValue, int &timerInterval);
void WriteInterval(HKEY root, int interval);
bool ReadUseCentralStationSettings(HKEY root);
void WriteUseCentralStationSettings(HKEY root, bool value);
