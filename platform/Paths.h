#pragma once

#include <QString>
#include <string>

// The places the programs were written for on Windows, as this platform has
// them. Every folder ends with "/", as the Windows ones ended with "\".

// "C:\TEMP\": the system's temporary folder.
QString DefaultTempFolder();

// "C:\QWD\": the data product's folder, in the user's home.
QString DefaultQwdFolder();

// "C:\QWD\DATA\": its data tree.
QString DefaultQwdDataFolder();

// "C:\QWD\QWDDATA.INI": its settings file.
QString DefaultQwdIniFile();

// A folder only this user can use for sockets and locks: $XDG_RUNTIME_DIR,
// else a private folder below the temporary folder (root has no runtime
// folder). Created when missing; empty when no safe folder can be had.
QString RuntimeFolder();

// Path rules of the Windows routines, with "/" as the separator. Texts are
// 8-bit; "/" is the same byte in every code page.

// Text with a "/" added when it does not end in one ("" gives "/").
std::string IncludeTrailingPathDelimiter(const std::string &path);

// The folder part of a file path: up to its last "/", without that "/"
// unless it is the first character or follows another "/".
std::string ExtractFileDir(const std::string &fileName);

// Up to and including the last "/".
std::string ExtractFilePath(const std::string &fileName);

// After the last "/".
std::string ExtractFileName(const std::string &fileName);
