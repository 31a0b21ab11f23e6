#pragma once

#include "collector/model/ParameterUnit.h"
#include "platform/Registry.h"

#include <string>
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

// Defaults of the integer settings (a missing Boolean is False, a missing
// text empty, "Automatic" aside, which is True when missing).
inline constexpr int DefaultClientSocketPort = 13999;
inline constexpr int DefaultPatientIDReduction = 0;
inline constexpr int DefaultNrOfChars = 10;
inline constexpr int DefaultInterval = 10;
inline constexpr int DefaultMedianFilterValue = 15;
inline constexpr int DefaultTimerInterval = 1000;

// "C:\TEMP\" of the design: the system's temporary folder, ending in "/".
std::string DefaultDebugFolder();
// "C:\QWD\" of the design, ending in "/".
std::string DefaultQwdFolder8();

// The collector's settings: single values of the settings key under
// RootKey. Each routine opens the key anew and never raises: reads give the
// default for a missing value or one of another kind, failed writes are
// dropped.
class TSettings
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

    // "DataSourceIsCentralStation"; True when the settings key is missing.
    bool ReadDataSourceIsCentralStation() const;
    // Each of "IsAddress" and "IPString" that exists is returned; a missing
    // one leaves its argument alone and makes the result False.
    bool ReadServerAddress(bool &isAddress, std::string &text) const;
    void WriteServerAddress(bool isAddress, const std::string &text);

    // "DebugFolder", the default when empty, always ending in "/".
    std::string ReadDebugFolder() const;

    // The data folder for `sub` ("DATA/"), from the data product's
    // "QWDData"; sets Compatibility.
    std::string GetDataPath(const std::string &sub);
    // The data product's folder naming mode ("Compatibility" is "Kalvex").
    bool Compatibility = true;

    // Fills `units` from the "DefaultUnits" subkey.
    void LoadDefaultUnits(TParameterUnitList &units) const;
    // Remembers `unit` for `label`; the list in memory is not changed. The
    // unit this object last wrote for the label is not written again.
    void StoreDefaultUnit(const std::string &label, const std::string &unit);

private:
    struct TWrittenUnit
    {
        HKEY Root;
        std::string Label;
        std::string Unit;
    };
    std::vector<TWrittenUnit> FWrittenUnits;
};

// The unit of the first pair whose label equals `label` ignoring case;
// empty when none.
void FindDefaultUnit(const TParameterUnitList &units, const std::string &label, std::string &unit);
