/*
 * Drives the collection cycle from a periodic timer tick. It tracks the connection state,
 * schedules collection times on the interval, and asks its links to sync the patient list, send
 * lifeticks and reconnect. It also keeps per-patient saved flags for each interval. Receive times
 * and the Busy flag come through the engine state shared with the parser and data source. Start
 * must run before NextCollect is used, and each tick that reaches NextCollect advances it and
 * clears the saved flags.
 */
#include "collector/CollectionClock.h"

#include "collector/Settings.h"
#include "framework/utility/DateTime.h"
#include "framework/utility/Exception.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <exception>

namespace {

constexpr double SecondsPerDay = 86400.0;

// Whole seconds between two date-times; `fallback` when the difference is
// not a number an int can hold.
long long SecondsBetween(TDateTime later, TDateTime earlier, long long fallback)
{
    // A difference of 0.5 day gives 43200; the 2e9 bound keeps results within int range, so
    // callers can compare them with int timeouts.
    const double seconds = std::round((later - earlier) * SecondsPerDay);
    if (!std::isfinite(seconds) || std::fabs(seconds) > 2e9)
        return fallback;
    return static_cast<long long>(seconds);
}

} // namespace

int CentralStationTimeoutFor(int seconds)
{
    // 1.5 x s = 3s / 2: exact in 64 bits, the half decided by parity.
    const std::int64_t triple = 3 * static_cast<std::int64_t>(seconds);
    std::int64_t half = triple / 2; // toward zero
    // Halves round to even: s = 5 gives 15 / 2 = 7, which is odd, so 8; s = 3 gives 4, which is
    // already even, so 4; s = -3 gives -4. The clamps matter because 1.5 x INT_MAX exceeds int.
    if (triple % 2 != 0 && half % 2 != 0)
        half += triple > 0 ? 1 : -1;
    if (half > INT_MAX)
        return INT_MAX;
    if (half < INT_MIN)
        return INT_MIN;
    return static_cast<int>(half);
}

TCollectionClock::TCollectionClock(TEngineState &shared, IClockLinks &links, IClockView &view,
                                   const IEngineSettings &settings, ICollectLog &log)
    : FShared(shared), links_(links), view_(view), settings_(settings), log_(log)
{
}

void TCollectionClock::SetInterval(int seconds)
{
    // Values below one become one, so NextCollectTime never takes a remainder by zero.
    FInterval = seconds < 1 ? 1 : seconds;
}

void TCollectionClock::SetState(TCollectState state)
{
    view_.ShowState(state);
    if (state == TCollectState::NotConnected || state == TCollectState::CollectingLinkLost) {
        links_.ClearGrid();
        // Does nothing while Busy is set: inside a tick or a central-station read.
        links_.WriteEndMarks();
        links_.DisablePatients();
        log_.WriteToLog("Not Connected");
    } else if (state == TCollectState::Connected) {
        log_.WriteToLog("Connected but not collecting");
    } else if (state == TCollectState::Collecting) {
        view_.SetIconHint(CollectingText);
        log_.WriteToLog("Connected and collecting");
    }
    // The view, grid and log steps above run even when the state is unchanged; only the automation
    // report waits for a change.
    if (state == FState)
        return;
    try {
        // Reports 1 for the two not-collecting states and 2 otherwise. FState and LastFrameTime
        // change only if the report succeeds, and the new LastFrameTime starts a fresh
        // connection-timeout window.
        links_.NotifyState(
            0, state == TCollectState::NotConnected || state == TCollectState::Connected ? 1 : 2);
        FState = state;
        FShared.LastFrameTime = NowTime();
    } catch (...) {
        // The next call with the same state repeats the call.
    }
}

void TCollectionClock::Start()
{
    links_.SelectAllParameters();
    // This runs after selecting everything but before exclusions are applied, so exclusions alone
    // cannot raise the error; on a throw the state is left unchanged.
    if (FShared.SelectedCount < 1 && !settings_.Automatic())
        throw Exception("No parameters selected");
    links_.DeselectExcluded();
    SetState(TCollectState::Collecting);
    const TDateTime now = NowTime();
    LastCollectTick = now - 1;
    // The first result is copied into PrevCollect so that the second call sees PrevCollect equal
    // to NextCollect and aligns. With interval 60 at second 42, the step is 60 - (102 % 60) = 18,
    // so collection falls on the next whole minute.
    NextCollect = NextCollectTime(now, false);
    PrevCollect = NextCollect;
    NextCollect = NextCollectTime(now, true);
    NotifyCollecting();
}

void TCollectionClock::Stop()
{
    links_.WriteEndMarks();
    SetState(TCollectState::Connected);
}

TDateTime TCollectionClock::NextCollectTime(TDateTime t, bool keep)
{
    TDateTimeParts parts;
    const int s = TryDecodeDateTime(t, parts) ? parts.Second : 0;
    int step = FInterval;
    // Alignment applies only while PrevCollect equals NextCollect; once a tick moves NextCollect
    // on, the two differ and later steps add the plain interval. A time that cannot be decoded
    // counts as second 0.
    if (FInterval % 5 == 0 && PrevCollect == NextCollect)
        step = FInterval - ((s + FInterval) % FInterval);
    const TDateTime result = t + step / SecondsPerDay;
    if (keep)
        PrevCollect = NextCollect;
    return result;
}

void TCollectionClock::NotifyCollecting()
{
    if (!AutomationFlag)
        return;
    try {
        links_.NotifyState(0, 2);
    } catch (...) {
        AutomationFlag = false;
    }
}

bool TCollectionClock::IsFirstDataInInterval(const std::string &id, const std::string &name)
{
    // The first sighting of an id and name adds an entry already marked saved and reports true;
    // later calls report true only after an interval boundary resets the flags to false.
    for (const TSavedData &entry : FSavedData)
        if (entry.Id == id && entry.Name == name)
            return !entry.Saved;
    TSavedData entry;
    entry.Saved = true;
    entry.Id = id;
    entry.Name = name;
    FSavedData.push_back(entry);
    return true;
}

void TCollectionClock::MarkPatientSaved(const std::string &id, const std::string &name, bool saved)
{
    for (TSavedData &entry : FSavedData)
        if (entry.Id == id && entry.Name == name) {
            entry.Saved = saved;
            return;
        }
}

void TCollectionClock::ResetSavedFlags(bool saved)
{
    for (TSavedData &entry : FSavedData)
        entry.Saved = saved;
}

void TCollectionClock::Timer1Timer()
{
    // A change of the computer's time zone counts from this tick on; the
    // clock does not look for one between ticks.
    CheckLocalTimeZone();
    // The whole tick is skipped, apart from the time-zone check, while a tick or a central-station
    // read holds Busy.
    if (FShared.Busy)
        return;
    TFlagScope busy(FShared.Busy);

    if ((FShared.SelectedCount > 0 || settings_.Automatic()) &&
        FState == TCollectState::Connected) {
        view_.EnableParametersButton();
        if (AutoStart && FShared.DataReceived) {
            // The flag is cleared before Start, so a Start that throws is not retried on later
            // ticks.
            AutoStart = false;
            Start();
            if (AutoHide)
                view_.Hide();
        }
    }

    CheckConnectionTimeout();

    TDateTime now = NowTime();
    // 1/24 day is one hour since the last list save; 1/1440 below is one minute since the last
    // send.
    if (now - links_.LastListSave() > 1.0 / 24)
        links_.SyncPatientList();

    if (FState == TCollectState::Collecting) {
        std::string countdown;
        if (settings_.UseQuorvitaneSettings())
            countdown = CentralStationSettingsText + " " + DateTimeText(FShared.LastMessageTime);
        else {
            const long long left = SecondsBetween(NextCollect, now, 0);
            countdown = FormatDateTime("h:nn:ss", (left < 0 ? 0 : left) / SecondsPerDay);
        }
        if (countdown != FCountdown) {
            FCountdown = countdown;
            view_.SetCountdownText(countdown);
        }
        if (now >= NextCollect) {
            LastCollectTick = now;
            view_.SetIconHint(CollectingText + " ( " + FormatDateTime("h:nn:ss", LastCollectTick) +
                              ")");
            ResetSavedFlags(false);
            // The next time advances from the previous target rather than from now, so a late tick
            // does not shift later collection times.
            NextCollect = NextCollectTime(NextCollect, true);
        }
    }

    if (now - FShared.LastSendTime > 1.0 / 1440)
        links_.SendLifetick();

    const bool centralStation = settings_.ReadDataSourceIsCentralStation();
    // The time is re-read so that the timeout checks below use the time after this tick's earlier
    // work.
    now = NowTime();
    if (centralStation) {
        // A gap since the last receive that is too large to represent counts as 1000000 seconds,
        // so it forces a reconnect unless the timeout is even larger.
        if (!links_.CentralStationOpen() ||
            SecondsBetween(now, FShared.LastReceiveTime, 1000000) > CentralStationTimeout)
            links_.ConnectToServer();
        view_.SetNoNetworkVisible(false);
    } else {
        if (FShared.ClientSocket1Connected &&
            now - FShared.LastLifetickTime > LifetickTimeoutSeconds / SecondsPerDay)
            links_.LifetickMissing();
        view_.SetNoNetworkVisible(!FShared.ClientSocket1Connected);
        if (!FShared.ClientSocket1Connected) {
            // The count drops once per disconnected tick, and a connect is attempted once it goes
            // below zero.
            --FShared.ReconnectCountdown;
            if (FShared.ReconnectCountdown < 0)
                links_.ConnectToServer();
        }
    }
}

void TCollectionClock::CheckConnectionTimeout()
{
    const TDateTime now = NowTime();
    const long long seconds = SecondsBetween(now, FShared.LastFrameTime, 1000);
    if (!links_.CentralStationConnected() && CentralStationTimeout < seconds) {
        // Resetting LastFrameTime limits the state change to once per timeout window; when called
        // from the tick, Busy is held, so SetState's end-mark write does nothing.
        FShared.LastFrameTime = now;
        if (FState == TCollectState::Connected)
            SetState(TCollectState::NotConnected);
        else if (FState == TCollectState::Collecting)
            SetState(TCollectState::CollectingLinkLost);
    }
    // A failure to show the icon is logged and the tick carries on; exceptions not derived from
    // std::exception still propagate.
    if (FState == TCollectState::Collecting && !view_.IconVisible()) {
        try {
            view_.ShowIcon();
        } catch (const std::exception &e) {
            log_.WriteToLog(std::string("IconVisible:= True -> ") + e.what());
        }
    }
}

namespace {

bool OpenSettingsKey(TRegistry &registry, HKEY root, bool canCreate)
{
    registry.SetRootKey(root);
    return registry.OpenKey(SettingsKey, canCreate);
}

} // namespace

int ReadIntervalSettings(HKEY root, int &medianFilterValue, int &timerInterval)
{
    int interval = DefaultInterval;
    try {
        TRegistry registry;
        // If the key is missing, both out-parameters stay untouched. If it exists, TimerInterval
        // falls back to its default, but MedianFilterValue keeps the caller's value.
        if (!OpenSettingsKey(registry, root, false))
            return interval;
        if (registry.ValueExists("Interval"))
            interval = registry.ReadInteger("Interval");
        if (registry.ValueExists("MedianFilterValue"))
            medianFilterValue = registry.ReadInteger("MedianFilterValue");
        timerInterval = registry.ValueExists("TimerInterval")
                            ? registry.ReadInteger("TimerInterval")
                            : DefaultTimerInterval;
    } catch (...) {
        // The interval read so far.
    }
    return interval;
}

void WriteInterval(HKEY root, int interval)
{
    try {
        TRegistry registry;
        if (OpenSettingsKey(registry, root, true))
            registry.WriteInteger("Interval", interval);
    } catch (...) {
    }
}

bool ReadUseCentralStationSettings(HKEY root)
{
    try {
        TRegistry registry;
        // Returns false when the key or value is missing or the read fails.
        return OpenSettingsKey(registry, root, false) &&
               registry.ValueExists("UseQuorvitaneSettings") &&
               registry.ReadBool("UseQuorvitaneSettings");
    } catch (...) {
        return false;
    }
}

void WriteUseCentralStationSettings(HKEY root, bool value)
{
    try {
        TRegistry registry;
        if (OpenSettingsKey(registry, root, true))
            registry.WriteBool("UseQuorvitaneSettings", value);
    } catch (...) {
    }
}
