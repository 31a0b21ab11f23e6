/*
 * Checks the exact bytes TLumiWriter produces and how it behaves on errors. Most cases write into
 * a fresh TMemoryStream through Written and compare the result with bytes built by ByteBuilder. A
 * record is a little-endian Int32 type, then an Int32 size, then the content. With checksums on, a
 * folding's size also counts one trailing byte: the low 8 bits of the sum of every byte from its
 * type through its content, which FoldingSumAt recomputes. Further tests cover mismatched closes,
 * resetting the stream, header version text, failing writes and writing without a stream.
 */
#include "framework/stream/LumiWriter.h"
#include "framework/stream/Stream.h"
#include "stream_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

// The checksum setting is applied before any record is written. The returned bytes are everything
// the callback produced.
Bytes Written(bool checksum, const std::function<void(TLumiWriter &)> &write)
{
    TMemoryStream out;
    TLumiWriter w;
    w.SetUseChecksum(checksum);
    w.SetStream(&out);
    write(w);
    return out.Bytes();
}

// The comparison is against the full message, including its "Exception:" prefix. Returning without
// a throw counts as a failure.
void ExpectMessage(const std::function<void()> &f, const std::string &message)
{
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), message);
    }
}

// Checks a folding at `at` by the checksum rule itself: its byte equals the
// sum of every byte from its type to the end of its content.
uint8_t FoldingSumAt(const Bytes &b, size_t at, uint8_t &stored)
{
    // Reads the folding's Int32 size from the 4 bytes that follow its type. The checksum byte is
    // the last byte counted by that size.
    int32_t size =
        static_cast<int32_t>(b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | b[at + 7] << 24);
    size_t checksumAt = at + 8 + static_cast<size_t>(size) - 1;
    stored = b[checksumAt];
    return Sum(b, at, checksumAt);
}

struct ByteCase
{
    const char *name;
    bool checksum;
    std::function<void(TLumiWriter &)> write;
    Bytes expected;
};

// Runs every ByteCase below as its own test, named after the case.
class WriterBytes : public ::testing::TestWithParam<ByteCase>
{
};

TEST_P(WriterBytes, ProducesExactBytes)
{
    EXPECT_EQ(Written(GetParam().checksum, GetParam().write), GetParam().expected);
}

// A case prints as its name, in test names and failures alike.
void PrintTo(const ByteCase &c, std::ostream *out)
{
    *out << c.name;
}

// In the string cases, WriteStringBody writes a size counting a 4-byte field plus the text, then
// that field, then the text bytes with no terminator. WriteString puts the record type in front,
// so "ab\xe9" gives size 7 = 4 + 3.
INSTANTIATE_TEST_SUITE_P(
    Records, WriterBytes,
    ::testing::Values(
        ByteCase{"EmptyChecksummedFolding", true,
                 [](TLumiWriter &w) {
                     // Size 1 counts only the checksum byte, which is 2: the sum of the type byte
                     // 1 and the size byte 1.
                     w.BeginFolding(1);
                     w.EndFolding();
                 },
                 {1, 0, 0, 0, 1, 0, 0, 0, 2}},
        ByteCase{"EmptyPlainFolding", false,
                 [](TLumiWriter &w) {
                     // Without checksums the size is 0 and no byte follows the head.
                     w.BeginFolding(1);
                     w.EndFolding();
                 },
                 {1, 0, 0, 0, 0, 0, 0, 0}},
        ByteCase{"EmptyString", false, [](TLumiWriter &w) { w.WriteString(9, ""); },
                 ByteBuilder().Int(9).Int(4).Int(1).bytes},
        ByteCase{"String", false, [](TLumiWriter &w) { w.WriteString(-5, "ab\xe9"); },
                 ByteBuilder().Int(-5).Int(7).Int(1).Raw({'a', 'b', 0xE9}).bytes},
        ByteCase{"StringBody", false, [](TLumiWriter &w) { w.WriteStringBody("x"); },
                 ByteBuilder().Int(5).Int(1).Raw({'x'}).bytes},
        ByteCase{"Bool", false,
                 [](TLumiWriter &w) {
                     // A bool is a 1-byte record holding 1 or 0.
                     w.WriteBool(3, true);
                     w.WriteBool(3, false);
                 },
                 ByteBuilder().Int(3).Int(1).Raw({1}).Int(3).Int(1).Raw({0}).bytes},
        ByteCase{"Int", false, [](TLumiWriter &w) { w.WriteInt(2, -2); },
                 ByteBuilder().Int(2).Int(4).Raw({0xFE, 0xFF, 0xFF, 0xFF}).bytes},
        ByteCase{"Double", false, [](TLumiWriter &w) { w.WriteDouble(4, 1.0); },
                 ByteBuilder().Int(4).Int(8).Raw({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}).bytes},
        ByteCase{"Buffer", false,
                 [](TLumiWriter &w) {
                     const uint8_t b[] = {7, 8, 9};
                     w.WriteBuffer(6, b, 3);
                 },
                 ByteBuilder().Int(6).Int(3).Raw({7, 8, 9}).bytes},
        ByteCase{"Data", false,
                 [](TLumiWriter &w) {
                     // WriteData adds raw bytes with no type or size.
                     const uint8_t b[] = {7, 8};
                     w.WriteData(b, 2);
                 },
                 {7, 8}},
        ByteCase{"PlainGroupInFolding", false,
                 [](TLumiWriter &w) {
                     // The group's size 12 is its int record. The folding's size 20 is the group's
                     // 8-byte head plus those 12.
                     w.BeginFolding(100);
                     w.BeginGroup(101);
                     w.WriteInt(2, 1);
                     w.EndGroup();
                     w.EndFolding();
                 },
                 ByteBuilder().Int(100).Int(20).Int(101).Int(12).Int(2).Int(4).Int(1).bytes},
        ByteCase{"ChecksummedValueFolding", true,
                 [](TLumiWriter &w) {
                     w.BeginFolding(220);
                     w.WriteInt(2, 1);
                     w.EndFolding();
                 },
                 // 220+13 (type, size) + 2+4+1 (record) = 240
                 ByteBuilder().Int(220).Int(13).Int(2).Int(4).Int(1).Raw({240}).bytes},
        ByteCase{"PlainHeader", false,
                 [](TLumiWriter &w) {
                     // The header is folding 1 holding string record 9. The string size 33 is 4
                     // plus the 29 text characters, and the folding size 41 is the string's 8-byte
                     // head plus 33.
                     w.WriteHeader();
                     w.EndHeader();
                 },
                 ByteBuilder()
                     .Int(1)
                     .Int(41)
                     .Int(9)
                     .Int(33)
                     .Int(1)
                     .Text("Orvelund Save File Header 2.0")
                     .bytes}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Writer, ChecksummedHeaderCarriesTheStarAndAValidChecksum)
{
    Bytes b = Written(true, [](TLumiWriter &w) {
        w.WriteHeader();
        w.WriteInt(2, 8);
        w.EndHeader();
    });
    Bytes text = ByteBuilder().Text("*Orvelund Save File Header 2.0").bytes;
    ASSERT_GE(b.size(), 24 + text.size());
    // The text starts at offset 20: the folding's 8-byte head, then the string's type, size and
    // 4-byte field.
    EXPECT_EQ(Bytes(b.begin() + 20, b.begin() + 20 + static_cast<long>(text.size())), text);
    uint8_t stored = 0;
    EXPECT_EQ(FoldingSumAt(b, 0, stored), stored);
    // The folding head, the string head with its field, the text, the 12-byte int record and one
    // checksum byte.
    EXPECT_EQ(b.size(), 8 + 4 + 8 + text.size() + 12 + 1);
}

TEST(Writer, NestedFoldingAddsTwiceItsChecksumAndGroupsTheirBytes)
{
    // Same outer content, once with a nested folding, once with a group:
    // every folding's byte must still satisfy the rule.
    for (bool folding : {true, false}) {
        Bytes b = Written(true, [&](TLumiWriter &w) {
            w.BeginFolding(100);
            w.WriteInt(2, 0x01020304);
            // The inner folding starts at offset 20, after the outer 8-byte head and the 12-byte
            // int record. Only in the folding variant is there an inner checksum to check there.
            folding ? w.BeginFolding(100) : w.BeginGroup(101);
            w.WriteString(5, "inner");
            w.WriteDouble(4, -3.5);
            // EndFolding returns a value, so it is cast to void to match EndGroup in the
            // conditional.
            folding ? (void)w.EndFolding() : w.EndGroup();
            w.WriteBool(3, true);
            w.EndFolding();
        });
        uint8_t stored = 0;
        EXPECT_EQ(FoldingSumAt(b, 0, stored), stored) << "outer, nested folding " << folding;
        if (folding) {
            uint8_t inner = 0;
            EXPECT_EQ(FoldingSumAt(b, 20, inner), inner);
        }
    }
}

TEST(Writer, ClosingWithNothingOpenFails)
{
    TMemoryStream out;
    TLumiWriter w;
    w.SetStream(&out);
    // With nothing open, both close calls fail with the same message.
    ExpectMessage([&] { w.EndFolding(); }, "Exception:Foldings do not match");
    ExpectMessage([&] { w.EndGroup(); }, "Exception:Foldings do not match");
}

TEST(Writer, MixedUpCloseDropsOneEntryAndKeepsWritingToTheParent)
{
    for (bool closeGroupWithEndFolding : {true, false}) {
        for (bool checksum : {false, true}) {
            TMemoryStream out;
            TLumiWriter w;
            w.SetUseChecksum(checksum);
            w.SetStream(&out);
            w.BeginFolding(100);
            closeGroupWithEndFolding ? w.BeginGroup(101) : w.BeginFolding(100);
            w.WriteInt(2, 7);
            ASSERT_EQ(w.Depth(), 2);
            // Closing with the wrong call throws, yet it still removes the inner entry, so the
            // depth drops from 2 to 1.
            ExpectMessage([&] { closeGroupWithEndFolding ? (void)w.EndFolding() : w.EndGroup(); },
                          "Exception:Groups and foldings have been mixed up");
            EXPECT_EQ(w.Depth(), 1);
            // The writer still writes into the outer folding, and the file
            // closes into a consistent stream.
            w.WriteInt(2, 8);
            w.EndFolding();
            EXPECT_EQ(w.Depth(), 0);
            const Bytes &b = out.Bytes();
            ASSERT_GE(b.size(), 8u);
            EXPECT_EQ(b[0], 100);
            // Only the low two size bytes are read, which is enough for this small stream. The
            // outer size must cover everything after its head.
            EXPECT_EQ(static_cast<size_t>(b[4] | b[5] << 8), b.size() - 8);
            if (checksum) {
                uint8_t stored = 0;
                EXPECT_EQ(FoldingSumAt(out.Bytes(), 0, stored), stored);
            }
        }
    }
}

TEST(Writer, SetStreamDropsWhatAFailedFileLeftOpen)
{
    TMemoryStream first, second;
    TLumiWriter w;
    w.SetStream(&first);
    w.BeginFolding(1);
    w.BeginGroup(101);
    // SetStream clears the open foldings. The next record goes to the second stream unwrapped, and
    // a later EndFolding finds nothing to close.
    w.SetStream(&second);
    EXPECT_EQ(w.Depth(), 0);
    w.WriteInt(2, 1);
    EXPECT_EQ(second.Bytes(), ByteBuilder().Int(2).Int(4).Int(1).bytes);
    ExpectMessage([&] { w.EndFolding(); }, "Exception:Foldings do not match");
}

TEST(Writer, HeaderVersions)
{
    struct Case
    {
        int32_t version, subVersion;
        const char *text; // nullptr: refused
    };
    const Case cases[] = {
        {2, 0, "Orvelund Save File Header 2.0"},
        {1, 2, "Orvelund Save File Header 1.2"},
        {1, 5, "Orvelund Save File Header 1.5"},
        {3, 11, "Orvelund Save File Header 3.11"},
        {1, 1, nullptr},
        {1, 0, nullptr},
        {0, 0, nullptr},
    };
    for (const Case &c : cases) {
        TMemoryStream out;
        TLumiWriter w;
        w.SetStream(&out);
        w.SetVersion(c.version);
        w.SetSubVersion(c.subVersion);
        // In these cases 1.1, 1.0 and 0.0 are refused and nothing reaches the stream, while 1.2,
        // 1.5, 2.0 and 3.11 are written as "version.subversion".
        if (!c.text) {
            EXPECT_THROW(w.WriteHeader(), Exception) << c.version << "." << c.subVersion;
            EXPECT_EQ(out.Size(), 0);
            continue;
        }
        w.WriteHeader();
        w.EndHeader();
        std::string s(out.Bytes().begin() + 20, out.Bytes().end());
        EXPECT_EQ(s, c.text);
    }
}

// A stream that takes nothing.
class FullDisk : public TMemoryStream
{
public:
    // Accepts no bytes on any call, as a full disk would.
    int64_t Write(const void *, int64_t) override { return 0; }
};

TEST(Writer, StreamErrorsReachTheCaller)
{
    FullDisk disk;
    TLumiWriter w;
    w.SetStream(&disk);
    // A short write reaches the caller as EWriteError, and a failed BeginFolding leaves no folding
    // open.
    EXPECT_THROW(w.WriteInt(2, 1), EWriteError);
    EXPECT_THROW(w.BeginFolding(1), EWriteError);
    EXPECT_EQ(w.Depth(), 0);
}

TEST(Writer, WithoutAStreamNothingIsWritten)
{
    TLumiWriter w;
    // Without SetStream, both writing and opening a folding fail with "No Stream".
    ExpectMessage([&] { w.WriteInt(2, 1); }, "Exception:No Stream");
    ExpectMessage([&] { w.BeginFolding(1); }, "Exception:No Stream");
}

} // namespace
