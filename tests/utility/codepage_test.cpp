#include "framework/utility/CodePage.h"
#include "tests/support/cp1252_page.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The page's character of each byte: the undefined bytes and every byte
// outside 80..9F stand for the character of the same value.
char32_t ExpectedCharacter(unsigned char byte)
{
    for (const TCp1252Character &c : Cp1252Characters)
        if (c.Byte == byte)
            return c.Unicode;
    return byte;
}

// The byte of a UTF-16 unit: the unit itself below 80 and from A0 to FF,
// the page's bytes for its characters and for the five undefined bytes'
// controls, '?' for everything else (the other controls 80..9F too).
unsigned char ExpectedByte(char16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<unsigned char>(unit);
    for (unsigned char undefined : Cp1252Undefined)
        if (unit == undefined)
            return undefined;
    for (const TCp1252Character &c : Cp1252Characters)
        if (c.Unicode == unit)
            return c.Byte;
    return '?';
}

TEST(CodePage, EveryByteAndEveryUnitMapAsThePageHasThem)
{
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(Cp1252ToUnicode(static_cast<unsigned char>(b)),
                  ExpectedCharacter(static_cast<unsigned char>(b)))
            << "byte " << b;
        bytes += static_cast<char>(b);
    }
    const QString text = Cp1252ToQString(bytes);
    ASSERT_EQ(text.size(), 256);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(text.at(b).unicode(), ExpectedCharacter(static_cast<unsigned char>(b)));
    EXPECT_EQ(QStringToCp1252(text), bytes);

    // All 65536 units; the ones that differ are listed in one failure.
    std::string wrong;
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        const auto unit = static_cast<char16_t>(u);
        if (static_cast<unsigned char>(Cp1252FromUnicode(unit)) != ExpectedByte(unit)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04X ", static_cast<unsigned>(u));
            wrong += hex;
        }
    }
    EXPECT_EQ(wrong, "");
}

TEST(CodePage, CharactersOutsideThePageBecomeOneQuestionMarkEach)
{
    EXPECT_EQ(Cp1252FromUnicode(u'\u0100'), '?');
    EXPECT_EQ(QStringToCp1252(QString::fromUtf8("\xF0\x9F\x98\x80")), "?"); // a surrogate pair
    EXPECT_EQ(QStringToCp1252(QString::fromUtf8("a\xE2\x98\x83"
                                                "b")),
              "a?b");
    // A lone surrogate is a unit without a character.
    EXPECT_EQ(QStringToCp1252(QString(QChar(0xD800)) + 'x'), "?x");
}

} // namespace
