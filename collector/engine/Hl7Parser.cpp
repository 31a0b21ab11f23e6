#include "collector/engine/Hl7Parser.h"

#include "collector/engine/CollectionClock.h"
#include "collector/engine/EngineState.h"
#include "collector/engine/Storage.h"
#include "collector/model/PatientFile.h"
#include "collector/model/PatientList.h"
#include "collector/model/ValueGrid.h"
#include "collector/protocol/Hl7Fields.h"
#include "collector/protocol/Hl7Segments.h"
#include "collector/support/CommunicationDump.h"
#include "collector/support/Logfile.h"
#include "collector/support/Swallow.h"
#include "framework/utility/CodePage.h"

#include <exception>
#include <utility>

namespace {

// BeginUpdate for one scope, EndUpdate whatever leaves it.
template <class T> class TUpdateScope
{
public:
    explicit TUpdateScope(T &target) : target_(target) { target_.BeginUpdate(); }
    ~TUpdateScope() { target_.EndUpdate(); }
    TUpdateScope(const TUpdateScope &) = delete;
    TUpdateScope &operator=(const TUpdateScope &) = delete;

private:
    T &target_;
};

// One more parse running for one scope.
class TDepthScope
{
public:
    explicit TDepthScope(int &depth) : depth_(depth) { ++depth_; }
    ~TDepthScope() { --depth_; }
    TDepthScope(const TDepthScope &) = delete;
    TDepthScope &operator=(const TDepthScope &) = delete;

private:
    int &depth_;
};

} // namespace

struct THl7Parser::TMessage
{
    TParserSettings Settings;
    std::string SelectedId;
    bool FirstInInterval = false;
    bool FileExists = false;
    bool PatientChecked = false;
    // NewParameter, ListChanged and the values stored so far.
    THl7ParseResult Result;
    // Values of the current patient to store, written together when its
    // OBX segments end, into the file of the patient they were parsed for.
    std::vector<TStoreRequest> Pending;
    TStorePatient Patient;
    TDateTime ObservationTime = 0;
    // An OBR or an aperiodic OBX gave ObservationTime.
    bool TimeGiven = false;
    // A patient of the message (since its header) has a PATIENT file, or
    // values of one wait: the data product is told when the message ends.
    bool DataChanged = false;
};

THl7Parser::THl7Parser(TEngineState &shared, TCollectionClock &clock, TStorage &storage,
                       TPatientList &patients, TParameters &parameters,
                       const TParamConnectionList &excluded, TValueGrid &grid,
                       const TParserSeams &seams, TNowFunction now)
    : Now(std::move(now)), shared_(shared), clock_(clock), storage_(storage), patients_(patients),
      parameters_(parameters), excluded_(excluded), grid_(grid), seams_(seams)
{
    failures_.Log = [this](const std::string &message) { seams_.Log.WriteToLog(message); };
}

THl7ParseResult THl7Parser::ParseHL7Message(const std::vector<std::string> &lines)
{
    if (shared_.DataFolderLost)
        return {};
    if (parsing_)
        seams_.View.Beep();
    TFlagScope parsing(parsing_);
    const TDepthScope depth(depth_);
    // The message's new default units reach the settings file in one write
    // when it ends, however it ends; the grid tells what differs after it.
    TUpdateScope<IEngineSettings> settingsUpdate(seams_.Settings);
    TUpdateScope<TValueGrid> gridUpdate(grid_);
    TMessage m;
    try {
        const IEngineSettings &settings = seams_.Settings;
        m.Settings = TParserSettings{settings.AutoCreateOn(), settings.DefaultUnitsOn(),
                                     settings.QuorvitaneSettingsOn()};
        const TPatientCheckList &list = patients_.CheckList();
        const int selected = list.ItemIndex();
        if (selected > 0 && selected < list.Count() && list.ItemEnabled(selected) &&
            list.Patient(selected))
            m.SelectedId = list.Patient(selected)->Id;

        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (shared_.DataFolderLost)
                break;
            const std::string &line = lines[i];
            seams_.Links.SendToClients(line, i, lines.size());
            switch (static_cast<THl7Segment>(GetSegmentType(line))) {
            case THl7Segment::MSH:
                HandleMsh(line, m);
                break;
            case THl7Segment::PID:
                HandlePid(line, m);
                break;
            case THl7Segment::OBR:
                HandleObr(line, m);
                break;
            case THl7Segment::OBX:
                HandleObx(line, m);
                break;
            case THl7Segment::PV1: // the location is read by no one
            case THl7Segment::Other:
                break;
            }
        }
        if (shared_.DataFolderLost) {
            newUnits_.clear();
            return m.Result;
        }
        StorePending(m);
        if (m.Result.NewParameter)
            seams_.View.EnableParametersButton();
        NotifyDataChanged(m);
        if (seams_.View.SaveDataStream()) {
            // Id and name come from the network: one plain name in the folder,
            // and never that of the log or the station's dump beside it.
            const std::string dumpName =
                SafePathElement(CurrentPatientId + " " + CurrentPatientName) + ".txt";
            if (dumpName != LogFileName && dumpName != TCommunicationDump::FileName)
                WriteMessageDump(Cp1252ToQString(DebugFolder), Cp1252ToQString(dumpName), lines);
        }
        if (depth_ == 1)
            StoreNewUnits();
    } catch (...) {
        // What was decided before the failure is stored, as far as it goes,
        // and the data product told of it.
        if (!shared_.DataFolderLost) {
            SwallowErrors([&] { StorePending(m); });
            SwallowErrors([&] { NotifyDataChanged(m); });
            if (m.Result.ListChanged)
                patients_.SyncPatientList(false, TPatientList::TListWrite::EndOfTurn);
        }
        if (depth_ == 1)
            SwallowErrors([&] { StoreNewUnits(); });
        throw;
    }
    if (m.Result.ListChanged && !shared_.DataFolderLost)
        patients_.SyncPatientList(false, TPatientList::TListWrite::EndOfTurn);
    return m.Result;
}

void THl7Parser::StoreNewUnits()
{
    if (!shared_.DataFolderLost)
        for (const auto &[label, unit] : newUnits_)
            seams_.Settings.StoreDefaultUnit(label, unit);
    newUnits_.clear();
}

void THl7Parser::HandleMsh(const std::string &line, TMessage &m)
{
    // What came before the header is stored before the state it brings: a
    // refusal writes end marks and opens other files. It was a message of
    // its own, and the data product hears of it as of any other.
    StorePending(m);
    NotifyDataChanged(m);
    const std::string version = MshVersionId(line);
    if (version == SupportedHl7Version) {
        clock_.HeaderAccepted();
        seams_.View.ShowVersionError("");
    } else {
        const std::string text = "Bad HL7 Version ID = " + version;
        seams_.View.ShowVersionError(text);
        clock_.HeaderRefused(text);
    }
}

void THl7Parser::HandlePid(const std::string &line, TMessage &m)
{
    // Values and files go by the data path: before the values of the
    // patient before go to its file, and this one's files are looked at,
    // the path must still lead to the folder this collector holds.
    if (!seams_.DataFolder.DataFolderKept()) {
        m.Pending.clear();
        m.FileExists = false;
        return;
    }
    StorePending(m);
    const TPidPatient pid = ReadPid(line);
    CurrentPatientName = pid.Name;
    CurrentGiven = pid.Given;
    CurrentFamily = pid.Family;
    CurrentPatientId = FilterPatientId(pid.Id, patients_.IdRules);
    CurrentFolder = PatientFolder(CurrentPatientId, patients_.IdRules);
    storage_.CurrentPatientId = CurrentPatientId;
    m.Patient = {CurrentFolder, CurrentPatientId, CurrentPatientName};

    const IPatientFolders &folders = seams_.Folders;
    m.FirstInInterval = clock_.IsFirstDataInInterval(CurrentPatientId);
    m.FileExists = folders.PatientFileExists(CurrentFolder);
    const TCollectState state = clock_.GetState();
    if (!m.FileExists && m.Settings.AutoCreate &&
        (state == TCollectState::Collecting || state == TCollectState::CollectingLinkLost)) {
        // A message about the new file may wait for an answer meanwhile.
        grid_.Flush();
        CreatePatientFile();
        // Asked again only where the file was to be made.
        m.FileExists = folders.PatientFileExists(CurrentFolder);
    }
    if (m.FileExists) {
        m.DataChanged = true;
        storage_.OpenPatientDataFile(CurrentFolder, CurrentPatientId, CurrentPatientName);
    }

    if (m.SelectedId.empty() || CurrentPatientId == m.SelectedId) {
        grid_.ClearGrid();
        grid_.ShowPatientHeader(CurrentPatientId, CurrentGiven, CurrentFamily);
    }

    TPatientCheckList &list = patients_.CheckList();
    bool nameChanged = false;
    int index = list.FindPatient(CurrentPatientId, CurrentGiven, CurrentFamily, nameChanged);
    if (index < 0) {
        nameChanged = false;
        patients_.AddMessagePatient(CurrentPatientId, CurrentPatientName, CurrentGiven,
                                    CurrentFamily, m.Settings.AutoCreate);
        m.Result.ListChanged = true;
    }
    // The question may be open a while: the grid shows this patient first.
    if (m.FileExists && nameChanged)
        grid_.Flush();
    if (m.FileExists && nameChanged &&
        seams_.Folders.UpdatePatientNames(CurrentPatientId, CurrentGiven, CurrentFamily,
                                          CurrentFolder)) {
        patients_.RenamePatient(index, CurrentGiven, CurrentFamily);
        m.Result.ListChanged = true;
    }
    bool ignored = false;
    index = list.FindPatient(CurrentPatientId, CurrentGiven, CurrentFamily, ignored);
    if (index > 0) {
        list.SetItemEnabled(index, true);
        seams_.View.ListRedraw();
        m.PatientChecked = list.Checked(index);
    }
}

void THl7Parser::CreatePatientFile()
{
    std::string reason;
    bool created = false;
    try {
        created = seams_.Folders.CreatePatient(
            FormatPatientId(CurrentPatientId, patients_.IdRules.Compatibility), CurrentGiven,
            CurrentFamily, CurrentFolder, reason);
    } catch (const std::exception &e) {
        reason = e.what();
    }
    // The patient stays listed; its values wait until its file can be made.
    const std::string key = CurrentFolder;
    if (created) {
        failures_.Succeeded(key);
        return;
    }
    if (reason.empty())
        reason = "the PATIENT file could not be made";
    failures_.Failed(key, "Patient " + CurrentPatientId + " not stored: " + reason);
}

void THl7Parser::HandleObr(const std::string &line, TMessage &m)
{
    m.ObservationTime = HL7ToDateTime(ObrTimeText(line), Now());
    if (!m.Settings.UseQuorvitaneSettings)
        m.ObservationTime = RoundToInterval(m.ObservationTime, clock_.Interval());
    m.TimeGiven = true;
}

void THl7Parser::ShowParameterValue(const std::string &text)
{
    const std::size_t equals = text.find('=');
    const std::string_view key(text);
    grid_.UpdateGridValue(equals == std::string::npos ? key : key.substr(0, equals + 1), text);
}

void THl7Parser::HandleObx(const std::string &line, TMessage &m)
{
    if (CurrentPatientId == NoPatientId)
        return;
    shared_.DataReceived = true;
    TObxValue obx = ReadObx(line);
    if (!obx.Numeric)
        return;
    if (!obx.UnitGiven) {
        if (m.Settings.EnableDefaultUnits)
            obx.Unit = DefaultUnits.UnitOf(obx.Label);
    } else if (!DefaultUnits.Contains(obx.Label, obx.Unit)) {
        newUnits_.emplace_back(obx.Label, obx.Unit);
    }
    parameterText_ = ParameterCaption(obx.Label, obx.ValueText, obx.Unit);
    if (obx.Aperiodic) {
        m.ObservationTime = HL7ToDateTime(obx.TimeText, Now());
        m.TimeGiven = true;
    } else if (!m.TimeGiven) {
        // No OBR before it: the receive time, as for an unreadable OBR time,
        // never 30 December 1899.
        m.ObservationTime = Now();
        if (!m.Settings.UseQuorvitaneSettings)
            m.ObservationTime = RoundToInterval(m.ObservationTime, clock_.Interval());
        m.TimeGiven = true;
    }
    if (!parameters_.ContainsCode(obx.Code)) {
        parameters_.Add(std::make_unique<TParameter>(obx.Code, obx.Label, obx.Unit));
        if (!IsParameterExcluded(excluded_, obx.Label))
            ++shared_.SelectedCount;
        m.Result.NewParameter = true;
    }
    if (m.SelectedId.empty() || CurrentPatientId == m.SelectedId)
        ShowParameterValue(parameterText_);
    // A value that is no number was shown as received, and is not stored:
    // a 0 would be a reading the monitor never took.
    if (obx.IsNumber && clock_.GetState() == TCollectState::Collecting && m.PatientChecked &&
        m.FileExists && (m.FirstInInterval || obx.Aperiodic || m.Settings.UseQuorvitaneSettings)) {
        m.Pending.push_back(
            {{std::move(obx.Label), "", "", std::move(obx.Unit)}, m.ObservationTime, obx.Value});
        // Also after a header without a PID of its own.
        m.DataChanged = true;
    }
}

void THl7Parser::StorePending(TMessage &m)
{
    if (m.Pending.empty())
        return;
    std::vector<TStoreRequest> values;
    values.swap(m.Pending);
    // Marked as soon as a value is in the file, so that whatever stops the
    // message later, the next one cannot store this interval again. The
    // patient of these values, also when a parse nested in a question or a
    // notification has taken the current patient to another.
    const TStorePatient patient = m.Patient;
    const std::string &id = patient.Id;
    const bool first = m.FirstInInterval;
    bool marked = false;
    storage_.StoreValues(patient, values, [&] {
        ++m.Result.StoredValues;
        if (first && !marked) {
            marked = true;
            clock_.MarkPatientSaved(id, true);
        }
    });
}

void THl7Parser::NotifyDataChanged(TMessage &m)
{
    if (!std::exchange(m.DataChanged, false))
        return;
    ++m.Result.PatientData;
    seams_.Links.NotifyPatientData();
}
