#pragma once

#include "framework/stream/KVLReadWriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TMemoryStream;

// One open folding or group of the writer. Its content gathers in its own
// memory stream until it closes, so its Size is known when it is written.
struct TWriteFoldingObject
{
    uint8_t SavedChecksum = 0;
    bool IsFolding = false;
    TStream *ParentStream = nullptr;
    std::unique_ptr<TMemoryStream> Content;

    TWriteFoldingObject();
    ~TWriteFoldingObject();
};

// Writes the tagged record stream: records of type, size and payload, groups,
// checksummed foldings and the file header. Always the 2.0 layout.
class TLumiWriter : public TKVLReadWriter
{
public:
    TLumiWriter();
    ~TLumiWriter() override;

    // The root stream (not owned); nullptr detaches. Foldings and groups
    // left open by an earlier file that failed half-way are dropped.
    void SetStream(TStream *stream);
    TStream *RootStream() const { return root_; }
    void SetUseChecksum(bool value) { useChecksum_ = value; }
    bool UseChecksum() const { return useChecksum_; }

    // Folding 1 with the header text naming Version.SubVersion. Versions
    // below 1.2 name a layout this writer does not produce and are refused.
    void WriteHeader();
    void EndHeader();

    void BeginFolding(int32_t recordType) override;
    bool EndFolding() override;
    void BeginGroup(int32_t recordType);
    void EndGroup();
    // Open foldings and groups.
    int Depth() const { return static_cast<int>(stack_.size()); }

    void WriteBool(int32_t recordType, bool value);
    void WriteInt(int32_t recordType, int32_t value);
    void WriteDouble(int32_t recordType, double value);
    void WriteString(int32_t recordType, const std::string &text);
    void WriteBuffer(int32_t recordType, const void *buffer, int32_t count);
    // The bytes alone, for payloads laid out field by field.
    void WriteData(const void *buffer, int64_t count);
    // Size (length + 4), character size 1 and the characters, no type.
    void WriteStringBody(const std::string &text);

private:
    void Put(const void *buffer, int64_t count);
    void PutInt(int32_t value);
    void Close(std::unique_ptr<TWriteFoldingObject> entry);

    bool useChecksum_ = false;
    TStream *root_ = nullptr;
    std::vector<std::unique_ptr<TWriteFoldingObject>> stack_;
};
