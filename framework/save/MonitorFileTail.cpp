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

TTailVerdict JudgeAppendedRecords(TRecordSource &source, int64_t size, int64_t from,
                                  const std::vector<TRecordRun> &known)
{
    int64_t position = from;
    // Where the last record of a non-zero type ends, and whether every byte
    // after it is zero so far: records of type 0 and Size 0 are eight zero
    // bytes, any other Size is not zero.
    int64_t lastRecordEnd = from;
    bool zerosSinceLast = true;
    bool onlyValues = true;
    const uint8_t *window = nullptr;
    int64_t windowStart = 0;
    int64_t windowEnd = 0;
    auto run = known.begin();
    while (position < size) {
        if (size - position < RecordHeaderBytes)
            break;
        while (run != known.end() && run->Start < position)
            ++run;
        if (run != known.end() && run->Start == position && run->End > position &&
            run->End <= size) {
            // Walked already: whole values and end marks.
            position = run->End;
            lastRecordEnd = position;
            zerosSinceLast = true;
            ++run;
            continue;
        }
        if (position + RecordHeaderBytes > windowEnd) {
            int64_t available = 0;
            window = source.Bytes(position, RecordHeaderBytes, available);
            windowStart = position;
            windowEnd = position + available;
        }
        // The collector's records, nearly all there is, at one compare each
        // while the window holds their headers.
        if (IsAppendedRecordHeader(window + (position - windowStart)) &&
            size - position >= AppendedRecordBytes) {
            const int64_t last =
                std::min(windowEnd - RecordHeaderBytes, size - AppendedRecordBytes);
            const int64_t knownStart = run != known.end() ? run->Start : size;
            do
                position += AppendedRecordBytes;
            while (position <= last && position != knownStart &&
                   IsAppendedRecordHeader(window + (position - windowStart)));
            lastRecordEnd = position;
            zerosSinceLast = true;
            continue;
        }
        const uint8_t *header = window + (position - windowStart);
        const int32_t type = IntAt(header, 0);
        const int32_t recordSize = IntAt(header, 4);
        if (recordSize < 0)
            return {TTailState::Damaged, position};
        if (recordSize > size - position - RecordHeaderBytes)
            break;
        position += RecordHeaderBytes + int64_t{recordSize};
        if (type != 0) {
            lastRecordEnd = position;
            zerosSinceLast = true;
        } else if (recordSize != 0) {
            zerosSinceLast = false;
        }
        if (type != 0 && type != 220 && type != 85)
            onlyValues = false;
    }
    // What follows the last whole record: a record's start, or fewer bytes
    // than a header. Past a record that runs beyond the end they are not
    // all zero, for its Size is not.
    const int64_t rest = size - position;
    const uint8_t *restBytes = nullptr;
    if (rest > 0 && rest < AppendedRecordBytes) {
        int64_t available = 0;
        restBytes = source.Bytes(position, rest, available);
    }
    const bool restZero = rest == 0 || (restBytes && AllZero(restBytes, 0, rest));
    if (lastRecordEnd < size && zerosSinceLast && restZero)
        return {TTailState::Torn, lastRecordEnd, onlyValues};
    if (position >= size)
        return {TTailState::Whole, size, onlyValues};
    if (restBytes && BeginsLikeAppendedRecord(restBytes, rest))
        return {TTailState::Torn, position, onlyValues};
    return {TTailState::Damaged, position, false};
}

TTailVerdict JudgeAppendedRecords(const uint8_t *bytes, int64_t size, int64_t from,
                                  const std::vector<TRecordRun> &known)
{
    TMemorySource source(bytes, size);
    return JudgeAppendedRecords(source, size, from, known);
}
