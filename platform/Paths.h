#pragma once

#include <QString>
#include <string>

// The programs' default places. Every folder ends with "/".

// The system's temporary folder.
QString DefaultTempFolder();

// The data product's folder, QWD/ in the user's home.
QString DefaultQwdFolder();

// Its data tree, QWD/DATA/.
QString DefaultQwdDataFolder();

// Its settings file, QWD/QWDDATA.INI.
QString DefaultQwdIniFile();

// The user's own folder for the collector's log and message dumps, kept
// across reboots: $XDG_STATE_HOME (when it is an absolute path), else
// ~/.local/state, then "quorvitane-collect/".
QString DefaultLogFolder();

// Makes the folder with mode 0700 when missing (and so its missing parents)
// and checks that it is this user's own: a folder, not a link, owned by
// this user, closed to group and others. An existing folder keeps its mode.
// False, with the reason, when it is not private.
bool MakePrivateFolder(const QString &folder, std::string &reason);

// A folder only this user can use for sockets and locks: $XDG_RUNTIME_DIR,
// else a private folder below the temporary folder (root has no runtime
// folder). Created when missing; empty when no safe folder can be had.
QString RuntimeFolder();

// Path rules with "/" as the separator. Texts are 8-bit; "/" is the same
// byte in every code page.

// Text with a "/" added when it does not end in one ("" gives "/").
std::string IncludeTrailingPathDelimiter(const std::string &path);

// The folder part of a file path: up to its last "/", without that "/"
// unless it is the first character or follows another "/".
std::string ExtractFileDir(const std::string &fileName);

// Up to and including the last "/".
std::string ExtractFilePath(const std::string &fileName);

// After the last "/".
std::string ExtractFileName(const std::string &fileName);
