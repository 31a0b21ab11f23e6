#include "framework/save/MonitorFileIO.h"

#include "framework/stream/Stream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray Path(const QString &fileName)
{
    return QFile::encodeName(fileName);
}

std::string Quoted(const QString &fileName)
{
    return "\"" + fileName.toLocal8Bit().toStdString() + "\"";
}

std::string Reason(int error)
{
    return std::strerror(error);
}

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

std::vector<uint8_t> ReadFd(int fd, const QString &fileName)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        throw EReadError("Stream read error " + Quoted(fileName) + ". " + Reason(errno));
    if (!S_ISREG(st.st_mode))
        throw EFOpenError("Cannot open file " + Quoted(fileName) + ". Not a regular file");
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError("Stream read error " + Quoted(fileName) + ". " + Reason(errno));
        }
        if (n == 0)
            break; // shrank meanwhile: what is there is the file
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

void SyncDirectoryOf(const QString &fileName)
{
    QByteArray dir = Path(QFileInfo(fileName).absolutePath());
    int fd = open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

// A temporary file beside fileName holding bytes, synced; its name is
// returned and the caller renames or removes it.
QByteArray WriteTemporary(const QString &fileName, const std::vector<uint8_t> &bytes, mode_t mode,
                          const struct stat *owner)
{
    QFileInfo info(fileName);
    QByteArray name = Path(info.absolutePath() + "/." + info.fileName() + ".XXXXXX");
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw EFCreateError("Cannot create file " + Quoted(fileName) + ". " + Reason(errno));
    bool ok = WriteAll(fd, bytes.data(), static_cast<int64_t>(bytes.size()), 0);
    int error = errno;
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
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(name.constData());
        throw EWriteError("Stream write error " + Quoted(fileName) + ". " + Reason(error));
    }
    return name;
}

mode_t DefaultMode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

TFileStamp FileStampOf(const QString &fileName)
{
    struct stat st;
    if (stat(Path(fileName).constData(), &st) != 0)
        return {};
    return StampFromStat(st);
}

bool FileEntryExists(const QString &fileName)
{
    struct stat st;
    return !fileName.isEmpty() && lstat(Path(fileName).constData(), &st) == 0;
}

std::vector<uint8_t> ReadWholeFile(const QString &fileName, TFileStamp *stamp)
{
    int fd = open(Path(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EFOpenError("Cannot open file " + Quoted(fileName) + ". " + Reason(errno));
    try {
        std::vector<uint8_t> bytes = ReadFd(fd, fileName);
        if (stamp) {
            struct stat st;
            *stamp = fstat(fd, &st) == 0 ? StampFromStat(st) : TFileStamp{};
        }
        close(fd);
        return bytes;
    } catch (...) {
        close(fd);
        throw;
    }
}

TLockedFile::TLockedFile(const QString &fileName) : fileName_(fileName)
{
    const QByteArray path = Path(fileName);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(MonitorFileLockWaitMs);
    for (;;) {
        int fd = open(path.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            throw EFOpenError("Cannot open file " + Quoted(fileName) + ". " + Reason(errno));
        bool locked = false;
        for (;;) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                locked = true;
                break;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                break;
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!locked) {
            int error = errno;
            close(fd);
            throw EFOpenError(
                "Cannot open file " + Quoted(fileName) + ". " +
                (error == EWOULDBLOCK ? std::string("Another writer holds it") : Reason(error)));
        }
        // The file may have been replaced while we waited: then the lock
        // guards a file nobody reads any more.
        struct stat opened, named;
        if (fstat(fd, &opened) == 0 && stat(path.constData(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            if (!S_ISREG(opened.st_mode)) {
                close(fd);
                throw EFOpenError("Cannot open file " + Quoted(fileName) + ". Not a regular file");
            }
            fd_ = fd;
            opened_ = StampFromStat(opened);
            size_ = opened_.Size;
            return;
        }
        close(fd);
        if (std::chrono::steady_clock::now() >= deadline)
            throw EFOpenError("Cannot open file " + Quoted(fileName) + ". It is being replaced");
    }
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
    size_ = std::max(size_, offset + count);
}

void TLockedFile::Append(const void *buffer, int64_t count)
{
    // The lock keeps other writers out, so the end is known without asking.
    const int64_t end = size_;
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

void TLockedFile::Sync()
{
    if (fdatasync(fd_) != 0)
        throw EWriteError("Stream write error " + Quoted(fileName_) + ". " + Reason(errno));
}

void TLockedFile::Replace(const std::vector<uint8_t> &bytes)
{
    struct stat st;
    if (fstat(fd_, &st) != 0)
        throw EWriteError("Stream write error " + Quoted(fileName_) + ". " + Reason(errno));
    // Through a link the file it names is replaced, not the link.
    QString target = QFileInfo(fileName_).canonicalFilePath();
    if (target.isEmpty())
        target = fileName_;
    QByteArray temporary = WriteTemporary(target, bytes, st.st_mode & 07777, &st);
    if (rename(temporary.constData(), Path(target).constData()) != 0) {
        int error = errno;
        unlink(temporary.constData());
        throw EWriteError("Stream write error " + Quoted(fileName_) + ". " + Reason(error));
    }
    SyncDirectoryOf(target);
}

void CreateFileWhole(const QString &fileName, const std::vector<uint8_t> &bytes)
{
    QByteArray temporary = WriteTemporary(fileName, bytes, DefaultMode(), nullptr);
    // link() refuses to replace a file that appeared meanwhile.
    if (link(temporary.constData(), Path(fileName).constData()) != 0) {
        int error = errno;
        bool done = false;
        if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS) {
            // File systems without hard links: the plain rename.
            struct stat st;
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
        unlink(temporary.constData());
    }
    SyncDirectoryOf(fileName);
}

int RemoveLeftTemporaries(const QString &folder,
                          const std::function<bool(const QString &fileName)> &isMonitorFile)
{
    // mkostemp's six characters after the name and a dot.
    constexpr int SuffixLength = 7;
    int removed = 0;
    const QStringList entries =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString &entry : entries) {
        if (entry.size() <= SuffixLength + 1 || !entry.startsWith(QLatin1Char('.')) ||
            entry.at(entry.size() - SuffixLength) != QLatin1Char('.'))
            continue;
        if (!isMonitorFile(entry.mid(1, entry.size() - SuffixLength - 1)))
            continue;
        if (unlink(Path(QDir(folder).filePath(entry)).constData()) == 0)
            ++removed;
    }
    return removed;
}
