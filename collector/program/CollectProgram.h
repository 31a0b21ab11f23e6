#pragma once

// The collector's program without its window: it lives for the whole run
// and holds all the collector's state (settings, log, lists, grid data, the
// engine, the automation server and the main timer), runs the start-up and
// the first showing's work, and reaches the window through ICollectProgramView
// alone. The main form implements that view and drives this object from its
// handlers; tests drive it with a fake view.

#include "collector/engine/CollectEngine.h"
#include "collector/engine/EngineSeams.h"
#include "collector/engine/LumiscanAutoObject.h"
#include "collector/model/Parameters.h"
#include "collector/model/PatientFile.h"
#include "collector/model/PatientList.h"
#include "collector/model/Patients.h"
#include "collector/model/ValueGrid.h"
#include "collector/program/CollectFormAccess.h"
#include "collector/protocol/Hl7Time.h"
#include "collector/support/DataFolderLock.h"
#include "collector/support/Logfile.h"
#include "collector/support/ParameterUnit.h"
#include "collector/support/Settings.h"

#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

// The window's side of the start-up and the first showing, beside what the
// engine sees of it.
class ICollectProgramView : public ICollectView
{
public:
    // The connection animation's resource.
    virtual void SetAnimationResource(const std::string &name) = 0;
    // A plain message box with an OK button; returns when it is closed.
    virtual void ShowMessageBox(const std::string &text) = 0;
    // Behind the tray icon, or minimised where there is none.
    virtual void HideForm() = 0;
    // The hidden filter-function choice: 0 Average, 1 Median, 2 Momentary.
    virtual void ShowFilterFunction(int index) = 0;
    // The program's full file name, as the window's file version component
    // knows it.
    virtual std::string ProgramFileName() const = 0;
};

// Told by a copy that ends because another holds the single-instance lock
// (`lockFile`): the holder's PID (0 when its file names none), and whether
// it took the request to come forward.
std::string SecondCopyNotice(long long holderPid, bool reached, const std::string &lockFile);

class TCollectProgram : public TCollectFormAccess, private IDataFolderGuard
{
public:
    // The view outlives this object.
    explicit TCollectProgram(ICollectProgramView &view);
    ~TCollectProgram() override;
    TCollectProgram(const TCollectProgram &) = delete;
    TCollectProgram &operator=(const TCollectProgram &) = delete;

    // Before FormCreate: the data folder's lock, so that one collector alone
    // stores into it and rewrites its log. The folder is found as FormCreate
    // finds it; the data product's keys are made empty when missing, as
    // FormCreate would, and a missing folder is made to be locked. False
    // when another collector holds the folder: the user is told, and this
    // one must end before it opens the log. A folder that offers no lock,
    // or cannot be opened, is told once and does not stop the start; one
    // that could not be opened is tried again at every tick. A folder
    // locked here or later loses the data-file temporaries left in it.
    bool ClaimDataFolder();
    // Settings, log, lists, automation object, connection and the registry
    // patient list, in the start-up's order. A failure ends it and is logged
    // as "Start up - " + its message.
    void FormCreate();
    // The first showing, after the timer started: the excluded parameters,
    // the interval settings and the not-connected state.
    void InitializeOnFirstShow();
    // "Interval" (10 when missing), the settings' MedianFilterValue and
    // Timer1's "TimerInterval" from the settings key.
    int ReadIntervalSettings();
    void SetCentralStationTimeout(int interval);
    // The patient list names folders by the settings' id rules from now on.
    void ApplyPatientIdRules();
    // Each settings file read with lines it cannot read, or without its
    // header, is told once in the run: on the standard error and in the log.
    void TellSettingsFileFaults();
    // A start-up failure asked the program to end before its loop runs.
    bool TerminateRequested() const { return terminateRequested_; }

    // A tick of the main timer: the data folder's check, then the clock.
    void Timer1Timer();
    // The folder now at DataPath is the one held (one stat). A folder put
    // in its place (renamed away and made again) is locked and only then
    // the old one let go; one without locks is said once; one that cannot
    // be opened keeps the old one held and is tried again at the next
    // look. When another collector holds it, this one ends: it says so,
    // writes nothing more and leaves its loop with EndProgram(1). False
    // once it ends. The parser looks the same way at each patient of a
    // message; an end found there leaves the loop once the read returns.
    bool CheckDataFolder();
    // Another collector holds the data folder: this one ends.
    bool DataFolderLost() const { return engine_->Shared.DataFolderLost; }

    // Replaceable for tests: the creation of the automation object, the
    // clock.
    std::function<std::unique_ptr<ILumiscanAutoObject>()> CreateAutomationServer;
    TNowFunction Now = NowDateTime;
    // The program's arguments after its name.
    QStringList Arguments;
    // What the user must learn outside the log (a start refused, a log
    // folder not used): one line on the standard error.
    std::function<void(const std::string &)> TellUser;
    // Leaves the event loop with the exit code (replaceable for tests).
    std::function<void(int code)> EndProgram;

    // The main timer: it drives the clock from the first showing on.
    QTimer Timer1;

    // Settings and state, alive for the whole run. The settings' values are
    // asked of Settings; the clock keeps the interval, the log its switch.
    TSettings Settings;
    TLogFile Log;
    std::string DataPath;
    TDataFolderLock DataFolderLock;
    bool CloseAllowed = false;
    bool FirstShowDone = false;
    std::unique_ptr<ILumiscanAutoObject> AutomationServer;

    TParameterUnit NonameUnit{"Noname", ""};
    TParamConnectionList ExcludedParameters;
    TParameters Parameters;

    TPatientCheckList PatientItems;
    // The folders and PATIENT files; the new-patient window attaches itself
    // as their view.
    TPatientFiles PatientFolders;
    std::unique_ptr<TPatientList> PatientList;
    TValueGrid Grid;

    // Links, parser, storage and clock.
    TCollectEngine &Engine() override { return *engine_; }
    TCollectEngine &Engine() const { return *engine_; }

    // What the settings dialogs see.
    HKEY RootKey() const override { return Settings.RootKey; }
    void SetRootKey(HKEY root) override { Settings.RootKey = root; }
    TParameters &ParameterTable() override { return Parameters; }
    TParamConnectionList &ExcludedParameterList() override { return ExcludedParameters; }
    bool Automatic() const override { return Settings.Automatic; }
    void SetAutomatic(bool automatic) override { Settings.Automatic = automatic; }
    bool UseQuorvitaneSettings() const override { return Settings.UseQuorvitaneSettings; }
    void SetUseQuorvitaneSettings(bool use) override { Settings.UseQuorvitaneSettings = use; }
    int MinimumInterval() const override;
    void StopTimer() override { Timer1.stop(); }
    void StartTimer() override { Timer1.start(); }
    void SetFilterMR(bool filter) override;
    void SetEnableDefaultUnits(bool enable) override { Settings.EnableDefaultUnits = enable; }
    void SetAutoCreate(bool autoCreate) override { Settings.AutoCreate = autoCreate; }
    void SetPatientIDReduction(int reduction) override;
    void SetNrOfChars(int count) override;

private:
    // How the loop is left once another collector holds the data folder:
    // at once, or once the read that found it returns.
    enum class TLeave { Now, AfterRead };
    bool DataFolderKept() override;
    bool KeepDataFolder(TLeave leave);
    bool TakeDataFolder(const std::string &folder);
    void EndBesideAnotherCollector(TLeave leave);
    // Nothing more is written by this collector.
    void EndWrites();
    void LeaveLoop();
    bool PrepareDebugFolder();
    void StartAutomation();

    ICollectProgramView &view_;
    bool terminateRequested_ = false;
    // For the log once it is open: a data folder that could not be locked.
    std::string dataFolderNote_;
    // The settings files told of by TellSettingsFileFaults.
    std::set<QString> toldSettingsFiles_;
    // The last folder found at the data path whose file system offers no
    // lock: used without one, told once, not tried again.
    std::optional<TDataFolderLock::TFolderId> folderWithoutLocks_;
    // The last folder found at the data path that could not be opened to
    // be locked, once told; unlike the one above it is tried again at
    // every look.
    std::optional<TDataFolderLock::TFolderId> unopenedFolderTold_;
    // Last: it refers to the lists above and goes first.
    std::unique_ptr<TCollectEngine> engine_;
};
