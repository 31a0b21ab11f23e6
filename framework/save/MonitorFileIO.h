#pragma once

#include "framework/save/MonitorFileTail.h"
#include "framework/stream/Stream.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// File access for monitor data files, which hold a patient's record: whole
// files are replaced atomically (written beside, synced, renamed over), and
// appends and rewrites hold an advisory lock so that two writers never mix
// their bytes. Failures raise the stream errors of framework/stream/Stream.h.

// What identifies one state of a file: a change of content, a replacement or
// a touch shows in one of these.
struct TFileStamp
{
    bool Valid = false;
    int64_t Size = 0;
    int64_t ModifiedNs = 0;
    uint64_t Device = 0;
    uint64_t Inode = 0;

    bool operator==(const TFileStamp &other) const = default;
};

// The stamp of the file the path names now; not Valid when it has none.
TFileStamp FileStampOf(const QString &fileName);
// The stamp of an open file.
TFileStamp FileStampOf(int fd);
// Whether the path names an entry of any kind (a dangling link included).
bool FileEntryExists(const QString &fileName);

// Opens the file as an append writes to it, and keeps it open: the
// descriptor (-1 when none could be opened). `refused` tells whether the
// system refuses this process writing the file by its permissions or a
// read-only file system, with the reason then. The look writes nothing; a
// file locked by another writer or on a full disk passes. `path` is the
// file name as the system takes it.
int OpenForAppend(const QByteArray &path, bool &refused, std::string &reason);

// The whole file and the stamp of what was read; the stamp is not Valid when
// the file changed while it was read.
std::vector<uint8_t> ReadWholeFile(const QString &fileName, TFileStamp *stamp = nullptr);
// The same into a buffer whose memory is used again.
void ReadWholeFile(const QString &fileName, std::vector<uint8_t> &bytes, TFileStamp *stamp);

// A file that became shorter while it was read through a window.
class EFileChangedWhileRead : public EReadError
{
public:
    using EReadError::EReadError;
};

// A file read through a buffer that is used again, in the order a reader
// asks for its parts: a parse of the first records and a walk over the rest
// read each byte once, with no copy of the whole file and no fresh memory.
// Read only. Size is the file's size when it was opened; a file found
// shorter raises EFileChangedWhileRead.
class TWindowedFile : public TStream, public TRecordSource
{
public:
    // Opens the file as ReadWholeFile does, with its errors.
    TWindowedFile(const QString &fileName, std::vector<uint8_t> &buffer);
    ~TWindowedFile() override;
    TWindowedFile(const TWindowedFile &) = delete;
    TWindowedFile &operator=(const TWindowedFile &) = delete;

    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() const override { return size_; }
    void SetSize(int64_t size) override;
    int64_t Position() const override { return position_; }

    const uint8_t *Bytes(int64_t at, int64_t count, int64_t &available) override;
    // The bytes [0, count), copied.
    std::vector<uint8_t> Head(int64_t count);
    // The stamp of the file as opened, when nothing changed it since; not
    // Valid otherwise.
    TFileStamp Stamp() const;
    // Raises EFileChangedWhileRead when a read found the file shorter,
    // also one whose error a reader caught.
    void CheckNotCut() const;

private:
    // Makes the buffer hold [at, at + count), count at most its size.
    void Load(int64_t at, int64_t count);
    void ReadAt(int64_t at, uint8_t *into, int64_t count);

    QString fileName_;
    std::vector<uint8_t> &buffer_;
    int fd_ = -1;
    TFileStamp opened_;
    int64_t size_ = 0;
    int64_t position_ = 0;
    // What the buffer holds.
    int64_t start_ = 0;
    int64_t end_ = 0;
    bool cut_ = false;
};

// When a locked file's path is checked to still name it.
enum class TPathCheck {
    // Before the constructor returns: when the path was replaced while the
    // lock was awaited, the new file is opened instead.
    Now,
    // By the caller, with NamesFile, after writing: one look at the path
    // serves as the check and as the stamp of what was written. A caller
    // that finds the path replaced takes its write back and starts again.
    // A lock that had to be awaited is checked at once all the same.
    Deferred,
};

// An existing file opened for writing with the exclusive lock held until the
// object goes, so a writer never works on a file that was renamed away.
class TLockedFile
{
public:
    explicit TLockedFile(const QString &fileName, TPathCheck check = TPathCheck::Now);
    ~TLockedFile();
    TLockedFile(const TLockedFile &) = delete;
    TLockedFile &operator=(const TLockedFile &) = delete;

    // Now, and as it was when the lock was taken.
    TFileStamp Stamp() const;
    const TFileStamp &OpenedStamp() const { return opened_; }
    // Whether the path still names the locked file, and its stamp then.
    bool NamesFile(TFileStamp &stamp) const;
    // The end of the file while the lock is held.
    int64_t Size() const { return size_; }
    std::vector<uint8_t> ReadAll();
    // Writes all bytes at offset, or raises.
    void WriteAt(int64_t offset, const void *buffer, int64_t count);
    // Writes all bytes at the end; a write cut short is taken back, so a
    // failed append leaves the file as it was.
    void Append(const void *buffer, int64_t count);
    void Truncate(int64_t size);
    // Data on the disk before the next step.
    void Sync();
    // Puts bytes in place of the file, written beside, synced and renamed
    // over, keeping its permissions and, where allowed, its owner. The lock
    // stays on the old file until this object goes; writers waiting for it
    // move on to the new one. Returns the stamp of the new file.
    TFileStamp Replace(const std::vector<uint8_t> &bytes);

    const QString &FileName() const { return fileName_; }

private:
    QString fileName_;
    QByteArray path_;
    int fd_ = -1;
    TFileStamp opened_;
    // The end of the file while the lock is held.
    int64_t size_ = 0;
};

// Creates a file that must not exist yet, whole or not at all. Returns its
// stamp.
TFileStamp CreateFileWhole(const QString &fileName, const std::vector<uint8_t> &bytes);

// An append to a file whose state is known, in one write under the lock:
// the path is looked at once, after the write, which tells both that the
// write went to the file the path names and what it is now.
struct TQuickAppend
{
    // The bytes are at the end of the file the path names.
    bool Appended = false;
    // Valid when the file was the one expected, expected.Size bytes long,
    // before the write: its stamp after it.
    TFileStamp After;
};
// Nothing is appended (the bytes are taken back) when the lock is taken,
// the write falls short, the file was empty or the path names another file
// than the one written to: the caller then appends the careful way, which
// finds out why. Raises only when bytes written cannot be taken back.
// `path` is the file name as the system takes it (QFile::encodeName).
// `held` is a descriptor OpenForAppend gave for the path, or -1: it is
// written through instead of opening the path again, and closed (set to -1)
// whatever happens.
TQuickAppend QuickAppend(const QString &fileName, const QByteArray &path,
                         const TFileStamp &expected, const void *bytes, int64_t count, int &held);

// How long a writer waits for another writer's lock before it fails.
constexpr int MonitorFileLockWaitMs = 500;

// The wait of one writer: it starts at the first look, so only a writer
// that has to wait looks at the clock.
class TLockWait
{
public:
    bool TimeUp();

private:
    std::chrono::steady_clock::time_point deadline_{};
};
