#include "platform/FileReplace.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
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

// The six characters mkstemp puts in.
constexpr qsizetype TemporarySuffixLength = 6;

bool IsTemporaryCharacter(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Last changed at least `age` ago; a time ahead of the clock is not.
bool ChangedBefore(const struct stat &info, std::chrono::seconds age)
{
    struct timespec now
    {
    };
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    const time_t cutOff = now.tv_sec - static_cast<time_t>(age.count());
    return info.st_mtim.tv_sec < cutOff ||
           (info.st_mtim.tv_sec == cutOff && info.st_mtim.tv_nsec <= now.tv_nsec);
}

} // namespace

bool ReplaceFileAtomically(const QString &fileName, std::string_view bytes, mode_t mode,
                           struct stat &written)
{
    const QByteArray target = QFile::encodeName(fileName);
    if (target.isEmpty() || target.contains('\0'))
        return false;
    const QFileInfo info(fileName);
    QByteArray aside = TemporaryTemplateOf(fileName);
    // Made 0600 whatever the umask, so no one else opens it meanwhile.
    const int fd = ::mkostemp(aside.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // Neither close nor rename changes the file's time: its stamp now is
    // the one the name shows after the rename.
    bool ok =
        WriteAll(fd, bytes) && Synced(fd) && ::fchmod(fd, mode) == 0 && ::fstat(fd, &written) == 0;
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

bool ReplaceFileAtomically(const QString &fileName, std::string_view bytes, mode_t mode)
{
    struct stat written
    {
    };
    return ReplaceFileAtomically(fileName, bytes, mode, written);
}

QByteArray TemporaryTemplateOf(const QString &fileName)
{
    const QFileInfo info(fileName);
    return QFile::encodeName(info.absolutePath() + "/." + info.fileName() + '.' +
                             QString(TemporarySuffixLength, 'X'));
}

QString TemporaryTarget(const QString &name)
{
    // "." + at least one character + "." + the suffix.
    const qsizetype dot = name.size() - TemporarySuffixLength - 1;
    if (dot < 2 || !name.startsWith('.') || name.at(dot) != '.')
        return {};
    for (qsizetype i = dot + 1; i < name.size(); ++i)
        if (!IsTemporaryCharacter(name.at(i).unicode()))
            return {};
    return name.mid(1, dot - 1);
}

namespace {

// The temporaries in the folder read through `dir` (see RemoveLeftTemporaries).
int RemoveTemporariesIn(DIR *dir, const std::function<bool(const QString &fileName)> &isTarget,
                        std::chrono::seconds minimumAge)
{
    const int fd = ::dirfd(dir);
    int removed = 0;
    while (const struct dirent *entry = ::readdir(dir)) {
        // Most names are passed over without being decoded.
        if (entry->d_name[0] != '.')
            continue;
        const QString target = TemporaryTarget(QFile::decodeName(entry->d_name));
        if (target.isEmpty() || !isTarget(target))
            continue;
        struct stat info
        {
        };
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (minimumAge.count() > 0 && !ChangedBefore(info, minimumAge))
            continue;
        if (::unlinkat(fd, entry->d_name, 0) == 0)
            ++removed;
    }
    return removed;
}

// The folder `name` inside the one open as `parent` (".": that one itself,
// through a descriptor of its own), read from its start; links are not
// followed. Nullptr when it is no folder or cannot be read.
DIR *OpenFolderAt(int parent, const char *name)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    DIR *dir = ::fdopendir(fd);
    if (!dir)
        ::close(fd);
    return dir;
}

} // namespace

int RemoveLeftTemporaries(const QString &folder,
                          const std::function<bool(const QString &fileName)> &isTarget,
                          std::chrono::seconds minimumAge)
{
    const QByteArray path = QFile::encodeName(folder);
    if (path.isEmpty() || path.contains('\0'))
        return 0;
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return 0;
    const int removed = RemoveTemporariesIn(dir, isTarget, minimumAge);
    ::closedir(dir);
    return removed;
}

int RemoveLeftTemporariesBelow(int folder,
                               const std::function<bool(const QString &fileName)> &isTarget)
{
    DIR *dir = OpenFolderAt(folder, ".");
    if (!dir)
        return 0;
    int removed = 0;
    while (const struct dirent *entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (DIR *sub = OpenFolderAt(::dirfd(dir), entry->d_name)) {
            removed += RemoveTemporariesIn(sub, isTarget, std::chrono::seconds(0));
            ::closedir(sub);
        }
    }
    ::closedir(dir);
    return removed;
}
