/*
 * Turns a date-time or a span given in days into text. FormatHMS shows the clock part.
 * FormatTimeValue splits a span into days, hours, minutes and seconds according to the chosen
 * unit, writes the parts it shows to its out-parameters, and builds the text through Format with
 * the time separator in force. InitializeDateTimeTexts sets the two-digit-year window.
 */
#include "framework/utility/DateTimeTexts.h"

#include "framework/utility/DateTime.h"
#include "framework/utility/Format.h"
#include "framework/utility/FormatSettings.h"
#include "framework/utility/Numeric.h"

#include <cmath>

std::string FormatHMS(double t)
{
    return FormatDateTime("hh:nn:ss", t);
}

namespace {

int32_t Clamp32(int64_t v)
{
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

} // namespace

std::string FormatTimeValue(uint8_t unit, int32_t &days, int32_t &hours, int32_t &minutes,
                            int32_t &seconds, double t, bool omitZeroSeconds)
{
    if (unit > 3)
        return {};
    // whole seconds, rounded; computed in 64 bits so neither a fraction that
    // rounds up to a whole day nor a long span loses its days
    const double magnitude = std::isnan(t) ? 0.0 : std::fabs(t);
    // Example: t = 1.5 gives total 129600, so d is 1, h is 12, m is 0 and s is 0. Unit 3 then
    // shows "1  12:00:00" and unit 2 shows "36:00:00".
    const int64_t total = ClampToInt64(std::floor(magnitude * 86400.0 + 0.5));
    const int64_t d = total / 86400;
    const int64_t h = total % 86400 / 3600;
    const int64_t m = total % 3600 / 60;
    const int64_t s = total % 60;
    // The sign is taken from t itself and the parts from its magnitude, so NaN shows no sign and
    // all parts zero.
    const std::string sign = t < 0 ? "-" : "";
    const std::string separator(1, FormatSettings().TimeSeparator);
    // Argument 3 is the separator, reused by index for each gap, and ".2" pads each number to two
    // digits. With omitZeroSeconds and s equal to 0 the seconds are dropped, so 1.5 days shows "1
    // 12:00".
    const std::string timePattern =
        omitZeroSeconds && s == 0 ? "%0:.2d%3:s%1:.2d" : "%0:.2d%3:s%1:.2d%3:s%2:.2d";
    using A = std::vector<TFormatArg>;
    switch (unit) {
    case 3:
        // Only the leading part, which has no upper bound, is clamped to 32 bits. The other parts
        // are already below 24 or 60.
        days = Clamp32(d);
        hours = static_cast<int32_t>(h);
        minutes = static_cast<int32_t>(m);
        seconds = static_cast<int32_t>(s);
        return sign + std::to_string(d) + "  " +
               Format(timePattern, A{static_cast<long long>(h), static_cast<long long>(m),
                                     static_cast<long long>(s), separator});
    case 2: {
        const int64_t allHours = d * 24 + h;
        days = 0;
        hours = Clamp32(allHours);
        minutes = static_cast<int32_t>(m);
        seconds = static_cast<int32_t>(s);
        return sign +
               Format(timePattern, A{static_cast<long long>(allHours), static_cast<long long>(m),
                                     static_cast<long long>(s), separator});
    }
    case 1: {
        const int64_t allMinutes = d * 1440 + h * 60 + m;
        days = 0;
        hours = 0;
        minutes = Clamp32(allMinutes);
        seconds = static_cast<int32_t>(s);
        // t = 5405/86400 gives 90 minutes and 5 seconds, shown as "90m05s".
        return sign + Format("%.2d%s%.2d%s", A{static_cast<long long>(allMinutes), "m",
                                               static_cast<long long>(s), "s"});
    }
    default:
        days = 0;
        hours = 0;
        minutes = 0;
        seconds = Clamp32(total);
        return sign + Format("%.2d%s", A{static_cast<long long>(total), "s"});
    }
}

void InitializeDateTimeTexts()
{
    SetTwoDigitYearCenturyWindow(50);
}
