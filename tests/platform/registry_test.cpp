/*
 * Tests TRegistry, which keeps each root key as a text file in the registry export format, in a
 * folder chosen by an environment variable, by XDG_CONFIG_HOME or by the home. Writes go through a
 * lock file and replace the whole file, reads notice changes made on disk, and damaged or foreign
 * lines are kept byte for byte. Faults found while a file is read are queued for
 * TRegistry::TakeFileFaults. The fixture points the folder at a fresh temporary one for each test,
 * and its helpers put raw bytes on disk as an outside editor would and read them back.
 */
#include "platform/Registry.h"
#include "tests/support/cp1252_page.h"
#include "tests/support/file_replacements.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test gets its own registry folder.
class RegistryTest : public ::testing::Test
{
protected:
    // Saves the variable's old value (empty when unset) and points it at this test's folder before
    // any TRegistry is made, so no test reads or writes the real files.
    void SetUp() override
    {
        const char *old = std::getenv("QUORVITANE_REGISTRY_DIR");
        saved_ = old ? old : "";
        ASSERT_TRUE(dir_.isValid());
        setenv("QUORVITANE_REGISTRY_DIR", QFile::encodeName(dir_.path()).constData(), 1);
    }
    // Restores the value saved in SetUp.
    void TearDown() override { setenv("QUORVITANE_REGISTRY_DIR", saved_.c_str(), 1); }

    // The same path TRegistry itself uses for a root, so the helpers read and write the accessors'
    // own file.
    QString File(HKEY root) const { return TRegistry::RootFileName(root); }

    std::string Contents(HKEY root) const
    {
        QFile file(File(root));
        // A missing or unreadable file reads as empty contents.
        if (!file.open(QIODevice::ReadOnly))
            return std::string();
        return file.readAll().toStdString();
    }

    // Replaces the file as an administrator's editor would.
    void Put(HKEY root, const std::string &bytes) const
    {
        // The old file is removed first, so the bytes land in a newly created file rather than
        // over the old one.
        QFile::remove(File(root));
        QFile file(File(root));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    // Fresh for each test, and removed with the fixture.
    QTemporaryDir dir_;
    std::string saved_;
};

// The leading backslash makes the path absolute from the root, whatever key is open.
constexpr char Key[] = "\\Software\\Orvelund\\Test";

TEST_F(RegistryTest, WritesTheRegistryExportFormat)
{
    TRegistry registry;
    // The second argument lets OpenKey create the key and any missing keys above it.
    ASSERT_TRUE(registry.OpenKey(Key, true));
    registry.WriteString("Folder", "C:\\TEMP\\ \"quoted\"");
    registry.WriteInteger("Port", 13999);
    registry.WriteBool("On", true);
    registry.WriteInteger("Negative", -2);
    registry.WriteString("", "default");

    // The expected export: the header and a blank line, then the key section with the root name in
    // front. Texts are quoted, with a backslash before each backslash and quote. Integers are
    // eight hex digits (13999 is 0x36af, and -2 is its 32-bit two's complement fffffffe), a
    // boolean is dword 1, and the empty name is written as @.
    EXPECT_EQ(Contents(HKEY_CURRENT_USER), "Windows Registry Editor Version 5.00\n"
                                           "\n"
                                           "[HKEY_CURRENT_USER\\Software\\Orvelund\\Test]\n"
                                           "\"Folder\"=\"C:\\\\TEMP\\\\ \\\"quoted\\\"\"\n"
                                           "\"Port\"=dword:000036af\n"
                                           "\"On\"=dword:00000001\n"
                                           "\"Negative\"=dword:fffffffe\n"
                                           "@=\"default\"\n");
    // Reading back undoes every escape exactly.
    EXPECT_EQ(registry.ReadString("Folder"), "C:\\TEMP\\ \"quoted\"");
    EXPECT_EQ(registry.ReadInteger("Port"), 13999);
    EXPECT_EQ(registry.ReadInteger("Negative"), -2);
    EXPECT_TRUE(registry.ReadBool("On"));
    EXPECT_EQ(registry.ReadString(""), "default");
    // Without SetRootKey the writes went to HKEY_CURRENT_USER, and the other root's file was never
    // created.
    EXPECT_FALSE(QFileInfo::exists(File(HKEY_LOCAL_MACHINE)));
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstSpelling)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key, true));
    registry.WriteString("DebugFolder", "a");
    // The same name in other letter cases overwrites the value and keeps its first spelling.
    registry.WriteString("DEBUGFOLDER", "b");
    registry.WriteString("Gr\xE9n", "c"); // e acute
    EXPECT_TRUE(registry.ValueExists("debugfolder"));
    EXPECT_EQ(registry.ReadString("debugFolder"), "b");
    // The 8-bit name in capitals finds the same value, so folding covers bytes above ASCII too.
    EXPECT_EQ(registry.ReadString("GR\xC9N"), "c");
    // The names come in write order, each in its first spelling.
    EXPECT_EQ(registry.GetValueNames(), (std::vector<std::string>{"DebugFolder", "Gr\xE9n"}));

    TRegistry other;
    // A second accessor opens the key in other letter cases and sees the first accessor's writes.
    EXPECT_TRUE(other.OpenKey("\\SOFTWARE\\ORVELUND\\test", false));
    EXPECT_EQ(other.ReadString("DebugFolder"), "b");
    EXPECT_NE(Contents(HKEY_CURRENT_USER).find("\"DebugFolder\"=\"b\""), std::string::npos);

    // The folded name is a hash key for exactly these comparisons.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            const std::string x(1, static_cast<char>(a)), y(1, static_cast<char>(b));
            // Checks all 65536 single-byte pairs; ASSERT stops at the first pair that disagrees
            // instead of flooding the output.
            ASSERT_EQ(FoldedRegistryName(x) == FoldedRegistryName(y), SameRegistryName(x, y))
                << a << " " << b;
        }
    EXPECT_EQ(FoldedRegistryName("Gr\xE9n"), FoldedRegistryName("gR\xC9N"));
}

TEST_F(RegistryTest, EveryByteOfNamesAndTextsRoundTripsThroughTheFile)
{
    // Every byte but zero, used as both name and text, so each byte that could break the line
    // format must come out escaped.
    std::string all;
    for (int b = 1; b <= 255; ++b)
        all += static_cast<char>(b);
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(Key, true));
        registry.WriteString(all, all);
        registry.WriteString("after", "x");
        // Built with explicit lengths so the literals are not cut at their zero bytes.
        registry.WriteString(std::string("nul\0inside", 10), std::string("a\0b", 3));
    }
    // Each value keeps to one line: the structure holds.
    const std::string written = Contents(HKEY_CURRENT_USER);
    int lines = 0;
    for (char c : written)
        lines += c == '\n';
    // Six lines: the header, the blank line, the key section and the three values, so no byte
    // started a line of its own.
    EXPECT_EQ(lines, 6);
    // The file decodes as UTF-8 throughout: no byte sequence turns into the replacement character.
    EXPECT_FALSE(QString::fromUtf8(written.data(), static_cast<qsizetype>(written.size()))
                     .contains(QChar::ReplacementCharacter));

    // Read back from the file itself, not from memory.
    Put(HKEY_CURRENT_USER, written);
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key, false));
    EXPECT_EQ(registry.ReadString(all), all);
    EXPECT_EQ(registry.ReadString("after"), "x");
    // Names and texts that hold a zero byte survive the file too.
    EXPECT_EQ(registry.ReadString(std::string("nul\0inside", 10)), std::string("a\0b", 3));
    // 8-bit texts are Latin-1 on disk.
    EXPECT_NE(written.find("\xC3\xA9"), std::string::npos);
}

// Written: each byte as the Latin-1 character of its value, DEL and the
// controls 80..9F as escapes. Read: every character up to U+00FF is the byte
// of its value, the code page's characters above it are their bytes, any
// other character is '?'.
TEST_F(RegistryTest, EightBitTextsAreLatin1OnDiskAndTheCodePageReadsBack)
{
    // The UTF-8 bytes of one code point, built through QString.
    auto utf8 = [](char32_t c) { return QString::fromUcs4(&c, 1).toUtf8().toStdString(); };
    {
        std::string high;
        for (int b = 0xA0; b <= 0xFF; ++b)
            high += static_cast<char>(b);
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(Key, true));
        // For example the single byte 7F comes out as the four characters \x7f.
        registry.WriteString("C1", "\x7F\x80\x81\x8D\x9F");
        registry.WriteString("High", high);
        // The expected line: each byte from A0 to FF as the UTF-8 of the code point with the same
        // value.
        std::string line = "\"High\"=\"";
        for (int b = 0xA0; b <= 0xFF; ++b)
            line += utf8(static_cast<char32_t>(b));
        line += "\"\n";
        EXPECT_EQ(Contents(HKEY_CURRENT_USER), "Windows Registry Editor Version 5.00\n"
                                               "\n"
                                               "[HKEY_CURRENT_USER\\Software\\Orvelund\\Test]\n"
                                               "\"C1\"=\"\\x7f\\x80\\x81\\x8d\\x9f\"\n" +
                                                   line);
    }

    // typed is what an editor would save; expected is the bytes ReadString should give for it.
    std::string typed, expected;
    for (char32_t c = 0x80; c <= 0xFF; ++c) {
        typed += utf8(c);
        expected += static_cast<char>(c);
    }
    // Characters the code page puts at its bytes above 7F map back to those bytes, not to '?'.
    for (const TCp1252Character &c : Cp1252Characters) {
        typed += utf8(c.Unicode);
        expected += static_cast<char>(c.Byte);
    }
    // Characters outside both sets, one that needs four UTF-8 bytes among them, each become a
    // single '?'.
    for (char32_t c : {char32_t(0x100), char32_t(0x2603), char32_t(0xFFFD), char32_t(0x1F600)}) {
        typed += utf8(c);
        expected += '?';
    }
    Put(HKEY_CURRENT_USER, "Windows Registry Editor Version 5.00\n\n"
                           "[HKEY_CURRENT_USER\\Software\\Orvelund\\Test]\n"
                           "\"Typed\"=\"" +
                               typed + "\"\n");
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key, false));
    EXPECT_EQ(registry.ReadString("Typed"), expected);
}

TEST_F(RegistryTest, ReadsWhatAnAdministratorWrote)
{
    // An outside editor's file: a byte order mark, CRLF line ends, UTF-8 text, upper-case hex
    // digits, a hex value continued over two lines and a hex(2) value.
    Put(HKEY_CURRENT_USER, "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
                           "\r\n"
                           "[HKEY_CURRENT_USER\\Software\\Orvelund\\Test]\r\n"
                           "\"Text\"=\"Euro \xE2\x82\xAC and \xC3\xA9\"\r\n"
                           "\"Number\"=dword:0000000A\r\n"
                           "\"Binary\"=hex:01,02,\\\r\n"
                           "  03,04\r\n"
                           "\"Expand\"=hex(2):41,00,00,00\r\n");
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key, false));
    // The UTF-8 text comes back as 8-bit bytes: the euro sign as the code page byte 80, the
    // accented letter as its Latin-1 byte.
    EXPECT_EQ(registry.ReadString("Text"), "Euro \x80 and \xE9");
    EXPECT_EQ(registry.ReadInteger("Number"), 10);
    EXPECT_TRUE(registry.ValueExists("Binary"));
    // Kinds TRegistry does not model still exist and are listed, but they are rdUnknown and throw
    // on typed reads.
    EXPECT_EQ(registry.GetDataType("Binary"), rdUnknown);
    EXPECT_THROW(registry.ReadInteger("Binary"), ERegistryException);
    EXPECT_THROW(registry.ReadString("Binary"), ERegistryException);
    // Names come in file order, and the continuation line adds no name.
    EXPECT_EQ(registry.GetValueNames(),
              (std::vector<std::string>{"Text", "Number", "Binary", "Expand"}));
}

TEST_F(RegistryTest, ValuesOfAnotherKindAndMissingValues)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key, true));
    registry.WriteString("Text", "12");
    registry.WriteInteger("Number", 12);
    // Typed reads never convert: a text of digits is no integer, and an integer is no text.
    EXPECT_THROW(registry.ReadInteger("Text"), ERegistryException);
    EXPECT_THROW(registry.ReadString("Number"), ERegistryException);
    EXPECT_THROW(registry.ReadInteger("Missing"), ERegistryException);
    // A missing value throws for ReadInteger but reads as empty text for ReadString.
    EXPECT_EQ(registry.ReadString("Missing"), "");
    EXPECT_EQ(registry.GetDataType("Text"), rdString);
    EXPECT_EQ(registry.GetDataType("Number"), rdInteger);
    // Writing another kind replaces the value.
    registry.WriteInteger("Text", 5);
    EXPECT_EQ(registry.ReadInteger("Text"), 5);
}

TEST_F(RegistryTest, DamagedLinesReadAsMissingAndSurviveWrites)
{
    // The lines that fail: an unknown escape, a text without its closing quote, raw garbage, a
    // byte that is not UTF-8, a dword without digits, an unclosed section, and a section of the
    // other root.
    const std::string damaged = "Windows Registry Editor Version 5.00\n"
                                "\n"
                                "[HKEY_CURRENT_USER\\Software\\Orvelund\\Test]\n"
                                "\"Good\"=\"yes\"\n"
                                "\"Bad\\q\"=\"escape\"\n"
                                "\"Open\"=\"no end\n"
                                "garbage \x01\xFF\xFE line\n"
                                "\"Latin\"=\"\xE9\"\n"
                                "\"Short\"=dword:\n"
                                "[HKEY_CURRENT_USER\\Software\\Broken\n"
                                "[HKEY_LOCAL_MACHINE\\Software\\Elsewhere]\n"
                                "\"Foreign\"=\"kept\"\n";
    Put(HKEY_CURRENT_USER, damaged);
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key, false));
    EXPECT_EQ(registry.ReadString("Good"), "yes");
    // Damaged lines differ in what is left: the non-UTF-8 one gives no name at all, while the
    // unclosed text and the empty dword keep their names as rdUnknown.
    EXPECT_FALSE(registry.ValueExists("Latin")); // not UTF-8
    EXPECT_EQ(registry.GetDataType("Open"), rdUnknown);
    EXPECT_EQ(registry.GetDataType("Short"), rdUnknown);
    // A section of the other root inside this root's file opens no key here.
    EXPECT_FALSE(registry.KeyExists("\\Software\\Elsewhere"));

    registry.WriteString("New", "value");
    const std::string after = Contents(HKEY_CURRENT_USER);
    // Every old line is still there, byte for byte, and the new one is added.
    std::string expected = damaged;
    // The new value goes after the key's last line, ahead of the unclosed section, and no other
    // byte changes.
    expected.insert(expected.find("[HKEY_CURRENT_USER\\Software\\Broken"), "\"New\"=\"value\"\n");
    EXPECT_EQ(after, expected);

    // A file that is not a registry file at all is kept too.
    const std::string binary = "\x89PNG\r\n\x1A\n";
    // A binary file: reading finds no key, and opening with create puts a fresh header in front
    // while keeping every old byte.
    Put(HKEY_CURRENT_USER, binary);
    TRegistry fresh;
    EXPECT_FALSE(fresh.OpenKey(Key, false));
    ASSERT_TRUE(fresh.OpenKey(Key, true));
    // 38 characters: the header, its line end and the blank line.
    EXPECT_EQ(Contents(HKEY_CURRENT_USER).substr(0, 38),
              "Windows Registry Editor Version 5.00\n\n");
    EXPECT_NE(Contents(HKEY_CURRENT_USER).find(binary), std::string::npos);
}

// UTF-16 of an ASCII text, little or big endian.
std::string Utf16(const std::string &ascii, bool bigEndian)
{
    std::string out;
    for (char c : ascii) {
        // Each ASCII byte gets a zero byte beside it, placed first for big endian and second for
        // little endian.
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

// A file that does not read as the format says is told with the first line
// that cannot be read; a good file and a missing one are not.
TEST_F(RegistryTest, DamagedFilesAreToldWithTheirFirstUnreadableLine)
{
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
    const std::string section = "[HKEY_CURRENT_USER\\Software\\Orvelund\\Test]\r\n";
    // Lines 1 to 9, every kind the format writes.
    const std::string good = header + section +
                             "\"Folder\"=\"C:\\\\TEMP\\\\\"\r\n"
                             "\"Port\"=dword:000036af\r\n"
                             "\"Bin\"=hex:01,02,\\\r\n"
                             "  03\r\n"
                             "\"Expand\"=hex(2):41,00\r\n"
                             "; a comment\r\n";
    using F = TRegistryFileFault;
    struct Case
    {
        const char *what;
        std::optional<std::string> bytes; // none: no file
        std::optional<F::TKind> kind;     // none: nothing told
        int line;
    };
    const Case cases[] = {
        {"good", good, std::nullopt, 0},
        {"missing", std::nullopt, std::nullopt, 0},
        {"cut in a quoted text", good.substr(0, good.find("TEMP")), F::UnreadableLine, 4},
        {"cut in a value name", good.substr(0, good.find("ort")), F::UnreadableLine, 5},
        {"cut in a key", header + "[HKEY_CURRENT_USER\\Soft", F::UnreadableLine, 3},
        {"cut in the header", "Windows Registry Ed", F::NoHeader, 1},
        {"empty", "", F::Empty, 0},
        {"blank lines only", "\r\n \n\t\n", F::Empty, 0},
        {"all zero", std::string(4096, '\0'), F::NoHeader, 1},
        {"garbage", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16), F::NoHeader, 1},
        {"UTF-16 with its BOM", "\xFF\xFE" + Utf16(good, false), F::Utf16, 1},
        {"UTF-16 big endian with its BOM", "\xFE\xFF" + Utf16(good, true), F::Utf16, 1},
        {"UTF-16 without a BOM", Utf16(good, false), F::Utf16, 1},
        {"a name without quotes", good + "Interval=dword:0000000a\r\n", F::UnreadableLine, 10},
        {"blanks around =", good + "\"Interval\" = dword:0000000a\r\n", F::UnreadableLine, 10},
        {"a dword without digits", good + "\"Interval\"=dword:\r\n", F::UnreadableLine, 10},
        {"a dword with a letter", good + "\"Interval\"=dword:0000000g\r\n", F::UnreadableLine, 10},
        {"a text not closed", good + "\"IPString\"=\"10.0.0.1\r\n", F::UnreadableLine, 10},
        {"no UTF-8", good + "\"Name\"=\"\xE9\"\r\n", F::UnreadableLine, 10},
        {"the first of two", good + "x\r\n\"Port\"=dword:1\r\ny\r\n", F::UnreadableLine, 10},
        {"a value before the first key", header + "\"Port\"=dword:1\r\n" + section,
         F::UnreadableLine, 3},
        {"another root's key", good + "[HKEY_LOCAL_MACHINE\\Software\\Orvelund\\Test]\r\n",
         F::UnreadableLine, 10},
        {"no header but every line reads", good.substr(header.size()), F::NoHeader, 0},
        {"a blank line above the header", "\r\n" + good, F::NoHeader, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Drains faults left by earlier cases, so each case sees only its own.
        TRegistry::TakeFileFaults();
        QFile::remove(File(HKEY_CURRENT_USER));
        if (c.bytes)
            Put(HKEY_CURRENT_USER, *c.bytes);
        TRegistry registry;
        // Any read loads the file from disk and records its faults; its result does not matter
        // here.
        registry.KeyExists(Key);
        // TakeFileFaults returns the queued faults and empties the queue, as later tests rely on
        // when they expect none.
        const std::vector<TRegistryFileFault> faults = TRegistry::TakeFileFaults();
        if (!c.kind) {
            EXPECT_TRUE(faults.empty());
            continue;
        }
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0].FileName, File(HKEY_CURRENT_USER));
        EXPECT_EQ(faults[0].Kind, *c.kind);
        EXPECT_EQ(faults[0].Line, c.line);
    }
}

// Told when the file is read from disk: once however often it is read, not
// for this process's own writes, and again once it changed on disk.
TEST_F(RegistryTest, ADamagedFileIsToldAtEachReadingFromDisk)
{
    const std::string damaged = "Windows Registry Editor Version 5.00\n\n"
                                "[HKEY_CURRENT_USER\\Software\\Orvelund\\Test]\n"
                                "\"Open\"=\"no end\n";
    TRegistry::TakeFileFaults();
    Put(HKEY_CURRENT_USER, damaged);
    for (int i = 0; i < 3; ++i) {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(Key, false));
        EXPECT_FALSE(registry.ValueExists("Missing"));
    }
    EXPECT_EQ(TRegistry::TakeFileFaults().size(), 1u);
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(Key, false));
        // This process's own write replaces the file, yet reports nothing, and the damaged line
        // survives it.
        registry.WriteInteger("Port", 1);
        EXPECT_EQ(registry.ReadInteger("Port"), 1);
    }
    EXPECT_TRUE(TRegistry::TakeFileFaults().empty());
    EXPECT_NE(Contents(HKEY_CURRENT_USER).find("\"Open\"=\"no end\n"), std::string::npos);

    Put(HKEY_CURRENT_USER, damaged + "garbage\n");
    TRegistry registry;
    EXPECT_TRUE(registry.KeyExists(Key));
    const std::vector<TRegistryFileFault> faults = TRegistry::TakeFileFaults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].Line, 4);
}

// Lines of `text` split at LF, the last one without its line end.
std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // A text ending in LF gets no empty last line, and an empty text gives no lines.
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// True when all of part's lines appear in whole in the same order, with other lines allowed
// between them; greedy matching is enough for that.
bool IsSubsequence(const std::vector<std::string> &part, const std::vector<std::string> &whole)
{
    std::size_t i = 0;
    for (const auto &line : whole)
        if (i < part.size() && line == part[i])
            ++i;
    return i == part.size();
}

// Every kind of write of both roots: one by one, an update, an update its
// accessor leaves unfinished. `written`: none of them was refused.
bool WriteEveryWay(HKEY root)
{
    bool written = true;
    // A refused write clears written but the sequence goes on, so every path is tried.
    const auto write = [&](TRegistry &registry, const std::string &name) {
        try {
            registry.WriteString(name, "value");
            registry.WriteInteger(name + "Number", 1);
        } catch (const ERegistryException &) {
            written = false;
        }
    };
    {
        TRegistry registry;
        registry.SetRootKey(root);
        // The "&& written" keeps an earlier refusal from being overwritten.
        written = registry.OpenKey(Key, true) && written;
        write(registry, "One");
        // A false from DeleteValue counts as a refusal.
        written = registry.DeleteValue("OneNumber") && written;
        registry.CloseKey();
        // After CloseKey the writes land at the root key itself.
        write(registry, "AtTheRoot");

        registry.BeginUpdate();
        written = registry.OpenKey("\\Software\\Orvelund\\Update", true) && written;
        write(registry, "Updated");
        written = registry.EndUpdate() && written;
    }
    // Left unfinished: destroying this accessor when the function returns has to write its update.
    TRegistry unfinished;
    unfinished.SetRootKey(root);
    unfinished.BeginUpdate();
    written = unfinished.OpenKey("\\Software\\Orvelund\\Unfinished", true) && written;
    write(unfinished, "Left");
    return written;
}

// A UTF-16 file with 8-bit lines written into it would read as neither:
// it is left byte for byte, each write refused as without write access. The
// other faults are written around, their lines kept.
TEST_F(RegistryTest, AUtf16FileIsNeverWritten)
{
    // A good file for the given root: the header, one key and two values.
    const auto file = [](HKEY root) {
        return std::string("Windows Registry Editor Version 5.00\r\n\r\n[") +
               TRegistry::RootName(root) +
               "\\Software\\Orvelund\\Test]\r\n"
               "\"Folder\"=\"C:\\\\TEMP\\\\\"\r\n"
               "\"Port\"=dword:000036af\r\n";
    };
    using F = TRegistryFileFault;
    struct Case
    {
        const char *what;
        std::string (*bytes)(const std::string &good);
        F::TKind kind;
        bool written;
    };
    const Case cases[] = {
        {"UTF-16 little endian with its BOM",
         [](const std::string &good) { return "\xFF\xFE" + Utf16(good, false); }, F::Utf16, false},
        {"UTF-16 big endian with its BOM",
         [](const std::string &good) { return "\xFE\xFF" + Utf16(good, true); }, F::Utf16, false},
        {"UTF-16 little endian without a BOM",
         [](const std::string &good) { return Utf16(good, false); }, F::Utf16, false},
        {"UTF-16 big endian without a BOM",
         [](const std::string &good) { return Utf16(good, true); }, F::Utf16, false},
        {"a BOM and a word",
         [](const std::string &) { return std::string("\xFF\xFEW\0i\0n\0\n\0", 10); }, F::Utf16,
         false},
        {"empty", [](const std::string &) { return std::string(); }, F::Empty, true},
        {"no header", [](const std::string &good) { return good.substr(good.find('[')); },
         F::NoHeader, true},
        {"an unreadable line", [](const std::string &good) { return good + "garbage\r\n"; },
         F::UnreadableLine, true},
    };
    // Every case in both roots: a read records the fault, then every kind of write is tried.
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(TRegistry::RootName(root)) + ", " + c.what);
            TRegistry::TakeFileFaults();
            const std::string before = c.bytes(file(root));
            Put(root, before);
            TRegistry reader;
            reader.SetRootKey(root);
            // None of the files holds this key, so the read only loads the file and records its
            // fault.
            EXPECT_FALSE(reader.KeyExists("\\Software\\Orvelund\\Update"));
            const std::vector<TRegistryFileFault> faults = TRegistry::TakeFileFaults();
            ASSERT_EQ(faults.size(), 1u);
            EXPECT_EQ(faults[0].Kind, c.kind);

            // UTF-16 files refuse every write, and the other faults refuse none.
            EXPECT_EQ(WriteEveryWay(root), c.written);
            const std::string after = Contents(root);
            TRegistry registry;
            registry.SetRootKey(root);
            // A written file keeps every old line in order, and the unfinished update reached it.
            if (c.written) {
                EXPECT_TRUE(IsSubsequence(SplitLines(before), SplitLines(after))) << after;
                ASSERT_TRUE(registry.OpenKey("\\Software\\Orvelund\\Unfinished", false));
                EXPECT_EQ(registry.ReadString("Left"), "value");
            } else {
                EXPECT_EQ(after, before);
                // A UTF-16 file does not even open the key for reading.
                EXPECT_FALSE(registry.OpenKey(Key, false));
                // Refused writes leave no lock file or temporary beside the registry file.
                EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
                          QStringList{QFileInfo(File(root)).fileName()})
                    << "no lock file, no temporary";
            }
            EXPECT_TRUE(TRegistry::TakeFileFaults().empty())
                << "not read from disk again at every refused write";
            // Clears the file and its lock, so the next case starts from nothing.
            QFile::remove(File(root));
            QFile::remove(File(root) + ".lock");
        }
    }
}

// Saved again as UTF-8 during the run, the file takes writes at once; made
// UTF-16 again, it refuses them, also an update's begun before.
TEST_F(RegistryTest, AUtf16FileReplacedByAGoodOneIsWrittenAgain)
{
    const std::string good = "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_CURRENT_USER\\Software\\Orvelund\\Test]\r\n"
                             "\"Port\"=dword:000036af\r\n";
    const std::string utf16 = "\xFF\xFE" + Utf16(good, false);
    Put(HKEY_CURRENT_USER, utf16);
    TRegistry registry;
    // OpenKey with create fails on the UTF-16 file, and a write throws.
    EXPECT_FALSE(registry.OpenKey(Key, true));
    EXPECT_THROW(registry.WriteInteger("Port", 1), ERegistryException);

    // Once a good file replaces it, the same accessor writes again without being reset.
    Put(HKEY_CURRENT_USER, good);
    ASSERT_TRUE(registry.OpenKey(Key, true));
    EXPECT_EQ(registry.ReadInteger("Port"), 13999);
    registry.WriteInteger("Port", 1);
    // Only the changed line is written anew, with LF, while the untouched lines keep their CRLF.
    EXPECT_EQ(Contents(HKEY_CURRENT_USER), "Windows Registry Editor Version 5.00\r\n\r\n"
                                           "[HKEY_CURRENT_USER\\Software\\Orvelund\\Test]\r\n"
                                           "\"Port\"=dword:00000001\n");

    registry.BeginUpdate();
    registry.WriteInteger("Port", 2);
    // The file turns UTF-16 while the update is open, so EndUpdate refuses and the file stays as
    // it is.
    Put(HKEY_CURRENT_USER, utf16);
    EXPECT_FALSE(registry.EndUpdate());
    EXPECT_EQ(Contents(HKEY_CURRENT_USER), utf16);
    EXPECT_THROW(registry.WriteInteger("Port", 3), ERegistryException);
    EXPECT_EQ(Contents(HKEY_CURRENT_USER), utf16);
}

TEST_F(RegistryTest, RandomlyDamagedFilesNeverLoseALine)
{
    const std::string valid = "Windows Registry Editor Version 5.00\r\n\r\n"
                              "[HKEY_CURRENT_USER\\Software\\Orvelund\\Test]\r\n"
                              "\"Text\"=\"a \\\"b\\\" \\\\ c\"\r\n"
                              "\"Number\"=dword:0000002a\r\n"
                              "\"Bin\"=hex:01,02,\\\r\n  03\r\n"
                              "@=\"default\"\r\n\r\n"
                              "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                              "\"\xC3\xA9\"=\"\xE2\x82\xAC\"\r\n";
    // A fixed-seed linear congruential generator gives the same 300 rounds on every run; bits 8 to
    // 23 of the state are used.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    for (int round = 0; round < 300; ++round) {
        std::string damaged = valid;
        // One to eight edits a round, each replacing a byte, erasing one to four bytes, or
        // inserting one of the format's special bytes.
        const int edits = 1 + static_cast<int>(next() % 8);
        // The empty() check keeps the modulo below from dividing by zero once erasures have
        // emptied the text.
        for (int e = 0; e < edits && !damaged.empty(); ++e) {
            const std::size_t at = next() % damaged.size();
            switch (next() % 3) {
            case 0:
                damaged[at] = static_cast<char>(next() & 0xFF);
                break;
            case 1:
                // erase clamps a count that runs past the end of the text.
                damaged.erase(at, 1 + next() % 4);
                break;
            default:
                damaged.insert(at, 1, "\"\\[]=@\n\r\x01\xC3\xFF"[next() % 11]);
                break;
            }
        }
        Put(HKEY_CURRENT_USER, damaged);
        TRegistry registry;
        // Opening with create has to succeed however the file is damaged.
        ASSERT_TRUE(registry.OpenKey(Key, true)) << round;
        // Every listed value is read both ways; exceptions for the wrong kind are expected and
        // ignored.
        for (const std::string &name : registry.GetValueNames()) {
            try {
                registry.ReadString(name);
                registry.ReadInteger(name);
            } catch (const ERegistryException &) {
            }
        }
        registry.WriteString("New", "value");
        EXPECT_EQ(registry.ReadString("New"), "value") << round;
        // Every damaged line survives the write, in its order.
        EXPECT_TRUE(IsSubsequence(SplitLines(damaged), SplitLines(Contents(HKEY_CURRENT_USER))))
            << "round " << round;
    }
}

TEST_F(RegistryTest, AWriteThatChangesNothingLeavesTheFileAlone)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key, true));
    registry.WriteString("Text", "same");
    registry.WriteInteger("Number", 7);
    struct stat before
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(File(HKEY_CURRENT_USER)).constData(), &before), 0);
    // The same values again, one under another letter case, followed by a reopen.
    registry.WriteString("TEXT", "same");
    registry.WriteInteger("Number", 7);
    ASSERT_TRUE(registry.OpenKey(Key, true));
    struct stat after
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(File(HKEY_CURRENT_USER)).constData(), &after), 0);
    // Same inode and modification time: the file was not replaced.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    // No temporary files are left behind.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // .reg and .lock
}

TEST_F(RegistryTest, SeesChangesMadeOnDisk)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key, true));
    registry.WriteInteger("Number", 1);
    EXPECT_EQ(registry.ReadInteger("Number"), 1);
    // Another program's edit reaches the open accessor at its next read.
    Put(HKEY_CURRENT_USER, "Windows Registry Editor Version 5.00\n\n"
                           "[HKEY_CURRENT_USER\\Software\\Orvelund\\Test]\n"
                           "\"Number\"=dword:00000002\n");
    EXPECT_EQ(registry.ReadInteger("Number"), 2);
    QFile::remove(File(HKEY_CURRENT_USER));
    // A deleted file reads as having no values.
    EXPECT_FALSE(registry.ValueExists("Number"));
}

TEST_F(RegistryTest, KeysOpenAbsoluteOrRelativeAndExistWithTheirSubkeys)
{
    TRegistry registry;
    // Opening a missing key without create fails and makes no file.
    EXPECT_FALSE(registry.OpenKey(Key, false));
    EXPECT_FALSE(QFileInfo::exists(File(HKEY_CURRENT_USER)));
    // The trailing backslash is dropped and the missing keys along the path are made; CurrentPath
    // has no leading backslash.
    ASSERT_TRUE(registry.OpenKey("\\Software\\Orvelund\\Test\\Deep\\", true));
    EXPECT_EQ(registry.CurrentPath(), "Software\\Orvelund\\Test\\Deep");
    EXPECT_TRUE(registry.KeyExists("\\Software\\Orvelund"));
    // Keys match whole path components, so a shortened component names no key.
    EXPECT_FALSE(registry.KeyExists("\\Software\\Orvel"));

    ASSERT_TRUE(registry.OpenKey(Key, false));
    // Without a leading backslash the path is relative to the open key.
    ASSERT_TRUE(registry.OpenKey("Deep", false));
    EXPECT_EQ(registry.CurrentPath(), "Software\\Orvelund\\Test\\Deep");
    registry.WriteString("Here", "1");
    registry.CloseKey();
    // CloseKey returns to the root, where Here does not exist.
    EXPECT_FALSE(registry.ValueExists("Here"));
    // With no key open, a relative path starts at the root.
    ASSERT_TRUE(registry.OpenKey("Software\\Orvelund\\Test\\Deep", false));
    EXPECT_TRUE(registry.ValueExists("Here"));

    // A key name cannot carry a line break into the file.
    EXPECT_FALSE(registry.OpenKey("\\Software\\Bad\nKey", true));

    // The roots are separate.
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(registry.OpenKey(Key, false));
}

TEST_F(RegistryTest, DeletesValues)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key, true));
    registry.WriteString("Param0", "1");
    registry.WriteString("Param1", "2");
    // Deleting ignores letter case, and deleting the same name again reports false.
    EXPECT_TRUE(registry.DeleteValue("PARAM0"));
    EXPECT_FALSE(registry.DeleteValue("Param0"));
    EXPECT_EQ(registry.GetValueNames(), std::vector<std::string>{"Param1"});
}

TEST_F(RegistryTest, ARootThatCannotBeWrittenStillReads)
{
    {
        TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(Key, true));
        registry.WriteString("HKEY", "LOCAL_MACHINE");
    }
    // Tests run as root, so permissions cannot stop a write; a folder where
    // the lock file belongs can.
    QFile::remove(File(HKEY_LOCAL_MACHINE) + ".lock");
    ASSERT_TRUE(QDir(dir_.path()).mkdir("HKEY_LOCAL_MACHINE.reg.lock"));
    const std::string before = Contents(HKEY_LOCAL_MACHINE);

    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(Key, false));
    EXPECT_EQ(registry.ReadString("HKEY"), "LOCAL_MACHINE");
    // Each writing call refuses in its own way: WriteString throws, while DeleteValue and OpenKey
    // with create return false; the file stays unchanged.
    EXPECT_THROW(registry.WriteString("HKEY", "CURRENT_USER"), ERegistryException);
    EXPECT_FALSE(registry.DeleteValue("HKEY"));
    EXPECT_FALSE(registry.OpenKey("\\Software\\Other", true));
    EXPECT_EQ(Contents(HKEY_LOCAL_MACHINE), before);

    // OpenKeyReadOnly opens the key, and writes under it throw.
    ASSERT_TRUE(registry.OpenKeyReadOnly(Key));
    EXPECT_THROW(registry.WriteInteger("X", 1), ERegistryException);
}

TEST_F(RegistryTest, AFileThatCannotBeReadIsNeverReplaced)
{
    // A folder where the root's file belongs cannot be read, so OpenKey with create fails and the
    // folder is left in place.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("HKEY_CURRENT_USER.reg"));
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey(Key, true));
    EXPECT_TRUE(QFileInfo(File(HKEY_CURRENT_USER)).isDir());
}

TEST_F(RegistryTest, TwoProgramsWritingAtOnceLoseNothing)
{
    constexpr int Writers = 4;
    constexpr int Values = 40;
    std::vector<pid_t> children;
    for (int w = 0; w < Writers; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // Each child has its own accessor and names unique to it; a refused or throwing write
        // makes it exit 1, and _exit skips the test framework's cleanup in the child.
        if (pid == 0) {
            TRegistry registry;
            bool ok = registry.OpenKey(Key, true);
            for (int i = 0; ok && i < Values; ++i) {
                try {
                    registry.WriteInteger("W" + std::to_string(w) + "V" + std::to_string(i), i);
                } catch (...) {
                    ok = false;
                }
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key, false));
    // All 4 × 40 = 160 values are there, so no writer's replacement dropped another's.
    EXPECT_EQ(registry.GetValueNames().size(), static_cast<std::size_t>(Writers * Values));
    EXPECT_EQ(registry.ReadInteger("W3V39"), 39);
}

// A writer killed while replacing the file leaves its temporary beside it;
// every writer makes its own while holding the lock, so the first write of
// the root in a run removes those it finds under the lock, and only those.
TEST_F(RegistryTest, TemporariesOfKilledWritersAreRemovedAtTheFirstWrite)
{
    const QString folder = dir_.path() + "/";
    const auto make = [&](const char *name) {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
    };
    const auto exists = [&](const char *name) { return QFileInfo::exists(folder + name); };
    // Names a killed writer leaves: a dot, the file's name, a dot and six letters or digits.
    const char *left[] = {".HKEY_CURRENT_USER.reg.Ab12Cd", ".HKEY_CURRENT_USER.reg.zz0000"};
    // An editor's swap file, other names, another root's temporary.
    const char *kept[] = {".HKEY_CURRENT_USER.reg.swp", ".HKEY_CURRENT_USER.reg.Ab12Cd7",
                          ".HKEY_CURRENT_USER.reg.Ab-2Cd", "HKEY_CURRENT_USER.reg.Ab12Cd",
                          ".HKEY_LOCAL_MACHINE.reg.Xy34Zw"};
    for (const char *name : left)
        make(name);
    for (const char *name : kept)
        make(name);

    // A writer killed while it holds the lock and its temporary.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const QByteArray lockName = QFile::encodeName(File(HKEY_CURRENT_USER) + ".lock");
    const QByteArray killed = QFile::encodeName(folder + ".HKEY_CURRENT_USER.reg.K1lled");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child takes the lock, makes its temporary exclusively, signals through the pipe,
        // then waits to be killed with both held.
        const int lock = ::open(lockName.constData(), O_RDWR | O_CREAT, 0600);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0 ||
            ::open(killed.constData(), O_RDWR | O_CREAT | O_EXCL, 0600) < 0 ||
            ::write(ready[1], "x", 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // Blocks until the child writes its byte, or reads nothing if the child exited first and the
    // pipe closed.
    const bool held = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    // A flock goes with the killed process, so only the temporary is left behind, as after a
    // crashed writer.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    ASSERT_TRUE(held) << "the child took the lock and made its temporary";

    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key, true));
    // This root's first write in the run removes the killed writer's temporary and both left ones,
    // and none of the kept names.
    registry.WriteString("Unit", "bpm");
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(killed)));
    for (const char *name : left)
        EXPECT_FALSE(exists(name)) << name;
    for (const char *name : kept)
        EXPECT_TRUE(exists(name)) << name;
    EXPECT_EQ(registry.ReadString("Unit"), "bpm");

    // Once per root in a run, not at every write.
    make(left[0]);
    // A second write does not look again, so the new left-over stays.
    registry.WriteString("Unit", "/min");
    EXPECT_TRUE(exists(left[0]));

    TRegistry machine;
    machine.SetRootKey(HKEY_LOCAL_MACHINE);
    // Creating the key is the other root's first write, and it removes that root's temporary.
    ASSERT_TRUE(machine.OpenKey(Key, true));
    EXPECT_FALSE(exists(".HKEY_LOCAL_MACHINE.reg.Xy34Zw"));
}

// A list rewritten in place: every entry deleted, then written again in a
// new order, around values of other kinds and a line an administrator left.
void RewriteList(TRegistry &registry)
{
    ASSERT_TRUE(registry.OpenKey(Key, true));
    // Deletes every Patient entry it finds; afterwards a missing name deletes nothing.
    for (const std::string &name : registry.GetValueNames()) {
        if (name.rfind("Patient", 0) == 0) {
            EXPECT_TRUE(registry.DeleteValue(name));
        }
    }
    EXPECT_FALSE(registry.DeleteValue("Patient9"));
    EXPECT_FALSE(registry.ValueExists("Patient1"));
    // Patient1 to Patient4 get entry 4 to entry 1, reversing the order.
    for (int i = 1; i <= 4; ++i)
        registry.WriteString("Patient" + std::to_string(i), "entry " + std::to_string(5 - i));
    registry.WriteInteger("Count", 4);
    EXPECT_EQ(registry.ReadString("Patient4"), "entry 1");
    // A new key is created too, so the rewrite also adds a section.
    ASSERT_TRUE(registry.OpenKey("\\Software\\Orvelund\\New", true));
    registry.WriteBool("Made", true);
    EXPECT_TRUE(registry.KeyExists("\\Software\\Orvelund\\New"));
}

// Two Patient entries around a dword and a comment line, ending with a blank line.
constexpr char ListFile[] = "Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_CURRENT_USER\\Software\\Orvelund\\Test]\n"
                            "\"Patient1\"=\"entry 1\"\n"
                            "\"Interval\"=dword:0000000a\n"
                            "; kept by hand\n"
                            "\"Patient2\"=\"entry 2\"\n"
                            "\"Count\"=dword:00000002\n"
                            "\n";

TEST_F(RegistryTest, AnUpdateWritesOnceWhatTheWritesOneByOneLeave)
{
    Put(HKEY_CURRENT_USER, ListFile);
    {
        TRegistry registry;
        RewriteList(registry);
    }
    const std::string oneByOne = Contents(HKEY_CURRENT_USER);
    // The one-by-one rewrite changed the file, so the update has something to match.
    ASSERT_NE(oneByOne, ListFile);

    Put(HKEY_CURRENT_USER, ListFile);
    // Counts replacements of the registry file from here on; none yet.
    TFileReplacements replacements(File(HKEY_CURRENT_USER));
    ASSERT_EQ(replacements.Take(), 0);
    TRegistry registry;
    registry.BeginUpdate();
    // Updates nest: the inner EndUpdate returns true but writes nothing.
    registry.BeginUpdate();
    RewriteList(registry);
    EXPECT_TRUE(registry.EndUpdate());
    // Until the outer end, only this accessor sees its writes.
    EXPECT_EQ(Contents(HKEY_CURRENT_USER), ListFile);
    TRegistry other;
    ASSERT_TRUE(other.OpenKey(Key, false));
    EXPECT_EQ(other.ReadString("Patient1"), "entry 1");
    EXPECT_TRUE(registry.Updating());
    EXPECT_TRUE(registry.EndUpdate());
    EXPECT_FALSE(registry.Updating());
    // The outer end writes, in one replacement, the same bytes the one-by-one writes left.
    EXPECT_EQ(Contents(HKEY_CURRENT_USER), oneByOne);
    EXPECT_EQ(replacements.Take(), 1);
    // The other accessor sees the update at its next read.
    EXPECT_EQ(other.ReadString("Patient1"), "entry 4");

    // An update left unfinished is written when its accessor goes.
    Put(HKEY_CURRENT_USER, ListFile);
    {
        TRegistry unfinished;
        unfinished.BeginUpdate();
        RewriteList(unfinished);
    }
    EXPECT_EQ(Contents(HKEY_CURRENT_USER), oneByOne);
    EXPECT_EQ(replacements.Take(), 1);
}

TEST_F(RegistryTest, AnUpdateKeepsWhatOthersWroteMeanwhileAndUndoneChangesLeaveTheFile)
{
    Put(HKEY_CURRENT_USER, ListFile);
    TFileReplacements replacements(File(HKEY_CURRENT_USER));
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key, false));
    registry.BeginUpdate();
    // Changes that cancel out (Count deleted and written back, Patient1 changed and changed back)
    // end the update with the file untouched and not replaced.
    EXPECT_TRUE(registry.DeleteValue("Count"));
    registry.WriteInteger("Count", 2);
    registry.WriteString("Patient1", "entry 9");
    registry.WriteString("Patient1", "entry 1");
    EXPECT_TRUE(registry.EndUpdate());
    EXPECT_EQ(Contents(HKEY_CURRENT_USER), ListFile);
    EXPECT_EQ(replacements.Take(), 0);

    registry.BeginUpdate();
    registry.WriteString("Mine", "1");
    {
        // Another accessor writes twice while the update is open, each write a replacement of its
        // own.
        TRegistry other;
        ASSERT_TRUE(other.OpenKey(Key, false));
        other.WriteString("Theirs", "2");
        other.WriteInteger("Count", 7);
    }
    EXPECT_FALSE(registry.ValueExists("Theirs")) << "the update reads its own copy";
    // EndUpdate merges the file as it now is: the update's value and the other's two all survive.
    EXPECT_TRUE(registry.EndUpdate());
    EXPECT_EQ(registry.ReadString("Mine"), "1");
    EXPECT_EQ(registry.ReadString("Theirs"), "2");
    EXPECT_EQ(registry.ReadInteger("Count"), 7);
    // Two replacements by the other accessor and one at EndUpdate.
    EXPECT_EQ(replacements.Take(), 3);
}

TEST_F(RegistryTest, AnUpdateThatCannotBeWrittenFailsAsAWholeAtItsEnd)
{
    Put(HKEY_CURRENT_USER, ListFile);
    QFile::remove(File(HKEY_CURRENT_USER) + ".lock");
    // A folder in place of the lock file makes the final write impossible.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("HKEY_CURRENT_USER.reg.lock"));
    TRegistry registry;
    registry.BeginUpdate();
    RewriteList(registry);
    // The writes inside the update succeeded in memory; only EndUpdate reports the failure, and
    // all of them are dropped.
    EXPECT_FALSE(registry.EndUpdate());
    EXPECT_EQ(Contents(HKEY_CURRENT_USER), ListFile);
    ASSERT_TRUE(registry.OpenKey(Key, false));
    EXPECT_EQ(registry.ReadString("Patient1"), "entry 1") << "the update's writes are gone";

    // A read-only key refuses at once, as outside an update; so does a root
    // whose file cannot be read.
    ASSERT_TRUE(registry.OpenKeyReadOnly(Key));
    // Inside an update a read-only key still throws and refuses deletes at once, and with nothing
    // to write EndUpdate succeeds.
    registry.BeginUpdate();
    EXPECT_THROW(registry.WriteString("Patient1", "x"), ERegistryException);
    EXPECT_FALSE(registry.DeleteValue("Patient1"));
    EXPECT_TRUE(registry.EndUpdate());

    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    // A folder where this root's file belongs: opening with create fails at once, even inside an
    // update.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("HKEY_LOCAL_MACHINE.reg"));
    registry.BeginUpdate();
    EXPECT_FALSE(registry.OpenKey(Key, true));
    EXPECT_THROW(registry.WriteString("X", "1"), ERegistryException);
    EXPECT_TRUE(registry.EndUpdate());
}

TEST_F(RegistryTest, RootFilesFollowTheEnvironment)
{
    EXPECT_EQ(File(HKEY_CURRENT_USER), dir_.path() + "/HKEY_CURRENT_USER.reg");
    EXPECT_EQ(File(HKEY_LOCAL_MACHINE), dir_.path() + "/HKEY_LOCAL_MACHINE.reg");

    // Without the registry variable the user root follows XDG_CONFIG_HOME, then the home's
    // .config, while the machine root has a fixed folder under /etc.
    unsetenv("QUORVITANE_REGISTRY_DIR");
    const char *oldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "";
    setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(File(HKEY_CURRENT_USER), "/somewhere/config/orvelund/HKEY_CURRENT_USER.reg");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(File(HKEY_CURRENT_USER),
              QDir::homePath() + "/.config/orvelund/HKEY_CURRENT_USER.reg");
    EXPECT_EQ(File(HKEY_LOCAL_MACHINE), "/etc/orvelund/HKEY_LOCAL_MACHINE.reg");
    // XDG_CONFIG_HOME is put back only if it was set; TearDown restores the registry variable.
    if (oldXdg)
        setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
}

} // namespace
