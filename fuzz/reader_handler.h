#pragma once

// The record handler both the fuzz target and its seed generator agree on:
// record types choose the reader operation, so mutated files reach every
// operation of the reader.

#include "framework/stream/LumiReader.h"

#include <cstdint>

namespace fuzz {

enum : int32_t {
    kFolding = 100,
    kGroup = 101,
    kInt = 2,
    kBool = 3,
    kDouble = 4,
    kString = 5,
    kBuffer = 6, // 3 bytes
    kRaw = 7,    // raw block of an Int32 and a Double
    kStringHeader = 8,
    kObject = 102, // folding that carries a current object
    kStop = 205,
    kAllowTorn = 206, // what follows may end in a torn record
};

inline void Handle(int32_t type, TLumiReader &r, int depth)
{
    int32_t op = type;
    if (op != kFolding && op != kGroup && op != kObject && op != kStop && op != kAllowTorn &&
        (op < 2 || op > 8))
        op = static_cast<int32_t>(static_cast<uint32_t>(type) % 12);
    switch (op) {
    case kFolding:
    case 0:
        r.BeginFolding(type);
        break;
    case kObject:
    case 1:
        r.BeginFolding(type);
        r.SetCurrentObject(reinterpret_cast<TObject *>(&r));
        (void)r.CurrentObject();
        break;
    case kGroup:
    case 9: {
        if (depth > 64) {
            r.Skip();
            break;
        }
        int32_t size = r.ReadSize();
        r.EnterGroup(size);
        int64_t end = r.Position() + size;
        while (r.Position() < end && !r.Stopped())
            Handle(r.ReadRecordType(), r, depth + 1);
        if (!r.Stopped())
            r.LeaveGroup();
        break;
    }
    case kInt:
        (void)r.ReadInt();
        break;
    case kBool:
        (void)r.ReadBool();
        break;
    case kDouble:
        (void)r.ReadDouble();
        break;
    case kString:
        (void)r.ReadString();
        break;
    case kBuffer: {
        uint8_t b[3];
        r.ReadBuffer(b, 3);
        break;
    }
    case kRaw: {
        r.BeginRawBlock(r.ReadSize());
        int32_t i;
        double d;
        r.ReadData(&i, 4);
        r.ReadData(&d, 8);
        r.EndRawBlock();
        break;
    }
    case kStringHeader: {
        int32_t size, charSize;
        r.ReadStringHeader(size, charSize);
        break;
    }
    case kStop:
        r.Stop();
        break;
    case kAllowTorn:
        r.AllowTornTail();
        r.Skip();
        break;
    default:
        r.Skip();
    }
}

} // namespace fuzz
