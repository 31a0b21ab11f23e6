// The collection clock, states and watchdog, driven tick by tick with a
// fixed "now".
#include "collector/engine/CollectionClock.h"
#include "collector/support/Settings.h"
#include "framework/utility/Exception.h"
#include "tests/collector/common/fake_engine_seams.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

TDateTime At(int h, int m, int s, int ms = 0)
{
    TDateTimeParts p;
    p.Year = 2026;
    p.Month = 3;
    p.Day = 15;
    p.Hour = h;
    p.Minute = m;
    p.Second = s;
    p.MSec = ms;
    TDateTime t = 0;
    EXPECT_TRUE(TryEncodeDateTime(p, t));
    return t;
}

class ClockTest : public ::testing::Test
{
protected:
    // The list was saved just now, and a lifetick sent moves LastSendTime.
    class TLinks : public TFakeClockLinks
    {
    public:
        explicit TLinks(ClockTest &test) : test_(test) {}
        TDateTime LastListSave() const override { return test_.now; }
        void SendLifetick() override
        {
            TFakeClockLinks::SendLifetick();
            test_.shared.LastSendTime = test_.now;
        }

    private:
        ClockTest &test_;
    };

    ClockTest() : links(*this), clock(shared, links, view, settings, log, [this] { return now; })
    {
        shared.SelectedCount = 1;
        shared.LastSendTime = now;
        shared.LastReceiveTime = now;
        shared.LastFrameTime = now;
    }

    long long Ms(TDateTime a, TDateTime b) { return MillisecondsBetween(a, b); }

    TEngineState shared;
    TDateTime now = At(12, 0, 3, 400);
    TLinks links;
    TFakeView view;
    TFakeSettings settings;
    TFakeLog log;
    TCollectionClock clock;
};

TEST_F(ClockTest, ScheduleAlignsToTheMinuteForMultiplesOfFive)
{
    struct TCase
    {
        int interval;
        TDateTime start;
        TDateTime first;
        TDateTime second;
    };
    const TCase cases[] = {
        {10, At(12, 0, 3, 400), At(12, 0, 10, 400), At(12, 0, 20, 400)},
        {7, At(12, 0, 3, 400), At(12, 0, 10, 400), At(12, 0, 17, 400)},
        {30, At(12, 0, 47), At(12, 1, 0), At(12, 1, 30)},
        {10, At(12, 0, 50), At(12, 1, 0), At(12, 1, 10)},
        {0, At(12, 0, 0), At(12, 0, 1), At(12, 0, 2)}, // at least one second
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.interval);
        TCollectionClock k(shared, links, view, settings, log, [&] { return now; });
        k.SetInterval(c.interval);
        now = c.start;
        k.Start();
        EXPECT_EQ(k.GetState(), TCollectState::Collecting);
        EXPECT_EQ(Ms(k.NextCollect, c.first), 0);
        EXPECT_EQ(Ms(k.LastCollectTick, c.start - 1), 0);
        now = c.first;
        k.Timer1Timer();
        EXPECT_EQ(Ms(k.LastCollectTick, c.first), 0);
        EXPECT_EQ(Ms(k.NextCollect, c.second), 0);
    }
}

TEST_F(ClockTest, CollectionTickRearmsPatientsAndCatchesUpOneIntervalPerTick)
{
    clock.SetInterval(10);
    clock.Start();
    EXPECT_TRUE(clock.IsFirstDataInInterval("A"));
    clock.MarkPatientSaved("A", true);
    EXPECT_FALSE(clock.IsFirstDataInInterval("A"));
    EXPECT_TRUE(clock.IsFirstDataInInterval("B"));

    now = At(12, 0, 9);
    clock.Timer1Timer();
    EXPECT_FALSE(clock.IsFirstDataInInterval("A")) << "before the tick";
    now = At(12, 0, 10, 400);
    clock.Timer1Timer();
    EXPECT_TRUE(clock.IsFirstDataInInterval("A"));

    // A suspended computer: each timer tick moves the schedule on by one.
    now = At(12, 5, 0);
    for (int k = 0; k < 4; ++k) {
        clock.Timer1Timer();
        EXPECT_EQ(Ms(clock.NextCollect, At(12, 0, 30, 400) + k * 10 * OneSecond), 0);
    }
}

TEST_F(ClockTest, StartWithoutParametersRaisesAndStopWritesEndMarks)
{
    clock.SetState(TCollectState::Connected);
    shared.SelectedCount = 0;
    EXPECT_THROW(clock.Start(), Exception);
    EXPECT_EQ(clock.GetState(), TCollectState::Connected);
    settings.AutomaticValue = true;
    clock.Start();
    EXPECT_EQ(clock.GetState(), TCollectState::Collecting);
    clock.Stop();
    EXPECT_EQ(links.EndMarks, 1);
    EXPECT_EQ(clock.GetState(), TCollectState::Connected);
    EXPECT_EQ(links.Notified, (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(log.Lines.back(), "Connected but not collecting");
}

TEST_F(ClockTest, FailingStateNotificationLeavesTheState)
{
    links.NotifyFails = true;
    clock.SetState(TCollectState::Connected);
    EXPECT_EQ(clock.GetState(), TCollectState::NotConnected);
    EXPECT_EQ(view.States, std::vector<TCollectState>{TCollectState::Connected})
        << "the window already shows it";
    links.NotifyFails = false;
    clock.SetState(TCollectState::Connected);
    EXPECT_EQ(clock.GetState(), TCollectState::Connected);
}

// A connect that never gets an answer (a host switched off) is no link: the
// watchdog moves the state on as for a closed socket.
TEST_F(ClockTest, WatchdogDropsTheStateWhenNoConnectIsFinished)
{
    clock.CentralStationTimeout = 15;
    clock.SetState(TCollectState::Connected);
    now += 20 * OneSecond;
    clock.CheckConnectionTimeout();
    EXPECT_EQ(clock.GetState(), TCollectState::Connected) << "connected";
    links.Connected = false; // still connecting: open for the timer
    clock.CheckConnectionTimeout();
    EXPECT_EQ(clock.GetState(), TCollectState::NotConnected);

    clock.SetState(TCollectState::Collecting);
    now += 15 * OneSecond;
    clock.CheckConnectionTimeout();
    EXPECT_EQ(clock.GetState(), TCollectState::Collecting) << "15 s is not more than 15 s";
    now += 1 * OneSecond;
    clock.CheckConnectionTimeout();
    EXPECT_EQ(clock.GetState(), TCollectState::CollectingLinkLost);
    EXPECT_EQ(shared.LastFrameTime, now);

    // The timer lets the connect run until the central-station timeout,
    // then gives it up and says so: an address that never answers leaves
    // no error of its own.
    shared.LastReceiveTime = now;
    clock.Timer1Timer();
    EXPECT_EQ(links.Connects, 0);
    now += 16 * OneSecond;
    clock.Timer1Timer();
    EXPECT_EQ(links.Connects, 1);
    EXPECT_EQ(links.Failures, std::vector<std::string>{"Connection timed out"});

    // A closed socket said its own error; a silent link was no connect.
    links.Open = false;
    clock.Timer1Timer();
    links.Open = true;
    links.Connected = true;
    now += 16 * OneSecond;
    clock.Timer1Timer();
    EXPECT_EQ(links.Connects, 3);
    EXPECT_EQ(links.Failures.size(), 1u);
}

// A refused header stops collecting until the next valid one, which goes
// on with the same schedule and selection; Stop forgets it.
TEST_F(ClockTest, CollectingStoppedByARefusedHeaderResumesAtTheNextValidOne)
{
    struct TCase
    {
        const char *what;
        TCollectState before;
        bool stopInBetween;
        TCollectState after;
    };
    const TCase cases[] = {
        {"collecting", TCollectState::Collecting, false, TCollectState::Collecting},
        {"collecting, link lost", TCollectState::CollectingLinkLost, false,
         TCollectState::Collecting},
        {"connected", TCollectState::Connected, false, TCollectState::Connected},
        {"stopped in between", TCollectState::Collecting, true, TCollectState::Connected},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TCollectionClock k(shared, links, view, settings, log, [&] { return now; });
        k.SetState(TCollectState::Connected);
        if (c.before != TCollectState::Connected)
            k.Start();
        k.SetState(c.before);
        const TDateTime next = k.NextCollect;
        const int selected = links.Selected;
        k.HeaderRefused("Bad HL7 Version ID = 2.4");
        EXPECT_EQ(k.GetState(), TCollectState::NotConnected);
        k.HeaderRefused("Bad HL7 Version ID = 2.4");
        if (c.stopInBetween) {
            k.Stop();
            k.HeaderRefused("Bad HL7 Version ID = 2.4");
        }
        k.HeaderAccepted();
        EXPECT_EQ(k.GetState(), c.after);
        EXPECT_EQ(k.NextCollect, next) << "the same schedule";
        EXPECT_EQ(links.Selected, selected) << "no Start";
    }
}

// One odd sender at the end of every round of a station sending twice an
// interval: each refusal stops collecting until the next round's valid
// header, wherever the timer's ticks fall, and the intervals go on meanwhile.
// The repeated refusal, its "Not Connected" and the resume's line are said at
// the first refusal and once more with their counts when an interval passes
// without it; the state changes and their reports stay one per refusal.
TEST_F(ClockTest, ARefusalEveryRoundKeepsTheIntervalsAndTheLogShort)
{
    const std::string refused = "Bad HL7 Version ID = 2.4";
    for (const int tickOffsetMs : {100, 300, 600, 900}) {
        SCOPED_TRACE(tickOffsetMs);
        TFakeLog lines;
        TLinks counted(*this);
        TCollectionClock k(shared, counted, view, settings, lines, [&] { return now; });
        k.SetInterval(1);
        now = At(12, 0, 3);
        k.SetState(TCollectState::Connected);
        k.Start();
        const std::size_t linesAtStart = lines.Lines.size();
        const std::size_t reportsAtStart = counted.Notified.size();
        const TDateTime start = now;
        int stored = 0, rounds = 0;
        // 32 s: rounds every 500 ms, a timer tick every second.
        for (int ms = 0; ms < 32000; ms += 100) {
            now = start + ms * OneSecond / 1000;
            if (ms % 500 == 0) {
                ++rounds;
                k.HeaderAccepted();
                if (k.GetState() == TCollectState::Collecting && k.IsFirstDataInInterval("P")) {
                    k.MarkPatientSaved("P", true);
                    ++stored;
                }
                k.HeaderRefused(refused);
            }
            if (ms % 1000 == tickOffsetMs)
                k.Timer1Timer();
        }
        EXPECT_GE(stored, 31) << "a value in (nearly) every interval";
        EXPECT_EQ(counted.Notified.size() - reportsAtStart, 2u * rounds - 1)
            << "a report for each change (the first round finds it collecting)";
        EXPECT_EQ(std::vector<std::string>(lines.Lines.begin() + linesAtStart, lines.Lines.end()),
                  (std::vector<std::string>{refused, "Not Connected", "Connected and collecting"}));

        // Valid headers only: an interval later the counts are said.
        for (int ms = 32000; ms < 35000; ms += 100) {
            now = start + ms * OneSecond / 1000;
            if (ms % 500 == 0)
                k.HeaderAccepted();
            if (ms % 1000 == tickOffsetMs)
                k.Timer1Timer();
        }
        const std::string more = std::to_string(rounds - 1) + " more times)";
        EXPECT_EQ(std::vector<std::string>(lines.Lines.begin() + linesAtStart, lines.Lines.end()),
                  (std::vector<std::string>{refused, "Not Connected", "Connected and collecting",
                                            refused + " (refused " + more, "Not Connected (" + more,
                                            "Connected and collecting (" + more}));
        EXPECT_EQ(k.GetState(), TCollectState::Collecting);

        // Refused again later: said again.
        k.HeaderRefused(refused);
        EXPECT_EQ(lines.Lines.back(), "Not Connected");
        EXPECT_EQ(lines.Lines[lines.Lines.size() - 2], refused);
    }
}

// A station whose every round, from the first one after connecting, ends
// with a refused header: the state is 0 at every tick, yet the automatic
// start is due. It starts at the first tick after a valid header, through
// Start, and every interval stores; the same after a restart.
TEST_F(ClockTest, ADueAutoStartWaitsThroughARefusalInEveryRoundFromTheFirst)
{
    const std::string refused = "Bad HL7 Version ID = 2.4";
    settings.AutoStartValue = true;
    settings.AutoHideValue = true;
    for (const int tickOffsetMs : {100, 300, 600, 900}) {
        for (const char *run : {"first start", "restart"}) {
            SCOPED_TRACE(std::to_string(tickOffsetMs) + " " + run);
            TEngineState state;
            state.SelectedCount = 1;
            TFakeLog lines;
            TLinks counted(*this);
            TFakeView window;
            TCollectionClock k(state, counted, window, settings, lines, [&] { return now; });
            k.SetInterval(1);
            k.AutomationFlag = true;
            const TDateTime start = At(12, 0, 3);
            now = start;
            state.LastReceiveTime = state.LastFrameTime = state.LastSendTime = now;
            k.SetState(TCollectState::NotConnected);
            int stored = 0;
            for (int ms = 0; ms < 32000; ms += 100) {
                now = start + ms * OneSecond / 1000;
                if (ms % 500 == 0) {
                    state.LastFrameTime = state.LastReceiveTime = now;
                    k.HeaderAccepted();
                    // The parser asks at every patient, collecting or not.
                    const bool first = k.IsFirstDataInInterval("P");
                    state.DataReceived = true;
                    if (k.GetState() == TCollectState::Collecting && first) {
                        k.MarkPatientSaved("P", true);
                        ++stored;
                    }
                    k.HeaderRefused(refused);
                }
                if (ms % 1000 == tickOffsetMs)
                    k.Timer1Timer();
            }
            // The first interval after the start stores nothing: its patient
            // counts as stored since the round before.
            EXPECT_GE(stored, 29) << "a value in (nearly) every one of 32 intervals";
            EXPECT_TRUE(k.AutoStarted);
            EXPECT_EQ(counted.Selected, 1) << "through Start";
            EXPECT_EQ(window.Hides, 1);
            ASSERT_GE(counted.Notified.size(), 2u);
        }
    }
}

// Had the refusal not come, the watchdog would have taken state 1 to 0
// when the link was lost: the start then waits for the next valid header.
TEST_F(ClockTest, AnAutoStartHeldByARefusalEndsWithTheLink)
{
    settings.AutoStartValue = true;
    clock.CentralStationTimeout = 15;
    clock.HeaderAccepted();
    clock.HeaderRefused("Bad HL7 Version ID = 2.4");
    links.Connected = false;
    now += 16 * OneSecond;
    clock.Timer1Timer(); // no data yet: no start is due
    shared.DataReceived = true;
    clock.Timer1Timer();
    EXPECT_FALSE(clock.AutoStarted);
    EXPECT_EQ(clock.GetState(), TCollectState::NotConnected);

    links.Connected = true;
    clock.HeaderAccepted();
    clock.HeaderRefused("Bad HL7 Version ID = 2.4");
    clock.Timer1Timer();
    EXPECT_TRUE(clock.AutoStarted);
    EXPECT_EQ(clock.GetState(), TCollectState::Collecting);
}

// The odd header was first refused before collecting began: it is said when
// a refusal of it first stops collecting, and counted from there.
TEST_F(ClockTest, ARefusalFirstSeenBeforeCollectingIsSaidWhenItStopsCollecting)
{
    const std::string refused = "Bad HL7 Version ID = 2.4";
    clock.SetInterval(10);
    clock.SetState(TCollectState::Connected);
    clock.HeaderRefused(refused);
    clock.HeaderAccepted();
    clock.Start();
    log.Lines.clear();
    clock.HeaderRefused(refused);
    EXPECT_EQ(log.Lines, std::vector<std::string>{refused});
    EXPECT_EQ(clock.GetState(), TCollectState::NotConnected);
    clock.HeaderAccepted();
    clock.HeaderRefused(refused);
    clock.HeaderAccepted();
    EXPECT_EQ(clock.GetState(), TCollectState::Collecting);

    now += 11 * OneSecond;
    clock.Timer1Timer();
    EXPECT_EQ(log.Lines, (std::vector<std::string>{refused, refused + " (refused 1 more time)",
                                                   "Not Connected (2 more times)",
                                                   "Connected and collecting (2 more times)"}));
}

TEST_F(ClockTest, AutoStartOncePerRunAfterDataAndThenHides)
{
    settings.AutoStartValue = true;
    settings.AutoHideValue = true;
    clock.SetState(TCollectState::Connected);
    clock.Timer1Timer();
    EXPECT_EQ(clock.GetState(), TCollectState::Connected) << "no data yet";
    shared.DataReceived = true;
    clock.Timer1Timer();
    EXPECT_EQ(clock.GetState(), TCollectState::Collecting);
    EXPECT_EQ(view.Hides, 1);
    EXPECT_TRUE(clock.AutoStarted);
    EXPECT_FALSE(shared.Busy);
    clock.Stop();
    clock.Timer1Timer();
    EXPECT_EQ(clock.GetState(), TCollectState::Connected);

    shared.Busy = true;
    now += 2;
    clock.Timer1Timer();
    EXPECT_EQ(links.Lifeticks, 0) << "a busy tick does nothing";
}

TEST_F(ClockTest, LinkKeepingForBothSources)
{
    clock.CentralStationTimeout = 15;
    now += 61 * OneSecond;
    clock.Timer1Timer();
    EXPECT_EQ(links.Lifeticks, 1);
    EXPECT_EQ(links.Connects, 1) << "no receive for more than the timeout";
    // A socket the station closed still holds bytes: they are read after
    // the tick, and the next one makes the link anew.
    links.Open = false;
    links.BytesWaiting = true;
    clock.Timer1Timer();
    EXPECT_EQ(links.Connects, 1);
    links.BytesWaiting = false;
    clock.Timer1Timer();
    EXPECT_EQ(links.Connects, 2);
    links.Open = true;

    settings.CentralStation = false;
    shared.ClientSocket1Connected = true;
    shared.LastLifetickTime = now - 126 * OneSecond;
    clock.Timer1Timer();
    EXPECT_EQ(links.Missing, 0);
    shared.LastLifetickTime = now - 127 * OneSecond;
    clock.Timer1Timer();
    EXPECT_EQ(links.Missing, 1);

    shared.ClientSocket1Connected = false;
    shared.ReconnectCountdown = 10;
    for (int i = 0; i < 10; ++i)
        clock.Timer1Timer();
    EXPECT_EQ(links.Connects, 2);
    clock.Timer1Timer();
    EXPECT_EQ(links.Connects, 3) << "below zero";
}

} // namespace

namespace {

// Other tests of this binary share the registry folder: leave no values.
void ClearIntervalValues(HKEY root)
{
    TRegistry registry;
    registry.SetRootKey(root);
    if (registry.KeyExists(SettingsKey) && registry.OpenKey(SettingsKey, false))
        for (const char *name :
             {"Interval", "MedianFilterValue", "TimerInterval", "UseQuorvitaneSettings"})
            registry.DeleteValue(name);
}

// The settings' interval reading with the median filter value in and out.
int ReadInterval(HKEY root, int &median, int &timer, ICollectLog &log)
{
    TSettings settings(root);
    settings.MedianFilterValue = median;
    const int interval = settings.ReadIntervalSettings(timer, log);
    median = settings.MedianFilterValue;
    return interval;
}

TEST(IntervalSettings, DefaultsPresentValuesAndAMissingKey)
{
    const HKEY root = HKEY_CURRENT_USER;
    ClearIntervalValues(root);
    int median = 15, timer = 250;
    TFakeLog log;
    EXPECT_EQ(ReadInterval(root, median, timer, log), 10);
    EXPECT_EQ(median, 15);

    TSettings(root).Write(Setting::Interval, 30);
    EXPECT_EQ(ReadInterval(root, median, timer, log), 30);
    EXPECT_EQ(timer, 1000) << "key present, value missing";
    EXPECT_EQ(median, 15);

    TSettings(root).Write(Setting::UseQuorvitaneSettings, true);
    EXPECT_TRUE(TSettings(root).Read(Setting::UseQuorvitaneSettings));
    TSettings(root).Write(Setting::UseQuorvitaneSettings, false);
    EXPECT_FALSE(TSettings(root).Read(Setting::UseQuorvitaneSettings));
    ClearIntervalValues(root);
}

// "Set As Default" may have stored 0: the run collects at the default
// interval instead of reconnecting every two seconds.
TEST_F(ClockTest, StoredIntervalBelowOneSecondCollectsAtTheDefault)
{
    const HKEY root = HKEY_CURRENT_USER;
    ClearIntervalValues(root);
    for (const int stored : {0, -5}) {
        SCOPED_TRACE(stored);
        TSettings(root).Write(Setting::Interval, stored);
        int median = 15, timer = 1000;
        log.Lines.clear();
        TCollectionClock k(shared, links, view, settings, log, [&] { return now; });
        k.SetInterval(ReadInterval(root, median, timer, log));
        k.SetCentralStationTimeout(k.Interval());
        ASSERT_FALSE(log.Lines.empty());
        EXPECT_EQ(log.Lines[0],
                  "Stored interval " + std::to_string(stored) + " below 1 second: 10 used");

        // A station sending every 5 seconds, a timer tick every second.
        now = At(12, 0, 3);
        shared.LastReceiveTime = now;
        k.SetState(TCollectState::Connected);
        k.Start();
        links.Connects = 0;
        int ticks = 0;
        for (int second = 1; second <= 12; ++second) {
            now = At(12, 0, 3 + second);
            if (second % 5 == 0)
                shared.LastReceiveTime = now;
            const TDateTime before = k.LastCollectTick;
            k.Timer1Timer();
            ticks += k.LastCollectTick != before;
        }
        EXPECT_EQ(links.Connects, 0) << "the link is kept";
        EXPECT_EQ(ticks, 1) << "one collection tick, at 12:00:10";
        EXPECT_EQ(Ms(k.LastCollectTick, At(12, 0, 10)), 0);
    }
    ClearIntervalValues(root);
}

// The local time follows a change of the computer's time zone from the
// next timer tick on.
TEST_F(ClockTest, EachTickReadsTheTimeZoneAgain)
{
    const char *saved = std::getenv("TZ");
    const std::string savedZone = saved ? saved : "";
    struct TRestore
    {
        bool had;
        std::string zone;
        ~TRestore()
        {
            if (had)
                setenv("TZ", zone.c_str(), 1);
            else
                unsetenv("TZ");
            CheckLocalTimeZone();
        }
    } restore{saved != nullptr, savedZone};
    const auto utcNow = [] {
        const QDateTime utc = QDateTime::currentDateTimeUtc();
        TDateTimeParts p;
        p.Year = utc.date().year();
        p.Month = utc.date().month();
        p.Day = utc.date().day();
        p.Hour = utc.time().hour();
        p.Minute = utc.time().minute();
        p.Second = utc.time().second();
        p.MSec = utc.time().msec();
        TDateTime t = 0;
        EXPECT_TRUE(TryEncodeDateTime(p, t));
        return t;
    };
    setenv("TZ", "UTC0", 1);
    clock.Timer1Timer();
    EXPECT_NEAR(NowDateTime(), utcNow(), 2 * OneSecond);
    // 5 h 45 min east of Greenwich, no daylight saving: no zone files needed.
    setenv("TZ", "XST-05:45", 1);
    clock.Timer1Timer();
    EXPECT_NEAR(NowDateTime(), utcNow() + (5 * 60 + 45) / 1440.0, 2 * OneSecond);
}

} // namespace
