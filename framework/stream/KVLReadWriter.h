#pragma once

#include <cstdint>

class TStream;

// What the record stream's writer and reader share: the file version, the
// running checksum (one byte, summed modulo 256) and the stream being worked
// on (not owned). Each side keeps its own stack of open foldings and groups.
class TKVLReadWriter
{
public:
    TKVLReadWriter() = default;
    virtual ~TKVLReadWriter() = default;
    TKVLReadWriter(const TKVLReadWriter &) = delete;
    TKVLReadWriter &operator=(const TKVLReadWriter &) = delete;

    virtual void BeginFolding(int32_t recordType) = 0;
    virtual bool EndFolding() = 0;

    int32_t Version() const { return version_; }
    void SetVersion(int32_t version) { version_ = version; }
    int32_t SubVersion() const { return subVersion_; }
    void SetSubVersion(int32_t subVersion) { subVersion_ = subVersion; }

    uint8_t Checksum() const { return checksum_; }
    // The stream that reads and writes go to right now.
    TStream *CurrentStream() const { return stream_; }

protected:
    int32_t version_ = 2;
    int32_t subVersion_ = 0;
    uint8_t checksum_ = 0;
    TStream *stream_ = nullptr;
};
