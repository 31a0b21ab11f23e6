#include "collector/support/Settings.h"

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
    RootKey = ReadRegString("HKEY") == "LOCAL_MACHINE" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    return RootKey;
}

void TSettings::WriteRootKeyChoice(HKEY root)
{
    TSettings machine(HKEY_LOCAL_MACHINE);
    machine.WriteRegString("HKEY", root == HKEY_LOCAL_MACHINE ? "LOCAL_MACHINE" : "CURRENT_USER");
}

bool TSettings::RegValueExists(const std::string &name) const
{
    try {
        TRegistry registry;
        return OpenSettings(registry, RootKey, false) && registry.ValueExists(name);
    } catch (...) {
        return false;
    }
}

bool TSettings::ReadRegBool(const std::string &name) const
{
    try {
        TRegistry registry;
        if (OpenSettings(registry, RootKey, false) && registry.ValueExists(name))
            return registry.ReadBool(name);
    } catch (...) {
    }
    return false;
}

std::string TSettings::ReadRegString(const std::string &name) const
{
    try {
        TRegistry registry;
        if (OpenSettings(registry, RootKey, false) && registry.ValueExists(name))
            return registry.ReadString(name);
    } catch (...) {
    }
    return std::string();
}

int TSettings::ReadRegInteger(const std::string &name, int defaultValue) const
{
    try {
        TRegistry registry;
        if (OpenSettings(registry, RootKey, false) && registry.ValueExists(name))
            return registry.ReadInteger(name);
    } catch (...) {
    }
    return defaultValue;
}

void TSettings::WriteRegBool(const std::string &name, bool value)
{
    try {
        TRegistry registry;
        if (OpenSettings(registry, RootKey, true))
            registry.WriteBool(name, value);
    } catch (...) {
    }
}

void TSettings::WriteRegString(const std::string &name, const std::string &value)
{
    try {
        TRegistry registry;
        if (OpenSettings(registry, RootKey, true))
            registry.WriteString(name, value);
    } catch (...) {
    }
}

void TSettings::WriteRegInteger(const std::string &name, int value)
{
    try {
        TRegistry registry;
        if (OpenSettings(registry, RootKey, true))
            registry.WriteInteger(name, value);
    } catch (...) {
    }
}

bool TSettings::ReadDataSourceIsCentralStation() const
{
    try {
        TRegistry registry;
        if (!OpenSettings(registry, RootKey, false))
            return true;
        if (registry.ValueExists("DataSourceIsCentralStation"))
            return registry.ReadBool("DataSourceIsCentralStation");
    } catch (...) {
    }
    return false;
}

bool TSettings::ReadServerAddress(bool &isAddress, std::string &text) const
{
    bool complete = true;
    try {
        TRegistry registry;
        if (!OpenSettings(registry, RootKey, false))
            return true;
        if (registry.GetDataType("IsAddress") == rdInteger)
            isAddress = registry.ReadBool("IsAddress");
        else
            complete = false;
        if (registry.GetDataType("IPString") == rdString)
            text = registry.ReadString("IPString");
        else
            complete = false;
    } catch (...) {
        complete = false;
    }
    return complete;
}

void TSettings::WriteServerAddress(bool isAddress, const std::string &text)
{
    WriteRegBool("IsAddress", isAddress);
    WriteRegString("IPString", text);
}

std::string TSettings::ReadDebugFolder() const
{
    std::string folder = ReadRegString("DebugFolder");
    if (folder.empty())
        folder = DefaultDebugFolder();
    return IncludeTrailingPathDelimiter(folder);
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
    try {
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
    } catch (...) {
    }
    return result;
}

void TSettings::LoadDefaultUnits(TParameterUnitList &units) const
{
    units.clear();
    try {
        TRegistry registry;
        if (!OpenSettings(registry, RootKey, true, DefaultUnitsKey))
            return;
        for (const std::string &name : registry.GetValueNames()) {
            if (registry.GetDataType(name) != rdString)
                continue;
            units.emplace_back(name, registry.ReadString(name));
        }
    } catch (...) {
    }
}

void TSettings::StoreDefaultUnit(const std::string &label, const std::string &unit)
{
    if (unit.empty())
        return;
    // Every value of a label comes with its unit: the registry is only
    // opened when the unit is not the one this run wrote last for it.
    auto written = std::find_if(FWrittenUnits.begin(), FWrittenUnits.end(), [&](const auto &w) {
        return w.Root == RootKey && SameRegistryName(w.Label, label);
    });
    if (written != FWrittenUnits.end() && written->Unit == unit)
        return;
    try {
        TRegistry registry;
        if (!OpenSettings(registry, RootKey, true, DefaultUnitsKey))
            return;
        registry.WriteString(label, unit);
        if (written != FWrittenUnits.end())
            written->Unit = unit;
        else
            FWrittenUnits.push_back({RootKey, label, unit});
    } catch (...) {
    }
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
