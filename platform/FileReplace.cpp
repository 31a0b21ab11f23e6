#include "platform/FileReplace.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool WriteAll(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Flushed, or on a file system that has no flush for it.
bool Synced(int fd)
{
    return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

} // namespace

bool ReplaceFileAtomically(const QString &fileName, std::string_view bytes, mode_t mode)
{
    const QByteArray target = QFile::encodeName(fileName);
    if (target.isEmpty() || target.contains('\0'))
        return false;
    const QFileInfo info(fileName);
    QByteArray aside = QFile::encodeName(info.absolutePath() + "/." + info.fileName() + ".XXXXXX");
    // Made 0600 whatever the umask, so no one else opens it meanwhile.
    const int fd = ::mkostemp(aside.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, bytes) && Synced(fd) && ::fchmod(fd, mode) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(aside.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(aside.constData());
        return false;
    }
    const int dir = ::open(QFile::encodeName(info.absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}
