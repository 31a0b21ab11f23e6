#include "collector/MllpFramer.h"

namespace {

constexpr char StartBlock = 0x0B;
constexpr char SegmentEnd = 0x0D;
// The carriage return of the last segment, then the end block: the only
// way a frame end is recognised.
constexpr std::string_view FrameEnd = "\x0D\x1C\x0D";

// A buffer that once held a huge read gives its memory back.
constexpr std::size_t MaxKeptCapacity =
    2 * (TMllpFramer::MaxPendingBytes + TMllpFramer::ReadChunkBytes);

// The counters wrap like the 32-bit integers they are shown as.
std::int32_t Incremented(std::int32_t count)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + 1u);
}

} // namespace

std::vector<std::string> SplitSegmentLines(std::string_view message)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = message.find(SegmentEnd); end != std::string_view::npos;
         end = message.find(SegmentEnd, start)) {
        lines.emplace_back(message.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string_view TMllpFramer::ReceiveBuffer() const
{
    return std::string_view(Buffer).substr(Head);
}

bool TMllpFramer::Append(std::string_view received)
{
    Compact();
    bool dropped = false;
    if (Buffer.size() > MaxBacklogBytes) {
        Clear();
        dropped = true;
    }
    Buffer.append(received);
    return dropped;
}

void TMllpFramer::Compact()
{
    if (Head > 0) {
        Buffer.erase(0, Head);
        if (KnownStart != std::string::npos)
            KnownStart -= Head;
        Head = 0;
    }
    if (Buffer.capacity() > MaxKeptCapacity && Buffer.size() <= MaxKeptCapacity / 2)
        Buffer.shrink_to_fit();
}

void TMllpFramer::Clear()
{
    Buffer.clear();
    Head = 0;
    KnownStart = std::string::npos;
    if (Buffer.capacity() > MaxKeptCapacity)
        Buffer.shrink_to_fit();
}

TFramerReadResult TMllpFramer::Read(std::string_view received, const TFramerEvents &events)
{
    TFramerReadResult result;
    result.BacklogDropped = Append(received);
    for (;;) {
        if (Head < Buffer.size() && events.BufferNotEmpty)
            events.BufferNotEmpty();

        // Every position is read from the members anew at each turn: a
        // handler may have run a nested read on this framer.
        const std::size_t end = Buffer.find(FrameEnd, Head);
        if (end == std::string::npos) {
            if (Buffer.size() - Head > MaxPendingBytes) {
                Clear();
                result.BufferDropped = true;
            } else {
                Compact();
            }
            StopPosExits = Incremented(StopPosExits);
            result.Exit = TFramerExit::StopPos;
            result.Count = StopPosExits;
            result.LabelText = "StopPosExitCount = " + std::to_string(StopPosExits);
            return result;
        }

        if (KnownStart == std::string::npos || KnownStart < Head)
            KnownStart = Buffer.find(StartBlock, Head);
        if (KnownStart == std::string::npos) {
            Clear();
            result.BufferDropped = true;
            StartPosExits = Incremented(StartPosExits);
            result.Exit = TFramerExit::StartPos;
            result.Count = StartPosExits;
            result.LabelText = "StartPosExitCount = " + std::to_string(StartPosExits);
            return result;
        }

        // Without the start byte, with the carriage return of the last
        // segment; empty when the start byte lies behind the end.
        std::vector<std::string> lines;
        if (KnownStart < end)
            lines = SplitSegmentLines(
                std::string_view(Buffer).substr(KnownStart + 1, end - KnownStart));
        // Whatever stood before the start byte goes with the frame.
        Head = end + FrameEnd.size();
        if (KnownStart < Head)
            KnownStart = std::string::npos;
        ++result.FramesCut;

        if (events.FrameCut)
            events.FrameCut();
        if (events.Message)
            events.Message(lines);
    }
}
