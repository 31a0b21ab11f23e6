/*
 * Checks how PATIENT files are built, created and renamed inside a temporary folder. A record is
 * the template with three fixed-width, zero-ended fields written over it: family name at bytes
 * 2-22, given name at 23-43 and id at 44-55. PatientFileTest acts as its own INewPatientView,
 * recording announcements, messages and beeps. TPatientFiles reads registered folders from the
 * QWDDATA.INI in the temporary root. FileSizeLimit makes writes fail past 100 bytes, to show what
 * a full disk leaves behind.
 */
#include "collector/model/PatientFile.h"
#include "framework/utility/Exception.h"
#include "framework/utility/KVLFunc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Bytes 56-270 of every new PATIENT file, as the data product expects them.
const char *const TemplateTail =
    "2D 00 20 68 F6 20 62 75 6B 00 6F 72 61 6C 69 00 30 31 3A 30 30 00 01 00 01 00 01 00 01 00 "
    "2D 00 04 00 00 1C 00 31 30 37 32 30 31 30 32 2D 30 31 3A 30 30 00 01 00 01 00 01 00 01 00 "
    "2D 00 72 61 6C 69 00 30 31 3A 30 30 00 01 00 00 30 34 3A 30 30 00 01 00 01 00 01 00 01 00 "
    "BA 34 02 00 00 00 00 00 ED 03 00 00 0A 00 05 00 00 03 00 03 00 01 00 04 00 04 00 01 00 00 "
    "00 32 00 05 00 00 00 00 32 00 05 00 00 00 00 32 00 05 00 00 00 00 32 00 05 00 00 04 00 04 "
    "00 01 00 00 00 32 00 05 00 00 00 00 32 00 05 00 00 00 00 32 00 05 00 00 00 00 32 00 05 00 "
    "00 04 00 04 00 01 00 00 00 32 00 05 00 00 00 00 32 00 05 00 00 00 00 32 00 05 00 00 00 00 "
    "32 00 05 00 00";

// Reads whitespace-separated hex values and emits one byte per value. It stops at the end of the
// text or at the first token that is not hex.
std::string Hex(const char *text)
{
    std::istringstream in(text);
    std::string bytes;
    unsigned value;
    while (in >> std::hex >> value)
        bytes += static_cast<char>(value);
    return bytes;
}

// Returns the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Builds the expected fixed field: at most width - 1 characters, then zeros up to width, so the
// last byte is always 0. For width 21, a 25-character name keeps 20 characters and one zero.
std::string Field(const std::string &text, std::size_t width)
{
    std::string f = text.substr(0, width - 1);
    f.resize(width, '\0');
    return f;
}

// Dir is declared before Root, Ini and Files, whose initializers use its path, so this declaration
// order must be kept.
class PatientFileTest : public ::testing::Test, public INewPatientView
{
protected:
    QTemporaryDir Dir;
    std::string Root = Dir.path().toStdString() + "/";
    std::string Ini = Root + "QWDDATA.INI";
    TPatientFiles Files{Ini};
    std::vector<std::string> Messages;
    std::string Announced;
    int Beeps = 0;

    void SetUp() override { Files.View = this; }
    void Announce(const std::string &text) override { Announced = text; }
    void ShowMessage(const std::string &text) override { Messages.push_back(text); }
    void Beep() override { ++Beeps; }
};

// The compiled-in template has PatientFileSize bytes, its two fixed leading bytes and, from byte
// 56 on, exactly the bytes of TemplateTail.
TEST_F(PatientFileTest, TemplateIsCompiledIn)
{
    const std::string t = PatientTemplate();
    ASSERT_EQ(t.size(), PatientFileSize);
    EXPECT_EQ(t.substr(0, 2), "\xF1\x03");
    EXPECT_EQ(t.substr(56), Hex(TemplateTail));
}

// CopyToCharArray(text, n) gives n + 1 bytes: at most n characters, then zeros. So "Doe" with 5
// becomes six bytes, and "" with 0 becomes a single zero. BuildPatientRecord trims the id's
// surrounding spaces and cuts each field to one byte less than its width. A template of the wrong
// size raises Exception.
TEST(PatientRecord, FieldsAreCutAndZeroFilled)
{
    EXPECT_EQ(CopyToCharArray("Doe", 5), std::string("Doe\0\0\0", 6));
    EXPECT_EQ(CopyToCharArray("Abcdefgh", 5), std::string("Abcde\0", 6));
    EXPECT_EQ(CopyToCharArray("", 0), std::string("\0", 1));
    EXPECT_EQ(TrimControls(" \t\x01id\r\n "), "id");
    EXPECT_EQ(TrimControls("\xA0id\xA0"), "\xA0id\xA0"); // only codes up to 32 go

    const std::string t = PatientTemplate();
    const std::string name25(25, 'F'), given25 = "GGGGGGGGGGGGGGGGGGGGHHHHH";
    // Arguments are template, id, given name and family name, yet the family name lands first in
    // the record.
    const std::string r = BuildPatientRecord(t, " 12345678901234 ", given25, name25);
    ASSERT_EQ(r.size(), PatientFileSize);
    EXPECT_EQ(r.substr(0, 2), t.substr(0, 2));
    EXPECT_EQ(r.substr(2, 21), Field(name25, 21));
    EXPECT_EQ(r.substr(23, 21), Field(given25, 21));
    EXPECT_EQ(r.substr(44, 12), std::string("12345678901\0", 12));
    EXPECT_EQ(r.substr(56), t.substr(56));

    const std::string s = BuildPatientRecord(t, "7", "Anna", "Smith");
    EXPECT_EQ(s.substr(2, 21), std::string("Smith") + std::string(16, '\0'));
    EXPECT_EQ(s.substr(23, 21), std::string("Anna") + std::string(17, '\0'));
    EXPECT_THROW(BuildPatientRecord(t.substr(1), "7", "Anna", "Smith"), Exception);
}

// CreatePatient makes every missing folder on the way. The announcement shows the id as passed,
// spaces included, while the file holds the trimmed id. PatientFileExists accepts the folder with
// or without its trailing separator, and the parent folder has no PATIENT file.
TEST_F(PatientFileTest, CreateMakesFolderAndFile)
{
    const std::string folder = Root + "DATA/a/b/123/";
    ASSERT_TRUE(Files.CreatePatient(" 123 ", "John", "Doe", folder));
    EXPECT_EQ(Announced, "Created:  123  (John Doe) - " + folder);
    const std::string bytes = ReadFile(folder + "Patient");
    EXPECT_EQ(bytes, BuildPatientRecord(PatientTemplate(), "123", "John", "Doe"));
    EXPECT_TRUE(PatientFileExists(folder));
    EXPECT_TRUE(PatientFileExists(Root + "DATA/a/b/123")); // separator optional
    EXPECT_FALSE(PatientFileExists(Root + "DATA/a/b/"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A folder below a regular file, or a 300-character name element, gives a false result with the
// system's reason in LastError. A relative folder raises Exception instead. An empty path raises
// an Exception whose Message() carries the "Exception: " prefix.
TEST_F(PatientFileTest, CreateReportsFoldersThatCannotBeMade)
{
    WriteFile(Root + "file", "x");
    EXPECT_FALSE(Files.CreatePatient("1", "A", "B", Root + "file/sub/"));
    EXPECT_NE(Files.LastError().find("Not a directory"), std::string::npos) << Files.LastError();
    EXPECT_FALSE(Files.CreatePatient("1", "A", "B", Root + std::string(300, '7') + "/"));
    EXPECT_NE(Files.LastError().find("File name too long"), std::string::npos) << Files.LastError();
    EXPECT_THROW(Files.CreatePatient("1", "A", "B", "relative/sub/"), Exception);
    try {
        CreateDirectoryPath("");
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Exception: Could not create directory");
    }
}

// Lookups ignore case. FindFileNoCase returns the name as it exists on disk, or, when nothing
// matches, the folder plus the name as asked. Only a regular file counts as the PATIENT file.
TEST_F(PatientFileTest, PatientFileIsFoundInAnyCase)
{
    QDir().mkpath(QString::fromStdString(Root + "p"));
    WriteFile(Root + "p/PATIENT", "x");
    EXPECT_TRUE(PatientFileExists(Root + "p/"));
    EXPECT_EQ(FindFileNoCase(Root + "p/", "Patient"), Root + "p/PATIENT");
    EXPECT_EQ(FindFileNoCase(Root + "p/", "Backup.Bak"), Root + "p/Backup.Bak");
    QDir().mkpath(QString::fromStdString(Root + "q/patient"));
    EXPECT_FALSE(PatientFileExists(Root + "q/")); // a folder is no PATIENT file
}

// The update keeps the previous file as Backup.Bak in exactly that case, replacing an older backup
// whose name differs only in case. Only bytes 2-43 are rewritten: the changed byte 100 and the id
// field survive, and the id argument is not written. A 30-character family name is cut to 20
// characters plus a zero.
TEST_F(PatientFileTest, UpdateRewritesOnlyTheNamesAndKeepsABackup)
{
    const std::string folder = Root + "9/";
    ASSERT_TRUE(Files.CreatePatient("9", "John", "Doe", folder));
    std::string old = ReadFile(folder + "Patient");
    old[100] = '\x55'; // the data product's own bytes
    WriteFile(folder + "Patient", old);
    WriteFile(folder + "BACKUP.BAK", "stale");

    const std::string longFamily(30, 'X');
    ASSERT_TRUE(Files.UpdatePatientNames("ignored", "Jane", longFamily, folder));
    const std::string now = ReadFile(folder + "Patient");
    EXPECT_EQ(ReadFile(folder + "Backup.Bak"), old);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder + "BACKUP.BAK")));
    ASSERT_EQ(now.size(), old.size());
    EXPECT_EQ(now.substr(0, 2), old.substr(0, 2));
    EXPECT_EQ(now.substr(2, 21), Field(longFamily, 21));
    EXPECT_EQ(now.substr(23, 21), std::string("Jane") + std::string(17, '\0'));
    EXPECT_EQ(now.substr(44), old.substr(44)); // the id stays
    EXPECT_EQ(Beeps, 0);
    EXPECT_TRUE(Messages.empty());
}

// The file keeps its length whatever it is. A 10-byte file keeps its two leading bytes and gets
// only the first 8 bytes of the family field, "F" and seven zeros. A 200000-byte file keeps
// everything from byte 44 on.
TEST_F(PatientFileTest, UpdateKeepsShortAndLongFilesWhole)
{
    const std::string folder = Root + "s/";
    QDir().mkpath(QString::fromStdString(folder));
    WriteFile(folder + "patient", std::string(10, 'a'));
    ASSERT_TRUE(Files.UpdatePatientNames("", "G", "F", folder));
    EXPECT_EQ(ReadFile(folder + "patient"), std::string("aaF\0\0\0\0\0\0\0", 10));

    std::string big(200000, 'b');
    WriteFile(folder + "patient", big);
    ASSERT_TRUE(Files.UpdatePatientNames("", "G", "F", folder));
    const std::string now = ReadFile(folder + "patient");
    ASSERT_EQ(now.size(), big.size());
    EXPECT_EQ(now.substr(44), big.substr(44));
}

// A folder that appears as one ';'-separated part of any [Registered] entry blocks the update: the
// result is false, the file is unchanged and no backup is made. The empty entry 1 matches nothing.
TEST_F(PatientFileTest, RegisteredPatientKeepsItsFile)
{
    const std::string folder = Root + "reg/";
    ASSERT_TRUE(Files.CreatePatient("5", "John", "Doe", folder));
    const std::string before = ReadFile(folder + "Patient");
    WriteFile(Ini, "[Registered]\r\n1=\r\n2=other;" + folder + ";more\r\n");
    EXPECT_FALSE(Files.UpdatePatientNames("5", "Jane", "Roe", folder));
    EXPECT_EQ(ReadFile(folder + "Patient"), before);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder + "Backup.Bak")));
}

// Without a PATIENT file the first step, renaming it to Backup, fails. The single message names
// both paths and the folder stays empty.
TEST_F(PatientFileTest, MissingFileIsReportedAndNothingAppears)
{
    const std::string folder = Root + "none/";
    QDir().mkpath(QString::fromStdString(folder));
    EXPECT_FALSE(Files.UpdatePatientNames("1", "A", "B", folder));
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "Unable to rename " + folder + "Patient. => " + folder + "Backup");
    EXPECT_TRUE(QDir(QString::fromStdString(folder)).isEmpty());
}

// A disk that fills up after 100 bytes of any file, for root too.
class FileSizeLimit
{
public:
    // With SIGXFSZ ignored, a write beyond the limit fails with an error instead of ending the
    // process. Only the soft limit is lowered, and the destructor puts the old limits back.
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit limit = FOld;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &FOld); }

private:
    rlimit FOld{};
};

// The record is longer than 100 bytes, so the update's write fails. The result is false, the file
// keeps its old bytes and no Backup.Bak remains.
TEST_F(PatientFileTest, FailedUpdateLeavesThePatientFileWhole)
{
    const std::string folder = Root + "full/";
    ASSERT_TRUE(Files.CreatePatient("1", "John", "Doe", folder));
    const std::string before = ReadFile(folder + "Patient");
    {
        const FileSizeLimit full(100);
        EXPECT_FALSE(Files.UpdatePatientNames("1", "Jane", "Roe", folder));
    }
    EXPECT_EQ(ReadFile(folder + "Patient"), before);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder + "Backup.Bak")));
    // With AutoCreate the next message finds the file and rebuilds nothing.
    EXPECT_TRUE(PatientFileExists(folder));
}

// Creation fails on the same limit with an Exception carrying the system's "File too large" text,
// and no PATIENT file is left behind.
TEST_F(PatientFileTest, CreateOnAFullDiskLeavesNoShortFile)
{
    const std::string folder = Root + "full/";
    {
        const FileSizeLimit full(100);
        try {
            Files.CreatePatient("1", "John", "Doe", folder);
            ADD_FAILURE() << "no exception";
        } catch (const Exception &e) {
            // The system's reason, not that of the cancelled write.
            EXPECT_NE(std::string(e.what()).find("File too large"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("canceled"), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(PatientFileExists(folder));
}

// Backup.Bak is a folder that holds a folder, so the old backup cannot be removed. The update
// fails with one beep and one message, and the PATIENT file keeps its bytes.
TEST_F(PatientFileTest, BackupThatCannotBeRemovedBeepsAndFails)
{
    const std::string folder = Root + "bk/";
    ASSERT_TRUE(Files.CreatePatient("1", "John", "Doe", folder));
    const std::string before = ReadFile(folder + "Patient");
    // A backup that is a non-empty folder cannot be deleted.
    QDir().mkpath(QString::fromStdString(folder + "Backup.Bak/x"));
    EXPECT_FALSE(Files.UpdatePatientNames("1", "Jane", "Roe", folder));
    EXPECT_EQ(Beeps, 1);
    EXPECT_EQ(Messages.size(), 1u);
    EXPECT_EQ(ReadFile(folder + "Patient"), before);
}

// Mode 0444 makes the file read-only, yet the update succeeds and byte 23 holds the new given
// name.
TEST_F(PatientFileTest, ReadOnlyPatientFileIsStillUpdated)
{
    const std::string folder = Root + "rof/";
    ASSERT_TRUE(Files.CreatePatient("1", "John", "Doe", folder));
    ::chmod((folder + "Patient").c_str(), 0444);
    EXPECT_TRUE(Files.UpdatePatientNames("1", "Jane", "Roe", folder));
    EXPECT_EQ(ReadFile(folder + "Patient").substr(23, 4), "Jane");
}

} // namespace
