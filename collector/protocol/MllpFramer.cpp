#include "collector/protocol/MllpFramer.h"

#include <algorithm>

namespace {

constexpr char StartBlock = 0x0B;
constexpr char SegmentEnd = 0x0D;
// The end block. The carriage return of the last segment before it belongs
// to the message, and many senders leave it out.
constexpr std::string_view FrameEnd = "\x1C\x0D";

// A buffer that once held a huge read gives its memory back.
constexpr std::size_t MaxKeptCapacity =
    2 * (TMllpFramer::MaxPendingBytes + TMllpFramer::ReadChunkBytes);

// The counters wrap like the 32-bit integers they are shown as.
std::int32_t Incremented(std::int32_t count)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + 1u);
}

// The strings in `lines` keep their memory: a message's lines are put into
// those of the one before. With `tailIsLine`, text after the last 0x0D is
// a line too, and so is an empty message.
void SplitLines(std::string_view message, std::vector<std::string> &lines, bool tailIsLine)
{
    std::size_t count = 0;
    const auto add = [&](std::string_view line) {
        if (count == lines.size())
            lines.emplace_back();
        lines[count++].assign(line);
    };
    std::size_t start = 0;
    for (std::size_t end = message.find(SegmentEnd); end != std::string_view::npos;
         end = message.find(SegmentEnd, start)) {
        add(message.substr(start, end - start));
        start = end + 1;
    }
    if (tailIsLine && (message.empty() || message.back() != SegmentEnd))
        add(message.substr(start));
    lines.resize(count);
}

} // namespace

void SplitSegmentLines(std::string_view message, std::vector<std::string> &lines)
{
    SplitLines(message, lines, false);
}

std::vector<std::string> SplitSegmentLines(std::string_view message)
{
    std::vector<std::string> lines;
    SplitSegmentLines(message, lines);
    return lines;
}

void SplitFrameLines(std::string_view message, std::vector<std::string> &lines)
{
    // The last segment's carriage return may be missing before the end block.
    SplitLines(message, lines, true);
}

TMllpFramer::TLinesInUse::TLinesInUse(TMllpFramer &framer)
    : framer_(framer), Lines([&framer]() -> std::vector<std::string> & {
          if (framer.linesDepth_ == framer.lines_.size())
              framer.lines_.push_back(std::make_unique<std::vector<std::string>>());
          return *framer.lines_[framer.linesDepth_++];
      }())
{
}

TMllpFramer::TLinesInUse::~TLinesInUse()
{
    --framer_.linesDepth_;
    // A message of very many lines keeps no memory for the next.
    if (Lines.size() > MaxKeptLines) {
        Lines.clear();
        Lines.shrink_to_fit();
    }
}

std::string_view TMllpFramer::ReceiveBuffer() const
{
    return std::string_view(buffer_).substr(head_);
}

bool TMllpFramer::Append(std::string_view received)
{
    Compact();
    bool dropped = false;
    if (buffer_.size() > MaxBacklogBytes) {
        Clear();
        dropped = true;
    }
    buffer_.append(received);
    return dropped;
}

void TMllpFramer::Compact()
{
    if (head_ > 0) {
        buffer_.erase(0, head_);
        if (knownStart_ != std::string::npos)
            knownStart_ -= head_;
        endSearchFrom_ = endSearchFrom_ > head_ ? endSearchFrom_ - head_ : 0;
        head_ = 0;
    }
    if (buffer_.capacity() > MaxKeptCapacity && buffer_.size() <= MaxKeptCapacity / 2)
        buffer_.shrink_to_fit();
}

void TMllpFramer::Clear()
{
    buffer_.clear();
    head_ = 0;
    knownStart_ = std::string::npos;
    endSearchFrom_ = 0;
    if (buffer_.capacity() > MaxKeptCapacity)
        buffer_.shrink_to_fit();
}

std::size_t TMllpFramer::DropUnfinishedFrame()
{
    const std::string_view pending = ReceiveBuffer();
    const std::size_t lastEnd = pending.rfind(FrameEnd);
    const std::size_t keep = lastEnd == std::string_view::npos ? 0 : lastEnd + FrameEnd.size();
    const std::size_t start = pending.find(StartBlock, keep);
    const std::size_t dropped = start == std::string_view::npos ? 0 : pending.size() - start;
    // Text after the last frame end goes too: it joins no frame, and left
    // here it would count against the next connection's bound.
    if (keep == 0) {
        Clear();
        return dropped;
    }
    buffer_.resize(head_ + keep);
    if (knownStart_ != std::string::npos && knownStart_ >= buffer_.size())
        knownStart_ = std::string::npos;
    endSearchFrom_ = std::min(endSearchFrom_, buffer_.size());
    Compact();
    return dropped;
}

bool TMllpFramer::KeepLastFrame(std::size_t &unfinishedFrames, std::size_t &unfinishedBytes)
{
    // Only a frame that fits the bound by itself is kept: the search looks
    // no further back than that.
    const std::size_t from =
        std::max(head_, buffer_.size() - std::min(buffer_.size(), MaxPendingBytes));
    const std::size_t found = std::string_view(buffer_).substr(from).rfind(StartBlock);
    if (found == std::string_view::npos)
        return false;
    const std::size_t last = from + found;
    if (knownStart_ == std::string::npos || knownStart_ < head_)
        knownStart_ = buffer_.find(StartBlock, head_);
    // Every earlier start byte began a frame that never ended, dropped as
    // at a restart; text before the first goes unreported.
    const std::string_view dropped =
        std::string_view(buffer_).substr(knownStart_, last - knownStart_);
    unfinishedFrames =
        static_cast<std::size_t>(std::count(dropped.begin(), dropped.end(), StartBlock));
    unfinishedBytes = dropped.size();
    head_ = last;
    knownStart_ = last;
    return true;
}

TFramerReadResult TMllpFramer::Read(std::string_view received, IFramerListener &listener)
{
    TFramerReadResult result;
    result.BacklogDropped = Append(received);
    for (;;) {
        if (head_ < buffer_.size())
            listener.BufferNotEmpty();

        // Every position is read from the members anew at each turn: a
        // handler may have run a nested read on this framer.
        const std::size_t end = buffer_.find(FrameEnd, std::max(head_, endSearchFrom_));
        if (end == std::string::npos) {
            // Past the bound, what stands before the last start byte goes;
            // so does a frame that passes it by itself.
            const std::size_t pending = buffer_.size() - head_;
            std::size_t unfinishedFrames = 0;
            std::size_t unfinishedBytes = 0;
            if (pending > MaxPendingBytes && !KeepLastFrame(unfinishedFrames, unfinishedBytes)) {
                Clear();
                result.BufferDropped = true;
                listener.OversizeDropped(pending);
            } else {
                // The last byte may begin a frame end.
                endSearchFrom_ = buffer_.size() >= FrameEnd.size() - 1
                                     ? buffer_.size() - (FrameEnd.size() - 1)
                                     : 0;
                Compact();
                if (unfinishedFrames > 0)
                    listener.UnfinishedDropped(unfinishedFrames, unfinishedBytes);
            }
            stopPosExits_ = Incremented(stopPosExits_);
            result.Exit = TFramerExit::StopPos;
            result.Count = stopPosExits_;
            result.LabelText = "StopPosExitCount = " + std::to_string(stopPosExits_);
            return result;
        }

        if (knownStart_ == std::string::npos || knownStart_ < head_)
            knownStart_ = buffer_.find(StartBlock, head_);
        if (knownStart_ == std::string::npos) {
            Clear();
            result.BufferDropped = true;
            startPosExits_ = Incremented(startPosExits_);
            result.Exit = TFramerExit::StartPos;
            result.Count = startPosExits_;
            result.LabelText = "StartPosExitCount = " + std::to_string(startPosExits_);
            return result;
        }

        // A frame never holds a start byte: the last one before the end
        // starts this frame, and every earlier one began a frame that never
        // ended (a link cut mid-message).
        std::size_t start = knownStart_;
        std::size_t unfinishedFrames = 0;
        if (start < end) {
            start = buffer_.rfind(StartBlock, end);
            for (std::size_t at = knownStart_; at < start; at = buffer_.find(StartBlock, at + 1))
                ++unfinishedFrames;
        }
        const std::size_t unfinishedBytes = start - knownStart_;

        // Between the start byte and the end block; no lines when the start
        // byte lies behind the end. Each depth of nested reads has lines of
        // its own.
        TLinesInUse inUse(*this);
        std::vector<std::string> &lines = inUse.Lines;
        if (start < end)
            SplitFrameLines(std::string_view(buffer_).substr(start + 1, end - start - 1), lines);
        else
            lines.clear();
        // Whatever stood before the start byte goes with the frame.
        head_ = end + FrameEnd.size();
        endSearchFrom_ = head_;
        if (knownStart_ < head_)
            knownStart_ = std::string::npos;
        ++result.FramesCut;

        if (unfinishedFrames > 0)
            listener.UnfinishedDropped(unfinishedFrames, unfinishedBytes);
        listener.FrameCut();
        listener.Message(lines);
    }
}
