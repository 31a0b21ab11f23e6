/*
 * Computes the programs' default folders from the home, temporary and XDG folders, each ending in
 * "/", and makes or checks folders only this user may use. MakePrivateFolder, and RuntimeFolder
 * when it falls back to the temporary folder, check the result with lstat. A link or another
 * user's folder in its place is therefore refused, not used. The string helpers split 8-bit paths
 * at their last "/".
 */
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString WithSlash(QString folder)
{
    if (!folder.endsWith('/'))
        folder += '/';
    return folder;
}

// A folder we made ourselves, owned by us and closed to others.
bool IsPrivateFolder(const QString &folder)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    // Mode bits 077 are group and others; any of them set fails. lstat does not follow links, so a
    // link is no folder here.
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

} // namespace

QString DefaultTempFolder()
{
    return WithSlash(QDir::tempPath());
}

QString DefaultQwdFolder()
{
    return WithSlash(QDir::homePath()) + "QWD/";
}

QString DefaultQwdDataFolder()
{
    return DefaultQwdFolder() + "DATA/";
}

QString DefaultQwdIniFile()
{
    return DefaultQwdFolder() + "QWDDATA.INI";
}

QString DefaultLogFolder()
{
    const QString state = QFile::decodeName(qgetenv("XDG_STATE_HOME"));
    const QString base = QDir::isAbsolutePath(state) ? state : QDir::homePath() + "/.local/state";
    return WithSlash(base) + "quorvitane-collect/";
}

bool MakePrivateFolder(const QString &folder, std::string &reason)
{
    // Each missing folder on the way is made closed, as the state folder's
    // own convention asks.
    const QString clean = QDir::cleanPath(folder);
    // Walks the cleaned path one "/" at a time from index 1, so the leading "/" of an absolute
    // path is never tried as an empty step: for /a/b it makes /a, then /a/b.
    for (qsizetype from = 1;;) {
        const qsizetype slash = clean.indexOf('/', from);
        const QString step = slash < 0 ? clean : clean.left(slash);
        // EEXIST lets every existing step pass whatever it is; only the final folder is checked
        // below.
        if (::mkdir(QFile::encodeName(step).constData(), 0700) != 0 && errno != EEXIST) {
            reason = std::strerror(errno);
            return false;
        }
        if (slash < 0)
            break;
        from = slash + 1;
    }
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(clean).constData(), &info) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        reason = S_ISLNK(info.st_mode) ? "a link" : "not a folder";
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        reason = "owned by another user";
        return false;
    }
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        // Reports the permission bits in octal, e.g. 0755 for a folder others can read.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        reason = std::string("open to others, mode ") + mode;
        return false;
    }
    return true;
}

QString RuntimeFolder()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    // The runtime folder named by the environment is taken as it is, without the ownership check
    // the fallback gets.
    if (runtime && *runtime && QFileInfo(QFile::decodeName(runtime)).isDir())
        return WithSlash(QFile::decodeName(runtime));

    const QString folder =
        WithSlash(QDir::tempPath()) + QStringLiteral("quorvitane-runtime-%1").arg(::geteuid());
    const QByteArray encoded = QFile::encodeName(folder);
    // An existing folder makes mkdir fail with EEXIST. It is accepted only if IsPrivateFolder then
    // finds it ours and closed to others.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    // Someone else may have made it first to catch our sockets.
    if (!IsPrivateFolder(folder))
        return QString();
    return WithSlash(folder);
}

std::string IncludeTrailingPathDelimiter(const std::string &path)
{
    if (!path.empty() && path.back() == '/')
        return path;
    return path + '/';
}

std::string ExtractFileDir(const std::string &fileName)
{
    const auto slash = fileName.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    // A root or doubled slash is kept: "/a" gives "/", "a//b" gives "a//", "a/b" gives "a".
    if (slash == 0 || fileName[slash - 1] == '/')
        return fileName.substr(0, slash + 1);
    return fileName.substr(0, slash);
}

std::string ExtractFilePath(const std::string &fileName)
{
    const auto slash = fileName.rfind('/');
    // "a/b/c" gives "a/b/", and ExtractFileName gives "c". Without any "/", the path part is empty
    // and the name is the whole text.
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string &fileName)
{
    const auto slash = fileName.rfind('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}
