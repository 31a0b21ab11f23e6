/*
 * Splits HL7 segment text into fields, components and sub-components by counting separators. It
 * also turns the texts found there into numbers: hexadecimal or decimal parameter codes, and
 * decimal values that may use either "." or "," as the point. The field readers return copies
 * built on DelimitedPartView, which reads only inside the view it is given. The value converter
 * rebuilds the text into the form std::from_chars reads, then uses a digit count it keeps to tell
 * an overflow from an underflow. A rounding helper moves a day-fraction date-time onto a grid of
 * equal steps per day.
 */
#include "collector/protocol/Hl7Fields.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsBlankOrControl(char c)
{
    // The cast keeps bytes 0x80-0xFF, which are negative in a signed char, from counting as
    // control bytes.
    return static_cast<unsigned char>(c) <= 0x20;
}

} // namespace

int GetSegmentType(std::string_view line)
{
    // substr from position 0 never throws; a line shorter than three bytes yields a shorter name,
    // which the size test sends to Other.
    const std::string_view name = line.substr(0, 3);
    if (name.size() < 3)
        return static_cast<int>(THl7Segment::Other);
    if (name == "MSH")
        return static_cast<int>(THl7Segment::MSH);
    if (name == "PID")
        return static_cast<int>(THl7Segment::PID);
    if (name == "PV1")
        return static_cast<int>(THl7Segment::PV1);
    if (name == "OBR")
        return static_cast<int>(THl7Segment::OBR);
    if (name == "OBX")
        return static_cast<int>(THl7Segment::OBX);
    return static_cast<int>(THl7Segment::Other);
}

std::string GetDelimitedPart(std::string_view text, int n, char separator)
{
    return std::string(DelimitedPartView(text, n, separator));
}

std::string_view DelimitedPartView(std::string_view text, int n, char separator)
{
    if (n < 1)
        return {};
    std::size_t start = 0;
    // Each turn skips one separator: for "A|B|C" and n = 2 the first turn moves start to 2, the
    // end search then stops at 3 and "B" is returned; with n = 4 the second turn finds no
    // separator and the result is empty.
    for (int i = 1; i < n; ++i) {
        const std::size_t next = text.find(separator, start);
        if (next == std::string_view::npos)
            return {};
        start = next + 1;
    }
    const std::size_t end = text.find(separator, start);
    // When no separator follows, npos as the length takes the rest of the text, so the last part
    // needs no trailing separator.
    return text.substr(start, end == std::string_view::npos ? end : end - start);
}

std::string GetField(std::string_view text, int n)
{
    return GetDelimitedPart(text, n, '|');
}

std::string GetComponent(std::string_view text, int n)
{
    return GetDelimitedPart(text, n, '^');
}

std::string GetSubComponent(std::string_view text, int n)
{
    return GetDelimitedPart(text, n, '&');
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // The monitors send lower-case digits too (0002-4a49); merging them into
    // one value would lose parameters.
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::int32_t HexToInt(std::string_view digits)
{
    // At most eight digits keep every shift inside 32 bits, so the unsigned accumulator never
    // loses a digit.
    if (digits.empty() || digits.size() > 8)
        return -1;
    std::uint32_t value = 0;
    for (char c : digits) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            return -1;
        // Each digit shifts in four bits: "00024182" builds 0x24182, which is 147842.
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    // Two's complement wrap, as the 32-bit codes are meant.
    return static_cast<std::int32_t>(value);
}

std::int32_t ParameterCodeToInt(std::string_view code)
{
    // Any hyphen selects the hexadecimal form: characters 1-4 and 6-9 are joined, so "0002-4182"
    // becomes "00024182" before HexToInt reads it.
    if (code.find('-') != std::string_view::npos) {
        std::string digits(code.substr(0, 4));
        if (code.size() > 5)
            digits += code.substr(5, 4);
        return HexToInt(digits);
    }
    // The decimal form allows leading blanks and one plus sign; a trailing blank or any other byte
    // after the digits gives -1.
    std::size_t i = 0;
    while (i < code.size() && code[i] == ' ')
        ++i;
    if (i < code.size() && code[i] == '+')
        ++i;
    if (i == code.size())
        return -1;
    std::int64_t value = 0;
    for (; i < code.size(); ++i) {
        if (!IsDigit(code[i]))
            return -1;
        value = value * 10 + (code[i] - '0');
        // Testing after every digit keeps the 64-bit sum far below its own limit, so a long run of
        // digits ends at -1 instead of wrapping.
        if (value > std::numeric_limits<std::int32_t>::max())
            return -1;
    }
    return static_cast<std::int32_t>(value);
}

bool TryObxValueToFloat(std::string_view text, double &value, char systemSeparator)
{
    // The separator that is not the system's is accepted at the decimal point as well, so "1,5"
    // and "1.5" both read as 1.5 under either setting.
    const char other = systemSeparator == '.' ? ',' : '.';
    std::size_t i = 0;
    std::size_t end = text.size();
    while (i < end && text[i] == ' ')
        ++i;
    while (end > i && text[end - 1] == ' ')
        --end;

    // Rebuilt in the form std::from_chars reads: "." as the separator, no
    // "+" sign. Replacing the first "other" separator by the system's one
    // leaves a convertible text only where it stands as the decimal point:
    // anywhere else, or with a second separator, the text is no number.
    std::string number;
    number.reserve(end - i);
    // A plus sign is dropped because std::from_chars does not accept it; a minus is kept.
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            number += '-';
        ++i;
    }
    std::size_t mantissaDigits = 0;
    // Digits of the integer part from the first non-zero one, and the
    // zeros after the point before the first non-zero digit: the size of
    // the number, for telling an overflow from an underflow.
    long long magnitude = 0;
    bool nonZeroSeen = false;
    while (i < end && IsDigit(text[i])) {
        nonZeroSeen = nonZeroSeen || text[i] != '0';
        if (nonZeroSeen)
            ++magnitude;
        number += text[i++];
        ++mantissaDigits;
    }
    if (i < end && (text[i] == systemSeparator || text[i] == other)) {
        number += '.';
        ++i;
        while (i < end && IsDigit(text[i])) {
            if (!nonZeroSeen && text[i] == '0')
                --magnitude;
            nonZeroSeen = nonZeroSeen || text[i] != '0';
            number += text[i++];
            ++mantissaDigits;
        }
    }
    // A sign, point or exponent with no mantissa digits, such as "." or "-e3", is rejected here.
    if (mantissaDigits == 0)
        return false;
    long long exponent = 0;
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        number += 'e';
        ++i;
        bool negative = false;
        if (i < end && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            number += text[i++];
        }
        std::size_t exponentDigits = 0;
        while (i < end && IsDigit(text[i])) {
            // Accumulation stops once the exponent passes a billion, which keeps it inside long
            // long; beyond that, only its sign matters for the overflow test below.
            if (exponent < 1000000000)
                exponent = exponent * 10 + (text[i] - '0');
            number += text[i++];
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
        if (negative)
            exponent = -exponent;
    }
    // Anything left after trimming, such as a unit suffix in "72bpm", means the whole text is no
    // number.
    if (i != end)
        return false;

    double result = 0;
    const char *first = number.data();
    const char *last = first + number.size();
    const auto converted = std::from_chars(first, last, result, std::chars_format::general);
    if (converted.ptr != last)
        return false;
    if (converted.ec == std::errc::result_out_of_range) {
        // Too large for a double is no number; too small is a zero.
        if (magnitude + exponent > 0)
            return false;
        result = number.front() == '-' ? -0.0 : 0.0;
    } else if (converted.ec != std::errc()) {
        return false;
    }
    if (!std::isfinite(result))
        return false;
    value = result;
    return true;
}

double ObxValueToFloat(std::string_view text, char systemSeparator)
{
    double value = 0;
    // A failed conversion returns the local 0, so "abc" and "0" give the same result; callers that
    // must tell them apart use TryObxValueToFloat.
    return TryObxValueToFloat(text, value, systemSeparator) ? value : 0;
}

double RoundToInterval(double dateTime, int intervalSeconds)
{
    if (intervalSeconds <= 0 || !std::isfinite(dateTime))
        return dateTime;
    // An interval of 300 seconds gives 288 steps, so a fraction of 0.50104 becomes 144.3 steps,
    // rounded to 144, and the time becomes the day plus exactly 0.5.
    const double steps = std::nearbyint(86400.0 / intervalSeconds);
    // Intervals of 172800 seconds or more give zero steps (0.5 rounds to the even 0), and the
    // division below would then divide by zero.
    if (steps < 1)
        return dateTime;
    // std::trunc rounds toward zero, so for a negative date-time the fraction is negative too and
    // is rounded on the same grid.
    const double datePart = std::trunc(dateTime);
    return datePart + std::nearbyint((dateTime - datePart) * steps) / steps;
}

std::string TrimBlanksAndControls(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlankOrControl(text[begin]))
        ++begin;
    while (end > begin && IsBlankOrControl(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}
