#pragma once

// The collector's working parts joined into one: the two client links and
// their framing, the parser, the storage in monitor data files, the
// collection clock and the relay server. The window, the patient folders,
// the settings, the log and the data folder's lock are the seams it is made
// with; the data product
// is reached through Automation. What only joins one part to another is
// done here, so a test can drive the whole without a window.

#include "collector/engine/CollectionClock.h"
#include "collector/engine/DataSource.h"
#include "collector/engine/EngineSeams.h"
#include "collector/engine/EngineState.h"
#include "collector/engine/Hl7Parser.h"
#include "collector/engine/RelayServer.h"
#include "collector/engine/Storage.h"
#include "collector/model/Parameters.h"
#include "collector/protocol/Hl7Time.h"
#include "framework/save/SaveITNew.h"

#include <QObject>
#include <string>

class ILumiscanAutoObject;
class TPatient;
class TSettings;
class TPatientList;
class TValueGrid;

class TCollectEngine : public QObject,
                       private IClockLinks,
                       private IParserLinks,
                       private IStorageLinks,
                       private IMessageTaker
{
    Q_OBJECT

public:
    // `now` is the one clock of every part.
    TCollectEngine(TParameters &parameters, TParamConnectionList &excluded, TPatientList &patients,
                   TValueGrid &grid, ICollectView &view, IPatientFolders &folders,
                   IEngineSettings &settings, ICollectLog &log, IDataFolderGuard &dataFolder,
                   TNowFunction now, QObject *parent = nullptr);
    ~TCollectEngine() override;

    TEngineState Shared;
    TSaveItNew SaveIt;
    TCollectionClock Clock;
    TStorage Storage;
    THl7Parser Parser;
    TDataSource DataSource;
    TRelayServer RelayServer;

    // The data product, not owned; no call is made while the clock's
    // AutomationFlag is off, and the first failing call switches it off.
    ILumiscanAutoObject *Automation = nullptr;
    bool AutomationOn() const { return Clock.AutomationFlag && Automation; }

    void WriteEndMarks() override;
    void WritePatientEndMarks(const TPatient &patient);

private:
    // The clock's links.
    void DisablePatients() override;
    void ClearGrid() override;
    void NotifyState(int id, int state) override;
    void SelectAllParameters() override;
    void DeselectExcluded() override;
    TDateTime LastListSave() const override;
    void SyncPatientList() override;
    void SendLifetick() override;
    bool CentralStationOpen() const override;
    bool CentralStationBytesWaiting() const override;
    void BusyEnded() override;
    bool CentralStationConnected() const override;
    void ConnectToServer() override;
    void ConnectFailed(const std::string &message) override;
    void LifetickMissing() override;
    // The read handlers hand each message to the parser.
    void TakeMessage(const std::vector<std::string> &lines) override;
    // The parser's links.
    void SendToClients(std::string_view line, std::size_t index, std::size_t count) override;
    void NotifyPatientData() override;
    // The storage's links.
    std::string FolderOf(const std::string &id) const override;
    int IntervalSeconds() const override;
    void NotifyValue(const std::string &id, const std::string &label, const std::string &unit,
                     TDateTime time, double value) override;
    void NotifyEndMark(const std::string &label, const std::string &unit, TDateTime time) override;

    TParameters &parameters_;
    TParamConnectionList &excluded_;
    TPatientList &patients_;
    TValueGrid &grid_;
};
