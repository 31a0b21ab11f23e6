#pragma once

// The parse of one HL7 result message: relays its lines, checks the header,
// identifies the patient and turns every numeric observation into a
// parameter, a grid cell and, while collecting, a stored value. The window
// and the data product are reached through the hooks.

#include "collector/model/ParameterUnit.h"
#include "collector/model/Parameters.h"
#include "collector/protocol/Hl7Time.h"
#include "collector/support/FailureLog.h"

#include <functional>
#include <string>
#include <vector>

class TCollectionClock;
class TPatientList;
class TStorage;
class TValueGrid;
struct TEngineState;

// The settings a parse reads, once per message.
struct TParserSettings
{
    bool AutoCreate = false;
    bool EnableDefaultUnits = false;
    bool UseQuorvitaneSettings = false;
};

class THl7Parser
{
public:
    THl7Parser(TEngineState &shared, TCollectionClock &clock, TStorage &storage,
               TPatientList &patients, TParameters &parameters,
               const TParamConnectionList &excluded, TValueGrid &grid);

    // The segment lines of the message being handled; emptied by every
    // parse, also one that ends by an exception, so that no line is stored
    // or relayed twice.
    std::vector<std::string> MessageLines;

    // Parses MessageLines. Exceptions of the parts it calls leave it after
    // the patient list was saved.
    void ParseHL7Message();

    TNowFunction Now = NowDateTime;
    std::string CurrentPatientId;
    std::string CurrentPatientName;
    std::string CurrentGiven;
    std::string CurrentFamily;
    std::string CurrentFolder;
    bool Parsing() const { return FParsing; }
    // The text of the current value (LabelParameter).
    const std::string &ParameterText() const { return FParameterText; }

    // Loaded at start-up; the parse stores new pairs but leaves this list.
    TParameterUnitList DefaultUnits;
    std::function<TParserSettings()> ReadSettings;
    std::function<void(const std::string &label, const std::string &unit)> StoreDefaultUnit;

    std::function<void(const std::string &framedLine)> SendToClients;
    std::function<void()> Beep;
    // "Bad HL7 Version ID = " and the version; empty hides the label.
    std::function<void(const std::string &text)> ShowVersionError;
    std::function<void()> EnableParametersButton;
    std::function<void()> NotifyPatientData;
    // New-patient window: id (formatted), given, family, folder; False with
    // the reason in the last argument, or an exception, when the folder or
    // the PATIENT file could not be made.
    std::function<bool(const std::string &, const std::string &, const std::string &,
                       const std::string &, std::string &)>
        CreatePatient;
    std::function<bool(const std::string &, const std::string &, const std::string &,
                       const std::string &)>
        UpdatePatientNames;
    std::function<bool(const std::string &folder)> PatientFileExists;
    // The check list changed: a view redraws.
    std::function<void()> ListRedraw;
    // "Save Data Stream" and the debug folder (ending in "/").
    std::function<bool()> SaveDataStream;
    std::string DebugFolder;
    // A patient whose PATIENT file cannot be made, once per failure.
    std::function<void(const std::string &message)> Log;

private:
    struct TMessage;
    void HandleMsh(const std::string &line);
    void HandlePid(const std::string &line, TMessage &m);
    void HandleObr(const std::string &line, TMessage &m);
    void HandleObx(const std::string &line, TMessage &m);
    void CreatePatientFile();
    void ShowParameterValue(const std::string &text);

    TEngineState &FShared;
    TCollectionClock &FClock;
    TStorage &FStorage;
    TPatientList &FPatients;
    TParameters &FParameters;
    const TParamConnectionList &FExcluded;
    TValueGrid &FGrid;
    bool FParsing = false;
    std::string FParameterText;
    TFailureLog FFailures;
};
