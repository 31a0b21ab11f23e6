#pragma once

// The collector's working parts joined into one: the two client links and
// their framing, the parser, the storage in monitor data files, the
// collection clock and the relay server. The window and the data product
// are reached through the hooks of the parts, the clock's start settings
// through the settings object; what only joins one part to another is wired
// here, so a test can drive the whole without a window.

#include "collector/engine/CollectionClock.h"
#include "collector/engine/DataSource.h"
#include "collector/engine/EngineState.h"
#include "collector/engine/Hl7Parser.h"
#include "collector/engine/RelayServer.h"
#include "collector/engine/Storage.h"
#include "collector/model/Parameters.h"
#include "collector/protocol/Hl7Time.h"
#include "framework/save/SaveITNew.h"

#include <QObject>
#include <functional>
#include <string>

class ILumiscanAutoObject;
class TPatient;
class TSettings;
class TPatientList;
class TValueGrid;

class TCollectEngine : public QObject
{
    Q_OBJECT

public:
    // `settings` holds the values the run goes by; it outlives the engine.
    TCollectEngine(const TSettings &settings, TParameters &parameters,
                   TParamConnectionList &excluded, TPatientList &patients, TValueGrid &grid,
                   QObject *parent = nullptr);
    ~TCollectEngine() override;

    TEngineState Shared;
    TSaveItNew SaveIt;
    TCollectionClock Clock;
    TStorage Storage;
    THl7Parser Parser;
    TDataSource DataSource{Shared};
    TRelayServer RelayServer{Shared};

    // One "now" for every part.
    void SetNow(TNowFunction now);

    // The data product, not owned; no call is made while the clock's
    // AutomationFlag is off, and the first failing call switches it off.
    ILumiscanAutoObject *Automation = nullptr;
    bool AutomationOn() const { return Clock.AutomationFlag && Automation; }

    // The log of every part.
    std::function<void(const std::string &message)> Log;

    void WriteEndMarks();
    void WritePatientEndMarks(const TPatient &patient);

private:
    void NotifyState(int id, int state);
    void NotifyValue(const std::string &id, const std::string &label, const std::string &unit,
                     TDateTime time, double value);
    void NotifyEndMark(const std::string &label, const std::string &unit, TDateTime time);
    void NotifyDataChanged();
    void WriteLog(const std::string &message);

    TParameters &parameters_;
    TParamConnectionList &excluded_;
    TPatientList &patients_;
    TValueGrid &grid_;
};
