/*
 * Tests the record reader on files the writer produced and on byte layouts built by hand. Parse
 * checks the header, then hands each record's type to the handler, which reads the value, skips
 * it, or enters a group or folding. The reader closes groups where they end, checks each folding's
 * stored byte in checksummed files, and reports folding ends to an optional callback. RecordLog
 * turns handled records into lines, so whole parses compare as lists. The cases cover checksums,
 * old and odd header versions, value sizes, error messages, stopping or swapping the handler,
 * current objects and torn tails.
 */
#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiWriter.h"
#include "framework/stream/Stream.h"
#include "stream_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

using Lines = std::vector<std::string>;

// Header, then content, then EndHeader, which closes the header folding the content sits in.
Bytes Written(bool checksum, const std::function<void(TLumiWriter &)> &content)
{
    TMemoryStream out;
    TLumiWriter w;
    w.SetUseChecksum(checksum);
    w.SetStream(&out);
    w.WriteHeader();
    content(w);
    w.EndHeader();
    return out.Bytes();
}

// Writes each record kind once, a record 99 the log has no case for inside the group, and a raw
// group with a surplus word. Every way a record can be consumed is thus used.
void WriteSample(TLumiWriter &w)
{
    w.WriteInt(kInt, -7);
    w.WriteBool(kBool, true);
    w.BeginFolding(kFolding);
    w.WriteDouble(kDouble, 2.5);
    w.WriteString(kString, "caf\xe9");
    w.BeginGroup(kGroup);
    const uint8_t b[] = {1, 2, 3};
    w.WriteBuffer(kBuffer, b, 3);
    w.WriteInt(99, 5);
    w.EndGroup();
    w.EndFolding();
    w.BeginGroup(kRaw);
    int32_t v = 42, surplus = 0;
    w.WriteData(&v, 4);
    w.WriteData(&surplus, 4);
    w.EndGroup();
}

// One line per record in order, with group and end group lines around the group's content; the raw
// group's surplus word gives no line.
const Lines kSampleLines = {"int -7",         "bool 1", "folding",      "double 2.500000",
                            "string caf\xe9", "group",  "buffer 1,2,3", "skip 99",
                            "end group",      "raw 42"};

struct Parsed
{
    bool result = false;
    Lines lines;
    std::string error;
};

// Lines logged before a throw are kept, and the exception's message is stored rather than failing
// the test, so cases can expect errors.
Parsed ParseBytes(TLumiReader &r, const Bytes &b)
{
    TMemoryStream in(b);
    RecordLog log;
    Parsed p;
    try {
        p.result = r.Parse(in, log.Handler());
    } catch (const Exception &e) {
        p.error = e.Message();
    }
    p.lines = log.lines;
    return p;
}

Parsed ParseBytes(const Bytes &b)
{
    TLumiReader r;
    return ParseBytes(r, b);
}

// Overwrites four bytes at at, least significant byte first, as the file's words are laid out.
void SetInt(Bytes &b, size_t at, int32_t v)
{
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

TEST(Reader, ReadsWhatTheWriterWrote)
{
    // In both modes the reader detects the checksum mode from the header, reads version 2.0, finds
    // every checksum right and reports no torn tail.
    for (bool checksum : {true, false}) {
        TLumiReader r;
        Parsed p = ParseBytes(r, Written(checksum, WriteSample));
        EXPECT_EQ(p.error, "");
        EXPECT_TRUE(p.result);
        EXPECT_EQ(p.lines, kSampleLines) << "checksum " << checksum;
        EXPECT_EQ(r.UseChecksum(), checksum);
        EXPECT_TRUE(r.AllChecksumsOK());
        EXPECT_EQ(r.Version(), 2);
        EXPECT_EQ(r.SubVersion(), 0);
        EXPECT_FALSE(r.TailTorn());
    }
}

TEST(Reader, WrongChecksumInANestedFoldingIsReportedAfterReadingEverything)
{
    Bytes b = Written(true, WriteSample);
    // The nested folding's checksum byte sits just before the raw group.
    size_t rawAt = b.size() - 1 - 16;
    size_t innerChecksum = rawAt - 1;
    // The flip leaves every record readable; only the stored byte no longer matches.
    b[innerChecksum] ^= 0x55;
    uint8_t corrupted = b[innerChecksum];

    TMemoryStream in(b);
    TLumiReader r;
    RecordLog log;
    std::vector<std::pair<int, bool>> ends;
    r.SetOnFoldingEnd([&](TLumiReader &, uint8_t stored, bool ok) {
        ends.push_back({stored, ok});
    });
    // The parse reads on to the end and reports the mismatch only through its result,
    // AllChecksumsOK and the folding-end callback.
    EXPECT_FALSE(r.Parse(in, log.Handler()));
    EXPECT_FALSE(r.AllChecksumsOK());
    EXPECT_EQ(log.lines, kSampleLines);
    // Two folding ends arrive: first the inner folding's, carrying its corrupted stored byte, then
    // the header folding's.
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0], std::make_pair(int{corrupted}, false));
    // The header folding's sum includes the stored byte, so it fails too.
    EXPECT_FALSE(ends[1].second);
}

TEST(Reader, PlainFileReadsPastTheHeaderFoldingWhateverItsSize)
{
    // The header holds int 1. The tail, written without a header, holds int 2 and a folding of
    // type kRaw, whose content the log shows as raw 3.
    Bytes header = Written(false, [](TLumiWriter &w) { w.WriteInt(kInt, 1); });
    TMemoryStream tail;
    TLumiWriter w;
    w.SetStream(&tail);
    w.WriteInt(kInt, 2);
    w.BeginFolding(kRaw);
    int32_t v = 3;
    w.WriteData(&v, 4);
    w.EndFolding();
    Bytes file = ByteBuilder().Append(header).Append(tail.Bytes()).bytes;
    // A stale header Size, as a regrown reserve leaves it: too small, too
    // large, negative.
    for (int32_t staleSize : {0, 5, 1 << 30, -100}) {
        // Bytes 4 to 7 are the header folding's size word, right after its type word.
        SetInt(file, 4, staleSize);
        std::vector<bool> ends;
        TLumiReader r;
        TMemoryStream in(file);
        RecordLog log;
        r.SetOnFoldingEnd([&](TLumiReader &, uint8_t, bool ok) { ends.push_back(ok); });
        // Whatever the size says, all three records are read, no folding end is reported and
        // GoodEnd is the file's length.
        EXPECT_TRUE(r.Parse(in, log.Handler()));
        EXPECT_EQ(log.lines, (Lines{"int 1", "int 2", "raw 3"})) << staleSize;
        EXPECT_TRUE(ends.empty());
        EXPECT_EQ(r.GoodEnd(), static_cast<int64_t>(file.size()));
    }
}

TEST(Reader, PlainFileClosesGroupsAHandlerEnteredAtTheirEnd)
{
    Bytes b = Written(false, [](TLumiWriter &w) {
        w.BeginFolding(kFolding);
        w.WriteInt(kInt, 1);
        w.EndFolding();
        w.WriteInt(kInt, 2);
    });
    TMemoryStream in(b);
    TLumiReader r;
    Lines lines;
    int foldingEnds = 0;
    r.SetOnFoldingEnd([&](TLumiReader &, uint8_t stored, bool ok) {
        ++foldingEnds;
        EXPECT_EQ(stored, 0);
        EXPECT_FALSE(ok);
    });
    // The handler enters the folding as a plain group with EnterGroup instead of BeginFolding. The
    // reader still closes it where it ends, before int 2, and reports that as one folding end with
    // stored byte 0 and ok false.
    EXPECT_TRUE(r.Parse(in, [&](int32_t type, TLumiReader &rd) {
        if (type == kFolding) {
            rd.EnterGroup(rd.ReadSize());
            lines.push_back("depth " + std::to_string(rd.Depth()));
        } else if (type == kInt) {
            lines.push_back("int " + std::to_string(rd.ReadInt()) + " at depth " +
                            std::to_string(rd.Depth()));
        } else {
            rd.Skip();
        }
    }));
    EXPECT_EQ(lines, (Lines{"depth 1", "int 1 at depth 1", "int 2 at depth 0"}));
    EXPECT_EQ(foldingEnds, 1);
}

TEST(Reader, PlainFileClosesGroupsThatEndTogetherAtTheEndOfTheStream)
{
    Bytes b = Written(false, [](TLumiWriter &w) {
        w.BeginFolding(kFolding);
        w.BeginFolding(kFolding);
        w.BeginFolding(kFolding);
        w.WriteInt(kInt, 1);
        w.EndFolding();
        w.EndFolding();
        w.EndFolding();
    });
    TMemoryStream in(b);
    TLumiReader r;
    std::vector<int> endDepths;
    // Depth is taken after the ending folding is removed, so three foldings ending at the same
    // byte report 2, 1 and 0, innermost first.
    r.SetOnFoldingEnd([&](TLumiReader &rd, uint8_t, bool) { endDepths.push_back(rd.Depth()); });
    EXPECT_TRUE(r.Parse(in, [&](int32_t type, TLumiReader &rd) {
        if (type == kFolding)
            rd.BeginFolding(type);
        else
            rd.Skip();
    }));
    EXPECT_EQ(endDepths, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(r.Depth(), 0);
}

// Old layouts, spelled out by hand.
Bytes OldHeaderFile(const std::string &text, bool sizeCountsCharSizeWord, const Bytes &records)
{
    // Word 1, then the text length (plus four when the size also counts the character-size word),
    // then the character-size word 1, the text and the records.
    ByteBuilder b;
    b.Int(1).Int(static_cast<int32_t>(text.size() + (sizeCountsCharSizeWord ? 4 : 0)));
    b.Int(1).Text(text); // the character-size word doubles as 1.0's second word
    b.Append(records);
    return b.bytes;
}

TEST(Reader, OldHeaderLayouts)
{
    // Records after the header in each layout: an Int32 2 = 77 and a
    // string 5 = "ab".
    Bytes v11Records =
        ByteBuilder().Int(kInt).Int(4).Int(77).Int(kString).Int(2).Int(1).Text("ab").bytes;
    // In 1.0 each record has an extra word after its size that the size does not count, and the
    // reader must skip it.
    Bytes v10Records = ByteBuilder()
                           .Int(kInt)
                           .Int(4)
                           .Int(0x7FFFFFFF) // the uncounted second word
                           .Int(77)
                           .Int(kString)
                           .Int(2)
                           .Int(1)
                           .Text("ab")
                           .bytes;
    // In the old 2.0 layout a string's size counts its character-size word, giving 6 for ab, while
    // 1.0 and 1.1 count only the characters, giving 2.
    Bytes v20Records =
        ByteBuilder().Int(kInt).Int(4).Int(77).Int(kString).Int(6).Int(1).Text("ab").bytes;
    struct Case
    {
        const char *name;
        Bytes file;
        int32_t version, subVersion;
    };
    const Case cases[] = {
        {"1.1", OldHeaderFile("Orvelund Save File Header 1.1", false, v11Records), 1, 1},
        {"1.0", OldHeaderFile("Orvelund Save File Header 1.0", false, v10Records), 1, 0},
        {"old 2.0", OldHeaderFile("Orvelund Save File Header 2.0", true, v20Records), 2, 0},
    };
    for (const Case &c : cases) {
        TLumiReader r;
        Parsed p = ParseBytes(r, c.file);
        EXPECT_EQ(p.error, "") << c.name;
        EXPECT_TRUE(p.result) << c.name;
        EXPECT_EQ(p.lines, (Lines{"int 77", "string ab"})) << c.name;
        EXPECT_EQ(r.Version(), c.version) << c.name;
        EXPECT_EQ(r.SubVersion(), c.subVersion) << c.name;
        // None of the old layouts carries checksums.
        EXPECT_FALSE(r.UseChecksum()) << c.name;
    }
}

TEST(Reader, FoldingHeaderWithAnUnreadableVersionReadsStringsByCharacterCount)
{
    for (const char *text : {"Orvelund Save File Header x.y", "Orvelund Save File Header 2",
                             "Orvelund Save File Header ", "Orvelund Save File Header 2.0a"}) {
        std::string t = text;
        // A folding header of size 0 whose string record 9 counts its character-size word. The
        // unreadable version then makes the reader count characters only, so the later string's
        // size 2 covers just ab.
        Bytes b = ByteBuilder()
                      .Int(1)
                      .Int(0)
                      .Int(9)
                      .Int(static_cast<int32_t>(t.size() + 4))
                      .Int(1)
                      .Text(t)
                      .Int(kString)
                      .Int(2)
                      .Int(1)
                      .Text("ab")
                      .bytes;
        TLumiReader r;
        Parsed p = ParseBytes(r, b);
        EXPECT_EQ(p.error, "") << text;
        // An unreadable version text gives 0.0.
        EXPECT_EQ(r.Version(), 0) << text;
        EXPECT_EQ(r.SubVersion(), 0) << text;
        EXPECT_EQ(p.lines, (Lines{"string ab"})) << text;
    }
}

TEST(Reader, VersionTexts)
{
    struct Case
    {
        const char *rest;
        int32_t version, subVersion;
    };
    // Spaces after the words and after the dot are accepted, and -1 reads as a negative major
    // part. $10 is read as hexadecimal, giving 16. A missing minor part, or a major part too large
    // for an int, gives 0.0.
    const Case cases[] = {{"2.0", 2, 0},    {" 1.5", 1, 5}, {"3. 7", 3, 7},         {"-1.4", -1, 4},
                          {"$10.2", 16, 2}, {"2.", 0, 0},   {"99999999999.1", 0, 0}};
    for (const Case &c : cases) {
        // Every case puts a * before the header words, and the version is still read.
        std::string t = std::string("*Orvelund Save File Header ") + c.rest;
        TMemoryStream out;
        TLumiWriter w;
        w.SetUseChecksum(true);
        w.SetStream(&out);
        // A checksummed header folding of type 1 around the string record 9, written without
        // WriteHeader.
        w.BeginFolding(1);
        w.WriteString(9, t);
        w.EndFolding();
        TLumiReader r;
        Parsed p = ParseBytes(r, out.Bytes());
        EXPECT_EQ(p.error, "") << c.rest;
        EXPECT_EQ(r.Version(), c.version) << c.rest;
        EXPECT_EQ(r.SubVersion(), c.subVersion) << c.rest;
    }
}

// Hand-built records inside a plain 2.0 file, read by a handler given here.
struct ValueCase
{
    const char *name;
    Bytes record; // after the header
    Lines lines;
    // The expected exception message, empty when the parse must succeed.
    std::string error;
};

Bytes PlainFile(const Bytes &records)
{
    // An empty plain header with the records appended after it.
    return ByteBuilder().Append(Written(false, [](TLumiWriter &) {})).Append(records).bytes;
}

Bytes ChecksummedFolding(const Bytes &content)
{
    // A checksummed file whose header folding holds content; the checksum
    // byte is computed by the rule.
    Bytes header = Written(true, [](TLumiWriter &) {});
    ByteBuilder b;
    // header.size() - 8 drops the type and size words but keeps one byte. The new size therefore
    // covers the header's content, the new content and the checksum byte.
    b.Int(1).Int(static_cast<int32_t>(header.size() - 8 + content.size()));
    // The header's content, without its type, its size and its old checksum byte.
    b.bytes.insert(b.bytes.end(), header.begin() + 8, header.end() - 1);
    b.Append(content);
    // The sum runs over every byte from the type word on, the new size included.
    b.bytes.push_back(Sum(b.bytes, 0, b.bytes.size()));
    return b.bytes;
}

class ReaderValues : public ::testing::TestWithParam<ValueCase>
{
};

TEST_P(ReaderValues, Plain)
{
    Parsed p = ParseBytes(PlainFile(GetParam().record));
    EXPECT_EQ(p.error, GetParam().error);
    EXPECT_EQ(p.lines, GetParam().lines);
}

// A case prints as its name, in test names and failures alike.
void PrintTo(const ValueCase &c, std::ostream *out)
{
    *out << c.name;
}

// In a plain file, a bool of any nonzero size reads its first byte. An int of size 1 or 2 reads
// unsigned, while an int of size 3 gives 0 but is consumed. A double ignores surplus bytes, and a
// string of character size 3 reads empty. Two-byte characters become cp1252, with ? where it has
// none, and an odd last byte is consumed. Negative sizes, records too small for their value, the
// 2-byte buffer, records past their group and raw reads past their block all raise the file error.
INSTANTIATE_TEST_SUITE_P(
    Records, ReaderValues,
    ::testing::Values(
        ValueCase{"BoolOfSize4",
                  ByteBuilder().Int(kBool).Int(4).Raw({7, 8, 9, 10}).Int(kInt).Int(4).Int(1).bytes,
                  {"bool 7", "int 1"},
                  ""},
        ValueCase{"IntOfSize2IsUnsigned",
                  ByteBuilder().Int(kInt).Int(2).Raw({0xFF, 0xFF}).bytes,
                  {"int 65535"},
                  ""},
        ValueCase{"IntOfSize1", ByteBuilder().Int(kInt).Int(1).Raw({0xFE}).bytes, {"int 254"}, ""},
        ValueCase{"IntOfOddSizeIsConsumed",
                  ByteBuilder().Int(kInt).Int(3).Raw({1, 2, 3}).Int(kInt).Int(4).Int(5).bytes,
                  {"int 0", "int 5"},
                  ""},
        ValueCase{"DoubleWithSurplus",
                  ByteBuilder()
                      .Int(kDouble)
                      .Int(9)
                      .Raw({0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0xAA})
                      .Int(kInt)
                      .Int(4)
                      .Int(5)
                      .bytes,
                  {"double 1.000000", "int 5"},
                  ""},
        ValueCase{
            "StringOfCharSize3IsEmpty",
            ByteBuilder().Int(kString).Int(7).Int(3).Text("abc").Int(kInt).Int(4).Int(5).bytes,
            {"string ", "int 5"},
            ""},
        ValueCase{"TwoByteCharactersBecomeCp1252",
                  ByteBuilder()
                      .Int(kString)
                      .Int(12)
                      .Int(2)
                      .Raw({'A', 0, 0xE9, 0, 0xAC, 0x20, 0x16, 0x04})
                      .bytes,
                  {"string A\xe9\x80?"},
                  ""},
        ValueCase{"TwoByteStringWithOddByteCountIsConsumedWhole",
                  ByteBuilder()
                      .Int(kString)
                      .Int(7)
                      .Int(2)
                      .Raw({'A', 0, 'B'})
                      .Int(kInt)
                      .Int(4)
                      .Int(5)
                      .bytes,
                  {"string A", "int 5"},
                  ""},
        ValueCase{"NegativeSize",
                  ByteBuilder().Int(kInt).Int(4).Int(1).Int(99).Int(-4).Int(0).bytes,
                  {"int 1", "skip 99"},
                  "Exception:Error in file"},
        ValueCase{"StringShorterThanItsCharSizeWord",
                  ByteBuilder().Int(kString).Int(2).Int(1).Int(0).bytes,
                  {},
                  "Exception:Error in file"},
        ValueCase{"BoolOfSize0",
                  ByteBuilder().Int(kBool).Int(0).Int(kInt).Int(4).Int(0).bytes,
                  {},
                  "Exception:Error in file"},
        ValueCase{"DoubleOfSize4",
                  ByteBuilder().Int(kDouble).Int(4).Int(0).Int(kInt).Int(4).Int(0).bytes,
                  {},
                  "Exception:Error in file"},
        ValueCase{"BufferOfOtherSize",
                  ByteBuilder().Int(kBuffer).Int(2).Raw({1, 2}).bytes,
                  {},
                  "Exception:Error in file"},
        ValueCase{"GroupPastItsParent",
                  ByteBuilder()
                      .Int(kGroup)
                      .Int(12)
                      .Int(kGroup)
                      .Int(13)
                      .Int(kInt)
                      .Int(4)
                      .Int(0)
                      .Int(0)
                      .bytes,
                  {"group"},
                  "Exception:Error in file"},
        ValueCase{"ValuePastItsGroup",
                  ByteBuilder().Int(kGroup).Int(10).Int(kInt).Int(4).Int(0).Int(0).bytes,
                  {"group"},
                  "Exception:Error in file"},
        ValueCase{"RawBlockBoundsTheRead",
                  ByteBuilder().Int(kRaw).Int(2).Raw({1, 2}).Int(kInt).Int(4).Int(0).bytes,
                  {},
                  "Exception:Error in file"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Reader, ChecksummedValueRules)
{
    // A Boolean of size 4 skips three bytes without summing them.
    Parsed p =
        ParseBytes(ChecksummedFolding(ByteBuilder().Int(kBool).Int(4).Raw({1, 2, 3, 4}).bytes));
    EXPECT_EQ(p.lines, (Lines{"bool 1"}));
    // ChecksummedFolding summed all four bytes, so leaving three out makes the check fail while
    // the value is still logged.
    EXPECT_FALSE(p.result);
    // Skip sums what it skips.
    p = ParseBytes(ChecksummedFolding(ByteBuilder().Int(99).Int(4).Raw({1, 2, 3, 4}).bytes));
    EXPECT_EQ(p.lines, (Lines{"skip 99"}));
    EXPECT_TRUE(p.result);
    // A record running past the folding's end.
    p = ParseBytes(ChecksummedFolding(ByteBuilder().Int(99).Int(5).Raw({1, 2, 3, 4}).bytes));
    // A record or folding running past its folding's end raises the corruption message rather than
    // the plain read error.
    EXPECT_EQ(p.error, "Exception:The file has been corrupted.");
    // A nested folding larger than its parent.
    p = ParseBytes(ChecksummedFolding(ByteBuilder().Int(kFolding).Int(20).Raw({0}).bytes));
    EXPECT_EQ(p.error, "Exception:The file has been corrupted.");
    // A nested folding without room for its checksum byte.
    p = ParseBytes(ChecksummedFolding(ByteBuilder().Int(kFolding).Int(0).bytes));
    EXPECT_EQ(p.error, "Exception:Error in file");
    // A handler that leaves the folding's content short of its end.
    p = ParseBytes(ChecksummedFolding(ByteBuilder().Int(kFolding).Int(3).Raw({0, 0, 0}).bytes));
    EXPECT_EQ(p.error, "Exception:The file has been corrupted.");
}

TEST(Reader, ChecksummedFileReadsNothingAfterTheHeaderFolding)
{
    Bytes b = Written(true, [](TLumiWriter &w) { w.WriteInt(kInt, 1); });
    Bytes tail = ByteBuilder().Int(kInt).Int(4).Int(2).bytes;
    b.insert(b.end(), tail.begin(), tail.end());
    TLumiReader r;
    Parsed p = ParseBytes(r, b);
    // Parsing stops at the header folding's end: the int appended after it is never read, and
    // GoodEnd excludes its 12 bytes.
    EXPECT_TRUE(p.result);
    EXPECT_EQ(p.lines, (Lines{"int 1"}));
    EXPECT_EQ(r.GoodEnd(), static_cast<int64_t>(b.size() - tail.size()));
}

TEST(Reader, HeaderFailures)
{
    struct Case
    {
        const char *name;
        Bytes file;
        std::string error;
        bool invalidFileClass;
    };
    // The last attempt reads the header string with the 1.0 rule, so each
    // file holds enough bytes for that reading to end inside it.
    Bytes notNine = ByteBuilder().Int(1).Int(16).Int(10).Int(4).Int(1).Int(0).Int(0).bytes;
    Bytes wrongWords =
        ByteBuilder().Append(Written(false, [](TLumiWriter &) {})).Int(kInt).Int(4).Int(1).bytes;
    // Byte 20 is the header text's first character, after the words 1, size, 9, size and character
    // size.
    wrongWords[20] = 'X';
    Bytes shortWrongWords = Written(false, [](TLumiWriter &) {});
    shortWrongWords[20] = 'X';
    Bytes oldWrongWords = OldHeaderFile("Orvelund Save File Headr 1.1", false, {});
    Bytes oldBadVersion = OldHeaderFile("Orvelund Save File Header 1.x", false, {});
    // Wrong header words with records after them give the invalid-file class. The same words with
    // nothing after, an unreadable old version or a two-byte file give a plain framework error.
    const Case cases[] = {
        {"RecordAfterFoldingIsNot9", notNine, "Exception:Not a valid kvl-file", true},
        {"HeaderWordsWrong", wrongWords, "Exception:Not a valid kvl-file", true},
        {"HeaderWordsWrongAndNothingAfter", shortWrongWords, "Exception:Error in file", false},
        {"OldHeaderWordsWrong", oldWrongWords, "Exception:Not a valid kvl-file", true},
        {"OldHeaderVersionUnreadable", oldBadVersion, "'x' is not a valid integer value", false},
        {"TooShortForAType", {1, 0}, "Exception:Error in file", false},
    };
    for (const Case &c : cases) {
        TMemoryStream in(c.file);
        TLumiReader r;
        try {
            r.Parse(in, [](int32_t, TLumiReader &rd) { rd.Skip(); });
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const EInvalidKVLFIle &e) {
            EXPECT_TRUE(c.invalidFileClass) << c.name;
            EXPECT_EQ(e.Message(), c.error) << c.name;
        } catch (const Exception &e) {
            EXPECT_FALSE(c.invalidFileClass) << c.name;
            EXPECT_EQ(e.Message(), c.error) << c.name;
        }
    }
}

TEST(Reader, StreamWithoutHeaderTypeIsReadAsHeaderless)
{
    // A first word other than 1 passes the old-header check unread.
    Bytes b = ByteBuilder().Int(77).Int(kInt).Int(4).Int(3).bytes;
    Parsed p = ParseBytes(b);
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.lines, (Lines{"int 3"}));
}

TEST(Reader, StopLeavesTheStreamAfterTheRecordType)
{
    for (bool checksum : {true, false}) {
        Bytes b = Written(checksum, [](TLumiWriter &w) {
            w.WriteInt(kInt, 1);
            w.WriteInt(205, 500);
            w.WriteInt(kInt, 2);
        });
        TMemoryStream in(b);
        TLumiReader r;
        Lines seen;
        // Stop ends the parse at record 205 with its type already read. The checksummed parse then
        // returns false with its header folding unfinished, and the plain one returns true.
        bool result = r.Parse(in, [&](int32_t type, TLumiReader &rd) {
            if (type == 205) {
                rd.Stop();
                return;
            }
            seen.push_back(std::to_string(rd.ReadInt()));
        });
        EXPECT_EQ(result, !checksum);
        EXPECT_EQ(seen, (Lines{"1"}));
        // Depth 0 shows every open folding was dropped at the stop.
        EXPECT_EQ(r.Depth(), 0);
        // The caller reads the stopped record itself.
        EXPECT_EQ(r.ReadSize(), 4);
        int32_t v = 0;
        r.ReadData(&v, 4);
        EXPECT_EQ(v, 500);
    }
}

TEST(Reader, HandlerCanHandTheRestToAnother)
{
    Bytes b = Written(false, [](TLumiWriter &w) {
        w.WriteInt(kInt, 1);
        w.WriteInt(kInt, 2);
        w.WriteInt(kInt, 3);
    });
    TMemoryStream in(b);
    TLumiReader r;
    Lines seen;
    TRecordEvent second = [&](int32_t, TLumiReader &rd) {
        seen.push_back("second " + std::to_string(rd.ReadInt()));
    };
    r.Parse(in, [&](int32_t, TLumiReader &rd) {
        seen.push_back("first " + std::to_string(rd.ReadInt()));
        // SetOnRecord inside the handler takes effect from the next record, which then goes to
        // second.
        rd.SetOnRecord(second);
    });
    EXPECT_EQ(seen, (Lines{"first 1", "second 2", "second 3"}));
}

TEST(Reader, CurrentObjectBelongsToTheInnermostFolding)
{
    for (bool checksum : {true, false}) {
        Bytes b = Written(checksum, [](TLumiWriter &w) {
            w.BeginFolding(kFolding);
            w.BeginFolding(kFolding);
            w.WriteInt(kInt, 1);
            w.EndFolding();
            w.WriteInt(kInt, 2);
            w.EndFolding();
        });
        TMemoryStream in(b);
        TLumiReader r;
        // Two distinct pointer values serve as markers that this test only compares.
        auto *outer = reinterpret_cast<TObject *>(0x1000);
        auto *inner = reinterpret_cast<TObject *>(0x2000);
        int foldings = 0;
        Lines seen;
        r.Parse(in, [&](int32_t type, TLumiReader &rd) {
            if (type == kFolding) {
                rd.BeginFolding(type);
                // Set right after BeginFolding, so each marker belongs to the folding just opened.
                rd.SetCurrentObject(foldings++ == 0 ? outer : inner);
            } else {
                int32_t v = rd.ReadInt();
                seen.push_back(std::to_string(v) +
                               (rd.CurrentObject() == (v == 1 ? inner : outer) ? " ok" : " wrong"));
            }
        });
        // Record 1 sees the inner marker. Record 2, read after the inner folding ends, sees the
        // outer one again, and after the parse none is left.
        EXPECT_EQ(seen, (Lines{"1 ok", "2 ok"})) << checksum;
        EXPECT_EQ(r.CurrentObject(), nullptr);
    }
}

TEST(Reader, SetCurrentObjectWithNothingOpenAndPositionWithoutStream)
{
    // A fresh reader has no folding open and no stream.
    TLumiReader r;
    try {
        r.SetCurrentObject(nullptr);
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Exception:Error in LumiReader.SetCurrentObject");
    }
    try {
        r.Position();
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Exception:No Stream");
    }
}

// A monitor data file: a plain header folding, then appended 26-byte value
// foldings. Power lost during the last append leaves it short; only a
// handler that knows such records follow allows that.
TEST(Reader, TornLastRecordEndsTheParseOnlyWhereAHandlerAllowedIt)
{
    Bytes header = Written(false, [](TLumiWriter &w) { w.WriteInt(kInt, 8); });
    Bytes file = header;
    for (int32_t i = 0; i < 3; ++i) {
        // Each appended record is 26 bytes: type, size 18, then an index word and 14 zero bytes.
        Bytes rec = ByteBuilder()
                        .Int(kRaw)
                        .Int(18)
                        .Int(i)
                        .Raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                        .bytes;
        file.insert(file.end(), rec.begin(), rec.end());
    }
    // The start of the third record, where the good part of a torn file ends.
    const size_t lastStart = file.size() - 26;
    auto parse = [](TLumiReader &r, const Bytes &bytes, bool allow) {
        TMemoryStream in(bytes);
        RecordLog log;
        Parsed p;
        try {
            p.result = r.Parse(in, [&](int32_t type, TLumiReader &rd) {
                // The allowance comes from the handler, at the header's int record, before the
                // torn record is reached.
                if (allow && type == kInt)
                    rd.AllowTornTail();
                log.Handle(type, rd);
            });
        } catch (const Exception &e) {
            p.error = e.Message();
        }
        p.lines = log.lines;
        return p;
    };
    // Every cut from 1 to 25 bytes leaves the third record incomplete but the first two whole.
    for (size_t cut = 1; cut < 26; ++cut) {
        SCOPED_TRACE(cut);
        Bytes torn(file.begin(), file.end() - static_cast<long>(cut));
        TLumiReader r;
        Parsed p = parse(r, torn, true);
        EXPECT_EQ(p.error, "");
        EXPECT_TRUE(p.result);
        EXPECT_EQ(p.lines, (Lines{"int 8", "raw 0", "raw 1"}));
        EXPECT_TRUE(r.TailTorn());
        EXPECT_EQ(r.GoodEnd(), static_cast<int64_t>(lastStart));

        // the same reader, without the handler's leave
        p = parse(r, torn, false);
        EXPECT_EQ(p.error, "Exception:Error in file");
        EXPECT_EQ(p.lines, (Lines{"int 8", "raw 0", "raw 1"}));
        EXPECT_FALSE(r.TailTorn());
    }
    TLumiReader whole;
    Parsed p = parse(whole, file, true);
    // Uncut, all four records are read and nothing is torn.
    EXPECT_EQ(p.lines.size(), 4u);
    EXPECT_FALSE(whole.TailTorn());
    EXPECT_EQ(whole.GoodEnd(), static_cast<int64_t>(file.size()));
}

TEST(Reader, CutChecksummedFileIsAnError)
{
    Bytes b = Written(true, WriteSample);
    // Even the shortest cut removes the header folding's checksum byte, and each cut must end in
    // an error.
    for (size_t cut : {1, 2, 10, 30}) {
        Bytes torn(b.begin(), b.end() - static_cast<long>(cut));
        Parsed p = ParseBytes(torn);
        EXPECT_NE(p.error, "") << cut;
    }
}

TEST(Reader, ReusedReaderStartsEachParseAfresh)
{
    TLumiReader r;
    // allowed before the parse, for that parse only
    r.AllowTornTail();
    // A group of size 100 with nothing after it runs past the end, which the allowance turns into
    // a torn tail.
    Parsed bad = ParseBytes(r, PlainFile(ByteBuilder().Int(kGroup).Int(100).bytes));
    EXPECT_EQ(bad.error, "");
    EXPECT_TRUE(r.TailTorn());
    // The second parse gets no allowance, so the same bytes fail.
    bad = ParseBytes(r, PlainFile(ByteBuilder().Int(kGroup).Int(100).bytes));
    EXPECT_EQ(bad.error, "Exception:Error in file");
    // A good parse afterwards clears TailTorn.
    Parsed good = ParseBytes(r, Written(true, WriteSample));
    EXPECT_EQ(good.lines, kSampleLines);
    EXPECT_TRUE(good.result);
    EXPECT_FALSE(r.TailTorn());
}

} // namespace
