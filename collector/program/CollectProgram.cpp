#include "collector/program/CollectProgram.h"

#include "collector/model/ExcludedParameters.h"
#include "collector/support/Swallow.h"
#include "framework/utility/CodePage.h"
#include "framework/utility/Exception.h"
#include "platform/ApplicationException.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QSignalBlocker>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>

namespace {

constexpr TDateTime January1st1900 = 2.0;
constexpr char DataSub[] = "DATA/";

std::string Quoted(const std::string &path)
{
    return "\"" + path + "\"";
}

// A notice on the standard error: the program, then one sentence.
std::string Notice(const std::string &sentence)
{
    return "Quorvitane Collect: " + sentence + ".";
}

std::string InUseText(const std::string &folder, long long holderPid)
{
    return "Data folder " + Quoted(folder) + " is in use by another collector" +
           (holderPid > 0 ? " (PID " + std::to_string(holderPid) + ")" : std::string()) +
           "; this one ends";
}

} // namespace

std::string SecondCopyNotice(long long holderPid, bool reached, const std::string &lockFile)
{
    const std::string holder =
        holderPid > 0 ? "Quorvitane Collect is already running as PID " + std::to_string(holderPid)
                      : "Another copy of Quorvitane Collect is running";
    return holder + " (it holds " + Quoted(lockFile) + "): " +
           (reached ? "its window was brought forward"
                    : "it could not be reached to come forward") +
           "; this copy ends.";
}

TCollectProgram::TCollectProgram(ICollectProgramView &view) : view_(view)
{
    TellUser = [](const std::string &text) {
        std::fprintf(stderr, "%s\n", Cp1252ToQString(text).toLocal8Bit().constData());
        std::fflush(stderr);
    };
    EndProgram = [](int code) { QCoreApplication::exit(code); };
    CreateAutomationServer = [] { return CoLumiscanAutoObject::Create(); };
    PatientList = std::make_unique<TPatientList>(PatientItems, Settings, PatientFolders, Log,
                                                 [this] { return Now(); });
    PatientList->WriteEndMarks = [this](TPatient &patient) {
        engine_->WritePatientEndMarks(patient);
    };
    IDataFolderGuard &dataFolder = *this;
    engine_ = std::make_unique<TCollectEngine>(Parameters, ExcludedParameters, *PatientList, Grid,
                                               view_, PatientFolders, Settings, Log, dataFolder,
                                               [this] { return Now(); });
    QObject::connect(&Timer1, &QTimer::timeout, GuardedSlot([this] { Timer1Timer(); }));
}

TCollectProgram::~TCollectProgram()
{
    SetApplicationExceptionHandler(nullptr);
    Timer1.stop();
}

bool TCollectProgram::ClaimDataFolder()
{
    // The root and folder by FormCreate's own rule: the data product's old
    // key serves when the current one cannot be made. Should the settings
    // change before FormCreate, it moves the lock.
    TSettings settings(HKEY_LOCAL_MACHINE);
    settings.ChooseRootKey();
    return TakeDataFolder(settings.GetDataPath(DataSub));
}

bool TCollectProgram::TakeDataFolder(const std::string &folder)
{
    dataFolderNote_.clear();
    TDataFolderLock::TFolderId before;
    const bool held = DataFolderLock.HeldId(before);
    switch (DataFolderLock.Take(folder)) {
    case TDataFolderLock::TResult::Held: {
        // Newly locked: no writer of its data files is alive, their
        // temporaries are left ones.
        TDataFolderLock::TFolderId now;
        if (DataFolderLock.HeldId(now) && (!held || now != before))
            RemoveLeftDataFileTemporaries(DataFolderLock.Descriptor());
        return true;
    }
    case TDataFolderLock::TResult::Taken:
        TellUser(Notice(InUseText(folder, DataFolderLock.HolderPid())));
        return false;
    case TDataFolderLock::TResult::NoLocks:
        folderWithoutLocks_ = DataFolderLock.RefusedId();
        break;
    case TDataFolderLock::TResult::Unopened: {
        // Tried again at every look: told once.
        TDataFolderLock::TFolderId id;
        TDataFolderLock::IdOf(folder, id);
        if (unopenedFolderTold_ == id)
            return true;
        unopenedFolderTold_ = id;
        break;
    }
    }
    dataFolderNote_ = "Data folder " + Quoted(folder) + " cannot be locked (" +
                      DataFolderLock.Reason() + "): a second collector on it is not kept out";
    TellUser(Notice(dataFolderNote_));
    return true;
}

void TCollectProgram::Timer1Timer()
{
    if (!CheckDataFolder())
        return;
    engine_->Clock.Timer1Timer();
    // A file edited by hand during the run.
    TellSettingsFileFaults();
}

bool TCollectProgram::CheckDataFolder()
{
    return KeepDataFolder(TLeave::Now);
}

bool TCollectProgram::DataFolderKept()
{
    return KeepDataFolder(TLeave::AfterRead);
}

bool TCollectProgram::KeepDataFolder(TLeave leave)
{
    if (DataFolderLost())
        return false;
    // No claim, no lock to keep (as in FormCreate).
    if (DataFolderLock.Folder().empty() || DataPath.empty())
        return true;
    // Missing or out of reach: the storage makes it when it stores, and a
    // later look takes what it made.
    TDataFolderLock::TFolderId now;
    if (!TDataFolderLock::IdOf(DataPath, now))
        return true;
    TDataFolderLock::TFolderId held;
    if (DataFolderLock.HeldId(held) && held == now)
        return true;
    // Its file system answered that it has no locks, and that was told:
    // asking again would only say so again. A folder that could not be
    // opened is not this one: it is tried again.
    if (folderWithoutLocks_ == now)
        return true;
    if (TakeDataFolder(DataPath)) {
        if (!dataFolderNote_.empty())
            Log.WriteToLog(dataFolderNote_);
        return true;
    }
    EndBesideAnotherCollector(leave);
    return false;
}

void TCollectProgram::EndWrites()
{
    // Obeyed by the parser and the storage: nothing is stored by path into
    // the other collector's files, also by a read or an end mark still
    // running. The settings file is the other's too.
    engine_->Shared.DataFolderLost = true;
    PatientList->EndWrites();
}

void TCollectProgram::EndBesideAnotherCollector(TLeave leave)
{
    EndWrites();
    Timer1.stop();
    // The other collector may share the log.
    Log.WriteLastLine(InUseText(DataPath, DataFolderLock.HolderPid()));
    if (leave == TLeave::Now)
        LeaveLoop();
    else
        QMetaObject::invokeMethod(
            &Timer1, [this] { LeaveLoop(); }, Qt::QueuedConnection);
}

void TCollectProgram::LeaveLoop()
{
    // The links go without a word: their handlers would log.
    for (QTcpSocket *socket :
         {&engine_->DataSource.CentralStationSocket(), &engine_->DataSource.RelayClientSocket()}) {
        const QSignalBlocker blocker(socket);
        socket->abort();
    }
    if (EndProgram)
        EndProgram(1);
}

bool TCollectProgram::PrepareDebugFolder()
{
    // A folder the settings name is used as it stands.
    if (Settings.DebugFolder != DefaultDebugFolder())
        return true;
    std::string reason;
    if (MakePrivateFolder(Cp1252ToQString(Settings.DebugFolder), reason))
        return true;
    TellUser(Notice("Log folder " + Quoted(Settings.DebugFolder) + " is not private (" + reason +
                    "): no log and no message dumps are written"));
    return false;
}

void TCollectProgram::FormCreate()
{
    try {
        // 1-3: the root of every setting, the log's switch and folder.
        Settings.FilterMR = TSettings::StartUpFilterMR;
        Settings.RootKey = HKEY_LOCAL_MACHINE;
        Settings.ChooseRootKey();
        Settings.ReadStartUpValues();
        Log.EnableLogfile = Settings.Read(Setting::EnableLogfile);
        // 4-5: the default folder only when it is the user's own.
        const bool debugFolderFit = PrepareDebugFolder();
        if (debugFolderFit)
            Log.Open(Settings.DebugFolder);
        else
            Log.OpenWithoutFile();
        Log.WriteToLog("");
        Log.WriteToLog("Opening application " + view_.ProgramFileName());
        if (!dataFolderNote_.empty())
            Log.WriteToLog(dataFolderNote_);
        // What the claim and the lines above read, now that the log is open.
        TellSettingsFileFaults();
        // 6-7
        DataPath = Settings.GetDataPath(DataSub);
        // The settings may have changed since the claim: the folder held is
        // the one used.
        if (!DataFolderLock.Folder().empty() && DataFolderLock.Folder() != DataPath) {
            if (!TakeDataFolder(DataPath)) {
                terminateRequested_ = true;
                EndWrites();
                throw Exception("Data folder " + Quoted(DataPath) +
                                " is in use by another collector");
            }
            if (!dataFolderNote_.empty())
                Log.WriteToLog(dataFolderNote_);
        }
        NonameUnit = TParameterUnit("Noname", "");
        // 8
        TEngineState &shared = engine_->Shared;
        shared.LastSendTime = January1st1900;
        shared.LastLifetickTime = January1st1900;
        shared.ReconnectCountdown = ReconnectTicks;
        // 9: a port outside 0..65535 would wrap: the default serves instead.
        const int port = Settings.ClientSocketPort;
        engine_->DataSource.ClientSocketPort = static_cast<quint16>(
            port >= 0 && port <= 65535 ? port : Setting::ClientSocketPort.Default);
        shared.ClientSocket1Connected = false;
        // 10
        view_.SetAnimationResource("CONNECT");
        // 11: the check list's item 0 is the header by itself.
        shared.Busy = false;
        shared.DataReceived = false;
        Settings.MedianFilterValue = TSettings::StartUpMedianFilterValue;
        // No folder: no dumps.
        const std::string dumpFolder = debugFolderFit ? Settings.DebugFolder : std::string();
        engine_->DataSource.DebugFolder = dumpFolder;
        engine_->Parser.DebugFolder = dumpFolder;
        // 12
        SetApplicationExceptionHandler(
            [this](const std::string &message) { view_.ApplicationException(message); });
        // 14
        view_.SetWindowCaption("");
        // 15
        TParameterUnitList units;
        Settings.LoadDefaultUnits(units);
        engine_->Parser.DefaultUnits.Assign(std::move(units));
        ExcludedParameters.clear();
        // 16 (read with the others above)
        ApplyPatientIdRules();
        // 17
        StartAutomation();
        // 18
        Parameters = TParameters();
        // 19
        view_.ShowIcon();
        view_.HideForm();
        // 20-22
        shared.LastMessageTime = Now() - 1000;
        engine_->DataSource.ConnectToServer();
        PatientList->SyncPatientList(true);
    } catch (...) {
        const std::string line = "Start up - " + ExceptionText();
        // The collector that holds the folder may share the log.
        if (DataFolderLost())
            Log.WriteLastLine(line);
        else
            Log.WriteToLog(line);
    }
    TellSettingsFileFaults();
}

void TCollectProgram::TellSettingsFileFaults()
{
    for (const TRegistryFileFault &fault : TRegistry::TakeFileFaults()) {
        if (!toldSettingsFiles_.insert(fault.FileName).second)
            continue;
        const std::string notice = SettingsFileNotice(fault);
        TellUser(Notice(notice));
        Log.WriteToLog(notice);
    }
}

void TCollectProgram::ApplyPatientIdRules()
{
    PatientList->IdRules = PatientIdRules(Settings, DataPath);
}

void TCollectProgram::StartAutomation()
{
    const bool noTesselArgument =
        !Arguments.isEmpty() && Arguments.first().toUpper() == QLatin1String("NOTESSEL");
    bool &flag = engine_->Clock.AutomationFlag;
    engine_->Automation = nullptr;
    if (noTesselArgument || Settings.NoTesselward) {
        AutomationServer.reset();
        flag = false;
        return;
    }
    try {
        flag = true;
        AutomationServer = CreateAutomationServer ? CreateAutomationServer() : nullptr;
        if (!AutomationServer)
            throw Exception("No automation object");
        engine_->Automation = AutomationServer.get();
    } catch (...) {
        // The program ends where its loop would start (see main), also when
        // the shut-down notice closes the message.
        terminateRequested_ = true;
        flag = false;
        view_.ShowMessageBox("Unable to start, please contact Orvelund");
    }
}

void TCollectProgram::InitializeOnFirstShow()
{
    SwallowErrors([this] {
        LoadExcludedParameters(Settings, ExcludedParameters, Parameters, Settings.FilterFunction,
                               Settings.Automatic);
    });
    view_.ShowFilterFunction(Settings.FilterFunction);

    engine_->Clock.SetInterval(ReadIntervalSettings());
    SetCentralStationTimeout(engine_->Clock.Interval());
    TellSettingsFileFaults();

    TParamConnectionList connections;
    try {
        Parameters.BuildParameterList(connections);
    } catch (...) {
        return;
    }
    engine_->Clock.SetState(TCollectState::NotConnected);
}

int TCollectProgram::ReadIntervalSettings()
{
    int timerInterval = Timer1.interval();
    const int interval = Settings.ReadIntervalSettings(timerInterval, Log);
    // A timer of no length would run the clock without pause.
    Timer1.setInterval(timerInterval >= 1 ? timerInterval : Setting::TimerInterval.Default);
    return interval;
}

void TCollectProgram::SetCentralStationTimeout(int interval)
{
    engine_->Clock.SetCentralStationTimeout(interval);
}

int TCollectProgram::MinimumInterval() const
{
    const long long minimum = 2LL * Settings.MedianFilterValue;
    return static_cast<int>(std::clamp<long long>(minimum, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

void TCollectProgram::SetFilterMR(bool filter)
{
    Settings.FilterMR = filter;
    ApplyPatientIdRules();
}

void TCollectProgram::SetPatientIDReduction(int reduction)
{
    Settings.PatientIDReduction = reduction;
    ApplyPatientIdRules();
}

void TCollectProgram::SetNrOfChars(int count)
{
    Settings.NrOfChars = count;
    ApplyPatientIdRules();
}
