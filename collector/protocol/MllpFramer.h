#pragma once

// Cuts MLLP frames (0x0B, segments ended by 0x0D, then 0x1C 0x0D) out of the
// text a data-source socket receives. A frame ends at the first 0x1C 0x0D
// after its start byte, the last segment's 0x0D before it or not; without
// it the message is the same as with it. One framer serves both data sources:
// they share the receive buffer and the two exit counters. No socket, no
// window: the read handlers feed it bytes and act on what it reports.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// How a read loop ended: no frame end left in the buffer (the normal end),
// or a frame end with no start byte anywhere, which drops the buffer.
// Dropped unfinished frames move neither counter.
enum class TFramerExit { StopPos, StartPos };

struct TFramerReadResult
{
    TFramerExit Exit = TFramerExit::StopPos;
    // The counter that moved, after the step, and the text of its label
    // ("StopPosExitCount = " or "StartPosExitCount = " and the count).
    std::int32_t Count = 0;
    std::string LabelText;
    int FramesCut = 0;
    // The buffer was emptied at the end: a frame (or text) over
    // MaxPendingBytes by itself without frame end, or a frame end without
    // start byte.
    bool BufferDropped = false;
    // Frames left waiting by an earlier read whose handler threw had piled
    // up beyond MaxBacklogBytes and were dropped before this read.
    bool BacklogDropped = false;
};

// What the read loop reports while it runs; the read handler of a link
// implements it. Only Message must be taken; the rest may be ignored.
class IFramerListener
{
public:
    virtual ~IFramerListener() = default;
    // At every turn of the loop that finds the buffer not empty: the
    // central station's receive time, or the data-product link's lifetick.
    virtual void BufferNotEmpty() {}
    // A frame was cut; its lines follow in Message. The central station's
    // frame and message times, or the data-product link's frame time.
    virtual void FrameCut() {}
    // The segment lines of one message, in order (none for a frame end that
    // came before the start byte). An exception thrown here ends the read:
    // the frames behind it wait in the buffer for the next read.
    virtual void Message(const std::vector<std::string> &lines) = 0;
    // Unfinished frames were dropped because a start byte came before
    // their end (found at a frame end, or when the buffer passed
    // MaxPendingBytes): how many, and their bytes together.
    virtual void UnfinishedDropped(std::size_t /*frames*/, std::size_t /*bytes*/) {}
    // A buffer of this many bytes without frame end was emptied: no start
    // byte began a frame short enough to keep.
    virtual void OversizeDropped(std::size_t /*bytes*/) {}
};

class TMllpFramer
{
public:
    // A buffer longer than this that holds no frame end keeps only the
    // frame its last start byte begins, and not even that when the frame
    // alone is longer: far above any real message (a central station's
    // message for a patient with many parameters passes 100 kB), a bound
    // against garbage only.
    static constexpr std::size_t MaxPendingBytes = 1024 * 1024;
    // The most a socket should hand over in one read (its read buffer size),
    // so that between reads the framer holds at most MaxPendingBytes and
    // during one at most that plus one read.
    static constexpr std::size_t ReadChunkBytes = 64 * 1024;
    // Frames left behind by throwing handlers are dropped past this size.
    static constexpr std::size_t MaxBacklogBytes = 1024 * 1024;

    // One read event: append what the socket received, then cut and report
    // every complete frame, in order, to the listener of the link read (one
    // framer serves both links, each with its own listener).
    TFramerReadResult Read(std::string_view received, IFramerListener &listener);

    // The text received and not yet cut into frames.
    std::string_view ReceiveBuffer() const;
    std::int32_t StopPosExitCount() const { return stopPosExits_; }
    std::int32_t StartPosExitCount() const { return startPosExits_; }

    // The link closed or a new connect starts: an unfinished frame must not
    // join the next connection's bytes. Complete frames still waiting (a
    // handler threw) stay; text after the last of them goes too. Returns
    // the bytes of the unfinished frame dropped, 0 when there was none.
    std::size_t DropUnfinishedFrame();

private:
    // The lines of the message being handled at one depth of nested reads,
    // their memory used again by the next message.
    class TLinesInUse
    {
    public:
        explicit TLinesInUse(TMllpFramer &framer);
        ~TLinesInUse();
        TLinesInUse(const TLinesInUse &) = delete;
        TLinesInUse &operator=(const TLinesInUse &) = delete;

    private:
        TMllpFramer &framer_;

    public:
        std::vector<std::string> &Lines;
    };
    static constexpr std::size_t MaxKeptLines = 4096;
    std::vector<std::unique_ptr<std::vector<std::string>>> lines_;
    std::size_t linesDepth_ = 0;

    // Returns True when a backlog was dropped first.
    bool Append(std::string_view received);
    void Compact();
    void Clear();
    // Over the bound: drops what stands before the last start byte, and
    // returns False when the frame that byte begins is over it by itself.
    bool KeepLastFrame(std::size_t &unfinishedFrames, std::size_t &unfinishedBytes);

    // Bytes before head_ are already cut; they are erased on the next append
    // or at the end of a read, so that many frames in one read cost linear
    // time.
    std::string buffer_;
    std::size_t head_ = 0;
    // Position of the first start byte at or after head_, when known.
    std::size_t knownStart_ = std::string::npos;
    // No frame end begins before this position at or after head_: a frame
    // arriving in small reads is searched once, not once per read.
    std::size_t endSearchFrom_ = 0;
    std::int32_t stopPosExits_ = 0;
    std::int32_t startPosExits_ = 0;
};

// The pieces of Message before each 0x0D, empty ones too; text after the
// last 0x0D is dropped.
std::vector<std::string> SplitSegmentLines(std::string_view message);
// The same into `lines`, whose strings' memory is used again.
void SplitSegmentLines(std::string_view message, std::vector<std::string> &lines);
// The lines of a frame's message (between start byte and end block): those
// of SplitSegmentLines, and the last segment also when its 0x0D is missing.
void SplitFrameLines(std::string_view message, std::vector<std::string> &lines);
