#pragma once

// Windows-1252, the code page of every 8-bit text of the framework and both
// programs. It equals Latin-1 but for bytes 80..9F, which hold the
// characters of this table; bytes 81, 8D, 8F, 90 and 9D hold none and stand
// for the C1 control of their value.

// One row per eight bytes, from 80.
// clang-format off
inline constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
// clang-format on

// The byte 80..9F that stands for `c` in the table, 0 when none does.
constexpr unsigned char Cp1252HighByte(char32_t c)
{
    for (int i = 0; i < 32; ++i)
        if (Cp1252High[i] == c)
            return static_cast<unsigned char>(0x80 + i);
    return 0;
}
