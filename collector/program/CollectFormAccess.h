#pragma once

#include "collector/model/Parameters.h"
#include "platform/Registry.h"

class TCollectEngine;

// What the three settings dialogs read and change of the main form: the
// engine, through which alone they reach the collector's state (the clock,
// the shared fields, the links), and what the program holds besides. The
// program object implements it; tests use a fake with an engine of its own.
class TCollectFormAccess
{
public:
    virtual ~TCollectFormAccess() = default;

    virtual TCollectEngine &Engine() = 0;

    // The root the settings are read and written under.
    virtual HKEY RootKey() const = 0;
    virtual void SetRootKey(HKEY root) = 0;

    // Parameter selection.
    virtual TParameters &ParameterTable() = 0;
    virtual TParamConnectionList &ExcludedParameterList() = 0;
    virtual bool Automatic() const = 0;
    virtual void SetAutomatic(bool automatic) = 0;

    // Collect interval.
    virtual bool UseQuorvitaneSettings() const = 0;
    virtual void SetUseQuorvitaneSettings(bool use) = 0;
    // Twice the median filter value, in seconds.
    virtual int MinimumInterval() const = 0;

    // Server settings.
    virtual void StopTimer() = 0;  // Timer1
    virtual void StartTimer() = 0; // Timer1
    virtual void SetFilterMR(bool filter) = 0;
    virtual void SetEnableDefaultUnits(bool enable) = 0;
    virtual void SetAutoCreate(bool autoCreate) = 0;
    virtual void SetPatientIDReduction(int reduction) = 0;
    virtual void SetNrOfChars(int count) = 0;
};
