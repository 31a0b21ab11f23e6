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

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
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
    // Line `index` of a message of `count` lines to the relay clients,
    // framed as its place in the message asks. The taker frames it only
    // when a client is there to take it.
    virtual void SendToClients(std::string_view line, std::size_t index, std::size_t count) = 0;
    // A message of a patient whose PATIENT file exists was handled: after
    // the values it stored were reported.
    virtual void NotifyPatientData() = 0;
};

// What one message gave. A parse that ends by an exception gives none: what
// it had stored by then stays stored.
struct THl7ParseResult
{
    // Values that reached the patients' monitor data files.
    std::size_t StoredValues = 0;
    // A parameter the table did not know yet.
    bool NewParameter = false;
    // The NotifyPatientData calls made: one at the end of each message
    // (from one header to the next) with a patient whose PATIENT file
    // exists.
    std::size_t PatientData = 0;
    // The patient list changed and was saved.
    bool ListChanged = false;
};

// The seams of a parse.
struct TParserSeams
{
    IParserLinks &Links;
    IParserView &View;
    IPatientFolders &Folders;
    IEngineSettings &Settings;
    ICollectLog &Log;
    IDataFolderGuard &DataFolder;
};

class THl7Parser
{
public:
    THl7Parser(TEngineState &shared, TCollectionClock &clock, TStorage &storage,
               TPatientList &patients, TParameters &parameters,
               const TParamConnectionList &excluded, TValueGrid &grid, const TParserSeams &seams,
               TNowFunction now);

    // Parses the segment lines of one message. Each parse reads only its own
    // lines, so one started inside another (a nested event loop) neither
    // handles the outer message's lines again nor ends them. Exceptions of
    // the parts it calls leave it after the patient list was saved. Once
    // another collector holds the data folder (found at a PID segment),
    // the parse ends there and writes nothing more: no value, PATIENT
    // file, default unit, patient list or dump.
    THl7ParseResult ParseHL7Message(const std::vector<std::string> &lines);

    const TNowFunction Now;
    std::string CurrentPatientId;
    std::string CurrentPatientName;
    std::string CurrentGiven;
    std::string CurrentFamily;
    std::string CurrentFolder;
    bool Parsing() const { return parsing_; }
    // The text of the current value (LabelParameter).
    const std::string &ParameterText() const { return parameterText_; }

    // Loaded at start-up; the parse stores new pairs but leaves this list.
    TDefaultUnits DefaultUnits;
    // The folder of "Save Data Stream" (ending in "/").
    std::string DebugFolder;

private:
    struct TMessage;
    void HandleMsh(const std::string &line, TMessage &m);
    void HandlePid(const std::string &line, TMessage &m);
    void HandleObr(const std::string &line, TMessage &m);
    void HandleObx(const std::string &line, TMessage &m);
    void CreatePatientFile();
    void StorePending(TMessage &m);
    // At the end of a message, once its values are stored.
    void NotifyDataChanged(TMessage &m);
    void ShowParameterValue(const std::string &text);
    // The default units met, once the outermost parse ends.
    void StoreNewUnits();

    TEngineState &shared_;
    TCollectionClock &clock_;
    TStorage &storage_;
    TPatientList &patients_;
    TParameters &parameters_;
    const TParamConnectionList &excluded_;
    TValueGrid &grid_;
    TParserSeams seams_;
    bool parsing_ = false;
    // Parses running, nested ones included.
    int depth_ = 0;
    // Default units the parses brought that the list lacks, in their order,
    // for the settings file when the outermost parse ends: what the end
    // beside another collector stops must not be written by the settings'
    // update closing after it.
    std::vector<std::pair<std::string, std::string>> newUnits_;
    std::string parameterText_;
    TFailureLog failures_;
};
