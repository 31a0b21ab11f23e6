/*
 * Reads and writes the collector's settings as registry values below SettingsKey under RootKey.
 * Each routine opens its own TRegistry inside SwallowErrors, so an exception becomes a default, a
 * false result or a dropped write. The numbered families Param/Name and Patient have routines that
 * list, delete and renumber their values. Default units are written one at a time, or between
 * BeginUpdate and the outermost EndUpdate through one registry update that CommitUnits ends;
 * writtenUnits_ remembers what reached the file so that repeats are skipped.
 */
#include "collector/support/Settings.h"

#include "collector/support/Swallow.h"
#include "framework/utility/CodePage.h"
#include "platform/Paths.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace {

// A registry accessor on the settings key (or one of its subkeys).
bool OpenSettings(TRegistry &registry, HKEY root, bool canCreate, const std::string &subkey = {})
{
    registry.SetRootKey(root);
    std::string key = SettingsKey;
    if (!subkey.empty())
        key += "\\" + subkey;
    return registry.OpenKey(key, canCreate);
}

// A single value of the settings key; `value` when it is missing, of
// another kind or cannot be read.
template <class T, class Read> T ReadValue(HKEY root, const char *name, T value, Read read)
{
    // A read that raises never reaches the assignment, so the default passed in comes back; `read`
    // is a TRegistry member such as ReadBool.
    SwallowErrors([&] {
        TRegistry registry;
        if (OpenSettings(registry, root, false) && registry.ValueExists(name))
            value = (registry.*read)(name);
    });
    return value;
}

// Writes into the settings key, created when missing; a failure is dropped.
template <class Write> void WriteValue(HKEY root, Write write)
{
    SwallowErrors([&] {
        TRegistry registry;
        if (OpenSettings(registry, root, true))
            write(registry);
    });
}

// The data folder from a "QWDData" text: its folder part, "/", then `sub`.
std::string DataPathFrom(const std::string &qwdData, const std::string &sub)
{
    // For example, "D:/Prod/qwd.dat" with sub "DATA/" gives "D:/Prod/DATA/".
    return IncludeTrailingPathDelimiter(ExtractFileDir(qwdData)) + sub;
}

// "QWDData" of the open key, when it is there as a text.
bool ReadQwdData(const TRegistry &registry, std::string &text)
{
    // A value of another kind returns false like a missing one, so the caller keeps the path it
    // had.
    if (!registry.ValueExists("QWDData") || registry.GetDataType("QWDData") != rdString)
        return false;
    text = registry.ReadString("QWDData");
    return true;
}

std::string Upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A decimal integer of 32 bits, blanks allowed in front; anything else
// raises, which ends the reading of the excluded parameters.
int DecimalInteger(const std::string &text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    // std::from_chars accepts a leading '-' but not '+', so one '+' is skipped here: "  +42" reads
    // as 42.
    if (i < text.size() && text[i] == '+')
        ++i;
    int value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data() + i, end, value);
    // An empty, all-blank or lone "+" text raises through i == text.size(). Anything behind the
    // digits, such as "42x", raises through ptr != end, and no digits or a value beyond int raise
    // through ec.
    if (ec != std::errc() || ptr != end || i == text.size())
        throw ERegistryException("'" + text + "' is not a valid integer value");
    return value;
}

bool StartsWith(const std::string &s, const char *prefix)
{
    // rfind from position 0 can only match at the start, which makes this a case-sensitive prefix
    // test.
    return s.rfind(prefix, 0) == 0;
}

std::vector<std::string> PatientEntryNames(const TRegistry &registry)
{
    std::vector<std::string> names;
    for (const std::string &name : registry.GetValueNames())
        if (TSettings::IsPatientEntryName(name))
            names.push_back(name);
    return names;
}

} // namespace

int FilterFunctionIndex(const std::string &value)
{
    // Tested in this order: only "average" in any case gives 0, any text holding "moment" (such as
    // "Momentary") gives 2, and everything else, the empty text too, gives 1.
    const std::string upper = Upper(value);
    if (upper == "AVERAGE")
        return 0;
    if (upper.find("MOMENT") != std::string::npos)
        return 2;
    return 1;
}

std::string SettingsFileNotice(const TRegistryFileFault &fault)
{
    const std::string file = "Settings file \"" + QStringToCp1252(fault.FileName) + "\"";
    const std::string line = "line " + std::to_string(fault.Line > 0 ? fault.Line : 1);
    const std::string kept = " cannot be read (kept as it stands; what it holds reads as missing)";
    switch (fault.Kind) {
    case TRegistryFileFault::Empty:
        return file + " is empty: no registry-export header on line 1 (every setting in it "
                      "reads as missing)";
    case TRegistryFileFault::Utf16:
        return file + " is UTF-16, but settings files are read as UTF-8: " + line +
               " cannot be read (kept as it stands; what it holds reads as missing, and changes "
               "are not saved to it until it is saved as UTF-8)";
    case TRegistryFileFault::NoHeader:
        if (fault.Line == 0)
            return file + " has no registry-export header on line 1 (its lines are kept and "
                          "read; the next write adds the header)";
        return file + " has no registry-export header, and " + line + kept;
    case TRegistryFileFault::UnreadableLine:
        // Falls through to the common notice below.
        break;
    }
    return file + ": " + line + kept;
}

std::string DefaultDebugFolder()
{
    return QStringToCp1252(DefaultLogFolder());
}

std::string DefaultQwdFolder8()
{
    return QStringToCp1252(DefaultQwdFolder());
}

HKEY TSettings::ChooseRootKey()
{
    // Read opens the key under RootKey, so RootKey is set to HKEY_LOCAL_MACHINE first to find
    // "HKEY" there; a missing or unreadable value reads empty and so chooses HKEY_CURRENT_USER.
    RootKey = HKEY_LOCAL_MACHINE;
    RootKey = Read(Setting::HKey) == "LOCAL_MACHINE" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    return RootKey;
}

void TSettings::WriteRootKeyChoice(HKEY root)
{
    // A separate object on HKEY_LOCAL_MACHINE, because "HKEY" lives there whatever root the
    // settings use.
    TSettings machine(HKEY_LOCAL_MACHINE);
    machine.Write(Setting::HKey, root == HKEY_LOCAL_MACHINE ? "LOCAL_MACHINE" : "CURRENT_USER");
}

bool TSettings::RegValueExists(const std::string &name) const
{
    bool exists = false;
    SwallowErrors([&] {
        TRegistry registry;
        exists = OpenSettings(registry, RootKey, false) && registry.ValueExists(name);
    });
    return exists;
}

bool TSettings::ReadRegBool(const std::string &name) const
{
    // Lets ad-hoc names be read like table settings, with a default of False.
    return Read(TBoolSetting{name.c_str(), false});
}

std::string TSettings::ReadRegString(const std::string &name) const
{
    return Read(TTextSetting{name.c_str()});
}

int TSettings::ReadRegInteger(const std::string &name, int defaultValue) const
{
    return Read(TIntegerSetting{name.c_str(), defaultValue});
}

void TSettings::WriteRegBool(const std::string &name, bool value)
{
    Write(TBoolSetting{name.c_str(), false}, value);
}

void TSettings::WriteRegString(const std::string &name, const std::string &value)
{
    Write(TTextSetting{name.c_str()}, value);
}

void TSettings::WriteRegInteger(const std::string &name, int value)
{
    Write(TIntegerSetting{name.c_str(), 0}, value);
}

bool TSettings::Read(const TBoolSetting &setting) const
{
    return ReadValue(RootKey, setting.Name, setting.Default, &TRegistry::ReadBool);
}

int TSettings::Read(const TIntegerSetting &setting) const
{
    return ReadValue(RootKey, setting.Name, setting.Default, &TRegistry::ReadInteger);
}

std::string TSettings::Read(const TTextSetting &setting) const
{
    return ReadValue(RootKey, setting.Name, std::string(), &TRegistry::ReadString);
}

void TSettings::Write(const TBoolSetting &setting, bool value)
{
    WriteValue(RootKey, [&](TRegistry &registry) { registry.WriteBool(setting.Name, value); });
}

void TSettings::Write(const TIntegerSetting &setting, int value)
{
    WriteValue(RootKey, [&](TRegistry &registry) { registry.WriteInteger(setting.Name, value); });
}

void TSettings::Write(const TTextSetting &setting, const std::string &value)
{
    WriteValue(RootKey, [&](TRegistry &registry) { registry.WriteString(setting.Name, value); });
}

bool TSettings::ReadDataSourceIsCentralStation() const
{
    bool centralStation = false;
    SwallowErrors([&] {
        TRegistry registry;
        // True only when the key cannot be opened; a missing value under an existing key, or an
        // error, gives False.
        if (!OpenSettings(registry, RootKey, false))
            centralStation = true;
        else if (registry.ValueExists(Setting::DataSourceIsCentralStation.Name))
            centralStation = registry.ReadBool(Setting::DataSourceIsCentralStation.Name);
    });
    return centralStation;
}

bool TSettings::ReadServerAddress(bool &isAddress, std::string &text) const
{
    bool complete = true;
    const bool read = SwallowErrors([&] {
        TRegistry registry;
        if (!OpenSettings(registry, RootKey, false))
            return;
        // A value of another kind counts as missing: the argument keeps its value and complete
        // turns false.
        if (registry.GetDataType(Setting::IsAddress.Name) == rdInteger)
            isAddress = registry.ReadBool(Setting::IsAddress.Name);
        else
            complete = false;
        if (registry.GetDataType(Setting::IPString.Name) == rdString)
            text = registry.ReadString(Setting::IPString.Name);
        else
            complete = false;
    });
    return complete && read;
}

void TSettings::WriteServerAddress(bool isAddress, const std::string &text)
{
    Write(Setting::IsAddress, isAddress);
    Write(Setting::IPString, text);
}

bool TSettings::ReadExcludedParameters(std::vector<TExcludedSetting> &entries, int &filterFunction,
                                       bool &automatic) const
{
    return SwallowErrors([&] {
        TRegistry registry;
        if (!OpenSettings(registry, RootKey, true))
            return;
        // Numbering ends at the first missing index, so Param0, Param1 and Param3 give two
        // entries.
        for (int i = 0;; ++i) {
            const std::string name = Setting::Param(std::to_string(i));
            if (!registry.ValueExists(name))
                break;
            std::string text;
            int code = 0;
            // An integer value is turned to text to find its name. A text value must parse through
            // DecimalInteger, whose raise ends the loop and makes the result false.
            if (registry.GetDataType(name) == rdInteger) {
                code = registry.ReadInteger(name);
                text = std::to_string(code);
            } else {
                text = registry.ReadString(name);
                code = DecimalInteger(text);
            }
            // The name is looked up by the text as stored, so a Param0 of " 42" looks for "Name
            // 42", not "Name42".
            entries.push_back({code, registry.ReadString(Setting::Name(text))});
        }
        // Read only after the loop, so a raise inside it leaves filterFunction and automatic
        // untouched.
        filterFunction = FilterFunctionIndex(registry.ReadString(Setting::FilterFunction.Name));
        automatic = registry.ValueExists(Setting::Automatic.Name)
                        ? registry.ReadBool(Setting::Automatic.Name)
                        : Setting::Automatic.Default;
    });
}

void TSettings::WriteExcludedParameters(const std::vector<TExcludedSetting> &entries,
                                        bool automatic) const
{
    SwallowErrors([&] {
        TRegistry registry;
        if (!OpenSettings(registry, RootKey, true))
            return;
        // Every old Param and Name value goes first: reading runs until a gap, so higher indices
        // left from a longer list would otherwise be read back.
        for (const std::string &name : registry.GetValueNames())
            if (StartsWith(name, Setting::Param.Prefix) || StartsWith(name, Setting::Name.Prefix))
                registry.DeleteValue(name);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string code = std::to_string(entries[i].Code);
            // Each name is written under "Name" plus the code's text, which is what
            // ReadExcludedParameters looks up; two entries with the same code share one Name
            // value, and the later one wins.
            registry.WriteString(Setting::Param(std::to_string(i)), code);
            registry.WriteString(Setting::Name(code), entries[i].LongName);
        }
        // FilterFunction is not written here.
        registry.WriteBool(Setting::Automatic.Name, automatic);
    });
}

bool TSettings::ReadPatientEntries(std::vector<std::string> &texts) const
{
    std::vector<std::string> read;
    const bool done = SwallowErrors([&] {
        TRegistry registry;
        // Raised rather than returned, so done turns false and texts is left as it was.
        if (!OpenSettings(registry, RootKey, true))
            throw ERegistryException("settings key not opened");
        for (const std::string &name : PatientEntryNames(registry))
            read.push_back(registry.ReadString(name));
    });
    // Only a complete read replaces texts; a failure part-way leaves the caller's list unchanged.
    if (done)
        texts = std::move(read);
    return done;
}

bool TSettings::WritePatientEntries(const std::vector<std::string> &texts) const
{
    bool written = false;
    SwallowErrors([&] {
        TRegistry registry;
        if (!OpenSettings(registry, RootKey, true))
            return;
        // The whole list in one rewrite of the settings file.
        registry.BeginUpdate();
        // Every old patient value goes first, so a shorter list leaves no stale higher numbers.
        for (const std::string &name : PatientEntryNames(registry))
            registry.DeleteValue(name);
        for (std::size_t i = 0; i < texts.size(); ++i)
            SwallowErrors(
                [&] { registry.WriteString(Setting::Patient(std::to_string(i + 1)), texts[i]); });
        // A failed rewrite loses the update's writes: not written.
        written = registry.EndUpdate();
    });
    return written;
}

bool TSettings::IsPatientEntryName(const std::string &name)
{
    const std::string prefix = Setting::Patient.Prefix;
    // A name no longer than the prefix fails, so "Patient" alone is no entry; "Patient12" counts,
    // "Patient1a" does not.
    if (name.size() <= prefix.size() || !SameRegistryName(name.substr(0, prefix.size()), prefix))
        return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

int TSettings::ReadIntervalSettings(int &timerInterval, ICollectLog &log)
{
    int interval = Setting::Interval.Default;
    // An error ends the reading: what was read so far stays.
    SwallowErrors([&] {
        TRegistry registry;
        if (!OpenSettings(registry, RootKey, false))
            return;
        if (registry.ValueExists(Setting::Interval.Name))
            interval = registry.ReadInteger(Setting::Interval.Name);
        if (registry.ValueExists(Setting::MedianFilterValue.Name))
            MedianFilterValue = registry.ReadInteger(Setting::MedianFilterValue.Name);
        // timerInterval is assigned only here, so when the key cannot be opened it keeps the
        // caller's value.
        timerInterval = registry.ValueExists(Setting::TimerInterval.Name)
                            ? registry.ReadInteger(Setting::TimerInterval.Name)
                            : Setting::TimerInterval.Default;
    });
    // "Set As Default" writes what it is given: 0 would make the timeout 2
    // seconds, and every connect would be dropped before a message came.
    if (interval < 1) {
        // For example, a stored 0 logs "Stored interval 0 below 1 second: 10 used" and returns 10;
        // negative values are handled the same way.
        log.WriteToLog("Stored interval " + std::to_string(interval) +
                       " below 1 second: " + std::to_string(Setting::Interval.Default) + " used");
        interval = Setting::Interval.Default;
    }
    return interval;
}

std::string TSettings::ReadDebugFolder() const
{
    std::string folder = Read(Setting::DebugFolder);
    if (folder.empty())
        folder = DefaultDebugFolder();
    return IncludeTrailingPathDelimiter(folder);
}

void TSettings::ReadStartUpValues()
{
    // Each read opens the key anew, and a missing value takes the table's default, so FilterMR,
    // True until now, reads False when it is not stored.
    DebugFolder = ReadDebugFolder();
    ClientSocketPort = Read(Setting::ClientSocketPort);
    UseQuorvitaneSettings = Read(Setting::UseQuorvitaneSettings);
    AutoHide = Read(Setting::AutoHide);
    AutoStart = Read(Setting::AutoStart);
    AutoCreate = Read(Setting::AutoCreate);
    FilterMR = Read(Setting::FilterMR);
    NoTesselward = Read(Setting::NoTesselward);
    EnableDefaultUnits = Read(Setting::EnableDefaultUnits);
    PatientIDReduction = Read(Setting::PatientIDReduction);
    NrOfChars = Read(Setting::NrOfChars);
}

std::string TSettings::GetDataPath(const std::string &sub)
{
    std::string rest = sub;
    // Cleared first: only a "Compatibility" of exactly "Kalvex" under the general key sets it
    // again.
    Compatibility = false;
    const std::string qwd = DefaultQwdFolder8();
    // A sub that already starts with the default folder has that head cut so it is not doubled:
    // with "C:/Q/", "C:/Q/DATA/" becomes "DATA/" and the result stays "C:/Q/DATA/".
    if (rest.find(qwd) != std::string::npos)
        rest.erase(0, qwd.size());
    std::string result = qwd + rest;
    // A value of another kind counts as missing: the data path must not stop
    // the start-up.
    SwallowErrors([&] {
        TRegistry registry;
        registry.SetRootKey(RootKey);
        std::string qwdData;
        if (registry.OpenKey(DataProductFilePathsKey, true)) {
            if (ReadQwdData(registry, qwdData))
                result = DataPathFrom(qwdData, rest);
            // The general key is opened only on this branch, so the old-key path never sets
            // Compatibility.
            registry.CloseKey();
            if (registry.OpenKey(DataProductGeneralKey, true) &&
                registry.GetDataType("Compatibility") == rdString)
                Compatibility = registry.ReadString("Compatibility") == "Kalvex";
        } else {
            // Only a key that cannot be made sends the look to the old one;
            // a missing key is made empty, which gives the default.
            if (registry.OpenKey(DataProductOldFilePathsKey, true) &&
                ReadQwdData(registry, qwdData))
                result = DataPathFrom(qwdData, rest);
        }
    });
    return result;
}

void TSettings::LoadDefaultUnits(TParameterUnitList &units) const
{
    // Cleared first, so a key that cannot be opened gives an empty list; an error part-way keeps
    // the pairs read so far.
    units.clear();
    SwallowErrors([&] {
        TRegistry registry;
        if (!OpenSettings(registry, RootKey, true, DefaultUnitsKey))
            return;
        for (const std::string &name : registry.GetValueNames()) {
            // A value of another kind is passed over; the value's name serves as the label.
            if (registry.GetDataType(name) != rdString)
                continue;
            units.emplace_back(name, registry.ReadString(name));
        }
    });
}

const std::string &TSettings::UnitKey(const std::string &label) const
{
    // Asked for at every value with a unit: made in memory used again.
    unitKey_.assign(std::to_string(static_cast<std::uint32_t>(RootKey)));
    unitKey_ += ':';
    AppendFoldedRegistryName(unitKey_, label);
    return unitKey_;
}

void TSettings::StoreDefaultUnit(const std::string &label, const std::string &unit)
{
    // An empty unit is never stored.
    if (unit.empty())
        return;
    // Every value of a label comes with its unit: the registry is only
    // opened when the unit is not the one this run wrote last for it.
    const std::string &key = UnitKey(label);
    if (updateDepth_ > 0) {
        // Within an update the unit it holds for the label is the one the
        // file will have: another one met later must replace it, even the
        // unit written before the update.
        if (unitUpdate_ && unitUpdateRoot_ != RootKey)
            CommitUnits();
        const auto pending = pendingUnits_.find(key);
        // The pending unit is checked before the written one. For example, with "bpm" written and
        // "/min" pending, a later "bpm" is written again, or the file would end with "/min".
        const std::string *last = nullptr;
        if (pending != pendingUnits_.end()) {
            last = &pending->second;
        } else if (const auto written = writtenUnits_.find(key); written != writtenUnits_.end()) {
            last = &written->second;
        }
        if (last && *last == unit)
            return;
        SwallowErrors([&] {
            if (!unitUpdate_) {
                // The key too is made by the update's one write.
                auto registry = std::make_unique<TRegistry>();
                registry->SetRootKey(RootKey);
                // BeginUpdate comes before OpenKey so that creating the key is part of the
                // update's one write. If the key cannot be opened the accessor is dropped, and the
                // next unit tries again.
                registry->BeginUpdate();
                if (!registry->OpenKey(std::string(SettingsKey) + "\\" + DefaultUnitsKey, true))
                    return;
                unitUpdate_ = std::move(registry);
                unitUpdateRoot_ = RootKey;
            }
            unitUpdate_->WriteString(label, unit);
            pendingUnits_[key] = unit;
        });
        return;
    }
    const auto written = writtenUnits_.find(key);
    if (written != writtenUnits_.end() && written->second == unit)
        return;
    SwallowErrors([&] {
        TRegistry registry;
        if (!OpenSettings(registry, RootKey, true, DefaultUnitsKey))
            return;
        registry.WriteString(label, unit);
        // Remembered only after the write did not raise, so a failed write is tried again at the
        // label's next value.
        writtenUnits_[key] = unit;
    });
}

void TSettings::BeginUpdate()
{
    ++updateDepth_;
}

void TSettings::EndUpdate()
{
    // An EndUpdate with no open update is ignored, and only the outermost one commits.
    if (updateDepth_ == 0 || --updateDepth_ > 0)
        return;
    CommitUnits();
}

void TSettings::CommitUnits()
{
    // Both are taken first, so the next update starts empty whatever happens below; without an
    // accessor nothing is pending.
    const std::unique_ptr<TRegistry> registry = std::move(unitUpdate_);
    std::unordered_map<std::string, std::string> pending;
    pending.swap(pendingUnits_);
    if (!registry)
        return;
    bool committed = false;
    SwallowErrors([&] { committed = registry->EndUpdate(); });
    // A rewrite that did not reach the file wrote nothing: each unit is
    // written again at its next value.
    if (!committed)
        return;
    for (auto &[key, unit] : pending)
        writtenUnits_[key] = std::move(unit);
}

void FindDefaultUnit(const TParameterUnitList &units, const std::string &label, std::string &unit)
{
    // Cleared first, so no match gives an empty unit. The first pair whose label matches ignoring
    // case wins, like TDefaultUnits::UnitOf but found by a linear scan.
    unit.clear();
    for (const TParameterUnit &pair : units) {
        if (pair.SameLabel(label)) {
            unit = pair.Unit;
            return;
        }
    }
}
