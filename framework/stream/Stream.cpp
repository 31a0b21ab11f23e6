/*
 * Byte streams over memory and over a QFile, behind one interface. TStream's exact-transfer and
 * copy helpers call the subclasses' Read and Write and turn short counts into exceptions. The
 * subclasses themselves return partial counts instead of raising. Every seek target passes through
 * Target, which refuses overflow and positions before 0.
 */
#include "framework/stream/Stream.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <limits>

namespace {

std::string Local(const QString &text)
{
    // Converts text for exception messages in the local 8-bit encoding.
    return text.toLocal8Bit().toStdString();
}

int64_t Target(int64_t base, int64_t offset)
{
    // Checks before adding, so the sum cannot overflow: base max−1 with offset 5 raises instead of
    // wrapping.
    if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) ||
        (offset < 0 && base < std::numeric_limits<int64_t>::min() - offset))
        throw EStreamError("Invalid stream position");
    int64_t target = base + offset;
    if (target < 0)
        throw EStreamError("Invalid stream position");
    return target;
}

} // namespace

void TStream::ReadBuffer(void *buffer, int64_t count)
{
    // A count of 0 succeeds without calling Read.
    if (count < 0 || (count != 0 && Read(buffer, count) != count))
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void *buffer, int64_t count)
{
    if (count < 0 || (count != 0 && Write(buffer, count) != count))
        throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream &source, int64_t count)
{
    if (count == 0) {
        // A count of 0 rewinds source and takes its whole size; an empty source copies nothing and
        // returns 0.
        source.SetPosition(0);
        count = source.Size();
    }
    if (count < 0)
        throw EReadError("Stream read error");
    // Chunks of at most 64 KiB keep the temporary buffer small whatever count is.
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)));
    int64_t left = count;
    while (left > 0) {
        int64_t n = std::min<int64_t>(left, static_cast<int64_t>(chunk.size()));
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        left -= n;
    }
    return count;
}

int64_t TMemoryStream::Read(void *buffer, int64_t count)
{
    // A position at or past the end reads 0 bytes rather than failing.
    int64_t available = Size() - position_;
    if (count <= 0 || available <= 0)
        return 0;
    int64_t n = std::min(count, available);
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void *buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    int64_t end = Target(position_, count);
    // Growing through resize zero-fills any gap: writing 2 bytes at position 10 of a 4-byte stream
    // leaves size 12, with bytes 4 to 9 zero.
    if (end > Size())
        data_.resize(static_cast<size_t>(end));
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = origin == TSeekOrigin::soBeginning ? 0
                   : origin == TSeekOrigin::soCurrent ? position_
                                                      : Size();
    position_ = Target(base, offset);
    return position_;
}

void TMemoryStream::SetSize(int64_t size)
{
    if (size < 0)
        throw EStreamError("Invalid stream size");
    data_.resize(static_cast<size_t>(size));
    // Shrinking pulls the position back to the new end.
    position_ = std::min(position_, size);
}

void TMemoryStream::Clear()
{
    data_.clear();
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const QString &fileName)
{
    TFileStream file(fileName, TFileStream::fmOpenRead | TFileStream::fmShareDenyWrite);
    LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const QString &fileName) const
{
    TFileStream file(fileName, TFileStream::fmCreate);
    SaveToStream(file);
}

void TMemoryStream::LoadFromStream(TStream &source)
{
    source.SetPosition(0);
    int64_t size = source.Size();
    // The bytes are read into a local vector first, so a failed read leaves the old content
    // untouched.
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    source.ReadBuffer(bytes.data(), size);
    data_ = std::move(bytes);
    position_ = 0;
}

void TMemoryStream::SaveToStream(TStream &dest) const
{
    dest.WriteBuffer(data_.data(), Size());
}

TFileStream::TFileStream(const QString &fileName, uint16_t mode)
    : fileName_(fileName), file_(std::make_unique<QFile>(fileName))
{
    // Creates when the high byte holds all of fmCreate's bits, so fmCreate combined with a share
    // flag still creates.
    if (mode == fmCreate || (mode & 0xFF00) == fmCreate) {
        if (!file_->open(QIODevice::ReadWrite | QIODevice::Truncate))
            throw EFCreateError("Cannot create file \"" + Local(fileName) + "\". " +
                                Local(file_->errorString()));
        return;
    }
    // Write modes open read-write: QFile truncates a file opened write-only.
    QIODevice::OpenMode openMode = QIODevice::ReadOnly;
    // Only the low two bits pick the access; the share flags don't change how the file opens.
    // ExistingOnly keeps a write mode from creating a missing file.
    if ((mode & 0x0003) == fmOpenWrite || (mode & 0x0003) == fmOpenReadWrite)
        openMode = QIODevice::ReadWrite | QIODevice::ExistingOnly;
    if (!file_->open(openMode))
        throw EFOpenError("Cannot open file \"" + Local(fileName) + "\". " +
                          Local(file_->errorString()));
    file_->seek(0);
}

TFileStream::~TFileStream() = default;

int64_t TFileStream::Read(void *buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    qint64 n = file_->read(static_cast<char *>(buffer), count);
    // A QFile error (-1) is reported as 0 bytes, which ReadBuffer turns into EReadError.
    return n < 0 ? 0 : n;
}

int64_t TFileStream::Write(const void *buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    qint64 n = file_->write(static_cast<const char *>(buffer), count);
    return n < 0 ? 0 : n;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = origin == TSeekOrigin::soBeginning ? 0
                   : origin == TSeekOrigin::soCurrent ? Position()
                                                      : Size();
    int64_t target = Target(base, offset);
    // If QFile refuses the seek, the same error is raised as for an invalid target.
    if (!file_->seek(target))
        throw EStreamError("Invalid stream position");
    return target;
}

int64_t TFileStream::Size() const
{
    return file_->size();
}

void TFileStream::SetSize(int64_t size)
{
    if (size < 0 || !file_->resize(size))
        throw EStreamError("Invalid stream size");
}

int64_t TFileStream::Position() const
{
    return file_->pos();
}
