/*
 * Gives POSIX file access for monitor data files. Whole-file reads are tied to a TFileStamp (size,
 * modification time in nanoseconds, device, inode), and a windowed reader serves a stream from one
 * reused buffer. A locked handle appends, truncates and rewrites, and whole files are created or
 * replaced through a synced temporary file. QuickAppend appends without waiting. Stamps are the
 * shared currency: a default TFileStamp{} is returned wherever no stamp can be vouched for, and
 * callers compare stamps to tell whether the bytes they hold match the file on disk. Writers
 * exclude one another with exclusive flock locks: TLockedFile waits up to MonitorFileLockWaitMs
 * for one, and QuickAppend never waits.
 */
#include "framework/save/MonitorFileIO.h"

#include "framework/stream/Stream.h"
#include "platform/FileReplace.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Converts to the file system's 8-bit encoding for the POSIX calls below.
QByteArray Path(const QString &fileName)
{
    return QFile::encodeName(fileName);
}

// Used only to build error messages.
std::string Quoted(const QString &fileName)
{
    return "\"" + fileName.toLocal8Bit().toStdString() + "\"";
}

std::string Reason(int error)
{
    return std::strerror(error);
}

// Valid is set so that any stamp made from a successful stat differs from TFileStamp{}.
// Nanoseconds combine both parts; for example, 2 s and 500 ns give 2000000500.
TFileStamp StampFromStat(const struct stat &st)
{
    TFileStamp stamp;
    stamp.Valid = true;
    stamp.Size = st.st_size;
    stamp.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.Device = st.st_dev;
    stamp.Inode = st.st_ino;
    return stamp;
}

// Writes everything, retrying short writes and interruptions; false with
// errno set when the disk refused.
bool WriteAll(int fd, const uint8_t *bytes, int64_t count, int64_t offset)
{
    // pwrite at an explicit offset leaves the descriptor's position alone. A write of 100 bytes
    // that returns 60 continues with 40 bytes at offset+60. A zero return is reported as ENOSPC so
    // the loop cannot spin.
    while (count > 0) {
        ssize_t n = pwrite(fd, bytes, static_cast<size_t>(count), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += n;
        count -= n;
        offset += n;
    }
    return true;
}

// The stamp of the open file, which must be a regular one.
TFileStamp RegularFileStamp(int fd, const QString &fileName)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        throw EReadError("Stream read error " + Quoted(fileName) + ". " + Reason(errno));
    // Directories, FIFOs and devices are refused, which keeps Size meaningful as the length to
    // read.
    if (!S_ISREG(st.st_mode))
        throw EFOpenError("Cannot open file " + Quoted(fileName) + ". Not a regular file");
    return StampFromStat(st);
}

// Up to count bytes from `at` into `into`; fewer only where the file ends.
int64_t ReadFully(int fd, const QString &fileName, uint8_t *into, int64_t count, int64_t at)
{
    // A zero return ends the loop at the end of the file, interrupted reads are retried, and any
    // other error throws.
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = pread(fd, into + done, static_cast<size_t>(count - done),
                                static_cast<off_t>(at + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError("Stream read error " + Quoted(fileName) + ". " + Reason(errno));
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void ReadFd(int fd, const QString &fileName, std::vector<uint8_t> &bytes,
            TFileStamp *before = nullptr)
{
    const TFileStamp stamp = RegularFileStamp(fd, fileName);
    if (before)
        *before = stamp;
    // The buffer is sized from the stamp and then cut to what was actually read. A file that
    // shrank from 1000 to 800 bytes gives 800 bytes; one that grew is read only up to the stamped
    // size.
    bytes.resize(static_cast<size_t>(stamp.Size));
    // A file that shrank meanwhile is what there is.
    bytes.resize(static_cast<size_t>(
        ReadFully(fd, fileName, bytes.data(), static_cast<int64_t>(bytes.size()), 0)));
}

std::vector<uint8_t> ReadFd(int fd, const QString &fileName)
{
    std::vector<uint8_t> bytes;
    ReadFd(fd, fileName, bytes);
    return bytes;
}

// Syncing the folder makes a rename or link durable. Failing to open the folder is ignored and
// nothing is thrown.
void SyncDirectoryOf(const QString &fileName)
{
    QByteArray dir = Path(QFileInfo(fileName).absolutePath());
    int fd = open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

enum class TTemporaryFor { Create, Rewrite };

// A temporary file beside fileName holding bytes, synced; its name is
// returned and the caller renames or removes it. A rename keeps what the
// stamp holds, so it is the stamp of the file that takes its place.
QByteArray WriteTemporary(const QString &fileName, const std::vector<uint8_t> &bytes, mode_t mode,
                          const struct stat *owner, TFileStamp *stamp, TTemporaryFor purpose)
{
    QFileInfo info(fileName);
    // mkostemp replaces the template's placeholder in place, so name then holds the real temporary
    // name.
    QByteArray name = TemporaryTemplateOf(fileName);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // A rewrite fails here for its folder, not for the file itself.
        if (purpose == TTemporaryFor::Rewrite)
            throw EFCreateError("Cannot create a temporary file in " +
                                info.absolutePath().toLocal8Bit().toStdString() + " to rewrite " +
                                info.fileName().toLocal8Bit().toStdString() + ": " + Reason(error));
        throw EFCreateError("Cannot create file " + Quoted(fileName) + ". " + Reason(error));
    }
    // errno is captured at once, before later calls can overwrite it.
    bool ok = WriteAll(fd, bytes.data(), static_cast<int64_t>(bytes.size()), 0);
    int error = errno;
    // mkostemp creates the file with mode 0600, so the wanted mode is set explicitly.
    if (ok && fchmod(fd, mode) != 0) {
        ok = false;
        error = errno;
    }
    if (ok && owner) {
        // Keeping the owner needs privileges we seldom have; the mode is
        // what matters to the other programs.
        if (fchown(fd, owner->st_uid, owner->st_gid) != 0) {
        }
    }
    if (ok && fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    // The stamp comes from the descriptor after fsync, so it describes the bytes as synced.
    if (ok && stamp) {
        struct stat written;
        *stamp = fstat(fd, &written) == 0 ? StampFromStat(written) : TFileStamp{};
    }
    // A close error counts only when all before it succeeded, so the first error is the one
    // reported.
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // On any failure the temporary file is removed before throwing.
    if (!ok) {
        unlink(name.constData());
        throw EWriteError("Stream write error " + Quoted(fileName) + ". " + Reason(error));
    }
    return name;
}

// The umask can only be read by setting it, so it is set to 0 and restored at once. A mask of 022
// gives 0644.
mode_t DefaultMode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

// stat follows links. Any failure, including a missing file, gives TFileStamp{}.
TFileStamp FileStampOf(const QString &fileName)
{
    struct stat st;
    if (stat(Path(fileName).constData(), &st) != 0)
        return {};
    return StampFromStat(st);
}

TFileStamp FileStampOf(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return {};
    return StampFromStat(st);
}

// lstat counts a dangling link as an existing entry. An empty name is never an entry.
bool FileEntryExists(const QString &fileName)
{
    struct stat st;
    return !fileName.isEmpty() && lstat(Path(fileName).constData(), &st) == 0;
}

// Only permission and read-only errors set refused and reason. Others, such as a missing file,
// return -1 with refused false and reason unchanged.
int OpenForAppend(const QByteArray &path, bool &refused, std::string &reason)
{
    refused = false;
    // Not blocking: a FIFO in the file's place must not hold the opening up.
    const int fd = open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0)
        return fd;
    const int error = errno;
    if (error == EACCES || error == EPERM || error == EROFS) {
        refused = true;
        reason = Reason(error);
    }
    return -1;
}

void ReadWholeFile(const QString &fileName, std::vector<uint8_t> &bytes, TFileStamp *stamp)
{
    int fd = open(Path(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EFOpenError("Cannot open file " + Quoted(fileName) + ". " + Reason(errno));
    try {
        TFileStamp before;
        ReadFd(fd, fileName, bytes, &before);
        if (stamp) {
            // A file written meanwhile may mix old and new bytes: what was
            // read then belongs to no stamp.
            struct stat st;
            *stamp = fstat(fd, &st) == 0 ? StampFromStat(st) : TFileStamp{};
            // A stamp that moved while reading, or a length that differs from what was read,
            // clears the stamp. The bytes are still returned.
            if (!(*stamp == before) || stamp->Size != static_cast<int64_t>(bytes.size()))
                *stamp = {};
        }
        close(fd);
    } catch (...) {
        close(fd);
        throw;
    }
}

std::vector<uint8_t> ReadWholeFile(const QString &fileName, TFileStamp *stamp)
{
    std::vector<uint8_t> bytes;
    ReadWholeFile(fileName, bytes, stamp);
    return bytes;
}

namespace {

// Large enough that a walk over the records seldom asks the system, small
// enough to stay in the processor's cache.
constexpr size_t WindowBytes = 256 * 1024;

} // namespace

// The caller's buffer is reused across files; it is grown to at least WindowBytes and never
// shrunk. The size is fixed at opening.
TWindowedFile::TWindowedFile(const QString &fileName, std::vector<uint8_t> &buffer)
    : fileName_(fileName), buffer_(buffer)
{
    fd_ = open(Path(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        throw EFOpenError("Cannot open file " + Quoted(fileName) + ". " + Reason(errno));
    try {
        opened_ = RegularFileStamp(fd_, fileName);
    } catch (...) {
        close(fd_);
        throw;
    }
    size_ = opened_.Size;
    if (buffer_.size() < WindowBytes)
        buffer_.resize(WindowBytes);
}

TWindowedFile::~TWindowedFile()
{
    close(fd_);
}

// A short read means the file shrank since it was opened. cut_ stays set and the read throws.
void TWindowedFile::ReadAt(int64_t at, uint8_t *into, int64_t count)
{
    if (ReadFully(fd_, fileName_, into, count, at) < count) {
        cut_ = true;
        CheckNotCut();
    }
}

// A range already inside the window costs nothing. Otherwise the window is refilled from at; with
// a 262144-byte buffer, size_ 300000 and at 100000, it becomes [100000, 300000). The window is
// emptied first, so a throwing read leaves no stale range claimed.
void TWindowedFile::Load(int64_t at, int64_t count)
{
    if (at >= start_ && at + count <= end_)
        return;
    // As much as the buffer holds from there, up to the end.
    const int64_t wanted =
        std::min<int64_t>(static_cast<int64_t>(buffer_.size()), std::max<int64_t>(size_ - at, 0));
    start_ = end_ = at;
    ReadAt(at, buffer_.data(), wanted);
    end_ = at + wanted;
}

// Reads stop at the size seen at opening, not the current one. Requests larger than the buffer
// bypass the window and go straight to the caller's memory.
int64_t TWindowedFile::Read(void *buffer, int64_t count)
{
    count = std::min(count, size_ - position_);
    if (count <= 0)
        return 0;
    auto *into = static_cast<uint8_t *>(buffer);
    if (count > static_cast<int64_t>(buffer_.size())) {
        ReadAt(position_, into, count);
    } else {
        Load(position_, count);
        std::memcpy(into, buffer_.data() + (position_ - start_), static_cast<size_t>(count));
    }
    position_ += count;
    return count;
}

int64_t TWindowedFile::Write(const void *, int64_t)
{
    throw EWriteError("Stream write error " + Quoted(fileName_) + ". Opened for reading");
}

int64_t TWindowedFile::Seek(int64_t offset, TSeekOrigin origin)
{
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                         : origin == TSeekOrigin::soCurrent ? position_
                                                            : size_;
    // Positions past the end are allowed, and Read then returns 0. Negative or overflowing results
    // throw; for example, -20 from position 10 throws.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
        throw EStreamError("Invalid stream position");
    position_ = base + offset;
    return position_;
}

void TWindowedFile::SetSize(int64_t)
{
    throw EWriteError("Stream write error " + Quoted(fileName_) + ". Opened for reading");
}

// The pointer is valid until the next Load. available counts to the window's end, so it may exceed
// count, or fall short near the file's end: at size_-10 with count 100, available is 10.
const uint8_t *TWindowedFile::Bytes(int64_t at, int64_t count, int64_t &available)
{
    Load(at, std::min<int64_t>(count, static_cast<int64_t>(buffer_.size())));
    available = end_ - at;
    return buffer_.data() + (at - start_);
}

// Counts are clamped to the file. A head larger than the buffer is read into its own vector
// without touching the window.
std::vector<uint8_t> TWindowedFile::Head(int64_t count)
{
    count = std::clamp<int64_t>(count, 0, size_);
    if (count > static_cast<int64_t>(buffer_.size())) {
        std::vector<uint8_t> bytes(static_cast<size_t>(count));
        ReadAt(0, bytes.data(), count);
        return bytes;
    }
    Load(0, count);
    return std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + count);
}

void TWindowedFile::CheckNotCut() const
{
    if (cut_)
        throw EFileChangedWhileRead("Stream read error " + Quoted(fileName_) +
                                    ". The file became shorter while it was read");
}

// Gives TFileStamp{} once the open file's size, time or identity differs from opening, telling the
// caller that what was read may be stale.
TFileStamp TWindowedFile::Stamp() const
{
    struct stat st;
    if (fstat(fd_, &st) != 0)
        return {};
    const TFileStamp now = StampFromStat(st);
    return now == opened_ ? now : TFileStamp{};
}

// The deadline starts at the first call, so repeated calls share one limit.
bool TLockWait::TimeUp()
{
    const auto now = std::chrono::steady_clock::now();
    if (deadline_ == std::chrono::steady_clock::time_point{})
        deadline_ = now + std::chrono::milliseconds(MonitorFileLockWaitMs);
    return now >= deadline_;
}

// Opens, then tries a non-blocking exclusive lock every 5 ms until the wait is up. It checks that
// the file is regular, then confirms the path still names the locked inode, reopening if not.
TLockedFile::TLockedFile(const QString &fileName, TPathCheck check)
    : fileName_(fileName), path_(Path(fileName))
{
    TLockWait wait;
    for (;;) {
        int fd = open(path_.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            throw EFOpenError("Cannot open file " + Quoted(fileName) + ". " + Reason(errno));
        bool locked = false;
        bool waited = false;
        for (;;) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                locked = true;
                break;
            }
            // Errors other than contention or interruption end the waiting at once.
            if (errno != EWOULDBLOCK && errno != EINTR)
                break;
            if (wait.TimeUp())
                break;
            waited = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!locked) {
            int error = errno;
            close(fd);
            throw EFOpenError(
                "Cannot open file " + Quoted(fileName) + ". " +
                (error == EWOULDBLOCK ? std::string("Another writer holds it") : Reason(error)));
        }
        struct stat opened;
        if (fstat(fd, &opened) != 0) {
            int error = errno;
            close(fd);
            throw EFOpenError("Cannot open file " + Quoted(fileName) + ". " + Reason(error));
        }
        if (!S_ISREG(opened.st_mode)) {
            close(fd);
            throw EFOpenError("Cannot open file " + Quoted(fileName) + ". Not a regular file");
        }
        fd_ = fd;
        opened_ = StampFromStat(opened);
        size_ = opened_.Size;
        // The file may have been replaced while we waited: then the lock
        // guards a file nobody reads any more.
        TFileStamp named;
        // With Deferred, a lock taken without waiting skips the path check; otherwise the path
        // must still name the locked file.
        if ((check == TPathCheck::Deferred && !waited) || NamesFile(named))
            return;
        close(fd_);
        fd_ = -1;
        // The same deadline bounds both the lock waits and the reopenings after a replacement.
        if (wait.TimeUp())
            throw EFOpenError("Cannot open file " + Quoted(fileName) + ". It is being replaced");
    }
}

// Compares device and inode only. stamp is filled only when they match.
bool TLockedFile::NamesFile(TFileStamp &stamp) const
{
    struct stat named;
    if (stat(path_.constData(), &named) != 0 ||
        static_cast<uint64_t>(named.st_dev) != opened_.Device ||
        static_cast<uint64_t>(named.st_ino) != opened_.Inode)
        return false;
    stamp = StampFromStat(named);
    return true;
}

TLockedFile::~TLockedFile()
{
    if (fd_ >= 0)
        close(fd_);
}

TFileStamp TLockedFile::Stamp() const
{
    struct stat st;
    return fstat(fd_, &st) == 0 ? StampFromStat(st) : TFileStamp{};
}

std::vector<uint8_t> TLockedFile::ReadAll()
{
    return ReadFd(fd_, fileName_);
}

void TLockedFile::WriteAt(int64_t offset, const void *buffer, int64_t count)
{
    if (!WriteAll(fd_, static_cast<const uint8_t *>(buffer), count, offset))
        throw EWriteError("Stream write error " + Quoted(fileName_) + ". " + Reason(errno));
    // size_ tracks the furthest end written; writing 50 bytes at 80 into 100 gives 130.
    size_ = std::max(size_, offset + count);
}

void TLockedFile::Append(const void *buffer, int64_t count)
{
    // The lock keeps other writers out, so the end is known without asking.
    const int64_t end = size_;
    // The write goes to the remembered end, since the descriptor is not opened for appending. On
    // failure the truncation back is retried after interruptions, and the write's own error is
    // thrown.
    if (!WriteAll(fd_, static_cast<const uint8_t *>(buffer), count, end)) {
        int error = errno;
        // A record cut short would hide every later one from readers.
        while (ftruncate(fd_, end) != 0 && errno == EINTR) {
        }
        throw EWriteError("Stream write error " + Quoted(fileName_) + ". " + Reason(error));
    }
    size_ = end + count;
}

void TLockedFile::Truncate(int64_t size)
{
    if (ftruncate(fd_, size) != 0)
        throw EWriteError("Stream write error " + Quoted(fileName_) + ". " + Reason(errno));
    size_ = size;
}

// fdatasync flushes the data and the metadata needed to read it back.
void TLockedFile::Sync()
{
    if (fdatasync(fd_) != 0)
        throw EWriteError("Stream write error " + Quoted(fileName_) + ". " + Reason(errno));
}

// The new file keeps the permission bits and, where allowed, the owner. After the rename, this
// object's descriptor and opened stamp still refer to the old inode; the returned stamp describes
// the new file.
TFileStamp TLockedFile::Replace(const std::vector<uint8_t> &bytes)
{
    struct stat st;
    if (fstat(fd_, &st) != 0)
        throw EWriteError("Stream write error " + Quoted(fileName_) + ". " + Reason(errno));
    // Through a link the file it names is replaced, not the link.
    QString target = QFileInfo(fileName_).canonicalFilePath();
    if (target.isEmpty())
        target = fileName_;
    TFileStamp stamp;
    QByteArray temporary =
        WriteTemporary(target, bytes, st.st_mode & 07777, &st, &stamp, TTemporaryFor::Rewrite);
    if (rename(temporary.constData(), Path(target).constData()) != 0) {
        int error = errno;
        unlink(temporary.constData());
        throw EWriteError("Stream write error " + Quoted(fileName_) + ". " + Reason(error));
    }
    SyncDirectoryOf(target);
    return stamp;
}

// The file is written whole under a temporary name first, so the target name never shows a partial
// file. link fails with EEXIST when the name exists, so an existing file is never overwritten.
TFileStamp CreateFileWhole(const QString &fileName, const std::vector<uint8_t> &bytes)
{
    TFileStamp stamp;
    QByteArray temporary =
        WriteTemporary(fileName, bytes, DefaultMode(), nullptr, &stamp, TTemporaryFor::Create);
    // link() refuses to replace a file that appeared meanwhile.
    if (link(temporary.constData(), Path(fileName).constData()) != 0) {
        int error = errno;
        bool done = false;
        if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS) {
            // File systems without hard links: the plain rename.
            struct stat st;
            // Without hard links, an existing entry is reported as EEXIST before renaming.
            if (lstat(Path(fileName).constData(), &st) == 0)
                error = EEXIST;
            else if (rename(temporary.constData(), Path(fileName).constData()) == 0)
                done = true;
            else
                error = errno;
        }
        if (!done) {
            unlink(temporary.constData());
            throw EFCreateError("Cannot create file " + Quoted(fileName) + ". " + Reason(error));
        }
    } else {
        // Both names refer to one inode, so removing the temporary name leaves the created file,
        // and the stamp still matches it.
        unlink(temporary.constData());
    }
    SyncDirectoryOf(fileName);
    return stamp;
}

TQuickAppend QuickAppend(const QString &fileName, const QByteArray &path,
                         const TFileStamp &expected, const void *bytes, int64_t count, int &held)
{
    TQuickAppend result;
    // A held descriptor is taken over and held is reset to -1 whatever follows. O_APPEND makes
    // each write land at the current end.
    const int fd = held >= 0 ? held : open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    held = -1;
    // Failing to open or lock returns with Appended false and the file untouched.
    if (fd < 0)
        return result;
    // A writer holding the lock is waited for the careful way.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return result;
    }
    // Locked, the end stays where it is: the write lands there whole.
    const auto *data = static_cast<const uint8_t *>(bytes);
    int64_t written = 0;
    bool whole = true;
    while (written < count) {
        const ssize_t n = write(fd, data + written, static_cast<size_t>(count - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            whole = false;
            break;
        }
        written += n;
    }
    struct stat named, own;
    const bool pathNamed = stat(path.constData(), &named) == 0;
    // Success needs the path to still name the expected inode at exactly the expected size plus
    // what was written; 4096 plus 128 must give 4224.
    const bool asExpected = whole && pathNamed &&
                            static_cast<uint64_t>(named.st_dev) == expected.Device &&
                            static_cast<uint64_t>(named.st_ino) == expected.Inode &&
                            named.st_size == expected.Size + written;
    if (asExpected) {
        result.Appended = true;
        result.After = StampFromStat(named);
        close(fd);
        return result;
    }
    // What was written to, and how long it was before.
    if (fstat(fd, &own) != 0) {
        const int error = errno;
        close(fd);
        throw EWriteError("Stream write error " + Quoted(fileName) + ". " + Reason(error));
    }
    const bool sameFile = pathNamed && named.st_dev == own.st_dev && named.st_ino == own.st_ino;
    // The length before the write, from the written file's own size; 5000 after writing 128 gives
    // 4872.
    const int64_t before = own.st_size - written;
    // In this case After stays TFileStamp{}, since the resulting file matches no stamp the caller
    // held.
    if (whole && sameFile && before > 0) {
        // Another writer's bytes came first: the record follows them.
        result.Appended = true;
        close(fd);
        return result;
    }
    // Otherwise, as when the path now names another file or the write was partial, the written
    // bytes are cut off so the file returns to its earlier length.
    if (written > 0 && before >= 0) {
        int truncated;
        while ((truncated = ftruncate(fd, before)) != 0 && errno == EINTR) {
        }
        if (truncated != 0) {
            const int error = errno;
            close(fd);
            throw EWriteError("Stream write error " + Quoted(fileName) + ". " + Reason(error));
        }
    }
    close(fd);
    return result;
}
