#pragma once

#include "collector/EngineState.h"
#include "collector/Parameters.h"
#include "platform/Registry.h"

// What the three settings dialogs read and change of the main form. The
// main form implements it with a few lines over its own fields; tests use
// a fake.
class TCollectFormAccess
{
public:
    virtual ~TCollectFormAccess() = default;

    // The root the settings are read and written under.
    virtual HKEY RootKey() const = 0;
    virtual void SetRootKey(HKEY root) = 0;

    // Parameter selection.
    virtual TParameters &ParameterTable() = 0;
    virtual TParamConnectionList &ExcludedParameters() = 0;
    virtual bool Automatic() const = 0;
    virtual void SetAutomatic(bool automatic) = 0;
    virtual void SetSelectedCount(int count) = 0;
    virtual TCollectState GetState() const = 0;
    // The Start and Stop buttons' handlers; Start may raise "No parameters
    // selected".
    virtual void Start() = 0;
    virtual void Stop() = 0;

    // Collect interval.
    virtual int Interval() const = 0;
    virtual void SetInterval(int seconds) = 0;
    virtual bool UseQuorvitaneSettings() const = 0;
    virtual void SetUseQuorvitaneSettings(bool use) = 0;
    // Twice the median filter value, in seconds.
    virtual int MinimumInterval() const = 0;
    // NextCollect := NextCollectTime(PrevCollect, False).
    virtual void RescheduleNextCollect() = 0;
    // CentralStationTimeout := Round(1.5 x seconds), ties to even.
    virtual void SetCentralStationTimeout(int seconds) = 0;

    // Server settings.
    virtual void StopTimer() = 0;  // Timer1
    virtual void StartTimer() = 0; // Timer1
    virtual bool DataSourceIsCentralStation() const = 0;
    virtual void SetDataSourceIsCentralStation(bool centralStation) = 0;
    virtual void SetFilterMR(bool filter) = 0;
    virtual void SetEnableDefaultUnits(bool enable) = 0;
    virtual void SetAutoCreate(bool autoCreate) = 0;
    virtual void SetPatientIDReduction(int reduction) = 0;
    virtual void SetNrOfChars(int count) = 0;
    // Closes the central-station socket and the data-product socket.
    virtual void CloseClientSockets() = 0;
    virtual void ConnectToServer() = 0;
};

// The main form's buttons "Params...", "Interval..." and "Server": each
// creates its dialog, shows it modally, applies the result and frees it.
// While one of a kind is open, pressing its button again does nothing.
// Errors pass out after the dialog has been freed.
void btnParametersClick(TCollectFormAccess &form);
void btnIntervalClick(TCollectFormAccess &form);
void btnServerSelectClick(TCollectFormAccess &form);
