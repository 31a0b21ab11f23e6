#pragma once

#include <string>

class QLocale;

// The locale's number and date-time texts as the formatting routines use
// them. Patterns use the letters d, m, yy/yyyy (date), h, n, s, z (time),
// "/" for the date separator and ":" for the time separator.
struct TFormatSettings
{
    char DecimalSeparator = '.';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "dd/mm/yyyy";
    std::string LongTimeFormat = "hh:nn:ss";
};

// The settings in force; taken from the system locale on first use.
const TFormatSettings &FormatSettings();
// Replaces the settings in force (tests and the language switch).
void SetFormatSettings(const TFormatSettings &settings);
// The settings of the system locale.
TFormatSettings SystemFormatSettings();
// The settings of a locale.
TFormatSettings FormatSettingsOf(const QLocale &locale);

// Replaces the settings for one scope and restores the previous ones.
class TFormatSettingsScope
{
public:
    explicit TFormatSettingsScope(const TFormatSettings &settings);
    ~TFormatSettingsScope();
    TFormatSettingsScope(const TFormatSettingsScope &) = delete;
    TFormatSettingsScope &operator=(const TFormatSettingsScope &) = delete;

private:
    TFormatSettings saved_;
};
