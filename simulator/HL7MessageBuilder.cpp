/*
 * Assembles one HL7 result message per call: MSH, PID, PV1 and OBR segments, then an OBX segment
 * for each periodic table row and, when aperiodic parameters are on, each aperiodic row. The
 * message style picks the patient-name layout and which rows apply. The clock is read twice, once
 * for the message time stamp and once for the aperiodic observation time a minute earlier. Only
 * the clock, the style and the aperiodic switch persist between calls.
 */
#include "simulator/HL7MessageBuilder.h"

#include <cstdio>

namespace {

const char kCR = '\r';

enum class TWhen { Always, Style0, Styles12 };

// One OBX segment: Units is sent when units are included, NoUnits otherwise; Final forces the
// units field and the F status even when the units are empty; When picks the styles the row goes
// to.
struct TParameterRow
{
    const char *Code;
    const char *Sub;
    const char *Value;
    const char *Units;
    const char *NoUnits;
    bool Final;
    TWhen When;
};

// Rows 1 to 13: sent in every message (rows 11 to 13 in the style's variant).
const TParameterRow kPeriodicRows[] = {
    {"92^RR^SDN", "0", "30", "bpm", "", false, TWhen::Always},
    {"44^PULSE^SDN", "0", "80", "bpm", "", false, TWhen::Always},
    {"1204^inAGT^SDN", "1", "23.3", "%", "", false, TWhen::Always},
    {"1200^etAGT^SDN", "1", "21.3", "%", "", false, TWhen::Always},
    {"0002-4182^HR^MDIL", "0", "60", "0004-0aa0^bpm^MDIL", "0004-0aa0^^MDIL", true, TWhen::Always},
    {"0002-e014^Tblood^MDIL", "0", "37.0",
     "0004-17a0^\xB0"
     "C^MDIL",
     "0004-17a0^^MDIL", true, TWhen::Always},
    {"0002-513c^TV^MDIL", "4", "1.40", "0004-0640^l^MDIL", "0004-0640^^MDIL", true, TWhen::Always},
    {"65^ABP S^SDN", "0", "119", "mmHg", "", false, TWhen::Always},
    {"66^ABP D^SDN", "0", "1", "mmHg", "", false, TWhen::Always},
    {"67^ABP M^SDN", "0", "40", "mmHg", "", false, TWhen::Always},
    {"1105^UVP S^SDN", "1", "126.7", "mmHg", "", false, TWhen::Style0},
    {"1106^UVP D^SDN", "1", "56.7", "mmHg", "", false, TWhen::Style0},
    {"1107^UVP M^SDN", "1", "91.7", "mmHg", "", false, TWhen::Style0},
    {"0002-4a49^UVPs^MDIL", "4", "195.0", "0004-0f20^mmHg^MDIL", "0004-0f20^^MDIL", true,
     TWhen::Styles12},
    {"0002-4a4a^UVPd^MDIL", "4", "20.0", "0004-0f20^mmHg^MDIL", "0004-0f20^^MDIL", true,
     TWhen::Styles12},
    {"0002-4a4b^UVPm^MDIL", "4", "55.0", "0004-0f20^mmHg^MDIL", "0004-0f20^^MDIL", true,
     TWhen::Styles12},
};

// Rows 14 to 24: only with "Include APeriodic Parameters".
const TParameterRow kAperiodicRows[] = {
    {"124^C.O.^SDN", "0", "5.8", "l/min", "", true, TWhen::Always},
    {"460^Weight^SDN", "1", "155.0", "kg", "", true, TWhen::Style0},
    {"1412^UrpH^SDN", "1", "8.35", "", "", true, TWhen::Always},
    {"0401-06ac^Patm^MDIL", "4", "870", "0004-0f72^mbar^MDIL", "0004-0f72^^MDIL", true,
     TWhen::Always},
    {"0002-f093^Weight^MDIL", "4", "62.4", "0004-06c3^kg^MDIL", "0004-06c3^^MDIL", true,
     TWhen::Styles12},
    {"89^NBP S^SDN", "0", "116", "mmHg", "", true, TWhen::Always},
    {"90^NBP D^SDN", "0", "80", "mmHg", "", true, TWhen::Always},
    {"91^NBP M^SDN", "0", "95", "mmHg", "", true, TWhen::Always},
    {"1025^P5 S^SDN", "1", "200.0", "mmHg", "", true, TWhen::Always},
    {"1026^P5 D^SDN", "1", "100.0", "mmHg", "", true, TWhen::Always},
    {"1027^P5 M^SDN", "1", "150.0", "mmHg", "", true, TWhen::Always},
};

// Style0 rows go only to the PDS-compatible style (0) and Styles12 rows to every other style
// value, so each style gets exactly one of the two UVP triples.
bool RowApplies(const TParameterRow &row, int style)
{
    switch (row.When) {
    case TWhen::Always:
        return true;
    case TWhen::Style0:
        return style == THL7MessageBuilder::msPDSCompatible;
    case TWhen::Styles12:
        return style != THL7MessageBuilder::msPDSCompatible;
    }
    return false;
}

QDateTime SystemClock()
{
    return QDateTime::currentDateTime();
}

} // namespace

THL7MessageBuilder::THL7MessageBuilder() : clock_(SystemClock) {}

// An empty clock falls back to the system clock, so clock_ is callable after each constructor and
// after SetClock.
THL7MessageBuilder::THL7MessageBuilder(TClock clock) : clock_(std::move(clock))
{
    if (!clock_)
        clock_ = SystemClock;
}

void THL7MessageBuilder::SetClock(TClock clock)
{
    clock_ = clock ? std::move(clock) : TClock(SystemClock);
}

namespace {

std::string TimeStampOf(const QDate &d, const QTime &t)
{
    // The year is padded to four digits and the rest to two, giving 14 characters for a four-digit
    // year; the buffer has room to spare for any int values.
    char text[80];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", d.year(), d.month(), d.day(),
                  t.hour(), t.minute(), t.second());
    return text;
}

} // namespace

std::string THL7MessageBuilder::TimeStamp(const QDateTime &time)
{
    return TimeStampOf(time.date(), time.time());
}

std::string THL7MessageBuilder::FieldSeparators(int count)
{
    return count > 0 ? std::string(static_cast<size_t>(count), '|') : std::string();
}

// Counts fields from 1: drops the text up to each of the first n-1 separators, then cuts at the
// next one. GetPart("Test^Anna|123456", 2, '|') gives "123456"; field 3 of "a|b" runs out of
// separators and gives "", as does any n below 1.
std::string THL7MessageBuilder::GetPart(std::string text, int n, char separator)
{
    while (n > 1) {
        const size_t at = text.find(separator);
        if (at == std::string::npos)
            return std::string();
        text.erase(0, at + 1);
        --n;
    }
    if (n != 1)
        return std::string();
    const size_t at = text.find(separator);
    return at == std::string::npos ? text : text.substr(0, at);
}

std::string THL7MessageBuilder::ItemPart(const std::string &text, int n)
{
    return GetPart(text, n, '|');
}

std::string THL7MessageBuilder::NamePart(const std::string &text, int n)
{
    return GetPart(text, n, '^');
}

// MLLP frame: VT before the message, FS and CR after it.
void THL7MessageBuilder::FrameMessage(std::string &message)
{
    message.insert(message.begin(), '\x0B');
    message += '\x1C';
    message += kCR;
}

// Trailing fields are added only as far as needed. A non-final periodic row gives
// "OBX||NM|92^RR^SDN|0|30|bpm" and drops the units field when the units are empty; a final row
// appends "|||||F" after the units; a non-empty access or time also sends the units and F, then
// appends "||APERIODIC|time".
std::string THL7MessageBuilder::BuildOBX(const std::string &code, const std::string &subId,
                                         const std::string &value, const std::string &units,
                                         const std::string &access, const std::string &time,
                                         bool final)
{
    const bool aperiodic = !access.empty() || !time.empty();
    std::string s = "OBX" + FieldSeparators(2) + "NM|" + code + "|" + subId + "|" + value;
    if (!units.empty() || final || aperiodic)
        s += "|" + units;
    if (final || aperiodic)
        s += FieldSeparators(5) + "F";
    if (aperiodic)
        s += FieldSeparators(2) + access;
    if (!time.empty())
        s += "|" + time;
    s += kCR;
    return s;
}

std::string THL7MessageBuilder::BuildPID(const std::string &id, const std::string &name)
{
    return "PID|||" + id + "||" + name + kCR;
}

std::string THL7MessageBuilder::BuildPV1(const std::string &bed, const std::string &bedSubField,
                                         const std::string &bedNumber)
{
    // Index 0 gives "PV1||I|^^Bed 1&1&1".
    return "PV1||I|^^" + bed + "&" + bedSubField + "&" + bedNumber + kCR;
}

std::string THL7MessageBuilder::BuildOBR(const std::string &timeStamp)
{
    return "OBR" + FieldSeparators(7) + timeStamp + kCR;
}

std::string THL7MessageBuilder::BuildMessage(const std::string &entry, int index,
                                             bool includeUnits) const
{
    const std::string ts = TimeStamp(clock_());
    // One minute earlier on the wall clock, as a day count minus 1/1440
    // would give: the local fields, never shifted by a zone's transitions.
    const QDateTime second = clock_();
    QDate date = second.date();
    // Whole seconds since midnight minus 60; a negative result moves to the previous day. At
    // 00:00:30 this is -30, so the date goes back one day and the time becomes 86370 s, which is
    // 23:59:30.
    int seconds = second.time().msecsSinceStartOfDay() / 1000 - 60;
    if (seconds < 0) {
        date = date.addDays(-1);
        seconds += 86400;
    }
    const std::string ot =
        TimeStampOf(date, QTime(seconds / 3600, seconds / 60 % 60, seconds % 60));

    // "Test^Anna|123456" gives family "Test", given "Anna" and id "123456"; an entry without "|"
    // gets an empty id.
    const std::string names = ItemPart(entry, 1);
    const std::string family = NamePart(names, 1);
    const std::string given = NamePart(names, 2);
    const std::string id = ItemPart(entry, 2);

    std::string message = "MSH|^~\\&|" + FieldSeparators(6) + "ORU|" + ts + "|P|2.3" + kCR;
    // The PDS-compatible style names the patient "Anna Test", the others "Test^Anna".
    if (style_ == msPDSCompatible)
        message += BuildPID(id, given + " " + family);
    else
        message += BuildPID(id, family + "^" + given);
    // Index + 1 in 64 bits: no overflow for any index.
    const std::string bed = std::to_string(static_cast<long long>(index) + 1);
    message += BuildPV1("Bed " + bed, "1", bed);
    message += BuildOBR(ts);

    // Skips the rows the style excludes and picks the units column by includeUnits.
    auto add = [&](const TParameterRow &row, const std::string &access, const std::string &time) {
        if (RowApplies(row, style_))
            message += BuildOBX(row.Code, row.Sub, row.Value,
                                includeUnits ? row.Units : row.NoUnits, access, time, row.Final);
    };
    // Empty access and time keep periodic rows out of BuildOBX's aperiodic layout.
    for (const TParameterRow &row : kPeriodicRows)
        add(row, std::string(), std::string());
    // Aperiodic rows carry "APERIODIC" and the time stamp a minute before the message's.
    if (includeAperiodic_)
        for (const TParameterRow &row : kAperiodicRows)
            add(row, "APERIODIC", ot);

    FrameMessage(message);
    return message;
}
