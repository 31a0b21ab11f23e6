#pragma once

// Storage of collected values in the patients' monitor data files: one file
// open at a time through the save-file component, its definitions copied
// into SeriesList, values and end marks appended to it. The component keeps
// what it found in each file while the file is unchanged, so an opening
// costs the same whatever the file's size, and the storage keeps each
// file's series while the file's header is the one they came from, so a
// round over the patients makes no definitions again.

#include "collector/engine/EngineSeams.h"
#include "collector/model/Parameters.h"
#include "collector/model/Patients.h"
#include "collector/protocol/Hl7Time.h"
#include "collector/support/FailureLog.h"
#include "framework/save/MonitorFile.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TSaveItNew;

inline constexpr char MonitorWord[] = "Quorvitane";
inline constexpr char MonitorFileExtension[] = ".tsl";
// "Quorvitane1" ... "Quorvitane99" after the plain name.
inline constexpr int MaxDataFileNumber = 99;

// Removes the temporaries of data files that writers killed while creating
// or replacing one left in the patient folders of the data folder open as
// `dataFolder` (the lock's descriptor), and returns how many. Only for a
// data folder this collector has just locked: no writer of its files is
// alive then. One directory read for each folder; links are not followed.
int RemoveLeftDataFileTemporaries(int dataFolder);

// What storing needs of the rest of the collector.
class IStorageLinks
{
public:
    virtual ~IStorageLinks() = default;
    // The patient's folder (ending in "/") from its id.
    virtual std::string FolderOf(const std::string &id) const = 0;
    // The collection interval, in seconds.
    virtual int IntervalSeconds() const = 0;
    // Automation calls; made only for records that reached the file.
    virtual void NotifyValue(const std::string &id, const std::string &label,
                             const std::string &unit, TDateTime time, double value) = 0;
    virtual void NotifyEndMark(const std::string &label, const std::string &unit,
                               TDateTime time) = 0;
};

// What finds a value's series: its texts as received.
struct TSerieKey
{
    std::string Label;
    std::string Place;
    std::string Extra;
    std::string Unit;
};

// One value a message brings for the file of its patient.
struct TStoreRequest
{
    TSerieKey Key;
    TDateTime Time = 0;
    double Value = 0;
};

// The patient values were parsed for: they go to this patient's file only.
struct TStorePatient
{
    std::string Folder;
    std::string Id;
    std::string Name;
};

class TStorage
{
public:
    // While `ended` is set nothing is written: no file is opened or made,
    // no definition, value or end mark stored.
    TStorage(TSaveItNew &saveIt, const TParameters &parameters,
             const TParamConnectionList &excluded, bool &busy, const bool &ended,
             IStorageLinks &links, const IEngineSettings &settings, ICollectLog &log,
             TNowFunction now);
    ~TStorage();

    // Opens or creates the patient's file under the first name that works
    // and loads its definitions; never raises. False when no name could be
    // opened: values and end marks are then refused until the next opening
    // succeeds, so they never land in another patient's file. That is
    // logged once per failure, and every file there that is passed over
    // (damaged, another kind, another monitor or patient), left as it is,
    // once for each patient and cause. Temporaries beside the file are left
    // as they are: their writer may be alive.
    bool OpenPatientDataFile(const std::string &folder, const std::string &patientId,
                             const std::string &patientName);
    bool FileOpen() const { return fileOpen_; }
    // A file is open and writing has not ended.
    bool Writable() const { return fileOpen_ && !ended_; }

    // Appends one value. False when nothing was appended: no file open, an
    // empty label, an excluded parameter, or a definition or the append
    // that could not be written; each failure is logged once, and again
    // only after a success. Series are found, and exclusion checked, by the
    // trimmed label, as the file keeps it. When another program changed
    // the file since it was opened, the file is opened again and what it
    // holds then decides.
    bool StoreValue(const std::string &label, const std::string &place, const std::string &extra,
                    const std::string &unit, TDateTime time, double value);
    // The values of one message for `patient`'s file, opened again first
    // when another file is open (nothing is stored when it was opened for
    // this patient and failed). The definitions they lack first, all in one
    // write; a label whose definition cannot be written is refused, the
    // values of the labels the file defines are still stored. Then those
    // values in one append; when that fails none of them is stored. Only
    // then is each value that reached the file reported, under the
    // patient's id, in order, and `stored` hears of each.
    void StoreValues(const TStorePatient &patient, const std::vector<TStoreRequest> &values,
                     const std::function<void()> &stored);
    // The same for the open file, reported under CurrentPatientId.
    void StoreValues(const std::vector<TStoreRequest> &values, const std::function<void()> &stored);
    bool StoreEndMark(const std::string &label, const std::string &place, const std::string &extra,
                      const std::string &unit, TDateTime time);

    // End marks of every checked and enabled patient; nothing while Busy,
    // nor before a value of this run gave LastStoreTime.
    void WriteEndMarks(const TPatientCheckList &list);
    // End marks of one patient just unchecked; the same rules.
    void WritePatientEndMarks(const TPatient &patient);

    // Makes the series the keys lack, in their order, as finding or making
    // them one by one would, with their definitions written in one insert.
    // False when some could not be made: none of the insert's when it could
    // not be written (logged once per file and cause), only those past the
    // file's last index at that limit (logged once per file); keys with an
    // empty label are left out.
    bool CreateSeries(const std::vector<TSerieKey> &keys);

    const std::vector<std::unique_ptr<TParameterSerie>> &SeriesList() const { return series_; }
    const std::string &DataFileBaseName() const { return baseName_; }
    // The time of the latest value stored in this run, 0 before the first.
    // It only moves forward, and a time beyond now plus one interval (a
    // sender's clock running ahead) does not move it.
    TDateTime LastStoreTime = 0;
    // The id of the patient of the message being handled, for NotifyValue.
    std::string CurrentPatientId;

    // What holds LastStoreTime back from a time ahead of now.
    const TNowFunction Now;

private:
    void OpenDataFile(const std::string &folder, const std::string &id, const std::string &name);
    void LoadDataFileSeries();
    // The series found, or made in the file; null when it could not be
    // made. `what` is refused then ("Values", "End marks"), for the log.
    TParameterSerie *SerieFor(const TSerieKey &key, const char *what);
    TParameterSerie *FindSerie(const TSerieKey &key) const;
    // CreateSeries over the keys keyAt(0) to keyAt(count - 1), for `what`.
    // `found`, when given, gets the serie of each key (null where none).
    template <class TKeyAt>
    bool CreateSeriesOf(const char *what, std::size_t count, const TKeyAt &keyAt,
                        std::vector<TParameterSerie *> *found = nullptr);
    // Appends the values whose series there are (series[i] that of
    // values[i]), as one batch, and reports them under patientId; the
    // number appended.
    std::size_t AppendValues(const TStoreRequest *values, TParameterSerie *const *series,
                             std::size_t count, const std::string &patientId,
                             const std::function<void()> &stored);
    void StoreInOpenFile(const std::vector<TStoreRequest> &values, const std::string &patientId,
                         const std::function<void()> &stored);
    void AddSerie(std::unique_ptr<TParameterSerie> serie);
    // Drops the series from `count` on.
    void DropSeries(std::size_t count);
    bool LabelRefused(const std::string &label);
    void MarkPatient(const TPatient &patient);
    void AppendFailed(const char *what);
    void AppendSucceeded();
    void MoveLastStoreTime(TDateTime time);

    TSaveItNew &saveIt_;
    const TParameters &parameters_;
    const TParamConnectionList &excluded_;
    bool &busy_;
    const bool &ended_;
    IStorageLinks &links_;
    const IEngineSettings &settings_;
    ICollectLog &log_;
    std::vector<std::unique_ptr<TParameterSerie>> series_;
    // The entries of series_ by name, place and extra name, in Index order:
    // a message of many labels finds each at once.
    using TByName = std::unordered_map<std::string, std::vector<TParameterSerie *>>;
    TByName byName_;
    // FindSerie's key, in memory used again.
    mutable std::string keyBuffer_;
    // The file series_ were loaded from and the header they are the
    // definitions of (0: none that holds still, definitions were added).
    std::string seriesFile_;
    uint64_t seriesHeader_ = 0;
    // The series of the other files opened, while their headers hold: a
    // round over the patients loads no definitions again.
    struct TKeptSeries
    {
        uint64_t Header = 0;
        std::vector<std::unique_ptr<TParameterSerie>> Series;
        TByName ByName;
    };
    std::unordered_map<std::string, TKeptSeries> keptSeries_;
    void KeepSeries();
    std::string baseName_ = MonitorWord;
    bool fileOpen_ = false;
    std::string folder_;
    std::string patientId_;
    std::string patientName_;
    TFailureLog failures_;
    // The refusal said last of each patient's file that is passed over.
    std::map<std::string, std::string> refused_;
};
