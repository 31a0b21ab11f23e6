#pragma once

// The collector's connection states and collection clock: what the main
// timer does at every tick, the schedule of collection ticks, the watchdog
// of the data source and the per-patient stored-this-interval flags. The
// window's half of each state change, the settings and the rest of the
// collector are reached through the seams it is made with; "now" is
// injectable.

#include "collector/engine/EngineSeams.h"
#include "collector/engine/EngineState.h"
#include "collector/protocol/Hl7Time.h"

#include <string>
#include <utility>
#include <vector>

// One patient met while parsing, by the id its folder and file are named
// by, and whether its values of this interval were stored.
class TSavedData
{
public:
    bool Saved = false;
    std::string Id;
};

inline constexpr int LifetickTimeoutSeconds = 126;

// What a tick and a state change do to the rest of the collector.
class IClockLinks
{
public:
    virtual ~IClockLinks() = default;
    // Do nothing while Busy is set: inside a tick or a central-station read.
    virtual void WriteEndMarks() = 0;
    virtual void DisablePatients() = 0;
    virtual void ClearGrid() = 0;
    // The data product's state report; may raise.
    virtual void NotifyState(int id, int state) = 0;
    virtual void SelectAllParameters() = 0;
    virtual void DeselectExcluded() = 0;
    virtual TDateTime LastListSave() const = 0;
    virtual void SyncPatientList() = 0;
    virtual void SendLifetick() = 0;
    // Open or connecting: the timer reconnects only a link that is neither.
    virtual bool CentralStationOpen() const = 0;
    // Bytes have arrived that no read has taken yet (a read held back by
    // Busy, or one the event loop has still to make), also in a socket the
    // station has closed since: the station is heard.
    virtual bool CentralStationBytesWaiting() const = 0;
    // The tick let Busy go: reads it held back are made now.
    virtual void BusyEnded() = 0;
    // Connected: the watchdog counts a connect still running as no link.
    virtual bool CentralStationConnected() const = 0;
    virtual void ConnectToServer() = 0;
    // Why a connect was given up: for the status line and the log, as a
    // socket's error is.
    virtual void ConnectFailed(const std::string &message) = 0;
    // Status message and disconnect.
    virtual void LifetickMissing() = 0;
};

// Round(1.5 x seconds) with ties to even (15 gives 22, 45 gives 68),
// clamped to the range of an int.
int CentralStationTimeoutFor(int seconds);

class TCollectionClock
{
public:
    TCollectionClock(TEngineState &shared, IClockLinks &links, IClockView &view,
                     const IEngineSettings &settings, ICollectLog &log, TNowFunction now);

    const TNowFunction Now;

    // Seconds, at least 1 (a smaller registry value counts as 1).
    int Interval() const { return interval_; }
    void SetInterval(int seconds);
    int CentralStationTimeout = 15;
    // CentralStationTimeout from the interval, in seconds.
    void SetCentralStationTimeout(int intervalSeconds)
    {
        CentralStationTimeout = CentralStationTimeoutFor(intervalSeconds);
    }
    TDateTime NextCollect = 0;
    TDateTime PrevCollect = 0;
    TDateTime LastCollectTick = 0;
    // The automatic start happened: not again in this run.
    bool AutoStarted = false;
    bool AutomationFlag = false;

    TCollectState GetState() const { return state_; }
    void SetState(TCollectState state);
    // Raises "No parameters selected" when nothing is selected and
    // Automatic is off.
    void Start();
    // Clears what a bad header left to resume.
    void Stop();
    // A message header of another version (`text` says which): not
    // connected. Collecting stopped this way resumes at the next valid
    // header, and the collection ticks go on meanwhile; an automatic start
    // that was due starts at the next tick after a valid header. The same
    // text refused again and again is logged the first time it stops
    // collecting, the state lines at its first refusal and at the resume
    // after it, and then each once more with a count when a collect
    // interval passes without it.
    void HeaderRefused(const std::string &text);
    // A valid header: state 0 goes to 1, or straight back to 2 when a
    // refused header stopped collecting (the same schedule, no Start);
    // state 3 goes back to 2.
    void HeaderAccepted();
    TDateTime NextCollectTime(TDateTime t, bool keep);
    // After a change of the interval: the next tick one interval after the
    // last one.
    void RescheduleNextCollect() { NextCollect = NextCollectTime(PrevCollect, false); }
    void NotifyCollecting();

    // By the id alone: a patient whose name changes keeps one file and so
    // one periodic value per interval.
    bool IsFirstDataInInterval(const std::string &id);
    void MarkPatientSaved(const std::string &id, bool saved);
    void ResetSavedFlags(bool saved);
    const std::vector<TSavedData> &SavedDataList() const { return savedData_; }

    void Timer1Timer();
    void CheckConnectionTimeout();

    // The resource texts "Collecting Central Station Data" and "Central
    // Station Settings".
    std::string CollectingText = "Collecting Central Station Data";
    std::string CentralStationSettingsText = "Central Station Settings";
    std::string ConnectionTimedOutText = "Connection timed out";

private:
    TDateTime NowTime() const { return Now(); }
    void SetState(TCollectState state, bool quiet);
    // A state line, or only counted while a repeated refusal is quiet.
    void LogStateLine(const std::string &line);
    // The counts of the refusal cycle said last, which then ends.
    void EndRefusals();

    TEngineState &shared_;
    IClockLinks &links_;
    IClockView &view_;
    const IEngineSettings &settings_;
    ICollectLog &log_;
    TCollectState state_ = TCollectState::NotConnected;
    int interval_ = 10;
    // A refused header stopped collecting, and no Stop came since.
    bool resumeCollecting_ = false;
    // State 0 comes only from refused headers that followed state 1: the
    // tick's automatic start takes it for state 1.
    bool connectedBehindRefusal_ = false;
    // The header text refused last and how often since it was logged.
    struct TRefusals
    {
        bool Active = false;
        std::string Text;
        bool TextLogged = false;
        // Refusals after the first, and after the text was logged.
        int Repeats = 0;
        int SinceTextLogged = 0;
        TDateTime Last = 0;
        // The state lines not written meanwhile, with their counts.
        std::vector<std::pair<std::string, int>> QuietLines;
    };
    TRefusals refusals_;
    bool quietStateLines_ = false;
    std::string countdown_;
    std::vector<TSavedData> savedData_;
};
