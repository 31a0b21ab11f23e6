#pragma once

#include <QString>
#include <string>

// Every 8-bit text of the framework and both programs is Windows-1252
// (platform/Cp1252.h holds the page); Qt has no converter for it without ICU.

// The 8-bit character for a UTF-16 code unit; '?' when it has no mapping.
char Cp1252FromUnicode(char16_t unit);

// The Unicode character of an 8-bit byte (bytes 81, 8D, 8F, 90, 9D, which
// hold no character, map to the C1 control of the same value).
char16_t Cp1252ToUnicode(unsigned char byte);

QString Cp1252ToQString(const std::string &text);
std::string QStringToCp1252(const QString &text);
