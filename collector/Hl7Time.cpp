/*
 * Converts between calendar parts and a floating day count whose whole part counts days from 30
 * December 1899 and whose fraction is the time of day. It also reads and writes 14-digit HL7
 * stamps and measures the milliseconds between two such values. Encoding goes through QDate for
 * validation and day numbering, and decoding reverses it. The HL7 functions build on these two
 * conversions, so a stamp that fails to parse falls back to a supplied "now".
 */
#include "collector/Hl7Time.h"

#include <QDate>
#include <QDateTime>
#include <cmath>
#include <cstdio>

namespace {

constexpr long long MsPerDay = 86400000;
// Day numbers of 1 January 0001 and 31 December 9999.
constexpr double MinDay = -693593.0;
constexpr double MaxDay = 2958465.0;

qint64 DayZeroJulian()
{
    // Computed once and reused; every day count is an offset from this Julian day.
    static const qint64 day = QDate(1899, 12, 30).toJulianDay();
    return day;
}

// The caller must ensure pos + count fits in text, since indexing is unchecked; HL7ToDateTime
// guarantees this by its size check.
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

bool TryEncodeDateTime(const TDateTimeParts &p, TDateTime &result)
{
    if (p.Year < 1 || p.Year > 9999)
        return false;
    const QDate date(p.Year, p.Month, p.Day);
    if (!date.isValid())
        return false;
    if (p.Hour < 0 || p.Hour > 23 || p.Minute < 0 || p.Minute > 59 || p.Second < 0 ||
        p.Second > 59 || p.Millisecond < 0 || p.Millisecond > 999)
        return false;
    // The day count can be negative for dates before the zero day.
    const double day = static_cast<double>(date.toJulianDay() - DayZeroJulian());
    const double time =
        ((p.Hour * 60.0 + p.Minute) * 60.0 + p.Second) / 86400.0 + p.Millisecond / 86400000.0;
    // The time fraction takes the sign of the day, so it always moves away from zero; day -1 at
    // 06:00 gives -1 - 0.25 = -1.25.
    result = day < 0 ? day - time : day + time;
    return true;
}

bool DecodeDateTime(TDateTime value, TDateTimeParts &parts)
{
    // This rough bound keeps the truncation and cast in range; the exact range is checked after
    // any carry.
    if (!std::isfinite(value) || value < MinDay - 1.0 || value > MaxDay + 1.0)
        return false;
    long long day = static_cast<long long>(std::trunc(value));
    // The magnitude of the fraction is taken; for -1.25 this gives day -1 and 0.25 x 86400000 =
    // 21600000 ms, which is 06:00.
    long long ms = std::llround(std::fabs(value - static_cast<double>(day)) * MsPerDay);
    // Rounding can reach a full day, as with 0.9999999999; the carry then moves one day away from
    // zero.
    if (ms >= MsPerDay) {
        ms = 0;
        day += value < 0 ? -1 : 1;
    }
    if (day < MinDay || day > MaxDay)
        return false;
    const QDate date = QDate::fromJulianDay(DayZeroJulian() + day);
    parts.Year = date.year();
    parts.Month = date.month();
    parts.Day = date.day();
    parts.Hour = static_cast<int>(ms / 3600000);
    parts.Minute = static_cast<int>(ms / 60000 % 60);
    parts.Second = static_cast<int>(ms / 1000 % 60);
    parts.Millisecond = static_cast<int>(ms % 1000);
    return true;
}

TDateTime NowDateTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    TDateTime result = 0;
    TryEncodeDateTime({date.year(), date.month(), date.day(), time.hour(), time.minute(),
                       time.second(), time.msec()},
                      result);
    return result;
}

TDateTime HL7ToDateTime(const std::string &stamp, TDateTime now)
{
    // Only the first 14 characters are read, and anything after them is ignored. For a stamp
    // ending 123000, the fraction is (12 x 60 + 30) x 60 / 86400, about 0.520833.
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
    if (!DecodeDateTime(value, p))
        return {};
    char text[32];
    // Milliseconds are dropped, not rounded.
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", p.Year, p.Month, p.Day, p.Hour,
                  p.Minute, p.Second);
    return text;
}

long long MillisecondsBetween(TDateTime later, TDateTime earlier)
{
    const double ms = (later - earlier) * MsPerDay;
    // Results are clamped to plus or minus 9e18, which still fits in a long long.
    if (!std::isfinite(ms) || std::fabs(ms) > 9.0e18)
        return ms < 0 ? -9000000000000000000LL : 9000000000000000000LL;
    return std::llround(ms);
}
