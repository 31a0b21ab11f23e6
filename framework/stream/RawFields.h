/*
 * Helpers that pair the writer's WriteData with the reader's ReadData for untyped fields. Ints
 * travel as four bytes and doubles as their eight IEEE bytes, with no record type or Size, so
 * fields must be read back in the order they were written.
 */
#pragma once

// Payloads laid out field by field (points, values, packed data) hold
// little-endian fields whatever the host's byte order.

#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiWriter.h"

#include <cstdint>
#include <cstring>

inline void WriteRawInt(TLumiWriter &writer, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    writer.WriteData(bytes, 4);
}

inline void WriteRawDouble(TLumiWriter &writer, double value)
{
    uint64_t v = 0;
    // memcpy moves the double's bits unchanged into an integer, so they can be split into bytes
    // without any numeric conversion.
    std::memcpy(&v, &value, 8);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(v >> (8 * i));
    writer.WriteData(bytes, 8);
}

inline int32_t ReadRawInt(TLumiReader &reader)
{
    uint8_t b[4] = {};
    reader.ReadData(b, 4);
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                uint32_t(b[3]) << 24);
}

inline double ReadRawDouble(TLumiReader &reader)
{
    uint8_t b[8] = {};
    reader.ReadData(b, 8);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(b[i]) << (8 * i);
    double d = 0;
    // Copies the rebuilt bits back unchanged, so a written double reads back bit for bit.
    std::memcpy(&d, &v, 8);
    return d;
}
