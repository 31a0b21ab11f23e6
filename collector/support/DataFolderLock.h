#pragma once

// One collector per data folder: an exclusive lock on the data folder itself
// (flock), held while the collector runs. It adds no file where the data
// product reads patient folders, and it goes with the process, also when it
// crashes. A second collector that cannot take it must end before it writes
// anything.

#include <functional>
#include <string>
#include <sys/types.h>

class TDataFolderLock
{
public:
    enum class TResult {
        Held,     // this collector holds the folder
        Taken,    // another one holds it
        NoLocks,  // the folder offers no lock (its file system)
        Unopened, // the folder could not be made or opened; a folder held is kept
    };

    // A folder as the system knows it, whatever path leads to it.
    struct TFolderId
    {
        dev_t Device = 0;
        ino_t Inode = 0;
        bool operator==(const TFolderId &) const = default;
    };

    TDataFolderLock() = default;
    ~TDataFolderLock() { Release(); }
    TDataFolderLock(const TDataFolderLock &) = delete;
    TDataFolderLock &operator=(const TDataFolderLock &) = delete;

    // Makes the folder (8-bit text) when missing, opens it and locks it; a
    // folder held before is let go only once the new one is locked (or
    // found to offer no lock). The folder held itself, by whatever path,
    // stays held as it is.
    TResult Take(const std::string &folder);
    void Release();

    bool Holds() const { return fd_ >= 0; }
    // The folder held, as its descriptor found it when locked; false when
    // none is held.
    bool HeldId(TFolderId &id) const;
    // The held folder's descriptor (-1 when none), to work in the folder
    // whatever its path leads to now.
    int Descriptor() const { return fd_; }
    // After NoLocks: the folder that offers none.
    const TFolderId &RefusedId() const { return refusedId_; }
    // The folder now at `folder`'s path (8-bit text), following links as
    // the storage's opens do; false when it is missing or cannot be seen.
    static bool IdOf(const std::string &folder, TFolderId &id);
    // The folder last asked for.
    const std::string &Folder() const { return folder_; }
    // After Taken: the holder's PID where the system tells it, else 0.
    long long HolderPid() const { return holderPid_; }
    // After NoLocks: the system's reason.
    const std::string &Reason() const { return reason_; }

    // Replaceable for tests: the system's open(2) of the folder and flock(2).
    std::function<int(const char *path, int flags)> Open;
    std::function<int(int fd, int operation)> Flock;

private:
    int fd_ = -1;
    TFolderId heldId_;
    TFolderId refusedId_;
    std::string folder_;
    long long holderPid_ = 0;
    std::string reason_;
};
