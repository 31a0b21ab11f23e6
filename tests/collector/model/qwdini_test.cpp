/*
 * Checks the INI reader used for registration data: TIniFile parses text or a file into sections
 * of key/value strings, ReadString looks up one value and returns a fallback when it is absent,
 * and IsPatientRegistered searches the Registered section for a folder path.
 */
#include "collector/model/QwdIni.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

namespace {

TEST(QwdIni, ProfileRules)
{
    // A 5000-character value checks that a long line comes back whole.
    const std::string longValue(5000, 'x');
    // The text mixes \r\n, \n and a lone \r, so "noequals" must still start its own line after
    // "three='x'".
    const TIniFile ini = TIniFile::Parse("; comment\r\n"
                                         "orphan=1\r\n"
                                         "[other]\n"
                                         "1=elsewhere\n"
                                         "[ REGISTERED ]\r\n"
                                         "  1 = /data/A/, /data/B/ \r\n"
                                         "1=second\r\n"
                                         "Two=\"quoted\"\r\n"
                                         "three='x'\r"
                                         "noequals\r\n"
                                         "long=" +
                                         longValue +
                                         "\n"
                                         ";4=commented\n"
                                         "empty=\n"
                                         "[registered]\n"
                                         "5=later section\n");
    // Section and key names match without regard to case, and the spaces around them are ignored.
    // Of the two "1" keys the first wins, and the value loses its outer spaces but keeps its inner
    // ones.
    EXPECT_EQ(ini.ReadString("Registered", "1", "-"), "/data/A/, /data/B/");
    EXPECT_EQ(ini.ReadString("registered", "TWO", "-"), "quoted");
    EXPECT_EQ(ini.ReadString("Registered", "three", "-"), "x");
    EXPECT_EQ(ini.ReadString("Registered", "long", "-"), longValue);
    EXPECT_EQ(ini.ReadString("Registered", "empty", "-"), "");
    // Lines starting with ';', lines without '=' and keys before any section all read as absent,
    // while an empty value gives "" rather than the default.
    EXPECT_EQ(ini.ReadString("Registered", "4", "-"), "-");
    EXPECT_EQ(ini.ReadString("Registered", "noequals", "-"), "-");
    EXPECT_EQ(ini.ReadString("Registered", "orphan", "-"), "-");
    // A second [registered] header is not merged into the first, so key 5 reads as missing.
    EXPECT_EQ(ini.ReadString("Registered", "5", "-"), "-");
    EXPECT_EQ(ini.ReadString("Other", "1", "-"), "elsewhere");
    EXPECT_EQ(ini.ReadString("Missing", "1", "-"), "-");
}

TEST(QwdIni, RegisteredFolderOccursInOneOfTheThreeValues)
{
    const TIniFile ini = TIniFile::Parse("[Registered]\n1=/qwd/DATA/111/\n2=x;/qwd/DATA/222/;y\n"
                                         "3=\n4=/qwd/DATA/444/\n");
    // Only keys 1 to 3 are searched, by case-sensitive substring, so 222 is found between other
    // text and 444 under key 4 is not.
    EXPECT_TRUE(IsPatientRegistered(ini, "/qwd/DATA/111/"));
    EXPECT_TRUE(IsPatientRegistered(ini, "/qwd/DATA/222/"));
    EXPECT_FALSE(IsPatientRegistered(ini, "/qwd/DATA/444/"));
    EXPECT_FALSE(IsPatientRegistered(ini, "/qwd/data/111/"));
    // An empty folder and a default-constructed TIniFile both give false.
    EXPECT_FALSE(IsPatientRegistered(ini, ""));
    EXPECT_FALSE(IsPatientRegistered(TIniFile(), "/qwd/DATA/111/"));
}

TEST(QwdIni, MissingFileReadsEmpty)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/QWDDATA.INI";
    // Loaded() tells a missing file apart from one that exists.
    EXPECT_FALSE(TIniFile::Load(path).Loaded());
    // The temporary stream closes at the end of this statement, so the file is written before Load
    // reads it. The leading UTF-8 byte order mark must be skipped for the section to be found.
    std::ofstream(path) << "\xEF\xBB\xBF[Registered]\n2=/a/\n";
    const TIniFile ini = TIniFile::Load(path);
    EXPECT_TRUE(ini.Loaded());
    EXPECT_EQ(ini.ReadString("Registered", "2", ""), "/a/");
}

} // namespace
