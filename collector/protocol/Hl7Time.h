#pragma once

#include "framework/utility/DateTime.h"

#include <functional>
#include <string>

// A date-time is a count of days since 30 December 1899, midnight, with the
// time of day as its fraction (for days before that, the fraction still
// counts forwards from the day's midnight).
using TDateTime = double;

// A source of "now", so that expiry and stamps can be tested without waiting.
using TNowFunction = std::function<TDateTime()>;

constexpr TDateTime OneSecond = 1.0 / 86400.0;

// The parts of a date-time; false for NaN, infinities and values outside
// the years 1..9999 (the framework's DecodeDateTime clamps those instead).
bool TryDecodeDateTime(TDateTime value, TDateTimeParts &parts);

// The local time of the computer. The time zone is read at the first call
// and again only after CheckLocalTimeZone.
TDateTime NowDateTime();
// Reads the local time zone again (the clock's timer does, once a tick).
void CheckLocalTimeZone();

// "yyyymmddhhnnss": year, month, day, hour, minute, second. A text that does
// not begin with such a stamp (too short, not digits, an impossible date or
// time) gives `now`.
TDateTime HL7ToDateTime(const std::string &stamp, TDateTime now);
TDateTime HL7ToDateTime(const std::string &stamp);

// The "yyyymmddhhnnss" text of a date-time; empty when it cannot be decoded.
std::string DateTimeToHL7(TDateTime value);

// Milliseconds between two date-times, rounded; compares stamps at the
// clock's own resolution, so "exactly one day" stays exact.
long long MillisecondsBetween(TDateTime later, TDateTime earlier);
