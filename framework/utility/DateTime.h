#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Date-times are Doubles of days since 30 December 1899, the time of day
// as fraction. A negative value counts days before that date; its
// fraction is still the time of day (-1.25 is 29 December 1899, 06:00).

constexpr double MSecsPerDay = 86400000.0;

struct TDateTimeParts
{
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

// The parts of a date-time, rounded to the millisecond. Values beyond the
// years 1 to 9999 (or NaN) are clamped to that range first.
TDateTimeParts DecodeDateTime(double value);
// The date-time of valid parts; false for a date or time that does not exist.
bool TryEncodeDateTime(const TDateTimeParts &parts, double &value);
bool TryEncodeDate(int year, int month, int day, double &value);
double EncodeTime(int hour, int minute, int second, int msec);

// The current local date-time.
double Now();
// Replaces the clock behind Now (tests); an empty function restores it.
void SetNowSource(std::function<double()> source);

// The date-time by a pattern: d dd ddd dddd ddddd (short date), m mm mmm
// mmmm, yy yyyy, h hh, n nn, s ss, z zzz, t (short time), tt (long time), c,
// am/pm, a/p, "/" and ":" (the separators in force), quoted text.
std::string FormatDateTime(const std::string &pattern, double value);

// The short date, a blank and the long time; the time is left out at
// exactly midnight.
std::string DateTimeText(double value);

// Two-digit years: the program-wide window (0 = no window) and the year a
// two-digit year stands for in the window around CurrentYear.
int TwoDigitYearCenturyWindow();
void SetTwoDigitYearCenturyWindow(int window);
int ExpandTwoDigitYear(int year, int currentYear, int window);
