#pragma once

#include <string>

// The settings the engine reads while it runs, each at the moment it needs
// it (a dialog may change them in between), and the default units it adds.
class IEngineSettings
{
public:
    virtual ~IEngineSettings() = default;
    // The automatic start once values arrive, and hiding after it.
    virtual bool AutoStartOn() const = 0;
    virtual bool AutoHideOn() const = 0;
    virtual bool AutoCreateOn() const = 0;
    virtual bool DefaultUnitsOn() const = 0;
    virtual bool QuorvitaneSettingsOn() const = 0;
    virtual bool AutomaticOn() const = 0;
    // "DataSourceIsCentralStation", read from the registry each time.
    virtual bool ReadDataSourceIsCentralStation() const = 0;
    // "IsAddress" and "IPString"; a missing "IsAddress" selects the address.
    virtual bool ReadServerAddress(bool &isAddress, std::string &text) const = 0;
    // A (label, unit) pair met for the first time.
    virtual void StoreDefaultUnit(const std::string &label, const std::string &unit) = 0;
    // The units stored from BeginUpdate to the matching EndUpdate (they
    // nest) reach the settings file in one write, at the end; EndUpdate
    // never raises.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
};
