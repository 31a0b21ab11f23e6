#pragma once

// Helpers for the stream tests: byte sequences spelled out by hand, and a
// record handler that logs what it reads.

#include "framework/stream/LumiReader.h"
#include "framework/stream/Stream.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Little-endian building blocks.
class ByteBuilder
{
public:
    ByteBuilder &Int(int32_t v)
    {
        auto u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
        return *this;
    }
    ByteBuilder &Raw(std::initializer_list<uint8_t> list)
    {
        bytes.insert(bytes.end(), list);
        return *this;
    }
    ByteBuilder &Text(const std::string &s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    ByteBuilder &Append(const Bytes &b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    Bytes bytes;
};

inline uint8_t Sum(const Bytes &b, size_t from, size_t to)
{
    unsigned s = 0;
    for (size_t i = from; i < to; ++i)
        s += b[i];
    return static_cast<uint8_t>(s);
}

// Record types of the test layout the logging handler understands.
enum : int32_t {
    kFolding = 100, // folding: entered, Parse closes it
    kGroup = 101,   // group: read and left by the handler itself
    kInt = 2,
    kBool = 3,
    kDouble = 4,
    kString = 5,
    kBuffer = 6, // 3 bytes
    kRaw = 7,    // raw block holding one Int32 (surplus skipped)
};

// Logs every record as text; unknown types are skipped.
struct RecordLog
{
    std::vector<std::string> lines;

    void Handle(int32_t type, TLumiReader &r)
    {
        switch (type) {
        case kFolding:
            lines.push_back("folding");
            r.BeginFolding(type);
            break;
        case kGroup: {
            int32_t size = r.ReadSize();
            r.EnterGroup(size);
            int64_t end = r.Position() + size;
            lines.push_back("group");
            while (r.Position() < end)
                Handle(r.ReadRecordType(), r);
            r.LeaveGroup();
            lines.push_back("end group");
            break;
        }
        case kInt:
            lines.push_back("int " + std::to_string(r.ReadInt()));
            break;
        case kBool:
            lines.push_back("bool " + std::to_string(r.ReadBool()));
            break;
        case kDouble:
            lines.push_back("double " + std::to_string(r.ReadDouble()));
            break;
        case kString:
            lines.push_back("string " + r.ReadString());
            break;
        case kBuffer: {
            uint8_t b[3];
            r.ReadBuffer(b, 3);
            lines.push_back("buffer " + std::to_string(b[0]) + "," + std::to_string(b[1]) + "," +
                            std::to_string(b[2]));
            break;
        }
        case kRaw: {
            r.BeginRawBlock(r.ReadSize());
            int32_t v = 0;
            r.ReadData(&v, 4);
            r.EndRawBlock();
            lines.push_back("raw " + std::to_string(v));
            break;
        }
        default:
            lines.push_back("skip " + std::to_string(type));
            r.Skip();
        }
    }

    TRecordEvent Handler()
    {
        return [this](int32_t type, TLumiReader &r) { Handle(type, r); };
    }
};
