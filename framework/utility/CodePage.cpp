/*
 * Converts between Windows-1252 bytes and UTF-16. Bytes outside 0x80–0x9F keep their value as the
 * code point; that range goes through the Cp1252High table, and the reverse asks Cp1252HighByte
 * for units that are neither ASCII nor in 0xA0–0xFF. The string functions apply these one
 * character at a time.
 */
#include "framework/utility/CodePage.h"

#include "platform/Cp1252.h"

char16_t Cp1252ToUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return Cp1252High[byte - 0x80];
    return byte;
}

char Cp1252FromUnicode(char16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<char>(unit);
    // A zero result is taken as no mapping and falls through to '?'.
    if (const unsigned char byte = Cp1252HighByte(unit))
        return static_cast<char>(byte);
    return '?';
}

QString Cp1252ToQString(const std::string &text)
{
    // One character per byte: written in place, not appended one by one.
    QString result(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    // Every one of the text.size() slots is overwritten, so none stays uninitialized.
    QChar *out = result.data();
    for (unsigned char c : text)
        *out++ = QChar(Cp1252ToUnicode(c));
    return result;
}

std::string QStringToCp1252(const QString &text)
{
    std::string result;
    // One byte per UTF-16 unit is an upper bound, since a surrogate pair shrinks to one byte.
    result.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t unit = text.at(i).unicode();
        // A surrogate pair is one character outside the page: one '?'.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            // Skipping the low half makes the pair yield a single '?'.
            ++i;
            result.push_back('?');
            continue;
        }
        result.push_back(Cp1252FromUnicode(unit));
    }
    return result;
}
