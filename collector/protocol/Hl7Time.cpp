/*
 * Converts between HL7 "yyyymmddhhnnss" stamps, the computer's local clock and the day-count
 * TDateTime, with checked decoding and a bounded millisecond difference. NowDateTime keeps, for
 * each thread, the local time of the current second and reuses it until the second or the zone
 * generation changes. CheckLocalTimeZone rereads the zone rules and raises that generation, so the
 * next call on every thread converts again. Parsing and formatting go through TryEncodeDateTime
 * and TryDecodeDateTime, so a value they reject yields the caller's fallback or an empty text.
 */
#include "collector/protocol/Hl7Time.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr long long MsPerDay = 86400000;
// Day numbers of 1 January 0001 and 31 December 9999.
constexpr double MinDay = -693593.0;
constexpr double MaxDay = 2958465.0;

// Callers must have checked that pos + count lies within text; on success, value holds the digits
// read in base 10.
bool DigitsAt(const std::string &text, std::size_t pos, std::size_t count, int &value)
{
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

} // namespace

bool TryDecodeDateTime(TDateTime value, TDateTimeParts &parts)
{
    // The one-day margin makes the conversion of trunc's result to long long below stay in range
    // before the exact day check.
    if (!std::isfinite(value) || value < MinDay - 1.0 || value > MaxDay + 1.0)
        return false;
    // The day the value rounds into at millisecond resolution must exist.
    long long day = static_cast<long long>(std::trunc(value));
    const long long ms = std::llround(std::fabs(value - static_cast<double>(day)) * MsPerDay);
    // A value a fraction of a millisecond before midnight rounds into the next day: just under
    // MaxDay + 1 gives ms = 86400000 and a day past MaxDay, which is rejected.
    if (ms >= MsPerDay)
        day += value < 0 ? -1 : 1;
    if (day < MinDay || day > MaxDay)
        return false;
    parts = DecodeDateTime(value);
    return true;
}

namespace {

// Raised by CheckLocalTimeZone: the zone is read again.
std::atomic<unsigned> ZoneGeneration{0};

// The local time of one second, as the zone rules read last give it.
struct TLocalSecond
{
    bool Known = false;
    unsigned Generation = 0;
    time_t Second = 0;
    struct tm Local = {};
};

} // namespace

void CheckLocalTimeZone()
{
    tzset();
    // Each thread compares its cached generation with this counter, so after the increment its
    // next NowDateTime converts the current second again.
    ZoneGeneration.fetch_add(1, std::memory_order_relaxed);
}

TDateTime NowDateTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The zone rules are read once (localtime_r does not look again), and
    // a second's local time serves every call within it.
    thread_local TLocalSecond cached;
    const unsigned generation = ZoneGeneration.load(std::memory_order_relaxed);
    if (!cached.Known || cached.Generation != generation || cached.Second != now.tv_sec) {
        struct tm local = {};
        // A failed conversion gives 0, the first day of the count.
        if (!localtime_r(&now.tv_sec, &local))
            return 0;
        cached = {true, generation, now.tv_sec, local};
    }
    const struct tm &t = cached.Local;
    TDateTime result = 0;
    // A leap second 60 is held at 59, and nanoseconds are cut to whole milliseconds 0-999.
    TryEncodeDateTime({t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                       t.tm_sec > 59 ? 59 : t.tm_sec, static_cast<int>(now.tv_nsec / 1000000)},
                      result);
    return result;
}

TDateTime HL7ToDateTime(const std::string &stamp, TDateTime now)
{
    // Only the first 14 characters are read; anything after them, such as fractions of a second or
    // a zone, is ignored.
    if (stamp.size() < 14)
        return now;
    TDateTimeParts p;
    if (!DigitsAt(stamp, 0, 4, p.Year) || !DigitsAt(stamp, 4, 2, p.Month) ||
        !DigitsAt(stamp, 6, 2, p.Day) || !DigitsAt(stamp, 8, 2, p.Hour) ||
        !DigitsAt(stamp, 10, 2, p.Minute) || !DigitsAt(stamp, 12, 2, p.Second))
        return now;
    TDateTime result = 0;
    return TryEncodeDateTime(p, result) ? result : now;
}

TDateTime HL7ToDateTime(const std::string &stamp)
{
    return HL7ToDateTime(stamp, NowDateTime());
}

std::string DateTimeToHL7(TDateTime value)
{
    TDateTimeParts p;
    if (!TryDecodeDateTime(value, p))
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", p.Year, p.Month, p.Day, p.Hour,
                  p.Minute, p.Second);
    return text;
}

long long MillisecondsBetween(TDateTime later, TDateTime earlier)
{
    const double ms = (later - earlier) * MsPerDay;
    // The bound of 9e18 stays inside the long long range, so llround cannot overflow; a NaN fails
    // ms < 0 and gives the positive bound.
    if (!std::isfinite(ms) || std::fabs(ms) > 9.0e18)
        return ms < 0 ? -9000000000000000000LL : 9000000000000000000LL;
    // Stamps exactly one day apart give 86400000.
    return std::llround(ms);
}
