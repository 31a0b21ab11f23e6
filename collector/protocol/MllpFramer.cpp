#include "collector/protocol/MllpFramer.h"

#include <algorithm>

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
        EndSearchFrom = EndSearchFrom > Head ? EndSearchFrom - Head : 0;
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
    EndSearchFrom = 0;
    if (Buffer.capacity() > MaxKeptCapacity)
        Buffer.shrink_to_fit();
}

std::size_t TMllpFramer::DropUnfinishedFrame()
{
    const std::string_view pending = ReceiveBuffer();
    const std::size_t lastEnd = pending.rfind(FrameEnd);
    const std::size_t keep = lastEnd == std::string_view::npos ? 0 : lastEnd + FrameEnd.size();
    const std::size_t start = pending.find(StartBlock, keep);
    // Text between frames (lifetick carriage returns) stays: it joins no
    // frame, and the next frame's cut takes it away.
    if (start == std::string_view::npos)
        return 0;
    const std::size_t dropped = pending.size() - start;
    Buffer.resize(Head + start);
    if (KnownStart != std::string::npos && KnownStart >= Buffer.size())
        KnownStart = std::string::npos;
    EndSearchFrom = std::min(EndSearchFrom, Buffer.size());
    Compact();
    return dropped;
}

TFramerReadResult TMllpFramer::Read(std::string_view received, IFramerListener &listener)
{
    TFramerReadResult result;
    result.BacklogDropped = Append(received);
    for (;;) {
        if (Head < Buffer.size())
            listener.BufferNotEmpty();

        // Every position is read from the members anew at each turn: a
        // handler may have run a nested read on this framer.
        const std::size_t end = Buffer.find(FrameEnd, std::max(Head, EndSearchFrom));
        if (end == std::string::npos) {
            const std::size_t pending = Buffer.size() - Head;
            if (pending > MaxPendingBytes) {
                Clear();
                result.BufferDropped = true;
                listener.OversizeDropped(pending);
            } else {
                // The last two bytes may begin a frame end.
                EndSearchFrom = Buffer.size() >= FrameEnd.size() - 1
                                    ? Buffer.size() - (FrameEnd.size() - 1)
                                    : 0;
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

        // A frame never holds a start byte: the last one before the end
        // starts this frame, and every earlier one began a frame that never
        // ended (a link cut mid-message).
        std::size_t start = KnownStart;
        std::size_t unfinishedFrames = 0;
        if (start < end) {
            start = Buffer.rfind(StartBlock, end);
            for (std::size_t at = KnownStart; at < start; at = Buffer.find(StartBlock, at + 1))
                ++unfinishedFrames;
        }
        const std::size_t unfinishedBytes = start - KnownStart;

        // Without the start byte, with the carriage return of the last
        // segment; empty when the start byte lies behind the end.
        std::vector<std::string> lines;
        if (start < end)
            lines = SplitSegmentLines(std::string_view(Buffer).substr(start + 1, end - start));
        // Whatever stood before the start byte goes with the frame.
        Head = end + FrameEnd.size();
        EndSearchFrom = Head;
        if (KnownStart < Head)
            KnownStart = std::string::npos;
        ++result.FramesCut;

        if (unfinishedFrames > 0)
            listener.UnfinishedDropped(unfinishedFrames, unfinishedBytes);
        listener.FrameCut();
        listener.Message(lines);
    }
}
