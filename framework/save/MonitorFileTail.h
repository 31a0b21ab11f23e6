#pragma once

// The one rule by which the records appended after a monitor data file's
// header are judged: whole, a torn tail that the next append may cut, or
// damage that nothing may touch. Only what is plainly an interrupted append
// counts as torn, so a flipped bit can never make the collector cut good
// values off.

#include <cstdint>

// The records of the collector, value (220) and record delimiter (85): the
// only thing it ever appends.
constexpr int64_t AppendedRecordBytes = 26;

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

// Judges bytes[from, size). Torn is either fewer than AppendedRecordBytes
// after the last whole record that begin like a value or delimiter record,
// or a run of zero bytes that ends the file after the last record of a
// non-zero type (what some file systems leave after a power loss). Any
// other record that runs past the end, or a negative Size, is damage.
// `from` is the end of the header (the reserve's payload) or any later
// position where a whole record ends.
TTailVerdict JudgeAppendedRecords(const uint8_t *bytes, int64_t size, int64_t from);
