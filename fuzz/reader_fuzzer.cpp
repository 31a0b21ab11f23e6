// Parses arbitrary bytes as a record stream. Failures must be the
// framework's exceptions; anything else (another exception, a crash, a
// read past the data, a backward move) is a finding. The reader reads a
// plain memory stream in place and any other stream through its calls: the
// two must come to the same end.

#include "fuzz/reader_handler.h"

#include "framework/stream/Stream.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Aborts on a move backwards other than the header check's return to the
// start, and on any seek beyond the end.
class WatchedStream : public TMemoryStream
{
public:
    using TMemoryStream::TMemoryStream;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        int64_t before = Position();
        int64_t after = TMemoryStream::Seek(offset, origin);
        if ((after < before && after != 0) || after > Size())
            std::abort();
        return after;
    }
};

struct TOutcome
{
    std::string Error;
    bool Result = false;
    bool Torn = false;
    int64_t GoodEnd = 0;
    int64_t Position = 0;
    int FoldingEnds = 0;
    int32_t Version = 0;
    int32_t SubVersion = 0;
    uint8_t Checksum = 0;

    bool operator==(const TOutcome &other) const = default;
};

TOutcome ParseAll(TMemoryStream &stream, size_t size)
{
    TOutcome outcome;
    TLumiReader reader;
    reader.SetOnFoldingEnd([&](TLumiReader &, uint8_t, bool) { ++outcome.FoldingEnds; });
    try {
        outcome.Result =
            reader.Parse(stream, [](int32_t type, TLumiReader &r) { fuzz::Handle(type, r, 0); });
        if (reader.TailTorn() &&
            (reader.GoodEnd() < 0 || reader.GoodEnd() > static_cast<int64_t>(size)))
            std::abort();
    } catch (const Exception &e) {
        // The framework's own error: expected for bad input.
        outcome.Error = e.what();
    }
    if (stream.Position() > static_cast<int64_t>(size))
        std::abort();
    outcome.Torn = reader.TailTorn();
    outcome.GoodEnd = reader.GoodEnd();
    outcome.Position = stream.Position();
    outcome.Version = reader.Version();
    outcome.SubVersion = reader.SubVersion();
    outcome.Checksum = reader.Checksum();
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    WatchedStream watched(std::vector<uint8_t>(data, data + size));
    TMemoryStream plain(std::vector<uint8_t>(data, data + size));
    if (!(ParseAll(watched, size) == ParseAll(plain, size)))
        std::abort();
    return 0;
}
