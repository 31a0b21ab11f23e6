#pragma once

#include <cstdint>
#include <string>

// "hh:nn:ss" of a date-time, with the time separator in force.
std::string FormatHMS(double t);

// T (days) as a text in a time unit: 3 days ("1  12:00:00"), 2 hours
// ("36:00:00"), 1 minutes ("90m05s"), 0 seconds ("5405s"), rounded to the
// nearest second, and the parts it shows. Any other unit leaves the parts
// and the text untouched (the text is then empty).
std::string FormatTimeValue(uint8_t unit, int32_t &days, int32_t &hours, int32_t &minutes,
                            int32_t &seconds, double t, bool omitZeroSeconds);

// Sets the two-digit-year window of 50 years.
void InitializeDateTimeTexts();
