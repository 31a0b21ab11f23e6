/*
 * Reads a tagged record stream through a header check and one of two parse loops, keeping every
 * read inside the nearest open bound. Parse picks the header layout, then ParseChecksummed or
 * ParsePlain hands each record type to the handler. The handler calls the Read operations and
 * opens foldings, groups or raw blocks. Each read passes Require, which compares it with
 * CurrentLimit, and then Get or SkipBytes, which add the bytes to a running 8-bit sum while
 * useChecksum_ is set. Foldings save the parent's sum and end on a stack, so EndFolding can
 * compare the stored byte and restore them.
 */
#include "framework/stream/LumiReader.h"

#include "framework/stream/Stream.h"
#include "framework/utility/CodePage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <typeinfo>

namespace {

// The header text starts with these words, with a leading "*" when the file carries checksums, and
// is followed by the version as major.minor.
const std::string kHeaderWords = "Orvelund Save File Header";

// A read that would pass the end of the stream itself (not of a record):
// the plain file error, or, where a handler allowed it, a torn tail.
class EPastEndOfFile : public Exception
{
public:
    // It carries the same message as FileError, so callers see no difference unless they catch
    // this type, as ParsePlain does.
    EPastEndOfFile() : Exception("Exception:Error in file") {}
};

[[noreturn]] void FileError()
{
    throw Exception("Exception:Error in file");
}

// Returns the bytes' sum modulo 256, the same result as adding them one by one; bytes left after
// the last whole group of eight go through the plain loop.
uint8_t ByteSum(const uint8_t *bytes, int64_t count)
{
    // Eight bytes at a time, in four 16-bit lanes that cannot overflow
    // within a block of 128 words.
    constexpr uint64_t Lanes = 0x00FF00FF00FF00FFull;
    uint64_t total = 0;
    int64_t i = 0;
    while (count - i >= 8) {
        uint64_t lanes = 0;
        for (int words = 0; words < 128 && count - i >= 8; ++words, i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            // word & Lanes keeps bytes 0, 2, 4 and 6, and the shifted form keeps bytes 1, 3, 5 and
            // 7, each in its own 16-bit lane; one word adds at most 2 × 255 = 510 to a lane, so
            // 128 words add at most 65280, below 65536.
            lanes += (word & Lanes) + ((word >> 8) & Lanes);
        }
        // Folds the four lanes into total before the next block starts them at zero; total only
        // has to be right modulo 256.
        total +=
            (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
    }
    for (; i < count; ++i)
        total += bytes[i];
    return static_cast<uint8_t>(total);
}

// The byte sum of a 32-bit value, the same four bytes that ReadRecordType sums: 0x01020304 gives
// 10.
uint8_t IntSum(int32_t value)
{
    auto u = static_cast<uint32_t>(value);
    return static_cast<uint8_t>((u & 0xFF) + ((u >> 8) & 0xFF) + ((u >> 16) & 0xFF) + (u >> 24));
}

// Low byte first: bytes 04 03 02 01 give 0x01020304, and FF FF FF FF gives -1.
int32_t DecodeInt(const uint8_t *b)
{
    uint32_t u = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                 static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    return static_cast<int32_t>(u);
}

// Integer text as the file's version parts are written: leading blanks, an
// optional sign, decimal or "$"/"0x" hexadecimal digits, nothing after them.
bool TextToInt(const std::string &text, int32_t &value)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Empty text, or a sign or prefix with no digits after it, is rejected.
    if (i >= text.size())
        return false;
    int64_t magnitude = 0;
    // Decimal stops above 2147483648 so that "-2147483648" still fits, while hexadecimal takes any
    // 32-bit pattern; checking after every digit also keeps magnitude far from int64 overflow.
    const int64_t cap = base == 16 ? 0xFFFFFFFFLL : 0x80000000LL;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        magnitude = magnitude * base + digit;
        if (magnitude > cap)
            return false;
    }
    if (base == 10) {
        // A positive 2147483648 is too large; only its negative is allowed.
        if (!negative && magnitude > std::numeric_limits<int32_t>::max())
            return false;
        value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    } else {
        // Hex text is taken as bits: "$FFFFFFFF" gives -1, and so does "-$1".
        auto bits = static_cast<uint32_t>(magnitude);
        if (negative)
            bits = 0u - bits;
        value = static_cast<int32_t>(bits);
    }
    return true;
}

// Splits at the first dot, so " 2.1" gives " 2" and "1"; with no dot the whole text goes to minor,
// major is empty and the result is false.
bool SplitVersion(const std::string &rest, std::string &major, std::string &minor)
{
    size_t dot = rest.find('.');
    if (dot == std::string::npos) {
        major.clear();
        minor = rest;
        return false;
    }
    major = rest.substr(0, dot);
    minor = rest.substr(dot + 1);
    return true;
}

} // namespace

// One bound on reading: the absolute position where it ends and its kind, so that PastLimit can
// raise the matching error.
struct TLumiReader::Limit
{
    enum Kind { File, Group, Raw, Folding };
    int64_t End;
    Kind Of;
};

TLumiReader::TLumiReader() = default;
TLumiReader::~TLumiReader() = default;

// The qualified calls reach TMemoryStream's own members directly instead of going through virtual
// dispatch.
inline int64_t TLumiReader::StreamSize() const
{
    return memory_ ? memory_->TMemoryStream::Size() : stream_->Size();
}

inline int64_t TLumiReader::StreamPosition() const
{
    return memory_ ? memory_->TMemoryStream::Position() : stream_->Position();
}

// Picks the nearest end among the stream, the innermost group, the raw block and the innermost
// folding; on a tie the later kind wins, so a group that ends exactly at the stream's end reports
// a group error, not EPastEndOfFile.
inline TLumiReader::Limit TLumiReader::CurrentLimit() const
{
    Limit limit{StreamSize(), Limit::File};
    if (!groups_.empty()) {
        int64_t end = groups_.back()->Start + groups_.back()->Size;
        if (end <= limit.End)
            limit = {end, Limit::Group};
    }
    if (rawSize_ >= 0 && rawStart_ + rawSize_ <= limit.End)
        limit = {rawStart_ + rawSize_, Limit::Raw};
    // The header folding's end is not trusted until the header text has
    // said that the file carries checksums.
    if (useChecksum_ && !checkingHeader_ && hasFoldingEnd_ && foldingEnd_ <= limit.End)
        limit = {foldingEnd_, Limit::Folding};
    return limit;
}

// Throws unless count bytes fit between the position and the nearest bound; the test is written as
// count > End - position so that a huge count cannot overflow position + count.
inline void TLumiReader::Require(int64_t count) const
{
    if (!stream_)
        throw Exception("Exception:No Stream");
    if (count < 0)
        FileError();
    Limit limit = CurrentLimit();
    int64_t position = StreamPosition();
    if (position > limit.End || count > limit.End - position)
        PastLimit(limit.Of);
}

// Only the stream's own end raises EPastEndOfFile, the one error ParsePlain may turn into a torn
// tail.
void TLumiReader::PastLimit(int kind)
{
    switch (kind) {
    case Limit::File:
        throw EPastEndOfFile();
    case Limit::Folding:
        throw Exception("Exception:The file has been corrupted.");
    default:
        FileError();
    }
}

// Reads count bytes once Require has accepted them; summed bytes are added to the running checksum
// modulo 256, but only while useChecksum_ is set.
void TLumiReader::Get(void *buffer, int64_t count, bool summed)
{
    Require(count);
    if (memory_ && count > 0)
        std::memcpy(buffer, memory_->Take(count), static_cast<size_t>(count));
    else
        stream_->ReadBuffer(buffer, count);
    // only a file with checksums ever compares the sum
    if (summed && useChecksum_)
        checksum_ =
            static_cast<uint8_t>(checksum_ + ByteSum(static_cast<uint8_t *>(buffer), count));
}

// A count of zero returns before Require, so it works even without a stream. A summed skip must
// read the bytes to add them, taking 4096-byte pieces from a stream; an unsummed skip seeks or
// takes from memory without reading.
void TLumiReader::SkipBytes(int64_t count, bool summed)
{
    if (count == 0)
        return;
    Require(count);
    if (useChecksum_ && summed) {
        if (memory_) {
            checksum_ = static_cast<uint8_t>(checksum_ + ByteSum(memory_->Take(count), count));
            return;
        }
        uint8_t chunk[4096];
        while (count > 0) {
            int64_t n = std::min<int64_t>(count, sizeof chunk);
            stream_->ReadBuffer(chunk, n);
            checksum_ = static_cast<uint8_t>(checksum_ + ByteSum(chunk, n));
            count -= n;
        }
    } else if (memory_) {
        memory_->Take(count);
    } else {
        stream_->Seek(count, TSeekOrigin::soCurrent);
    }
}

int64_t TLumiReader::Position() const
{
    if (!stream_)
        throw Exception("Exception:No Stream");
    return StreamPosition();
}

int TLumiReader::Depth() const
{
    return static_cast<int>(useChecksum_ ? foldings_.size() : groups_.size());
}

// A handler reading these bytes bypasses Require and the checksum, so they are offered only when
// no sum is kept and no bound nearer than the stream's end is open.
const uint8_t *TLumiReader::BytesAhead(int64_t &count) const
{
    count = 0;
    if (!memory_ || useChecksum_ || checkingHeader_ || !groups_.empty() || rawSize_ >= 0)
        return nullptr;
    const int64_t position = memory_->TMemoryStream::Position();
    count = std::max<int64_t>(0, memory_->TMemoryStream::Size() - position);
    return memory_->Memory() + position;
}

// Does nothing, and raises no error, when count is not positive, when it exceeds what BytesAhead
// offers or when nothing is offered.
void TLumiReader::SkipAhead(int64_t count)
{
    int64_t available = 0;
    if (count <= 0 || !BytesAhead(available) || count > available)
        return;
    memory_->Take(count);
}

// A rawSize_ of -1 marks that no raw block is open; foldingEnd_ and hasFoldingEnd_ go back to the
// state with no folding open.
void TLumiReader::ClearStacks()
{
    foldings_.clear();
    groups_.clear();
    foldingEnd_ = 0;
    hasFoldingEnd_ = false;
    rawStart_ = 0;
    rawSize_ = -1;
}

// Clearing the stacks also drops every open bound for any reads the handler still makes before it
// returns.
void TLumiReader::Stop()
{
    stopped_ = true;
    ClearStacks();
}

// The type is summed, so in checksum mode it counts in the sum of the folding it lies in;
// BeginFolding moves it into the new folding.
int32_t TLumiReader::ReadRecordType()
{
    uint8_t bytes[4];
    Get(bytes, 4, true);
    return DecodeInt(bytes);
}

int32_t TLumiReader::ReadSize()
{
    uint8_t bytes[4];
    Get(bytes, 4, true);
    // Version 1.0 records carry a second word that nothing counts.
    if (version_ == 1 && subVersion_ < 1) {
        // The word goes through Get, so it must still fit inside the bounds, but it is left out of
        // the sum.
        uint8_t ignored[4];
        Get(ignored, 4, false);
    }
    return DecodeInt(bytes);
}

// Only the first byte is the value and counts in the sum; the other size - 1 bytes are skipped
// without being summed, and a size of 0 or less is an error.
uint8_t TLumiReader::ReadBool()
{
    int32_t size = ReadSize();
    if (size < 1)
        FileError();
    uint8_t value;
    Get(&value, 1, true);
    SkipBytes(size - 1, false);
    return value;
}

// Sizes 1 and 2 give an unsigned value, low byte first, so FF FF gives 65535 and not -1; size 4
// gives a signed value; any other size, 0 included, is skipped, summed, and reads as 0.
int32_t TLumiReader::ReadInt()
{
    int32_t size = ReadSize();
    if (size < 0)
        FileError();
    uint8_t bytes[4] = {0, 0, 0, 0};
    switch (size) {
    case 1:
    case 2:
        Get(bytes, size, true);
        return static_cast<int32_t>(bytes[0] | bytes[1] << 8);
    case 4:
        Get(bytes, 4, true);
        return DecodeInt(bytes);
    default:
        SkipBytes(size, true);
        return 0;
    }
}

// The first 8 bytes are the double's bit pattern, low byte first, and are summed; any bytes beyond
// 8 are skipped without being summed.
double TLumiReader::ReadDouble()
{
    int32_t size = ReadSize();
    if (size < 8)
        FileError();
    uint8_t bytes[8];
    Get(bytes, 8, true);
    SkipBytes(size - 8, false);
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | bytes[i];
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

// Neither size nor charSize is checked here; ReadString checks the byte count it derives from
// them.
void TLumiReader::ReadStringHeader(int32_t &size, int32_t &charSize)
{
    uint8_t bytes[8];
    Get(bytes, 8, true);
    size = DecodeInt(bytes);
    charSize = DecodeInt(bytes + 4);
}

void TLumiReader::ReadString(std::string &text)
{
    int32_t size = 0;
    int32_t charSize = 0;
    ReadStringHeader(size, charSize);
    // When either version part is above 1 (1.2, 2.0) the size counts four bytes more than the
    // text, so size 9 gives 5 bytes; versions 1.0 and 1.1 use the size as it stands.
    int64_t byteCount = (version_ > 1 || subVersion_ > 1) ? int64_t{size} - 4 : int64_t{size};
    if (byteCount < 0)
        FileError();
    // The count is checked before the buffer is allocated, so a huge size in a damaged file raises
    // the file error instead of allocating.
    Require(byteCount);
    if (charSize == 1) {
        std::string bytes(static_cast<size_t>(byteCount), '\0');
        Get(bytes.data(), byteCount, true);
        text = std::move(bytes);
    } else if (charSize == 2) {
        std::vector<uint8_t> units(static_cast<size_t>(byteCount));
        Get(units.data(), byteCount, true);
        // An odd last byte belongs to the record too; it makes no character.
        std::string converted(static_cast<size_t>(byteCount / 2), '\0');
        for (size_t i = 0; i < converted.size(); ++i)
            converted[i] =
                Cp1252FromUnicode(static_cast<char16_t>(units[2 * i] | units[2 * i + 1] << 8));
        text = std::move(converted);
    } else {
        // For any other character size the bytes are skipped and summed, and the text is left
        // empty.
        SkipBytes(byteCount, true);
        text.clear();
    }
}

std::string TLumiReader::ReadString()
{
    std::string text;
    ReadString(text);
    return text;
}

void TLumiReader::ReadBuffer(void *buffer, int32_t count)
{
    int32_t size = ReadSize();
    // The record's size must equal count exactly; a shorter or longer record is an error.
    if (size != count)
        FileError();
    Get(buffer, count, true);
}

void TLumiReader::ReadData(void *buffer, int64_t count)
{
    // Raw bytes with no size word in front of them, summed.
    Get(buffer, count, true);
}

void TLumiReader::Skip()
{
    // Passes over one value whose size word comes first; a negative size is an error.
    int32_t size = ReadSize();
    if (size < 0)
        FileError();
    SkipBytes(size, true);
}

void TLumiReader::PushGroup(int64_t size)
{
    if (size < 0)
        FileError();
    // Require makes the new group fit inside every open bound, so nested groups only narrow the
    // readable range; Start is the current position.
    Require(size);
    auto entry = std::make_unique<TReadGroupObject>();
    entry->Size = size;
    entry->Start = StreamPosition();
    groups_.push_back(std::move(entry));
}

void TLumiReader::EnterGroup(int32_t size)
{
    PushGroup(size);
}

void TLumiReader::LeaveGroup()
{
    if (groups_.empty())
        throw Exception("Exception:Foldings do not match");
    const TReadGroupObject &group = *groups_.back();
    // Unread bytes up to the group's end are skipped and summed, so a handler may leave a group
    // early.
    int64_t rest = group.Start + group.Size - Position();
    if (rest > 0)
        SkipBytes(rest, true);
    groups_.pop_back();
}

void TLumiReader::BeginRawBlock(int32_t size)
{
    if (size < 0)
        FileError();
    Require(size);
    // Only one raw block is held at a time: a second BeginRawBlock replaces the first bound.
    rawStart_ = StreamPosition();
    rawSize_ = size;
}

void TLumiReader::EndRawBlock()
{
    // Without an open raw block this does nothing; otherwise the unread rest is skipped and
    // summed.
    if (rawSize_ < 0)
        return;
    int64_t rest = rawStart_ + rawSize_ - Position();
    if (rest > 0)
        SkipBytes(rest, true);
    rawSize_ = -1;
}

void TLumiReader::BeginFolding(int32_t recordType)
{
    // Without checksums a folding is a group whose size word follows.
    if (!useChecksum_) {
        EnterGroup(ReadSize());
        return;
    }
    // ReadRecordType has already added the type to the parent's sum. It is taken back out and
    // starts the folding's own sum instead, while the parent's sum and end are saved on the stack.
    checksum_ = static_cast<uint8_t>(checksum_ - IntSum(recordType));
    auto entry = std::make_unique<TReadFoldingObject>();
    entry->ParentChecksum = checksum_;
    entry->ParentFoldingEnd = foldingEnd_;
    entry->ParentHasEnd = hasFoldingEnd_;
    checksum_ = IntSum(recordType);
    int32_t size = ReadSize();
    // While the header is read the size is not checked against the bounds; CheckHeader checks the
    // header folding's end once the text shows that the file carries checksums.
    if (!checkingHeader_) {
        // The checksum byte is part of the folding.
        if (size < 1)
            FileError();
        Require(size);
    }
    // foldingEnd_ is where the checksum byte sits: with the position at 100 after a size of 10,
    // the content fills 100 to 108 and the checksum is at 109.
    foldingEnd_ = Position() + size - 1;
    hasFoldingEnd_ = true;
    foldings_.push_back(std::move(entry));
}

bool TLumiReader::EndFolding()
{
    // Without checksums the folding was a group; the handler gets 0 and false, and the result is
    // always true.
    if (!useChecksum_) {
        LeaveGroup();
        if (onFoldingEnd_)
            onFoldingEnd_(*this, 0, false);
        return true;
    }
    if (foldings_.empty())
        throw Exception("Exception:Foldings do not match");
    // A folding must be read exactly to its end; leftover or overrun bytes mean a damaged file.
    if (Position() != foldingEnd_)
        throw Exception("Exception:The file has been corrupted.");
    // BeginFolding made sure that the checksum byte lies inside the stream.
    uint8_t stored;
    // The checksum byte is read directly, not through Get: it lies at foldingEnd_, which Require
    // would refuse, and it must stay out of the folding's own sum.
    if (memory_ && foldingEnd_ < StreamSize())
        stored = *memory_->Take(1);
    else
        stream_->ReadBuffer(&stored, 1);
    // A mismatch only clears allChecksumsOK_; parsing goes on, and ParseChecksummed returns false
    // at the end.
    bool ok = stored == checksum_;
    if (!ok)
        allChecksumsOK_ = false;
    std::unique_ptr<TReadFoldingObject> entry = std::move(foldings_.back());
    foldings_.pop_back();
    // The parent's sum grows by the folding's sum plus the stored byte, so it equals the plain sum
    // of every byte of the folding, type included.
    checksum_ = static_cast<uint8_t>(stored + checksum_ + entry->ParentChecksum);
    foldingEnd_ = entry->ParentFoldingEnd;
    hasFoldingEnd_ = entry->ParentHasEnd;
    if (onFoldingEnd_)
        onFoldingEnd_(*this, stored, ok);
    return ok;
}

TObject *TLumiReader::CurrentObject() const
{
    // The stack used follows the mode, so an object set in one mode is not seen in the other.
    if (useChecksum_)
        return foldings_.empty() ? nullptr : foldings_.back()->CurrentObject;
    return groups_.empty() ? nullptr : groups_.back()->CurrentObject;
}

void TLumiReader::SetCurrentObject(TObject *object)
{
    // Throws when no folding or group is open in the current mode.
    if (useChecksum_ && !foldings_.empty())
        foldings_.back()->CurrentObject = object;
    else if (!useChecksum_ && !groups_.empty())
        groups_.back()->CurrentObject = object;
    else
        throw Exception("Exception:Error in LumiReader.SetCurrentObject");
}

void TLumiReader::CheckHeader()
{
    // The header is first read as checksummed; checkingHeader_ keeps the header folding's end out
    // of the bounds until the text has been read.
    useChecksum_ = true;
    checkingHeader_ = true;
    if (ReadRecordType() != 1)
        throw EInvalidKVLFIle("Exception: No KVL file");
    BeginFolding(1);
    int64_t headerEnd = foldingEnd_;
    if (ReadRecordType() != 9)
        throw EInvalidKVLFIle("Exception:Not a valid kvl-file");
    std::string text;
    ReadString(text);
    std::string rest;
    // A "*" before the words marks checksums, and without it the same layout is read as a file
    // without checksums: "*Orvelund Save File Header 2.1" leaves rest " 2.1", which gives version
    // 2, subversion 1.
    if (text.compare(0, kHeaderWords.size() + 1, "*" + kHeaderWords) == 0) {
        rest = text.substr(kHeaderWords.size() + 1);
    } else if (text.compare(0, kHeaderWords.size(), kHeaderWords) == 0) {
        useChecksum_ = false;
        rest = text.substr(kHeaderWords.size());
    } else {
        throw Exception("Exception:Not a valid kvl-file");
    }
    checkingHeader_ = false;
    // Only a checksummed file's header folding bounds what follows; its
    // checksum byte must lie after the header text and inside the stream.
    if (useChecksum_ && (headerEnd < Position() || headerEnd >= StreamSize()))
        FileError();
    std::string major, minor;
    int32_t version = 0, subVersion = 0;
    // An unreadable version is taken as 0.0 here instead of raising an error.
    if (!SplitVersion(rest, major, minor) || !TextToInt(major, version) ||
        !TextToInt(minor, subVersion)) {
        version = 0;
        subVersion = 0;
    }
    version_ = version;
    subVersion_ = subVersion;
}

void TLumiReader::CheckOldHeader()
{
    // This layout has no folding: record type 1 is followed directly by the text. Without a
    // leading type 1, no header is read, records follow the four bytes already taken, and the
    // version stays as it was.
    useChecksum_ = false;
    if (ReadRecordType() != 1)
        return;
    std::string text;
    ReadString(text);
    if (text.compare(0, kHeaderWords.size(), kHeaderWords) != 0)
        throw EInvalidKVLFIle("Exception:Not a valid kvl-file");
    std::string major, minor;
    SplitVersion(text.substr(kHeaderWords.size()), major, minor);
    int32_t version = 0, subVersion = 0;
    // Unlike in CheckHeader, a bad version is an error here; with no dot, major is empty and fails
    // at this point.
    if (!TextToInt(major, version))
        throw Exception("'" + major + "' is not a valid integer value");
    if (!TextToInt(minor, subVersion))
        throw Exception("'" + minor + "' is not a valid integer value");
    version_ = version;
    subVersion_ = subVersion;
}

bool TLumiReader::Parse(TStream &stream, TRecordEvent onRecord)
{
    struct TEndOfParse
    {
        bool &Allowed;
        // Resets tornTailAllowed_ however Parse leaves, by return or by exception.
        ~TEndOfParse() { Allowed = false; }
    } endOfParse{tornTailAllowed_};
    version_ = 2;
    subVersion_ = 0;
    stopped_ = false;
    tailTorn_ = false;
    goodEnd_ = 0;
    onRecord_ = std::move(onRecord);
    ClearStacks();
    stream_ = &stream;
    // Only the plain class: a stream of another class (one that watches its
    // reads, say) is read through its own calls.
    memory_ =
        typeid(stream) == typeid(TMemoryStream) ? static_cast<TMemoryStream *>(&stream) : nullptr;
    checksum_ = 0;
    allChecksumsOK_ = true;
    stream.SetPosition(0);

    // Three tries, each from position 0 with cleared stacks: the checksummed header, the older
    // header read with version 2.0 sizes, and last with version 1.0 sizes (two size words, plain
    // string sizes); only the last try's error leaves Parse.
    try {
        CheckHeader();
    } catch (const std::exception &) {
        // CheckHeader may have thrown while this flag was still set.
        checkingHeader_ = false;
        try {
            ClearStacks();
            stream.SetPosition(0);
            CheckOldHeader();
        } catch (const std::exception &) {
            version_ = 1;
            subVersion_ = 0;
            ClearStacks();
            stream.SetPosition(0);
            CheckOldHeader();
        }
    }
    return useChecksum_ ? ParseChecksummed() : ParsePlain();
}

bool TLumiReader::ParseChecksummed()
{
    // The header folding spans the whole file, and headerEnd is the position of its checksum byte.
    const int64_t headerEnd = foldingEnd_;
    while (Position() < headerEnd) {
        // Handlers open nested foldings, which moves foldingEnd_ inward. When the position reaches
        // the innermost end, EndFolding reads its checksum and restores the parent's end, and the
        // loop goes on in the parent.
        while (hasFoldingEnd_ && Position() < foldingEnd_) {
            int32_t recordType = ReadRecordType();
            if (onRecord_)
                onRecord_(recordType, *this);
            else
                Skip();
            // A stop ends the parse at once with false, and goodEnd_ is where reading stopped.
            if (stopped_) {
                goodEnd_ = Position();
                return false;
            }
        }
        if (Depth() == 0)
            break;
        EndFolding();
    }
    // The header folding is still open when the position reaches headerEnd; it is closed here and
    // its checksum byte is read.
    if (Depth() > 0)
        EndFolding();
    if (!foldings_.empty())
        throw Exception("Exception:Foldings do not match");
    goodEnd_ = Position();
    return allChecksumsOK_;
}

bool TLumiReader::ParsePlain()
{
    // recordStart follows the start of top-level records only, so a tail torn inside a group
    // reports the start of the record around it.
    int64_t recordStart = Position();
    try {
        while (Position() < StreamSize()) {
            // The limit is re-evaluated on each pass because handlers open and close groups.
            auto limit = [this] {
                return groups_.empty() ? StreamSize()
                                       : groups_.back()->Start + groups_.back()->Size;
            };
            while (Position() < limit()) {
                if (groups_.empty())
                    recordStart = Position();
                int32_t recordType = ReadRecordType();
                if (onRecord_)
                    onRecord_(recordType, *this);
                else
                    Skip();
                if (stopped_) {
                    goodEnd_ = Position();
                    return true;
                }
            }
            // Closing a group goes through EndFolding so that the folding-end handler fires
            // without checksums too.
            if (Depth() > 0)
                EndFolding();
        }
        // groups that end together at the end of the stream end there too
        while (Depth() > 0)
            EndFolding();
    } catch (const EPastEndOfFile &) {
        // Without AllowTornTail the end-of-stream error propagates; with it, the stacks are
        // dropped and the parse counts as complete up to recordStart.
        if (!tornTailAllowed_)
            throw;
        tailTorn_ = true;
        goodEnd_ = recordStart;
        ClearStacks();
        return true;
    }
    goodEnd_ = Position();
    return true;
}
