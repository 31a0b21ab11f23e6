#pragma once

#include "framework/points/PointsU.h"
#include "framework/save/MonitorFile.h"
#include "framework/save/MonitorFileIO.h"
#include "framework/save/MonitorFileTail.h"
#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiWriter.h"
#include "framework/utility/SharedEnums.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TAxis;
class TCategoryPool;
class TLumiStreamParser;
class TMemoryStream;
class TKVLDataSet;
class TSerie;
class TSerieObject;
class TStream;
class TVideoInfo;
class TVideoSerie;

using TOnFileStructureChangedEvent = std::function<void(const QString &fileName)>;

// A monitor data file whose appended records hold damage (not a torn last
// record): it is neither extended nor changed.
class EMonitorFileDamaged : public Exception
{
public:
    using Exception::Exception;
};

// A monitor data file whose header (identity and definitions) differs from
// what OpenMonitorFile found there, because another program changed it
// since: AddParameter writes nothing, for an index chosen from what was
// found could be taken. Opening the file again shows what it holds now.
class EMonitorFileChanged : public Exception
{
public:
    using Exception::Exception;
};

// One parameter definition of a monitor data file, as AddParameters takes it.
struct TParameterDefinition
{
    uint16_t Index = 0;
    std::string ParameterName;
    std::string MeasurementPlace;
    std::string ParamExtraName;
    std::string ParameterID;
    std::string UnitName;
};

// One value of the values AddValues appends.
struct TMonitorValue
{
    uint16_t Index = 0;
    double X = 0;
    double Y = 0;
};

// What a component's owner tells it about another component.
enum TOperation { opInsert, opRemove };

// The save-file component: creates monitor data files and extends them
// with parameter definitions, values and end marks, and loads every kind of
// the family's save files into Objects.
//
// A monitor data file is a patient's record. Whole-file rewrites go to a
// new file that replaces the old one at once; in-place edits are ordered so
// that a crash at any point leaves a readable file; appends and rewrites
// hold the file's advisory lock. A last record cut short (power lost during
// an append) or a run of zero bytes at the end is found by OpenMonitorFile,
// AddParameter and LoadFile and cut off by the next append, so later records
// stay readable. Any other record that cannot be read is damage: such a
// file is refused (EMonitorFileDamaged) and never written to.
//
// What OpenMonitorFile finds in a file is kept per file name, with the
// file's stamp, and carried along by this component's own writes (made
// under the lock, so the stamp taken then is theirs). While a file's stamp
// is unchanged, OpenMonitorFile checks what it knows instead of reading the
// file again; any other change to the file makes it read the file afresh.
class TSaveItNew : public QObject
{
public:
    explicit TSaveItNew(QObject *owner = nullptr);
    ~TSaveItNew() override;

    // --- published
    // A reference only; cleared when that component is removed.
    TCategoryPool *CategorizationPool() const { return categorizationPool_; }
    void SetCategorizationPool(TCategoryPool *pool);
    // The file every operation works on.
    QString FileName;
    // Kind of the file last created or loaded.
    TKVLFileType FileType = ftUnknown;
    // Stored only.
    bool IsReadOnly = false;
    // Reserve of a new file and least size of a regrown one.
    int32_t MinimumReservedSpaceForMonitorParameters = 500;
    // Called after OpenMonitorFile created a new file.
    TOnFileStructureChangedEvent OnFileStructureChanged;

    void Notification(const TCategoryPool *component, TOperation operation);

    // --- monitor data files
    // Creates FileName as a new monitor data file, or checks that the
    // existing one belongs to the same monitor (PatientName only when
    // compareAll) and can be extended: a monitor data file of version 2.0
    // without checksums with an intact parameter reserve, no damage in its
    // appended records, and one the system lets this process write (the
    // check writes nothing). Raises on a mismatch (EMonitorFileDamaged for
    // damage and for a file the system refuses to open for writing);
    // Objects then holds the identity and definitions read.
    void OpenMonitorFile(const std::string &monitorName, const std::string &monitorLabel,
                         const std::string &patientID, const std::string &patientName,
                         bool compareAll);
    // Names the header the last OpenMonitorFile found in FileName, for a
    // caller that keeps its definitions: another header (definitions added,
    // a change by another program, a fresh read) has another name; 0 when
    // the opening kept nothing of the file.
    uint64_t OpenedHeader() const { return openedHeader_; }
    // OpenMonitorFile for a caller that holds the definitions of the header
    // `header` (a name OpenedHeader gave). While that is still FileName's
    // header, the checks are made on what was kept of its parse (Objects
    // may then be left empty) and True is answered; else it opens as
    // OpenMonitorFile does, and answers False. Raises as OpenMonitorFile.
    bool ReopenMonitorFile(const std::string &monitorName, const std::string &monitorLabel,
                           const std::string &patientID, const std::string &patientName,
                           bool compareAll, uint64_t header);
    // Writes a definition into the reserve of FileName. Raises on file
    // errors and refuses, unchanged, any file OpenMonitorFile would refuse,
    // and one whose header another program changed since OpenMonitorFile
    // looked at it (EMonitorFileChanged).
    void AddParameter(uint16_t index, const std::string &parameterName,
                      const std::string &measurementPlace, const std::string &paramExtraName,
                      const std::string &parameterID, const std::string &unitName);
    // Writes the definitions, in their order, with one read of FileName and
    // at most one rewrite: the file then holds the same bytes as after
    // AddParameter for each in turn, written in the same crash-safe order.
    // All or none are written; raises as AddParameter.
    void AddParameters(const std::vector<TParameterDefinition> &definitions);
    // Append one value / end mark to FileName. Never raise: a record that
    // could not be appended gives False, counts in FailedAppends and leaves
    // its reason in LastAppendError. A missing or empty file is not created.
    bool AddValue(uint16_t index, double x, double y) noexcept;
    bool AddRecordDelimiter(uint16_t index, int32_t code, double x) noexcept;
    // Appends the values, in their order, in one write under one lock: the
    // file then holds the bytes AddValue of each in turn would leave. All
    // or none: a batch that could not be appended gives False and counts
    // each of its records in FailedAppends. Never raises.
    bool AddValues(const std::vector<TMonitorValue> &values) noexcept;
    // The same for end marks (each value's Y its code).
    bool AddRecordDelimiters(const std::vector<TMonitorValue> &marks) noexcept;
    // Empty after an append that succeeded.
    const std::string &LastAppendError() const { return lastAppendError_; }
    uint64_t FailedAppends() const { return failedAppends_; }

    // What ForgetLoadedFile and LoadFile give a caller that wants the
    // identity and definitions of FileName, without its values: the objects
    // OpenMonitorFile has just checked when nothing but values and end marks
    // follow the header (the values are not read), else those of LoadFile.
    void LoadDefinitions();

    // --- loading
    // The next LoadFile reads the file again.
    void ForgetLoadedFile();
    // Reads FileName into Objects unless that file, unchanged (same size,
    // modification time to the nanosecond and file), is loaded already.
    void LoadFile();

    // The objects of the last load, in file order; owned.
    const std::vector<std::unique_ptr<TObject>> &Objects() const { return objects_; }
    const std::vector<TAxis *> &HorizontalAxes() const { return horizontalAxes_; }
    const std::vector<TAxis *> &VerticalAxes() const { return verticalAxes_; }
    // The serie in Objects collecting the video frames of a monitor data
    // or video controller file, or null.
    TVideoSerie *VideoSerie() const { return videoSerie_; }
    int32_t FileInformationValue() const { return fileInformationValue_; }
    const std::string &FileInformationText1() const { return fileInformationTexts_[0]; }
    const std::string &FileInformationText2() const { return fileInformationTexts_[1]; }
    void SetFileInformationTexts(const std::string &first, const std::string &second);

    // Whether a torn last record of FileName waits to be cut by the next
    // append, and where the complete records end.
    bool TornTailPending() const;
    int64_t TornTailGoodEnd() const { return tail_.GoodEnd; }
    // Whether the last look at FileName found damage; appends are refused.
    bool TailDamaged() const;

    // --- for the record handlers
    bool ParseStream(TStream &stream, TRecordEvent handler);
    bool VersionAtLeast(int32_t major, int32_t minor) const;
    bool VersionBelow(int32_t major, int32_t minor) const;
    // Frees every object (last first) and forgets what the last load set.
    void ResetLoadedState();
    TLumiReader &Reader() { return *reader_; }
    TLumiWriter &Writer() { return *writer_; }

private:
    enum class THandler { General, Monitor, OldPoint };
    struct TReserve
    {
        int64_t Start = 0; // of the record 205
        int32_t Size = 0;
        int64_t End = 0; // after its payload
    };
    struct TTail
    {
        QString FileName;
        TFileStamp Stamp;
        int64_t GoodEnd = 0;
        bool Torn = false;
        bool Damaged = false;
    };
    // What the reserve check reads of a parse.
    struct TReserveScan
    {
        bool UseChecksum = false;
        int32_t Version = 0;
        int32_t SubVersion = 0;
        // Where the parse met the reserve: after its type, at which depth.
        int64_t TypeEnd = -1;
        int Depth = 0;
    };
    // A monitor information's identity, as the opening compares it.
    struct TMonitorIdentity
    {
        std::string MonitorName, MonitorLabel, PatientID, PatientName;
    };
    // What a parse of a header gives the opening's checks.
    struct TKeptParse
    {
        std::vector<TMonitorIdentity> Identities;
        TReserveScan Reserve;
        int32_t FileInformationValue = 0;
        std::string FileInformationTexts[2];
    };
    // What OpenMonitorFile found in a file while it has Stamp.
    struct TKnownFile
    {
        TFileStamp Stamp;
        // Names Header; a new one with each header kept.
        uint64_t HeaderId = 0;
        // The parse of Header, once a check made it.
        std::shared_ptr<const TKeptParse> Parse;
        // A refusal that holds whatever identity is asked for (an unreadable
        // header, another kind of file), and the file kind it left.
        std::exception_ptr Refusal;
        TKVLFileType RefusedFileType = ftUnknown;
        // Else the bytes from the start through the reserve's Size word:
        // the check parses them as it would parse the file.
        std::vector<uint8_t> Header;
        // The appended records judged from the reserve's end.
        TTailVerdict Tail;
    };

    // --- file work
    std::vector<uint8_t> NewFileBytes(const std::string &monitorName,
                                      const std::string &monitorLabel, const std::string &patientID,
                                      const std::string &patientName);
    std::vector<uint8_t> DefinitionBytes(const TParameterDefinition &definition);
    // The 26-byte value or delimiter records of the values in batch_; the
    // writer is left on a stream holding them, as after writing them.
    void RecordBytes(int32_t recordType, const TMonitorValue *values, size_t count);
    // Checks what the parse found and where the reserve lies in a file of
    // fileSize bytes whose first bytes are given.
    TReserve CheckedReserve(const TReserveScan &scan, const std::vector<uint8_t> &bytes,
                            int64_t fileSize) const;
    bool FindReserve(const TReserveScan &scan, const std::vector<uint8_t> &bytes, int64_t fileSize,
                     TReserve &reserve, std::string &problem) const;
    // What the last parse found of the reserve.
    TReserveScan ScannedReserve() const;
    // Judges the appended records; False for damage. `known` need not be
    // walked again.
    bool NoteTail(const std::vector<uint8_t> &bytes, int64_t from, const TFileStamp &stamp,
                  const std::vector<TRecordRun> &known);
    bool ApplyTail(const TTailVerdict &verdict, const TFileStamp &stamp);
    // What OpenMonitorFile finds in a file it does not know.
    struct TFirstLook
    {
        TFileStamp Stamp;
        int64_t FileSize = 0;
        // From the start through the reserve's Size word.
        std::vector<uint8_t> Header;
        TTailVerdict Tail;
    };
    // Parses a monitor data file's header for OpenMonitorFile and checks
    // its kind.
    void ParseMonitorHeader(TStream &stream);
    // Parses the header of a file OpenMonitorFile does not know, judges its
    // records and remembers what it found, or the refusal. The file is read
    // through `window`, or else it is `whole`, read with `wholeStamp`.
    void LookAt(TWindowedFile *window, TMemoryStream *whole, const TFileStamp &wholeStamp,
                TFirstLook &look);
    // OpenMonitorFile and ReopenMonitorFile; a held header of 0 is none.
    bool Open(const std::string &monitorName, const std::string &monitorLabel,
              const std::string &patientID, const std::string &patientName, bool compareAll,
              uint64_t heldHeader);
    // What the checks need of the header just parsed into Objects.
    std::shared_ptr<const TKeptParse> KeepParse() const;
    void CheckIdentity(const std::vector<TMonitorIdentity> &identities,
                       const std::string &monitorName, const std::string &monitorLabel,
                       const std::string &patientID, const std::string &patientName,
                       bool compareAll) const;
    // The header of a known file from first to last, under a new name.
    void KeepHeader(TKnownFile &known, std::vector<uint8_t>::const_iterator first,
                    std::vector<uint8_t>::const_iterator last);
    // The knowledge of FileName while its stamp is `stamp`, or null.
    TKnownFile *KnownFile(const TFileStamp &stamp);
    TKnownFile &Remember(const TFileStamp &stamp);
    void ForgetKnownFile();
    void NoteAppended(const TFileStamp &opened, bool cut, int64_t cutEnd, const TFileStamp &after);
    std::string DamageText() const;
    void ForgetTail();
    void Changing();
    void Append(const uint8_t *record, int64_t count);
    bool AppendRecords(int32_t recordType, const TMonitorValue *values, size_t count) noexcept;
    void ScanForReserve(int32_t recordType, TLumiReader &reader);

    // --- record handlers (SaveFileLoader.cpp)
    void Dispatch(int32_t recordType, TLumiReader &reader);
    void FoldingEnded(TLumiReader &reader, uint8_t storedChecksum, bool checksumOK);
    void ReadObjectFolding(int32_t recordType, TLumiReader &reader);
    void ReadInObjectFolding(int32_t recordType, TLumiReader &reader);
    void SelectAxis(TSerieObject &serie, int32_t recordType, TLumiReader &reader);
    void ReadGeneralRecord(int32_t recordType, TLumiReader &reader);
    void ReadMonitorRecord(int32_t recordType, TLumiReader &reader);
    void ReadOldPointRecord(int32_t recordType, TLumiReader &reader);
    bool ReadGeneralRow(int32_t recordType, TLumiReader &reader);
    void ReadByCurrentObject(int32_t recordType, TLumiReader &reader);
    void ReadMonitorValue(int32_t recordType, TLumiReader &reader);
    // The value and delimiter records right after one, in bulk; `first`
    // is where that one began when it was a whole one of 26 bytes, else -1.
    void ReadValueRun(TLumiReader &reader, int64_t first);
    // Decodes the whole value and delimiter records at the start of bytes;
    // returns the bytes they take.
    int64_t DecodeValueRun(const uint8_t *bytes, int64_t available);
    // The serie a value of the definition goes to, made at the first.
    static TSerie &SerieOf(TParameterSerie &definition);
    void ReadDefinition(TLumiReader &reader);
    bool ReadOldPoint(int32_t recordType, TLumiReader &reader, TObject *serie);
    void ReadVideoFrame(TLumiReader &reader);
    void ReadVideoInfo(TLumiReader &reader);
    void ReadVideoInfoTag(TVideoInfo &info, int32_t recordType, TLumiReader &reader);
    TVideoSerie &EnsureVideoSerie();
    TParameterSerie *DefinitionOf(uint16_t index);
    TObject *Add(std::unique_ptr<TObject> object);
    TObject *Enter(int32_t recordType, TLumiReader &reader, std::unique_ptr<TObject> object);

    std::unique_ptr<TLumiReader> reader_;
    std::unique_ptr<TLumiWriter> writer_;
    std::unique_ptr<TMemoryStream> appendStream_;
    // The records of the last append; its memory is used again.
    std::vector<uint8_t> batch_;
    // The memory a file OpenMonitorFile does not know is read through.
    std::vector<uint8_t> window_;
    TCategoryPool *categorizationPool_ = nullptr;
    QMetaObject::Connection poolWatch_;

    std::vector<std::unique_ptr<TObject>> objects_;
    std::vector<TAxis *> horizontalAxes_;
    std::vector<TAxis *> verticalAxes_;
    std::vector<TParameterSerie *> definitions_;
    // The definition of each Index met since the last record that was not
    // a value.
    struct TDefinitionLookUp
    {
        bool Known = false;
        TParameterSerie *Definition = nullptr;
    };
    std::vector<TDefinitionLookUp> definitionTable_;
    // Per Index in a run of value and delimiter records: whether it has any
    // and how many values, and where they go.
    struct TRunCount
    {
        bool Seen = false;
        size_t Values = 0;
    };
    std::vector<TRunCount> valueRunCounts_;
    struct TValueSink
    {
        TSerie *Serie = nullptr;
        TKVLDataSet *Points = nullptr;
        TPointArena *Arena = nullptr;
        bool Unwatched = false;
    };
    std::vector<TValueSink> valueSinks_;
    // The memory of each Index's values while a file loads, so that a
    // serie's points lie in order.
    std::vector<TPointArena> valueArenas_;
    // The runs of values and end marks the load decoded in bulk, which the
    // judge of the records after the header need not walk again.
    std::vector<TRecordRun> valueRuns_;
    TVideoSerie *videoSerie_ = nullptr;
    int32_t fileInformationValue_ = 0;
    std::string fileInformationTexts_[2];

    QString loadedFileName_;
    TFileStamp loadedFileStamp_;
    // The memory the last LoadFile read the file into.
    std::vector<uint8_t> loadBuffer_;

    THandler handler_ = THandler::General;
    bool checking_ = false;
    // Where the parse met the reserve: after its type, at which depth.
    int64_t reserveTypeEnd_ = -1;
    int reserveDepth_ = 0;
    int64_t reserveEnd_ = -1;
    int32_t scannedFileKind_ = -1;

    // Reads a folding that the generic reader of persisted objects makes
    // whole (-13), while that folding is open.
    std::unique_ptr<TLumiStreamParser> objectReader_;
    // Event sets read and dropped (-7), with the depth of their folding;
    // freed when it ends.
    struct TDropped
    {
        std::unique_ptr<TObject> Object;
        int Depth = 0;
    };
    std::vector<TDropped> dropped_;

    TTail tail_;
    std::map<QString, TKnownFile> known_;
    // Picks which known file goes when too many are kept.
    uint64_t evictions_ = 0x9E3779B97F4A7C15;
    uint64_t headerIds_ = 0;
    uint64_t openedHeader_ = 0;
    // FileName as the system takes it.
    QString encodedFor_;
    QByteArray encodedName_;
    const QByteArray &EncodedName();
    // The descriptor the last opening's write check opened, for the next
    // append to that file (one open fewer a message); -1 when none.
    int appendFd_ = -1;
    QString appendFdFor_;
    void CloseAppendFd();
    // OpenMonitorFile checked this file, which holds only values and end
    // marks after its header: Objects hold all LoadFile would make of it
    // but the points.
    QString definitionsOf_;
    std::string lastAppendError_;
    uint64_t failedAppends_ = 0;
};
