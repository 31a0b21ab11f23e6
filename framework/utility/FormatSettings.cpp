/*
 * Holds the formatting settings in force and derives them from a Qt locale. The settings live in
 * one static optional, which FormatSettings fills from the system locale on first read.
 * SetFormatSettings and TFormatSettingsScope overwrite it in place, so references handed out
 * earlier see the new values. FormatSettingsOf converts the locale's Qt patterns to this code's
 * letters and takes each separator from its pattern.
 */
#include "framework/utility/FormatSettings.h"

#include "framework/utility/CodePage.h"

#include <QLocale>
#include <optional>

namespace {

std::optional<TFormatSettings> &Current()
{
    static std::optional<TFormatSettings> current;
    return current;
}

// Qt's pattern letters to ours: M is the month, m the minute, H and h hours.
std::string FromQtPattern(const QString &qt)
{
    std::string out;
    const std::string in = QStringToCp1252(qt);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        switch (c) {
        // Example: Qt "HH:mm:ss" becomes "hh:nn:ss", and "d/M/yy h:mm AP" becomes "d/m/yy h:nn
        // am/pm".
        case 'M':
            out += 'm';
            break;
        case 'm':
            out += 'n';
            break;
        case 'H':
            out += 'h';
            break;
        case 'A':
        case 'a':
            // AP / ap: the twelve-hour mark
            if (i + 1 < in.size() && (in[i + 1] == 'P' || in[i + 1] == 'p'))
                ++i;
            out += "am/pm";
            break;
        case 't':
            // time zone: not shown
            break;
        // Quoted literal text is rewritten in double quotes. An unclosed quote runs to the end of
        // the pattern.
        case '\'': {
            const std::size_t end = in.find('\'', i + 1);
            const std::size_t stop = end == std::string::npos ? in.size() : end;
            out += '"';
            out += in.substr(i + 1, stop - i - 1);
            out += '"';
            i = stop;
            break;
        }
        default:
            out += c;
        }
    }
    // an orphan blank left by a dropped zone letter
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

char FirstSeparator(const std::string &pattern, char fallback)
{
    for (char c : pattern) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Letters, blanks and double quotes are skipped, so "dd.mm.yyyy" gives '.'. A pattern with
        // no other character keeps the fallback.
        if (!std::isalpha(u) && c != ' ' && c != '"')
            return c;
    }
    return fallback;
}

} // namespace

TFormatSettings SystemFormatSettings()
{
    return FormatSettingsOf(QLocale::system());
}

TFormatSettings FormatSettingsOf(const QLocale &locale)
{
    TFormatSettings s;
    const std::string point = QStringToCp1252(locale.decimalPoint());
    // A decimal point that is not exactly one 8-bit character leaves the '.' default.
    if (point.size() == 1)
        s.DecimalSeparator = point[0];
    s.ShortDateFormat = FromQtPattern(locale.dateFormat(QLocale::ShortFormat));
    s.LongTimeFormat = FromQtPattern(locale.timeFormat(QLocale::LongFormat));
    // An empty converted pattern falls back to the default before the separators are taken from
    // it, so each separator always comes from a non-empty pattern.
    if (s.ShortDateFormat.empty())
        s.ShortDateFormat = "dd/mm/yyyy";
    if (s.LongTimeFormat.empty())
        s.LongTimeFormat = "hh:nn:ss";
    s.DateSeparator = FirstSeparator(s.ShortDateFormat, '/');
    s.TimeSeparator = FirstSeparator(s.LongTimeFormat, ':');
    return s;
}

const TFormatSettings &FormatSettings()
{
    auto &current = Current();
    if (!current)
        current = SystemFormatSettings();
    return *current;
}

void SetFormatSettings(const TFormatSettings &settings)
{
    Current() = settings;
}

TFormatSettingsScope::TFormatSettingsScope(const TFormatSettings &settings)
    : saved_(FormatSettings())
{
    SetFormatSettings(settings);
}

TFormatSettingsScope::~TFormatSettingsScope()
{
    SetFormatSettings(saved_);
}
