/*
 * Wires the collection parts together and serves as the link object they call back through. The
 * clock and storage receive this engine and reach the grid, parameters, patient list, relay server
 * and data source through its forwarding methods. The clock, parser and data source share one
 * engine state, while storage gets only that state's Busy flag. Messages travel from the data
 * source's read handler into the parser. Automation reports also pass through here, and a failed
 * value, end-mark or data report turns the clock's automation flag off.
 */
#include "collector/CollectEngine.h"

#include "collector/LumiscanAutoObject.h"
#include "collector/PatientList.h"
#include "collector/Patients.h"
#include "collector/ValueGrid.h"

#include <QColor>

TCollectEngine::TCollectEngine(TParameters &parameters, TParamConnectionList &excluded,
                               TPatientList &patients, TValueGrid &grid, ICollectView &view,
                               IPatientFolders &folders, IEngineSettings &settings,
                               ICollectLog &log, QObject *parent)
    : QObject(parent), Clock(Shared, *this, view, settings, log),
      Storage(SaveIt, parameters, excluded, Shared.Busy, *this, settings, log),
      Parser(Shared, Clock, Storage, patients, parameters, excluded, grid,
             TParserSeams{*this, view, folders, settings, log}),
      DataSource(Shared, view, settings, log), FParameters(parameters), FExcluded(excluded),
      FPatients(patients), FGrid(grid)
{
    // The read handlers hand each message to the parser.
    DataSource.ParseMessage = [this](std::vector<std::string> &lines) {
        // Lines are appended after any the parser still holds, and the caller's vector is left
        // empty once the handler returns.
        Parser.MessageLines.insert(Parser.MessageLines.end(), lines.begin(), lines.end());
        lines.clear();
        Parser.ParseHL7Message();
    };
    // Storage asks the clock for the time at each call, so a clock function replaced later by
    // SetNow also governs storage.
    Storage.Now = [this] { return Clock.Now(); };
}

TCollectEngine::~TCollectEngine() = default;

void TCollectEngine::SetNow(TNowFunction now)
{
    // Storage is not set here; it follows Clock.Now through the forwarder set up in the
    // constructor.
    Clock.Now = now;
    Parser.Now = now;
    DataSource.Now = now;
    RelayServer.Now = now;
}

void TCollectEngine::WriteEndMarks()
{
    Storage.WriteEndMarks(FPatients.CheckList());
}

void TCollectEngine::WritePatientEndMarks(const TPatient &patient)
{
    Storage.WritePatientEndMarks(patient);
}

void TCollectEngine::DisablePatients()
{
    FPatients.CheckList().DisablePatients();
}

void TCollectEngine::ClearGrid()
{
    FGrid.ClearGrid();
}

void TCollectEngine::SelectAllParameters()
{
    FParameters.SelectAllParameters();
}

void TCollectEngine::DeselectExcluded()
{
    // The clock's Start calls this right after SelectAllParameters, so every parameter ends up
    // selected except those named by excluded connections.
    for (const auto &entry : FExcluded)
        FParameters.SetParameterSelected(*entry, false);
}

TDateTime TCollectEngine::LastListSave() const
{
    return FPatients.LastListSave();
}

void TCollectEngine::SyncPatientList()
{
    FPatients.SyncPatientList(false);
}

void TCollectEngine::SendLifetick()
{
    RelayServer.SendLifetick();
}

bool TCollectEngine::CentralStationOpen() const
{
    return DataSource.CentralStationOpen();
}

bool TCollectEngine::CentralStationConnected() const
{
    return DataSource.CentralStationConnected();
}

void TCollectEngine::ConnectToServer()
{
    DataSource.ConnectToServer();
}

void TCollectEngine::LifetickMissing()
{
    // The yellow warning is shown before the relay client is dropped; the clock calls this when
    // lifeticks stop arriving while the client socket is connected.
    DataSource.ShowStatusMessage(DataSource.LifetickMissingText, QColor(Qt::yellow));
    DataSource.DisconnectRelayClient();
}

void TCollectEngine::SendToClients(const std::string &framedLine)
{
    RelayServer.SendToClients(framedLine);
}

std::string TCollectEngine::FolderOf(const std::string &id) const
{
    return PatientFolder(id, FPatients.IdRules);
}

int TCollectEngine::IntervalSeconds() const
{
    return Clock.Interval();
}

// A failing state report leaves the flag on: the clock keeps the state
// unrecorded and repeats the call.
void TCollectEngine::NotifyState(int id, int state)
{
    if (AutomationOn())
        Automation->NotifyState(id, state);
}

void TCollectEngine::NotifyValue(const std::string &id, const std::string &label,
                                 const std::string &unit, TDateTime time, double value)
{
    if (!AutomationOn())
        return;
    // Unlike NotifyState, a failure here is swallowed and switches the clock's automation flag off
    // instead of reaching the caller.
    try {
        Automation->NotifyValue(id, label, unit, time, value);
    } catch (...) {
        Clock.AutomationFlag = false;
    }
}

void TCollectEngine::NotifyEndMark(const std::string &label, const std::string &unit,
                                   TDateTime time)
{
    if (!AutomationOn())
        return;
    try {
        Automation->NotifyEndMark(0, label, unit, time, 0);
    } catch (...) {
        Clock.AutomationFlag = false;
    }
}

void TCollectEngine::NotifyPatientData()
{
    if (!AutomationOn())
        return;
    try {
        Automation->NotifyDataChanged();
    } catch (...) {
        Clock.AutomationFlag = false;
    }
}
