// Parses arbitrary bytes as a record stream. Failures must be the
// framework's exceptions; anything else (another exception, a crash, a
// read past the data, a backward move) is a finding.

#include "fuzz/reader_handler.h"

#include "framework/stream/Stream.h"

#include <cstdlib>
#include <cstring>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    WatchedStream stream(std::vector<uint8_t>(data, data + size));
    TLumiReader reader;
    int foldingEnds = 0;
    reader.SetOnFoldingEnd([&](TLumiReader &, uint8_t, bool) { ++foldingEnds; });
    try {
        reader.Parse(stream, [](int32_t type, TLumiReader &r) { fuzz::Handle(type, r, 0); });
        if (reader.TailTorn() &&
            (reader.GoodEnd() < 0 || reader.GoodEnd() > static_cast<int64_t>(size)))
            std::abort();
    } catch (const Exception &) {
        // The framework's own error: expected for bad input.
    }
    if (stream.Position() > static_cast<int64_t>(size))
        std::abort();
    return 0;
}
