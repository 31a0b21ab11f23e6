#include "framework/save/MonitorFileTail.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int64_t RecordHeaderBytes = 8;

int32_t IntAt(const uint8_t *bytes, int64_t at)
{
    uint32_t u = 0;
    for (int i = 3; i >= 0; --i)
        u = u << 8 | bytes[at + i];
    return static_cast<int32_t>(u);
}

bool AllZero(const uint8_t *bytes, int64_t from, int64_t to)
{
    return std::all_of(bytes + from, bytes + to, [](uint8_t b) { return b == 0; });
}

// The first bytes of a value or delimiter record: type, then Size 18.
bool BeginsLikeAppendedRecord(const uint8_t *bytes, int64_t count)
{
    static const uint8_t value[RecordHeaderBytes] = {0xDC, 0, 0, 0, 18, 0, 0, 0};
    static const uint8_t delimiter[RecordHeaderBytes] = {0x55, 0, 0, 0, 18, 0, 0, 0};
    const size_t n = static_cast<size_t>(std::min(count, RecordHeaderBytes));
    return std::memcmp(bytes, value, n) == 0 || std::memcmp(bytes, delimiter, n) == 0;
}

} // namespace

TTailVerdict JudgeAppendedRecords(const uint8_t *bytes, int64_t size, int64_t from)
{
    int64_t position = from;
    // Where the last record of a non-zero type ends.
    int64_t lastRecordEnd = from;
    bool onlyValues = true;
    while (position < size) {
        if (size - position < RecordHeaderBytes)
            break;
        const int32_t type = IntAt(bytes, position);
        const int32_t recordSize = IntAt(bytes, position + 4);
        if (recordSize < 0)
            return {TTailState::Damaged, position};
        if (recordSize > size - position - RecordHeaderBytes)
            break;
        position += RecordHeaderBytes + int64_t{recordSize};
        if (type != 0)
            lastRecordEnd = position;
        if (type != 0 && type != 220 && type != 85)
            onlyValues = false;
    }
    if (lastRecordEnd < size && AllZero(bytes, lastRecordEnd, size))
        return {TTailState::Torn, lastRecordEnd, onlyValues};
    if (position >= size)
        return {TTailState::Whole, size, onlyValues};
    if (size - position < AppendedRecordBytes &&
        BeginsLikeAppendedRecord(bytes + position, size - position))
        return {TTailState::Torn, position, onlyValues};
    return {TTailState::Damaged, position, false};
}
