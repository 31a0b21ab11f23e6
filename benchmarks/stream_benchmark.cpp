// Writes and reads 1,000,000 value records and prints the throughput of
// each: the monitor data file's appended value foldings (no checksums), and
// Double records inside a checksummed header folding.
//
//   build/bin/stream_benchmark [records]

#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiWriter.h"
#include "framework/stream/Stream.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// The folding type that MonitorValues writes for each value record. Its reader handles only this
// type and skips all others.
constexpr int32_t kValue = 220;
// The record type of each Double that ChecksummedDoubles writes inside the header folding.
constexpr int32_t kDouble = 4;

// Measures wall-clock time on the steady clock, so a change to the system clock during the run
// cannot shorten or stretch the result.
double Seconds(const std::function<void()> &work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Throughput is bytes / 1e6 / seconds. For example, 26,000,000 bytes in 0.5 s prints 52.0 MB/s,
// 26.0 MB and 0.500 s.
void Report(const char *what, int64_t bytes, double seconds, int64_t records)
{
    std::printf("%-34s %10.1f MB/s  (%lld records, %.1f MB, %.3f s)\n", what,
                static_cast<double>(bytes) / 1e6 / seconds, static_cast<long long>(records),
                static_cast<double>(bytes) / 1e6, seconds);
}

// Only the write loop and the parse are timed. The header is written and ended beforehand, yet its
// bytes are still in file.Size(), so the reported size covers the whole stream.
void MonitorValues(int64_t count)
{
    TMemoryStream file;
    TLumiWriter writer;
    writer.SetStream(&file);
    writer.WriteHeader();
    writer.EndHeader();
    double written = Seconds([&] {
        for (int64_t i = 0; i < count; ++i) {
            // The index cycles through 0..15 and y through 0.0..99.9 in steps of 0.1. For example,
            // i = 1234 gives index 2 and y = 23.4.
            uint16_t index = static_cast<uint16_t>(i % 16);
            double x = 46000.0 + static_cast<double>(i) / 8640.0;
            double y = static_cast<double>(i % 1000) * 0.1;
            // Each record is one folding with 18 payload bytes: 2 for the index and 8 each for x
            // and y.
            writer.BeginFolding(kValue);
            writer.WriteData(&index, 2);
            writer.WriteData(&x, 8);
            writer.WriteData(&y, 8);
            writer.EndFolding();
        }
    });
    Report("write value foldings (plain)", file.Size(), written, count);

    TLumiReader reader;
    int64_t seen = 0;
    double sum = 0;
    double read = Seconds([&] {
        // The callback runs once per record that Parse meets. A type other than kValue must be
        // skipped so that parsing moves past it.
        reader.Parse(file, [&](int32_t type, TLumiReader &r) {
            if (type != kValue) {
                r.Skip();
                return;
            }
            // A raw block is opened with the size the folding states, the three fields are read
            // inside it, and it is closed again before the next record.
            r.BeginRawBlock(r.ReadSize());
            uint16_t index;
            double x, y;
            r.ReadData(&index, 2);
            r.ReadData(&x, 8);
            r.ReadData(&y, 8);
            r.EndRawBlock();
            sum += y;
            ++seen;
        });
    });
    // A short count is only reported on stderr. The throughput line below is still printed, with
    // the number of records actually seen.
    if (seen != count)
        std::fprintf(stderr, "read %lld of %lld records\n", static_cast<long long>(seen),
                     static_cast<long long>(count));
    Report("read value foldings (plain)", file.Size(), read, seen);
}

void ChecksummedDoubles(int64_t count)
{
    TMemoryStream file;
    TLumiWriter writer;
    // Checksums are turned on before anything is written. Every Double goes inside the header
    // folding, so WriteHeader and EndHeader fall inside the timed part.
    writer.SetUseChecksum(true);
    writer.SetStream(&file);
    double written = Seconds([&] {
        writer.WriteHeader();
        for (int64_t i = 0; i < count; ++i)
            writer.WriteDouble(kDouble, static_cast<double>(i));
        writer.EndHeader();
    });
    Report("write Double records (checksummed)", file.Size(), written, count);

    TLumiReader reader;
    int64_t seen = 0;
    bool ok = false;
    double read = Seconds([&] {
        // The result of Parse is what the message below reports as the checksum verdict.
        ok = reader.Parse(file, [&](int32_t type, TLumiReader &r) {
            if (type == kDouble) {
                (void)r.ReadDouble();
                ++seen;
            } else {
                r.Skip();
            }
        });
    });
    if (!ok || seen != count)
        std::fprintf(stderr, "checksum %s, read %lld of %lld records\n", ok ? "ok" : "failed",
                     static_cast<long long>(seen), static_cast<long long>(count));
    Report("read Double records (checksummed)", file.Size(), read, seen);
}

} // namespace

int main(int argc, char **argv)
{
    // atoll returns 0 for text that is not a number, so an argument such as "abc", "0" or "-5"
    // falls back to 1,000,000 records.
    int64_t count = argc > 1 ? std::atoll(argv[1]) : 1000000;
    if (count <= 0)
        count = 1000000;
    // The two runs are sequential and each uses its own memory stream, so neither one's data
    // affects the other.
    MonitorValues(count);
    ChecksummedDoubles(count);
    return 0;
}
