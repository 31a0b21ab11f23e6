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
    ::closedir(dir);
    return removed;
}

namespace {

// Entries of the folder open as `folder`, read through a descriptor of its
// own (its position is not the caller's), with `each` given the reading
// descriptor and the name; "." and ".." are passed over.
template <class TEach> void ForEachEntryAt(int folder, const TEach &each)
{
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const struct dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        each(fd, name);
    }
    ::closedir(dir);
}

} // namespace

int RemoveLeftTemporariesBelow(int folder,
                               const std::function<bool(const QString &fileName)> &isTarget)
{
    int removed = 0;
    ForEachEntryAt(folder, [&](int parent, const char *name) {
        // A link, or anything but a folder, is not opened.
        const int sub = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            return;
        ForEachEntryAt(sub, [&](int fd, const char *entry) {
            if (entry[0] != '.')
                return;
            const QString target = TemporaryTarget(QFile::decodeName(entry));
            if (target.isEmpty() || !isTarget(target))
                return;
            struct stat info
            {
            };
            if (::fstatat(fd, entry, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
                ::unlinkat(fd, entry, 0) == 0)
                ++removed;
        });
        ::close(sub);
    });
    return removed;
}
