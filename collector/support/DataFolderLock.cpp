#include "collector/support/DataFolderLock.h"

#include "framework/utility/CodePage.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The PID of the process holding an flock on the file, from the kernel's
// table of locks; 0 when it is not there (or cannot be read). A line reads
// "1: FLOCK  ADVISORY  WRITE 4321 fe:00:1234 0 EOF", the device's major
// and minor numbers in hexadecimal; waiters carry "->" after the number.
long long FlockHolder(const struct stat &file)
{
    QFile table(QStringLiteral("/proc/locks"));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const QByteArray device = QByteArray::number(major(file.st_dev), 16).rightJustified(2, '0') +
                              ':' +
                              QByteArray::number(minor(file.st_dev), 16).rightJustified(2, '0') +
                              ':' + QByteArray::number(static_cast<qulonglong>(file.st_ino));
    // One line per lock of the machine; a bound keeps an odd table short.
    // The table has no size: it is read up to its end.
    for (int n = 0; n < 100000; ++n) {
        const QByteArray line = table.readLine(4096);
        if (line.isEmpty())
            break;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "FLOCK" || fields[5] != device)
            continue;
        bool ok = false;
        const long long pid = fields[4].toLongLong(&ok);
        if (ok && pid > 0)
            return pid;
    }
    return 0;
}

} // namespace

TDataFolderLock::TResult TDataFolderLock::Take(const std::string &folder)
{
    folder_ = folder;
    holderPid_ = 0;
    reason_.clear();
    const QString path = Cp1252ToQString(folder);
    // The folder is what is locked: a data folder not made yet is made now,
    // as the first patient folder would make it. Should that fail, the
    // open below says why.
    QDir().mkpath(path);
    const QByteArray name = QFile::encodeName(path);
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const int fd = Open ? Open(name.constData(), flags) : ::open(name.constData(), flags);
    struct stat info
    {
    };
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        reason_ = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return TResult::Unopened;
    }
    const TFolderId id{info.st_dev, info.st_ino};
    // A second flock of a folder this process holds would answer that
    // another holds it.
    if (fd_ >= 0 && id == heldId_) {
        ::close(fd);
        return TResult::Held;
    }
    int rc;
    do {
        rc = Flock ? Flock(fd, LOCK_EX | LOCK_NB) : ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        Release();
        fd_ = fd;
        heldId_ = id;
        return TResult::Held;
    }
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
        holderPid_ = FlockHolder(info);
        return TResult::Taken;
    }
    // Used without a lock from now on (NFS answers EBADF for an exclusive
    // lock on a read-only descriptor): the folder held before is no longer
    // the one used.
    reason_ = std::strerror(error);
    refusedId_ = id;
    Release();
    return TResult::NoLocks;
}

bool TDataFolderLock::HeldId(TFolderId &id) const
{
    if (fd_ < 0)
        return false;
    id = heldId_;
    return true;
}

bool TDataFolderLock::IdOf(const std::string &folder, TFolderId &id)
{
    struct stat info
    {
    };
    const QByteArray name = QFile::encodeName(Cp1252ToQString(folder));
    if (::stat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    id = TFolderId{info.st_dev, info.st_ino};
    return true;
}

void TDataFolderLock::Release()
{
    if (fd_ < 0)
        return;
    // Closing the folder lets the lock go.
    ::close(fd_);
    fd_ = -1;
    heldId_ = {};
}
