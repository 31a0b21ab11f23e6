#pragma once

// Writing persisted objects into a record stream and reading them back, as
// the save-file component does: shared by the model tests of several areas.

#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiStreamParser.h"
#include "framework/stream/LumiWriter.h"
#include "framework/stream/Stream.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace persist_test {

using Bytes = std::vector<uint8_t>;

// Little-endian pieces of an expected record.
inline void Int(Bytes &b, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

inline void Dbl(Bytes &b, double v)
{
    uint64_t u = 0;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

inline void Raw(Bytes &b, const std::string &s)
{
    b.insert(b.end(), s.begin(), s.end());
}

// A string record: type, size, character size 1, characters.
inline void Str(Bytes &b, int32_t type, const std::string &s)
{
    Int(b, type);
    Int(b, static_cast<int32_t>(s.size()) + 4);
    Int(b, 1);
    Raw(b, s);
}

// What Save writes, without any header.
template <class TSave> Bytes Written(TSave save, bool checksum = false)
{
    TMemoryStream stream;
    TLumiWriter writer;
    writer.SetUseChecksum(checksum);
    writer.SetStream(&stream);
    save(writer);
    writer.SetStream(nullptr);
    return stream.Bytes();
}

// A whole file: header, what Save writes, end of header.
template <class TSave> Bytes File(TSave save, bool checksum = true)
{
    return Written(
        [&](TLumiWriter &w) {
            w.WriteHeader();
            save(w);
            w.EndHeader();
        },
        checksum);
}

// Depth foldings of one record type, each holding only the next one (the
// innermost is empty), laid out as a file of that nesting holds them.
// Built here rather than by the writer, whose copy per level makes a deep
// nesting take quadratic time.
inline Bytes NestedFoldings(int32_t type, size_t depth, bool checksum)
{
    auto sum = [](int32_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        return static_cast<uint8_t>(u + (u >> 8) + (u >> 16) + (u >> 24));
    };
    const int32_t perLevel = checksum ? 9 : 8;
    Bytes b;
    b.reserve(depth * static_cast<size_t>(perLevel));
    for (size_t level = 0; level < depth; ++level) {
        const auto inner = static_cast<int32_t>(depth - 1 - level);
        Int(b, type);
        Int(b, inner * perLevel + (checksum ? 1 : 0));
    }
    if (!checksum)
        return b;
    // a folding's bytes, its checksum byte included, sum to twice that byte
    uint8_t checksumByte = 0;
    for (size_t level = 0; level < depth; ++level) {
        checksumByte = static_cast<uint8_t>(
            sum(type) + sum(static_cast<int32_t>(level) * perLevel + 1) + 2 * checksumByte);
        b.push_back(checksumByte);
    }
    return b;
}

// Reads a file through the stream parser's generic reader with the given
// registry.
struct ReadResult
{
    bool ChecksumsOK = false;
    std::vector<std::unique_ptr<TObject>> Objects;
};

inline ReadResult ReadObjects(const Bytes &bytes, TPrototypeRegistry &registry)
{
    TMemoryStream stream(bytes);
    TLumiStreamParser parser;
    parser.SetRegistry(&registry);
    ReadResult result;
    result.ChecksumsOK = parser.Parse(stream);
    result.Objects = std::move(parser.Results);
    return result;
}

} // namespace persist_test
