/*
 * Checks TMllpFramer, which appends each read's bytes to a receive buffer, cuts frames from a 0x0B
 * start byte to a 0x1C 0x0D end block, splits them into segment lines and hands those to an
 * IFramerListener. The listener also hears of each loop turn that finds data, each frame cut, each
 * unfinished frame dropped and each oversize buffer dropped. Every read ends through one of two
 * exits whose counters the tests watch. DropUnfinishedFrame clears what is left when a link ends.
 */
#include "collector/protocol/MllpFramer.h"

#include "tests/collector/common/protocol_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using TLines = std::vector<std::string>;

// Records what a read handler would act on.
class MllpFramerTest : public ::testing::Test, public IFramerListener
{
protected:
    // Counts every loop turn that finds any byte in the buffer, even a lone carriage return.
    void BufferNotEmpty() override { ++NonEmptyTurns; }
    void FrameCut() override { ++FramesCut; }
    void Message(const TLines &lines) override
    {
        if (OnMessage)
            OnMessage(lines);
        else
            Messages.push_back(lines);
    }
    void UnfinishedDropped(std::size_t frames, std::size_t bytes) override
    {
        Unfinished.push_back({frames, bytes});
    }
    void OversizeDropped(std::size_t bytes) override { Oversize.push_back(bytes); }

    TFramerReadResult Read(std::string_view bytes) { return Framer.Read(bytes, *this); }

    TMllpFramer Framer;
    // Replaces the recording of messages, for handlers that throw or read.
    std::function<void(const TLines &lines)> OnMessage;
    std::vector<TLines> Messages;
    int NonEmptyTurns = 0;
    int FramesCut = 0;
    std::vector<std::pair<std::size_t, std::size_t>> Unfinished; // frames, bytes
    std::vector<std::size_t> Oversize;
};

} // namespace

TEST(SplitSegmentLines, PiecesBeforeEachCarriageReturn)
{
    // Each carriage return closes one line, and text after the last one is not returned. So a
    // string with none gives no lines, and a\r\rb loses its b.
    EXPECT_EQ(SplitSegmentLines("a\rb\r"), (TLines{"a", "b"}));
    EXPECT_EQ(SplitSegmentLines("a\r\rb"), (TLines{"a", ""}));
    EXPECT_EQ(SplitSegmentLines("\r"), (TLines{""}));
    EXPECT_EQ(SplitSegmentLines("no end"), TLines{});
    EXPECT_EQ(SplitSegmentLines(""), TLines{});
    EXPECT_EQ(SplitSegmentLines("a\0\xff\r"s), (TLines{"a\0\xff"s}));
}

TEST_F(MllpFramerTest, TwoFramesInOneReadAreCutInOrder)
{
    // Frames are cut in the order they arrive within one read. Count and LabelText describe the
    // exit taken, StopPos, with its counter value after this read.
    const TFramerReadResult result = Read(Frame({"MSH|1", "PID|a"}) + Frame({"MSH|2"}));
    EXPECT_EQ(Messages, (std::vector<TLines>{{"MSH|1", "PID|a"}, {"MSH|2"}}));
    EXPECT_EQ(result.FramesCut, 2);
    EXPECT_EQ(FramesCut, 2);
    EXPECT_EQ(NonEmptyTurns, 2); // the third turn finds the buffer empty
    EXPECT_EQ(result.Exit, TFramerExit::StopPos);
    EXPECT_EQ(result.Count, 1);
    EXPECT_EQ(result.LabelText, "StopPosExitCount = 1");
    EXPECT_FALSE(result.BufferDropped);
    EXPECT_TRUE(Framer.ReceiveBuffer().empty());
}

TEST_F(MllpFramerTest, FrameSplitOverReadsIsCutWhenItsEndArrives)
{
    const std::string frame = Frame({"MSH|1", "OBX||NM|92^RR^SDN|0|30|bpm"});
    // Feeding the frame one byte per read holds it back until the last byte of the end block
    // arrives, and each of those reads ends on StopPos.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        Read(frame.substr(i, 1));
        ASSERT_TRUE(Messages.empty()) << i;
    }
    const TFramerReadResult result = Read(frame.substr(frame.size() - 1));
    EXPECT_EQ(Messages, (std::vector<TLines>{{"MSH|1", "OBX||NM|92^RR^SDN|0|30|bpm"}}));
    EXPECT_EQ(result.FramesCut, 1);
    // Every read ended on the normal exit.
    EXPECT_EQ(Framer.StopPosExitCount(), static_cast<std::int32_t>(frame.size()));
    EXPECT_EQ(Framer.StartPosExitCount(), 0);
}

TEST_F(MllpFramerTest, BufferBeyondTheBoundWithoutFrameEndIsEmptiedAndReported)
{
    // A buffer of exactly MaxPendingBytes without a frame end is kept. One byte more, with no
    // start byte to keep a frame from, empties it, reports MaxPendingBytes + 1 through
    // OversizeDropped and sets BufferDropped. The read still ends on StopPos.
    TFramerReadResult result = Read(std::string(TMllpFramer::MaxPendingBytes, 'x'));
    EXPECT_FALSE(result.BufferDropped);
    EXPECT_EQ(Framer.ReceiveBuffer().size(), TMllpFramer::MaxPendingBytes);
    EXPECT_TRUE(Oversize.empty());

    result = Read("y");
    EXPECT_TRUE(result.BufferDropped);
    EXPECT_EQ(result.Exit, TFramerExit::StopPos);
    EXPECT_TRUE(Framer.ReceiveBuffer().empty());
    EXPECT_EQ(Framer.StopPosExitCount(), 2);
    EXPECT_EQ(Oversize, std::vector<std::size_t>{TMllpFramer::MaxPendingBytes + 1});
}

TEST_F(MllpFramerTest, OverlongPartialFrameIsDroppedAndItsRestHasNoStart)
{
    const std::string frame = Frame({"MSH|1", std::string(TMllpFramer::MaxPendingBytes, 'z')});
    // The first read passes the bound by one byte, so the frame opened by its only start byte is
    // too long and is dropped. The rest then holds an end block with no start byte before it,
    // which takes the StartPos exit and is dropped as well.
    TFramerReadResult result = Read(frame.substr(0, TMllpFramer::MaxPendingBytes + 1));
    EXPECT_TRUE(result.BufferDropped);

    result = Read(frame.substr(TMllpFramer::MaxPendingBytes + 1));
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(result.Exit, TFramerExit::StartPos);
    EXPECT_EQ(result.Count, 1);
    EXPECT_EQ(result.LabelText, "StartPosExitCount = 1");
    EXPECT_EQ(Framer.StopPosExitCount(), 1);
    EXPECT_TRUE(Framer.ReceiveBuffer().empty());
}

// Past the bound without frame end, only the frame the last start byte
// begins stays: a frame that has begun after a runaway one arrives whole.
// What goes before it is reported as the frames a restart drops.
TEST_F(MllpFramerTest, PastTheBoundTheLastStartByteKeepsItsFrame)
{
    constexpr std::size_t bound = TMllpFramer::MaxPendingBytes;
    // Seven bytes of head plus bound - 10 filler bytes make bound - 3, so the runaway fits alone
    // but not together with a further frame start.
    const std::string runaway = "\x0bMSH|0\r" + std::string(bound - 10, 'r'); // bound - 3 bytes
    const std::string head = "\x0bMSH|1\rPID|||4";
    const std::string tail = "7\r\x1c\r";
    const TLines whole{"MSH|1", "PID|||47"};
    const std::string restarts = "\x0b"
                                 "A"
                                 "\x0b"
                                 "B\r"
                                 "\x0b"
                                 "C";
    struct TCase
    {
        const char *what;
        std::vector<std::string> reads;
        std::vector<TLines> messages;
        std::vector<std::pair<std::size_t, std::size_t>> unfinished;
        std::vector<std::size_t> oversize;
    };
    // In the several-start-bytes case the last start byte keeps only 0x0B C, two bytes. The
    // runaway and the frames opened by A and B\r, three in all, go with runaway.size() +
    // restarts.size() - 2 bytes. A frame of bound + 1 bytes cannot be kept, so the whole buffer,
    // including the carriage return in front, goes as oversize with bound + 2 bytes.
    const TCase cases[] = {
        {"the next frame's head passes the bound, its end comes later",
         {runaway, head, tail},
         {whole},
         {{1, runaway.size()}},
         {}},
        {"the head in the runaway's read",
         {runaway + head, tail},
         {whole},
         {{1, runaway.size()}},
         {}},
        {"a start byte is the byte past the bound",
         {"\x0b" + std::string(bound - 1, 'r'), "\x0b", "MSH|2\r\x1c\r"},
         {{"MSH|2"}},
         {{1, bound}},
         {}},
        {"a frame of the bound itself stays",
         {"\r\x0b", std::string(bound - 2, 'r') + "\r", "\x1c\r"},
         {{std::string(bound - 2, 'r')}},
         {},
         {}},
        {"a frame one byte over the bound goes",
         {"\r\x0b", std::string(bound, 'r')},
         {},
         {},
         {bound + 2}},
        {"several start bytes in one read",
         {runaway, restarts, "\r\x1c\r"},
         {{"C"}},
         {{3, runaway.size() + restarts.size() - 2}},
         {}},
        {"a whole frame and a head in the runaway's read",
         {runaway + Frame({"MSH|3"}) + head, tail},
         {{"MSH|3"}, whole},
         {{1, runaway.size()}},
         {}},
        {"text without start byte goes unreported",
         {std::string(bound - 2, '\r'), head, tail},
         {whole},
         {},
         {}},
        {"the bound passed again and again",
         {runaway, runaway, head, tail, runaway, head + tail},
         {whole, whole},
         {{1, runaway.size()}, {1, runaway.size()}, {1, runaway.size()}},
         {}},
    };
    // After every read the buffer holds at most the bound, and every read ends on StopPos even
    // when it drops bytes. In the last case the second runaway drops the first one, and the head
    // drops the second. A third runaway is then dropped when head and tail follow it, which gives
    // three reports.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        Messages.clear();
        Unfinished.clear();
        Oversize.clear();
        TMllpFramer framer;
        for (const std::string &bytes : c.reads) {
            const TFramerReadResult result = framer.Read(bytes, *this);
            EXPECT_EQ(result.Exit, TFramerExit::StopPos);
            EXPECT_LE(framer.ReceiveBuffer().size(), bound);
        }
        EXPECT_TRUE(Messages == c.messages) << Messages.size() << " messages";
        EXPECT_EQ(Unfinished, c.unfinished);
        EXPECT_EQ(Oversize, c.oversize);
        EXPECT_TRUE(framer.ReceiveBuffer().empty()) << framer.ReceiveBuffer().size();
    }
}

// A central station's message for a patient with many parameters passes
// 100 kB and arrives in many TCP reads.
TEST_F(MllpFramerTest, LargeMessagesInSmallReadsArriveWhole)
{
    // Each line is 55 bytes plus a carriage return, 56 in all, so the frames reach about 68 kB and
    // 106 kB. Reads of 1460 bytes deliver them whole with nothing dropped, so MaxPendingBytes must
    // stay above these sizes.
    for (std::size_t size : {std::size_t{68000}, std::size_t{106000}}) {
        SCOPED_TRACE(size);
        Messages.clear();
        TLines lines{"MSH|^~\\&|||||||ORU|1|P|2.3"};
        while (lines.size() * 56 < size)
            lines.push_back("OBX||NM|0002-4182^HR^MDIL|0|60|0004-0aa0^bpm^MDIL|||||F");
        const std::string frame = Frame(lines);
        for (std::size_t at = 0; at < frame.size(); at += 1460)
            Read(std::string_view(frame).substr(at, 1460));
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_EQ(Messages[0], lines);
        EXPECT_TRUE(Oversize.empty());
        EXPECT_TRUE(Unfinished.empty());
    }
}

TEST_F(MllpFramerTest, LongFrameInOneReadIsStillCut)
{
    // Ten thousand such lines make a frame of about 560 kB. It arrives in a single read together
    // with its end block and is still cut as one message.
    TLines lines(10000, "OBX||NM|0002-4182^HR^MDIL|0|60|0004-0aa0^bpm^MDIL|||||F");
    lines.front() = "MSH|^~\\&|||||||ORU|1|P|2.3";
    Read(Frame(lines));
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], lines);
}

TEST_F(MllpFramerTest, TextBeforeTheStartByteGoesWithTheFrame)
{
    // Bytes before the start byte are discarded along with the frame they precede, and nothing is
    // reported. Text after the end block waits in the buffer.
    Read("noise\r\r" + Frame({"MSH|1"}) + "tail");
    EXPECT_EQ(Messages, (std::vector<TLines>{{"MSH|1"}}));
    EXPECT_EQ(Framer.ReceiveBuffer(), "tail");
}

TEST_F(MllpFramerTest, LifetickWaitsInTheBufferUntilTheNextFrame)
{
    // A lifetick is kept rather than discarded at once. The next frame that is cut takes it away
    // together with the bytes before its start byte.
    TFramerReadResult result = Read("\r");
    EXPECT_EQ(NonEmptyTurns, 1); // a lone carriage return counts as data
    EXPECT_EQ(result.Exit, TFramerExit::StopPos);
    EXPECT_EQ(Framer.ReceiveBuffer(), "\r");

    Read(Frame({"MSH|1"}));
    EXPECT_EQ(Messages, (std::vector<TLines>{{"MSH|1"}}));
    EXPECT_TRUE(Framer.ReceiveBuffer().empty());
}

TEST_F(MllpFramerTest, FrameEndBeforeTheFirstStartGivesAnEmptyMessage)
{
    // An end block with a start byte only behind it is delivered as a message with no lines, and
    // the junk before it is not one of them. The start byte after it opens the next frame.
    const TFramerReadResult result = Read("junk\r\x1c\r\x0bMSH|1\r");
    EXPECT_EQ(Messages, std::vector<TLines>{TLines{}});
    EXPECT_EQ(FramesCut, 1);
    EXPECT_EQ(result.Exit, TFramerExit::StopPos);
    EXPECT_EQ(Framer.ReceiveBuffer(), "\x0bMSH|1\r");

    Read("\x1c\r");
    EXPECT_EQ(Messages.back(), TLines{"MSH|1"});
}

TEST_F(MllpFramerTest, FrameEndWithoutAnyStartDropsEverything)
{
    // With no start byte anywhere the end block has no frame to close. The whole buffer goes, the
    // read takes the StartPos exit, and the StopPos counter stays at zero.
    const TFramerReadResult result = Read("junk\r\x1c\rmore after it");
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(FramesCut, 0);
    EXPECT_EQ(result.Exit, TFramerExit::StartPos);
    EXPECT_TRUE(result.BufferDropped);
    EXPECT_TRUE(Framer.ReceiveBuffer().empty());
    EXPECT_EQ(Framer.StopPosExitCount(), 0);
}

// The carriage return before the end block belongs to the last segment:
// the message is the same with it or without it.
TEST_F(MllpFramerTest, EndBlockEndsTheFrameWithOrWithoutTheLastCarriageReturn)
{
    struct TCase
    {
        const char *what;
        std::string bytes;
        std::vector<TLines> messages;
        std::string left;
    };
    // 0x1C ends a frame only when 0x0D follows it. A lone 0x1C is content, and a trailing 0x1C
    // waits in the buffer for its 0x0D. An empty frame gives one empty line, unlike the message
    // with no lines above.
    const TCase cases[] = {
        {"one segment", "\x0bMSH|1\x1c\r", {{"MSH|1"}}, ""},
        {"two segments", "\x0bMSH|1\rPID|||47\x1c\r", {{"MSH|1", "PID|||47"}}, ""},
        {"the same with the carriage return",
         "\x0bMSH|1\rPID|||47\r\x1c\r",
         {{"MSH|1", "PID|||47"}},
         ""},
        {"an empty message", "\x0b\x1c\r", {{""}}, ""},
        {"0x1C alone inside a segment", "\x0bMSH|1\x1cx\x1c\r", {{"MSH|1\x1cx"}}, ""},
        {"the end block's 0x0D still to come", "\x0bMSH|1\x1c", {}, "\x0bMSH|1\x1c"},
        {"one frame of each",
         BareFrame({"MSH|1"}) + Frame({"MSH|2"}) + BareFrame({"MSH|3"}),
         {{"MSH|1"}, {"MSH|2"}, {"MSH|3"}},
         ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        Messages.clear();
        TMllpFramer framer;
        framer.Read(c.bytes, *this);
        EXPECT_EQ(Messages, c.messages);
        EXPECT_EQ(framer.ReceiveBuffer(), c.left);
        EXPECT_EQ(framer.StartPosExitCount(), 0);
    }
}

// Both endings in one stream with text between the frames, received in two
// reads cut at every byte and in reads of one byte: the same messages each
// time, and a link lost at any cut drops exactly the frame it cut.
TEST_F(MllpFramerTest, BothEndingsMixedInOneStreamCutAtEveryByte)
{
    struct TPiece
    {
        std::string bytes;
        std::vector<TLines> messages;
    };
    const TPiece pieces[] = {
        {"\r", {}},
        {Frame({"MSH|1", "PID|||A"}), {{"MSH|1", "PID|||A"}}},
        {BareFrame({"MSH|2", "OBX||NM|92^RR^SDN|0|30"}), {{"MSH|2", "OBX||NM|92^RR^SDN|0|30"}}},
        {"\r\r", {}},
        {BareFrame({"MSH|3"}), {{"MSH|3"}}},
        {"\x0b\x1c\r", {{""}}},
        {Frame({"MSH|4", ""}), {{"MSH|4", ""}}},
        {BareFrame({"MSH|5\x1cx"}), {{"MSH|5\x1cx"}}},
        {"noise", {}},
        {BareFrame({"MSH|6", "PID|||B"}), {{"MSH|6", "PID|||B"}}},
    };
    std::string stream;
    std::vector<TLines> expected;
    // For every position: where the frame open there began, if any.
    std::vector<std::size_t> openFrom;
    // openFrom gets one entry per stream byte. Every byte of a frame after its first holds the
    // offset of that frame's start byte, while a frame's first byte and text between frames hold
    // npos. A final npos stands for the cut at the very end.
    for (const TPiece &piece : pieces) {
        const bool frame = !piece.messages.empty();
        for (std::size_t i = 0; i < piece.bytes.size(); ++i)
            openFrom.push_back(frame && i > 0 ? stream.size() : std::string::npos);
        stream += piece.bytes;
        expected.insert(expected.end(), piece.messages.begin(), piece.messages.end());
    }
    openFrom.push_back(std::string::npos);

    // Every cut is tried twice. When the stream is continued in a second read, it must give the
    // same messages. When it is ended with DropUnfinishedFrame, that call must return the cut -
    // open bytes of the frame the cut falls in and empty the buffer, text between frames included.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Messages.clear();
        TMllpFramer framer;
        framer.Read(std::string_view(stream).substr(0, cut), *this);
        framer.Read(std::string_view(stream).substr(cut), *this);
        EXPECT_EQ(Messages, expected);
        EXPECT_TRUE(framer.ReceiveBuffer().empty());
        EXPECT_EQ(framer.StartPosExitCount(), 0);
        EXPECT_TRUE(Unfinished.empty());

        TMllpFramer lost;
        lost.Read(std::string_view(stream).substr(0, cut), *this);
        const std::size_t open = openFrom[cut];
        EXPECT_EQ(lost.DropUnfinishedFrame(), open == std::string::npos ? 0 : cut - open);
        EXPECT_TRUE(lost.ReceiveBuffer().empty()) << "nothing stays for the next connection";
    }

    Messages.clear();
    TMllpFramer bytewise;
    // Reads of one byte each must also give every message, with no unfinished frame reported.
    for (const char c : stream)
        bytewise.Read(std::string_view(&c, 1), *this);
    EXPECT_EQ(Messages, expected);
    EXPECT_TRUE(Unfinished.empty());
}

// A frame never holds 0x0B: a start byte ends whatever frame was still
// open, which is dropped and reported with its size.
TEST_F(MllpFramerTest, StartByteInsideAnUnfinishedFrameStartsANewOne)
{
    const std::string cut = "\x0bMSH|1\rPID|||47";
    const std::string value = "\x0bMSH|1\rOBX||NM|0002-4182^HR^MDIL|0|7";
    const std::string three = "\x0b"
                              "A"
                              "\x0b"
                              "B\rx"
                              "\x0b"
                              "C";
    struct TCase
    {
        const char *what;
        std::vector<std::string> reads;
        std::vector<TLines> messages;
        std::vector<std::pair<std::size_t, std::size_t>> unfinished;
    };
    // A second 0x0B drops the frame the first one opened, here a frame of one byte. In the
    // three-frames case A, B\rx and C are each cut short by the next start byte, so three frames
    // of three.size() bytes in total go.
    const TCase cases[] = {
        {"two start bytes", {"\x0b\x0bMSH|1\r\x1c\r"}, {{"MSH|1"}}, {{1, 1}}},
        {"a cut inside PID-3, then the next message",
         {cut, Frame({"MSH|2", "PID|||48"})},
         {{"MSH|2", "PID|||48"}},
         {{1, cut.size()}}},
        {"a cut one digit into a value, in one read",
         {value + Frame({"MSH|2"})},
         {{"MSH|2"}},
         {{1, value.size()}}},
        {"three cut frames", {three + Frame({"MSH|3"})}, {{"MSH|3"}}, {{3, three.size()}}},
        {"text between frames is no frame", {"\r\r" + Frame({"MSH|4"}) + "\r"}, {{"MSH|4"}}, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        Messages.clear();
        Unfinished.clear();
        TMllpFramer framer;
        for (const std::string &bytes : c.reads)
            framer.Read(bytes, *this);
        EXPECT_EQ(Messages, c.messages);
        EXPECT_EQ(Unfinished, c.unfinished);
        // None of these drops takes the StartPos exit: every read ends on StopPos.
        EXPECT_EQ(framer.StartPosExitCount(), 0);
        EXPECT_EQ(framer.StopPosExitCount(), static_cast<std::int32_t>(c.reads.size()));
    }
}

// The link closed or a new connect starts. The frame left waiting (its
// handler threw before it) ends either way; the text after it goes.
TEST_F(MllpFramerTest, DropUnfinishedFrameKeepsCompleteFramesAndMovesNoCounter)
{
    // Both endings of the waiting frame are tried. It is complete but still in the buffer, because
    // the handler threw before it was cut.
    for (const std::string &waiting : {Frame({"MSH|2"}), BareFrame({"MSH|2"})}) {
        SCOPED_TRACE(waiting.size());
        Messages.clear();
        TMllpFramer framer;
        EXPECT_EQ(framer.DropUnfinishedFrame(), 0u) << "empty";
        framer.Read("\r", *this);
        EXPECT_EQ(framer.DropUnfinishedFrame(), 0u) << "a lifetick is no frame";
        EXPECT_TRUE(framer.ReceiveBuffer().empty()) << "nor is it kept";

        int calls = 0;
        OnMessage = [&](const TLines &lines) {
            Messages.push_back(lines);
            if (++calls == 1)
                throw std::runtime_error("parse failed");
        };
        const std::string partial = "\x0bMSH|3\rPID|||47";
        // The handler throws on MSH|1 and leaves waiting, a carriage return and the open partial
        // frame in the buffer. DropUnfinishedFrame returns only the partial frame's size but drops
        // the carriage return too, and keeps the complete frame. The single count is the lifetick
        // read's, since the throwing read moves no counter.
        EXPECT_THROW(framer.Read(Frame({"MSH|1"}) + waiting + "\r" + partial, *this),
                     std::runtime_error);
        EXPECT_EQ(framer.DropUnfinishedFrame(), partial.size());
        EXPECT_EQ(framer.ReceiveBuffer(), waiting);
        EXPECT_EQ(framer.StopPosExitCount() + framer.StartPosExitCount(), 1);

        // The next connection's first frame stands alone.
        framer.Read(Frame({"MSH|new"}), *this);
        EXPECT_EQ(Messages, (std::vector<TLines>{{"MSH|1"}, {"MSH|2"}, {"MSH|new"}}));
        EXPECT_TRUE(Unfinished.empty());
    }
}

TEST_F(MllpFramerTest, FramesBehindAThrowingHandlerWaitForTheNextRead)
{
    int calls = 0;
    OnMessage = [&](const TLines &lines) {
        ++calls;
        Messages.push_back(lines);
        if (calls == 1)
            throw std::runtime_error("parse failed");
    };
    // A throw from the handler ends the read without moving any exit counter, and the frame not
    // yet cut stays in the buffer. An empty read afterwards cuts it.
    EXPECT_THROW(Read(Frame({"MSH|1"}) + Frame({"MSH|2"})), std::runtime_error);
    EXPECT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Framer.StopPosExitCount(), 0);
    EXPECT_EQ(Framer.ReceiveBuffer(), Frame({"MSH|2"}));

    const TFramerReadResult result = Read("");
    EXPECT_EQ(Messages, (std::vector<TLines>{{"MSH|1"}, {"MSH|2"}}));
    EXPECT_EQ(result.FramesCut, 1);
    EXPECT_EQ(Framer.StopPosExitCount(), 1);
}

TEST_F(MllpFramerTest, BacklogOfThrowingHandlersStaysBounded)
{
    OnMessage = [](const TLines &) { throw std::runtime_error("parse failed"); };
    std::string frames;
    // Frames of about 1 kB are added until they pass MaxBacklogBytes by more than 4096 bytes.
    // Because every delivery throws, the read cuts one frame and leaves the rest in the buffer.
    while (frames.size() <= TMllpFramer::MaxBacklogBytes + 4096)
        frames += Frame({"MSH|1", std::string(1000, 'v')});
    EXPECT_THROW(Read(frames), std::runtime_error);
    EXPECT_GT(Framer.ReceiveBuffer().size(), TMllpFramer::MaxBacklogBytes);

    OnMessage = nullptr;
    // The next read finds the backlog over MaxBacklogBytes, drops it and sets BacklogDropped, so
    // only the frame it brings is delivered.
    const TFramerReadResult result = Read(Frame({"MSH|new"}));
    EXPECT_TRUE(result.BacklogDropped);
    EXPECT_EQ(Messages, (std::vector<TLines>{{"MSH|new"}}));
}

TEST_F(MllpFramerTest, NestedReadFromAHandlerKeepsTheBufferConsistent)
{
    bool nested = false;
    OnMessage = [&](const TLines &lines) {
        Messages.push_back(lines);
        if (!nested) {
            nested = true;
            // Bytes read from inside the handler join the buffer behind the frames still waiting.
            // So MSH|2 still comes before MSH|nested, and the open tail stays for a later read.
            Framer.Read(Frame({"MSH|nested"}) + "\x0bMSH|par", *this);
        }
    };
    Read(Frame({"MSH|1"}) + Frame({"MSH|2"}));
    EXPECT_EQ(Messages, (std::vector<TLines>{{"MSH|1"}, {"MSH|2"}, {"MSH|nested"}}));
    EXPECT_EQ(Framer.ReceiveBuffer(), "\x0bMSH|par");
}

TEST_F(MllpFramerTest, EveryReadMovesExactlyOneCounter)
{
    // The fourth read holds an end block with no start byte before it, and it is the only read
    // that ends on StartPos. Every other read ends on StopPos, including the empty one and those
    // that cut nothing.
    const std::string reads[] = {"",     "\r",  Frame({"A"}), "x\r\x1c\r",
                                 "\x0b", "B\r", "\x1c\r",     std::string(5000, 'q')};
    std::int32_t total = 0;
    for (const std::string &bytes : reads) {
        Read(bytes);
        ++total;
        EXPECT_EQ(Framer.StopPosExitCount() + Framer.StartPosExitCount(), total);
    }
    EXPECT_EQ(Framer.StartPosExitCount(), 1);
    EXPECT_EQ(Messages, (std::vector<TLines>{{"A"}, {"B"}}));
}

TEST_F(MllpFramerTest, EndlessStreamWithoutFrameEndStaysBounded)
{
    // 100 MB in reads of the socket's chunk size.
    const std::string chunk(TMllpFramer::ReadChunkBytes, '\x0b');
    std::size_t received = 0;
    while (received < 100u * 1024 * 1024) {
        Read(chunk);
        received += chunk.size();
        ASSERT_LE(Framer.ReceiveBuffer().size(), TMllpFramer::MaxPendingBytes);
    }
    EXPECT_TRUE(Messages.empty());

    // One read far above the chunk size is let go of too.
    Read(std::string(16 * 1024 * 1024, 'w'));
    EXPECT_TRUE(Framer.ReceiveBuffer().empty());
}

TEST_F(MllpFramerTest, SimulatorFramesInAnyChunking)
{
    std::string stream;
    std::vector<TLines> expected;
    for (int round = 0; round < 4; ++round)
        for (const std::string &name : SimulatorFixtureNames()) {
            const std::string frame = LoadFixture(name);
            ASSERT_FALSE(frame.empty()) << name;
            stream += frame;
            // Each fixture is one frame. Removing its start byte and its two-byte end block leaves
            // segment lines that each end in a carriage return.
            expected.push_back(SplitSegmentLines(frame.substr(1, frame.size() - 3)));
        }
    // Chunk sizes run from one byte up to the whole stream in a single read, and each must yield
    // the same messages in the same order.
    for (std::size_t chunkSize :
         {std::size_t{1}, std::size_t{7}, std::size_t{600}, std::size_t{4096}, stream.size()}) {
        Messages.clear();
        TMllpFramer framer;
        for (std::size_t at = 0; at < stream.size(); at += chunkSize)
            framer.Read(std::string_view(stream).substr(at, chunkSize), *this);
        EXPECT_EQ(Messages, expected) << "chunks of " << chunkSize;
    }
}
