#pragma once

#include <QString>
#include <cstdint>
#include <functional>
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
// Whether the path names an entry of any kind (a dangling link included).
bool FileEntryExists(const QString &fileName);

// The whole file and the stamp of what was read.
std::vector<uint8_t> ReadWholeFile(const QString &fileName, TFileStamp *stamp = nullptr);

// An existing file opened for writing with the exclusive lock held until the
// object goes. When the path is replaced while the lock is awaited, the new
// file is opened instead, so a writer never works on a file that was renamed
// away.
class TLockedFile
{
public:
    explicit TLockedFile(const QString &fileName);
    ~TLockedFile();
    TLockedFile(const TLockedFile &) = delete;
    TLockedFile &operator=(const TLockedFile &) = delete;

    // Now, and as it was when the lock was taken.
    TFileStamp Stamp() const;
    const TFileStamp &OpenedStamp() const { return opened_; }
    std::vector<uint8_t> ReadAll();
    // Writes all bytes at offset, or raises.
    void WriteAt(int64_t offset, const void *buffer, int64_t count);
    // Writes all bytes at the end; a write cut short is taken back, so a
    // failed append leaves the file as it was.
    void Append(const void *buffer, int64_t count);
    void Truncate(int64_t size);
    // Data on the disk before the next step.
    void Sync();
    // Puts bytes in place of the file (see ReplaceFile), keeping its
    // permissions and, where allowed, its owner. The lock stays on the old
    // file until this object goes; writers waiting for it move on to the
    // new one.
    void Replace(const std::vector<uint8_t> &bytes);

    const QString &FileName() const { return fileName_; }

private:
    QString fileName_;
    int fd_ = -1;
    TFileStamp opened_;
    // The end of the file while the lock is held.
    int64_t size_ = 0;
};

// Creates a file that must not exist yet, whole or not at all.
void CreateFileWhole(const QString &fileName, const std::vector<uint8_t> &bytes);

// How long a writer waits for another writer's lock before it fails.
constexpr int MonitorFileLockWaitMs = 500;

// Removes the temporary files ("." + name + ".XXXXXX") that a writer killed
// while creating or replacing a file left in folder, for every name that
// isMonitorFile accepts. Returns how many were removed.
int RemoveLeftTemporaries(const QString &folder,
                          const std::function<bool(const QString &fileName)> &isMonitorFile);
