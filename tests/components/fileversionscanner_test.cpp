/*
 * Tests TFileVersionScanner, whose version text comes from a static registration rather than from
 * reading files. GetFileVersion answers the registered version, and QueryFileVersion answers it
 * only when asked about the running program, by any path, under one language and code page. Every
 * other file or code page gives "Unknown version". About stays fixed whatever is set, including
 * through the Qt property system, and a scanner made with an owner becomes its child.
 */
#include "framework/components/FileVersionScanner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class FileVersionScanner : public ::testing::Test
{
protected:
    // The registered version is static, so clearing it here keeps one test's registration from
    // reaching the next.
    void TearDown() override { TFileVersionScanner::ClearProgramVersion(); }
    TFileVersionScanner scanner;
};

TEST_F(FileVersionScanner, ProgramWithoutVersionGivesUnknownVersion)
{
    EXPECT_EQ(scanner.GetFileVersion(), "Unknown version");
}

TEST_F(FileVersionScanner, AnswersTheRegisteredVersionForTheRunningProgramOnly)
{
    TFileVersionScanner::RegisterProgramVersion("1.7.5.0");
    EXPECT_EQ(scanner.GetFileVersion(), "1.7.5.0");

    const std::string program = TFileVersionScanner::ProgramFileName();
    QTemporaryDir dir;
    QFile other(dir.filePath("other"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    // The same file by another path is the same file.
    const QString viaLink = dir.filePath("link");
    // A symlink to the program checks that the match is by file identity, not by the path string.
    ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(program.c_str()), viaLink));

    const struct
    {
        std::string file;
        std::string langCodePage;
        std::string version;
    } cases[] = {
        {program, "040904E4", "1.7.5.0"},
        {program, "040904e4", "1.7.5.0"},
        {viaLink.toStdString(), "040904E4", "1.7.5.0"},
        {program, "040704E4", "Unknown version"},
        {program, "", "Unknown version"},
        {other.fileName().toStdString(), "040904E4", "Unknown version"},
        {dir.filePath("missing").toStdString(), "040904E4", "Unknown version"},
        {"", "040904E4", "Unknown version"},
    };
    // The eight cases show the code page matches in either case, while another code page, an empty
    // one, or any other file answers unknown.
    for (const auto &c : cases)
        EXPECT_EQ(scanner.QueryFileVersion(c.file, c.langCodePage), c.version)
            << c.file << " " << c.langCodePage;

    // Registering again replaces the earlier version.
    TFileVersionScanner::RegisterProgramVersion("1.3.0.1");
    EXPECT_EQ(scanner.GetFileVersion(), "1.3.0.1");
}

TEST_F(FileVersionScanner, AboutIsFixed)
{
    const std::string about = "Project: Tessel (Tesselward, Tesselbench)  Version: 1.1.0.44";
    EXPECT_EQ(scanner.About(), about);
    // setProperty reports success, yet the value read back is still the fixed text.
    EXPECT_TRUE(scanner.setProperty("About", QStringLiteral("stored with a form")));
    EXPECT_EQ(scanner.property("About").toString().toStdString(), about);
}

TEST_F(FileVersionScanner, BelongsToItsOwner)
{
    QObject owner;
    auto *scanner = new TFileVersionScanner(&owner);
    EXPECT_EQ(scanner->parent(), &owner);
}

} // namespace
