#include "collector/engine/CollectionClock.h"

#include "collector/support/Settings.h"
#include "collector/support/Swallow.h"
#include "framework/utility/DateTime.h"
#include "framework/utility/Exception.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <exception>
#include <utility>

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

// " 5 more times", " 1 more time".
std::string MoreTimes(int n)
{
    return " " + std::to_string(n) + (n == 1 ? " more time" : " more times");
}

} // namespace

int CentralStationTimeoutFor(int seconds)
{
    // 1.5 x s = 3s / 2: exact in 64 bits, the half decided by parity.
    const std::int64_t triple = 3 * static_cast<std::int64_t>(seconds);
    std::int64_t half = triple / 2; // toward zero
    if (triple % 2 != 0 && half % 2 != 0)
        half += triple > 0 ? 1 : -1;
    if (half > INT_MAX)
        return INT_MAX;
    if (half < INT_MIN)
        return INT_MIN;
    return static_cast<int>(half);
}

TCollectionClock::TCollectionClock(TEngineState &shared, IClockLinks &links, IClockView &view,
                                   const IEngineSettings &settings, ICollectLog &log,
                                   TNowFunction now)
    : Now(std::move(now)), shared_(shared), links_(links), view_(view), settings_(settings),
      log_(log)
{
}

void TCollectionClock::SetInterval(int seconds)
{
    interval_ = seconds < 1 ? 1 : seconds;
}

void TCollectionClock::SetState(TCollectState state)
{
    SetState(state, false);
}

void TCollectionClock::LogStateLine(const std::string &line)
{
    if (!quietStateLines_) {
        log_.WriteToLog(line);
        return;
    }
    for (auto &[text, count] : refusals_.QuietLines)
        if (text == line) {
            ++count;
            return;
        }
    refusals_.QuietLines.emplace_back(line, 1);
}

void TCollectionClock::SetState(TCollectState state, bool quiet)
{
    // Only a refusal itself keeps it; HeaderRefused sets it again.
    connectedBehindRefusal_ = false;
    quietStateLines_ = quiet;
    view_.ShowState(state);
    if (state == TCollectState::NotConnected || state == TCollectState::CollectingLinkLost) {
        links_.ClearGrid();
        // Does nothing while Busy is set: inside a tick or a central-station read.
        links_.WriteEndMarks();
        links_.DisablePatients();
        LogStateLine("Not Connected");
    } else if (state == TCollectState::Connected) {
        LogStateLine("Connected but not collecting");
    } else if (state == TCollectState::Collecting) {
        view_.SetIconHint(CollectingText);
        LogStateLine("Connected and collecting");
    }
    quietStateLines_ = false;
    if (state == state_)
        return;
    // A failed report keeps the state unrecorded: the next call with the
    // same state repeats it.
    SwallowErrors([&] {
        links_.NotifyState(
            0, state == TCollectState::NotConnected || state == TCollectState::Connected ? 1 : 2);
        state_ = state;
        shared_.LastFrameTime = NowTime();
    });
}

void TCollectionClock::Start()
{
    links_.SelectAllParameters();
    if (shared_.SelectedCount < 1 && !settings_.AutomaticOn())
        throw Exception("No parameters selected");
    links_.DeselectExcluded();
    SetState(TCollectState::Collecting);
    const TDateTime now = NowTime();
    LastCollectTick = now - 1;
    NextCollect = NextCollectTime(now, false);
    PrevCollect = NextCollect;
    NextCollect = NextCollectTime(now, true);
    NotifyCollecting();
}

void TCollectionClock::Stop()
{
    resumeCollecting_ = false;
    links_.WriteEndMarks();
    SetState(TCollectState::Connected);
}

void TCollectionClock::HeaderRefused(const std::string &text)
{
    const bool collecting =
        state_ == TCollectState::Collecting || state_ == TCollectState::CollectingLinkLost;
    const bool repeated = refusals_.Active && refusals_.Text == text;
    if (repeated) {
        ++refusals_.Repeats;
        ++refusals_.SinceTextLogged;
    } else {
        EndRefusals();
        refusals_.Active = true;
        refusals_.Text = text;
    }
    // Said when it stops collecting, not at every odd message after; the
    // count of the refusals after it starts there.
    if (collecting && !refusals_.TextLogged) {
        refusals_.TextLogged = true;
        refusals_.SinceTextLogged = 0;
        log_.WriteToLog(LogLine(text));
    }
    refusals_.Last = NowTime();
    if (collecting)
        resumeCollecting_ = true;
    const bool connectedBefore = state_ == TCollectState::Connected ||
                                 (state_ == TCollectState::NotConnected && connectedBehindRefusal_);
    SetState(TCollectState::NotConnected, repeated);
    connectedBehindRefusal_ = connectedBefore;
}

void TCollectionClock::HeaderAccepted()
{
    // The resume after a refusal that was said already is counted too.
    const bool quiet = refusals_.Active && refusals_.Repeats > 0;
    if (state_ == TCollectState::NotConnected)
        SetState(resumeCollecting_ ? TCollectState::Collecting : TCollectState::Connected, quiet);
    else if (state_ == TCollectState::CollectingLinkLost)
        SetState(TCollectState::Collecting);
}

void TCollectionClock::EndRefusals()
{
    if (refusals_.Active) {
        if (refusals_.TextLogged && refusals_.SinceTextLogged > 0)
            log_.WriteToLog(LogLine(refusals_.Text) + " (refused" +
                            MoreTimes(refusals_.SinceTextLogged) + ")");
        for (const auto &[line, count] : refusals_.QuietLines)
            log_.WriteToLog(line + " (" + MoreTimes(count).substr(1) + ")");
    }
    refusals_ = TRefusals();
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
    if (!AutomationFlag)
        return;
    try {
        links_.NotifyState(0, 2);
    } catch (...) {
        AutomationFlag = false;
    }
}

bool TCollectionClock::IsFirstDataInInterval(const std::string &id)
{
    for (const TSavedData &entry : savedData_)
        if (entry.Id == id)
            return !entry.Saved;
    TSavedData entry;
    entry.Saved = true;
    entry.Id = id;
    savedData_.push_back(entry);
    return true;
}

void TCollectionClock::MarkPatientSaved(const std::string &id, bool saved)
{
    for (TSavedData &entry : savedData_)
        if (entry.Id == id) {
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
    // Made after Busy is cleared, whatever ends the tick.
    struct TBusyEnd
    {
        IClockLinks &Links;
        ~TBusyEnd() { Links.BusyEnded(); }
    } busyEnd{links_};
    TFlagScope busy(shared_.Busy);

    // A refused header after a valid one holds the state at 0: a due
    // automatic start waits through it, as collecting does, and starts as
    // it would have without it.
    const bool autoStartDue = settings_.AutoStartOn() && !AutoStarted && shared_.DataReceived;
    const bool heldStart =
        autoStartDue && state_ == TCollectState::NotConnected && connectedBehindRefusal_;
    if ((shared_.SelectedCount > 0 || settings_.AutomaticOn()) &&
        (state_ == TCollectState::Connected || heldStart)) {
        view_.EnableParametersButton();
        if (autoStartDue) {
            AutoStarted = true;
            Start();
            if (settings_.AutoHideOn())
                view_.Hide();
        }
    }

    CheckConnectionTimeout();

    TDateTime now = NowTime();
    if (now - links_.LastListSave() > 1.0 / 24)
        links_.SyncPatientList();

    // A collect interval without the refused header: its counts are said.
    if (refusals_.Active && now - refusals_.Last > interval_ / SecondsPerDay)
        EndRefusals();

    if (state_ == TCollectState::Collecting) {
        std::string countdown;
        if (settings_.QuorvitaneSettingsOn())
            countdown = CentralStationSettingsText + " " + DateTimeText(shared_.LastMessageTime);
        else {
            const long long left = SecondsBetween(NextCollect, now, 0);
            countdown = FormatDateTime("h:nn:ss", (left < 0 ? 0 : left) / SecondsPerDay);
        }
        if (countdown != countdown_) {
            countdown_ = countdown;
            view_.SetCountdownText(countdown);
        }
    }
    // While a refused header holds collecting, the intervals go on: the
    // patients of the next valid messages are stored in each of them.
    const bool resuming = state_ == TCollectState::NotConnected && resumeCollecting_;
    if ((state_ == TCollectState::Collecting || resuming) && now >= NextCollect) {
        LastCollectTick = now;
        if (!resuming)
            view_.SetIconHint(CollectingText + " ( " + FormatDateTime("h:nn:ss", LastCollectTick) +
                              ")");
        ResetSavedFlags(false);
        NextCollect = NextCollectTime(NextCollect, true);
    }

    if (now - shared_.LastSendTime > 1.0 / 1440)
        links_.SendLifetick();

    const bool centralStation = settings_.ReadDataSourceIsCentralStation();
    now = NowTime();
    if (centralStation) {
        const bool open = links_.CentralStationOpen();
        // Bytes that have arrived, also those a socket the station closed
        // still holds, are read (after this tick) before the link is made
        // anew: a reconnect would throw them away. The next tick makes it.
        if ((!open ||
             SecondsBetween(now, shared_.LastReceiveTime, 1000000) > CentralStationTimeout) &&
            !links_.CentralStationBytesWaiting()) {
            // An address that never answers leaves no error of its own.
            if (open && !links_.CentralStationConnected())
                links_.ConnectFailed(ConnectionTimedOutText);
            links_.ConnectToServer();
        }
        view_.SetNoNetworkVisible(false);
    } else {
        if (shared_.ClientSocket1Connected &&
            now - shared_.LastLifetickTime > LifetickTimeoutSeconds / SecondsPerDay)
            links_.LifetickMissing();
        view_.SetNoNetworkVisible(!shared_.ClientSocket1Connected);
        if (!shared_.ClientSocket1Connected) {
            --shared_.ReconnectCountdown;
            if (shared_.ReconnectCountdown < 0)
                links_.ConnectToServer();
        }
    }
}

void TCollectionClock::CheckConnectionTimeout()
{
    const TDateTime now = NowTime();
    const long long seconds = SecondsBetween(now, shared_.LastFrameTime, 1000);
    if (!links_.CentralStationConnected() && CentralStationTimeout < seconds) {
        shared_.LastFrameTime = now;
        // Without the refusal this would have left state 1 for 0.
        connectedBehindRefusal_ = false;
        if (state_ == TCollectState::Connected)
            SetState(TCollectState::NotConnected);
        else if (state_ == TCollectState::Collecting)
            SetState(TCollectState::CollectingLinkLost);
    }
    if (state_ == TCollectState::Collecting && !view_.IconVisible()) {
        try {
            view_.ShowIcon();
        } catch (const std::exception &e) {
            log_.WriteToLog(std::string("IconVisible:= True -> ") + e.what());
        }
    }
}
