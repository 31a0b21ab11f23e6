#pragma once

// Field access and value conversion for the HL7 2.3 result messages of the
// monitoring network. Texts are 8-bit bytes; every function reads only
// inside the view it is given, whatever bytes it holds.

#include <cstdint>
#include <string>
#include <string_view>

// Segment kinds as the parser switches on them.
enum class THl7Segment : int { MSH = 0, PID = 1, PV1 = 2, OBR = 3, OBX = 4, Other = 5 };

// The first three characters of the line, compared exactly, as a
// THl7Segment value; a shorter line is Other.
int GetSegmentType(std::string_view line);

// The N-th part (from 1) of Text split at Separator; empty when N < 1 or
// Text has fewer parts.
std::string GetDelimitedPart(std::string_view text, int n, char separator);
// The same part, as a view into text.
std::string_view DelimitedPartView(std::string_view text, int n, char separator);
std::string GetField(std::string_view text, int n);        // "|"
std::string GetComponent(std::string_view text, int n);    // "^"
std::string GetSubComponent(std::string_view text, int n); // "&"

// 0-15 for "0"-"9", "A"-"F" and "a"-"f"; -1 for any other byte.
int HexDigitValue(char c);

// One to eight hexadecimal digits, most significant first, as a signed
// 32-bit value (eight digits above 7FFFFFFF wrap: FFFFFFFF gives -1).
// Any other text - empty, longer, or holding a non-hex byte - gives -1.
std::int32_t HexToInt(std::string_view digits);

// An OBX-3 code: with a hyphen, the hexadecimal digits of characters 1-4
// and 6-9 (0002-4182 gives 147842); without, a decimal integer (92 gives
// 92). -1 when unreadable.
std::int32_t ParameterCodeToInt(std::string_view code);

// A number with "." or "," as its decimal separator: the first occurrence
// of the separator that is not the system's becomes the system's, then the
// text must be a plain decimal number (blanks around it, a sign and an
// exponent allowed). False for anything else and for a value too large
// for a double (one too small reads as 0); value is then left alone.
bool TryObxValueToFloat(std::string_view text, double &value, char systemSeparator = '.');
// The same, 0 for what is no number.
double ObxValueToFloat(std::string_view text, char systemSeparator = '.');

// The date-time moved to the nearest point of a grid of
// Round(86400 / intervalSeconds) equal steps per day, ties to even. An
// interval of 0 or less, or one so long that the day has no step, leaves
// the time as it is; so does a time that is not finite.
double RoundToInterval(double dateTime, int intervalSeconds);

// Text without leading and trailing bytes 0x00-0x20.
std::string TrimBlanksAndControls(std::string_view text);
