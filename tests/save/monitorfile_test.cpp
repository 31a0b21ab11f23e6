// Monitor data files as the component writes them: byte for byte, and what
// it refuses to touch.
#include "save_support.h"
#include "tests/support/file_faults.h"

#include "framework/plot/LineSerie.h"
#include "framework/save/MonitorFileIO.h"
#include "framework/stream/LumiWriter.h"
#include "framework/stream/Stream.h"

#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace save_test;

namespace {

Bytes NewFileContent()
{
    Bytes c = FileInfo(8);
    Append(c, MonitorIdentity("Quorvitane", "", "ID", "NAME"));
    return c;
}

// The header part in front of the reserve of a new file.
constexpr size_t kReservePosition = 8 + 41 + 32 + 72;

// Runs f and returns what() of a std::exception it throws, or an empty string when f returns
// normally. Exceptions not derived from std::exception pass through. The tests compare the text
// exactly or search it for a part.
std::string ExceptionText(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "";
}

// stat follows symbolic links, so this is the inode of the file the name resolves to, or 0 when
// stat fails. Comparing it before and after a call tells an in-place write from a file written
// beside and renamed over the path. Two missing names both give 0 and compare equal.
ino_t InodeOf(const QString &name)
{
    struct stat st;
    if (stat(QFile::encodeName(name).constData(), &st) != 0)
        return 0;
    return st.st_ino;
}

} // namespace

// Adds nothing to SaveFileTest; the bodies below use its dir_ as the folder that holds every file
// they write.
class MonitorFileTest : public SaveFileTest
{
};

TEST_F(MonitorFileTest, NewFileIsByteExact)
{
    TSaveItNew save;
    int created = 0;
    QString createdName;
    // Counting the calls shows the structure notice fires once, when the file is created, and not
    // when an existing file is opened again.
    save.OnFileStructureChanged = [&](const QString &name) {
        ++created;
        createdName = name;
    };
    OpenNew(save);

    Bytes content = NewFileContent();
    // The default reserve is 500 bytes.
    Append(content, Reserve(500));
    const Bytes expected = PlainFile(content);
    const Bytes written = ReadFile(save.FileName);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(written.size(), 661u);
    // The int at offset 4 is 653, eight less than the whole 661 bytes.
    EXPECT_EQ(IntAt(written, 4), 653);
    EXPECT_EQ(kReservePosition + 8 + 500, 661u);
    EXPECT_EQ(save.FileType, ftMonitorData);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(createdName, save.FileName);

    // An existing file is checked, not created again.
    save.OpenMonitorFile("Quorvitane", "", "ID", "NAME", true);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(ReadFile(save.FileName), expected);
}

TEST_F(MonitorFileTest, FileInformationTextsAndReserveSizeGoIntoNewFile)
{
    TSaveItNew save;
    save.SetFileInformationTexts("first", "second");
    // Replaces the default reserve of 500 bytes.
    save.MinimumReservedSpaceForMonitorParameters = 20;
    OpenNew(save);

    // The file information folding 3 holds record 2 with the kind 8, record 30 with 0, then the
    // two texts as records 203 and 204 in the order they were given.
    Bytes info = IntRec(2, 8);
    Append(info, IntRec(30, 0));
    Append(info, Str(203, "first"));
    Append(info, Str(204, "second"));
    Bytes content = Fold(3, info);
    Append(content, MonitorIdentity("Quorvitane", "", "ID", "NAME"));
    Append(content, Reserve(20));
    EXPECT_EQ(ReadFile(save.FileName), PlainFile(content));
}

TEST_F(MonitorFileTest, ValueAndDelimiterRecordsAreByteExact)
{
    TSaveItNew save;
    OpenNew(save);
    const Bytes before = ReadFile(save.FileName);
    EXPECT_TRUE(save.AddValue(3, 46000.5, 72.25));
    // The delimiter is written as record 85: its first argument takes the index slot, its time the
    // x slot and its second argument the value slot, so 7 becomes 7.0.
    EXPECT_TRUE(save.AddRecordDelimiter(0x102, 7, 46000.75));
    EXPECT_EQ(save.FailedAppends(), 0u);
    EXPECT_EQ(save.LastAppendError(), "");

    Bytes expected = before;
    Append(expected, ValueRec(220, 3, 46000.5, 72.25));
    Append(expected, ValueRec(85, 0x102, 46000.75, 7.0));
    const Bytes after = ReadFile(save.FileName);
    EXPECT_EQ(after, expected);
    // Little-endian: tag 220 (0xDC), length 18 (0x12), then index 3 as two bytes. 18 is the 2-byte
    // index plus two 8-byte doubles, so each record takes 8 + 18 = 26 bytes and starts where the
    // file ended, at 661.
    const Bytes head = {0xDC, 0, 0, 0, 0x12, 0, 0, 0, 3, 0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), after.begin() + 661));
    EXPECT_EQ(after.size(), 661u + 26 + 26);
}

// The opening of an existing file keeps the descriptor its write check
// opened for the next append. Whatever happens to the path in between, the
// value lands in the file the path names at the append, and nowhere else.
TEST_F(MonitorFileTest, AnAppendAfterAnOpeningLandsInTheFileThePathNamesThen)
{
    struct TCase
    {
        const char *what;
        std::function<void(TSaveItNew &)> between;
    };
    // Each case changes the path between the opening and the append in another way: not at all, a
    // copy renamed over it (a new inode), a 600-character definition that is too large for the
    // 500-byte reserve and so rewrites the file, and a switch of FileName to a second valid file.
    const TCase cases[] = {
        {"nothing", [](TSaveItNew &) {}},
        {"replaced by a copy",
         [this](TSaveItNew &save) {
             const QString copy = Path("copy.tsl");
             ASSERT_TRUE(QFile::copy(save.FileName, copy));
             ASSERT_EQ(rename(QFile::encodeName(copy).constData(),
                              QFile::encodeName(save.FileName).constData()),
                       0);
         }},
        {"rewritten for a definition",
         [](TSaveItNew &save) { save.AddParameter(0, std::string(600, 'L'), "", "", "", ""); }},
        {"another file named", [this](TSaveItNew &save) { save.FileName = Path("other.tsl"); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TSaveItNew other;
        // Created first, so the last case has a file with a header to switch to.
        OpenNew(other, "other.tsl");
        TSaveItNew save;
        OpenNew(save);
        save.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false);
        // The file as opened, under a second name.
        const QString old = Path("old.tsl");
        ASSERT_EQ(
            link(QFile::encodeName(save.FileName).constData(), QFile::encodeName(old).constData()),
            0);
        c.between(save);
        const Bytes oldBefore = ReadFile(old);
        const QString named = save.FileName;
        Bytes expected = ReadFile(named);
        EXPECT_TRUE(save.AddValue(3, 46000.5, 72.25));
        Append(expected, ValueRec(220, 3, 46000.5, 72.25));
        EXPECT_EQ(ReadFile(named), expected);
        // Only when the path now names another inode can a write through the stale descriptor be
        // seen. Then the old file must be exactly as it was. In the "nothing" case both names
        // share one inode and the check is skipped.
        if (InodeOf(old) != InodeOf(named)) {
            EXPECT_EQ(ReadFile(old), oldBefore) << "the file opened is not the one named";
        }
        // Each case starts from no files, because OpenNew would otherwise find the last case's
        // file.
        for (const char *name : {"Quorvitane.tsl", "other.tsl", "old.tsl"})
            QFile::remove(Path(name));
    }
}

// The values of one call land as those of one call each would, also where
// a torn last record or zeros are cut first; and one that cannot land
// whole leaves nothing.
TEST_F(MonitorFileTest, ValuesOfOneCallGiveTheBytesOfOneCallEach)
{
    const std::vector<TMonitorValue> values = {{0, 1.0, 60.0}, {1, 1.0, 97.5}, {0, 2.0, 61.0}};
    struct Case
    {
        const char *name;
        Bytes after; // what follows the header before the call
    };
    // A value record cut to 13 of its 26 bytes, as a write broken off halfway would leave it.
    const Bytes torn = [] {
        Bytes b = ValueRec(220, 0, 0.5, 59.0);
        b.resize(13);
        return b;
    }();
    const Case cases[] = {
        {"a new file", {}},
        {"a torn last record", torn},
        {"zeros after the last record", Bytes(30, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TSaveItNew one, all;
        // Both files get the same tail behind their header. They are then opened again so that the
        // component sees that tail before the first append.
        for (TSaveItNew *save : {&one, &all}) {
            const QString name = save == &one ? "one.tsl" : "all.tsl";
            QFile::remove(Path(name));
            OpenNew(*save, name);
            Bytes bytes = ReadFile(save->FileName);
            Append(bytes, c.after);
            WriteFile(save->FileName, bytes);
            save->OpenMonitorFile("Quorvitane", "", "ID", "NAME", false);
        }
        for (const TMonitorValue &v : values)
            ASSERT_TRUE(one.AddValue(v.Index, v.X, v.Y));
        ASSERT_TRUE(all.AddValues(values));
        EXPECT_EQ(ReadFile(all.FileName), ReadFile(one.FileName));
        // After the appends, no torn tail is left waiting to be cut.
        EXPECT_FALSE(all.TornTailPending());
    }

    TSaveItNew save;
    QFile::remove(Path("Quorvitane.tsl"));
    OpenNew(save);
    const Bytes before = ReadFile(save.FileName);
    {
        // Room for two of the three records.
        FileSizeLimit limit(before.size() + 60);
        EXPECT_FALSE(save.AddValues(values));
    }
    EXPECT_EQ(ReadFile(save.FileName), before);
    // Every value of the failed batch counts as a failed append: 3, not 1.
    EXPECT_EQ(save.FailedAppends(), values.size());
    EXPECT_FALSE(save.LastAppendError().empty());
}

TEST_F(MonitorFileTest, DefinitionGoesIntoTheReserveInPlace)
{
    TSaveItNew save;
    OpenNew(save);
    // Kept to show below that the definition went into the existing file rather than into a
    // replacement.
    const ino_t inode = InodeOf(save.FileName);
    // Name of 20 characters: a definition of exactly 100 bytes.
    const std::string name = "ABCDEFGHIJKLMNOPQRST";
    save.AddParameter(0, name, "", "", "", "");
    const Bytes block = Definition(0, name, "", "", "", "");
    ASSERT_EQ(block.size(), 100u);

    Bytes content = NewFileContent();
    Append(content, block);
    // The reserve shrinks by the 100 bytes inserted, so the file stays 661 bytes and the int at
    // offset 4 stays 653.
    Append(content, Reserve(400));
    const Bytes after = ReadFile(save.FileName);
    EXPECT_EQ(after, PlainFile(content));
    EXPECT_EQ(after.size(), 661u);
    EXPECT_EQ(IntAt(after, 4), 653);
    EXPECT_EQ(InodeOf(save.FileName), inode) << "an insert in place keeps the file";

    // The second one follows the first.
    save.AddParameter(1, "SpO2", "left", "x", "0002-4bb8", "%");
    content = NewFileContent();
    Append(content, block);
    // Definition takes the unit before the ID, while AddParameter takes the ID before the unit.
    // The block is 80 + 4 + 4 + 1 + 9 + 1 = 99 bytes, leaving 301 of the reserve.
    const Bytes second = Definition(1, "SpO2", "left", "x", "%", "0002-4bb8");
    Append(content, second);
    Append(content, Reserve(static_cast<int32_t>(400 - second.size())));
    EXPECT_EQ(ReadFile(save.FileName), PlainFile(content));
}

TEST_F(MonitorFileTest, DefinitionAsLargeAsTheReserveRegrowsIt)
{
    TSaveItNew save;
    OpenNew(save);
    // The records appended here must survive the rewrite unchanged behind the new header.
    EXPECT_TRUE(save.AddValue(0, 1.0, 2.0));
    EXPECT_TRUE(save.AddRecordDelimiter(0, 0, 3.0));
    EXPECT_TRUE(save.AddValue(0, 4.0, 5.0));
    const Bytes before = ReadFile(save.FileName);
    // Everything after the 661 header bytes of the new file is records.
    const Bytes values(before.begin() + 661, before.end());

    // 80 bytes of structure and 420 of text: exactly the reserve's 500.
    const std::string name(420, 'N');
    const Bytes block = Definition(0, name, "", "", "", "");
    ASSERT_EQ(block.size(), 500u);
    // A definition as large as what is left of the reserve does not go in place. The file is
    // rewritten with the definition followed by a fresh reserve.
    save.AddParameter(0, name, "", "", "", "");

    Bytes content = NewFileContent();
    Append(content, block);
    Append(content, Reserve(500)); // the larger of 500 and the position 153
    const Bytes after = ReadFile(save.FileName);
    EXPECT_EQ(after, PlainFile(content, values));
    // The header folding's Size covers the grown header.
    EXPECT_EQ(IntAt(after, 4), static_cast<int32_t>(kReservePosition + 500 + 8 + 500 - 8));
}

TEST_F(MonitorFileTest, RegrownReserveIsAtLeastTheHeaderInFrontOfIt)
{
    TSaveItNew save;
    // A reserve of 10 cannot take the 85-byte HR definition (80 + 2 + 3), so the first definition
    // forces a rewrite.
    save.MinimumReservedSpaceForMonitorParameters = 10;
    OpenNew(save);
    EXPECT_TRUE(save.AddValue(0, 1.0, 2.0));
    save.AddParameter(0, "HR", "", "", "", "bpm");

    const Bytes block = Definition(0, "HR", "", "", "bpm", "");
    Bytes content = NewFileContent();
    Append(content, block);
    // The new reserve is the larger of the requested 10 and the 153 header bytes in front of it.
    Append(content, Reserve(static_cast<int32_t>(kReservePosition)));
    Bytes expected = PlainFile(content, ValueRec(220, 0, 1.0, 2.0));
    EXPECT_EQ(ReadFile(save.FileName), expected);

    // Now in place again.
    const size_t length = expected.size();
    // RR is 80 + 2 + 4 = 86 bytes, which fits in the 153-byte reserve, so the file length does not
    // change.
    save.AddParameter(1, "RR", "", "", "", "/min");
    EXPECT_EQ(ReadFile(save.FileName).size(), length);
}

TEST_F(MonitorFileTest, RegrowReplacesTheFileWholeAndKeepsItsPermissions)
{
    TSaveItNew save;
    // With no reserve, every definition forces a rewrite.
    save.MinimumReservedSpaceForMonitorParameters = 0;
    OpenNew(save);
    const QByteArray path = QFile::encodeName(save.FileName);
    // An unusual mode, so that the test can see whether the replacement takes it over.
    ASSERT_EQ(chmod(path.constData(), 0640), 0);
    struct stat before;
    ASSERT_EQ(stat(path.constData(), &before), 0);

    save.AddParameter(0, "HR", "", "", "", "bpm");
    struct stat after;
    ASSERT_EQ(stat(path.constData(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "written beside and renamed over";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // Through a link, the file it names is replaced and the link stays.
    const QString link = Path("link.tsl");
    ASSERT_TRUE(QFile::link(save.FileName, link));
    save.FileName = link;
    // A 400-character definition cannot fit the reserve left after HR, so the file rewritten is
    // the one the link points to.
    save.AddParameter(1, std::string(400, 'R'), "", "", "", "");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    save.FileName = Path("Quorvitane.tsl");
    // Dropping what was loaded makes LoadFile read the file again rather than return the old
    // objects.
    save.ForgetLoadedFile();
    save.LoadFile();
    // The identity and the two definitions.
    EXPECT_EQ(save.Objects().size(), 3u);
}

// Many definitions in one call: one read and at most one rewrite, and the
// bytes of one call for each, in place and regrown alike.
TEST_F(MonitorFileTest, DefinitionsOfOneCallGiveTheBytesOfOneCallEach)
{
    struct Case
    {
        const char *name;
        int32_t reserve;
        std::vector<std::string> labels;
        bool torn;
        bool inPlace;
    };
    // Each big definition is 80 + 330 + 4 + 3 + 2 = 419 bytes.
    const std::string big(330, 'B');
    const Case cases[] = {
        {"all in place", 500, {"HR", "SpO2", "RR"}, false, true},
        // 91 bytes, then 409: the reserve left.
        {"the last fills the reserve exactly", 500, {"HR", std::string(320, 'F')}, false, false},
        {"in place and regrown by turns", 500, {big, "HR", big, "RR", "SpO2"}, false, false},
        {"a regrow for each", 0, {"HR", "SpO2", "RR", "ABP S", "ABP D"}, false, false},
        {"in place over a torn last record", 500, {"HR", "SpO2"}, true, true},
        {"regrown past a torn last record", 0, {"HR", "SpO2"}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TParameterDefinition> definitions;
        // Every definition gets the place "left", no extra name, the ID "id<i>" and the unit
        // "u<i>", so their sizes differ only by label length.
        for (size_t i = 0; i < c.labels.size(); ++i)
            definitions.push_back({static_cast<uint16_t>(i), c.labels[i], "left", "",
                                   "id" + std::to_string(i), "u" + std::to_string(i)});
        TSaveItNew one, all;
        for (TSaveItNew *save : {&one, &all}) {
            save->MinimumReservedSpaceForMonitorParameters = c.reserve;
            const QString name = save == &one ? "one.tsl" : "all.tsl";
            QFile::remove(Path(name));
            OpenNew(*save, name);
            // A value and a delimiter in each file give a rewrite records to carry behind the new
            // header.
            ASSERT_TRUE(save->AddValue(0, 1.0, 60.0));
            ASSERT_TRUE(save->AddRecordDelimiter(0, 0, 2.0));
            if (c.torn) {
                Bytes bytes = ReadFile(save->FileName);
                const Bytes record = ValueRec(220, 0, 3.0, 61.0);
                // Only 10 of the record's 26 bytes, reopened below so the component finds the torn
                // tail.
                bytes.insert(bytes.end(), record.begin(), record.begin() + 10);
                WriteFile(save->FileName, bytes);
                save->OpenMonitorFile("Quorvitane", "", "ID", "NAME", false);
            }
        }
        for (const TParameterDefinition &d : definitions)
            one.AddParameter(d.Index, d.ParameterName, d.MeasurementPlace, d.ParamExtraName,
                             d.ParameterID, d.UnitName);
        const ino_t inode = InodeOf(all.FileName);
        all.AddParameters(definitions);
        const Bytes written = ReadFile(all.FileName);
        EXPECT_EQ(written, ReadFile(one.FileName));
        // The inode changes exactly when some definition of the batch forced a rewrite.
        EXPECT_EQ(InodeOf(all.FileName) == inode, c.inPlace);
        // A rewrite leaves no torn tail pending; an insert in place over a torn tail leaves it
        // pending.
        EXPECT_EQ(all.TornTailPending(), c.torn && c.inPlace);

        // What the component knows of the file afterwards is what it holds.
        all.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false);
        all.AddParameter(static_cast<uint16_t>(definitions.size()), "after", "", "", "", "");
        ASSERT_TRUE(all.AddValue(static_cast<uint16_t>(definitions.size()), 4.0, 1.0));
        all.ForgetLoadedFile();
        all.LoadFile();
        EXPECT_EQ(all.Objects().size(), 1 + definitions.size() + 1);
    }
}

// What cannot be written whole is not written at all: the in-place part of
// a call whose regrow fails stays out of the file too.
TEST_F(MonitorFileTest, DefinitionsThatCannotAllBeWrittenWriteNone)
{
    PermissionsApply permissions;
    // Where permission bits do not restrict this process, the protected-folder case could not
    // fail, so the whole test is skipped.
    if (!permissions.Active())
        GTEST_SKIP() << "permissions cannot bind this process";
    struct Case
    {
        const char *name;
        std::function<void()> fault;
        std::string reason;
    };
    const QByteArray folder = QFile::encodeName(dir_.path());
    // The reason names the folder, not the file it was for.
    const std::string protectedReason = "Cannot create a temporary file in " +
                                        QFileInfo(dir_.path()).canonicalFilePath().toStdString() +
                                        " to rewrite Quorvitane.tsl: Permission denied";
    // Declared outside the cases so that the limit can be lifted after the call, before the file
    // is read back.
    std::unique_ptr<FileSizeLimit> limit;
    const Case cases[] = {
        {"full disk", [&] { limit = std::make_unique<FileSizeLimit>(1000); }, "File too large"},
        {"protected folder", [&] { ASSERT_EQ(chmod(folder.constData(), 0555), 0); },
         protectedReason},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TSaveItNew save;
        OpenNew(save);
        ASSERT_TRUE(save.AddValue(0, 1.0, 60.0));
        const Bytes before = ReadFile(save.FileName);
        c.fault();
        const std::string error = ExceptionText([&] {
            // The first definition would fit in place, but the second needs a rewrite. The whole
            // call must fail with HR kept out too.
            save.AddParameters(
                {{0, "HR", "", "", "", "bpm"}, {1, std::string(600, 'R'), "", "", "", ""}});
        });
        // Both faults are undone before reading, so that the checks and the next case run
        // unhindered.
        limit.reset();
        ASSERT_EQ(chmod(folder.constData(), 0700), 0);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(ReadFile(save.FileName), before);
        // The failed rewrite leaves no temporary file beside the original.
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        // The next case starts from a new file.
        ASSERT_TRUE(QFile::remove(save.FileName));
    }
}

TEST_F(MonitorFileTest, ExistingFileIsCheckedAgainstTheIdentity)
{
    TSaveItNew save;
    OpenNew(save);
    save.AddParameter(0, "HR", "", "", "", "bpm");
    save.AddParameter(1, "RR", "", "", "", "/min");
    EXPECT_TRUE(save.AddValue(0, 1.0, 60.0));

    // Another patient name passes unless all four are compared.
    save.OpenMonitorFile("Quorvitane", "", "ID", "OTHER", false);
    ASSERT_EQ(save.Objects().size(), 3u);
    // The identity comes first, then one object per definition in the order they were added.
    EXPECT_NE(dynamic_cast<TMonitorInfo *>(save.Objects()[0].get()), nullptr);
    auto *hr = dynamic_cast<TParameterSerie *>(save.Objects()[1].get());
    ASSERT_NE(hr, nullptr);
    EXPECT_EQ(hr->ParameterInfo().ParameterName(), "HR");
    EXPECT_EQ(hr->Serie(), nullptr) << "the check reads no values";

    // The message lists each of the four fields as "file - given", separated by CR LF.
    EXPECT_EQ(ExceptionText([&] { save.OpenMonitorFile("Quorvitane", "", "ID", "OTHER", true); }),
              "Exception:The existing file does not match!\r\n"
              "Quorvitane - Quorvitane\r\n - \r\nID - ID\r\nNAME - OTHER");
    // A mismatch in the first three fields is refused even with false.
    EXPECT_EQ(ExceptionText([&] { save.OpenMonitorFile("Other", "L", "ID2", "NAME", false); }),
              "Exception:The existing file does not match!\r\n"
              "Quorvitane - Other\r\n - L\r\nID - ID2\r\nNAME - NAME");
}

TEST_F(MonitorFileTest, FilesOfAnotherKindOrWithoutIdentityAreRefused)
{
    struct Case
    {
        const char *name;
        Bytes file;
        const char *message;
    };
    // The file information folding without record 2, so no file kind can be read.
    Bytes noKind = Fold(3, IntRec(30, 0));
    Append(noKind, MonitorIdentity("Quorvitane", "", "ID", "NAME"));
    Append(noKind, Reserve(10));
    // A file kind of 1 instead of the 8 of monitor files.
    Bytes otherKind = FileInfo(1);
    Append(otherKind, MonitorIdentity("Quorvitane", "", "ID", "NAME"));
    Append(otherKind, Reserve(10));
    Bytes noIdentity = FileInfo(8);
    Append(noIdentity, Reserve(10));
    const Case cases[] = {
        {"record 2 missing", PlainFile(noKind), "Exception:Incorrect filetype"},
        {"data file", PlainFile(otherKind), "Exception:Incorrect filetype"},
        {"no identity", PlainFile(noIdentity), "Exception:No MonitorInfo!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TSaveItNew save;
        save.FileName = Path("f.tsl");
        WriteFile(save.FileName, c.file);
        EXPECT_EQ(
            ExceptionText([&] { save.OpenMonitorFile("Quorvitane", "", "ID", "NAME", true); }),
            c.message);
        // A refused file is left byte for byte as it was.
        EXPECT_EQ(ReadFile(save.FileName), c.file);
    }
}

TEST_F(MonitorFileTest, DamagedOrForeignLayoutsAreRefusedUnchanged)
{
    const Bytes identity = MonitorIdentity("Quorvitane", "", "ID", "NAME");
    // Builds a monitor file with the given bytes in the reserve's place and, optionally, records
    // after the header.
    auto monitor = [&](const Bytes &reserve, const Bytes &after = {}) {
        Bytes c = FileInfo(8);
        Append(c, identity);
        Append(c, reserve);
        return PlainFile(c, after);
    };
    // A reserve record 205 that claims a size of -8.
    Bytes negative;
    Int(negative, 205);
    Int(negative, -8);
    // A reserve claiming 600 bytes with only 100 following.
    Bytes pastEnd;
    Int(pastEnd, 205);
    Int(pastEnd, 600);
    pastEnd.resize(pastEnd.size() + 100, 0);
    // A size field cut to a single byte.
    Bytes sizeCut;
    Int(sizeCut, 205);
    sizeCut.push_back(1);

    // A checksummed file of the same content.
    TMemoryStream checksummed;
    {
        TLumiWriter w;
        w.SetUseChecksum(true);
        w.SetStream(&checksummed);
        w.WriteHeader();
        w.BeginFolding(3);
        w.WriteInt(2, 8);
        w.WriteInt(30, 0);
        w.EndFolding();
        w.BeginFolding(200);
        w.WriteString(201, "Quorvitane");
        w.WriteString(202, "");
        w.WriteString(203, "ID");
        w.WriteString(204, "NAME");
        w.EndFolding();
        w.BeginFolding(205);
        std::vector<uint8_t> zeros(500);
        w.WriteData(zeros.data(), 500);
        w.EndFolding();
        w.EndHeader();
        w.SetStream(nullptr);
    }
    Bytes version21 = monitor(Reserve(500));
    version21[8 + 8 + 4 + 26 + 2] = '1'; // "2.0" -> "2.1"
    // The reserve is nested inside the identity folding 200 instead of following it.
    Bytes reserveInIdentity = FileInfo(8);
    {
        Bytes c = Str(201, "Quorvitane");
        Append(c, Str(202, ""));
        Append(c, Str(203, "ID"));
        Append(c, Str(204, "NAME"));
        Append(c, Reserve(50));
        Append(reserveInIdentity, Fold(200, c));
    }

    struct Case
    {
        const char *name;
        Bytes file;
    };
    const Case cases[] = {
        {"negative reserve size", monitor(negative)},
        {"reserve past the end", monitor(pastEnd)},
        {"reserve size cut off", monitor(sizeCut)},
        {"no reserve", monitor({}, ValueRec(220, 0, 1, 2))},
        {"reserve inside the identity", PlainFile(reserveInIdentity)},
        {"checksummed", checksummed.Bytes()},
        {"version 2.1", version21},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TSaveItNew save;
        save.FileName = Path("f.tsl");
        WriteFile(save.FileName, c.file);
        std::string open =
            ExceptionText([&] { save.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false); });
        // rfind with position 0 checks only for the "Exception:" prefix. Both the opening and a
        // later AddParameter must be refused, and neither may change the file.
        EXPECT_EQ(open.rfind("Exception:", 0), 0u) << open;
        std::string add = ExceptionText([&] { save.AddParameter(0, "HR", "", "", "", "bpm"); });
        EXPECT_EQ(add.rfind("Exception:", 0), 0u) << add;
        EXPECT_EQ(ReadFile(save.FileName), c.file);
    }
}

TEST_F(MonitorFileTest, AppendsCreateNoHeaderlessFile)
{
    TSaveItNew save;
    save.FileName = Path("missing.tsl");
    // Appends to a missing file fail and return false rather than create a file without a header.
    EXPECT_FALSE(save.AddValue(0, 1.0, 2.0));
    EXPECT_FALSE(save.AddRecordDelimiter(0, 0, 1.0));
    EXPECT_FALSE(QFile::exists(save.FileName));
    EXPECT_EQ(save.FailedAppends(), 2u);
    // The failure text names the file it was for.
    EXPECT_NE(save.LastAppendError().find("missing.tsl"), std::string::npos);

    // Neither does an empty file get a value without a header.
    WriteFile(save.FileName, {});
    // An empty file has no header either, so the value is refused and the file stays at 0 bytes.
    EXPECT_FALSE(save.AddValue(0, 1.0, 2.0));
    EXPECT_EQ(ReadFile(save.FileName).size(), 0u);

    // AddParameter on a missing file raises the stream's error.
    save.FileName = Path("none.tsl");
    // Unlike the appends, AddParameter reports the failure by throwing.
    EXPECT_THROW(save.AddParameter(0, "HR", "", "", "", ""), EFOpenError);
    EXPECT_FALSE(QFile::exists(save.FileName));
}

TEST_F(MonitorFileTest, AnotherWritersLockMakesWritesFailWithoutChange)
{
    TSaveItNew save;
    OpenNew(save);
    const Bytes before = ReadFile(save.FileName);
    {
        // For its scope this holds the lock another writer would hold on the file.
        TLockedFile other(save.FileName);
        EXPECT_FALSE(save.AddValue(0, 1.0, 2.0));
        EXPECT_NE(save.LastAppendError().find("Another writer"), std::string::npos)
            << save.LastAppendError();
        // A definition under the other writer's lock throws rather than waiting, and the file
        // stays unchanged.
        EXPECT_THROW(save.AddParameter(0, "HR", "", "", "", ""), EFOpenError);
        EXPECT_EQ(ReadFile(save.FileName), before);
    }
    // With the lock released, appends land again and the last error is cleared.
    EXPECT_TRUE(save.AddValue(0, 1.0, 2.0));
    EXPECT_EQ(save.LastAppendError(), "");
}

// A file the system will not let us write is refused at the opening, as
// damage is, and left as it is; a busy lock or a full disk is no refusal.
TEST_F(MonitorFileTest, AFileThatCannotBeWrittenIsRefusedAtTheOpening)
{
    PermissionsApply permissions;
    if (!permissions.Active())
        GTEST_SKIP() << "permissions cannot bind this process";
    TSaveItNew save;
    OpenNew(save);
    ASSERT_TRUE(save.AddValue(0, 1.0, 60.0));
    const QByteArray path = QFile::encodeName(save.FileName);
    const Bytes before = ReadFile(save.FileName);
    struct stat was;
    ASSERT_EQ(stat(path.constData(), &was), 0);

    // Known unchanged since the last opening: asked all the same.
    ASSERT_EQ(chmod(path.constData(), 0444), 0);
    const auto open = [&] { save.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false); };
    EXPECT_THROW(open(), EMonitorFileDamaged);
    const std::string refusal = ExceptionText(open);
    EXPECT_NE(refusal.find("Quorvitane.tsl cannot be written: Permission denied"),
              std::string::npos)
        << refusal;
    struct stat is;
    ASSERT_EQ(stat(path.constData(), &is), 0);
    EXPECT_EQ(ReadFile(save.FileName), before);
    // An unchanged modification time shows the check did not write to the file.
    EXPECT_EQ(is.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
    EXPECT_EQ(is.st_mtim.tv_sec, was.st_mtim.tv_sec);

    ASSERT_EQ(chmod(path.constData(), 0644), 0);
    // Once the file is writable again, a busy lock or a size limit does not refuse the opening;
    // those surface only when writing.
    EXPECT_NO_THROW(open());
    {
        TLockedFile other(save.FileName);
        EXPECT_NO_THROW(open()) << "another writer's lock";
    }
    {
        FileSizeLimit full(before.size());
        EXPECT_NO_THROW(open()) << "a full disk";
    }
}

TEST_F(MonitorFileTest, FullDiskLosesNoStoredValue)
{
    TSaveItNew save;
    // With no reserve, the second definition below must rewrite the file.
    save.MinimumReservedSpaceForMonitorParameters = 0;
    OpenNew(save);
    save.AddParameter(0, "HR", "", "", "", "bpm");
    ASSERT_TRUE(save.AddValue(0, 1.0, 60.0));
    const Bytes before = ReadFile(save.FileName);
    {
        // Room for part of one record only.
        FileSizeLimit limit(before.size() + 10);
        EXPECT_FALSE(save.AddValue(0, 2.0, 61.0));
        EXPECT_FALSE(save.LastAppendError().empty());
        EXPECT_EQ(ReadFile(save.FileName), before) << "the part written is taken back";
        // The regrow cannot write the new file: the old one stays.
        EXPECT_ANY_THROW(save.AddParameter(1, std::string(200, 'R'), "", "", "", "/min"));
        EXPECT_EQ(ReadFile(save.FileName), before);
    }
    // No temporary file is left by the failed rewrite.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // With the limit lifted, both calls that failed succeed. The reload finds the identity and the
    // two definitions.
    EXPECT_TRUE(save.AddValue(0, 2.0, 61.0));
    save.AddParameter(1, std::string(200, 'R'), "", "", "", "/min");
    save.ForgetLoadedFile();
    save.LoadFile();
    ASSERT_EQ(save.Objects().size(), 3u);
}

// A file written by the component and kept: today's component must read it
// and write the same bytes for the same calls.
TEST_F(MonitorFileTest, KeptFileReadsBackAndIsWrittenTheSameWay)
{
    const double t = 46000.25;
    // Times are in days, so this is one second.
    const double second = 1.0 / 86400.0;
    TSaveItNew save;
    // HR (85 bytes) fits the 100-byte reserve; SpO2 (80 + 4 + 9 + 1 = 94) does not fit the 15
    // bytes left and forces a rewrite, as the comments on the calls say.
    save.MinimumReservedSpaceForMonitorParameters = 100;
    save.FileName = Path("Quorvitane.tsl");
    save.OpenMonitorFile("Quorvitane", "", "0123456789", "Doe^John", false);
    save.AddParameter(0, "HR", "", "", "", "bpm"); // in place
    ASSERT_TRUE(save.AddValue(0, t, 72.0));
    save.AddParameter(1, "SpO2", "", "", "0002-4bb8", "%"); // regrows
    ASSERT_TRUE(save.AddValue(1, t, 97.5));
    ASSERT_TRUE(save.AddValue(0, t + 10 * second, 73.0));
    ASSERT_TRUE(save.AddRecordDelimiter(0, 0, t + 11 * second));
    ASSERT_TRUE(save.AddRecordDelimiter(1, 0, t + 11 * second));

    const QString kept = QStringLiteral(QUORVITANE_TEST_DATA_DIR "/Quorvitane.tsl");
    const Bytes written = ReadFile(save.FileName);
    // On a mismatch the bytes written are copied beside the build as .new for inspection, and then
    // the expectation fails.
    if (written != ReadFile(kept))
        QFile::copy(save.FileName, QStringLiteral(QUORVITANE_BINARY_DIR "/Quorvitane.tsl.new"));
    EXPECT_EQ(written, ReadFile(kept)) << "the bytes written differ from the kept file";

    TSaveItNew reader;
    reader.FileName = kept;
    reader.LoadFile();
    ASSERT_EQ(reader.Objects().size(), 3u);
    auto *info = dynamic_cast<TMonitorInfo *>(reader.Objects()[0].get());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->PatientID, "0123456789");
    EXPECT_EQ(info->PatientName, "Doe^John");
    auto *hr = dynamic_cast<TParameterSerie *>(reader.Objects()[1].get());
    auto *spo2 = dynamic_cast<TParameterSerie *>(reader.Objects()[2].get());
    ASSERT_TRUE(hr && spo2 && hr->Serie() && spo2->Serie());
    EXPECT_EQ(hr->UnitName, "bpm");
    EXPECT_EQ(spo2->ParameterInfo().ParameterID(), "0002-4bb8");
    // HR holds its two values, and its delimiter shows up as one control point.
    ASSERT_EQ(hr->Serie()->DataSet()->Count(), 2u);
    EXPECT_EQ(hr->Serie()->DataSet()->Items(1)->YValue, 73.0);
    EXPECT_EQ(hr->Serie()->DataSet()->ControlPoints().size(), 1u);
    ASSERT_EQ(spo2->Serie()->DataSet()->Count(), 1u);
    EXPECT_EQ(spo2->Serie()->DataSet()->Items(0)->XValue, t);
    EXPECT_EQ(spo2->Serie()->DataSet()->ControlPoints().size(), 1u);

    // It is a file the collector can go on with.
    EXPECT_NO_THROW(reader.OpenMonitorFile("Quorvitane", "", "0123456789", "Other", false));
}
