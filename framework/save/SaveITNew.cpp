#include "framework/save/SaveITNew.h"

#include "framework/save/MonitorFileTail.h"

#include "framework/care/CategoryPool.h"
#include "framework/stream/LumiStreamParser.h"
#include "framework/stream/Stream.h"
#include "framework/utility/CodePage.h"
#include "framework/utility/UserMessage.h"

#include <QFile>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace {

constexpr int32_t kValueRecord = 220;
constexpr int32_t kDelimiterRecord = 85;
constexpr int32_t kReserveRecord = 205;
// Files whose checks are kept, and the header bytes they hold together:
// well above a unit's patients, whose headers grow with their definitions.
constexpr size_t kKnownFiles = 4096;
constexpr size_t kKnownBytes = size_t{64} << 20;
// A header larger than this is read again at every opening.
constexpr size_t kKnownHeaderBytes = 1 << 20;

void PutLE(std::vector<uint8_t> &bytes, const void *value, size_t size)
{
    // The file is little-endian; so is every machine we build for, but the
    // bytes are put in order anyway.
    uint8_t raw[8];
    std::memcpy(raw, value, size);
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(raw, raw + size);
    bytes.insert(bytes.end(), raw, raw + size);
}

void PutInt(std::vector<uint8_t> &bytes, int32_t value)
{
    PutLE(bytes, &value, 4);
}

int32_t GetInt(const std::vector<uint8_t> &bytes, int64_t at)
{
    uint32_t u = 0;
    for (int i = 3; i >= 0; --i)
        u = u << 8 | bytes[static_cast<size_t>(at + i)];
    return static_cast<int32_t>(u);
}

// The writer attached to a stream for one file, detached on every way out
// (it must never keep a stream that is gone).
class TAttached
{
public:
    TAttached(TLumiWriter &writer, TStream &stream) : writer_(writer)
    {
        writer_.SetStream(&stream);
        writer_.SetUseChecksum(false);
    }
    ~TAttached() { writer_.SetStream(nullptr); }
    TAttached(const TAttached &) = delete;
    TAttached &operator=(const TAttached &) = delete;

private:
    TLumiWriter &writer_;
};

std::string Local8(const QString &text)
{
    return QStringToCp1252(text);
}

} // namespace

TSaveItNew::TSaveItNew(QObject *owner)
    : QObject(owner), reader_(std::make_unique<TLumiReader>()),
      writer_(std::make_unique<TLumiWriter>()), appendStream_(std::make_unique<TMemoryStream>())
{
    writer_->SetVersion(2);
    writer_->SetSubVersion(0);
    writer_->SetUseChecksum(true);
    reader_->SetOnFoldingEnd(
        [this](TLumiReader &reader, uint8_t stored, bool ok) { FoldingEnded(reader, stored, ok); });
}

TSaveItNew::~TSaveItNew()
{
    CloseAppendFd();
    writer_->SetStream(nullptr);
    ResetLoadedState();
}

void TSaveItNew::SetCategorizationPool(TCategoryPool *pool)
{
    QObject::disconnect(poolWatch_);
    categorizationPool_ = pool;
    // the pool tells of its going by its signal; the connection ends with
    // this component too
    if (pool)
        poolWatch_ = QObject::connect(pool, &QObject::destroyed, this,
                                      [this, pool] { Notification(pool, opRemove); });
}

void TSaveItNew::Notification(const TCategoryPool *component, TOperation operation)
{
    if (operation == opRemove && component && component == categorizationPool_) {
        QObject::disconnect(poolWatch_);
        categorizationPool_ = nullptr;
    }
}

void TSaveItNew::SetFileInformationTexts(const std::string &first, const std::string &second)
{
    fileInformationTexts_[0] = first;
    fileInformationTexts_[1] = second;
}

// --- loading support

bool TSaveItNew::ParseStream(TStream &stream, TRecordEvent handler)
{
    // what an earlier parse left open (it raised) has no folding any more
    objectReader_.reset();
    dropped_.clear();
    const bool ok = reader_->Parse(stream, std::move(handler));
    objectReader_.reset();
    dropped_.clear();
    return ok;
}

bool TSaveItNew::VersionAtLeast(int32_t major, int32_t minor) const
{
    return reader_->Version() > major ||
           (reader_->Version() == major && reader_->SubVersion() >= minor);
}

bool TSaveItNew::VersionBelow(int32_t major, int32_t minor) const
{
    return reader_->Version() < major ||
           (reader_->Version() == major && reader_->SubVersion() < minor);
}

void TSaveItNew::ResetLoadedState()
{
    definitionsOf_.clear();
    objectReader_.reset();
    dropped_.clear();
    videoSerie_ = nullptr;
    horizontalAxes_.clear();
    verticalAxes_.clear();
    definitions_.clear();
    definitionTable_.clear();
    while (!objects_.empty())
        objects_.pop_back();
    FileType = ftUnknown;
    fileInformationValue_ = 0;
    fileInformationTexts_[0].clear();
    fileInformationTexts_[1].clear();
}

void TSaveItNew::ForgetLoadedFile()
{
    loadedFileName_.clear();
    loadedFileStamp_ = {};
}

void TSaveItNew::LoadDefinitions()
{
    ForgetLoadedFile();
    if (!definitionsOf_.isEmpty() && definitionsOf_ == FileName)
        return;
    LoadFile();
    // Whoever wants only the definitions keeps no copy of a whole file.
    std::vector<uint8_t>().swap(loadBuffer_);
}

void TSaveItNew::LoadFile()
{
    if (!FileEntryExists(FileName)) {
        ForgetLoadedFile();
        ResetLoadedState();
        return;
    }
    TFileStamp stamp = FileStampOf(FileName);
    if (!stamp.Valid)
        ForgetLoadedFile();
    objects_.erase(std::remove(objects_.begin(), objects_.end(), nullptr), objects_.end());
    if (stamp.Valid && FileName == loadedFileName_ && stamp == loadedFileStamp_ &&
        !objects_.empty() && !loadedFileName_.isEmpty())
        return;

    ForgetLoadedFile();
    ResetLoadedState();
    bool checksumsOK;
    {
        // Read into the memory of the last load: a viewer loading a large
        // file again does not wait for new memory.
        ReadWholeFile(FileName, loadBuffer_, &stamp);
        TMemoryStream stream(std::move(loadBuffer_));
        struct TGiveBack
        {
            TMemoryStream &Stream;
            std::vector<uint8_t> &Buffer;
            std::vector<TPointArena> &Arenas;
            std::vector<TRecordRun> &Runs;
            ~TGiveBack()
            {
                Buffer = Stream.TakeBytes();
                // The last slab of each serie is left to its points.
                Arenas.clear();
                Runs.clear();
            }
        } giveBack{stream, loadBuffer_, valueArenas_, valueRuns_};
        handler_ = THandler::General;
        reserveEnd_ = -1;
        valueRuns_.clear();
        checksumsOK =
            ParseStream(stream, [this](int32_t type, TLumiReader &r) { Dispatch(type, r); });
        loadedFileName_ = FileName;
        loadedFileStamp_ = stamp;
        // What the reader stopped at is judged by the same rule as at the
        // opening; a damaged file still shows what comes before the damage.
        if (FileType == ftMonitorData && !reader_->UseChecksum() && reserveEnd_ >= 0 &&
            reserveEnd_ <= static_cast<int64_t>(stream.Bytes().size())) {
            NoteTail(stream.Bytes(), reserveEnd_, stamp, valueRuns_);
        } else if (tail_.FileName == FileName) {
            ForgetTail();
        }
    }
    if (!checksumsOK)
        ShowUserMessage(Local8(FileName) + " has a checksum error.");
}

// --- monitor data files

std::vector<uint8_t> TSaveItNew::NewFileBytes(const std::string &monitorName,
                                              const std::string &monitorLabel,
                                              const std::string &patientID,
                                              const std::string &patientName)
{
    TMemoryStream stream;
    {
        TAttached attached(*writer_, stream);
        TLumiWriter &w = *writer_;
        w.WriteHeader();
        w.BeginFolding(3);
        w.WriteInt(2, FileType);
        w.WriteInt(30, fileInformationValue_);
        if (!fileInformationTexts_[0].empty())
            w.WriteString(203, fileInformationTexts_[0]);
        if (!fileInformationTexts_[1].empty())
            w.WriteString(204, fileInformationTexts_[1]);
        w.EndFolding();
        w.BeginFolding(200);
        w.WriteString(201, monitorName);
        w.WriteString(202, monitorLabel);
        w.WriteString(203, patientID);
        w.WriteString(204, patientName);
        w.EndFolding();
        w.BeginFolding(kReserveRecord);
        std::vector<uint8_t> zeros(
            static_cast<size_t>(std::max(0, MinimumReservedSpaceForMonitorParameters)));
        w.WriteData(zeros.data(), static_cast<int64_t>(zeros.size()));
        w.EndFolding();
        w.EndHeader();
    }
    return stream.Bytes();
}

std::vector<uint8_t> TSaveItNew::DefinitionBytes(const TParameterDefinition &definition)
{
    TMemoryStream stream;
    {
        TAttached attached(*writer_, stream);
        TLumiWriter &w = *writer_;
        w.BeginFolding(210);
        w.WriteInt(211, definition.Index);
        w.WriteString(212, definition.ParameterName);
        w.WriteString(213, definition.MeasurementPlace);
        w.WriteString(214, definition.ParamExtraName);
        w.WriteString(215, definition.UnitName);
        w.WriteString(216, definition.ParameterID);
        w.EndFolding();
    }
    return stream.Bytes();
}

void TSaveItNew::RecordBytes(int32_t recordType, const TMonitorValue *values, size_t count)
{
    batch_.resize(count * static_cast<size_t>(AppendedRecordBytes));
    uint8_t *record = batch_.data();
    const auto put = [&record](size_t at, uint64_t value, size_t size) {
        for (size_t i = 0; i < size; ++i)
            record[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    for (size_t n = 0; n < count; ++n, record += AppendedRecordBytes) {
        uint64_t bits = 0;
        put(0, static_cast<uint32_t>(recordType), 4);
        put(4, 18, 4);
        put(8, values[n].Index, 2);
        std::memcpy(&bits, &values[n].X, 8);
        put(10, bits, 8);
        std::memcpy(&bits, &values[n].Y, 8);
        put(18, bits, 8);
    }
    // The writer stays attached to the last append's stream, which lives as
    // long as the component, as if it had written the records there.
    appendStream_->Clear();
    appendStream_->WriteBuffer(batch_.data(), static_cast<int64_t>(batch_.size()));
    writer_->SetStream(appendStream_.get());
    writer_->SetUseChecksum(false);
}

TSaveItNew::TReserveScan TSaveItNew::ScannedReserve() const
{
    return {reader_->UseChecksum(), reader_->Version(), reader_->SubVersion(), reserveTypeEnd_,
            reserveDepth_};
}

bool TSaveItNew::FindReserve(const TReserveScan &scan, const std::vector<uint8_t> &bytes,
                             int64_t fileSize, TReserve &reserve, std::string &problem) const
{
    const std::string name = Local8(FileName);
    // An in-place edit of a checksummed file would break its checksums, and
    // other versions lay their records out differently.
    if (scan.UseChecksum || scan.Version != 2 || scan.SubVersion != 0) {
        problem =
            "Exception:" + name + " is not a monitor data file of version 2.0 without checksums";
        return false;
    }
    if (scan.TypeEnd < 0 || scan.Depth != 0) {
        problem = "Exception:" + name + " has no parameter reserve";
        return false;
    }
    reserve.Start = scan.TypeEnd - 4;
    if (fileSize - scan.TypeEnd < 4 || static_cast<int64_t>(bytes.size()) - scan.TypeEnd < 4) {
        problem = "Exception:The parameter reserve of " + name + " is damaged";
        return false;
    }
    reserve.Size = GetInt(bytes, scan.TypeEnd);
    if (reserve.Size < 0 || reserve.Size > fileSize - scan.TypeEnd - 4) {
        problem = "Exception:The parameter reserve of " + name + " is damaged";
        return false;
    }
    reserve.End = scan.TypeEnd + 4 + reserve.Size;
    return true;
}

TSaveItNew::TReserve TSaveItNew::CheckedReserve(const TReserveScan &scan,
                                                const std::vector<uint8_t> &bytes,
                                                int64_t fileSize) const
{
    TReserve reserve;
    std::string problem;
    if (!FindReserve(scan, bytes, fileSize, reserve, problem))
        throw Exception(problem);
    return reserve;
}

bool TSaveItNew::NoteTail(const std::vector<uint8_t> &bytes, int64_t from, const TFileStamp &stamp,
                          const std::vector<TRecordRun> &known)
{
    return ApplyTail(
        JudgeAppendedRecords(bytes.data(), static_cast<int64_t>(bytes.size()), from, known), stamp);
}

bool TSaveItNew::ApplyTail(const TTailVerdict &verdict, const TFileStamp &stamp)
{
    switch (verdict.State) {
    case TTailState::Torn:
        tail_ = {FileName, stamp, verdict.GoodEnd, true, false};
        return true;
    case TTailState::Damaged:
        tail_ = {FileName, stamp, verdict.GoodEnd, false, true};
        return false;
    case TTailState::Whole:
        break;
    }
    ForgetTail();
    return true;
}

std::string TSaveItNew::DamageText() const
{
    return "Exception:" + Local8(FileName) + " is damaged: the record at byte " +
           std::to_string(tail_.GoodEnd) +
           " runs past the end of the file; the file is left as it is";
}

void TSaveItNew::Changing()
{
    // An edit in place keeps the size and, within the clock's granularity,
    // the modification time: what this component changes it reads again.
    if (loadedFileName_ == FileName)
        ForgetLoadedFile();
    if (definitionsOf_ == FileName)
        definitionsOf_.clear();
}

TSaveItNew::TKnownFile *TSaveItNew::KnownFile(const TFileStamp &stamp)
{
    if (!stamp.Valid)
        return nullptr;
    const auto it = known_.find(FileName);
    if (it == known_.end() || !(it->second.Stamp == stamp))
        return nullptr;
    return &it->second;
}

TSaveItNew::TKnownFile &TSaveItNew::Remember(const TFileStamp &stamp)
{
    if (!known_.count(FileName)) {
        size_t bytes = 0;
        for (const auto &[name, known] : known_)
            bytes += known.Header.size();
        // Past a bound any entry may go: a round over more files than are
        // kept then still finds many of them, where dropping the least
        // recently used would drop each just before it is needed.
        while (!known_.empty() && (known_.size() >= kKnownFiles || bytes > kKnownBytes)) {
            evictions_ ^= evictions_ << 13;
            evictions_ ^= evictions_ >> 7;
            evictions_ ^= evictions_ << 17;
            auto victim =
                std::next(known_.begin(), static_cast<std::ptrdiff_t>(evictions_ % known_.size()));
            bytes -= victim->second.Header.size();
            known_.erase(victim);
        }
    }
    TKnownFile &known = known_[FileName];
    known = TKnownFile{};
    known.Stamp = stamp;
    return known;
}

void TSaveItNew::KeepHeader(TKnownFile &known, std::vector<uint8_t>::const_iterator first,
                            std::vector<uint8_t>::const_iterator last)
{
    known.Header.assign(first, last);
    known.HeaderId = ++headerIds_;
    known.Parse.reset();
}

void TSaveItNew::ForgetKnownFile()
{
    known_.erase(FileName);
}

void TSaveItNew::ForgetTail()
{
    tail_ = {};
}

bool TSaveItNew::TornTailPending() const
{
    return tail_.Torn && tail_.FileName == FileName;
}

bool TSaveItNew::TailDamaged() const
{
    return tail_.Damaged && tail_.FileName == FileName;
}

void TSaveItNew::ParseMonitorHeader(TStream &stream)
{
    // Stopped at the reserve by the monitor handler: definitions are read,
    // values not.
    struct TChecking
    {
        bool &Flag;
        explicit TChecking(bool &f) : Flag(f) { Flag = true; }
        ~TChecking() { Flag = false; }
    } checking(checking_);
    handler_ = THandler::General;
    reserveTypeEnd_ = -1;
    reserveDepth_ = 0;
    // the checks below judge a file cut short
    reader_->AllowTornTail();
    ParseStream(stream, [this](int32_t type, TLumiReader &r) { Dispatch(type, r); });
    if (FileType != ftMonitorData)
        throw Exception("Exception:Incorrect filetype");
}

void TSaveItNew::LookAt(TWindowedFile *window, TMemoryStream *whole, const TFileStamp &wholeStamp,
                        TFirstLook &look)
{
    TStream &stream = window ? static_cast<TStream &>(*window) : *whole;
    TMemorySource memory(window ? nullptr : whole->Memory(), window ? 0 : whole->Size());
    TRecordSource &records = window ? static_cast<TRecordSource &>(*window) : memory;
    const auto stampAfter = [&] { return window ? window->Stamp() : wholeStamp; };
    // A file cut while it was read is read whole, even where the reader
    // took the error for an old layout.
    const auto checkNotCut = [window] {
        if (window)
            window->CheckNotCut();
    };
    look.FileSize = stream.Size();
    try {
        ParseMonitorHeader(stream);
        checkNotCut();
    } catch (const EFileChangedWhileRead &) {
        throw;
    } catch (const Exception &) {
        checkNotCut();
        // Only what the bytes decide is kept; a file that changed while it
        // was read is read again.
        const TFileStamp stamp = stampAfter();
        if (stamp.Valid) {
            TKnownFile &remembered = Remember(stamp);
            remembered.Refusal = std::current_exception();
            remembered.RefusedFileType = FileType;
        } else {
            ForgetKnownFile();
        }
        throw;
    }
    // The bytes through the reserve's Size word: all a check reads.
    const int64_t headerEnd =
        reserveTypeEnd_ >= 0 ? std::min<int64_t>(reserveTypeEnd_ + 4, look.FileSize) : 0;
    look.Header =
        window ? window->Head(headerEnd)
               : std::vector<uint8_t>(whole->Bytes().begin(), whole->Bytes().begin() + headerEnd);
    // The records are judged whatever identity is asked for, so that a
    // later opening for another id (ids sharing a folder) needs no read.
    TReserve reserve;
    std::string problem;
    if (FindReserve(ScannedReserve(), look.Header, look.FileSize, reserve, problem))
        look.Tail = JudgeAppendedRecords(records, look.FileSize, reserve.End);
    checkNotCut();
    look.Stamp = stampAfter();
    // What a parse of the header alone gives as a parse of the whole:
    // a file without checksums stopped at a reserve at the top level.
    if (look.Stamp.Valid && !reader_->UseChecksum() && reserveTypeEnd_ >= 0 && reserveDepth_ == 0 &&
        headerEnd <= static_cast<int64_t>(kKnownHeaderBytes)) {
        TKnownFile &remembered = Remember(look.Stamp);
        KeepHeader(remembered, look.Header.begin(), look.Header.end());
        remembered.Parse = KeepParse();
        remembered.Tail = look.Tail;
    } else {
        ForgetKnownFile();
    }
}

std::shared_ptr<const TSaveItNew::TKeptParse> TSaveItNew::KeepParse() const
{
    auto parse = std::make_shared<TKeptParse>();
    for (const auto &object : objects_)
        if (const auto *info = dynamic_cast<const TMonitorInfo *>(object.get()))
            parse->Identities.push_back(
                {info->MonitorName, info->MonitorLabel, info->PatientID, info->PatientName});
    parse->Reserve = ScannedReserve();
    parse->FileInformationValue = fileInformationValue_;
    parse->FileInformationTexts[0] = fileInformationTexts_[0];
    parse->FileInformationTexts[1] = fileInformationTexts_[1];
    return parse;
}

void TSaveItNew::CheckIdentity(const std::vector<TMonitorIdentity> &identities,
                               const std::string &monitorName, const std::string &monitorLabel,
                               const std::string &patientID, const std::string &patientName,
                               bool compareAll) const
{
    for (const TMonitorIdentity &info : identities) {
        bool same = info.MonitorName == monitorName && info.MonitorLabel == monitorLabel &&
                    info.PatientID == patientID && (!compareAll || info.PatientName == patientName);
        if (!same)
            throw Exception("Exception:The existing file does not match!\r\n" + info.MonitorName +
                            " - " + monitorName + "\r\n" + info.MonitorLabel + " - " +
                            monitorLabel + "\r\n" + info.PatientID + " - " + patientID + "\r\n" +
                            info.PatientName + " - " + patientName);
    }
    if (identities.empty())
        throw Exception("Exception:No MonitorInfo!");
}

void TSaveItNew::OpenMonitorFile(const std::string &monitorName, const std::string &monitorLabel,
                                 const std::string &patientID, const std::string &patientName,
                                 bool compareAll)
{
    Open(monitorName, monitorLabel, patientID, patientName, compareAll, 0);
}

bool TSaveItNew::ReopenMonitorFile(const std::string &monitorName, const std::string &monitorLabel,
                                   const std::string &patientID, const std::string &patientName,
                                   bool compareAll, uint64_t header)
{
    return Open(monitorName, monitorLabel, patientID, patientName, compareAll, header);
}

bool TSaveItNew::Open(const std::string &monitorName, const std::string &monitorLabel,
                      const std::string &patientID, const std::string &patientName, bool compareAll,
                      uint64_t heldHeader)
{
    openedHeader_ = 0;
    FileType = ftMonitorData;
    fileInformationValue_ = 0;
    definitionsOf_.clear();
    CloseAppendFd();
    // Opened first: the file opened gives the stamp, and this opening is
    // the write check made below (its refusal said there, after the checks
    // that come before it), and what the next append writes through.
    struct TOpened
    {
        int Fd = -1;
        ~TOpened()
        {
            if (Fd >= 0)
                close(Fd);
        }
    } opened;
    std::string refusal;
    bool refused = false;
    opened.Fd = OpenForAppend(EncodedName(), refused, refusal);
    TKnownFile *known = KnownFile(opened.Fd >= 0 ? FileStampOf(opened.Fd) : FileStampOf(FileName));
    if (!known && !FileEntryExists(FileName)) {
        std::vector<uint8_t> bytes =
            NewFileBytes(monitorName, monitorLabel, patientID, patientName);
        Changing();
        ForgetKnownFile();
        const TFileStamp created = CreateFileWhole(FileName, bytes);
        if (tail_.FileName == FileName)
            ForgetTail();
        // Known as written: the reserve is its last record.
        const int64_t reserveStart = static_cast<int64_t>(bytes.size()) - 8 -
                                     std::max(0, MinimumReservedSpaceForMonitorParameters);
        if (created.Valid && reserveStart > 0 &&
            static_cast<size_t>(reserveStart) + 8 <= kKnownHeaderBytes) {
            TKnownFile &remembered = Remember(created);
            KeepHeader(remembered, bytes.begin(), bytes.begin() + reserveStart + 8);
            remembered.Tail = {TTailState::Whole, static_cast<int64_t>(bytes.size()), true};
            openedHeader_ = remembered.HeaderId;
        }
        if (OnFileStructureChanged)
            OnFileStructureChanged(FileName);
        return false;
    }

    ResetLoadedState();
    TFirstLook look;
    std::shared_ptr<const TKeptParse> parse;
    bool held = false;
    if (known) {
        // Unchanged since it was read or written here: its header is parsed
        // as the file's would be, and its records were judged then.
        if (known->Refusal) {
            FileType = known->RefusedFileType;
            std::rethrow_exception(known->Refusal);
        }
        look.Stamp = known->Stamp;
        look.FileSize = look.Stamp.Size;
        look.Tail = known->Tail;
        held = heldHeader != 0 && known->HeaderId == heldHeader;
        if (held && known->Parse) {
            // The caller holds the definitions: what the parse gave the
            // checks is enough.
            parse = known->Parse;
            FileType = ftMonitorData;
            fileInformationValue_ = parse->FileInformationValue;
            fileInformationTexts_[0] = parse->FileInformationTexts[0];
            fileInformationTexts_[1] = parse->FileInformationTexts[1];
        } else {
            TMemoryStream header(known->Header);
            ParseMonitorHeader(header);
            known->Parse = parse = KeepParse();
        }
    } else {
        try {
            // Read through the window: the header, then each record's type
            // and size, with no copy of the whole file.
            TWindowedFile file(FileName, window_);
            LookAt(&file, nullptr, {}, look);
        } catch (const EFileChangedWhileRead &) {
            // Cut while it was read: what is there now is the file.
            ResetLoadedState();
            FileType = ftMonitorData;
            fileInformationValue_ = 0;
            TFileStamp stamp;
            TMemoryStream whole(ReadWholeFile(FileName, &stamp));
            LookAt(nullptr, &whole, stamp, look);
        }
        // What LookAt kept of the parse, unless the file could not be kept.
        const TKnownFile *kept = KnownFile(look.Stamp);
        parse = kept && kept->Parse ? kept->Parse : KeepParse();
    }
    const TFileStamp &stamp = look.Stamp;
    const TTailVerdict &verdict = look.Tail;
    CheckIdentity(parse->Identities, monitorName, monitorLabel, patientID, patientName, compareAll);
    CheckedReserve(parse->Reserve, known ? known->Header : look.Header, look.FileSize);
    // Damage is found here, so that the caller moves on to another file
    // before anything is written.
    if (!ApplyTail(verdict, stamp))
        throw EMonitorFileDamaged(DamageText());
    // Asked at every opening: a change of permissions leaves the stamp as
    // it is. A file nothing can be written to would lose every value.
    if (refused)
        throw EMonitorFileDamaged("Exception:" + Local8(FileName) +
                                  " cannot be written: " + refusal);
    if (opened.Fd >= 0) {
        appendFd_ = std::exchange(opened.Fd, -1);
        appendFdFor_ = FileName;
    }
    if (held)
        openedHeader_ = heldHeader;
    else if (const TKnownFile *kept = KnownFile(stamp))
        openedHeader_ = kept->HeaderId;
    // Objects hold the definitions unless the caller does.
    if (verdict.OnlyValues && !(held && objects_.empty()))
        definitionsOf_ = FileName;
    return held;
}

void TSaveItNew::ScanForReserve(int32_t recordType, TLumiReader &reader)
{
    switch (recordType) {
    case 3:
        // entered to check the file kind
        reader.BeginFolding(recordType);
        break;
    case 2:
        scannedFileKind_ = reader.ReadInt() & 0xFF;
        break;
    case 30:
        fileInformationValue_ = reader.ReadInt();
        break;
    case 200:
        reader.BeginFolding(recordType);
        break;
    case kReserveRecord:
        reserveTypeEnd_ = reader.Position();
        reserveDepth_ = reader.Depth();
        reader.Stop();
        break;
    default:
        reader.Skip();
    }
}

void TSaveItNew::AddParameter(uint16_t index, const std::string &parameterName,
                              const std::string &measurementPlace,
                              const std::string &paramExtraName, const std::string &parameterID,
                              const std::string &unitName)
{
    AddParameters(
        {{index, parameterName, measurementPlace, paramExtraName, parameterID, unitName}});
}

void TSaveItNew::AddParameters(const std::vector<TParameterDefinition> &definitions)
{
    if (definitions.empty())
        return;
    // A rewrite replaces the file the held descriptor names.
    CloseAppendFd();
    std::vector<std::vector<uint8_t>> blocks;
    blocks.reserve(definitions.size());
    for (const TParameterDefinition &definition : definitions)
        blocks.push_back(DefinitionBytes(definition));

    // Locked from the read to the rewrite: an append in between would be
    // lost with the old file.
    TLockedFile file(FileName);
    TMemoryStream stream(file.ReadAll());
    const std::vector<uint8_t> &bytes = stream.Bytes();
    // The definitions there must be those OpenMonitorFile found: another
    // writer's insert in place can keep the file's size and time, and the
    // caller's index may then be taken.
    const auto knownIt = known_.find(FileName);
    TKnownFile *known =
        knownIt != known_.end() && !knownIt->second.Refusal ? &knownIt->second : nullptr;
    if (known && (bytes.size() < known->Header.size() ||
                  !std::equal(known->Header.begin(), known->Header.end(), bytes.begin()))) {
        ForgetKnownFile();
        throw EMonitorFileChanged("Exception:" + Local8(FileName) +
                                  " was changed by another program since it was opened");
    }
    TReserve reserve;
    reserveTypeEnd_ = -1;
    reserveDepth_ = 0;
    scannedFileKind_ = -1;
    reader_->AllowTornTail();
    ParseStream(stream, [this](int32_t type, TLumiReader &r) { ScanForReserve(type, r); });
    if (scannedFileKind_ != ftMonitorData)
        throw Exception("Exception:" + Local8(FileName) + " is not a monitor data file");
    reserve = CheckedReserve(ScannedReserve(), bytes, static_cast<int64_t>(bytes.size()));
    // A regrow copies the records; damage would lose everything after it.
    const TTailVerdict verdict =
        JudgeAppendedRecords(bytes.data(), static_cast<int64_t>(bytes.size()), reserve.End);
    if (!ApplyTail(verdict, file.Stamp()))
        throw EMonitorFileDamaged(DamageText());
    const TTail tail = tail_;
    // What is known of the file goes along with this write when it is this
    // very header (its reserve where the check found it).
    if (known && static_cast<int64_t>(known->Header.size()) != reserve.Start + 8) {
        ForgetKnownFile();
        known = nullptr;
    }

    // Each definition as an insert of its own would write it, on a copy of
    // the header: in place while the reserve is larger than the block, else
    // regrown to at least everything in front of it.
    std::vector<uint8_t> header(bytes.begin(), bytes.begin() + reserve.End);
    int64_t start = reserve.Start;
    int64_t size = reserve.Size;
    bool regrown = false;
    for (const std::vector<uint8_t> &block : blocks) {
        const int64_t blockSize = static_cast<int64_t>(block.size());
        if (size > blockSize) {
            std::copy(block.begin(), block.end(), header.begin() + start);
            std::vector<uint8_t> reserveHeader;
            PutInt(reserveHeader, kReserveRecord);
            PutInt(reserveHeader, static_cast<int32_t>(size - blockSize));
            std::copy(reserveHeader.begin(), reserveHeader.end(),
                      header.begin() + start + blockSize);
            start += blockSize;
            size -= blockSize;
            continue;
        }
        const int64_t newSize =
            std::max<int64_t>(std::max(0, MinimumReservedSpaceForMonitorParameters), start);
        if (start + blockSize + 8 + newSize > INT32_MAX)
            throw Exception("Exception:The header of " + Local8(FileName) + " is too large");
        header.resize(static_cast<size_t>(start));
        header.insert(header.end(), block.begin(), block.end());
        PutInt(header, kReserveRecord);
        PutInt(header, static_cast<int32_t>(newSize));
        header.resize(header.size() + static_cast<size_t>(newSize), 0);
        start += blockSize;
        size = newSize;
        regrown = true;
    }

    Changing();
    if (!regrown) {
        // In place. Until the last step the old reserve header stands and
        // covers everything written, so a crash leaves the file as it was.
        const int64_t first = reserve.Start;
        file.WriteAt(start, header.data() + start, 8);
        file.Sync();
        file.WriteAt(first + 8, header.data() + first + 8, start - first - 8);
        file.Sync();
        file.WriteAt(first, header.data() + first, 8);
        file.Sync();
        const TFileStamp written = file.Stamp();
        if (tail.Torn && tail.FileName == FileName)
            tail_ = {FileName, written, tail.GoodEnd, true, false};
        else
            ForgetTail();
        if (known) {
            // Through the new reserve's Size word, as the check keeps it.
            KeepHeader(*known, header.begin(), header.begin() + start + 8);
            known->Stamp = written;
            known->Tail = verdict;
            if (!written.Valid)
                ForgetKnownFile();
        }
        return;
    }

    // Regrown: the new file replaces the old one whole.
    const int64_t recordsEnd =
        tail.Torn && tail.FileName == FileName ? tail.GoodEnd : static_cast<int64_t>(bytes.size());
    const int64_t headerEnd = static_cast<int64_t>(header.size());
    std::vector<uint8_t> grown = std::move(header);
    // A torn last record is garbage, not a value: it is left behind.
    grown.insert(grown.end(), bytes.begin() + reserve.End, bytes.begin() + recordsEnd);
    // The header folding's Size covers the header as it now is.
    const int32_t headerSize = static_cast<int32_t>(headerEnd - 8);
    std::memcpy(grown.data() + 4, &headerSize, 4);
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(grown.begin() + 4, grown.begin() + 8);
    const TFileStamp replaced = file.Replace(grown);
    ForgetTail();
    if (known && replaced.Valid) {
        KeepHeader(*known, grown.begin(), grown.begin() + start + 8);
        known->Stamp = replaced;
        known->Tail = {TTailState::Whole, static_cast<int64_t>(grown.size()), verdict.OnlyValues};
    } else if (known) {
        ForgetKnownFile();
    }
}

void TSaveItNew::NoteAppended(const TFileStamp &opened, bool cut, int64_t cutEnd,
                              const TFileStamp &after)
{
    const auto it = known_.find(FileName);
    if (it == known_.end())
        return;
    TKnownFile &known = it->second;
    // Only a file that was as known before this append is known after it.
    const bool followed =
        !known.Refusal && after.Valid && known.Stamp == opened &&
        (known.Tail.State == TTailState::Whole ||
         (known.Tail.State == TTailState::Torn && cut && known.Tail.GoodEnd == cutEnd));
    if (!followed) {
        known_.erase(it);
        return;
    }
    known.Stamp = after;
    known.Tail = {TTailState::Whole, after.Size, known.Tail.OnlyValues};
}

const QByteArray &TSaveItNew::EncodedName()
{
    if (encodedFor_ != FileName) {
        encodedFor_ = FileName;
        encodedName_ = QFile::encodeName(FileName);
    }
    return encodedName_;
}

void TSaveItNew::CloseAppendFd()
{
    if (appendFd_ >= 0)
        close(appendFd_);
    appendFd_ = -1;
    appendFdFor_.clear();
}

void TSaveItNew::Append(const uint8_t *record, int64_t count)
{
    // A file as this component left it takes the record in one write.
    const auto known = known_.find(FileName);
    if (appendFd_ >= 0 && appendFdFor_ != FileName)
        CloseAppendFd();
    if (known != known_.end() && !known->second.Refusal &&
        known->second.Tail.State == TTailState::Whole && !TailDamaged() && !TornTailPending()) {
        const TQuickAppend quick =
            QuickAppend(FileName, EncodedName(), known->second.Stamp, record, count, appendFd_);
        if (quick.Appended) {
            if (quick.After.Valid) {
                known->second.Stamp = quick.After;
                known->second.Tail.GoodEnd = quick.After.Size;
            } else {
                known_.erase(known);
            }
            return;
        }
    }

    TLockWait wait;
    for (;;) {
        // Opened without creating: a missing file stays missing. Whether the
        // path still names it is asked after the write; that one look is the
        // stamp of what was written too.
        TLockedFile file(FileName, TPathCheck::Deferred);
        const TFileStamp opened = file.OpenedStamp();
        if (opened.Size == 0)
            throw EWriteError("Stream write error \"" + Local8(FileName) +
                              "\". The file has no header");
        if (TailDamaged())
            throw EWriteError(DamageText().substr(std::string("Exception:").size()));
        bool cut = false;
        int64_t cutEnd = 0;
        if (TornTailPending()) {
            // Nothing is cut off a file that was renamed away.
            TFileStamp named;
            if (!file.NamesFile(named)) {
                if (wait.TimeUp())
                    throw EFOpenError("Cannot open file \"" + Local8(FileName) +
                                      "\". It is being replaced");
                continue;
            }
            // Cut only what was seen torn: a file changed since is left alone.
            if (tail_.Stamp == opened && tail_.GoodEnd > 0 && tail_.GoodEnd < opened.Size) {
                file.Truncate(tail_.GoodEnd);
                cut = true;
                cutEnd = tail_.GoodEnd;
            }
            ForgetTail();
        }
        const int64_t end = file.Size();
        file.Append(record, count);
        TFileStamp after;
        if (file.NamesFile(after)) {
            NoteAppended(opened, cut, cutEnd, after);
            return;
        }
        // Replaced since it was opened: the record is taken back and goes to
        // the file the path names now.
        file.Truncate(end);
        ForgetKnownFile();
        if (wait.TimeUp())
            throw EFOpenError("Cannot open file \"" + Local8(FileName) +
                              "\". It is being replaced");
    }
}

bool TSaveItNew::AppendRecords(int32_t recordType, const TMonitorValue *values,
                               size_t count) noexcept
{
    if (count == 0)
        return true;
    failedAppends_ += count;
    try {
        try {
            RecordBytes(recordType, values, count);
            Append(batch_.data(), static_cast<int64_t>(batch_.size()));
            failedAppends_ -= count;
            lastAppendError_.clear();
            return true;
        } catch (const std::exception &e) {
            lastAppendError_ = e.what();
        }
    } catch (...) {
        lastAppendError_ = std::string();
    }
    if (lastAppendError_.empty())
        lastAppendError_.assign("Exception:Unable to append to the monitor data file");
    return false;
}

bool TSaveItNew::AddValue(uint16_t index, double x, double y) noexcept
{
    const TMonitorValue value{index, x, y};
    return AppendRecords(kValueRecord, &value, 1);
}

bool TSaveItNew::AddValues(const std::vector<TMonitorValue> &values) noexcept
{
    return AppendRecords(kValueRecord, values.data(), values.size());
}

bool TSaveItNew::AddRecordDelimiter(uint16_t index, int32_t code, double x) noexcept
{
    const TMonitorValue mark{index, x, static_cast<double>(code)};
    return AppendRecords(kDelimiterRecord, &mark, 1);
}

bool TSaveItNew::AddRecordDelimiters(const std::vector<TMonitorValue> &marks) noexcept
{
    return AppendRecords(kDelimiterRecord, marks.data(), marks.size());
}
