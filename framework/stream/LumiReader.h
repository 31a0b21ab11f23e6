#pragma once

#include "framework/stream/KVLReadWriter.h"
#include "framework/utility/Exception.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TObject;
class TLumiReader;
class TMemoryStream;

// A stream that is not a record-stream file at all.
class EInvalidKVLFIle : public Exception
{
public:
    using Exception::Exception;
};

using TRecordEvent = std::function<void(int32_t recordType, TLumiReader &reader)>;
using TFoldingEndEvent =
    std::function<void(TLumiReader &sender, uint8_t storedChecksum, bool checksumOK)>;

// Stack entries; each can carry one object reference (not owned).
struct TReadObject
{
    TObject *CurrentObject = nullptr;
};

struct TReadFoldingObject : TReadObject
{
    uint8_t ParentChecksum = 0;
    int64_t ParentFoldingEnd = 0;
    bool ParentHasEnd = false;
};

struct TReadGroupObject : TReadObject
{
    int64_t Size = 0;
    int64_t Start = 0;
};

// Reads the tagged record stream: checks the header (with the fallback for
// older layouts), verifies folding checksums and hands every record type to
// a handler, which consumes the record with the value operations.
//
// Every read stays inside the innermost open folding, group, raw block and
// the stream: a Size or read that would leave it raises "Exception:Error in
// file" ("Exception:The file has been corrupted." past a folding's end), and
// the position never moves backwards. In a file without checksums the header
// folding's Size is not used.
class TLumiReader : public TKVLReadWriter
{
public:
    TLumiReader();
    ~TLumiReader() override;

    // Reads the header and every record; True when no checksum failed.
    // A record cut short by the end of the stream raises "Exception:Error
    // in file", unless a handler has allowed a torn tail (below).
    bool Parse(TStream &stream, TRecordEvent onRecord);
    // For the rest of the running Parse (or for the next one, when called
    // between parses) of a file without checksums, a last record cut short
    // by the end of the stream (an append that power loss interrupted) ends
    // the parse without an error: every complete record before it has been
    // handed over, TailTorn() is set and GoodEnd() tells where the torn
    // record begins. Every Parse ends without it.
    void AllowTornTail() { tornTailAllowed_ = true; }
    // Makes the running Parse return after the current handler.
    void Stop();
    void SetOnRecord(TRecordEvent handler) { onRecord_ = std::move(handler); }
    void SetOnFoldingEnd(TFoldingEndEvent handler) { onFoldingEnd_ = std::move(handler); }
    void SetUseChecksum(bool value) { useChecksum_ = value; }
    bool UseChecksum() const { return useChecksum_; }
    bool AllChecksumsOK() const { return allChecksumsOK_; }
    bool Stopped() const { return stopped_; }

    // After Parse: whether the last record was cut short, and the position
    // where the complete records end (the stream's end when nothing was
    // torn and the parse read to the end).
    bool TailTorn() const { return tailTorn_; }
    int64_t GoodEnd() const { return goodEnd_; }

    int32_t ReadRecordType();
    int32_t ReadSize();
    uint8_t ReadBool();
    int32_t ReadInt();
    double ReadDouble();
    void ReadString(std::string &text);
    std::string ReadString();
    void ReadBuffer(void *buffer, int32_t count);
    void ReadData(void *buffer, int64_t count);
    void ReadStringHeader(int32_t &size, int32_t &charSize);
    void Skip();

    void BeginFolding(int32_t recordType) override;
    bool EndFolding() override;
    void EnterGroup(int32_t size);
    void LeaveGroup();
    void BeginRawBlock(int32_t size);
    void EndRawBlock();

    TObject *CurrentObject() const;
    void SetCurrentObject(TObject *object);
    int64_t Position() const;
    // Open foldings in checksum mode, open groups otherwise.
    int Depth() const;
    // While a parse without checksums reads a memory stream outside any
    // group and raw block: the bytes from the position to the end, for a
    // handler that decodes a run of records in place and then moves past
    // what it took with SkipAhead. Null (count 0) otherwise.
    const uint8_t *BytesAhead(int64_t &count) const;
    // Moves past count of the bytes BytesAhead gave.
    void SkipAhead(int64_t count);

private:
    struct Limit;
    Limit CurrentLimit() const;
    int64_t StreamSize() const;
    int64_t StreamPosition() const;
    void Require(int64_t count) const;
    [[noreturn]] static void PastLimit(int kind);
    void Get(void *buffer, int64_t count, bool summed);
    void SkipBytes(int64_t count, bool summed);
    void PushGroup(int64_t size);
    void ClearStacks();
    void CheckHeader();
    void CheckOldHeader();
    bool ParseChecksummed();
    bool ParsePlain();

    bool useChecksum_ = true;
    bool allChecksumsOK_ = true;
    bool stopped_ = false;
    bool checkingHeader_ = false;
    bool tornTailAllowed_ = false;
    bool tailTorn_ = false;
    int64_t goodEnd_ = 0;
    int64_t foldingEnd_ = 0;
    bool hasFoldingEnd_ = false;
    int64_t rawStart_ = 0;
    int64_t rawSize_ = -1;
    TRecordEvent onRecord_;
    TFoldingEndEvent onFoldingEnd_;
    // The stream when it is a plain memory stream: read in place, not
    // through the stream's calls.
    TMemoryStream *memory_ = nullptr;
    std::vector<std::unique_ptr<TReadFoldingObject>> foldings_;
    std::vector<std::unique_ptr<TReadGroupObject>> groups_;
};
