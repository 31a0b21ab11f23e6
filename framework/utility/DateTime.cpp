/*
 * Converts between date-time doubles and calendar parts through Qt's Julian day numbers, reads the
 * current time from a replaceable source, and formats date-times by pattern. FormatDateTime
 * decodes the value once, then AppendFormatted walks the pattern token by token, taking separators
 * and the short date and long time formats from FormatSettings and recursing for c, t and ddddd to
 * a depth of 2. The two-digit-year window is a global kept through its accessors, while
 * ExpandTwoDigitYear takes the window as an argument.
 */
#include "framework/utility/DateTime.h"

#include "framework/utility/FormatSettings.h"
#include "framework/utility/Numeric.h"

#include <QDate>
#include <QDateTime>
#include <cmath>
#include <cstdio>

namespace {

// Julian day of 30 December 1899
constexpr int64_t DayZeroJulian = 2415019;
// 1 January 0001 and 31 December 9999 as day counts
constexpr double MinDateTime = -693593.0;
constexpr double MaxDateTime = 2958465.99999999;

// 0 means no window.
int g_twoDigitYearWindow = 0;

// Month names are indexed by Month - 1, day names by DayOfWeek, with Sunday at 0.
const char *const ShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const LongMonthNames[] = {"January",   "February", "March",    "April",
                                      "May",       "June",     "July",     "August",
                                      "September", "October",  "November", "December"};
const char *const ShortDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const LongDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                    "Thursday", "Friday", "Saturday"};

std::string Digits(int value, int width)
{
    char buffer[16];
    // Zero-padded to width: Digits(7, 2) is "07".
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

int DayOfWeek(const TDateTimeParts &p)
{
    const QDate date(p.Year, p.Month, p.Day);
    // % 7 maps Sunday's 7 to 0 to match the day-name arrays.
    return date.dayOfWeek() % 7; // Qt: Monday 1 .. Sunday 7
}

void AppendFormatted(std::string &out, const std::string &pattern, const TDateTimeParts &p,
                     double value, int depth);

} // namespace

TDateTimeParts DecodeDateTime(double value)
{
    // NaN is read as 0, that is 30 December 1899 at midnight.
    if (std::isnan(value))
        value = 0;
    if (value < MinDateTime)
        value = MinDateTime;
    if (value > MaxDateTime)
        value = MaxDateTime;
    // Rounding the whole value to milliseconds before splitting lets 23:59:59.9996 carry into the
    // next day instead of giving 1000 milliseconds.
    const int64_t total = RoundToInt64(value * MSecsPerDay);
    const int64_t msPerDay = static_cast<int64_t>(MSecsPerDay);
    // For -1.25 the total is -108000000: days is -1 and ms -21600000, made positive below as
    // 06:00.
    int64_t days = total / msPerDay; // towards zero, as the time part is |fraction|
    int64_t ms = total % msPerDay;
    if (ms < 0)
        ms = -ms;
    const QDate date = QDate::fromJulianDay(DayZeroJulian + days);
    TDateTimeParts p;
    p.Year = date.year();
    p.Month = date.month();
    p.Day = date.day();
    p.Hour = static_cast<int>(ms / 3600000);
    p.Minute = static_cast<int>(ms / 60000 % 60);
    p.Second = static_cast<int>(ms / 1000 % 60);
    p.MSec = static_cast<int>(ms % 1000);
    return p;
}

bool TryEncodeDate(int year, int month, int day, double &value)
{
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return false;
    // 31 December 1899 gives 1, and dates before day zero give negative counts.
    value = static_cast<double>(QDate(year, month, day).toJulianDay() - DayZeroJulian);
    return true;
}

double EncodeTime(int hour, int minute, int second, int msec)
{
    // No range check here; 6:00 gives 21600000 / 86400000 = 0.25.
    return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / MSecsPerDay;
}

bool TryEncodeDateTime(const TDateTimeParts &p, double &value)
{
    double date = 0;
    if (!TryEncodeDate(p.Year, p.Month, p.Day, date))
        return false;
    if (p.Hour < 0 || p.Hour > 23 || p.Minute < 0 || p.Minute > 59 || p.Second < 0 ||
        p.Second > 59 || p.MSec < 0 || p.MSec > 999)
        return false;
    // For 29 December 1899 06:00 the date is -1 and the time 0.25, so the value is -1.25, which
    // DecodeDateTime splits back into the same parts.
    const double time = EncodeTime(p.Hour, p.Minute, p.Second, p.MSec);
    // before day zero the time still counts forward within the day
    value = date < 0 ? date - time : date + time;
    return true;
}

namespace {
std::function<double()> &NowSource()
{
    // A function-local static built on first use; while it is empty, Now reads the Qt clock.
    static std::function<double()> source;
    return source;
}
} // namespace

void SetNowSource(std::function<double()> source)
{
    NowSource() = std::move(source);
}

double Now()
{
    if (NowSource())
        return NowSource()();
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    double date = 0;
    TryEncodeDate(d.year(), d.month(), d.day(), date);
    return date + EncodeTime(t.hour(), t.minute(), t.second(), t.msec());
}

namespace {

bool StartsWithNoCase(const std::string &s, std::size_t pos, const char *word)
{
    // Word must be lower case, as only the pattern side is lowered; running off the end of the
    // pattern is no match.
    for (std::size_t k = 0; word[k]; ++k) {
        if (pos + k >= s.size())
            return false;
        if (std::tolower(static_cast<unsigned char>(s[pos + k])) != word[k])
            return false;
    }
    return true;
}

void AppendFormatted(std::string &out, const std::string &pattern, const TDateTimeParts &p,
                     double value, int depth)
{
    const TFormatSettings &fs = FormatSettings();
    const std::size_t n = pattern.size();
    // "m" after an hour is the minute
    bool lastWasHour = false;
    // am/pm anywhere makes hours twelve-hour
    bool twelve = false;
    // The whole pattern is scanned first, so the hour in "h:nn am/pm" is already twelve-hour when
    // it is reached.
    for (std::size_t k = 0; k < n; ++k)
        if (StartsWithNoCase(pattern, k, "am/pm") || StartsWithNoCase(pattern, k, "a/p") ||
            StartsWithNoCase(pattern, k, "ampm"))
            twelve = true;
    std::size_t i = 0;
    while (i < n) {
        const char c = pattern[i];
        const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Counts the letter from i regardless of case; at least 1, since pattern[i] is that
        // letter.
        auto run = [&](char letter) {
            std::size_t k = i;
            while (k < n && std::tolower(static_cast<unsigned char>(pattern[k])) == letter)
                ++k;
            return k - i;
        };
        if (c == '"' || c == '\'') {
            // An unclosed quote copies the rest of the pattern.
            const std::size_t end = pattern.find(c, i + 1);
            const std::size_t stop = end == std::string::npos ? n : end;
            out += pattern.substr(i + 1, stop - i - 1);
            i = stop == n ? n : stop + 1;
            continue;
        }
        if (c == '/') {
            out += fs.DateSeparator;
            ++i;
            continue;
        }
        if (c == ':') {
            out += fs.TimeSeparator;
            ++i;
            continue;
        }
        if (lc == 'a') {
            const int hour = p.Hour;
            if (StartsWithNoCase(pattern, i, "am/pm")) {
                out += hour < 12 ? "AM" : "PM";
                i += 5;
                continue;
            }
            if (StartsWithNoCase(pattern, i, "a/p")) {
                out += hour < 12 ? "A" : "P";
                i += 3;
                continue;
            }
            if (StartsWithNoCase(pattern, i, "ampm")) {
                out += hour < 12 ? "AM" : "PM";
                i += 4;
                continue;
            }
            // An 'a' that starts no marker is copied as it is.
            out += c;
            ++i;
            continue;
        }
        // At depth 2 'c' falls through and is copied literally; the time is appended only when
        // some time part is not zero.
        if (lc == 'c' && depth < 2) {
            AppendFormatted(out, fs.ShortDateFormat, p, value, depth + 1);
            if (p.Hour || p.Minute || p.Second || p.MSec) {
                out += ' ';
                AppendFormatted(out, fs.LongTimeFormat, p, value, depth + 1);
            }
            ++i;
            lastWasHour = false;
            continue;
        }
        // Five or more d's give the short date; at depth 2 they append nothing.
        if (lc == 'd') {
            const std::size_t len = run('d');
            i += len;
            if (len == 1)
                out += std::to_string(p.Day);
            else if (len == 2)
                out += Digits(p.Day, 2);
            else if (len == 3)
                out += ShortDayNames[DayOfWeek(p)];
            else if (len == 4)
                out += LongDayNames[DayOfWeek(p)];
            else if (depth < 2)
                AppendFormatted(out, fs.ShortDateFormat, p, value, depth + 1);
            lastWasHour = false;
            continue;
        }
        if (lc == 'y') {
            const std::size_t len = run('y');
            i += len;
            // Two or fewer y's give the year modulo 100, so 2024 gives "24"; three or more give
            // four digits.
            out += len <= 2 ? Digits(p.Year % 100, 2) : Digits(p.Year, 4);
            lastWasHour = false;
            continue;
        }
        if (lc == 'm') {
            const std::size_t len = run('m');
            i += len;
            // lastWasHour survives ':' and quoted text, since those branches leave it alone, so
            // "hh:mm" shows minutes; three or more m's after an hour still give a month name.
            if (lastWasHour && len <= 2)
                out += len == 1 ? std::to_string(p.Minute) : Digits(p.Minute, 2);
            else if (len == 1)
                out += std::to_string(p.Month);
            else if (len == 2)
                out += Digits(p.Month, 2);
            else if (len == 3)
                out += ShortMonthNames[p.Month - 1];
            else
                out += LongMonthNames[p.Month - 1];
            lastWasHour = false;
            continue;
        }
        if (lc == 'h') {
            const std::size_t len = run('h');
            i += len;
            int hour = p.Hour;
            if (twelve) {
                // 0 becomes 12 and 13 becomes 1.
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            out += len == 1 ? std::to_string(hour) : Digits(hour, 2);
            lastWasHour = true;
            continue;
        }
        if (lc == 'n') {
            const std::size_t len = run('n');
            i += len;
            out += len == 1 ? std::to_string(p.Minute) : Digits(p.Minute, 2);
            lastWasHour = false;
            continue;
        }
        if (lc == 's') {
            const std::size_t len = run('s');
            i += len;
            out += len == 1 ? std::to_string(p.Second) : Digits(p.Second, 2);
            lastWasHour = false;
            continue;
        }
        if (lc == 'z') {
            const std::size_t len = run('z');
            i += len;
            // z and zz print the milliseconds unpadded, zzz three digits.
            out += len < 3 ? std::to_string(p.MSec) : Digits(p.MSec, 3);
            continue;
        }
        if (lc == 't' && depth < 2) {
            const std::size_t len = run('t');
            i += len;
            // the short time: the long time without its seconds
            std::string shortTime = fs.LongTimeFormat;
            // A single t drops the seconds and the separators before them: "hh:nn:ss" becomes
            // "hh:nn". tt keeps the long time whole.
            if (len == 1) {
                const std::size_t s = shortTime.find_first_of("sS");
                if (s != std::string::npos) {
                    std::size_t cut = s;
                    while (cut > 0 && !std::isalpha(static_cast<unsigned char>(shortTime[cut - 1])))
                        --cut;
                    std::size_t after = s;
                    while (after < shortTime.size() &&
                           std::tolower(static_cast<unsigned char>(shortTime[after])) == 's')
                        ++after;
                    shortTime.erase(cut, after - cut);
                }
            }
            AppendFormatted(out, shortTime, p, value, depth + 1);
            lastWasHour = false;
            continue;
        }
        // Any other character is copied as it is.
        out += c;
        ++i;
    }
}

} // namespace

std::string FormatDateTime(const std::string &pattern, double value)
{
    const TDateTimeParts parts = DecodeDateTime(value);
    std::string out;
    // An empty pattern is treated as "c".
    AppendFormatted(out, pattern.empty() ? std::string("c") : pattern, parts, value, 0);
    return out;
}

std::string DateTimeText(double value)
{
    return FormatDateTime("c", value);
}

int TwoDigitYearCenturyWindow()
{
    return g_twoDigitYearWindow;
}

void SetTwoDigitYearCenturyWindow(int window)
{
    g_twoDigitYearWindow = window;
}

int ExpandTwoDigitYear(int year, int currentYear, int window)
{
    // Years outside 0 to 99 are returned unchanged.
    if (year < 0 || year >= 100)
        return year;
    // Without a window the current century is used: 5 in 2024 gives 2005.
    if (window <= 0)
        return currentYear / 100 * 100 + year;
    const int base = currentYear - window;
    // The result is the first year at or after CurrentYear - Window: with window 50 in 2024, the
    // base is 1974, 5 + 1900 = 1905 lies below it, so 2005 is returned.
    int result = year + base / 100 * 100;
    if (result < base)
        result += 100;
    return result;
}
