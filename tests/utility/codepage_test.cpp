#include "framework/utility/CodePage.h"

#include <gtest/gtest.h>

TEST(CodePage, EveryByteRoundTrips)
{
    for (int b = 0; b < 256; ++b) {
        char16_t u = Cp1252ToUnicode(static_cast<unsigned char>(b));
        EXPECT_EQ(static_cast<unsigned char>(Cp1252FromUnicode(u)), b) << b;
    }
}

TEST(CodePage, KnownCharacters)
{
    EXPECT_EQ(Cp1252ToUnicode(0x80), u'\u20AC');
    EXPECT_EQ(Cp1252ToUnicode(0xB0), u'\u00B0');
    EXPECT_EQ(Cp1252FromUnicode(u'\u2014'), '\x97');
    EXPECT_EQ(Cp1252FromUnicode(u'\u0100'), '?');
    EXPECT_EQ(QStringToCp1252(QString::fromUtf8("\xF0\x9F\x98\x80")), "?");
    EXPECT_EQ(QStringToCp1252(Cp1252ToQString(std::string("T\xB0" "C", 3))), std::string("T\xB0" "C", 3));
}
