#pragma once

#include "collector/support/CollectLog.h"
#include "collector/support/EngineSettings.h"
#include "collector/support/ParameterUnit.h"
#include "platform/Registry.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The collector's settings key, below the chosen root.
inline constexpr char SettingsKey[] =
    "\\SOFTWARE\\Orvelund\\Lumiscan\\External Collect\\1.0\\Quorvitane";
// Subkey of the settings key: one text value per label, holding its unit.
inline constexpr char DefaultUnitsKey[] = "DefaultUnits";

// The data product's keys (read only).
inline constexpr char DataProductFilePathsKey[] =
    "\\Software\\Orvelund\\Tesselward\\2.0\\File Paths";
inline constexpr char DataProductGeneralKey[] = "\\Software\\Orvelund\\Tesselward\\2.0\\General";
inline constexpr char DataProductOldFilePathsKey[] =
    "\\Software\\Orvelund\\Tesselward\\1.0\\File Paths";
// Where the language value lives, under HKEY_CURRENT_USER.
inline constexpr char LanguageKey[] = "Software\\Orvelund\\Tesselward\\2.0\\General";

// A single value of the settings key: its name in the registry file and
// what it reads as when missing or of another kind.
struct TBoolSetting
{
    const char *Name;
    bool Default;
};
struct TIntegerSetting
{
    const char *Name;
    int Default;
};
struct TTextSetting
{
    const char *Name; // empty when missing
};
struct TNumberedSetting
{
    const char *Prefix;
    std::string operator()(const std::string &suffix) const { return Prefix + suffix; }
};

// Every single value of the settings key. Stored files depend on these
// names and kinds: change none of them.
namespace Setting {
// Always under HKEY_LOCAL_MACHINE: the root of all other settings.
inline constexpr TTextSetting HKey{"HKEY"};
inline constexpr TBoolSetting EnableLogfile{"EnableLogfile", false};
inline constexpr TTextSetting DebugFolder{"DebugFolder"};
inline constexpr TIntegerSetting ClientSocketPort{"ClientSocketPort", 13999};
inline constexpr TBoolSetting AutoHide{"AutoHide", false};
inline constexpr TBoolSetting AutoStart{"AutoStart", false};
inline constexpr TBoolSetting AutoCreate{"AutoCreate", false};
inline constexpr TBoolSetting FilterMR{"FilterMR", false};
inline constexpr TBoolSetting NoTesselward{"NoTesselward", false};
inline constexpr TBoolSetting EnableDefaultUnits{"EnableDefaultUnits", false};
inline constexpr TIntegerSetting PatientIDReduction{"PatientIDReduction", 0};
inline constexpr TIntegerSetting NrOfChars{"NrOfChars", 10};
// True when the settings key itself is missing: ReadDataSourceIsCentralStation.
inline constexpr TBoolSetting DataSourceIsCentralStation{"DataSourceIsCentralStation", false};
// Read together by ReadServerAddress.
inline constexpr TBoolSetting IsAddress{"IsAddress", false};
inline constexpr TTextSetting IPString{"IPString"};
inline constexpr TIntegerSetting Interval{"Interval", 10};
inline constexpr TIntegerSetting MedianFilterValue{"MedianFilterValue", 15};
inline constexpr TIntegerSetting TimerInterval{"TimerInterval", 1000};
inline constexpr TBoolSetting UseQuorvitaneSettings{"UseQuorvitaneSettings", false};
inline constexpr TTextSetting FilterFunction{"FilterFunction"};
inline constexpr TBoolSetting Automatic{"Automatic", true};
// Text values numbered after the prefix: "Param" + 0, 1, ... (codes of the
// excluded parameters), "Name" + a code (their labels), "Patient" + 1, 2,
// ... (the patient list).
inline constexpr TNumberedSetting Param{"Param"};
inline constexpr TNumberedSetting Name{"Name"};
inline constexpr TNumberedSetting Patient{"Patient"};
} // namespace Setting

enum class TSettingKind { Boolean, Integer, Text };

// One line of the table of settings.
struct TSettingInfo
{
    const char *Name;
    TSettingKind Kind;
    int Default;   // Booleans 0 or 1, texts 0 (empty)
    bool Numbered; // Name is the prefix of numbered text values
};

constexpr TSettingInfo SettingInfo(const TBoolSetting &s)
{
    return {s.Name, TSettingKind::Boolean, s.Default ? 1 : 0, false};
}
constexpr TSettingInfo SettingInfo(const TIntegerSetting &s)
{
    return {s.Name, TSettingKind::Integer, s.Default, false};
}
constexpr TSettingInfo SettingInfo(const TTextSetting &s)
{
    return {s.Name, TSettingKind::Text, 0, false};
}
constexpr TSettingInfo SettingInfo(const TNumberedSetting &s)
{
    return {s.Prefix, TSettingKind::Text, 0, true};
}

// The table of every setting above, in that order.
inline constexpr TSettingInfo SettingTable[] = {
    SettingInfo(Setting::HKey),
    SettingInfo(Setting::EnableLogfile),
    SettingInfo(Setting::DebugFolder),
    SettingInfo(Setting::ClientSocketPort),
    SettingInfo(Setting::AutoHide),
    SettingInfo(Setting::AutoStart),
    SettingInfo(Setting::AutoCreate),
    SettingInfo(Setting::FilterMR),
    SettingInfo(Setting::NoTesselward),
    SettingInfo(Setting::EnableDefaultUnits),
    SettingInfo(Setting::PatientIDReduction),
    SettingInfo(Setting::NrOfChars),
    SettingInfo(Setting::DataSourceIsCentralStation),
    SettingInfo(Setting::IsAddress),
    SettingInfo(Setting::IPString),
    SettingInfo(Setting::Interval),
    SettingInfo(Setting::MedianFilterValue),
    SettingInfo(Setting::TimerInterval),
    SettingInfo(Setting::UseQuorvitaneSettings),
    SettingInfo(Setting::FilterFunction),
    SettingInfo(Setting::Automatic),
    SettingInfo(Setting::Param),
    SettingInfo(Setting::Name),
    SettingInfo(Setting::Patient),
};

// One excluded parameter as the settings key holds it.
struct TExcludedSetting
{
    int Code = 0;
    std::string LongName;
};

// The hidden filter-function choice of a "FilterFunction" text: 0 Average,
// 1 Median, 2 Momentary.
int FilterFunctionIndex(const std::string &value);

// What the collector tells of a settings file that does not read as the
// format says: the file, the first line it cannot read, and that the file
// is kept as it stands (for a UTF-16 one: that changes are not saved to it).
std::string SettingsFileNotice(const TRegistryFileFault &fault);

// The user's own state folder for the program, ending in "/": the debug
// folder when "DebugFolder" is missing or empty.
std::string DefaultDebugFolder();
// The data product's folder when its "QWDData" is missing, ending in "/".
std::string DefaultQwdFolder8();

// The collector's settings: single values of the settings key under
// RootKey, and the values the running program goes by. Each routine opens
// the key anew and never raises: reads give the default for a missing value
// or one of another kind, failed writes are dropped.
class TSettings : public IEngineSettings
{
public:
    explicit TSettings(HKEY rootKey = HKEY_CURRENT_USER) : RootKey(rootKey) {}

    HKEY RootKey;

    // Reads "HKEY" under HKEY_LOCAL_MACHINE: exactly "LOCAL_MACHINE" selects
    // HKEY_LOCAL_MACHINE, anything else HKEY_CURRENT_USER. Sets RootKey.
    HKEY ChooseRootKey();
    // Writes "HKEY" under HKEY_LOCAL_MACHINE ("LOCAL_MACHINE" or
    // "CURRENT_USER"); the caller then switches RootKey.
    static void WriteRootKeyChoice(HKEY root);

    bool RegValueExists(const std::string &name) const;
    bool ReadRegBool(const std::string &name) const;
    std::string ReadRegString(const std::string &name) const;
    int ReadRegInteger(const std::string &name, int defaultValue) const;
    void WriteRegBool(const std::string &name, bool value);
    void WriteRegString(const std::string &name, const std::string &value);
    void WriteRegInteger(const std::string &name, int value);

    // The same by the table: a missing value or one of another kind reads
    // as the setting's default.
    bool Read(const TBoolSetting &setting) const;
    int Read(const TIntegerSetting &setting) const;
    std::string Read(const TTextSetting &setting) const;
    void Write(const TBoolSetting &setting, bool value);
    void Write(const TIntegerSetting &setting, int value);
    void Write(const TTextSetting &setting, const std::string &value);

    // "DataSourceIsCentralStation"; True when the settings key is missing.
    bool ReadDataSourceIsCentralStation() const override;
    // Each of "IsAddress" and "IPString" that exists is returned; a missing
    // one leaves its argument alone and makes the result False.
    bool ReadServerAddress(bool &isAddress, std::string &text) const override;
    void WriteServerAddress(bool isAddress, const std::string &text);

    // The excluded parameters: "Param" + 0, 1, ... (read while they exist)
    // hold the codes, as decimal text, "Name" + a code's text its long name;
    // "FilterFunction" and "Automatic" travel with them. Appends what it
    // reads to `entries`. A failure (a code that is no number, a value of
    // another kind) ends the reading where it happens: the entries read so
    // far stay, `filterFunction` and `automatic` keep their values, and the
    // result is false.
    bool ReadExcludedParameters(std::vector<TExcludedSetting> &entries, int &filterFunction,
                                bool &automatic) const;
    // Replaces every value whose name begins with "Param" or "Name"
    // (case-sensitive) by the entries, and writes "Automatic"; errors are
    // dropped.
    void WriteExcludedParameters(const std::vector<TExcludedSetting> &entries,
                                 bool automatic) const;

    // The patient list: the texts of the values "Patient" + digits, in the
    // order the file holds them. The key is created when missing; false,
    // with nothing read, when it cannot be, or when an entry is no text.
    bool ReadPatientEntries(std::vector<std::string> &texts) const;
    // Replaces every patient entry by "Patient" + 1, 2, ... holding `texts`,
    // in one rewrite of the settings file; an entry that cannot be written
    // is passed over. False when the key cannot be opened or the rewrite
    // fails (nothing of it reached the file).
    bool WritePatientEntries(const std::vector<std::string> &texts) const;
    // "Patient" followed by decimal digits only, compared as the registry
    // compares names.
    static bool IsPatientEntryName(const std::string &name);

    // The first showing's interval settings. Returns "Interval": its default
    // when missing or when the key cannot be opened, and for a stored value
    // below 1 second, which `log` is told. "MedianFilterValue" replaces
    // MedianFilterValue only when present; `timerInterval` takes
    // "TimerInterval" (its default when missing) only when the key opened.
    // An error ends the reading with what was read so far.
    int ReadIntervalSettings(int &timerInterval, ICollectLog &log);

    // "DebugFolder", the default when empty, always ending in "/".
    std::string ReadDebugFolder() const;

    // The data folder for `sub` ("DATA/"), from the data product's
    // "QWDData"; sets Compatibility. Its keys are made empty when missing;
    // the old key serves only when the current one cannot be made.
    std::string GetDataPath(const std::string &sub);
    // The data product's folder naming mode ("Compatibility" is "Kalvex").
    bool Compatibility = true;

    // The values the running program goes by. They change when a dialog is
    // accepted, not when the registry does: a value the dialog writes for
    // the next start (AutoHide, AutoStart, NoTesselward) stays as read.
    // The engine sees them through IEngineSettings.
    bool AutoStartOn() const override { return AutoStart; }
    bool AutoHideOn() const override { return AutoHide; }
    bool AutoCreateOn() const override { return AutoCreate; }
    bool DefaultUnitsOn() const override { return EnableDefaultUnits; }
    bool QuorvitaneSettingsOn() const override { return UseQuorvitaneSettings; }
    bool AutomaticOn() const override { return Automatic; }

    // The start-up's own values, before a setting is read: FilterMR is True
    // until the start-up reads it, Automatic False until the first showing
    // reads it (and after a failed read), MedianFilterValue 15 until the
    // first showing finds it. A missing value then gives the table's default.
    // The filter function is Median until the first showing reads it.
    static constexpr bool StartUpFilterMR = true;
    static constexpr bool StartUpAutomatic = false;
    static constexpr int StartUpMedianFilterValue = 15;
    static constexpr int StartUpFilterFunction = 1;

    // Read by ReadStartUpValues:
    bool FilterMR = StartUpFilterMR;
    bool AutoHide = false;
    bool AutoStart = false;
    bool AutoCreate = false;
    bool NoTesselward = false;
    bool EnableDefaultUnits = false;
    bool UseQuorvitaneSettings = false;
    int PatientIDReduction = Setting::PatientIDReduction.Default;
    int NrOfChars = Setting::NrOfChars.Default;
    int ClientSocketPort = Setting::ClientSocketPort.Default;
    std::string DebugFolder; // ends in "/"
    // Read at the first showing, with the excluded parameters and the
    // interval:
    bool Automatic = StartUpAutomatic;
    int MedianFilterValue = StartUpMedianFilterValue;
    int FilterFunction = StartUpFilterFunction; // 0 Average, 1 Median, 2 Momentary

    // Reads the start-up values above under RootKey.
    void ReadStartUpValues();

    // Fills `units` from the "DefaultUnits" subkey.
    void LoadDefaultUnits(TParameterUnitList &units) const;
    // Remembers `unit` for `label`; the list in memory is not changed. The
    // unit this object last wrote for the label is not written again. Within
    // an update the units go to the file together when it ends, as writing
    // them one by one would leave it (the last unit met for a label wins);
    // they count as written only once that succeeded, else they are written
    // again at their next value.
    void StoreDefaultUnit(const std::string &label, const std::string &unit) override;
    void BeginUpdate() override;
    void EndUpdate() override;

private:
    // The root and the label as the registry folds names.
    const std::string &UnitKey(const std::string &label) const;
    mutable std::string unitKey_;
    void CommitUnits();

    // The unit last written for each label, by UnitKey.
    std::unordered_map<std::string, std::string> writtenUnits_;
    // The open update's accessor and what it wrote, once the first unit of
    // the update is to be written.
    int updateDepth_ = 0;
    std::unique_ptr<TRegistry> unitUpdate_;
    HKEY unitUpdateRoot_ = HKEY_CURRENT_USER;
    std::unordered_map<std::string, std::string> pendingUnits_;
};

// The unit of the first pair whose label equals `label` ignoring case;
// empty when none.
void FindDefaultUnit(const TParameterUnitList &units, const std::string &label, std::string &unit);
