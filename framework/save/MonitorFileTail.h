#pragma once

// The one rule by which the records appended after a monitor data file's
// header are judged: whole, a torn tail that the next append may cut, or
// damage that nothing may touch. Only what is plainly an interrupted append
// counts as torn, so a flipped bit can never make the collector cut good
// values off.

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

// The records of the collector, value (220) and record delimiter (85): the
// only thing it ever appends.
constexpr int64_t AppendedRecordBytes = 26;

// Whether the 8 bytes at `bytes` are the header of a value or delimiter
// record: its type, then Size 18, compared as one word.
inline bool IsAppendedRecordHeader(const uint8_t *bytes)
{
    // The eight little-endian bytes as this machine reads them in one load.
    constexpr auto native = [](uint64_t littleEndian) {
        if constexpr (std::endian::native == std::endian::big) {
            uint64_t swapped = 0;
            for (int i = 0; i < 8; ++i)
                swapped = swapped << 8 | (littleEndian >> (8 * i) & 0xFF);
            return swapped;
        }
        return littleEndian;
    };
    constexpr uint64_t Value = native(220 | uint64_t{18} << 32);
    constexpr uint64_t Delimiter = native(85 | uint64_t{18} << 32);
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word == Value || word == Delimiter;
}

enum class TTailState { Whole, Torn, Damaged };

struct TTailVerdict
{
    TTailState State = TTailState::Whole;
    // Whole: the file's end. Torn: where the complete records end, the
    // length the file is cut to. Damaged: where the record that cannot be
    // read starts.
    int64_t GoodEnd = 0;
    // Whole or Torn: every record before GoodEnd is a value (220), a record
    // delimiter (85) or zeros, so reading them makes no object but points.
    bool OnlyValues = true;
};

// The bytes of a file, asked for in rising order of position.
class TRecordSource
{
public:
    virtual ~TRecordSource() = default;
    // The bytes from `at` on, at least min(count, the file's end - at) of
    // them, all there are in `available`. Valid until the next call.
    virtual const uint8_t *Bytes(int64_t at, int64_t count, int64_t &available) = 0;
};

// Bytes in memory as a source.
class TMemorySource : public TRecordSource
{
public:
    TMemorySource(const uint8_t *bytes, int64_t size) : bytes_(bytes), size_(size) {}
    explicit TMemorySource(const std::vector<uint8_t> &bytes)
        : TMemorySource(bytes.data(), static_cast<int64_t>(bytes.size()))
    {
    }
    const uint8_t *Bytes(int64_t at, int64_t, int64_t &available) override
    {
        available = size_ - at;
        return bytes_ + at;
    }

private:
    const uint8_t *bytes_;
    int64_t size_;
};

// Bytes [Start, End) of a file known to hold whole value and delimiter
// records (type 220 or 85, Size 18) and nothing else: a judge that has
// walked to Start goes on at End without reading them again.
struct TRecordRun
{
    int64_t Start = 0;
    int64_t End = 0;
};

// Judges the records of a file of `size` bytes from `from` on; each byte is
// asked for once at most. `known` (in rising order) need not be read.
TTailVerdict JudgeAppendedRecords(TRecordSource &source, int64_t size, int64_t from,
                                  const std::vector<TRecordRun> &known = {});
// Judges bytes[from, size). Torn is either fewer than AppendedRecordBytes
// after the last whole record that begin like a value or delimiter record,
// or a run of zero bytes that ends the file after the last record of a
// non-zero type (what some file systems leave after a power loss). Any
// other record that runs past the end, or a negative Size, is damage.
// `from` is the end of the header (the reserve's payload) or any later
// position where a whole record ends.
TTailVerdict JudgeAppendedRecords(const uint8_t *bytes, int64_t size, int64_t from,
                                  const std::vector<TRecordRun> &known = {});
