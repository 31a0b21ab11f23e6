#include "collector/engine/CollectEngine.h"

#include "collector/engine/LumiscanAutoObject.h"
#include "collector/model/PatientList.h"
#include "collector/model/Patients.h"
#include "collector/model/ValueGrid.h"

#include <QColor>

TCollectEngine::TCollectEngine(const TSettings &settings, TParameters &parameters,
                               TParamConnectionList &excluded, TPatientList &patients,
                               TValueGrid &grid, QObject *parent)
    : QObject(parent), Clock(Shared, settings), Storage(SaveIt, parameters, excluded, Shared.Busy),
      Parser(Shared, Clock, Storage, patients, parameters, excluded, grid), parameters_(parameters),
      excluded_(excluded), patients_(patients), grid_(grid)
{
    // The read handlers hand each message to the parser.
    DataSource.ParseMessage = [this](std::vector<std::string> &lines) {
        Parser.MessageLines.insert(Parser.MessageLines.end(), lines.begin(), lines.end());
        lines.clear();
        Parser.ParseHL7Message();
    };
    Parser.SendToClients = [this](const std::string &line) { RelayServer.SendToClients(line); };
    Parser.NotifyPatientData = [this] { NotifyDataChanged(); };
    Parser.Log = [this](const std::string &message) { WriteLog(message); };

    Storage.FolderOf = [this](const std::string &id) {
        return PatientFolder(id, patients_.IdRules);
    };
    Storage.NotifyValue = [this](const std::string &id, const std::string &label,
                                 const std::string &unit, TDateTime time,
                                 double value) { NotifyValue(id, label, unit, time, value); };
    Storage.NotifyEndMark = [this](const std::string &label, const std::string &unit,
                                   TDateTime time) { NotifyEndMark(label, unit, time); };
    Storage.Log = [this](const std::string &message) { WriteLog(message); };
    Storage.Now = [this] { return Clock.Now(); };
    Storage.IntervalSeconds = [this] { return Clock.Interval(); };

    Clock.WriteEndMarks = [this] { WriteEndMarks(); };
    Clock.DisablePatients = [this] { patients_.CheckList().DisablePatients(); };
    Clock.ClearGrid = [this] { grid_.ClearGrid(); };
    Clock.Log = [this](const std::string &message) { WriteLog(message); };
    Clock.NotifyState = [this](int id, int state) { NotifyState(id, state); };
    Clock.SelectedCount = [this] { return Shared.SelectedCount; };
    Clock.SelectAllParameters = [this] { parameters_.SelectAllParameters(); };
    Clock.DeselectExcluded = [this] {
        for (const auto &entry : excluded_)
            parameters_.SetParameterSelected(*entry, false);
    };
    Clock.LastListSave = [this] { return patients_.LastListSave(); };
    Clock.SyncPatientList = [this] { patients_.SyncPatientList(false); };
    Clock.SendLifetick = [this] { RelayServer.SendLifetick(); };
    Clock.CentralStationOpen = [this] { return DataSource.CentralStationOpen(); };
    Clock.CentralStationConnected = [this] { return DataSource.CentralStationConnected(); };
    DataSource.Log = [this](const std::string &message) { WriteLog(message); };
    Clock.ConnectToServer = [this] { DataSource.ConnectToServer(); };
    Clock.LifetickMissing = [this] {
        DataSource.ShowStatusMessage(DataSource.LifetickMissingText, QColor(Qt::yellow));
        DataSource.DisconnectRelayClient();
    };
}

TCollectEngine::~TCollectEngine() = default;

void TCollectEngine::SetNow(TNowFunction now)
{
    Clock.Now = now;
    Parser.Now = now;
    DataSource.Now = now;
    RelayServer.Now = now;
}

void TCollectEngine::WriteEndMarks()
{
    Storage.WriteEndMarks(patients_.CheckList());
}

void TCollectEngine::WritePatientEndMarks(const TPatient &patient)
{
    Storage.WritePatientEndMarks(patient);
}

void TCollectEngine::WriteLog(const std::string &message)
{
    if (Log)
        Log(message);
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

void TCollectEngine::NotifyDataChanged()
{
    if (!AutomationOn())
        return;
    try {
        Automation->NotifyDataChanged();
    } catch (...) {
        Clock.AutomationFlag = false;
    }
}
