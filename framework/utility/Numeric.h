#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Double-to-integer conversions that are defined for every input: values
// from files may be NaN, infinite or far out of range. NaN gives 0.

inline int32_t ClampToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

inline int64_t ClampToInt64(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; anything at or above it saturates
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(value);
}

// Rounds to the nearest integer, halves to the even neighbour, clamped, as
// the default rounding mode (the only one used) rounds; without a library
// call, for a file's many points take one each.
inline int32_t RoundToInt32(double value)
{
    // From 2^52 on every double is whole; below, the sum's last bit is the
    // ones.
    constexpr double Whole = 4503599627370496.0;
    const double magnitude = std::fabs(value);
    return ClampToInt32(magnitude < Whole ? std::copysign((magnitude + Whole) - Whole, value)
                                          : value);
}

inline int64_t RoundToInt64(double value)
{
    return ClampToInt64(std::nearbyint(value));
}
