#pragma once

#include "framework/utility/Exception.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class QFile;

// Failures of a byte stream: a short read where a whole block was asked for,
// a write the stream refused, a file that cannot be opened or created.
class EStreamError : public Exception
{
public:
    using Exception::Exception;
};

class EReadError : public EStreamError
{
public:
    using EStreamError::EStreamError;
};

class EWriteError : public EStreamError
{
public:
    using EStreamError::EStreamError;
};

class EFOpenError : public EStreamError
{
public:
    using EStreamError::EStreamError;
};

class EFCreateError : public EStreamError
{
public:
    using EStreamError::EStreamError;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A seekable sequence of bytes with 64-bit positions and sizes.
class TStream
{
public:
    virtual ~TStream() = default;

    // Copies up to count bytes; returns how many were delivered or taken
    // (0 for count <= 0).
    virtual int64_t Read(void *buffer, int64_t count) = 0;
    virtual int64_t Write(const void *buffer, int64_t count) = 0;
    // Returns the new position; a position before the start raises
    // EStreamError. Positions beyond the end are allowed; a write there
    // fills the gap with zeros.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size() const = 0;
    virtual void SetSize(int64_t size) = 0;
    virtual int64_t Position() const = 0;

    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

    // Exact transfers: anything short raises EReadError / EWriteError.
    void ReadBuffer(void *buffer, int64_t count);
    void WriteBuffer(const void *buffer, int64_t count);

    // Copies count bytes from source's position; count 0 copies the whole
    // of source from its start. Returns the bytes copied.
    int64_t CopyFrom(TStream &source, int64_t count);
};

// Bytes held in memory.
class TMemoryStream : public TStream
{
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t size) override;
    int64_t Position() const override { return position_; }

    const uint8_t *Memory() const { return data_.data(); }
    const std::vector<uint8_t> &Bytes() const { return data_; }
    void Clear();
    // The content, which the stream gives up: it is empty afterwards.
    std::vector<uint8_t> TakeBytes()
    {
        position_ = 0;
        return std::move(data_);
    }

    // For a reader that has checked that count bytes lie between the
    // position and the end: those bytes, which the position moves past.
    const uint8_t *Take(int64_t count)
    {
        const uint8_t *bytes = data_.data() + position_;
        position_ += count;
        return bytes;
    }

    // Whole-file transfers; failures raise EFOpenError / EFCreateError /
    // EWriteError. Loading leaves the position at 0.
    void LoadFromFile(const QString &fileName);
    void SaveToFile(const QString &fileName) const;
    // From source's start to its end / the whole content to dest.
    void LoadFromStream(TStream &source);
    void SaveToStream(TStream &dest) const;

private:
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};

// A file opened for the life of the stream.
class TFileStream : public TStream
{
public:
    // Mode values as the rest of the framework uses them.
    static constexpr uint16_t fmCreate = 0xFF00;
    static constexpr uint16_t fmOpenRead = 0x0000;
    static constexpr uint16_t fmOpenWrite = 0x0001;
    static constexpr uint16_t fmOpenReadWrite = 0x0002;
    static constexpr uint16_t fmShareExclusive = 0x0010;
    static constexpr uint16_t fmShareDenyWrite = 0x0020;
    static constexpr uint16_t fmShareDenyNone = 0x0040;

    // fmCreate creates or truncates; the open modes need an existing file.
    // Failures raise EFCreateError / EFOpenError naming the file.
    TFileStream(const QString &fileName, uint16_t mode);
    ~TFileStream() override;
    TFileStream(const TFileStream &) = delete;
    TFileStream &operator=(const TFileStream &) = delete;

    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() const override;
    void SetSize(int64_t size) override;
    int64_t Position() const override;

    const QString &FileName() const { return fileName_; }

private:
    QString fileName_;
    std::unique_ptr<QFile> file_;
};
