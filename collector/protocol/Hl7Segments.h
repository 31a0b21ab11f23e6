#pragma once

// What the parser takes from each segment of a result message, read without
// any of the collector's state. Texts are 8-bit bytes.

#include <cstdint>
#include <string>
#include <string_view>

// MSH-12, which must be exactly SupportedHl7Version.
inline constexpr std::string_view SupportedHl7Version = "2.3";
std::string MshVersionId(std::string_view mshLine);

// Patient of a PID segment, before the id filter of the settings.
struct TPidPatient
{
    std::string Id;   // PID-3 cleaned; the family or given name, or "KVLNULL", when empty or "MR"
    std::string Name; // as shown in the check list
    std::string Given;
    std::string Family;
};

inline constexpr std::string_view NoPatientId = "KVLNULL";

// PID-3 without any of the 12 characters that cannot stand in a folder name
// or the registry list: space " * - / : < > ? \ ^ |.
std::string CleanPatientId(std::string_view pid3);

struct TPatientName
{
    std::string Name; // as shown in the check list
    std::string Given;
    std::string Family;
};

// Texts from the network that name things (patient names, labels, units)
// are cut to this many characters; ids never are.
inline constexpr std::size_t MaxNetworkTextLength = 255;

// Name split of PID-5: "Family^Given" gives the shown name "Given Family";
// "Given Family" (at the first space) is shown as received; one word gives
// no name parts. Every name text is cut to MaxNetworkTextLength.
TPatientName SplitPatientName(std::string_view pid5);

// A cleaned id that is empty or "MR" is replaced by the family name, else
// the given name, else NoPatientId.
std::string ResolvePatientId(std::string_view cleanedId, const TPatientName &name);

TPidPatient ReadPid(std::string_view pidLine);

// OBR-7, the observation time stamp.
std::string ObrTimeText(std::string_view obrLine);

inline constexpr std::string_view AperiodicAccess = "APERIODIC";

// One numeric OBX segment.
struct TObxValue
{
    bool Numeric = false; // OBX-2 is exactly "NM"; nothing else below is read otherwise
    std::int32_t Code = -1;
    std::string Label;
    std::string ValueText;
    // ValueText is a number (Value holds it); otherwise nothing is stored.
    bool IsNumber = false;
    double Value = 0;
    // OBX-6, or its component 2 when it holds "^"; trimmed when it was given.
    // Label and Unit are cut to MaxNetworkTextLength.
    std::string Unit;
    // OBX-6 gave a unit text (possibly blank): no default unit is looked up.
    bool UnitGiven = false;
    bool Aperiodic = false;
    std::string TimeText; // OBX-14, read when Aperiodic
};

TObxValue ReadObx(std::string_view obxLine, char systemSeparator = '.');

// The text of the current value: label, " = ", value text, " ", unit.
std::string ParameterCaption(std::string_view label, std::string_view valueText,
                             std::string_view unit);

// Line Index (from 0) of a message of Count lines, with the framing bytes
// that rebuild the frame when the lines are sent one after the other.
std::string RelayLine(std::string_view line, std::size_t index, std::size_t count);
