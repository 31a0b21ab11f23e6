#include "collector/support/PrivateFile.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool WriteAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

bool ReplaceFilePrivately(const QString &fileName, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(fileName);
    if (target.isEmpty() || target.contains('\0'))
        return false;
    QByteArray aside = target + ".XXXXXX";
    // mkostemp makes it 0600 whatever the umask.
    const int fd = ::mkostemp(aside.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written = WriteAll(fd, bytes);
    // On disk before it replaces the old file; a file system that cannot
    // sync still gets the file.
    if (written && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        written = false;
    written = ::close(fd) == 0 && written;
    if (written && ::rename(aside.constData(), target.constData()) == 0)
        return true;
    ::unlink(aside.constData());
    return false;
}
