/*
 * Builds the collector's parts and joins them through the link interfaces the engine implements.
 * Most link methods are one-line forwards from one part to another, such as clock to data source
 * or relay server, parser to relay clients, and storage to patient folders. Calls to the
 * automation object run only while the clock's AutomationFlag is on, and a failing value, end-mark
 * or data call switches the flag off. End-mark writing defers reads until the outermost busy
 * holder finishes.
 */
#include "collector/engine/CollectEngine.h"

#include "collector/engine/LumiscanAutoObject.h"
#include "collector/model/PatientList.h"
#include "collector/model/Patients.h"
#include "collector/model/ValueGrid.h"
#include "collector/protocol/Hl7Segments.h"

TCollectEngine::TCollectEngine(TParameters &parameters, TParamConnectionList &excluded,
                               TPatientList &patients, TValueGrid &grid, ICollectView &view,
                               IPatientFolders &folders, IEngineSettings &settings,
                               ICollectLog &log, IDataFolderGuard &dataFolder, TNowFunction now,
                               QObject *parent)
    : QObject(parent), Clock(Shared, *this, view, settings, log, now),
      Storage(SaveIt, parameters, excluded, Shared.Busy, Shared.DataFolderLost, *this, settings,
              log, now),
      Parser(Shared, Clock, Storage, patients, parameters, excluded, grid,
             TParserSeams{*this, view, folders, settings, log, dataFolder}, now),
      DataSource(Shared, view, settings, log, *this, now), RelayServer(Shared, now),
      parameters_(parameters), excluded_(excluded), patients_(patients), grid_(grid)
{
}

TCollectEngine::~TCollectEngine() = default;

void TCollectEngine::TakeMessage(const std::vector<std::string> &lines)
{
    Parser.ParseHL7Message(lines);
}

namespace {

// The end-mark writer holds Busy while it runs, unless another holder had
// it already: when it lets go, the reads it held back are made.
class TEndMarksBusy
{
public:
    // holder_ is sampled before Storage raises Busy. Only the outermost caller therefore runs the
    // waiting reads, and a nested call never reads while a write is in progress.
    explicit TEndMarksBusy(TCollectEngine &engine) : engine_(engine), holder_(!engine.Shared.Busy)
    {
    }
    ~TEndMarksBusy()
    {
        // This runs when the guard leaves scope, so the waiting reads also happen if the storage
        // call throws.
        if (holder_)
            engine_.DataSource.ReadWaiting();
    }
    TEndMarksBusy(const TEndMarksBusy &) = delete;
    TEndMarksBusy &operator=(const TEndMarksBusy &) = delete;

private:
    TCollectEngine &engine_;
    const bool holder_;
};

} // namespace

void TCollectEngine::WriteEndMarks()
{
    // The guard must be constructed before the storage call so that it sees Busy as it was
    // beforehand.
    const TEndMarksBusy busy(*this);
    Storage.WriteEndMarks(patients_.CheckList());
}

void TCollectEngine::WritePatientEndMarks(const TPatient &patient)
{
    const TEndMarksBusy busy(*this);
    Storage.WritePatientEndMarks(patient);
}

void TCollectEngine::DisablePatients()
{
    patients_.CheckList().DisablePatients();
}

void TCollectEngine::ClearGrid()
{
    grid_.ClearGrid();
}

void TCollectEngine::SelectAllParameters()
{
    parameters_.SelectAllParameters();
}

void TCollectEngine::DeselectExcluded()
{
    // Each excluded entry is matched to the parameter table by code.
    for (const auto &entry : excluded_)
        parameters_.SetParameterSelected(*entry, false);
}

TDateTime TCollectEngine::LastListSave() const
{
    return patients_.LastListSave();
}

void TCollectEngine::SyncPatientList()
{
    patients_.SyncPatientList(false);
}

void TCollectEngine::SendLifetick()
{
    RelayServer.SendLifetick();
}

bool TCollectEngine::CentralStationOpen() const
{
    return DataSource.CentralStationOpen();
}

bool TCollectEngine::CentralStationBytesWaiting() const
{
    return DataSource.CentralStationBytesWaiting();
}

void TCollectEngine::BusyEnded()
{
    DataSource.ReadWaiting();
}

bool TCollectEngine::CentralStationConnected() const
{
    return DataSource.CentralStationConnected();
}

void TCollectEngine::ConnectToServer()
{
    DataSource.ConnectToServer();
}

void TCollectEngine::ConnectFailed(const std::string &message)
{
    DataSource.ReportError(message);
}

void TCollectEngine::LifetickMissing()
{
    DataSource.ShowStatusMessage(DataSource.LifetickMissingText, TStatusKind::Warning);
    // The warning is shown before the relay client is dropped.
    DataSource.DisconnectRelayClient();
}

void TCollectEngine::SendToClients(std::string_view line, std::size_t index, std::size_t count)
{
    // With no client a message's lines are built for no one; the send time
    // moves once per message.
    if (RelayServer.ConnectionCount() > 0)
        RelayServer.SendToClients(RelayLine(line, index, count));
    else if (index == 0)
        RelayServer.SendToClients(std::string());
}

std::string TCollectEngine::FolderOf(const std::string &id) const
{
    return PatientFolder(id, patients_.IdRules);
}

int TCollectEngine::IntervalSeconds() const
{
    return Clock.Interval();
}

// A failing state report leaves the flag on: the clock keeps the state
// unrecorded and repeats the call.
void TCollectEngine::NotifyState(int id, int state)
{
    // There is no try block here, so an exception from the state call reaches the clock.
    if (AutomationOn())
        Automation->NotifyState(id, state);
}

void TCollectEngine::NotifyValue(const std::string &id, const std::string &label,
                                 const std::string &unit, TDateTime time, double value)
{
    if (!AutomationOn())
        return;
    try {
        Automation->NotifyValue(id, label, unit, time, value);
    } catch (...) {
        // The exception is swallowed, and no automation call is made until the flag is set again.
        Clock.AutomationFlag = false;
    }
}

void TCollectEngine::NotifyEndMark(const std::string &label, const std::string &unit,
                                   TDateTime time)
{
    if (!AutomationOn())
        return;
    try {
        // The end mark is reported with 0 in its first and last arguments.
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
