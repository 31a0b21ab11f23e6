#pragma once

// A test file's permission bits and age, and the umask it is made under.

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

// The permission bits of the file itself (of a link, the link's); -1 when
// it is missing.
inline int ModeOf(const char *path)
{
    struct stat info
    {
    };
    return ::lstat(path, &info) == 0 ? int(info.st_mode & 07777) : -1;
}

inline int ModeOf(const QString &path)
{
    return ModeOf(QFile::encodeName(path).constData());
}

inline int ModeOf(const std::string &path)
{
    return ModeOf(path.c_str());
}

// Sets the time the file was last read and changed to `seconds` ago.
inline void Backdate(const QString &path, int seconds)
{
    struct timespec now
    {
    };
    ::clock_gettime(CLOCK_REALTIME, &now);
    const struct timespec times[2] = {{now.tv_sec - seconds, 0}, {now.tv_sec - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// The process's umask for one scope.
class TScopedUmask
{
public:
    explicit TScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~TScopedUmask() { ::umask(saved_); }
    TScopedUmask(const TScopedUmask &) = delete;
    TScopedUmask &operator=(const TScopedUmask &) = delete;

private:
    mode_t saved_;
};
