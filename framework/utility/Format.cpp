/*
 * Renders a pattern with typed arguments into text and converts floats to text. Format walks the
 * pattern once. For each specifier it reads the index, alignment, width and precision, takes the
 * next or the indexed argument, and checks the argument's kind against the type letter. Floats go
 * to General, Fixed or Scientific, which share Printf for the digits, TidyExponent for the
 * exponent and the decimal separator from FormatSettings. Every malformed specifier or kind
 * mismatch ends in FormatError, which throws EConvertError.
 */
#include "framework/utility/Format.h"

#include "framework/utility/FormatSettings.h"
#include "framework/utility/Persistent.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void FormatError(const std::string &pattern)
{
    throw EConvertError("Format '" + pattern + "' invalid or incompatible with argument");
}

std::string SpecialText(double value)
{
    // Non-finite values bypass printf: NaN gives "NAN" and the infinities give "INF" or "-INF".
    if (std::isnan(value))
        return "NAN";
    return value < 0 ? "-INF" : "INF";
}

std::string WithSeparator(std::string text)
{
    const char sep = FormatSettings().DecimalSeparator;
    for (char &c : text)
        if (c == '.')
            c = sep;
    return text;
}

// "1.5e+20" -> "1.5E20", "1e-05" -> "1E-5"
std::string TidyExponent(const std::string &text, int minDigits, bool plusSign)
{
    // Text without an exponent is returned unchanged. Otherwise leading zeros of the exponent are
    // dropped and it is padded to minDigits, so "1.5E+20" with 3 and a plus sign gives "1.5E+020".
    const std::size_t e = text.find_first_of("eE");
    if (e == std::string::npos)
        return text;
    std::string mantissa = text.substr(0, e);
    std::size_t i = e + 1;
    char sign = '+';
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        sign = text[i++];
    std::string digits = text.substr(i);
    while (digits.size() > 1 && digits[0] == '0')
        digits.erase(0, 1);
    while (static_cast<int>(digits.size()) < minDigits)
        digits.insert(0, "0");
    std::string out = mantissa + "E";
    if (sign == '-')
        out += '-';
    else if (plusSign)
        out += '+';
    return out + digits;
}

std::string Printf(const char *spec, int precision, double value)
{
    char buffer[512];
    // The first try writes into the stack buffer. snprintf returns the full length needed, so a
    // result of 512 characters or more is formatted again into a string of exactly that size.
    const int n = std::snprintf(buffer, sizeof buffer, spec, precision, value);
    if (n < 0)
        return {};
    if (static_cast<std::size_t>(n) < sizeof buffer)
        return buffer;
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec, precision, value);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

std::string General(double value, int precision)
{
    if (!std::isfinite(value))
        return SpecialText(value);
    if (precision < 1)
        precision = 1;
    if (precision > 18)
        precision = 18;
    // %G already chooses between fixed and exponent form by precision, so only the exponent is
    // tidied, for example "1.5E+20" becomes "1.5E20".
    return WithSeparator(TidyExponent(Printf("%.*G", precision, value), 0, false));
}

std::string Fixed(double value, int digits, bool thousands)
{
    if (!std::isfinite(value))
        return SpecialText(value);
    if (digits < 0)
        digits = 0;
    if (digits > 18)
        digits = 18;
    // beyond 1E18 the fixed form would be longer than useful: general form
    if (std::fabs(value) >= 1e18)
        return General(value, 15);
    std::string text = Printf("%.*f", digits, value);
    if (thousands) {
        const std::size_t start = text[0] == '-' ? 1 : 0;
        std::size_t end = text.find('.');
        if (end == std::string::npos)
            end = text.size();
        // Commas go in every three digits left of the point, after any minus sign. "1234567.89"
        // gets one before "567" and then one before "234", giving "1,234,567.89", and "-1234.00"
        // becomes "-1,234.00". The decimal separator replaces the point only afterwards.
        for (std::size_t pos = end; pos > start + 3; pos -= 3)
            text.insert(pos - 3, ",");
    }
    std::string out;
    for (char c : text)
        out += c == '.' ? FormatSettings().DecimalSeparator : c;
    return out;
}

std::string Scientific(double value, int precision)
{
    if (!std::isfinite(value))
        return SpecialText(value);
    if (precision < 1)
        precision = 1;
    if (precision > 18)
        precision = 18;
    // %E prints one digit before the point, so precision - 1 decimals give precision significant
    // digits.
    return WithSeparator(TidyExponent(Printf("%.*E", precision - 1, value), 3, true));
}

} // namespace

std::string FloatToStrG(double value, int precision)
{
    return General(value, precision);
}

std::string FloatToStrF(double value, int digits)
{
    return Fixed(value, digits, false);
}

std::string Format(const std::string &pattern, const std::vector<TFormatArg> &args)
{
    std::string out;
    std::size_t next = 0;
    const std::size_t n = pattern.size();
    std::size_t i = 0;
    // Reads a run of digits at pos and moves pos past it; found reports whether there were any. A
    // value above 100000 throws, which keeps width, precision and the int conversion bounded.
    auto readNumber = [&](std::size_t &pos, bool &found) {
        int64_t value = 0;
        found = false;
        while (pos < n && pattern[pos] >= '0' && pattern[pos] <= '9') {
            found = true;
            value = value * 10 + (pattern[pos] - '0');
            if (value > 100000)
                FormatError(pattern);
            ++pos;
        }
        return static_cast<int>(value);
    };
    while (i < n) {
        const char c = pattern[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i >= n)
            FormatError(pattern);
        if (pattern[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        bool found = false;
        std::size_t pos = i;
        int number = readNumber(pos, found);
        // Digits count as an argument index only when a colon follows them. Otherwise i stays put
        // and the same digits are read again below as the width, so "%1:s" uses argument 1 while
        // "%12s" has a width of 12.
        if (found && pos < n && pattern[pos] == ':') {
            next = static_cast<std::size_t>(number);
            i = pos + 1;
        }
        bool left = false;
        if (i < n && pattern[i] == '-') {
            left = true;
            ++i;
        }
        int width = readNumber(i, found);
        int precision = -1;
        if (i < n && pattern[i] == '.') {
            ++i;
            precision = readNumber(i, found);
        }
        if (i >= n)
            FormatError(pattern);
        const char type = static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[i++])));
        // next continues from the last index used, so "%1:s %s" takes argument 1 and then argument
        // 2.
        if (next >= args.size())
            FormatError(pattern);
        const TFormatArg &arg = args[next++];
        std::string text;
        switch (type) {
        case 'd':
        case 'u':
        case 'x': {
            if (arg.Kind() != TFormatArg::TKind::Integer)
                FormatError(pattern);
            int64_t v = arg.Integer();
            bool negative = false;
            std::string digits;
            // x and u show the low 32 bits as unsigned, so -1 becomes "FFFFFFFF" or "4294967295";
            // only d keeps a sign. The magnitude is negated in unsigned arithmetic, so INT64_MIN
            // does not overflow.
            if (type == 'x') {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "%llX",
                              static_cast<unsigned long long>(static_cast<uint32_t>(v)));
                digits = buffer;
            } else if (type == 'u') {
                digits = std::to_string(static_cast<uint32_t>(v));
            } else {
                negative = v < 0;
                const uint64_t magnitude =
                    negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                digits = std::to_string(magnitude);
            }
            // Precision pads the digits with zeros ahead of any minus sign, so "%.3d" of -7 gives
            // "-007".
            while (precision > 0 && static_cast<int>(digits.size()) < precision)
                digits.insert(0, "0");
            text = negative ? "-" + digits : digits;
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm': {
            double v = 0;
            // Only a Float argument is accepted here; an integer passed to "%f" throws.
            if (arg.Kind() == TFormatArg::TKind::Float)
                v = arg.Float();
            else
                FormatError(pattern);
            // Without a precision, e and g use 15 digits and f, n and m use two decimals. n and m
            // also add thousands separators.
            if (type == 'e')
                text = Scientific(v, precision < 0 ? 15 : precision);
            else if (type == 'g')
                text = General(v, precision < 0 ? 15 : precision);
            else
                text = Fixed(v, precision < 0 ? 2 : precision, type != 'f');
            break;
        }
        case 's':
            if (arg.Kind() != TFormatArg::TKind::Text)
                FormatError(pattern);
            text = arg.Text();
            // A precision cuts a text down to that many characters.
            if (precision >= 0 && static_cast<std::size_t>(precision) < text.size())
                text.resize(static_cast<std::size_t>(precision));
            break;
        default:
            FormatError(pattern);
        }
        // Width pads with blanks, right-aligned unless "-" was given. A longer text is never cut.
        if (static_cast<int>(text.size()) < width) {
            const std::string pad(static_cast<std::size_t>(width) - text.size(), ' ');
            text = left ? text + pad : pad + text;
        }
        out += text;
    }
    return out;
}
