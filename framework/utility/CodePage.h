#pragma once

#include <QString>
#include <string>

// The system code page of the design is Windows-1252: every 8-bit text of
// the framework and both programs is in it. Qt has no converter of its own
// for it without ICU, so the table lives here.

// The 8-bit character for a UTF-16 code unit; '?' when it has no mapping.
char Cp1252FromUnicode(char16_t unit);

// The Unicode character of an 8-bit byte (bytes 81, 8D, 8F, 90, 9D, which
// Windows-1252 leaves undefined, map to the C1 control of the same value, as
// Windows does).
char16_t Cp1252ToUnicode(unsigned char byte);

QString Cp1252ToQString(const std::string &text);
std::string QStringToCp1252(const QString &text);
