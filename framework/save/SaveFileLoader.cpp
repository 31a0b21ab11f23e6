// The record handlers that turn a save file into the component's objects.
#include "framework/save/SaveFileLoader.h"

#include "framework/care/CareEvents.h"
#include "framework/plot/Axis.h"
#include "framework/plot/LineSerie.h"
#include "framework/plot/SerieKinds.h"
#include "framework/plot/Series.h"
#include "framework/points/PointsU.h"
#include "framework/save/SaveITNew.h"
#include "framework/stream/LumiStreamParser.h"
#include "framework/stream/Stream.h"
#include "framework/utility/CodePage.h"
#include "framework/utility/Format.h"
#include "framework/utility/ResourceTexts.h"
#include "platform/Paths.h"

#include <QFile>
#include <algorithm>
#include <bit>
#include <cstring>

namespace {

bool IsSerieRecord(int32_t recordType)
{
    switch (recordType) {
    case 4:
    case 10:
    case 23:
    case 61:
    case 62:
    case 63:
    case 65:
    case 166:
    case -30:
    case -37:
    case 81:
        return true;
    default:
        return false;
    }
}

template <class T> T ReadRaw(TLumiReader &reader)
{
    uint8_t bytes[sizeof(T)];
    reader.ReadData(bytes, sizeof(T));
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(bytes, bytes + sizeof(T));
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

template <class T> T FieldAt(const uint8_t *bytes, size_t at)
{
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, bytes + at, sizeof(T));
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(raw, raw + sizeof(T));
    T value;
    std::memcpy(&value, raw, sizeof(T));
    return value;
}

// Reads a record's payload field by field inside its raw block, so that a
// longer record's surplus is skipped. A record too short for its fields is
// skipped whole and reported as unread: one damaged record must not keep
// the rest of the file from loading.
template <class F> bool ReadInRawBlock(TLumiReader &reader, F read)
{
    reader.BeginRawBlock(reader.ReadSize());
    bool complete = true;
    try {
        read();
    } catch (const Exception &) {
        complete = false;
    }
    reader.EndRawBlock();
    return complete;
}

} // namespace

// --- TRichTextObject

TRichTextObject::TRichTextObject() : content_(std::make_unique<TMemoryStream>()) {}

TRichTextObject::~TRichTextObject() = default;

void TRichTextObject::SetFileName(const QString &fileName)
{
    fileName_ = fileName;
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    content_->Seek(0, TSeekOrigin::soEnd);
    content_->WriteBuffer(bytes.constData(), bytes.size());
}

void TRichTextObject::AssignTo(TPersistent &dest) const
{
    auto *target = dynamic_cast<TRichTextObject *>(&dest);
    if (!target) {
        TPersistent::AssignTo(dest);
        return;
    }
    target->SetFileName(fileName_);
    // Copied first: the target may be this very object.
    std::vector<uint8_t> bytes = content_->Bytes();
    target->content_->Seek(0, TSeekOrigin::soEnd);
    target->content_->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    target->content_->SetPosition(0);
}

// --- TPlotSettings, TPlotTemplate

void TPlotSettings::ReadTag(int32_t tag, TLumiReader &reader)
{
    auto atLeast20 = [](int32_t value) { return value < 20 ? 1 : value; };
    switch (tag) {
    case 158:
        Integer158 = atLeast20(reader.ReadInt());
        break;
    case 157:
        Integer157 = atLeast20(reader.ReadInt());
        break;
    case 129:
        Text129 = reader.ReadString();
        break;
    case 133:
        Integers[0] = reader.ReadInt();
        break;
    case 130:
        Integers[1] = reader.ReadInt();
        break;
    case 131:
        Integers[2] = reader.ReadInt();
        break;
    case 132:
        Integers[3] = reader.ReadInt();
        break;
    case 80:
        ByteValues[0] = static_cast<uint8_t>(reader.ReadInt());
        break;
    case 136:
        ByteValues[1] = static_cast<uint8_t>(reader.ReadInt());
        break;
    case 135:
        ByteValues[2] = static_cast<uint8_t>(reader.ReadInt());
        break;
    case 139:
        Flag = reader.ReadBool() != 0;
        break;
    default:
        reader.Skip();
    }
}

TPlotTemplate::TPlotTemplate() : settings_(std::make_unique<TPlotSettings>()) {}

TPlotTemplate::~TPlotTemplate() = default;

// --- the handlers of TSaveItNew

void TSaveItNew::Dispatch(int32_t recordType, TLumiReader &reader)
{
    if (objectReader_) {
        ReadInObjectFolding(recordType, reader);
        return;
    }
    switch (handler_) {
    case THandler::General:
        ReadGeneralRecord(recordType, reader);
        break;
    case THandler::Monitor:
        ReadMonitorRecord(recordType, reader);
        break;
    case THandler::OldPoint:
        ReadOldPointRecord(recordType, reader);
        break;
    }
}

void TSaveItNew::FoldingEnded(TLumiReader &reader, uint8_t storedChecksum, bool checksumOK)
{
    while (!dropped_.empty() && reader.Depth() < dropped_.back().Depth)
        dropped_.pop_back();
    if (!objectReader_)
        return;
    objectReader_->FoldingEnded(reader, storedChecksum, checksumOK);
    // the object's own folding has ended; it is in the objects already
    if (objectReader_->Depth() == 0)
        objectReader_.reset();
}

void TSaveItNew::ReadObjectFolding(int32_t recordType, TLumiReader &reader)
{
    std::unique_ptr<TObject> object = TLumiStreamParser::CreateByRecordType(recordType);
    if (!object) {
        // no class makes it: passed over whole
        reader.Skip();
        return;
    }
    if (!AsPersistIT(object.get()))
        throw Exception("Exception:Could not get Interface. daiu873");
    auto *serie = dynamic_cast<TSerieObject *>(object.get());
    if (serie && serie->DataSet())
        serie->DataSet()->SetParameterInfo(std::make_unique<TUniqueParameterInformation>());
    // It joins the objects at its entry, as every serie does, so that a
    // damaged record inside keeps it with what was read before. What its
    // folding holds (the category, its event set) is handed to the generic
    // reader: it belongs to the object, not to the rows of this loader.
    TObject *added = Enter(recordType, reader, std::move(object));
    auto parser = std::make_unique<TLumiStreamParser>();
    parser->PushBorrowed(*added, reader);
    objectReader_ = std::move(parser);
}

void TSaveItNew::ReadInObjectFolding(int32_t recordType, TLumiReader &reader)
{
    auto *serie = dynamic_cast<TSerieObject *>(objectReader_->CurrentObject());
    if (serie && (recordType == 12 || recordType == 13))
        SelectAxis(*serie, recordType, reader);
    else
        objectReader_->ReadRecord(recordType, reader);
}

void TSaveItNew::SelectAxis(TSerieObject &serie, int32_t recordType, TLumiReader &reader)
{
    int32_t i = reader.ReadInt();
    if (recordType == 12) {
        if (i >= 0 && static_cast<size_t>(i) < horizontalAxes_.size())
            serie.SetUseXAxis(horizontalAxes_[static_cast<size_t>(i)]);
        return;
    }
    if (i < 0 || static_cast<size_t>(i) >= verticalAxes_.size())
        i = 0;
    serie.SetUseYAxis(verticalAxes_.empty() ? nullptr : verticalAxes_[static_cast<size_t>(i)]);
}

TObject *TSaveItNew::Add(std::unique_ptr<TObject> object)
{
    objects_.push_back(std::move(object));
    return objects_.back().get();
}

TObject *TSaveItNew::Enter(int32_t recordType, TLumiReader &reader, std::unique_ptr<TObject> object)
{
    // Entered first: a folding that cannot be entered adds nothing.
    reader.BeginFolding(recordType);
    TObject *added = Add(std::move(object));
    reader.SetCurrentObject(added);
    return added;
}

void TSaveItNew::ReadGeneralRecord(int32_t recordType, TLumiReader &reader)
{
    if (!ReadGeneralRow(recordType, reader))
        ReadByCurrentObject(recordType, reader);
}

bool TSaveItNew::ReadGeneralRow(int32_t recordType, TLumiReader &reader)
{
    // The care-event category serie is a prototype, not a serie class.
    if (recordType == -13) {
        ReadObjectFolding(recordType, reader);
        return true;
    }
    if (IsSerieRecord(recordType)) {
        std::unique_ptr<TSerieObject> serie = TSerieObject::CreateByRecordType(recordType, nullptr);
        if (!serie) {
            // No class of this program reads this kind: skipped whole.
            reader.Skip();
            return true;
        }
        if (serie->DataSet())
            serie->DataSet()->SetParameterInfo(std::make_unique<TUniqueParameterInformation>());
        Enter(recordType, reader, std::move(serie));
        return true;
    }
    switch (recordType) {
    case 3:
        reader.BeginFolding(recordType);
        return true;
    case 2:
        FileType = static_cast<TKVLFileType>(reader.ReadInt() & 0xFF);
        if (FileType == ftMonitorData || FileType == ftVideoFileController)
            handler_ = THandler::Monitor;
        else if (VersionBelow(2, 0))
            handler_ = THandler::OldPoint;
        return true;
    case 30:
        fileInformationValue_ = reader.ReadInt();
        return true;
    case 203:
        fileInformationTexts_[0] = reader.ReadString();
        return true;
    case 204:
        fileInformationTexts_[1] = reader.ReadString();
        return true;
    case 5:
    case 6: {
        TPoint second = recordType == 5 ? TPoint{1, 0} : TPoint{0, 1};
        auto *axis = static_cast<TAxis *>(
            Enter(recordType, reader, std::make_unique<TAxis>(nullptr, TPoint{0, 0}, second)));
        (recordType == 5 ? horizontalAxes_ : verticalAxes_).push_back(axis);
        return true;
    }
    case -7: {
        // A care-event set is read and dropped: its records go to it as
        // the current object, and it is freed when its folding ends.
        auto set = std::make_unique<TCareEventSet>();
        reader.BeginFolding(recordType);
        reader.SetCurrentObject(set.get());
        dropped_.push_back(TDropped{std::move(set), reader.Depth()});
        return true;
    }
    case 70: {
        auto text = std::make_unique<TRichTextObject>();
        std::string bytes = reader.ReadString();
        text->Content().WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        Add(std::move(text));
        return true;
    }
    case 8:
    case 1001:
        Enter(recordType, reader, std::make_unique<TPlotTemplate>());
        return true;
    case 1000:
        reader.BeginFolding(recordType);
        return true;
    default:
        // also -6, a category outside a serie: the current object has it
        // like every record no row names
        return false;
    }
}

void TSaveItNew::ReadByCurrentObject(int32_t recordType, TLumiReader &reader)
{
    TObject *current = reader.CurrentObject();
    if (!current) {
        reader.Skip();
    } else if (auto *serie = dynamic_cast<TSerieObject *>(current)) {
        if (recordType == 12 || recordType == 13)
            SelectAxis(*serie, recordType, reader);
        else
            serie->ReadTag(recordType, reader);
    } else if (auto *plotTemplate = dynamic_cast<TPlotTemplate *>(current)) {
        plotTemplate->Settings().ReadTag(recordType, reader);
    } else if (auto *persisted = AsPersistIT(current)) {
        // axes (glyphs) and every other persisted object
        persisted->ReadTag(recordType, reader);
    } else {
        reader.Skip();
    }
}

void TSaveItNew::ReadMonitorRecord(int32_t recordType, TLumiReader &reader)
{
    // Between values nothing changes the definitions, so the look-up of a
    // value's definition holds until another record comes.
    if (recordType != 220 && recordType != 85 && recordType != 221 && recordType != 222)
        definitionTable_.clear();
    switch (recordType) {
    case 200:
        Enter(recordType, reader, std::make_unique<TMonitorInfo>());
        return;
    case 210:
        ReadDefinition(reader);
        return;
    case 205:
        if (checking_) {
            reserveTypeEnd_ = reader.Position();
            reserveDepth_ = reader.Depth();
            reader.Stop();
        } else {
            bool topLevel = reader.Depth() == 0;
            reader.Skip();
            if (topLevel) {
                reserveEnd_ = reader.Position();
                // Appended records follow the reserve of a monitor data
                // file; the last of them may be cut by an interrupted
                // append, which the next append cuts off.
                if (FileType == ftMonitorData)
                    reader.AllowTornTail();
            }
        }
        return;
    case 30:
        fileInformationValue_ = reader.ReadInt();
        return;
    case 220:
    case 85: {
        // The record's type has just been read.
        const int64_t start = reader.Position() - 4;
        ReadMonitorValue(recordType, reader);
        ReadValueRun(reader, reader.Position() - start == AppendedRecordBytes ? start : -1);
        return;
    }
    case 221:
    case 222:
        ReadMonitorValue(recordType, reader);
        return;
    case 230:
        ReadVideoFrame(reader);
        return;
    case 232:
        ReadVideoInfo(reader);
        return;
    default:
        break;
    }
    TObject *current = reader.CurrentObject();
    if (auto *definition = dynamic_cast<TParameterSerie *>(current))
        definition->ReadTag(recordType, reader);
    else if (auto *info = dynamic_cast<TMonitorInfo *>(current))
        info->ReadTag(recordType, reader);
    else if (auto *video = dynamic_cast<TVideoInfo *>(current))
        ReadVideoInfoTag(*video, recordType, reader);
    else
        reader.Skip();
}

TVideoSerie &TSaveItNew::EnsureVideoSerie()
{
    if (!videoSerie_) {
        auto serie = std::make_unique<TVideoSerie>(nullptr);
        serie->SetCaption(Format(LoadResString(rsVideoFrom), {""}));
        videoSerie_ = serie.get();
        Add(std::move(serie));
    }
    // the videos lie beside the file
    if (TVideoDataSet *videos = videoSerie_->VideoDataSet())
        videos->VideoName = ExtractFilePath(QStringToCp1252(FileName));
    return *videoSerie_;
}

void TSaveItNew::ReadVideoInfo(TLumiReader &reader)
{
    Enter(232, reader, std::make_unique<TVideoInfo>());
    EnsureVideoSerie();
}

void TSaveItNew::ReadVideoInfoTag(TVideoInfo &info, int32_t recordType, TLumiReader &reader)
{
    TVideoDataSet *videos = videoSerie_ ? videoSerie_->VideoDataSet() : nullptr;
    switch (recordType) {
    case 231:
        info.VideoFileName = reader.ReadString();
        if (videos) {
            videos->VideoFiles.push_back(info.VideoFileName);
            videos->CurrentFileIndex =
                static_cast<int32_t>(std::min<size_t>(videos->VideoFiles.size() - 1, INT32_MAX));
        }
        return;
    case 203:
    case 204:
        (recordType == 203 ? info.Text203 : info.Text204) = reader.ReadString();
        if (videoSerie_)
            videoSerie_->SetCaption(
                Format(LoadResString(rsVideoFrom), {info.Text204 + " " + info.Text203}));
        return;
    default:
        reader.Skip();
    }
}

void TSaveItNew::ReadVideoFrame(TLumiReader &reader)
{
    double x = 0;
    int32_t frameNumber = 0;
    if (!ReadInRawBlock(reader, [&] {
            x = ReadRaw<double>(reader);
            frameNumber = ReadRaw<int32_t>(reader);
        }))
        return;
    // A frame before any video information still has its serie, so that
    // no frame of the file is lost.
    TVideoSerie &serie = EnsureVideoSerie();
    auto frame = std::make_unique<TVideoFrame>(x, static_cast<double>(frameNumber));
    if (const TVideoDataSet *videos = serie.VideoDataSet())
        frame->AVIFileNumber = videos->CurrentFileIndex;
    serie.AddPoint(std::move(frame), false);
}

void TSaveItNew::ReadDefinition(TLumiReader &reader)
{
    // Entered as a group; a checksummed file's definitions are foldings,
    // whose checksum byte the reader then checks.
    TObject *definition = Enter(210, reader, std::make_unique<TParameterSerie>());
    definitions_.push_back(static_cast<TParameterSerie *>(definition));
}

TParameterSerie *TSaveItNew::DefinitionOf(uint16_t index)
{
    if (index < definitionTable_.size() && definitionTable_[index].Known)
        return definitionTable_[index].Definition;
    TParameterSerie *found = nullptr;
    // As written, definition k stands at position k + 1, after the identity.
    const size_t position = size_t{index} + 1;
    if (position < objects_.size()) {
        auto *definition = dynamic_cast<TParameterSerie *>(objects_[position].get());
        if (definition && definition->Index == index)
            found = definition;
    }
    // Otherwise by Index, so that no value of a defined parameter is lost
    // because something else stands in front of the definitions.
    for (size_t i = 0; !found && i < definitions_.size(); ++i)
        if (definitions_[i]->Index == index)
            found = definitions_[i];
    if (index >= definitionTable_.size())
        definitionTable_.resize(size_t{index} + 1);
    definitionTable_[index] = {true, found};
    return found;
}

void TSaveItNew::ReadMonitorValue(int32_t recordType, TLumiReader &reader)
{
    uint16_t index = 0;
    double x = 0, y = 0;
    uint8_t analyseResult = 0;
    std::string analyseResultString, vialID;
    int32_t attemptNo = 0;
    bool complete = ReadInRawBlock(reader, [&] {
        // Index and the two Doubles in one read.
        uint8_t fields[18];
        reader.ReadData(fields, sizeof fields);
        index = FieldAt<uint16_t>(fields, 0);
        x = FieldAt<double>(fields, 2);
        y = FieldAt<double>(fields, 10);
        if (recordType == 221 || recordType == 222) {
            analyseResult = ReadRaw<uint8_t>(reader);
            if (recordType == 222)
                analyseResultString = reader.ReadString();
            vialID = reader.ReadString();
            attemptNo = ReadRaw<int32_t>(reader);
        }
    });
    if (!complete)
        return;
    TParameterSerie *definition = DefinitionOf(index);
    if (!definition)
        return;
    if (!definition->Serie())
        definition->SetSerie(std::make_unique<TSerie>(nullptr));
    TSerie *serie = definition->Serie();
    switch (recordType) {
    case 220:
        serie->AddPoint(std::make_unique<TXYPoint>(x, y), false);
        break;
    case 85:
        serie->DataSet()->AddControlPoint(std::make_unique<TRecordDelimiterPoint>(x, y));
        break;
    default: {
        auto point = std::make_unique<TPelloraDataPoint>(x, y);
        point->SetAnalyseResult(static_cast<TAnalyseResult>(analyseResult));
        point->VialID = vialID;
        point->AttemptNo = attemptNo;
        if (recordType == 222)
            point->AnalyseResultString = analyseResultString;
        serie->AddPoint(std::move(point), false);
    }
    }
}

TSerie &TSaveItNew::SerieOf(TParameterSerie &definition)
{
    if (!definition.Serie())
        definition.SetSerie(std::make_unique<TSerie>(nullptr));
    return *definition.Serie();
}

void TSaveItNew::ReadValueRun(TLumiReader &reader, int64_t first)
{
    // Version 1.0 sizes carry a second word: those records take the
    // general way.
    if (VersionBelow(1, 1))
        return;
    int64_t available = 0;
    const uint8_t *bytes = reader.BytesAhead(available);
    if (!bytes)
        return;
    const int64_t start = first >= 0 ? first : reader.Position();
    reader.SkipAhead(DecodeValueRun(bytes, available));
    if (reader.Position() > start)
        valueRuns_.push_back({start, reader.Position()});
}

int64_t TSaveItNew::DecodeValueRun(const uint8_t *bytes, int64_t available)
{
    // The value and delimiter records at the start of bytes, each whole and
    // of the size the collector writes, read in place as ReadMonitorValue
    // reads them; any other record (a torn one too) ends the run and goes
    // its own way.
    const auto type = [](const uint8_t *record) -> int32_t {
        return IsAppendedRecordHeader(record) ? FieldAt<int32_t>(record, 0) : 0;
    };
    // Counted first, so that each serie's list grows once.
    std::vector<TRunCount> &counts = valueRunCounts_;
    counts.clear();
    int64_t run = 0;
    for (int32_t t; available - run >= AppendedRecordBytes && (t = type(bytes + run)) != 0;
         run += AppendedRecordBytes) {
        const uint16_t index = FieldAt<uint16_t>(bytes + run, 8);
        if (index >= counts.size())
            counts.resize(size_t{index} + 1);
        counts[index].Seen = true;
        if (t == 220)
            ++counts[index].Values;
    }
    if (run == 0)
        return 0;
    // Where each Index's records go: nothing between them changes the
    // definitions.
    if (valueArenas_.size() < counts.size())
        valueArenas_.resize(counts.size());
    std::vector<TValueSink> &sinks = valueSinks_;
    sinks.assign(counts.size(), TValueSink{});
    for (size_t index = 0; index < counts.size(); ++index) {
        TParameterSerie *definition =
            counts[index].Seen ? DefinitionOf(static_cast<uint16_t>(index)) : nullptr;
        if (!definition)
            continue;
        TSerie &serie = SerieOf(*definition);
        TKVLDataSet *points = serie.DataSet();
        if (!points)
            continue;
        if (counts[index].Values >= 2)
            points->Reserve(counts[index].Values);
        sinks[index] = {&serie, points, &valueArenas_[index], !points->Watched()};
    }
    for (int64_t used = 0; used < run; used += AppendedRecordBytes) {
        const uint8_t *record = bytes + used;
        const TValueSink &sink = sinks[FieldAt<uint16_t>(record, 8)];
        if (!sink.Points)
            continue;
        const double x = FieldAt<double>(record, 10);
        const double y = FieldAt<double>(record, 18);
        if (FieldAt<int32_t>(record, 0) == 85)
            sink.Points->AddControlPoint(std::make_unique<TRecordDelimiterPoint>(x, y));
        else if (sink.Unwatched)
            sink.Points->Add(std::unique_ptr<TXYPoint>(sink.Arena->New(x, y)));
        else
            sink.Serie->AddPoint(std::make_unique<TXYPoint>(x, y), false);
    }
    return run;
}

void TSaveItNew::ReadOldPointRecord(int32_t recordType, TLumiReader &reader)
{
    TObject *current = reader.CurrentObject();
    if (dynamic_cast<TSerieObject *>(current) && recordType >= 21 && recordType <= 28 &&
        recordType != 23) {
        ReadOldPoint(recordType, reader, current);
        return;
    }
    ReadGeneralRecord(recordType, reader);
}

bool TSaveItNew::ReadOldPoint(int32_t recordType, TLumiReader &reader, TObject *current)
{
    auto *serie = static_cast<TSerieObject *>(current);
    const bool withOrdinal = VersionAtLeast(1, 5);
    std::unique_ptr<TXYPoint> point;

    if (recordType == 26) {
        // Within its size like the others: a nested record that is no text
        // would otherwise leave the parse inside the record.
        bool complete = ReadInRawBlock(reader, [&] {
            double x = ReadRaw<double>(reader);
            if (reader.ReadRecordType() != 9)
                return;
            auto event = std::make_unique<TEventPoint>(x, 0);
            event->SetText(reader.ReadString());
            if (withOrdinal)
                event->OrdinalNo = ReadRaw<int32_t>(reader);
            point = std::move(event);
        });
        if (!complete || !point)
            return false;
        serie->AddPoint(std::move(point), false);
        return true;
    }

    bool complete = ReadInRawBlock(reader, [&] {
        double x = ReadRaw<double>(reader);
        switch (recordType) {
        case 21: {
            double y = ReadRaw<double>(reader);
            auto p = std::make_unique<TStdDevPoint>(x, y);
            p->SD = ReadRaw<double>(reader);
            p->SEM = ReadRaw<double>(reader);
            p->N = ReadRaw<int32_t>(reader);
            p->ExtraN = ReadRaw<int32_t>(reader);
            point = std::move(p);
            break;
        }
        case 22:
            point = std::make_unique<TXYPoint>(x, ReadRaw<double>(reader));
            break;
        case 24: {
            double y = ReadRaw<double>(reader);
            auto p = std::make_unique<TYYPoint>(x, y);
            p->TimeValue = ReadRaw<double>(reader);
            point = std::move(p);
            break;
        }
        case 25:
            point = std::make_unique<TInfinitePoint>(x, 0);
            break;
        case 27: {
            double y = ReadRaw<double>(reader);
            auto p = std::make_unique<TKalvexDataPoint>(x, y);
            p->OriginalTimeStamp = ReadRaw<double>(reader);
            if (withOrdinal) {
                p->OrdinalNo = ReadRaw<int32_t>(reader);
                if (reader.ReadRecordType() == 9)
                    p->SetUserVialNo(reader.ReadString());
                if (reader.ReadRecordType() == 9)
                    p->SetID(reader.ReadString());
                uint8_t result[4];
                reader.ReadData(result, 4);
                p->SetAnalyseResult(static_cast<TAnalyseResult>(result[0]));
            }
            point = std::move(p);
            break;
        }
        case 28:
            point = std::make_unique<TUnderDetectionLimitPoint>(x, ReadRaw<double>(reader));
            break;
        }
        if (withOrdinal && point && recordType != 27)
            point->OrdinalNo = ReadRaw<int32_t>(reader);
    });
    if (!complete || !point)
        return false;
    serie->AddPoint(std::move(point), false);
    return true;
}
