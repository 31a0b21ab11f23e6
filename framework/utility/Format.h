#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// One argument of Format: an integer, a floating value or an 8-bit text.
class TFormatArg
{
public:
    enum class TKind { Integer, Float, Text };

    TFormatArg(int value) : kind_(TKind::Integer), integer_(value) {}
    TFormatArg(long value) : kind_(TKind::Integer), integer_(value) {}
    TFormatArg(long long value) : kind_(TKind::Integer), integer_(value) {}
    TFormatArg(unsigned value) : kind_(TKind::Integer), integer_(value) {}
    TFormatArg(double value) : kind_(TKind::Float), float_(value) {}
    TFormatArg(const char *value) : kind_(TKind::Text), text_(value ? value : "") {}
    TFormatArg(std::string value) : kind_(TKind::Text), text_(std::move(value)) {}

    TKind Kind() const { return kind_; }
    int64_t Integer() const { return integer_; }
    double Float() const { return float_; }
    const std::string &Text() const { return text_; }

private:
    TKind kind_;
    int64_t integer_ = 0;
    double float_ = 0;
    std::string text_;
};

// Text by a pattern that may come from a language module: "%" [index ":"]
// ["-"] [width] ["." precision] type, types d, u, x, e, f, g, n, m, s and
// "%%". A specifier that does not fit its argument, or has none, raises
// EConvertError; nothing is ever read beyond the arguments given. Numbers
// use the decimal separator in force.
std::string Format(const std::string &pattern, const std::vector<TFormatArg> &args);

// The general float-to-text form: up to Precision significant digits, fixed
// notation unless the exponent is below -4 or not below Precision, then
// "1.5E20" style; the decimal separator in force.
std::string FloatToStrG(double value, int precision = 15);

// Fixed notation with Digits decimals.
std::string FloatToStrF(double value, int digits);
