/*
 * Tests the collector's settings layer against registry files kept in a temporary directory. The
 * fixture points the registry directory environment variable at a fresh QTemporaryDir before each
 * test and puts the old value back afterwards, so TRegistry and TSettings touch only throwaway
 * root files. MakeReadOnly stands in for a root without write access by putting a directory where
 * the root's lock file goes. The tests cover the setting table and the run scripts, defaults for
 * missing or mistyped values, the root-key choice, data product paths, the server address and
 * interval readings, default units and the notices for damaged settings files.
 */
#include "collector/support/Settings.h"
#include "framework/utility/CodePage.h"
#include "platform/Paths.h"
#include "tests/support/settings_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

namespace {

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char *old = std::getenv("QUORVITANE_REGISTRY_DIR");
        // An unset variable is saved as empty, so TearDown leaves it set to the empty text rather
        // than unset.
        saved_ = old ? old : "";
        ASSERT_TRUE(dir_.isValid());
        // The last argument 1 overwrites any value already set; encodeName gives the path in the
        // local 8-bit encoding that a C environment string needs.
        setenv("QUORVITANE_REGISTRY_DIR", QFile::encodeName(dir_.path()).constData(), 1);
    }
    void TearDown() override { setenv("QUORVITANE_REGISTRY_DIR", saved_.c_str(), 1); }

    // Writes a value straight through TRegistry, creating the key if needed, so a test can plant a
    // value of either kind, including one its setting does not expect. An ASSERT failure here
    // returns from this helper only, not from the calling test.
    static void Write(HKEY root, const std::string &key, const std::string &name,
                      const std::string &text)
    {
        TRegistry registry;
        registry.SetRootKey(root);
        ASSERT_TRUE(registry.OpenKey(key, true));
        registry.WriteString(name, text);
    }
    static void Write(HKEY root, const std::string &key, const std::string &name, int number)
    {
        TRegistry registry;
        registry.SetRootKey(root);
        ASSERT_TRUE(registry.OpenKey(key, true));
        registry.WriteInteger(name, number);
    }
    // Later writes to this root fail, as without write access.
    void MakeReadOnly(HKEY root)
    {
        // Any old lock file is removed first so that mkdir can succeed.
        const QString lock = TRegistry::RootFileName(root) + ".lock";
        QFile::remove(lock);
        ASSERT_TRUE(QDir().mkdir(lock));
    }

    // Holds the root files for one test; QTemporaryDir removes it with its contents when the
    // fixture is destroyed.
    QTemporaryDir dir_;
    std::string saved_;
};

// Log sink that drops every message, for calls that need an ICollectLog.
class TSilentLog : public ICollectLog
{
public:
    void WriteToLog(const std::string &) override {}
};

// Short names that keep the Expected table below on one line per entry.
constexpr TSettingKind Boolean = TSettingKind::Boolean;
constexpr TSettingKind Integer = TSettingKind::Integer;
constexpr TSettingKind Text = TSettingKind::Text;

// Every value of the settings key as stored files name it, with its kind
// and default; a numbered one is the prefix of its names.
const struct
{
    const char *name;
    TSettingKind kind;
    // For a text setting this is 0, matching ReadByTable, which reads a missing or empty text as
    // 0.
    int defaultValue;
    bool numbered = false;
} Expected[] = {
    {"HKEY", Text, 0},
    {"EnableLogfile", Boolean, 0},
    {"DebugFolder", Text, 0},
    {"ClientSocketPort", Integer, 13999},
    {"AutoHide", Boolean, 0},
    {"AutoStart", Boolean, 0},
    {"AutoCreate", Boolean, 0},
    {"FilterMR", Boolean, 0},
    {"NoTesselward", Boolean, 0},
    {"EnableDefaultUnits", Boolean, 0},
    {"PatientIDReduction", Integer, 0},
    {"NrOfChars", Integer, 10},
    {"DataSourceIsCentralStation", Boolean, 0},
    {"IsAddress", Boolean, 0},
    {"IPString", Text, 0},
    {"Interval", Integer, 10},
    {"MedianFilterValue", Integer, 15},
    {"TimerInterval", Integer, 1000},
    {"UseQuorvitaneSettings", Boolean, 0},
    {"FilterFunction", Text, 0},
    {"Automatic", Boolean, 1},
    {"Param", Text, 0, true},
    {"Name", Text, 0, true},
    {"Patient", Text, 0, true},
};

// The check runs entry by entry, so the table's order must match Expected as well as its names,
// kinds and defaults.
TEST(SettingTable, HoldsTheNamesKindsAndDefaultsOfStoredFiles)
{
    ASSERT_EQ(std::size(SettingTable), std::size(Expected));
    for (std::size_t i = 0; i < std::size(Expected); ++i) {
        SCOPED_TRACE(Expected[i].name);
        EXPECT_STREQ(SettingTable[i].Name, Expected[i].name);
        EXPECT_EQ(SettingTable[i].Kind, Expected[i].kind);
        EXPECT_EQ(SettingTable[i].Default, Expected[i].defaultValue);
        EXPECT_EQ(SettingTable[i].Numbered, Expected[i].numbered);
    }
}

// Reads a value of the table the way its kind reads, as a number: a text
// is 0 when empty, 1 otherwise.
int ReadByTable(const TSettings &settings, const TSettingInfo &s, const std::string &name)
{
    // Text falls out of the switch to the read after it.
    switch (s.Kind) {
    case TSettingKind::Boolean:
        // The table's Default is an int, so non-zero gives true; Automatic's 1 reads as 1 when
        // missing.
        return settings.Read(TBoolSetting{name.c_str(), s.Default != 0}) ? 1 : 0;
    case TSettingKind::Integer:
        return settings.Read(TIntegerSetting{name.c_str(), s.Default});
    case TSettingKind::Text:
        break;
    }
    return settings.Read(TTextSetting{name.c_str()}).empty() ? 0 : 1;
}

// The settings the run scripts write for the collector: each value is one
// of the table, of the table's kind, so a renamed setting cannot leave a
// script writing a value nothing reads.
TEST(SettingTable, TheRunScriptsWriteOnlyItsValues)
{
    // The source tree's root comes from a compile-time definition. The screenshot scripts are
    // taken in name order, so failures come in a stable order.
    const QString source = QStringLiteral(QUORVITANE_SOURCE_DIR);
    QStringList scripts = {source + "/scripts/run"};
    for (const QFileInfo &info :
         QDir(source + "/scripts/screenshots").entryInfoList({"*.sh"}, QDir::Files, QDir::Name))
        scripts << info.filePath();
    // Only values under this section header are checked, and the header is compared without case.
    const QString settingsSection = QString("[HKEY_CURRENT_USER") + SettingsKey + "]";
    // A value line is a quoted name, an equals sign, and either dword: with exactly eight hex
    // digits or a quoted text with no inner quotes. Any other nonblank line in the section fails
    // the test. For example, "Interval"=dword:0000001e matches as a dword.
    const QRegularExpression valueLine(R"re(^"([^"]+)"=(dword:[0-9a-fA-F]{8}|"[^"]*")$)re");
    int valuesSeen = 0;
    for (const QString &script : scripts) {
        SCOPED_TRACE(script.toStdString());
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        bool inSettings = false;
        // The file is read as UTF-8 and split on newlines; trimmed also drops a carriage return
        // left at a line's end.
        for (QString line : QString::fromUtf8(file.readAll()).split('\n')) {
            // The scripts write the file through unquoted here-documents.
            line = line.trimmed().replace("\\\\", "\\");
            if (line.startsWith('[')) {
                inSettings = line.compare(settingsSection, Qt::CaseInsensitive) == 0;
                continue;
            }
            // The closing EOF of a here-document ends the section even without a new header.
            if (line.startsWith("EOF"))
                inSettings = false;
            if (!inSettings || line.isEmpty())
                continue;
            const QRegularExpressionMatch match = valueLine.match(line);
            ASSERT_TRUE(match.hasMatch()) << line.toStdString();
            const std::string name = match.captured(1).toStdString();
            const bool dword = match.captured(2).startsWith("dword:");
            // A numbered setting matches a longer name that starts with its prefix, so Param1
            // matches Param but a bare Param does not.
            const auto info = std::find_if(
                std::begin(SettingTable), std::end(SettingTable), [&](const TSettingInfo &setting) {
                    const std::string prefix = setting.Name;
                    if (!setting.Numbered)
                        return name == prefix;
                    return name.size() > prefix.size() && name.rfind(prefix, 0) == 0;
                });
            ASSERT_NE(info, std::end(SettingTable)) << name << " is no setting";
            // dword values must belong to Boolean or Integer settings, and quoted values to Text
            // ones.
            EXPECT_EQ(dword, info->Kind != TSettingKind::Text) << name << " of another kind";
            ++valuesSeen;
        }
    }
    // scripts/run and the collector's screenshot write some at least.
    EXPECT_GE(valuesSeen, 8);
}

// The tests' and benchmarks' settings file reads back as they set it.
TEST_F(SettingsTest, TheSharedSettingsFileReadsBackAsSet)
{
    // AutoCreate is set twice to check that the later Set wins. The text holds quotes, a
    // backslash, CR LF, a control byte and non-ASCII bytes, so escaping and encoding are both
    // exercised.
    ASSERT_TRUE(TSettingsFile()
                    .Set(Setting::Interval, 30)
                    .Set(Setting::AutoCreate, true)
                    .Set(Setting::IPString, "host \"a\\b\" \xc3\xa9\r\n\x01\xe2\x82\xac")
                    .Set(Setting::AutoCreate, false)
                    .Set(Setting::ClientSocketPort, -1)
                    .DataProductFolder(dir_.path() + "/qwd/")
                    .WriteTo(dir_.path()));
    TSettings settings(HKEY_CURRENT_USER);
    EXPECT_EQ(settings.Read(Setting::Interval), 30);
    EXPECT_FALSE(settings.Read(Setting::AutoCreate)) << "set again replaces";
    // The non-ASCII part reads back as other bytes than were set, while the quotes, backslash and
    // control bytes come back unchanged.
    EXPECT_EQ(settings.Read(Setting::IPString), "host \"a\\b\" \xe9\r\n\x01\x80");
    EXPECT_EQ(settings.Read(Setting::ClientSocketPort), -1);
    // GetDataPath appends its argument to the data product folder that the file set.
    EXPECT_EQ(settings.GetDataPath("DATA/"),
              QFile::encodeName(dir_.path()).toStdString() + "/qwd/DATA/");
}

TEST_F(SettingsTest, MissingValuesAndValuesOfAnotherKindGiveTheirDefaults)
{
    TSettings settings;
    // A numbered setting is read under its prefix plus 1, the first of its names.
    const auto nameOf = [](const TSettingInfo &s) {
        return s.Numbered ? std::string(s.Name) + "1" : std::string(s.Name);
    };
    for (const TSettingInfo &s : SettingTable)
        EXPECT_EQ(ReadByTable(settings, s, nameOf(s)), s.Default) << s.Name;
    // Each value is overwritten with the other kind: texts get the number 77 and the rest the text
    // 77. The reads that follow must still give the default, not 77.
    for (const TSettingInfo &s : SettingTable) {
        if (s.Kind == TSettingKind::Text)
            settings.WriteRegInteger(nameOf(s), 77);
        else
            settings.WriteRegString(nameOf(s), "77");
    }
    for (const TSettingInfo &s : SettingTable)
        EXPECT_EQ(ReadByTable(settings, s, nameOf(s)), s.Default) << s.Name;
    // The routines by name: False, empty or the default given.
    EXPECT_FALSE(settings.ReadRegBool("AutoHide"));
    EXPECT_EQ(settings.ReadRegString("IPString"), "");
    EXPECT_EQ(settings.ReadRegInteger("Interval", 12), 12);
    // Automatic is the one Boolean whose default is 1, so it reads true even with a text stored.
    EXPECT_TRUE(settings.Read(Setting::Automatic));
}

TEST_F(SettingsTest, ValuesRoundTripUnderTheSettingsKeyOfTheChosenRoot)
{
    TSettings settings(HKEY_LOCAL_MACHINE);
    settings.WriteRegBool("AutoStart", true);
    settings.WriteRegInteger("Interval", 30);
    settings.WriteRegString("IPString", "central-1");
    EXPECT_TRUE(settings.ReadRegBool("AutoStart"));
    EXPECT_EQ(settings.ReadRegInteger("Interval", 10), 30);
    EXPECT_EQ(settings.ReadRegString("IPString"), "central-1");
    // The value name is matched without case: interval finds Interval.
    EXPECT_TRUE(settings.RegValueExists("interval"));

    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    // Reading the literal path through TRegistry confirms where TSettings writes under the chosen
    // root.
    ASSERT_TRUE(registry.OpenKey(
        "\\SOFTWARE\\Orvelund\\Lumiscan\\External Collect\\1.0\\Quorvitane", false));
    EXPECT_EQ(registry.ReadInteger("Interval"), 30);
    // The writes under local machine leave the current user root without the value.
    EXPECT_FALSE(TSettings(HKEY_CURRENT_USER).ReadRegBool("AutoStart"));

    // Any non-zero integer is True.
    Write(HKEY_LOCAL_MACHINE, SettingsKey, "AutoHide", -5);
    EXPECT_TRUE(settings.ReadRegBool("AutoHide"));
}

TEST_F(SettingsTest, TheRootIsChosenByHkeyUnderLocalMachine)
{
    struct Case
    {
        const char *value; // nullptr: missing
        HKEY root;
    } cases[] = {
        {nullptr, HKEY_CURRENT_USER},          {"CURRENT_USER", HKEY_CURRENT_USER},
        {"local_machine", HKEY_CURRENT_USER},  {"LOCAL_MACHINE ", HKEY_CURRENT_USER},
        {"LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    };
    for (const Case &c : cases) {
        TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(SettingsKey, true));
        if (c.value)
            registry.WriteString("HKEY", c.value);
        else
            registry.DeleteValue("HKEY");
        // ChooseRootKey returns the choice and also stores it in RootKey.
        TSettings settings;
        EXPECT_EQ(settings.ChooseRootKey(), c.root) << (c.value ? c.value : "missing");
        EXPECT_EQ(settings.RootKey, c.root);
    }
    // "HKEY" under HKEY_CURRENT_USER counts for nothing.
    Write(HKEY_LOCAL_MACHINE, SettingsKey, "HKEY", "CURRENT_USER");
    Write(HKEY_CURRENT_USER, SettingsKey, "HKEY", "LOCAL_MACHINE");
    TSettings settings;
    EXPECT_EQ(settings.ChooseRootKey(), HKEY_CURRENT_USER);

    // WriteRootKeyChoice is static and writes the HKEY value under local machine for either root
    // it is given.
    TSettings::WriteRootKeyChoice(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(TSettings(HKEY_LOCAL_MACHINE).ReadRegString("HKEY"), "LOCAL_MACHINE");
    TSettings::WriteRootKeyChoice(HKEY_CURRENT_USER);
    EXPECT_EQ(TSettings(HKEY_LOCAL_MACHINE).ReadRegString("HKEY"), "CURRENT_USER");
}

TEST_F(SettingsTest, DataSourceIsTheCentralStationOnlyWithoutSettings)
{
    TSettings settings;
    // With no settings key at all the source is the central station. Once the key exists, a
    // missing value reads false, and so does a value of the wrong kind.
    EXPECT_TRUE(settings.ReadDataSourceIsCentralStation());
    settings.WriteRegInteger("Interval", 10); // the key now exists
    EXPECT_FALSE(settings.ReadDataSourceIsCentralStation());
    settings.WriteRegBool("DataSourceIsCentralStation", true);
    EXPECT_TRUE(settings.ReadDataSourceIsCentralStation());
    // The text 1 is the wrong kind and reads false, not true.
    settings.WriteRegString("DataSourceIsCentralStation", "1");
    EXPECT_FALSE(settings.ReadDataSourceIsCentralStation());
}

TEST_F(SettingsTest, ServerAddressReportsMissingParts)
{
    TSettings settings;
    bool isAddress = true;
    std::string text = "untouched";
    // The result tells whether the reading is complete. With no key it is true and both outputs
    // stay as they were. With only IPString it is false, but the text is still taken.
    EXPECT_TRUE(settings.ReadServerAddress(isAddress, text)); // no key at all
    EXPECT_TRUE(isAddress);
    EXPECT_EQ(text, "untouched");

    settings.WriteRegString("IPString", "10.0.0.5");
    EXPECT_FALSE(settings.ReadServerAddress(isAddress, text));
    EXPECT_TRUE(isAddress);
    EXPECT_EQ(text, "10.0.0.5");

    settings.WriteServerAddress(false, "central.example");
    EXPECT_TRUE(settings.ReadServerAddress(isAddress, text));
    EXPECT_FALSE(isAddress);
    EXPECT_EQ(text, "central.example");

    // A text IsAddress is the wrong kind: the read reports false and isAddress comes out true.
    settings.WriteRegString("IsAddress", "yes");
    isAddress = true;
    EXPECT_FALSE(settings.ReadServerAddress(isAddress, text));
    EXPECT_TRUE(isAddress);
}

// The first showing's interval settings: a key that cannot be opened gives
// the default and leaves the timer alone; a value of another kind ends the
// reading with what was read before it.
TEST_F(SettingsTest, IntervalSettingsStopAtTheFirstError)
{
    // Interval 30, MedianFilterValue 7 and TimerInterval 500 are stored,
    // `failing` as a text instead of a number.
    const struct
    {
        const char *what;
        bool key;
        const char *failing;
        int interval;
        int median; // 15 before
        int timer;  // 250 before
    } cases[] = {
        {"no key", false, nullptr, 10, 15, 250},
        {"all three", true, nullptr, 30, 7, 500},
        {"interval of another kind", true, "Interval", 10, 15, 250},
        {"median of another kind", true, "MedianFilterValue", 30, 15, 250},
        {"timer of another kind", true, "TimerInterval", 30, 7, 250},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the root file starts each case with no settings key.
        QFile::remove(TRegistry::RootFileName(HKEY_CURRENT_USER));
        if (c.key)
            for (const auto &[name, number] : {std::pair<std::string, int>{"Interval", 30},
                                               {"MedianFilterValue", 7},
                                               {"TimerInterval", 500}}) {
                if (c.failing && name == c.failing)
                    Write(HKEY_CURRENT_USER, SettingsKey, name, std::to_string(number));
                else
                    Write(HKEY_CURRENT_USER, SettingsKey, name, number);
            }
        TSettings settings(HKEY_CURRENT_USER);
        int timer = 250;
        TSilentLog log;
        EXPECT_EQ(settings.ReadIntervalSettings(timer, log), c.interval);
        EXPECT_EQ(settings.MedianFilterValue, c.median);
        EXPECT_EQ(timer, c.timer);
    }
    // A key without the values: the defaults, the timer's too.
    QFile::remove(TRegistry::RootFileName(HKEY_CURRENT_USER));
    // An unrelated value makes the key exist without the three values. The timer then gets
    // TimerInterval's default of 1000 instead of keeping 250, unlike the no-key case.
    Write(HKEY_CURRENT_USER, SettingsKey, "Other", 1);
    int timer = 250;
    TSilentLog log;
    TSettings settings(HKEY_CURRENT_USER);
    EXPECT_EQ(settings.ReadIntervalSettings(timer, log), 10);
    EXPECT_EQ(timer, 1000);
}

TEST_F(SettingsTest, DebugFolderAlwaysEndsInASlash)
{
    TSettings settings;
    // A missing or empty value gives DefaultDebugFolder. A path without a trailing slash gets one
    // appended, and one that has it is left as it is.
    EXPECT_EQ(settings.ReadDebugFolder(), DefaultDebugFolder());
    settings.WriteRegString("DebugFolder", "");
    EXPECT_EQ(settings.ReadDebugFolder(), DefaultDebugFolder());
    settings.WriteRegString("DebugFolder", "/var/log/quorvitane");
    EXPECT_EQ(settings.ReadDebugFolder(), "/var/log/quorvitane/");
    settings.WriteRegString("DebugFolder", "/var/log/");
    EXPECT_EQ(settings.ReadDebugFolder(), "/var/log/");
}

TEST_F(SettingsTest, DataPathFollowsTheDataProduct)
{
    const std::string qwd = DefaultQwdFolder8();
    // The default folder is the home directory, converted by QStringToCp1252, with a fixed folder
    // name and a slash appended.
    ASSERT_EQ(qwd, QStringToCp1252(QDir::homePath()) + "/QWD/");
    // The stored value is taken as a file path. Its last element is dropped unless the value ends
    // in a slash, and the argument is appended to the rest. For example, /srv/QWD gives /srv/ and
    // then /srv/DATA/.
    struct Case
    {
        const char *qwdData; // nullptr: missing
        std::string path;
    } cases[] = {
        {nullptr, qwd + "DATA/"},
        {"/srv/QWD/", "/srv/QWD/DATA/"},
        {"/srv/QWD", "/srv/DATA/"}, // the last element counts as a file name
        {"/srv/QWD/QWDDATA.INI", "/srv/QWD/DATA/"},
        {"/QWD", "/DATA/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.qwdData ? c.qwdData : "missing");
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(DataProductFilePathsKey, true));
        if (c.qwdData)
            registry.WriteString("QWDData", c.qwdData);
        else
            registry.DeleteValue("QWDData");
        TSettings settings;
        EXPECT_EQ(settings.GetDataPath("DATA/"), c.path);
        // The general key has no Compatibility value here, so the data path reading leaves it
        // false.
        EXPECT_FALSE(settings.Compatibility);
    }
    // The default folder in the argument is dropped, not doubled.
    EXPECT_EQ(TSettings().GetDataPath(qwd + "DATA/"), "/DATA/"); // QWDData is "/QWD"
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(DataProductFilePathsKey, false));
        registry.DeleteValue("QWDData");
    }
    // With no stored value the argument keeps its default folder once, not twice.
    EXPECT_EQ(TSettings().GetDataPath(qwd + "DATA/"), qwd + "DATA/");

    // A value of another kind reads as missing.
    Write(HKEY_CURRENT_USER, DataProductFilePathsKey, "QWDData", 5);
    EXPECT_EQ(TSettings().GetDataPath("DATA/"), qwd + "DATA/");
}

TEST_F(SettingsTest, NoDataProductCreatesItsKeysEmpty)
{
    // Asking for the data path under local machine with no data product creates both data product
    // keys there. The file paths key holds no values, and current user gets no key.
    TSettings settings(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(settings.GetDataPath("DATA/"), DefaultQwdFolder8() + "DATA/");
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(registry.KeyExists(DataProductFilePathsKey));
    EXPECT_TRUE(registry.KeyExists(DataProductGeneralKey));
    ASSERT_TRUE(registry.OpenKey(DataProductFilePathsKey, false));
    EXPECT_TRUE(registry.GetValueNames().empty());
    registry.SetRootKey(HKEY_CURRENT_USER);
    EXPECT_FALSE(registry.KeyExists(DataProductFilePathsKey));
}

TEST_F(SettingsTest, CompatibilityIsExactlyKalvex)
{
    struct Case
    {
        const char *value;
        bool on;
    } cases[] = {{"Kalvex", true}, {"kalvex", false}, {"Kalvex2", false}, {"", false}};
    for (const Case &c : cases) {
        Write(HKEY_CURRENT_USER, DataProductGeneralKey, "Compatibility", c.value);
        TSettings settings;
        // Compatibility is set only when the data path is read, and the match is exact and case
        // sensitive: only the first case turns it on.
        EXPECT_TRUE(settings.Compatibility); // until the data path is read
        settings.GetDataPath("DATA/");
        EXPECT_EQ(settings.Compatibility, c.on) << c.value;
    }
}

TEST_F(SettingsTest, TheOldDataProductKeyServesOnlyWhenTheNewOneCannotBeOpened)
{
    Write(HKEY_LOCAL_MACHINE, DataProductOldFilePathsKey, "QWDData", "/old/QWD/");
    Write(HKEY_LOCAL_MACHINE, DataProductGeneralKey, "Compatibility", "Kalvex");
    // The root is read-only, so the new key cannot be created. The old key's folder is then used,
    // and Compatibility stays off even though the general key holds the value that turns it on.
    MakeReadOnly(HKEY_LOCAL_MACHINE);
    TSettings settings(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(settings.GetDataPath("DATA/"), "/old/QWD/DATA/");
    EXPECT_FALSE(settings.Compatibility);

    // With the new key there, the old one is not looked at.
    Write(HKEY_CURRENT_USER, DataProductOldFilePathsKey, "QWDData", "/old/QWD/");
    // Current user is writable, so the new key is created empty and the default folder wins over
    // the old key's value.
    EXPECT_EQ(TSettings().GetDataPath("DATA/"), DefaultQwdFolder8() + "DATA/");
}

TEST_F(SettingsTest, WritesToARootWithoutWriteAccessAreDropped)
{
    // Each write below is dropped without throwing. The reads then find nothing: the value is
    // false, the root choice falls back to current user, and loading units empties the list it is
    // given.
    MakeReadOnly(HKEY_LOCAL_MACHINE);
    TSettings settings(HKEY_LOCAL_MACHINE);
    EXPECT_NO_THROW(settings.WriteRegBool("AutoHide", true));
    EXPECT_NO_THROW(settings.WriteServerAddress(true, "1.2.3.4"));
    EXPECT_NO_THROW(settings.StoreDefaultUnit("HR", "bpm"));
    EXPECT_NO_THROW(TSettings::WriteRootKeyChoice(HKEY_LOCAL_MACHINE));
    EXPECT_FALSE(settings.ReadRegBool("AutoHide"));
    EXPECT_EQ(settings.ChooseRootKey(), HKEY_CURRENT_USER);
    TParameterUnitList units{{"x", "y"}};
    settings.LoadDefaultUnits(units);
    EXPECT_TRUE(units.empty());
}

TEST_F(SettingsTest, APatientListThatDoesNotReachTheFileIsNotWritten)
{
    const TSettings settings(HKEY_CURRENT_USER);
    // The second write fails once the root is locked and returns false. The list read back is
    // still the first one.
    ASSERT_TRUE(settings.WritePatientEntries({"a^b^1^20260101000000^1"}));
    MakeReadOnly(HKEY_CURRENT_USER);
    EXPECT_FALSE(settings.WritePatientEntries({"c^d^2^20260101000000^0"}));
    std::vector<std::string> texts;
    ASSERT_TRUE(settings.ReadPatientEntries(texts));
    EXPECT_EQ(texts, std::vector<std::string>{"a^b^1^20260101000000^1"});
}

// What the collector tells of each fault of a settings file: the file, the
// line, and what becomes of the file.
TEST(SettingsFileNotice, SaysWhatBecomesOfTheFile)
{
    using F = TRegistryFileFault;
    const std::string file = "Settings file \"/home/u/.config/orvelund/HKEY_CURRENT_USER.reg\"";
    const struct
    {
        F::TKind kind;
        int line;
        std::string notice;
    } cases[] = {
        {F::Empty, 0,
         file + " is empty: no registry-export header on line 1 (every setting in it reads as "
                "missing)"},
        {F::Utf16, 1,
         file + " is UTF-16, but settings files are read as UTF-8: line 1 cannot be read (kept as "
                "it stands; what it holds reads as missing, and changes are not saved to it until "
                "it is saved as UTF-8)"},
        {F::NoHeader, 0,
         file + " has no registry-export header on line 1 (its lines are kept and read; the next "
                "write adds the header)"},
        {F::NoHeader, 4,
         file + " has no registry-export header, and line 4 cannot be read (kept as it stands; "
                "what it holds reads as missing)"},
        {F::UnreadableLine, 11,
         file + ": line 11 cannot be read (kept as it stands; what it holds reads as missing)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.notice);
        F fault;
        fault.Kind = c.kind;
        fault.Line = c.line;
        fault.FileName = "/home/u/.config/orvelund/HKEY_CURRENT_USER.reg";
        EXPECT_EQ(SettingsFileNotice(fault), c.notice);
    }
}

// The run's later writes (a patient list merge, default units one by one
// and in an update, the dialogs' values) leave a UTF-16 file byte for byte.
TEST_F(SettingsTest, TheSettingsWritesLeaveAUtf16FileAsItStands)
{
    // Builds a UTF-16 little-endian file: the FF FE byte order mark, then each ASCII byte followed
    // by a zero byte.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("Windows Registry Editor Version 5.00\r\n\r\n"
                              "[HKEY_CURRENT_USER\\SOFTWARE\\Orvelund\\Lumiscan\\External "
                              "Collect\\1.0\\Quorvitane]\r\n\"Interval\"=dword:0000001e\r\n"))
        utf16 += {c, '\0'};
    const QString file = TRegistry::RootFileName(HKEY_CURRENT_USER);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(utf16.data(), static_cast<qint64>(utf16.size()));
    out.close();

    TSettings settings(HKEY_CURRENT_USER);
    // Reads still work but see nothing in the file, so the data path and the interval below come
    // out as defaults although the file stores an Interval.
    EXPECT_EQ(settings.GetDataPath("DATA/"), DefaultQwdFolder8() + "DATA/");
    // Only the patient list write reports failure; the other writes return nothing, so the file's
    // bytes are compared at the end.
    EXPECT_FALSE(settings.WritePatientEntries({"a^b^1^20260101000000^1"}));
    settings.StoreDefaultUnit("HR", "bpm");
    settings.BeginUpdate();
    settings.StoreDefaultUnit("SpO2", "%");
    settings.EndUpdate();
    settings.Write(Setting::Interval, 20);
    settings.Write(Setting::UseQuorvitaneSettings, true);
    settings.WriteExcludedParameters({{4, "HR"}}, false);
    int timerInterval = 0;
    TSilentLog log;
    EXPECT_EQ(settings.ReadIntervalSettings(timerInterval, log), Setting::Interval.Default);

    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll().toStdString(), utf16);
    const std::vector<TRegistryFileFault> faults = TRegistry::TakeFileFaults();
    // All these calls leave a single fault, of the UTF-16 kind.
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(SettingsFileNotice(faults[0]).find("changes are not saved to it"), std::string::npos);
}

TEST_F(SettingsTest, DefaultUnitsAreRememberedPerLabel)
{
    TSettings settings;
    settings.StoreDefaultUnit("HR", "bpm");
    settings.StoreDefaultUnit("SpO2", "%");
    settings.StoreDefaultUnit("NBP-S", ""); // nothing to remember
    settings.StoreDefaultUnit("Temp \"core\"\\\r\n\xB0", "\xB0"
                                                         "C");
    settings.StoreDefaultUnit("hr", "/min"); // same value name as "HR"
    // The numeric value in the units key is not a unit text, so loading skips it.
    Write(HKEY_CURRENT_USER, std::string(SettingsKey) + "\\DefaultUnits", "Odd", 3);

    TParameterUnitList units{{"stale", "x"}};
    // Loading replaces the list: the stale pair goes. HR, SpO2 and the Temp label remain, HR with
    // the unit stored under hr. NBP-S with its empty unit was never stored.
    settings.LoadDefaultUnits(units);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].Label, "HR");
    EXPECT_EQ(units[0].Unit, "/min");
    EXPECT_EQ(units[2].Label, "Temp \"core\"\\\r\n\xB0");
    EXPECT_EQ(units[2].Unit, "\xB0"
                             "C");

    std::string unit = "old";
    FindDefaultUnit(units, "spo2", unit);
    EXPECT_EQ(unit, "%");
    FindDefaultUnit(units, "NBP-S", unit);
    // A label not in the list sets unit to empty.
    EXPECT_EQ(unit, "");

    // A unit remembered now is found from the next load on only.
    settings.StoreDefaultUnit("RR", "rpm");
    // units was loaded before RR was stored, so the lookup misses and unit is set empty.
    FindDefaultUnit(units, "RR", unit);
    EXPECT_EQ(unit, "");
}

// A pair this object wrote last is not written again; every other pair is:
// another unit, the same name in other letters, another root, a pair whose
// write failed.
TEST_F(SettingsTest, ADefaultUnitIsWrittenUnlessItRepeatsTheLastOneWritten)
{
    // Reads one label's stored unit under the given root, or reports that the units key cannot be
    // opened.
    const auto stored = [](HKEY root, const std::string &label) {
        TRegistry registry;
        registry.SetRootKey(root);
        if (!registry.OpenKeyReadOnly(std::string(SettingsKey) + "\\DefaultUnits"))
            return std::string("(no key)");
        return registry.ReadString(label);
    };
    TSettings settings;
    settings.StoreDefaultUnit("HR", "bpm");
    settings.StoreDefaultUnit("hr", "/min");
    // This repeats HR/bpm, but the last pair written was hr with /min, so it is written again and
    // HR reads bpm.
    settings.StoreDefaultUnit("HR", "bpm");
    EXPECT_EQ(stored(HKEY_CURRENT_USER, "HR"), "bpm");

    // Changing RootKey directly makes the same pair count as not yet written.
    settings.RootKey = HKEY_LOCAL_MACHINE;
    settings.StoreDefaultUnit("HR", "bpm");
    EXPECT_EQ(stored(HKEY_LOCAL_MACHINE, "HR"), "bpm");

    MakeReadOnly(HKEY_LOCAL_MACHINE);
    // This write fails under the lock, so the pair is not remembered, and the identical store
    // after unlocking writes it.
    settings.StoreDefaultUnit("HR", "1/min");
    ASSERT_TRUE(QDir().rmdir(TRegistry::RootFileName(HKEY_LOCAL_MACHINE) + ".lock"));
    settings.StoreDefaultUnit("HR", "1/min");
    EXPECT_EQ(stored(HKEY_LOCAL_MACHINE, "HR"), "1/min");
}

// The units of an update go to the file in one write at its end, leaving the
// bytes the writes one by one leave, the last unit met for a label winning
// also over one written before the update; they count as written only once
// that write succeeded.
TEST_F(SettingsTest, UnitsOfAnUpdateReachTheFileAtItsEndAsOneByOneWould)
{
    const std::vector<std::pair<std::string, std::string>> before{{"HR", "bpm"}, {"NBP", "mmHg"}};
    const std::vector<std::pair<std::string, std::string>> pairs{
        {"HR", "bpm"},  {"SpO2", "%"}, {"hr", "/min"}, {"Gr\xE9n", "u"}, {"GR\xC9N", "v"},
        {"HR", "/min"}, {"RR", "rpm"}, {"NBP", "kPa"}, {"HR", "bpm"},    {"nbp", "mmHg"}};
    const QString file = TRegistry::RootFileName(HKEY_CURRENT_USER);
    const auto bytes = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    };
    {
        // A first object stores everything one by one; its file bytes are the reference, and the
        // file is then removed.
        TSettings one;
        for (const auto &[label, unit] : before)
            one.StoreDefaultUnit(label, unit);
        for (const auto &[label, unit] : pairs)
            one.StoreDefaultUnit(label, unit);
    }
    const std::string oneByOne = bytes();
    ASSERT_FALSE(oneByOne.empty());
    ASSERT_TRUE(QFile::remove(file));

    TSettings settings;
    for (const auto &[label, unit] : before)
        settings.StoreDefaultUnit(label, unit);
    const std::string atStart = bytes();
    // Updates nest: the inner EndUpdate writes nothing, and only the outer one writes the file.
    settings.BeginUpdate();
    settings.BeginUpdate();
    settings.StoreDefaultUnit(pairs[0].first, pairs[0].second);
    settings.EndUpdate();
    for (const auto &[label, unit] : pairs)
        settings.StoreDefaultUnit(label, unit);
    EXPECT_EQ(bytes(), atStart) << "nothing before the update ends";
    settings.EndUpdate();
    EXPECT_EQ(bytes(), oneByOne);

    const auto unitOf = [](const std::string &label) {
        TRegistry registry;
        if (!registry.OpenKeyReadOnly(std::string(SettingsKey) + "\\DefaultUnits"))
            return std::string("(no key)");
        return registry.ReadString(label);
    };
    const auto forget = [](const std::string &label) {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(std::string(SettingsKey) + "\\DefaultUnits", false));
        registry.DeleteValue(label);
    };
    // HR and NBP end with the last units met for them in pairs, bpm and mmHg, over both before and
    // the values in between.
    EXPECT_EQ(unitOf("HR"), "bpm");
    EXPECT_EQ(unitOf("NBP"), "mmHg");
    // RR is deleted from the file behind the object's back. The next store of RR writes nothing,
    // which shows the update counted RR as written.
    forget("RR");
    settings.StoreDefaultUnit("RR", "rpm");
    EXPECT_EQ(unitOf("RR"), "") << "written by the update: not again";

    // The update's write fails under the lock, so Temp is neither stored nor remembered, and the
    // plain store after unlocking writes it.
    MakeReadOnly(HKEY_CURRENT_USER);
    settings.BeginUpdate();
    settings.StoreDefaultUnit("Temp", "C");
    settings.EndUpdate();
    ASSERT_TRUE(QDir().rmdir(file + ".lock"));
    EXPECT_EQ(unitOf("Temp"), "");
    settings.StoreDefaultUnit("Temp", "C");
    EXPECT_EQ(unitOf("Temp"), "C") << "an update that failed wrote nothing";
}

TEST_F(SettingsTest, FindDefaultUnitTakesTheFirstMatch)
{
    const TParameterUnitList units{{"hr", "first"}, {"HR", "second"}};
    std::string unit;
    // Both entries match Hr without case; the first one in list order gives the unit.
    FindDefaultUnit(units, "Hr", unit);
    EXPECT_EQ(unit, "first");
}

} // namespace
