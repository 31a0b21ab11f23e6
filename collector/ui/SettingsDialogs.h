#pragma once

#include "collector/model/Parameters.h"
#include "platform/Registry.h"

class TCollectEngine;

// What the three settings dialogs read and change of the main form: the
// engine, through which alone they reach the collector's state (the clock,
// the shared fields, the links), and what the form itself holds. The main
// form implements it with a few lines; tests use a fake with an engine of
// its own.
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
    virtual TParamConnectionList &ExcludedParameters() = 0;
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

// The main form's buttons "Params...", "Interval..." and "Server": each
// creates its dialog, shows it modally, applies the result and frees it.
// While one of a kind is open, pressing its button again does nothing.
// Errors pass out after the dialog has been freed.
void btnParametersClick(TCollectFormAccess &form);
void btnIntervalClick(TCollectFormAccess &form);
void btnServerSelectClick(TCollectFormAccess &form);
