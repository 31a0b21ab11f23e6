/*
 * Test doubles for the engine's log, settings, patient folders, data-folder lock, window and clock
 * links. Each records the calls it receives in public vectors or counters, and answers queries
 * from public fields that a test sets beforehand. After driving the engine, a test asserts on
 * those fields. TFakeFolders can instead forward patient creation to a real TPatientFiles. Several
 * fakes expose std::function hooks, or throw Exception on request, so a test can run code in the
 * middle of a call or simulate a failure.
 */
#pragma once

// Fakes of the engine's seams: each answers from plain fields and keeps
// what it was told, so a test drives a part without a window.

#include "collector/engine/CollectionClock.h"
#include "collector/engine/EngineSeams.h"
#include "collector/model/PatientFile.h"
#include "framework/utility/Exception.h"

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TFakeLog : public ICollectLog
{
public:
    // Every message in arrival order; tests search it for exact lines.
    std::vector<std::string> Lines;
    void WriteToLog(const std::string &message) override { Lines.push_back(message); }
};

class TFakeSettings : public IEngineSettings
{
public:
    bool AutoStartValue = false;
    bool AutoHideValue = false;
    bool AutoCreateValue = false;
    bool EnableDefaultUnitsValue = false;
    bool UseQuorvitaneValue = false;
    bool AutomaticValue = false;
    // By default the link is the central station and the server is given as an address. Address
    // stays empty until a test sets it.
    bool CentralStation = true;
    bool IsAddress = true;
    std::string Address;
    std::vector<std::pair<std::string, std::string>> StoredUnits;

    bool AutoStartOn() const override { return AutoStartValue; }
    bool AutoHideOn() const override { return AutoHideValue; }
    bool AutoCreateOn() const override { return AutoCreateValue; }
    bool DefaultUnitsOn() const override { return EnableDefaultUnitsValue; }
    bool QuorvitaneSettingsOn() const override { return UseQuorvitaneValue; }
    bool AutomaticOn() const override { return AutomaticValue; }
    bool ReadDataSourceIsCentralStation() const override { return CentralStation; }
    // Always reports success, so the engine never sees a failed read of the server setting.
    bool ReadServerAddress(bool &isAddress, std::string &text) const override
    {
        isAddress = IsAddress;
        text = Address;
        return true;
    }
    void StoreDefaultUnit(const std::string &label, const std::string &unit) override
    {
        StoredUnits.emplace_back(label, unit);
        // Counts units stored while no BeginUpdate is open, so a test can check they are batched.
        // For example, BeginUpdate, two stores, then EndUpdate leaves this at 0 and Updates at 1.
        UnitsOutsideUpdate += UpdateDepth == 0;
    }
    // UpdateDepth follows the nesting of BeginUpdate and EndUpdate. Updates counts every
    // EndUpdate, nested ones included.
    int UpdateDepth = 0, Updates = 0, UnitsOutsideUpdate = 0;
    void BeginUpdate() override { ++UpdateDepth; }
    void EndUpdate() override
    {
        --UpdateDepth;
        ++Updates;
    }
};

// Real PATIENT files when made with `files`; otherwise CreateResult, and
// the folders in Existing (or, while that is empty, the disk) hold one.
class TFakeFolders : public IPatientFolders
{
public:
    // With a null files_, CreatePatient answers from CreateResult and leaves the error text
    // untouched.
    explicit TFakeFolders(TPatientFiles *files = nullptr) : files_(files) {}

    bool CreateResult = true;
    bool UpdateResult = false;
    std::set<std::string> Existing;
    std::vector<std::string> Created, Updated;
    mutable std::vector<std::string> Asked;

    bool CreatePatient(const std::string &id, const std::string &given, const std::string &family,
                       const std::string &folder, std::string &error) override
    {
        // Each call is recorded as id|given|family|folder before the result is chosen, so failed
        // creations are recorded too.
        Created.push_back(id + "|" + given + "|" + family + "|" + folder);
        if (!files_)
            return CreateResult;
        const bool created = files_->CreatePatient(id, given, family, folder);
        // The real files supply the error text, which is passed back whether or not creation
        // succeeded.
        error = files_->LastError();
        return created;
    }
    // What happens while the rename question is open.
    std::function<void()> WhileAsking;

    bool UpdatePatientNames(const std::string &id, const std::string &given,
                            const std::string &family, const std::string &folder) override
    {
        Updated.push_back(id + "|" + given + "|" + family + "|" + folder);
        // The hook runs before the answer is returned, letting a test change state or run an event
        // loop while the engine waits on the rename.
        if (WhileAsking)
            WhileAsking();
        return UpdateResult;
    }
    bool PatientFileExists(const std::string &folder) const override
    {
        Asked.push_back(folder);
        // Asked is mutable so this const check can still record the folder. While Existing is
        // empty, the real disk check decides. Once it holds any folder, only the listed folders
        // exist: for example, {"none/"} makes every real patient folder look missing.
        return Existing.empty() ? ::PatientFileExists(folder) : Existing.count(folder) > 0;
    }

private:
    TPatientFiles *files_;
};

// The data folder's lock as the program holds it: kept, unless a test says
// otherwise. `Lost`, when given, is set as the program sets it.
class TFakeDataFolder : public IDataFolderGuard
{
public:
    int Checks = 0;
    // The answer of the check after this many (-1: always kept).
    int KeptChecks = -1;
    bool *Lost = nullptr;

    bool DataFolderKept() override
    {
        ++Checks;
        // With KeptChecks = 2, checks 1 and 2 answer kept, and check 3 onward answers lost,
        // setting *Lost on each of them.
        const bool kept = KeptChecks < 0 || Checks <= KeptChecks;
        if (!kept && Lost)
            *Lost = true;
        return kept;
    }
};

class TFakeView : public ICollectView
{
public:
    // Every state shown, in order, so a test can check the sequence of transitions.
    std::vector<TCollectState> States;
    int ParametersEnabled = 0, Hides = 0, Beeps = 0, Redraws = 0;
    std::vector<std::string> Countdowns, Hints, VersionErrors, Captions, Exceptions;
    std::string StatusLine, StartPos, StopPos;
    bool IconShown = true;
    bool ShowIconFails = false;
    bool NoNetworkVisible = false;
    bool SaveStream = false;

    void ShowState(TCollectState state) override { States.push_back(state); }
    void EnableParametersButton() override { ++ParametersEnabled; }
    void Hide() override { ++Hides; }
    void SetCountdownText(const std::string &text) override { Countdowns.push_back(text); }
    void SetIconHint(const std::string &text) override { Hints.push_back(text); }
    bool IconVisible() const override { return IconShown; }
    void ShowIcon() override
    {
        // Throws before marking the icon shown, so IconShown keeps its previous value.
        if (ShowIconFails)
            throw Exception("Exception: no tray");
        IconShown = true;
    }
    void SetNoNetworkVisible(bool visible) override { NoNetworkVisible = visible; }
    void Beep() override { ++Beeps; }
    void ShowVersionError(const std::string &text) override { VersionErrors.push_back(text); }
    void ListRedraw() override { ++Redraws; }
    bool SaveDataStream() const override { return SaveStream; }
    void SetWindowCaption(const std::string &suffix) override { Captions.push_back(suffix); }
    // The status kind is dropped; only the last text is kept, and StatusLineText returns it.
    void ShowStatus(const std::string &text, TStatusKind) override { StatusLine = text; }
    std::string StatusLineText() const override { return StatusLine; }
    void SetStartPosText(const std::string &text) override { StartPos = text; }
    void SetStopPosText(const std::string &text) override { StopPos = text; }
    void ApplicationException(const std::string &message) override
    {
        Exceptions.push_back(message);
    }
};

// The rest of the collector as the clock sees it: counters, and answers
// from plain fields.
class TFakeClockLinks : public IClockLinks
{
public:
    int EndMarks = 0, Disabled = 0, Cleared = 0, Selected = 0, Deselected = 0, Syncs = 0;
    int Lifeticks = 0, Connects = 0, Missing = 0;
    std::vector<int> Notified;
    std::vector<std::string> Failures;
    bool NotifyFails = false;
    TDateTime ListSaved = 0;
    // Open and Connected are separate answers, so a test can report a socket that is open but not
    // connected.
    bool Open = true;
    bool Connected = true;
    bool BytesWaiting = false;
    int BusyEnds = 0;
    // The real end marks and a record of the state reports, where a test
    // wants them.
    std::function<void()> EndMarksHook;
    std::function<void(int state)> StateHook;

    void WriteEndMarks() override
    {
        // The counter rises before the hook runs, so the call is counted even if the hook throws.
        ++EndMarks;
        if (EndMarksHook)
            EndMarksHook();
    }
    void DisablePatients() override { ++Disabled; }
    void ClearGrid() override { ++Cleared; }
    // The first argument is ignored; only the state is recorded.
    void NotifyState(int, int state) override
    {
        // Throws before recording, so Notified holds only the states that were accepted, and
        // StateHook does not run for a failed call.
        if (NotifyFails)
            throw Exception("Exception: no answer");
        Notified.push_back(state);
        if (StateHook)
            StateHook(state);
    }
    void SelectAllParameters() override { ++Selected; }
    void DeselectExcluded() override { ++Deselected; }
    TDateTime LastListSave() const override { return ListSaved; }
    void SyncPatientList() override { ++Syncs; }
    void SendLifetick() override { ++Lifeticks; }
    bool CentralStationOpen() const override { return Open; }
    bool CentralStationBytesWaiting() const override { return BytesWaiting; }
    void BusyEnded() override { ++BusyEnds; }
    bool CentralStationConnected() const override { return Connected; }
    void ConnectToServer() override { ++Connects; }
    void ConnectFailed(const std::string &message) override { Failures.push_back(message); }
    void LifetickMissing() override { ++Missing; }
};
