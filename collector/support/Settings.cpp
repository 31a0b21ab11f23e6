#include "collector/support/Settings.h"

#include "collector/support/Swallow.h"
#include "framework/utility/CodePage.h"
#include "platform/Paths.h"

#include <algorithm>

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
    return IncludeTrailingPathDelimiter(ExtractFileDir(qwdData)) + sub;
}

// "QWDData" of the open key, when it is there as a text.
bool ReadQwdData(const TRegistry &registry, std::string &text)
{
    if (!registry.ValueExists("QWDData") || registry.GetDataType("QWDData") != rdString)
        return false;
    text = registry.ReadString("QWDData");
    return true;
}

} // namespace

std::string DefaultDebugFolder()
{
    return QStringToCp1252(DefaultTempFolder());
}

std::string DefaultQwdFolder8()
{
    return QStringToCp1252(DefaultQwdFolder());
}

HKEY TSettings::ChooseRootKey()
{
    RootKey = HKEY_LOCAL_MACHINE;
    RootKey = Read(Setting::HKey) == "LOCAL_MACHINE" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    return RootKey;
}

void TSettings::WriteRootKeyChoice(HKEY root)
{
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

bool TSettings::OpenKey(TRegistry &registry, bool canCreate, const std::string &subkey) const
{
    return OpenSettings(registry, RootKey, canCreate, subkey);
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
        timerInterval = registry.ValueExists(Setting::TimerInterval.Name)
                            ? registry.ReadInteger(Setting::TimerInterval.Name)
                            : Setting::TimerInterval.Default;
    });
    // "Set As Default" writes what it is given: 0 would make the timeout 2
    // seconds, and every connect would be dropped before a message came.
    if (interval < 1) {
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
    Compatibility = false;
    const std::string qwd = DefaultQwdFolder8();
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
            registry.CloseKey();
            if (registry.OpenKey(DataProductGeneralKey, true) &&
                registry.GetDataType("Compatibility") == rdString)
                Compatibility = registry.ReadString("Compatibility") == "Kalvex";
        } else if (registry.OpenKey(DataProductOldFilePathsKey, true) &&
                   ReadQwdData(registry, qwdData)) {
            result = DataPathFrom(qwdData, rest);
        }
    });
    return result;
}

void TSettings::LoadDefaultUnits(TParameterUnitList &units) const
{
    units.clear();
    SwallowErrors([&] {
        TRegistry registry;
        if (!OpenSettings(registry, RootKey, true, DefaultUnitsKey))
            return;
        for (const std::string &name : registry.GetValueNames()) {
            if (registry.GetDataType(name) != rdString)
                continue;
            units.emplace_back(name, registry.ReadString(name));
        }
    });
}

void TSettings::StoreDefaultUnit(const std::string &label, const std::string &unit)
{
    if (unit.empty())
        return;
    // Every value of a label comes with its unit: the registry is only
    // opened when the unit is not the one this run wrote last for it.
    auto written = std::find_if(writtenUnits_.begin(), writtenUnits_.end(), [&](const auto &w) {
        return w.Root == RootKey && SameRegistryName(w.Label, label);
    });
    if (written != writtenUnits_.end() && written->Unit == unit)
        return;
    SwallowErrors([&] {
        TRegistry registry;
        if (!OpenSettings(registry, RootKey, true, DefaultUnitsKey))
            return;
        registry.WriteString(label, unit);
        if (written != writtenUnits_.end())
            written->Unit = unit;
        else
            writtenUnits_.push_back({RootKey, label, unit});
    });
}

void FindDefaultUnit(const TParameterUnitList &units, const std::string &label, std::string &unit)
{
    unit.clear();
    for (const TParameterUnit &pair : units) {
        if (pair.SameLabel(label)) {
            unit = pair.Unit;
            return;
        }
    }
}
