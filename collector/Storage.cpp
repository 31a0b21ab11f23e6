/*
 * Writes parameter values and end marks into a patient's monitor data file through TSaveItNew. It
 * keeps its own copy of the file's series, indexed 0, 1, 2 and so on. OpenPatientDataFile must
 * succeed before storing does anything, because FFileOpen gates StoreValue and StoreEndMark. Each
 * store finds or creates its series by label, place, extra name and unit, appends to the file, and
 * then calls the optional notify callback. End-mark runs mark every selected parameter of each
 * patient, and FBusy guards them against nested runs.
 */
#include "collector/Storage.h"

#include "collector/EngineState.h"
#include "framework/plot/LineSerie.h"
#include "framework/save/SaveITNew.h"
#include "framework/utility/CodePage.h"
#include "framework/utility/Exception.h"

#include <QString>
#include <exception>

namespace {

// Paths are 8-bit texts, as PATIENT files and folders are named.
QString PathText(const std::string &text)
{
    return Cp1252ToQString(text);
}

} // namespace

TStorage::TStorage(TSaveItNew &saveIt, const TParameters &parameters,
                   const TParamConnectionList &excluded, bool &busy)
    : FSaveIt(saveIt), FParameters(parameters), FExcluded(excluded), FBusy(busy)
{
}

TStorage::~TStorage() = default;

bool TStorage::OpenPatientDataFile(const std::string &folder, const std::string &patientId,
                                   const std::string &patientName)
{
    // The flag is cleared first, so a failed attempt also stops storing into the file that was
    // open before.
    FFileOpen = false;
    for (int n = 0; n <= MaxDataFileNumber; ++n) {
        // The names tried are MonitorWord, then MonitorWord1, MonitorWord2 and so on up to
        // MaxDataFileNumber; when n is 2 the name is MonitorWord + "2".
        FBaseName = n == 0 ? std::string(MonitorWord) : MonitorWord + std::to_string(n);
        try {
            // A file written by another monitor, or one whose series indices break sequence,
            // throws here; the next name is then tried.
            OpenDataFile(folder, patientId, patientName);
            FFileOpen = true;
            return true;
        } catch (...) {
            // The next name is tried; all of them failing is silent.
        }
    }
    // The definitions of the file opened before must not serve this patient.
    FSeries.clear();
    return false;
}

void TStorage::OpenDataFile(const std::string &folder, const std::string &id,
                            const std::string &name)
{
    FSaveIt.FileName = PathText(folder + FBaseName + MonitorFileExtension);
    FSaveIt.OpenMonitorFile(MonitorWord, "", id, name, false);
    LoadDataFileSeries();
}

void TStorage::LoadDataFileSeries()
{
    // Any series left from an earlier load are dropped, so a failed load starts clean on the next
    // try.
    while (!FSeries.empty())
        FSeries.pop_back();
    FSaveIt.ForgetLoadedFile();
    FSaveIt.LoadFile();
    bool foreignMonitor = false;
    bool badIndex = false;
    uint16_t expected = 0;
    for (const auto &object : FSaveIt.Objects()) {
        if (const auto *info = dynamic_cast<const TMonitorInfo *>(object.get())) {
            if (info->MonitorName != MonitorWord)
                foreignMonitor = true;
        } else if (const auto *serie = dynamic_cast<const TParameterSerie *>(object.get())) {
            auto copy = std::make_unique<TParameterSerie>();
            copy->Assign(*serie);
            // The copy is detached from any plot serie.
            copy->SetSerie(nullptr);
            // Indices must run 0, 1, 2 and so on in file order. A file holding 0, 1, 3 fails when
            // the 3 is reached.
            if (copy->Index == expected)
                ++expected;
            else
                badIndex = true;
            FSeries.push_back(std::move(copy));
        }
    }
    // Both checks run only after the whole object list has been read, so FSeries already holds the
    // copies when one of them throws.
    if (foreignMonitor)
        throw Exception("The save file contains data from another monitor");
    if (badIndex)
        throw Exception("There is something rutten in the state of Index");
}

TParameterSerie *TStorage::FindSerie(const std::string &label, const std::string &place,
                                     const std::string &extra, const std::string &unit) const
{
    for (const auto &serie : FSeries) {
        const TUniqueParameterInformation &info = serie->ParameterInfo();
        // An empty unit matches a serie of any unit; the first match wins.
        if (info.ParameterName() == label && info.MeasurementPlace() == place &&
            info.ParamExtraName() == extra && (serie->UnitName == unit || unit.empty()))
            return serie.get();
    }
    return nullptr;
}

TParameterSerie &TStorage::CreateSerie(const std::string &name, const std::string &place,
                                       const std::string &extra, const std::string &unit)
{
    auto serie = std::make_unique<TParameterSerie>();
    // The new index equals the current count, which keeps the 0..n-1 sequence that loading
    // requires.
    serie->Index = static_cast<uint16_t>(FSeries.size());
    serie->ParameterInfo().SetParameterName(name);
    serie->ParameterInfo().SetMeasurementPlace(place);
    serie->ParameterInfo().SetParamExtraName(extra);
    serie->UnitName = unit;
    const TUniqueParameterInformation &info = serie->ParameterInfo();
    // The serie is registered in the file before it joins FSeries.
    FSaveIt.AddParameter(serie->Index, info.ParameterName(), info.MeasurementPlace(),
                         info.ParamExtraName(), "", serie->UnitName);
    FSeries.push_back(std::move(serie));
    return *FSeries.back();
}

void TStorage::LogFailedAppend(const char *what)
{
    if (Log)
        Log(std::string(what) + " not stored in " + QStringToCp1252(FSaveIt.FileName) + ": " +
            FSaveIt.LastAppendError());
}

bool TStorage::StoreValue(const std::string &label, const std::string &place,
                          const std::string &extra, const std::string &unit, TDateTime time,
                          double value)
{
    if (!FFileOpen)
        return false;
    TParameterSerie *serie = FindSerie(label, place, extra, unit);
    // The serie is created even when the parameter is excluded and the value is then skipped.
    if (!serie)
        serie = &CreateSerie(label, place, extra, unit);
    // Excluded parameters are still stored while Automatic reports true.
    if (IsParameterExcluded(FExcluded, serie->ParameterInfo().ParameterName()) &&
        !(Automatic && Automatic()))
        return false;
    // This is set before the append, so a failed append still moves the time used by later end
    // marks.
    LastStoreTime = time;
    if (!FSaveIt.AddValue(serie->Index, time, value)) {
        LogFailedAppend("Value");
        return false;
    }
    if (NotifyValue)
        NotifyValue(CurrentPatientId, label, unit, time, value);
    return true;
}

bool TStorage::StoreEndMark(const std::string &label, const std::string &place,
                            const std::string &extra, const std::string &unit, TDateTime time)
{
    if (!FFileOpen)
        return false;
    TParameterSerie *serie = FindSerie(label, place, extra, unit);
    if (!serie)
        serie = &CreateSerie(label, place, extra, unit);
    // Unlike values, end marks are written for excluded parameters too.
    if (!FSaveIt.AddRecordDelimiter(serie->Index, 0, time)) {
        LogFailedAppend("End mark");
        return false;
    }
    if (NotifyEndMark)
        NotifyEndMark(label, unit, time);
    return true;
}

void TStorage::MarkPatient(const TPatient &patient)
{
    try {
        const std::string name = patient.Given + " " + patient.Family;
        const std::string folder = FolderOf ? FolderOf(patient.Id) : std::string();
        // Opening switches the storage to this patient's file, and later stores go there.
        if (!OpenPatientDataFile(folder, patient.Id, name))
            return;
        const bool automatic = Automatic && Automatic();
        for (int i = 0; i < FParameters.Count(); ++i) {
            const TParameter &parameter = FParameters.Items(i);
            if (parameter.Selected || automatic)
                StoreEndMark(parameter.Label, "", "", parameter.Unit, LastStoreTime + OneSecond);
        }
    } catch (...) {
        // Ends this patient's marks without a message.
    }
}

void TStorage::WriteEndMarks(const TPatientCheckList &list)
{
    // While FBusy is set, another run is in progress and this call does nothing.
    if (FBusy)
        return;
    TBusyGuard busy(FBusy);
    // Counting starts at 1, so the list's first item is never marked.
    for (int i = 1; i < list.Count(); ++i)
        if (list.Checked(i) && list.ItemEnabled(i) && list.Patient(i))
            MarkPatient(*list.Patient(i));
}

void TStorage::WritePatientEndMarks(const TPatient &patient)
{
    if (FBusy)
        return;
    TBusyGuard busy(FBusy);
    MarkPatient(patient);
}
