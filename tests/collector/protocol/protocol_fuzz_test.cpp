// Seeded random mutation of simulator-built frames and random bytes, fed to
// the framer (compared with a plain reading of the framing rules) and to the
// field readers. Set QUORVITANE_FUZZ_SEED to replay a failing seed.

#include "collector/protocol/Hl7Fields.h"
#include "collector/protocol/Hl7Segments.h"
#include "collector/protocol/MllpFramer.h"

#include "tests/collector/common/protocol_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TLines = std::vector<std::string>;

// Both the recorder and the reference framer throw this one type, so TBothFramers can catch
// exactly it and compare whether each side threw.
struct TParseFailed : std::runtime_error
{
    TParseFailed() : std::runtime_error("parse failed") {}
};

// The handler of both framers throws for the same messages.
bool ThrowsFor(std::size_t messageNumber)
{
    // Messages are counted from 1, so the 11th, 48th, 85th and so on throw. Both sides count
    // delivered messages alike, so their throws fall on the same message.
    return messageNumber % 37 == 11;
}

// Records like the reference framer and throws for the same messages.
class TThrowingRecorder final : public TMessageRecorder
{
public:
    // The message is stored before the throw, so the message that throws is still recorded, as the
    // reference does when it pushes before throwing.
    void Message(const TLines &lines) override
    {
        Messages.push_back(lines);
        if (ThrowsFor(Messages.size()))
            throw TParseFailed();
    }
};

// The read loop exactly as the rules put it, without any bookkeeping.
class TReferenceFramer
{
public:
    // Bytes not yet taken as frames, compared byte for byte with the framer's ReceiveBuffer.
    std::string Buffer;
    // StopPos counts reads that end with no end sequence left; StartPos counts reads that end
    // because no start byte exists at all. Both must equal the framer's exit counters.
    std::int32_t StopPos = 0;
    std::int32_t StartPos = 0;
    std::vector<TLines> Messages;

    // Appends the read and takes one frame per pass until no end sequence is left. The backlog
    // check comes before the append: after a throw the buffer can still hold unread frames, and
    // only a backlog over MaxBacklogBytes is cleared, at the start of the next read.
    void Read(const std::string &received)
    {
        // Frames a throwing handler left behind pile up no further.
        if (Buffer.size() > TMllpFramer::MaxBacklogBytes)
            Buffer.clear();
        Buffer += received;
        for (;;) {
            const std::size_t end = Buffer.find("\x1c\r");
            if (end == std::string::npos) {
                // Past the bound only the last start byte's frame stays, if
                // it is within the bound by itself.
                if (Buffer.size() > TMllpFramer::MaxPendingBytes) {
                    // With bound B, a buffer of B+10 bytes whose last start byte is 5 bytes from
                    // its end keeps those 5 bytes. If that byte lies more than B bytes from the
                    // end, or there is none, nothing is kept.
                    const std::size_t last = Buffer.rfind('\x0b');
                    if (last != std::string::npos &&
                        Buffer.size() - last <= TMllpFramer::MaxPendingBytes)
                        Buffer.erase(0, last);
                    else
                        Buffer.clear();
                }
                // Counted on every such exit, whether or not anything was trimmed.
                ++StopPos;
                return;
            }
            // The last start byte before the end; else the first after it.
            std::size_t start = Buffer.rfind('\x0b', end);
            // Buffer[end] is the end byte, so a start byte found before it lies strictly before
            // it. When only a later start byte exists, start > end: an empty message with no lines
            // is recorded, and the bytes through the end sequence go.
            if (start == std::string::npos)
                start = Buffer.find('\x0b');
            // No start byte anywhere: the whole buffer, end sequence included, is dropped.
            if (start == std::string::npos) {
                Buffer.clear();
                ++StartPos;
                return;
            }
            // The message as if its last segment had its carriage return.
            std::string message = start < end ? Buffer.substr(start + 1, end - start - 1) : "";
            // "\x0bA|1\rB|2\x1c\r" gives "A|1\rB|2", then "A|1\rB|2\r", then the lines
            // {"A|1","B|2"}. An empty body "\x0b\x1c\r" becomes "\r", one empty line.
            if (start < end && (message.empty() || message.back() != '\r'))
                message += '\r';
            // The frame is erased before delivery, so a throw leaves the buffer starting past this
            // frame.
            Buffer.erase(0, end + 2);
            TLines lines;
            std::string line;
            for (char c : message) {
                if (c == '\r') {
                    lines.push_back(line);
                    line.clear();
                } else {
                    line += c;
                }
            }
            Messages.push_back(lines);
            // The throw leaves any later frames in Buffer for the next Read.
            if (ThrowsFor(Messages.size()))
                throw TParseFailed();
        }
    }

    // A closed link: whole frames stay; the bytes from the first start byte
    // after them are the unfinished frame.
    std::size_t Close()
    {
        // For "\x0bA\x1c\rxx\x0bB", lastEnd is 2 and keep is 4. The start byte at 6 gives dropped
        // = 8 - 6 = 2, and the buffer shrinks to 4 bytes; the "xx" go uncounted.
        const std::size_t lastEnd = Buffer.rfind("\x1c\r");
        const std::size_t keep = lastEnd == std::string::npos ? 0 : lastEnd + 2;
        const std::size_t start = Buffer.find('\x0b', keep);
        const std::size_t dropped = start == std::string::npos ? 0 : Buffer.size() - start;
        Buffer.resize(keep);
        return dropped;
    }
};

// There is always at least one part: k separators give k+1 parts, and empty text gives {""}.
std::vector<std::string> ReferenceSplit(const std::string &text, char separator)
{
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

class TMutator
{
public:
    // The same seed gives the same sequence of draws, which is what replaying a seed depends on.
    explicit TMutator(std::uint32_t seed) : Random(seed) {}

    // Gives a value in [0, n); for n of 0 it returns 0 instead of dividing by zero.
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : Random() % n; }

    std::string RandomBytes(std::size_t maxSize)
    {
        // The length is in [0, maxSize].
        std::string bytes(Below(maxSize + 1), '\0');
        for (char &c : bytes)
            c = static_cast<char>(Random() & 0xFF);
        return bytes;
    }

    // Applies 1 to 8 steps, each one of seven kinds chosen at random.
    std::string Mutate(std::string text, const std::vector<std::string> &pool)
    {
        static const char specials[] = {'\x0b', '\x1c', '\r', '\0', '\xff', '|',
                                        '^',    '&',    '-',  ',',  '.',    ' '};
        const std::size_t steps = 1 + Below(8);
        for (std::size_t i = 0; i < steps; ++i) {
            // at is in [0, size], so inserting at the very end is possible.
            const std::size_t at = Below(text.size() + 1);
            switch (Below(7)) {
            case 0:
                // Flips one bit of one byte.
                if (!text.empty())
                    text[Below(text.size())] ^= static_cast<char>(1 << Below(8));
                break;
            case 1:
                text.insert(at, 1, specials[Below(sizeof specials)]);
                break;
            case 2:
                // std::string cuts the count at the end of the text.
                text.erase(at, Below(64));
                break;
            case 3:
                // Copies a piece of the text into itself; a start position of size gives an empty
                // piece.
                text.insert(at, text.substr(Below(text.size() + 1), Below(200)));
                break;
            case 4: {
                // Splices in a piece of another pool frame.
                const std::string &other = pool[Below(pool.size())];
                text.insert(at, other.substr(Below(other.size() + 1), Below(400)));
                break;
            }
            case 5:
                // Truncates the text at the chosen position.
                text.resize(at);
                break;
            default:
                // Up to 16 random bytes.
                text.insert(at, RandomBytes(16));
                break;
            }
        }
        return text;
    }

    std::mt19937 Random;
};

// Compares the field readers with ReferenceSplit and with properties that must hold for any line,
// even one that is not a segment.
void CheckFields(const std::string &line, TMutator &random)
{
    const int type = GetSegmentType(line);
    // Any line must map to a segment type from 0 to 5.
    ASSERT_TRUE(type >= 0 && type <= 5);

    const char separators[] = {'|', '^', '&'};
    const char separator = separators[random.Below(3)];
    const std::vector<std::string> parts = ReferenceSplit(line, separator);
    // Part numbers are 1-based. -1, 0 and parts.size()+1 lie outside and must give an empty
    // string.
    for (int n : {-1, 0, 1, 2, 3, 4, 6, 8, 12, 14, 15, static_cast<int>(parts.size()),
                  static_cast<int>(parts.size()) + 1}) {
        const std::string expected = n >= 1 && n <= static_cast<int>(parts.size())
                                         ? parts[static_cast<std::size_t>(n) - 1]
                                         : std::string();
        ASSERT_EQ(GetDelimitedPart(line, n, separator), expected) << "part " << n;
    }

    const TPidPatient patient = ReadPid(line);
    // ReadPid gives a non-empty Id even for lines that are not PID segments.
    ASSERT_FALSE(patient.Id.empty());
    const std::string cleaned = CleanPatientId(GetField(line, 4));
    // The cleaned id contains none of these characters.
    ASSERT_EQ(cleaned.find_first_of(std::string(" \"*-/:<>?\\^|")), std::string::npos);

    // The decimal separator is drawn at random between '.' and ','.
    const TObxValue obx = ReadObx(line, random.Below(2) ? '.' : ',');
    ASSERT_TRUE(std::isfinite(obx.Value));
    // Its fields, found in one pass, are those each field's own reading gives.
    ASSERT_EQ(obx.Numeric, GetField(line, 3) == "NM");
    if (obx.Numeric) {
        const std::string identifier = GetField(line, 4);
        ASSERT_EQ(obx.Code, ParameterCodeToInt(GetComponent(identifier, 1)));
        ASSERT_EQ(obx.Label, GetComponent(identifier, 2).substr(0, MaxNetworkTextLength));
        ASSERT_EQ(obx.ValueText, GetField(line, 6));
        ASSERT_EQ(obx.Aperiodic, GetField(line, 14) == AperiodicAccess);
        ASSERT_EQ(obx.TimeText, obx.Aperiodic ? GetField(line, 15) : std::string());
    }
    // A non-empty unit has no space or control byte at either end.
    if (!obx.Unit.empty()) {
        ASSERT_GT(static_cast<unsigned char>(obx.Unit.front()), 0x20);
        ASSERT_GT(static_cast<unsigned char>(obx.Unit.back()), 0x20);
    }
    (void)ParameterCodeToInt(GetComponent(GetField(line, 4), 1));
    (void)RelayLine(line, random.Below(3), 1 + random.Below(3));
}

std::uint32_t FuzzSeed()
{
    // The text is read in base 10. Text that is not a number gives 0, and the cast keeps the low
    // 32 bits.
    if (const char *text = std::getenv("QUORVITANE_FUZZ_SEED"))
        return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
    return 20261215u;
}

// The simulator's frames, also as senders that leave out the last carriage
// return send them.
std::vector<std::string> FramePool()
{
    // Each fixture is followed by its variant, so the pool holds twice as many frames as there are
    // fixtures.
    std::vector<std::string> pool;
    for (const std::string &name : SimulatorFixtureNames()) {
        pool.push_back(LoadFixture(name));
        // Anything shorter than 3 bytes counts as missing, which also keeps the erase below in
        // range.
        if (pool.back().size() < 3)
            throw std::runtime_error("fixture missing: " + name);
        std::string bare = pool.back();
        // Drops the third byte from the end, the byte just before the final two.
        bare.erase(bare.size() - 3, 1);
        pool.push_back(bare);
    }
    return pool;
}

// The framer and the reference fed alike, compared after every step.
class TBothFramers
{
public:
    void Read(const std::string &read)
    {
        bool threw = false;
        bool referenceThrew = false;
        TFramerReadResult result;
        // result is set only without a throw, which is why its checks below are skipped after a
        // throw.
        try {
            result = framer_.Read(read, recorder_);
        } catch (const TParseFailed &) {
            threw = true;
        }
        try {
            reference_.Read(read);
        } catch (const TParseFailed &) {
            referenceThrew = true;
        }
        // The throw decision is checked first, then the messages and buffers, then the counters.
        ASSERT_EQ(threw, referenceThrew);
        ASSERT_NO_FATAL_FAILURE(Compare());
        ASSERT_EQ(framer_.StopPosExitCount(), reference_.StopPos);
        ASSERT_EQ(framer_.StartPosExitCount(), reference_.StartPos);
        if (!threw) {
            // After a normal return the pending bytes stay within the bound. A throw can leave a
            // larger backlog.
            ASSERT_LE(framer_.ReceiveBuffer().size(), TMllpFramer::MaxPendingBytes);
            // Count is the running total of the kind of exit taken.
            ASSERT_EQ(result.Count, result.Exit == TFramerExit::StopPos ? reference_.StopPos
                                                                        : reference_.StartPos);
        }
    }

    // The link closed.
    void Close()
    {
        // The byte count of the unfinished frame must match the reference's, and the buffers must
        // match afterwards.
        ASSERT_EQ(framer_.DropUnfinishedFrame(), reference_.Close());
        ASSERT_NO_FATAL_FAILURE(Compare());
    }

    const std::vector<TLines> &Messages() const { return recorder_.Messages; }

private:
    // Only the messages since the last comparison: they may be long.
    void Compare()
    {
        // compared_ lasts across calls, so each message is compared only once.
        const std::vector<TLines> &messages = recorder_.Messages;
        ASSERT_EQ(messages.size(), reference_.Messages.size());
        // A failed ASSERT returns from Compare only; callers wrap it in ASSERT_NO_FATAL_FAILURE to
        // stop too.
        for (; compared_ < messages.size(); ++compared_)
            ASSERT_TRUE(messages[compared_] == reference_.Messages[compared_])
                << "message " << compared_;
        ASSERT_TRUE(framer_.ReceiveBuffer() == reference_.Buffer)
            << framer_.ReceiveBuffer().size() << " bytes left, not " << reference_.Buffer.size();
    }

    TMllpFramer framer_;
    TReferenceFramer reference_;
    TThrowingRecorder recorder_;
    std::size_t compared_ = 0;
};

} // namespace

TEST(ProtocolFuzz, MutatedStreamsMatchTheRulesAndNeverReadOutOfRange)
{
    const std::uint32_t seed = FuzzSeed();
    SCOPED_TRACE("QUORVITANE_FUZZ_SEED=" + std::to_string(seed));
    TMutator random(seed);
    const std::vector<std::string> pool = FramePool();

    // The deadline caps the rounds, so slow machines run fewer than 800.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int round = 0; round < 800 && std::chrono::steady_clock::now() < deadline; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A stream of mutated frames, now and then random bytes between them.
        std::string stream;
        const std::size_t frames = 1 + random.Below(12);
        for (std::size_t i = 0; i < frames; ++i) {
            const std::string &frame = pool[random.Below(pool.size())];
            // Three frames in four are mutated.
            stream += random.Below(4) ? random.Mutate(frame, pool) : frame;
            if (random.Below(5) == 0)
                stream += random.RandomBytes(300);
        }

        TBothFramers both;
        // A reference to the recorder's vector, valid while both lives; messages keep adding up
        // across closes.
        const std::vector<TLines> &messages = both.Messages();
        std::size_t at = 0;
        while (at < stream.size()) {
            // Three reads in four are under 700 bytes, the rest under 6000. Size 0 gives an empty
            // read and does not advance.
            const std::size_t size = random.Below(4) ? random.Below(700) : random.Below(6000);
            const std::string read = stream.substr(at, size);
            at += read.size();
            ASSERT_NO_FATAL_FAILURE(both.Read(read));
            // About one read in 40 is followed by a closed link.
            if (random.Below(40) == 0) {
                ASSERT_NO_FATAL_FAILURE(both.Close());
            }
        }

        for (const TLines &lines : messages)
            for (const std::string &line : lines) {
                CheckFields(line, random);
                // CheckFields' ASSERTs return only from CheckFields, so the test checks for a
                // fatal failure itself.
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        // A line of random bytes gets the same checks.
        CheckFields(random.RandomBytes(200), random);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// Runaway frames and text past the bound, frames begun behind them, reads
// far apart in size and links closed between reads.
TEST(ProtocolFuzz, StreamsPastTheBoundMatchTheRules)
{
    const std::uint32_t seed = FuzzSeed();
    SCOPED_TRACE("QUORVITANE_FUZZ_SEED=" + std::to_string(seed));
    TMutator random(seed);
    const std::vector<std::string> pool = FramePool();
    constexpr std::size_t bound = TMllpFramer::MaxPendingBytes;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int round = 0; round < 150 && std::chrono::steady_clock::now() < deadline; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string stream;
        const std::size_t pieces = 2 + random.Below(6);
        for (std::size_t i = 0; i < pieces; ++i) {
            // near lies in [bound-3000, bound+2999], so pieces fall on both sides of the bound.
            const std::size_t near = bound - 3000 + random.Below(6000);
            switch (random.Below(3)) {
            case 0: {
                // A frame whose end never comes, now and then restarted.
                std::string runaway = "\x0b" + std::string(near, 'r');
                // Zero to two start bytes overwrite random positions, restarting the frame
                // partway.
                for (std::size_t n = random.Below(3); n > 0; --n)
                    runaway[random.Below(runaway.size())] = '\x0b';
                stream += runaway;
                break;
            }
            case 1:
                // Text with no start byte, either all carriage returns or all 'x'.
                stream += std::string(random.Below(near), random.Below(2) ? '\r' : 'x');
                break;
            default:
                for (std::size_t n = 1 + random.Below(20); n > 0; --n) {
                    const std::string &frame = pool[random.Below(pool.size())];
                    // Here only one frame in four is mutated.
                    stream += random.Below(4) ? frame : random.Mutate(frame, pool);
                }
                break;
            }
        }

        TBothFramers both;
        std::size_t at = 0;
        while (at < stream.size()) {
            // Seven reads in eight are under 70000 bytes. The rest are split evenly between under
            // 8 bytes and up to 3 × bound.
            const std::size_t size = random.Below(8)   ? random.Below(70000)
                                     : random.Below(2) ? random.Below(8)
                                                       : random.Below(3 * bound);
            const std::string read = stream.substr(at, size);
            at += read.size();
            ASSERT_NO_FATAL_FAILURE(both.Read(read));
            if (random.Below(30) == 0) {
                ASSERT_NO_FATAL_FAILURE(both.Close());
            }
        }
    }
}

TEST(ProtocolFuzz, RandomNumbersConvertWithoutUndefinedBehaviour)
{
    const std::uint32_t seed = FuzzSeed();
    SCOPED_TRACE("QUORVITANE_FUZZ_SEED=" + std::to_string(seed));
    TMutator random(seed);
    std::uniform_real_distribution<double> days(-700000, 3000000);
    // Digits, hex letters, signs, both decimal separators, exponent letters, a space and a high
    // byte.
    const std::string alphabet = "0123456789abcdefABCDEFG-+.,eE \xff";
    for (int i = 0; i < 20000; ++i) {
        // The length is 0 to 11, the empty string included.
        std::string text(random.Below(12), '0');
        for (char &c : text)
            c = alphabet[random.Below(alphabet.size())];
        ASSERT_TRUE(std::isfinite(ObxValueToFloat(text))) << text;
        (void)ParameterCodeToInt(text);
        (void)HexToInt(text);

        const double t = days(random.Random);
        // Three in four intervals are 1 to 7200. The rest are an arbitrary int from a raw 32-bit
        // draw, which can be zero, negative or huge.
        const int interval = random.Below(4) ? static_cast<int>(1 + random.Below(7200))
                                             : static_cast<int>(random.Random());
        const double rounded = RoundToInterval(t, interval);
        ASSERT_TRUE(std::isfinite(rounded)) << t << " " << interval;
        // Never more than half a grid step away; no grid, no move.
        const double steps = interval > 0 ? std::nearbyint(86400.0 / interval) : 0;
        // Interval 60 gives 1440 steps and a half step of about 0.000347; interval 7200 gives 12
        // steps and about 0.0417. Over 172800, or at zero or below, steps is 0 and t must come
        // back unchanged.
        const double halfStep = steps >= 1 ? 0.5 / steps : 0;
        ASSERT_LE(std::fabs(rounded - t), halfStep + 1e-6) << t << " " << interval;
    }
}
