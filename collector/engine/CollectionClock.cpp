#include "collector/engine/CollectionClock.h"

#include "collector/support/Settings.h"
#include "collector/support/Swallow.h"
#include "framework/utility/DateTime.h"
#include "framework/utility/Exception.h"

#include <cmath>
#include <exception>

namespace {

constexpr double SecondsPerDay = 86400.0;

// Whole seconds between two date-times; `fallback` when the difference is
// not a number an int can hold.
long long SecondsBetween(TDateTime later, TDateTime earlier, long long fallback)
{
    const double seconds = std::round((later - earlier) * SecondsPerDay);
    if (!std::isfinite(seconds) || std::fabs(seconds) > 2e9)
        return fallback;
    return static_cast<long long>(seconds);
}

} // namespace

TCollectionClock::TCollectionClock(TEngineState &shared, const TSettings &settings)
    : shared_(shared), settings_(settings)
{
}

void TCollectionClock::SetInterval(int seconds)
{
    interval_ = seconds < 1 ? 1 : seconds;
}

void TCollectionClock::SetState(int state)
{
    if (ShowState)
        ShowState(state);
    if (state == csNotConnected || state == csCollectingLinkLost) {
        if (ClearGrid)
            ClearGrid();
        // Does nothing while Busy is set: inside a tick or a central-station read.
        if (WriteEndMarks)
            WriteEndMarks();
        if (DisablePatients)
            DisablePatients();
        if (Log)
            Log("Not Connected");
    } else if (state == csConnected) {
        if (Log)
            Log("Connected but not collecting");
    } else if (state == csCollecting) {
        if (SetIconHint)
            SetIconHint(CollectingText);
        if (Log)
            Log("Connected and collecting");
    }
    if (state == state_)
        return;
    // A failed report keeps the state unrecorded: the next call with the
    // same state repeats it.
    SwallowErrors([&] {
        if (NotifyState)
            NotifyState(0, state == csNotConnected || state == csConnected ? 1 : 2);
        state_ = state;
        shared_.LastFrameTime = NowTime();
    });
}

void TCollectionClock::Start()
{
    if (SelectAllParameters)
        SelectAllParameters();
    if ((SelectedCount ? SelectedCount() : 0) < 1 && !IsAutomatic())
        throw Exception("No parameters selected");
    if (DeselectExcluded)
        DeselectExcluded();
    SetState(csCollecting);
    const TDateTime now = NowTime();
    LastCollectTick = now - 1;
    NextCollect = NextCollectTime(now, false);
    PrevCollect = NextCollect;
    NextCollect = NextCollectTime(now, true);
    NotifyCollecting();
}

void TCollectionClock::Stop()
{
    if (WriteEndMarks)
        WriteEndMarks();
    SetState(csConnected);
}

TDateTime TCollectionClock::NextCollectTime(TDateTime t, bool keep)
{
    TDateTimeParts parts;
    const int s = TryDecodeDateTime(t, parts) ? parts.Second : 0;
    int step = interval_;
    if (interval_ % 5 == 0 && PrevCollect == NextCollect)
        step = interval_ - ((s + interval_) % interval_);
    const TDateTime result = t + step / SecondsPerDay;
    if (keep)
        PrevCollect = NextCollect;
    return result;
}

void TCollectionClock::NotifyCollecting()
{
    if (!AutomationFlag || !NotifyState)
        return;
    try {
        NotifyState(0, 2);
    } catch (...) {
        AutomationFlag = false;
    }
}

bool TCollectionClock::IsFirstDataInInterval(const std::string &id, const std::string &name)
{
    for (const TSavedData &entry : savedData_)
        if (entry.Id == id && entry.Name == name)
            return !entry.Saved;
    TSavedData entry;
    entry.Saved = true;
    entry.Id = id;
    entry.Name = name;
    savedData_.push_back(entry);
    return true;
}

void TCollectionClock::MarkPatientSaved(const std::string &id, const std::string &name, bool saved)
{
    for (TSavedData &entry : savedData_)
        if (entry.Id == id && entry.Name == name) {
            entry.Saved = saved;
            return;
        }
}

void TCollectionClock::ResetSavedFlags(bool saved)
{
    for (TSavedData &entry : savedData_)
        entry.Saved = saved;
}

void TCollectionClock::Timer1Timer()
{
    // A change of the computer's time zone counts from this tick on; the
    // clock does not look for one between ticks.
    CheckLocalTimeZone();
    if (shared_.Busy)
        return;
    TBusyGuard busy(shared_.Busy);

    if (((SelectedCount ? SelectedCount() : 0) > 0 || IsAutomatic()) && state_ == csConnected) {
        if (EnableParametersButton)
            EnableParametersButton();
        if (settings_.AutoStart && !AutoStarted && shared_.DataReceived) {
            AutoStarted = true;
            Start();
            if (settings_.AutoHide && Hide)
                Hide();
        }
    }

    CheckConnectionTimeout();

    TDateTime now = NowTime();
    if (LastListSave && now - LastListSave() > 1.0 / 24 && SyncPatientList)
        SyncPatientList();

    if (state_ == csCollecting) {
        std::string countdown;
        if (UseQuorvitaneSettings && UseQuorvitaneSettings())
            countdown = CentralStationSettingsText + " " + DateTimeText(shared_.LastMessageTime);
        else {
            const long long left = SecondsBetween(NextCollect, now, 0);
            countdown = FormatDateTime("h:nn:ss", (left < 0 ? 0 : left) / SecondsPerDay);
        }
        if (countdown != countdown_) {
            countdown_ = countdown;
            if (SetCountdownText)
                SetCountdownText(countdown);
        }
        if (now >= NextCollect) {
            LastCollectTick = now;
            if (SetIconHint)
                SetIconHint(CollectingText + " ( " + FormatDateTime("h:nn:ss", LastCollectTick) +
                            ")");
            ResetSavedFlags(false);
            NextCollect = NextCollectTime(NextCollect, true);
        }
    }

    if (now - shared_.LastSendTime > 1.0 / 1440 && SendLifetick)
        SendLifetick();

    const bool centralStation =
        ReadDataSourceIsCentralStation ? ReadDataSourceIsCentralStation() : true;
    now = NowTime();
    if (centralStation) {
        const bool open = CentralStationOpen && CentralStationOpen();
        if ((!open ||
             SecondsBetween(now, shared_.LastReceiveTime, 1000000) > CentralStationTimeout) &&
            ConnectToServer)
            ConnectToServer();
        if (SetNoNetworkVisible)
            SetNoNetworkVisible(false);
    } else {
        if (shared_.ClientSocket1Connected &&
            now - shared_.LastLifetickTime > LifetickTimeoutSeconds / SecondsPerDay &&
            LifetickMissing)
            LifetickMissing();
        if (SetNoNetworkVisible)
            SetNoNetworkVisible(!shared_.ClientSocket1Connected);
        if (!shared_.ClientSocket1Connected) {
            --shared_.ReconnectCountdown;
            if (shared_.ReconnectCountdown < 0 && ConnectToServer)
                ConnectToServer();
        }
    }
}

void TCollectionClock::CheckConnectionTimeout()
{
    const TDateTime now = NowTime();
    const long long seconds = SecondsBetween(now, shared_.LastFrameTime, 1000);
    const bool connected = CentralStationConnected && CentralStationConnected();
    if (!connected && CentralStationTimeout < seconds) {
        shared_.LastFrameTime = now;
        if (state_ == csConnected)
            SetState(csNotConnected);
        else if (state_ == csCollecting)
            SetState(csCollectingLinkLost);
    }
    if (state_ == csCollecting && IconVisible && !IconVisible() && ShowIcon) {
        try {
            ShowIcon();
        } catch (const std::exception &e) {
            if (Log)
                Log(std::string("IconVisible:= True -> ") + e.what());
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
    int interval = Setting::Interval.Default;
    // An error ends the reading: what was read so far stays.
    SwallowErrors([&] {
        TRegistry registry;
        if (!OpenSettingsKey(registry, root, false))
            return;
        if (registry.ValueExists(Setting::Interval.Name))
            interval = registry.ReadInteger(Setting::Interval.Name);
        if (registry.ValueExists(Setting::MedianFilterValue.Name))
            medianFilterValue = registry.ReadInteger(Setting::MedianFilterValue.Name);
        timerInterval = registry.ValueExists(Setting::TimerInterval.Name)
                            ? registry.ReadInteger(Setting::TimerInterval.Name)
                            : Setting::TimerInterval.Default;
    });
    return interval;
}

void WriteInterval(HKEY root, int interval)
{
    TSettings(root).Write(Setting::Interval, interval);
}

bool ReadUseCentralStationSettings(HKEY root)
{
    return TSettings(root).Read(Setting::UseQuorvitaneSettings);
}

void WriteUseCentralStationSettings(HKEY root, bool value)
{
    TSettings(root).Write(Setting::UseQuorvitaneSettings, value);
}
