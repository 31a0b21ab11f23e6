/*
 * Writes the record stream through a stack of open foldings and groups. Each Begin buffers the new
 * level in its own memory stream and points stream_ at it. Each End then writes Size and the
 * buffered bytes to the level below, so a Size always comes before its content. Records go through
 * Put, which adds every byte to a one-byte running sum when checksums are on. A folding starts its
 * own sum and ends with it as a trailing byte, while a group's bytes keep counting in the
 * enclosing sum. SetStream must come first, and each Begin needs a matching End of the same kind.
 */
#include "framework/stream/LumiWriter.h"

#include "framework/stream/Stream.h"
#include "framework/utility/Exception.h"

#include <cstring>
#include <limits>

namespace {

// The largest byte count a signed 32-bit Size word can hold.
constexpr int64_t kMaxSize = std::numeric_limits<int32_t>::max();

// Sum of the bytes modulo 256: bytes 200 and 100 give 44.
uint8_t ByteSum(const void *buffer, int64_t count)
{
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    unsigned sum = 0;
    for (int64_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<uint8_t>(sum);
}

// Lowest byte first, whatever the host; -1 becomes FF FF FF FF and 258 becomes 02 01 00 00.
void Encode(int32_t value, uint8_t out[4])
{
    auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(u >> (8 * i));
}

// A Size word must hold the byte count; anything larger would wrap.
int32_t SizeWord(int64_t size)
{
    if (size < 0 || size > kMaxSize)
        throw Exception("Exception:Record too large");
    return static_cast<int32_t>(size);
}

} // namespace

TWriteFoldingObject::TWriteFoldingObject() = default;
TWriteFoldingObject::~TWriteFoldingObject() = default;

TLumiWriter::TLumiWriter() = default;
TLumiWriter::~TLumiWriter() = default;

void TLumiWriter::SetStream(TStream *stream)
{
    // Clearing the stack frees the buffers of levels left open, so a new file starts at depth zero
    // with a zero sum.
    stack_.clear();
    checksum_ = 0;
    root_ = stream;
    stream_ = stream;
}

void TLumiWriter::Put(const void *buffer, int64_t count)
{
    if (!stream_)
        throw Exception("Exception:No Stream");
    stream_->WriteBuffer(buffer, count);
    if (useChecksum_)
        checksum_ = static_cast<uint8_t>(checksum_ + ByteSum(buffer, count));
}

void TLumiWriter::PutInt(int32_t value)
{
    uint8_t bytes[4];
    Encode(value, bytes);
    Put(bytes, 4);
}

void TLumiWriter::WriteHeader()
{
    // Versions up to 1.1 name layouts whose strings and sizes differ from
    // what this writer produces; a reader would misread every record.
    if (!(version_ > 1 || subVersion_ > 1))
        throw Exception("Exception:Version " + std::to_string(version_) + "." +
                        std::to_string(subVersion_) + " cannot be written");
    // The header is folding 1 and stays open until EndHeader, so records written before that call
    // land inside it.
    BeginFolding(1);
    // The leading '*' is present only when checksums are on.
    std::string text = useChecksum_ ? "*Orvelund Save File Header " : "Orvelund Save File Header ";
    text += std::to_string(version_) + "." + std::to_string(subVersion_);
    WriteString(9, text);
}

void TLumiWriter::EndHeader()
{
    EndFolding();
}

void TLumiWriter::BeginFolding(int32_t recordType)
{
    if (!stream_)
        throw Exception("Exception:No Stream");
    auto entry = std::make_unique<TWriteFoldingObject>();
    entry->IsFolding = true;
    entry->ParentStream = stream_;
    // The enclosing sum is parked and the folding's own sum starts at zero before its record type.
    // The type word is written straight to the parent stream, yet it still counts in the folding's
    // checksum.
    entry->SavedChecksum = checksum_;
    entry->Content = std::make_unique<TMemoryStream>();
    checksum_ = 0;
    PutInt(recordType);
    stream_ = entry->Content.get();
    stack_.push_back(std::move(entry));
}

void TLumiWriter::BeginGroup(int32_t recordType)
{
    if (!stream_)
        throw Exception("Exception:No Stream");
    auto entry = std::make_unique<TWriteFoldingObject>();
    entry->IsFolding = false;
    entry->ParentStream = stream_;
    entry->SavedChecksum = checksum_;
    entry->Content = std::make_unique<TMemoryStream>();
    // A group keeps the enclosing sum running, so its record type, Size and content count in the
    // sum of the level around it.
    PutInt(recordType);
    stream_ = entry->Content.get();
    stack_.push_back(std::move(entry));
}

// Writes Size and the content to the parent, as the entry was opened: a
// folding gets its checksum byte, a group's bytes run on in the enclosing sum.
void TLumiWriter::Close(std::unique_ptr<TWriteFoldingObject> entry)
{
    TMemoryStream &content = *entry->Content;
    if (entry->IsFolding) {
        // Size covers the content plus the trailing checksum byte: a folding holding one WriteInt
        // (12 bytes) gets Size 13.
        int64_t size = content.Size() + (useChecksum_ ? 1 : 0);
        int32_t sizeWord = SizeWord(size);
        if (useChecksum_) {
            uint8_t bytes[4];
            Encode(sizeWord, bytes);
            // The Size word is added to the sum by hand because it reaches the parent through
            // WriteBuffer, which bypasses Put.
            checksum_ = static_cast<uint8_t>(checksum_ + ByteSum(bytes, 4));
            uint8_t sum = checksum_;
            content.Seek(0, TSeekOrigin::soEnd);
            content.WriteBuffer(&sum, 1);
            // The parent's sum must take in every byte of the folding. The record type, Size and
            // content add up to sum modulo 256, and the trailing byte adds sum again, hence twice
            // sum.
            entry->SavedChecksum = static_cast<uint8_t>(entry->SavedChecksum + 2 * sum);
            checksum_ = 0;
        }
        stream_ = entry->ParentStream;
        uint8_t bytes[4];
        Encode(sizeWord, bytes);
        stream_->WriteBuffer(bytes, 4);
        stream_->WriteBuffer(content.Memory(), content.Size());
        // Restores the parked enclosing sum, which now includes this folding.
        checksum_ = static_cast<uint8_t>(checksum_ + entry->SavedChecksum);
    } else {
        int32_t sizeWord = SizeWord(content.Size());
        stream_ = entry->ParentStream;
        // Calling PutInt after switching back counts the group's Size word in the enclosing sum;
        // the content bytes were already counted as they were put.
        PutInt(sizeWord);
        stream_->WriteBuffer(content.Memory(), content.Size());
    }
}

bool TLumiWriter::EndFolding()
{
    if (stack_.empty())
        throw Exception("Exception:Foldings do not match");
    std::unique_ptr<TWriteFoldingObject> entry = std::move(stack_.back());
    stack_.pop_back();
    bool mismatch = !entry->IsFolding;
    // Closed as what it was opened, so the writer never keeps writing into a
    // buffer that no longer belongs to anything.
    Close(std::move(entry));
    if (mismatch)
        throw Exception("Exception:Groups and foldings have been mixed up");
    return true;
}

void TLumiWriter::EndGroup()
{
    if (stack_.empty())
        throw Exception("Exception:Foldings do not match");
    std::unique_ptr<TWriteFoldingObject> entry = std::move(stack_.back());
    stack_.pop_back();
    bool mismatch = entry->IsFolding;
    Close(std::move(entry));
    if (mismatch)
        throw Exception("Exception:Groups and foldings have been mixed up");
}

void TLumiWriter::WriteBool(int32_t recordType, bool value)
{
    PutInt(recordType);
    PutInt(1);
    // A bool record: Size 1 and one byte, 1 or 0.
    uint8_t byte = value ? 1 : 0;
    Put(&byte, 1);
}

void TLumiWriter::WriteInt(int32_t recordType, int32_t value)
{
    PutInt(recordType);
    PutInt(4);
    PutInt(value);
}

void TLumiWriter::WriteDouble(int32_t recordType, double value)
{
    static_assert(sizeof(double) == 8);
    uint64_t bits;
    // The IEEE bits, lowest byte first, in the same layout WriteRawDouble produces.
    std::memcpy(&bits, &value, 8);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    PutInt(recordType);
    PutInt(8);
    Put(bytes, 8);
}

void TLumiWriter::WriteString(int32_t recordType, const std::string &text)
{
    PutInt(recordType);
    WriteStringBody(text);
}

void TLumiWriter::WriteStringBody(const std::string &text)
{
    // Size counts the character-size word too: "abc" gives Size 7, then 1, then the three bytes.
    int32_t size = SizeWord(static_cast<int64_t>(text.size()) + 4);
    PutInt(size);
    PutInt(1);
    Put(text.data(), static_cast<int64_t>(text.size()));
}

void TLumiWriter::WriteBuffer(int32_t recordType, const void *buffer, int32_t count)
{
    // Count is checked before anything is written, so a refused buffer leaves no partial record.
    if (count < 0)
        throw Exception("Exception:Invalid buffer size");
    PutInt(recordType);
    PutInt(count);
    Put(buffer, count);
}

void TLumiWriter::WriteData(const void *buffer, int64_t count)
{
    if (count < 0)
        throw Exception("Exception:Invalid buffer size");
    Put(buffer, count);
}
