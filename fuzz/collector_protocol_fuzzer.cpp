// libFuzzer entry over the collector's MLLP framing and HL7 field readers.
// The first byte also picks the size of the reads the input is cut into
// (it stays part of the stream, so framed seeds keep their start byte);
// every cut message line goes through the segment readers. Seeds:
// tests/collector/common/data/*.hl7.
//
// Built by hand with (one line, from the repository root):
// clang-format off
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. fuzz/collector_protocol_fuzzer.cpp collector/protocol/MllpFramer.cpp collector/protocol/Hl7Fields.cpp collector/protocol/Hl7Segments.cpp -o collector_protocol_fuzzer
// clang-format on

#include "collector/protocol/Hl7Fields.h"
#include "collector/protocol/Hl7Segments.h"
#include "collector/protocol/MllpFramer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

void ReadLine(const std::string &line)
{
    (void)GetSegmentType(line);
    for (int n = -1; n <= 16; ++n) {
        (void)GetField(line, n);
        (void)GetComponent(line, n);
        (void)GetSubComponent(line, n);
    }
    (void)MshVersionId(line);
    (void)ReadPid(line);
    (void)ObrTimeText(line);
    const TObxValue obx = ReadObx(line, line.size() % 2 ? ',' : '.');
    (void)ParameterCaption(obx.Label, obx.ValueText, obx.Unit);
    (void)HexToInt(line);
    (void)ObxValueToFloat(line);
    (void)RelayLine(line, 0, 1);
}

// Every cut line goes through the segment readers.
class TLineReader final : public IFramerListener
{
public:
    void Message(const std::vector<std::string> &lines) override
    {
        for (const std::string &line : lines)
            ReadLine(line);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t chunk = 1 + data[0] * 17u;
    const std::string_view input(reinterpret_cast<const char *>(data), size);

    TMllpFramer framer;
    TLineReader reader;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        framer.Read(input.substr(at, chunk), reader);
        if (framer.ReceiveBuffer().size() > TMllpFramer::MaxPendingBytes)
            __builtin_trap();
        // A link lost between two reads: nothing after the last whole frame
        // may stay, and what is reported is the tail from a start byte on.
        if ((data[0] & 1) && (at / chunk) % 3 == 1) {
            const std::string before(framer.ReceiveBuffer());
            const std::size_t dropped = framer.DropUnfinishedFrame();
            const std::string_view rest = framer.ReceiveBuffer();
            const std::string_view gone = std::string_view(before).substr(rest.size());
            if (before.compare(0, rest.size(), rest) != 0 ||
                (!rest.empty() && !rest.ends_with("\x1c\r")) ||
                gone.find("\x1c\r") != std::string_view::npos || dropped > gone.size() ||
                (dropped > 0 && gone[gone.size() - dropped] != '\x0b'))
                __builtin_trap();
        }
    }
    ReadLine(std::string(input));
    return 0;
}
