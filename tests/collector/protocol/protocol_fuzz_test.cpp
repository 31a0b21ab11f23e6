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

struct TParseFailed : std::runtime_error
{
    TParseFailed() : std::runtime_error("parse failed") {}
};

// The handler of both framers throws for the same messages.
bool ThrowsFor(std::size_t messageNumber)
{
    return messageNumber % 37 == 11;
}

// Records like the reference framer and throws for the same messages.
class TThrowingRecorder final : public TMessageRecorder
{
public:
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
    std::string Buffer;
    std::int32_t StopPos = 0;
    std::int32_t StartPos = 0;
    std::vector<TLines> Messages;

    void Read(const std::string &received)
    {
        Buffer += received;
        for (;;) {
            const std::size_t end = Buffer.find("\x1c\r");
            if (end == std::string::npos) {
                if (Buffer.size() > TMllpFramer::MaxPendingBytes)
                    Buffer.clear();
                ++StopPos;
                return;
            }
            // The last start byte before the end; else the first after it.
            std::size_t start = Buffer.rfind('\x0b', end);
            if (start == std::string::npos)
                start = Buffer.find('\x0b');
            if (start == std::string::npos) {
                Buffer.clear();
                ++StartPos;
                return;
            }
            // The message as if its last segment had its carriage return.
            std::string message = start < end ? Buffer.substr(start + 1, end - start - 1) : "";
            if (start < end && (message.empty() || message.back() != '\r'))
                message += '\r';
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
            if (ThrowsFor(Messages.size()))
                throw TParseFailed();
        }
    }
};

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
    explicit TMutator(std::uint32_t seed) : Random(seed) {}

    std::size_t Below(std::size_t n) { return n == 0 ? 0 : Random() % n; }

    std::string RandomBytes(std::size_t maxSize)
    {
        std::string bytes(Below(maxSize + 1), '\0');
        for (char &c : bytes)
            c = static_cast<char>(Random() & 0xFF);
        return bytes;
    }

    std::string Mutate(std::string text, const std::vector<std::string> &pool)
    {
        static const char specials[] = {'\x0b', '\x1c', '\r', '\0', '\xff', '|',
                                        '^',    '&',    '-',  ',',  '.',    ' '};
        const std::size_t steps = 1 + Below(8);
        for (std::size_t i = 0; i < steps; ++i) {
            const std::size_t at = Below(text.size() + 1);
            switch (Below(7)) {
            case 0:
                if (!text.empty())
                    text[Below(text.size())] ^= static_cast<char>(1 << Below(8));
                break;
            case 1:
                text.insert(at, 1, specials[Below(sizeof specials)]);
                break;
            case 2:
                text.erase(at, Below(64));
                break;
            case 3:
                text.insert(at, text.substr(Below(text.size() + 1), Below(200)));
                break;
            case 4: {
                const std::string &other = pool[Below(pool.size())];
                text.insert(at, other.substr(Below(other.size() + 1), Below(400)));
                break;
            }
            case 5:
                text.resize(at);
                break;
            default:
                text.insert(at, RandomBytes(16));
                break;
            }
        }
        return text;
    }

    std::mt19937 Random;
};

void CheckFields(const std::string &line, TMutator &random)
{
    const int type = GetSegmentType(line);
    ASSERT_TRUE(type >= 0 && type <= 5);

    const char separators[] = {'|', '^', '&'};
    const char separator = separators[random.Below(3)];
    const std::vector<std::string> parts = ReferenceSplit(line, separator);
    for (int n : {-1, 0, 1, 2, 3, 4, 6, 8, 12, 14, 15, static_cast<int>(parts.size()),
                  static_cast<int>(parts.size()) + 1}) {
        const std::string expected = n >= 1 && n <= static_cast<int>(parts.size())
                                         ? parts[static_cast<std::size_t>(n) - 1]
                                         : std::string();
        ASSERT_EQ(GetDelimitedPart(line, n, separator), expected) << "part " << n;
    }

    const TPidPatient patient = ReadPid(line);
    ASSERT_FALSE(patient.Id.empty());
    const std::string cleaned = CleanPatientId(GetField(line, 4));
    ASSERT_EQ(cleaned.find_first_of(std::string(" \"*-/:<>?\\^|")), std::string::npos);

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
    if (!obx.Unit.empty()) {
        ASSERT_GT(static_cast<unsigned char>(obx.Unit.front()), 0x20);
        ASSERT_GT(static_cast<unsigned char>(obx.Unit.back()), 0x20);
    }
    (void)ParameterCodeToInt(GetComponent(GetField(line, 4), 1));
    (void)RelayLine(line, random.Below(3), 1 + random.Below(3));
}

std::uint32_t FuzzSeed()
{
    if (const char *text = std::getenv("QUORVITANE_FUZZ_SEED"))
        return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
    return 20261215u;
}

} // namespace

TEST(ProtocolFuzz, MutatedStreamsMatchTheRulesAndNeverReadOutOfRange)
{
    const std::uint32_t seed = FuzzSeed();
    SCOPED_TRACE("QUORVITANE_FUZZ_SEED=" + std::to_string(seed));
    TMutator random(seed);

    std::vector<std::string> pool;
    for (const std::string &name : SimulatorFixtureNames()) {
        pool.push_back(LoadFixture(name));
        ASSERT_GE(pool.back().size(), 3u) << name;
        // The same frame as senders that leave out the last carriage return
        // send it.
        std::string bare = pool.back();
        bare.erase(bare.size() - 3, 1);
        pool.push_back(bare);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int round = 0; round < 800 && std::chrono::steady_clock::now() < deadline; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A stream of mutated frames, now and then random bytes between them.
        std::string stream;
        const std::size_t frames = 1 + random.Below(12);
        for (std::size_t i = 0; i < frames; ++i) {
            const std::string &frame = pool[random.Below(pool.size())];
            stream += random.Below(4) ? random.Mutate(frame, pool) : frame;
            if (random.Below(5) == 0)
                stream += random.RandomBytes(300);
        }

        TMllpFramer framer;
        TReferenceFramer reference;
        TThrowingRecorder recorder;
        const std::vector<TLines> &messages = recorder.Messages;
        std::size_t at = 0;
        while (at < stream.size()) {
            const std::size_t size = random.Below(4) ? random.Below(700) : random.Below(6000);
            const std::string read = stream.substr(at, size);
            at += read.size();

            bool threw = false;
            bool referenceThrew = false;
            TFramerReadResult result;
            try {
                result = framer.Read(read, recorder);
            } catch (const TParseFailed &) {
                threw = true;
            }
            try {
                reference.Read(read);
            } catch (const TParseFailed &) {
                referenceThrew = true;
            }
            ASSERT_EQ(threw, referenceThrew);
            ASSERT_EQ(messages, reference.Messages);
            ASSERT_EQ(framer.ReceiveBuffer(), reference.Buffer);
            ASSERT_EQ(framer.StopPosExitCount(), reference.StopPos);
            ASSERT_EQ(framer.StartPosExitCount(), reference.StartPos);
            if (!threw) {
                ASSERT_LE(framer.ReceiveBuffer().size(), TMllpFramer::MaxPendingBytes);
                ASSERT_EQ(result.Count, result.Exit == TFramerExit::StopPos ? reference.StopPos
                                                                            : reference.StartPos);
            }
        }

        for (const TLines &lines : messages)
            for (const std::string &line : lines) {
                CheckFields(line, random);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        CheckFields(random.RandomBytes(200), random);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(ProtocolFuzz, RandomNumbersConvertWithoutUndefinedBehaviour)
{
    const std::uint32_t seed = FuzzSeed();
    SCOPED_TRACE("QUORVITANE_FUZZ_SEED=" + std::to_string(seed));
    TMutator random(seed);
    std::uniform_real_distribution<double> days(-700000, 3000000);
    const std::string alphabet = "0123456789abcdefABCDEFG-+.,eE \xff";
    for (int i = 0; i < 20000; ++i) {
        std::string text(random.Below(12), '0');
        for (char &c : text)
            c = alphabet[random.Below(alphabet.size())];
        ASSERT_TRUE(std::isfinite(ObxValueToFloat(text))) << text;
        (void)ParameterCodeToInt(text);
        (void)HexToInt(text);

        const double t = days(random.Random);
        const int interval = random.Below(4) ? static_cast<int>(1 + random.Below(7200))
                                             : static_cast<int>(random.Random());
        const double rounded = RoundToInterval(t, interval);
        ASSERT_TRUE(std::isfinite(rounded)) << t << " " << interval;
        // Never more than half a grid step away; no grid, no move.
        const double steps = interval > 0 ? std::nearbyint(86400.0 / interval) : 0;
        const double halfStep = steps >= 1 ? 0.5 / steps : 0;
        ASSERT_LE(std::fabs(rounded - t), halfStep + 1e-6) << t << " " << interval;
    }
}
