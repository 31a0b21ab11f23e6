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
