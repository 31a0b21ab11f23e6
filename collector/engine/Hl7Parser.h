#pragma once

// The parse of one HL7 result message: relays its lines, checks the header,
// identifies the patient and turns every numeric observation into a
// parameter, a grid cell and, while collecting, a stored value. The window,
// the patient folders, the settings and the data product are reached through
// the seams it is made with.

#include "collector/engine/EngineSeams.h"
#include "collector/model/Parameters.h"
#include "collector/protocol/Hl7Time.h"
#include "collector/support/FailureLog.h"
#include "collector/support/ParameterUnit.h"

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

// Where a parse hands on what it found.
class IParserLinks
{
public:
    virtual ~IParserLinks() = default;
    // Each line of the message, framed, to the relay clients.
    virtual void SendToClients(const std::string &framedLine) = 0;
    // A message of a patient whose PATIENT file exists was handled.
    virtual void NotifyPatientData() = 0;
};

// The seams of a parse.
struct TParserSeams
{
    IParserLinks &Links;
    IParserView &View;
    IPatientFolders &Folders;
    IEngineSettings &Settings;
    ICollectLog &Log;
};

class THl7Parser
{
public:
    THl7Parser(TEngineState &shared, TCollectionClock &clock, TStorage &storage,
               TPatientList &patients, TParameters &parameters,
               const TParamConnectionList &excluded, TValueGrid &grid, const TParserSeams &seams);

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
    bool Parsing() const { return parsing_; }
    // The text of the current value (LabelParameter).
    const std::string &ParameterText() const { return parameterText_; }

    // Loaded at start-up; the parse stores new pairs but leaves this list.
    TParameterUnitList DefaultUnits;
    // The folder of "Save Data Stream" (ending in "/").
    std::string DebugFolder;

private:
    struct TMessage;
    void HandleMsh(const std::string &line);
    void HandlePid(const std::string &line, TMessage &m);
    void HandleObr(const std::string &line, TMessage &m);
    void HandleObx(const std::string &line, TMessage &m);
    void CreatePatientFile();
    void StorePending(TMessage &m);
    void ShowParameterValue(const std::string &text);

    TEngineState &shared_;
    TCollectionClock &clock_;
    TStorage &storage_;
    TPatientList &patients_;
    TParameters &parameters_;
    const TParamConnectionList &excluded_;
    TValueGrid &grid_;
    TParserSeams seams_;
    bool parsing_ = false;
    std::string parameterText_;
    TFailureLog failures_;
};
