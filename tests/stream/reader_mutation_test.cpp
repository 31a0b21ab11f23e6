// Damaged files, made by mutating files the writer wrote: the reader may
// only fail with the framework's error, must stay inside the data and must
// never move backwards (except the header check's return to the start).

#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiWriter.h"
#include "framework/stream/Stream.h"
#include "stream_bytes.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Performs every seek but flags one that lands past the end, or that moves backwards to anywhere
// but position 0.
class WatchedStream : public TMemoryStream
{
public:
    using TMemoryStream::TMemoryStream;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        int64_t before = Position();
        int64_t after = TMemoryStream::Seek(offset, origin);
        if ((after < before && after != 0) || after > Size())
            bad = true;
        return after;
    }
    bool bad = false;
};

// A small file holding every record kind, with or without checksums, used as the seed for
// mutations.
Bytes Sample(bool checksum)
{
    TMemoryStream out;
    TLumiWriter w;
    w.SetUseChecksum(checksum);
    w.SetStream(&out);
    w.WriteHeader();
    w.WriteInt(kInt, 8);
    w.BeginFolding(kFolding);
    w.WriteString(kString, "abc");
    w.BeginGroup(kGroup);
    w.WriteDouble(kDouble, 1.5);
    const uint8_t b[] = {1, 2, 3};
    w.WriteBuffer(kBuffer, b, 3);
    w.EndGroup();
    w.WriteBool(kBool, false);
    w.EndFolding();
    w.BeginGroup(kRaw);
    int32_t v = 9;
    w.WriteData(&v, 4);
    w.EndGroup();
    w.EndHeader();
    return out.Bytes();
}

TEST(ReaderMutation, DamagedFilesFailOnlyWithTheFrameworkError)
{
    // A fixed seed makes every round repeat exactly from run to run.
    std::mt19937 random(20261215);
    const Bytes seeds[] = {Sample(true), Sample(false)};
    int failures = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes b = seeds[round % 2];
        std::uniform_int_distribution<int> kind(0, 3);
        // Rounds alternate between the checksummed and the plain seed and apply one to four edits
        // each.
        int edits = 1 + round % 4;
        for (int e = 0; e < edits && !b.empty(); ++e) {
            std::uniform_int_distribution<size_t> at(0, b.size() - 1);
            switch (kind(random)) {
            case 0: // a random byte
                b[at(random)] = static_cast<uint8_t>(random());
                break;
            case 1: // a size word set to an extreme
            {
                // Rounded down to a multiple of four; the overwritten word may still be a type, a
                // size or data.
                size_t i = at(random) & ~size_t{3};
                int32_t extremes[] = {-1, -8, 0x7FFFFFFF, static_cast<int32_t>(0x80000000), 0, 1};
                int32_t x = extremes[random() % 6];
                // A word at the very end is written only as far as the data goes.
                for (int k = 0; k < 4 && i + k < b.size(); ++k)
                    b[i + k] = static_cast<uint8_t>(static_cast<uint32_t>(x) >> (8 * k));
                break;
            }
            case 2: // cut short
                b.resize(at(random));
                break;
            default: // a byte removed
                b.erase(b.begin() + static_cast<long>(at(random)));
            }
        }
        WatchedStream in(b);
        TLumiReader r;
        RecordLog log;
        try {
            r.Parse(in, log.Handler());
        } catch (const Exception &) {
            ++failures;
        }
        // Checked after each round, whether the parse threw or not: no seek went astray and the
        // position never passed the end.
        ASSERT_FALSE(in.bad) << "round " << round;
        ASSERT_LE(in.Position(), in.Size()) << "round " << round;
        // GoodEnd must lie within the data whenever a torn tail is reported.
        if (r.TailTorn()) {
            ASSERT_LE(r.GoodEnd(), in.Size());
        }
    }
    // At least one damaged file must be rejected, which shows the mutations do reach the reader's
    // checks.
    EXPECT_GT(failures, 0);
}

TEST(ReaderMutation, RandomBytes)
{
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        // Up to 199 bytes, mostly values 0 to 7, so small types and sizes are common.
        Bytes b(random() % 200);
        for (auto &x : b)
            x = static_cast<uint8_t>(random() % 4 == 0 ? random() : random() % 8);
        // Every third round starts with the word 1, so the header checks run too.
        if (round % 3 == 0 && b.size() >= 4)
            b[0] = 1, b[1] = b[2] = b[3] = 0;
        WatchedStream in(b);
        TLumiReader r;
        RecordLog log;
        try {
            // Any framework error is allowed here; only the seeks are checked.
            r.Parse(in, log.Handler());
        } catch (const Exception &) {
        }
        ASSERT_FALSE(in.bad) << "round " << round;
    }
}

} // namespace
