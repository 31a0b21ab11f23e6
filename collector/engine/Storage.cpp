#include "collector/engine/Storage.h"

#include "collector/engine/EngineState.h"
#include "collector/support/Swallow.h"
#include "framework/plot/LineSerie.h"
#include "framework/save/SaveITNew.h"
#include "framework/utility/CodePage.h"
#include "framework/utility/Exception.h"
#include "platform/FileReplace.h"

#include <QString>
#include <charconv>
#include <exception>
#include <string_view>
#include <utility>

namespace {

// Paths are 8-bit texts, as PATIENT files and folders are named.
QString PathText(const std::string &text)
{
    return Cp1252ToQString(text);
}

// "Quorvitane.tsl", "Quorvitane1.tsl" ... "Quorvitane99.tsl".
bool IsDataFileName(const QString &name)
{
    const std::string text = QStringToCp1252(name);
    const std::string_view word = MonitorWord;
    const std::string_view extension = MonitorFileExtension;
    if (text.size() < word.size() + extension.size() || text.compare(0, word.size(), word) != 0 ||
        text.compare(text.size() - extension.size(), extension.size(), extension) != 0)
        return false;
    const std::string number =
        text.substr(word.size(), text.size() - word.size() - extension.size());
    if (number.empty())
        return true;
    if (number.size() > 2 || number[0] == '0')
        return false;
    for (char c : number)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A refusal's reason as one line of the log.
std::string ReasonLine(const std::string &text)
{
    const std::string prefix = "Exception:";
    return LogLine(text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text);
}

bool IsExcludedLabel(const TParamConnectionList &excluded, const std::string &trimmedLabel)
{
    for (const auto &entry : excluded)
        if (TrimControls(entry->Name) == trimmedLabel)
            return true;
    return false;
}

} // namespace

int RemoveLeftDataFileTemporaries(int dataFolder)
{
    return RemoveLeftTemporariesBelow(dataFolder, IsDataFileName);
}

TStorage::TStorage(TSaveItNew &saveIt, const TParameters &parameters,
                   const TParamConnectionList &excluded, bool &busy, const bool &ended,
                   IStorageLinks &links, const IEngineSettings &settings, ICollectLog &log,
                   TNowFunction now)
    : Now(std::move(now)), saveIt_(saveIt), parameters_(parameters), excluded_(excluded),
      busy_(busy), ended_(ended), links_(links), settings_(settings), log_(log)
{
    failures_.Log = [this](const std::string &message) { log_.WriteToLog(message); };
}

TStorage::~TStorage() = default;

bool TStorage::OpenPatientDataFile(const std::string &folder, const std::string &patientId,
                                   const std::string &patientName)
{
    fileOpen_ = false;
    folder_ = folder;
    patientId_ = patientId;
    patientName_ = patientName;
    if (ended_)
        return false;
    std::string firstReason;
    for (int n = 0; n <= MaxDataFileNumber; ++n) {
        baseName_ = n == 0 ? std::string(MonitorWord) : MonitorWord + std::to_string(n);
        const std::string fileName = folder + baseName_ + MonitorFileExtension;
        // Another patient's file in a shared folder is refused for this id
        // only: its owner's openings must not make it said again.
        const auto refusedKey = [&patientId, &fileName] { return patientId + "|" + fileName; };
        try {
            OpenDataFile(folder, patientId, patientName);
            fileOpen_ = true;
            if (!refused_.empty())
                refused_.erase(refusedKey());
            if (failures_.Any())
                failures_.Succeeded("open|" + folder);
            return true;
        } catch (const std::exception &e) {
            // The next name is tried. A file that is there is passed over
            // untouched, and that is said once for each cause; a name that
            // could not be created fails for the next names alike, said
            // below.
            // Asked after the failure: an opening makes a missing file
            // whole or not at all, and never takes one away.
            const bool existed = FileEntryExists(PathText(fileName));
            const std::string reason = ReasonLine(e.what());
            if (existed) {
                std::string &said = refused_[refusedKey()];
                if (said != reason) {
                    said = reason;
                    log_.WriteToLog("Data file " + fileName + " left as it is: " + reason +
                                    "; values of patient " + patientId +
                                    " go to the next file name");
                }
            }
            if (firstReason.empty())
                firstReason = e.what();
        } catch (...) {
        }
    }
    // The definitions of the file opened before must not serve this patient.
    DropSeries(0);
    seriesHeader_ = 0;
    failures_.Failed(
        "open|" + folder,
        "Values of patient " + patientId + " not stored: " +
            (firstReason.empty() ? std::string("no data file could be opened") : firstReason));
    return false;
}

namespace {

// More files than a unit has patients: past it the kept series start over.
constexpr std::size_t KeptSeriesFiles = 4096;

} // namespace

void TStorage::KeepSeries()
{
    if (seriesHeader_ != 0) {
        if (keptSeries_.size() >= KeptSeriesFiles)
            keptSeries_.clear();
        keptSeries_[seriesFile_] = {seriesHeader_, std::move(series_), std::move(byName_)};
    }
    seriesHeader_ = 0;
    series_.clear();
    byName_.clear();
}

void TStorage::OpenDataFile(const std::string &folder, const std::string &id,
                            const std::string &name)
{
    const std::string fileName = folder + baseName_ + MonitorFileExtension;
    saveIt_.FileName = PathText(fileName);
    KeepSeries();
    const auto kept = keptSeries_.find(fileName);
    if (kept != keptSeries_.end()) {
        // The definitions are those of the header the file still has: the
        // component checks the file without making them again.
        if (saveIt_.ReopenMonitorFile(MonitorWord, "", id, name, false, kept->second.Header)) {
            series_ = std::move(kept->second.Series);
            byName_ = std::move(kept->second.ByName);
            keptSeries_.erase(kept);
            seriesFile_ = fileName;
            seriesHeader_ = saveIt_.OpenedHeader();
            return;
        }
        keptSeries_.erase(kept);
    } else {
        saveIt_.OpenMonitorFile(MonitorWord, "", id, name, false);
    }
    LoadDataFileSeries();
    seriesFile_ = fileName;
    seriesHeader_ = saveIt_.OpenedHeader();
}

void TStorage::LoadDataFileSeries()
{
    DropSeries(0);
    // The definitions as a load of the whole file gives them; its values
    // are not read.
    saveIt_.LoadDefinitions();
    bool foreignMonitor = false;
    bool badIndex = false;
    uint16_t expected = 0;
    for (const auto &object : saveIt_.Objects()) {
        if (const auto *info = dynamic_cast<const TMonitorInfo *>(object.get())) {
            if (info->MonitorName != MonitorWord)
                foreignMonitor = true;
        } else if (const auto *serie = dynamic_cast<const TParameterSerie *>(object.get())) {
            auto copy = std::make_unique<TParameterSerie>();
            copy->Assign(*serie);
            copy->SetSerie(nullptr);
            if (copy->Index == expected)
                ++expected;
            else
                badIndex = true;
            AddSerie(std::move(copy));
        }
    }
    if (foreignMonitor)
        throw Exception("The save file contains data from another monitor");
    if (badIndex)
        throw Exception("There is something rutten in the state of Index");
}

namespace {

// The trimmed name, place and extra name, told apart whatever they hold,
// into key (its memory used again).
void PutNameKey(std::string &key, std::string_view name, std::string_view place,
                std::string_view extra)
{
    const auto putSize = [&key](std::size_t size) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, size).ptr;
        key.append(digits, static_cast<std::size_t>(end - digits));
    };
    key.clear();
    putSize(name.size());
    key += ':';
    key += name;
    putSize(place.size());
    key += ':';
    key += place;
    key += extra;
}

std::string NameKey(const TParameterSerie &serie)
{
    const TUniqueParameterInformation &info = serie.ParameterInfo();
    std::string key;
    PutNameKey(key, info.ParameterName(), info.MeasurementPlace(), info.ParamExtraName());
    return key;
}

} // namespace

void TStorage::AddSerie(std::unique_ptr<TParameterSerie> serie)
{
    byName_[NameKey(*serie)].push_back(serie.get());
    series_.push_back(std::move(serie));
}

void TStorage::DropSeries(std::size_t count)
{
    while (series_.size() > count) {
        // The last of its name: series are added in order.
        const auto it = byName_.find(NameKey(*series_.back()));
        if (it != byName_.end()) {
            it->second.pop_back();
            if (it->second.empty())
                byName_.erase(it);
        }
        series_.pop_back();
    }
}

TParameterSerie *TStorage::FindSerie(const TSerieKey &key) const
{
    // The file keeps the texts trimmed: so are they compared. Asked for
    // every value: the key is put together in memory used again.
    PutNameKey(keyBuffer_, TrimmedControls(key.Label), TrimmedControls(key.Place),
               TrimmedControls(key.Extra));
    const auto it = byName_.find(keyBuffer_);
    if (it == byName_.end())
        return nullptr;
    for (TParameterSerie *serie : it->second)
        if (serie->UnitName == key.Unit || key.Unit.empty())
            return serie;
    return nullptr;
}

bool TStorage::CreateSeries(const std::vector<TSerieKey> &keys)
{
    return CreateSeriesOf("Values", keys.size(),
                          [&keys](std::size_t i) -> const TSerieKey & { return keys[i]; });
}

template <class TKeyAt>
bool TStorage::CreateSeriesOf(const char *what, std::size_t count, const TKeyAt &keyAt,
                              std::vector<TParameterSerie *> *found)
{
    for (int attempt = 0;; ++attempt) {
        if (found)
            found->assign(count, nullptr);
        if (!Writable())
            return false;
        // Made as they are met, so that a later key finds an earlier one.
        const std::size_t before = series_.size();
        std::vector<TParameterDefinition> definitions;
        bool full = false;
        for (std::size_t k = 0; k < count; ++k) {
            const TSerieKey &key = keyAt(k);
            if (TrimmedControls(key.Label).empty())
                continue;
            if (TParameterSerie *serie = FindSerie(key)) {
                if (found)
                    (*found)[k] = serie;
                continue;
            }
            // An index of 16 bits: a wrapped one would give values to
            // another parameter. Those that still fit are written; the
            // keys after a refused one are still found.
            if (series_.size() > UINT16_MAX) {
                full = true;
                continue;
            }
            auto serie = std::make_unique<TParameterSerie>();
            serie->Index = static_cast<uint16_t>(series_.size());
            TUniqueParameterInformation &info = serie->ParameterInfo();
            info.SetParameterName(key.Label);
            info.SetMeasurementPlace(key.Place);
            info.SetParamExtraName(key.Extra);
            serie->UnitName = key.Unit;
            definitions.push_back({serie->Index, info.ParameterName(), info.MeasurementPlace(),
                                   info.ParamExtraName(), "", serie->UnitName});
            if (found)
                (*found)[k] = serie.get();
            AddSerie(std::move(serie));
        }
        // Only a refusal names the file.
        const auto fileName = [this] { return QStringToCp1252(saveIt_.FileName); };
        bool made = true;
        if (!definitions.empty()) {
            // The series are no longer those of a header the file has.
            seriesHeader_ = 0;
            std::string reason;
            try {
                saveIt_.AddParameters(definitions);
                if (failures_.Any())
                    failures_.SucceededAll("define|" + fileName() + "|");
            } catch (const EMonitorFileChanged &e) {
                reason = e.what();
                if (attempt == 0) {
                    // Another program changed the file since this message
                    // opened it: what it holds now decides, as if it had
                    // been read just now.
                    DropSeries(before);
                    if (!OpenPatientDataFile(folder_, patientId_, patientName_)) {
                        if (found)
                            found->assign(count, nullptr);
                        return false;
                    }
                    continue;
                }
            } catch (const std::exception &e) {
                reason = e.what();
                if (reason.empty())
                    reason = "the definitions could not be written";
            }
            if (!reason.empty()) {
                // Only the labels this insert was for are refused; they are
                // tried again at their next value.
                if (found)
                    for (TParameterSerie *&serie : *found)
                        if (serie && serie->Index >= before)
                            serie = nullptr;
                DropSeries(before);
                failures_.Failed("define|" + fileName() + "|" + reason,
                                 what + (" of new labels of patient " + patientId_) +
                                     " not stored in " + fileName() + ": " + reason);
                made = false;
            }
        }
        if (full) {
            // The file keeps its definitions: said once for the run, for
            // values and for end marks.
            failures_.Failed(std::string("full|") + what + "|" + fileName(),
                             what + (" of new labels of patient " + patientId_) +
                                 " not stored in " + fileName() +
                                 ": the file holds as many definitions as it can");
            made = false;
        }
        return made;
    }
}

TParameterSerie *TStorage::SerieFor(const TSerieKey &key, const char *what)
{
    if (TParameterSerie *serie = FindSerie(key))
        return serie;
    if (!CreateSeriesOf(what, 1, [&key](std::size_t) -> const TSerieKey & { return key; }))
        return nullptr;
    return FindSerie(key);
}

bool TStorage::LabelRefused(const std::string &label)
{
    // A label lost to separators the parse does not honour: such values
    // would all land under one definition named "".
    if (!TrimmedControls(label).empty())
        return false;
    failures_.Failed("label|" + patientId_,
                     "Values of patient " + patientId_ + " with an empty label not stored");
    return true;
}

void TStorage::AppendFailed(const char *what)
{
    failures_.Failed("append|" + folder_,
                     std::string(what) + " of patient " + patientId_ + " not stored in " +
                         QStringToCp1252(saveIt_.FileName) + ": " + saveIt_.LastAppendError());
}

void TStorage::AppendSucceeded()
{
    if (failures_.Any())
        failures_.Succeeded("append|" + folder_);
}

void TStorage::MoveLastStoreTime(TDateTime time)
{
    if (!(time > LastStoreTime))
        return;
    const int interval = links_.IntervalSeconds();
    if (time > Now() + (interval > 0 ? interval : 0) * OneSecond)
        return;
    LastStoreTime = time;
}

bool TStorage::StoreValue(const std::string &label, const std::string &place,
                          const std::string &extra, const std::string &unit, TDateTime time,
                          double value)
{
    if (!Writable() || LabelRefused(label))
        return false;
    const TStoreRequest request{{label, place, extra, unit}, time, value};
    TParameterSerie *serie = SerieFor(request.Key, "Values");
    if (!serie)
        return false;
    return AppendValues(&request, &serie, 1, CurrentPatientId, nullptr) == 1;
}

std::size_t TStorage::AppendValues(const TStoreRequest *values, TParameterSerie *const *series,
                                   std::size_t count, const std::string &patientId,
                                   const std::function<void()> &stored)
{
    std::vector<TMonitorValue> batch;
    std::vector<const TStoreRequest *> written;
    batch.reserve(count);
    written.reserve(count);
    const bool automatic = settings_.AutomaticOn();
    for (std::size_t i = 0; i < count; ++i) {
        const TStoreRequest &request = values[i];
        if (LabelRefused(request.Key.Label))
            continue;
        const TParameterSerie *serie = series[i];
        if (!serie)
            continue;
        if (!automatic && IsExcludedLabel(excluded_, serie->ParameterInfo().ParameterName()))
            continue;
        MoveLastStoreTime(request.Time);
        batch.push_back({serie->Index, request.Time, request.Value});
        written.push_back(&request);
    }
    if (batch.empty())
        return 0;
    if (!saveIt_.AddValues(batch)) {
        AppendFailed("Value");
        return 0;
    }
    AppendSucceeded();
    // The data product reads the file when told: every value is in it now.
    // The id is a copy: a parse nested in a notification may move the one
    // it came from.
    const std::string id = patientId;
    for (const TStoreRequest *request : written) {
        links_.NotifyValue(id, request->Key.Label, request->Key.Unit, request->Time,
                           request->Value);
        if (stored)
            stored();
    }
    return written.size();
}

void TStorage::StoreValues(const TStorePatient &patient, const std::vector<TStoreRequest> &values,
                           const std::function<void()> &stored)
{
    if (values.empty())
        return;
    // Another patient's file was opened since these values were parsed
    // (end marks, a parse nested in a question): theirs is opened again. One
    // opened for them that failed stays refused.
    if (folder_ != patient.Folder || patientId_ != patient.Id)
        OpenPatientDataFile(patient.Folder, patient.Id, patient.Name);
    StoreInOpenFile(values, patient.Id, stored);
}

void TStorage::StoreValues(const std::vector<TStoreRequest> &values,
                           const std::function<void()> &stored)
{
    StoreInOpenFile(values, CurrentPatientId, stored);
}

void TStorage::StoreInOpenFile(const std::vector<TStoreRequest> &values,
                               const std::string &patientId, const std::function<void()> &stored)
{
    if (!Writable() || values.empty())
        return;
    // A label that cannot be defined costs only its own values.
    std::vector<TParameterSerie *> series;
    CreateSeriesOf(
        "Values", values.size(),
        [&values](std::size_t i) -> const TSerieKey & { return values[i].Key; }, &series);
    if (!fileOpen_)
        return;
    AppendValues(values.data(), series.data(), values.size(), patientId, stored);
}

bool TStorage::StoreEndMark(const std::string &label, const std::string &place,
                            const std::string &extra, const std::string &unit, TDateTime time)
{
    if (!Writable() || LabelRefused(label))
        return false;
    TParameterSerie *serie = SerieFor({label, place, extra, unit}, "End marks");
    if (!serie)
        return false;
    if (!saveIt_.AddRecordDelimiter(serie->Index, 0, time)) {
        AppendFailed("End mark");
        return false;
    }
    AppendSucceeded();
    links_.NotifyEndMark(label, unit, time);
    return true;
}

void TStorage::MarkPatient(const TPatient &patient)
{
    // Nothing stored in this run: no time to mark an end at.
    if (LastStoreTime <= 0)
        return;
    // A failure ends this patient's marks without a message.
    SwallowErrors([&] {
        const std::string name = patient.Given + " " + patient.Family;
        const std::string folder = links_.FolderOf(patient.Id);
        if (!OpenPatientDataFile(folder, patient.Id, name))
            return;
        const bool automatic = settings_.AutomaticOn();
        std::vector<TSerieKey> keys;
        for (int i = 0; i < parameters_.Count(); ++i) {
            const TParameter &parameter = parameters_.Items(i);
            if (parameter.Selected || automatic)
                keys.push_back({parameter.Label, "", "", parameter.Unit});
        }
        // The definitions the marks lack in one write, the marks in one
        // append: a table of many parameters does not hold Stop up.
        std::vector<TParameterSerie *> series;
        CreateSeriesOf(
            "End marks", keys.size(),
            [&keys](std::size_t i) -> const TSerieKey & { return keys[i]; }, &series);
        if (!fileOpen_)
            return;
        const TDateTime time = LastStoreTime + OneSecond;
        std::vector<TMonitorValue> marks;
        std::vector<const TSerieKey *> marked;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (LabelRefused(keys[i].Label) || !series[i])
                continue;
            marks.push_back({series[i]->Index, time, 0});
            marked.push_back(&keys[i]);
        }
        if (marks.empty())
            return;
        if (!saveIt_.AddRecordDelimiters(marks)) {
            AppendFailed("End mark");
            return;
        }
        AppendSucceeded();
        for (const TSerieKey *key : marked)
            links_.NotifyEndMark(key->Label, key->Unit, time);
    });
}

void TStorage::WriteEndMarks(const TPatientCheckList &list)
{
    if (busy_ || ended_)
        return;
    TFlagScope busy(busy_);
    for (int i = 1; i < list.Count(); ++i)
        if (list.Checked(i) && list.ItemEnabled(i) && list.Patient(i))
            MarkPatient(*list.Patient(i));
}

void TStorage::WritePatientEndMarks(const TPatient &patient)
{
    if (busy_ || ended_)
        return;
    TFlagScope busy(busy_);
    MarkPatient(patient);
}
