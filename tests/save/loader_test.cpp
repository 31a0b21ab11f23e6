// Save files read back into objects: monitor data files written by the
// component, and files of the family's other kinds built record by record.
#include "save_support.h"

#include "framework/plot/Axis.h"
#include "framework/plot/DataSetVariants.h"
#include "framework/plot/LineSerie.h"
#include "framework/plot/SerieKinds.h"
#include "framework/save/SaveFileLoader.h"
#include "framework/stream/LumiWriter.h"
#include "framework/stream/Stream.h"
#include "framework/utility/UserMessage.h"

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

using namespace save_test;

namespace {

// Gives the object at position i cast to T. It gives null both when i is past the end and when the
// object is of another class, so a single null check tests the object's position and its kind
// together.
template <class T> T *ObjectAt(const TSaveItNew &save, size_t i)
{
    return i < save.Objects().size() ? dynamic_cast<T *>(save.Objects()[i].get()) : nullptr;
}

// Gives the number of data points in a definition's serie. A null definition, or one with no
// serie, counts as 0, so a failed cast earlier makes the count assertion fail instead of
// dereferencing null.
size_t PointCount(const TParameterSerie *definition)
{
    return definition && definition->Serie() ? definition->Serie()->DataSet()->Count() : 0;
}

// A whole file written by a writer: header, content, end of header.
template <class F> Bytes Written(F content, bool checksum = false)
{
    TMemoryStream stream;
    TLumiWriter w;
    // The checksum choice is set before the stream is attached and the header is written, so every
    // folding of the file is written the same way.
    w.SetUseChecksum(checksum);
    w.SetStream(&stream);
    w.WriteHeader();
    content(w);
    w.EndHeader();
    w.SetStream(nullptr);
    return stream.Bytes();
}

void FileKind(TLumiWriter &w, int32_t kind)
{
    // Folding 3 carries the file kind in record 2. The loads below pass it first, and the kind is
    // what later shows up in save.FileType.
    w.BeginFolding(3);
    w.WriteInt(2, kind);
    w.WriteInt(30, 0);
    w.EndFolding();
}

// A record whose payload is the given bytes.
Bytes RawRec(int32_t type, const Bytes &payload)
{
    // The payload is wrapped as it stands, with no check of its length, so tests can build records
    // that are too short, too long or malformed.
    return Fold(type, payload);
}

// Builds a kind-8 header: an identity, then definitions indexed 0 to n-1 and named P0, P1 and so
// on, then a Reserve(16) record. With MonitorHeader(2), the series of P0 and P1 sit at object
// positions 1 and 2, behind the identity at 0.
Bytes MonitorHeader(int definitions)
{
    Bytes c = FileInfo(8);
    Append(c, MonitorIdentity("Quorvitane", "", "ID", "NAME"));
    for (int i = 0; i < definitions; ++i)
        Append(c, Definition(i, "P" + std::to_string(i), "", "", "u", ""));
    Append(c, Reserve(16));
    return c;
}

class MessageRecorder
{
public:
    // Routes every user message into Messages while the recorder lives.
    MessageRecorder()
    {
        SetUserMessageHandler([this](const std::string &text) { Messages.push_back(text); });
    }
    // The handler is reset here because the lambda holds this. A message shown after the recorder
    // is gone would otherwise push into a destroyed vector.
    ~MessageRecorder() { SetUserMessageHandler({}); }
    std::vector<std::string> Messages;
};

} // namespace

class LoaderTest : public SaveFileTest
{
protected:
    // Loads the bytes as a file of its own.
    void Load(TSaveItNew &save, const Bytes &bytes, const QString &name = "f.dat")
    {
        // The file name is set before the write, so that WriteFile and LoadFile use the same path.
        save.FileName = Path(name);
        WriteFile(save.FileName, bytes);
        // LoadFile skips a file it has already read unless it has changed. Forgetting first makes
        // a reused name, such as the default f.dat, be read from its new bytes.
        save.ForgetLoadedFile();
        save.LoadFile();
    }
};

TEST_F(LoaderTest, MonitorFileReadsBackWithEveryDefinitionValueAndEndMark)
{
    TSaveItNew save;
    OpenNew(save);
    save.AddParameter(0, "HR", "", "", "", "bpm");
    save.AddParameter(1, "SpO2", "", "", "0002-4bb8", "%");
    EXPECT_TRUE(save.AddValue(0, 10.0, 60.0));
    EXPECT_TRUE(save.AddValue(1, 10.0, 97.0));
    EXPECT_TRUE(save.AddValue(0, 11.0, 61.0));
    // A delimiter's second argument becomes the YValue of a control point, at the given X.
    // Delimiters go to ControlPoints rather than Items, which is why HR below has 2 items and 1
    // control point.
    EXPECT_TRUE(save.AddRecordDelimiter(0, 0, 12.0));
    EXPECT_TRUE(save.AddRecordDelimiter(1, 3, 12.0));

    // The file just written through the component is forgotten, so the objects checked below come
    // from reading its bytes back.
    save.ForgetLoadedFile();
    save.LoadFile();
    EXPECT_EQ(save.FileType, ftMonitorData);
    // The three objects are the monitor information at 0, then one serie per definition in the
    // order they were added.
    ASSERT_EQ(save.Objects().size(), 3u);
    auto *info = ObjectAt<TMonitorInfo>(save, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->MonitorName, "Quorvitane");
    EXPECT_EQ(info->MonitorLabel, "");
    EXPECT_EQ(info->PatientID, "ID");
    EXPECT_EQ(info->PatientName, "NAME");

    auto *hr = ObjectAt<TParameterSerie>(save, 1);
    auto *spo2 = ObjectAt<TParameterSerie>(save, 2);
    ASSERT_TRUE(hr && spo2);
    EXPECT_EQ(hr->Index, 0);
    EXPECT_EQ(hr->UnitName, "bpm");
    EXPECT_EQ(hr->ParameterInfo().ParameterName(), "HR");
    EXPECT_EQ(spo2->Index, 1);
    EXPECT_EQ(spo2->ParameterInfo().ParameterID(), "0002-4bb8");

    ASSERT_EQ(PointCount(hr), 2u);
    const TKVLDataSet &hrSet = *hr->Serie()->DataSet();
    EXPECT_EQ(hrSet.Items(0)->XValue, 10.0);
    EXPECT_EQ(hrSet.Items(0)->YValue, 60.0);
    EXPECT_EQ(hrSet.Items(1)->YValue, 61.0);
    ASSERT_EQ(hrSet.ControlPoints().size(), 1u);
    EXPECT_NE(dynamic_cast<TRecordDelimiterPoint *>(hrSet.ControlPoints()[0].get()), nullptr);
    EXPECT_EQ(hrSet.ControlPoints()[0]->XValue, 12.0);

    ASSERT_EQ(PointCount(spo2), 1u);
    EXPECT_EQ(spo2->Serie()->DataSet()->Items(0)->YValue, 97.0);
    ASSERT_EQ(spo2->Serie()->DataSet()->ControlPoints().size(), 1u);
    EXPECT_EQ(spo2->Serie()->DataSet()->ControlPoints()[0]->YValue, 3.0) << "the code";
}

TEST_F(LoaderTest, ValuesFindTheirDefinitionByIndex)
{
    // The definitions' series take object positions 1, 2 and 3 in file order, while holding Index
    // 0, 2 and 1. A value therefore has to be matched on Index, not on position.
    Bytes header = FileInfo(8);
    Append(header, MonitorIdentity("Quorvitane", "", "ID", "NAME"));
    // Out of order: position 2 holds Index 2, position 3 Index 1.
    Append(header, Definition(0, "A", "", "", "", ""));
    Append(header, Definition(2, "C", "", "", "", ""));
    Append(header, Definition(1, "B", "", "", "", ""));
    Append(header, Reserve(0));
    // The value for index 1 (11.0) must land in B, which sits at position 3, not in the serie at
    // position 2.
    Bytes values = ValueRec(220, 1, 1.0, 11.0);
    // This value matches no definition, so it is dropped. It adds no object and no point, which
    // keeps the total at 4: the information plus three definitions.
    Append(values, ValueRec(220, 5, 1.0, 55.0)); // no such definition
    Append(values, ValueRec(220, 2, 1.0, 22.0));
    Append(values, ValueRec(220, 0, 1.0, 0.5));

    TSaveItNew save;
    Load(save, PlainFile(header, values));
    ASSERT_EQ(save.Objects().size(), 4u);
    auto *a = ObjectAt<TParameterSerie>(save, 1);
    auto *c = ObjectAt<TParameterSerie>(save, 2);
    auto *b = ObjectAt<TParameterSerie>(save, 3);
    ASSERT_TRUE(a && b && c);
    ASSERT_EQ(PointCount(a), 1u);
    ASSERT_EQ(PointCount(b), 1u);
    ASSERT_EQ(PointCount(c), 1u);
    EXPECT_EQ(b->Serie()->DataSet()->Items(0)->YValue, 11.0);
    EXPECT_EQ(c->Serie()->DataSet()->Items(0)->YValue, 22.0);
}

TEST_F(LoaderTest, ValuesStayAlignedAroundVideoAndDamagedRecords)
{
    // Video information and frames between the values of a monitor data
    // file, a damaged value record and one of an unknown kind.
    Bytes videoInfo = Str(231, "clip.avi");
    Append(videoInfo, Str(203, "x"));
    Bytes frame;
    // A frame payload is an X double followed by an int32 that becomes the frame's YValue; here
    // that is 7.
    Dbl(frame, 2.0);
    Int(frame, 7);
    Bytes after = Fold(232, videoInfo);
    Append(after, ValueRec(220, 0, 1.0, 60.0));
    Append(after, RawRec(230, frame));
    Append(after, ValueRec(220, 0, 2.0, 61.0));
    // a value record too short for its fields, then a longer one
    Bytes shortPayload = {1, 2, 3};
    Append(after, RawRec(220, shortPayload));
    Bytes longPayload;
    Word(longPayload, 0);
    Dbl(longPayload, 3.0);
    Dbl(longPayload, 62.0);
    Int(longPayload, 12345);
    Append(after, RawRec(220, longPayload));
    Append(after, Str(9999, "unknown"));
    Append(after, ValueRec(220, 0, 4.0, 63.0));

    TSaveItNew save;
    Load(save, PlainFile(MonitorHeader(1), after));
    // The four objects are the information, the definition, the video information, and the video
    // serie created after it.
    ASSERT_EQ(save.Objects().size(), 4u);
    auto *p = ObjectAt<TParameterSerie>(save, 1);
    ASSERT_EQ(PointCount(p), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(p->Serie()->DataSet()->Items(i)->YValue, 60.0 + static_cast<double>(i));
    EXPECT_NE(ObjectAt<TVideoInfo>(save, 2), nullptr);
    ASSERT_NE(save.VideoSerie(), nullptr);
    EXPECT_EQ(ObjectAt<TVideoSerie>(save, 3), save.VideoSerie());
    ASSERT_EQ(save.VideoSerie()->DataSet()->Count(), 1u);
    EXPECT_EQ(save.VideoSerie()->DataSet()->Items(0)->YValue, 7.0);

    // a new load forgets the video serie with the objects
    TSaveItNew &again = save;
    Load(again, PlainFile(MonitorHeader(1)), "plain.tsl");
    EXPECT_EQ(again.VideoSerie(), nullptr);
}

TEST_F(LoaderTest, RunsOfValuesReadInBulkKeepEveryValueInOrder)
{
    // Long runs of values between the records that end a run: each value
    // lands in its definition's serie in file order, whatever stands
    // between them, as one read at a time would have it.
    const Bytes surplus = [] {
        Bytes payload;
        Word(payload, 1);
        Dbl(payload, 0.0);
        Dbl(payload, -1.0);
        Int(payload, 7);
        return RawRec(220, payload);
    }();
    // Each case names what stands between runs, the records placed there, and the number of end
    // marks expected on definition 0.
    struct Case
    {
        const char *what;
        Bytes between;
        // End marks of the first definition.
        size_t marks;
    };
    const Case cases[] = {
        {"end marks", ValueRec(85, 0, 1.0, 0.0), 3},
        {"end marks of no definition", ValueRec(85, 7, 1.0, 0.0), 0},
        {"a longer value record", surplus, 0},
        {"a record of an unknown kind", Str(9999, "unknown"), 0},
        {"values of no definition", ValueRec(220, 7, 1.0, 70.0), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes after;
        std::vector<double> expected[2];
        // Each run holds 500 values; every third one (i % 3 == 0) goes to index 1 and the rest to
        // index 0. Y is run * 1000 + i and X is 46000 + Y. For example, run 1 with i 3 gives index
        // 1, Y 1003 and X 47003.
        for (int run = 0; run < 3; ++run) {
            for (int i = 0; i < 500; ++i) {
                const auto index = static_cast<uint16_t>(i % 3 == 0 ? 1 : 0);
                const double y = run * 1000.0 + i;
                Append(after, ValueRec(220, index, 46000.0 + y, y));
                expected[index].push_back(y);
            }
            // The record in between follows every run, the last one included. So end marks of
            // index 0 occur three times and give 3 control points.
            Append(after, c.between);
            // The bytes are compared, and they match only in the surplus case. That record's -1.0
            // is expected in definition 1 after each run's own values.
            if (c.between == surplus)
                expected[1].push_back(-1.0);
        }

        TSaveItNew save;
        Load(save, PlainFile(MonitorHeader(2), after));
        for (size_t d = 0; d < 2; ++d) {
            auto *definition = ObjectAt<TParameterSerie>(save, d + 1);
            ASSERT_TRUE(definition);
            ASSERT_EQ(PointCount(definition), expected[d].size());
            const TKVLDataSet &points = *definition->Serie()->DataSet();
            for (size_t i = 0; i < expected[d].size(); ++i) {
                ASSERT_EQ(points.Items(i)->YValue, expected[d][i]) << i;
                // The surplus values carry X 0.0, not 46000 + Y, so only the non-negative expected
                // values have their X checked.
                if (expected[d][i] >= 0) {
                    ASSERT_EQ(points.Items(i)->XValue, 46000.0 + expected[d][i]) << i;
                }
            }
            // Only the first definition may carry marks. End marks of index 7 match no definition
            // and must leave both series without control points.
            const size_t marks = d == 0 ? c.marks : 0;
            ASSERT_EQ(points.ControlPoints().size(), marks);
            for (const auto &mark : points.ControlPoints()) {
                EXPECT_NE(dynamic_cast<TRecordDelimiterPoint *>(mark.get()), nullptr);
                EXPECT_EQ(mark->XValue, 1.0);
            }
        }
        // After a whole read, none of the bulk reading may be left waiting as a torn tail.
        EXPECT_FALSE(save.TornTailPending());
    }
}

TEST_F(LoaderTest, VideoControllerFileGathersItsFramesInOneVideoSerie)
{
    // A frame record holds X and a frame number. The optional surplus appends filler bytes after
    // them that the reader must skip.
    auto frame = [](double x, int32_t number, std::size_t surplus = 0) {
        Bytes b;
        Dbl(b, x);
        Int(b, number);
        b.resize(b.size() + surplus, 0x5A);
        return RawRec(230, b);
    };
    Bytes first = Str(231, "a.avi");
    Append(first, Str(203, "ID7"));
    Append(first, Str(204, "Doe"));
    Append(first, IntRec(999, 1)); // unknown to the information: skipped
    // A frame before any video information is kept and counted against file 0, as the expected
    // table below shows.
    Bytes after = frame(1.0, 5);   // before any video information
    Append(after, Fold(232, first));
    Append(after, frame(2.0, 0));
    Append(after, Fold(232, Str(231, "b.avi")));
    // Frames after b.avi are counted against file 1. In the expected table, frames 3.0 and 4.0
    // both carry File 1.
    Append(after, frame(3.0, 7, 4));               // surplus skipped
    // A payload of 4 bytes cannot hold X and a number, so the record is skipped and only four
    // frames remain.
    Append(after, RawRec(230, Bytes{1, 2, 3, 4})); // too short: skipped
    Append(after, frame(4.0, 8));

    TSaveItNew save;
    Load(save, PlainFile(FileInfo(ftVideoFileController), after), "video.dat");
    EXPECT_EQ(save.FileType, ftVideoFileController);
    // The frame before the information makes the serie the first object, ahead of the two
    // informations.
    ASSERT_EQ(save.Objects().size(), 3u);
    auto *serie = ObjectAt<TVideoSerie>(save, 0);
    ASSERT_NE(serie, nullptr);
    EXPECT_EQ(save.VideoSerie(), serie);
    auto *info1 = ObjectAt<TVideoInfo>(save, 1);
    auto *info2 = ObjectAt<TVideoInfo>(save, 2);
    ASSERT_TRUE(info1 && info2);
    EXPECT_EQ(info1->VideoFileName, "a.avi");
    EXPECT_EQ(info1->Text203, "ID7");
    EXPECT_EQ(info1->Text204, "Doe");
    EXPECT_EQ(info2->VideoFileName, "b.avi");
    // The caption joins the 204 text and the 203 text after "Video from ", which here gives "Video
    // from Doe ID7".
    EXPECT_EQ(serie->Caption(), "Video from Doe ID7");

    TVideoDataSet *videos = serie->VideoDataSet();
    ASSERT_NE(videos, nullptr);
    EXPECT_EQ(videos->VideoName, Path("").toStdString()) << "the file's folder with its /";
    // File names collect in file order. CurrentFileIndex then points at the last one read: 1, for
    // b.avi.
    EXPECT_EQ(videos->VideoFiles, (std::vector<std::string>{"a.avi", "b.avi"}));
    EXPECT_EQ(videos->CurrentFileIndex, 1);
    struct TFrame
    {
        double X, Number;
        int32_t File;
    };
    const std::vector<TFrame> expected{{1.0, 5, 0}, {2.0, 0, 0}, {3.0, 7, 1}, {4.0, 8, 1}};
    ASSERT_EQ(videos->Count(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        auto *f = dynamic_cast<TVideoFrame *>(videos->Items(i));
        ASSERT_NE(f, nullptr) << i;
        EXPECT_EQ(f->XValue, expected[i].X) << i;
        EXPECT_EQ(f->YValue, expected[i].Number) << i;
        EXPECT_EQ(f->AVIFileNumber, expected[i].File) << i;
    }

    // information without the two texts: the caption names nobody
    TSaveItNew plain;
    // The information comes without texts and with no frames, so the information takes position 0
    // and the serie follows it; together that makes the expected 2 objects.
    Load(plain, PlainFile(FileInfo(ftVideoFileController), Fold(232, Str(231, "c.avi"))));
    ASSERT_NE(plain.VideoSerie(), nullptr);
    EXPECT_EQ(plain.VideoSerie()->Caption(), "Video from ");
    EXPECT_EQ(plain.Objects().size(), 2u);
    EXPECT_NE(ObjectAt<TVideoInfo>(plain, 0), nullptr) << "the information first";
}

TEST_F(LoaderTest, SeriesOfEveryKindAreCreatedAndUnknownKindsSkipped)
{
    // Each serie folding holds a caption, an axis number and a plain
    // point; an event set and a category at file level and the kinds no
    // class reads are passed over, and the axis after them still loads.
    Bytes folding = Str(11, "caption");
    Append(folding, IntRec(12, 0));
    // Record 22 with 20 zero bytes is the one plain point each created serie must hold.
    Append(folding, Fold(22, Bytes(20, 0)));
    Bytes general = FileInfo(1);
    // Twelve foldings are written, but only eight series come back, in the order of kinds below.
    for (int32_t type : {-7, -6, -13, 81, -37, 10, -30, 61, 63, 65, 166, 23})
        Append(general, Fold(type, folding));
    // Folding 5 is an axis whose record 109 sets the colour 255. It becomes the ninth object and
    // the only horizontal axis, which shows reading went on past the skipped kinds.
    Append(general, Fold(5, IntRec(109, 255)));
    TSaveItNew save;
    Load(save, PlainFile(general));
    const std::vector<std::string> kinds{"TCategorySeries",    "TEventSerie",  "TMultibarSeries",
                                         "TYYSerie",           "TStdSEMSerie", "TKalvexSerie",
                                         "TPelloraDataSeries", "TVideoSerie"};
    ASSERT_EQ(save.Objects().size(), kinds.size() + 1);
    for (size_t i = 0; i < kinds.size(); ++i) {
        auto *serie = ObjectAt<TSerieObject>(save, i);
        ASSERT_NE(serie, nullptr) << i;
        EXPECT_EQ(serie->ClassName(), kinds[i]);
        EXPECT_EQ(serie->Caption(), "caption");
        EXPECT_EQ(serie->DataSet()->Count(), 1u);
        // Each serie gets a parameter identity even though the file held none for it.
        EXPECT_NE(serie->DataSet()->ParameterInfo(), nullptr);
    }
    ASSERT_EQ(save.HorizontalAxes().size(), 1u);
    EXPECT_EQ(save.HorizontalAxes()[0]->GetColor(), 255);
    EXPECT_EQ(save.VideoSerie(), nullptr) << "a video serie of a plot is not the file's";
}

TEST_F(LoaderTest, EveryKindRoundTripsByteForByte)
{
    struct TCase
    {
        const char *Name;
        std::function<std::unique_ptr<TSerieObject>()> Make;
    };
    // Adds three points with X 45000 + i/24 and Y 10i; i = 2, for example, gives X 45000.0833...
    // and Y 20. The fill callback casts to the kind's point class, which relies on CreatePoint
    // returning that class for the serie.
    auto points = [](TSerieObject &serie, auto fill) {
        for (int i = 1; i <= 3; ++i) {
            std::unique_ptr<TXYPoint> point = serie.CreatePoint(i, 45000 + i / 24.0, 10.0 * i);
            fill(*point, i);
            serie.AddPoint(std::move(point), false);
        }
    };
    const std::vector<TCase> cases{
        {"TYYSerie",
         [&] {
             auto serie = std::make_unique<TYYSerie>();
             points(*serie,
                    [](TXYPoint &p, int i) { static_cast<TYYPoint &>(p).TimeValue = 45100 + i; });
             return std::unique_ptr<TSerieObject>(std::move(serie));
         }},
        {"TEventSerie",
         [&] {
             auto serie = std::make_unique<TEventSerie>();
             points(*serie, [](TXYPoint &p, int i) {
                 static_cast<TEventPoint &>(p).SetText("event " + std::to_string(i));
             });
             return std::unique_ptr<TSerieObject>(std::move(serie));
         }},
        {"TVideoSerie",
         [&] {
             auto serie = std::make_unique<TVideoSerie>();
             serie->VideoDataSet()->VideoName = "/videos/";
             serie->VideoDataSet()->VideoFiles = {"a.avi", "b.avi"};
             points(*serie, [](TXYPoint &p, int i) {
                 static_cast<TVideoFrame &>(p).AVIFileNumber = i % 2;
             });
             return std::unique_ptr<TSerieObject>(std::move(serie));
         }},
        {"TStdSEMSerie",
         [&] {
             auto serie = std::make_unique<TStdSEMSerie>();
             serie->ShowSEM = false;
             serie->ShowSD = true;
             points(*serie, [](TXYPoint &p, int i) {
                 auto &mean = static_cast<TStdDevPoint &>(p);
                 mean.SD = 1.5 * i;
                 mean.SEM = 0.5 * i;
                 mean.N = 10 + i;
                 mean.ExtraN = i;
             });
             return std::unique_ptr<TSerieObject>(std::move(serie));
         }},
        {"TMultibarSeries",
         [&] {
             auto serie = std::make_unique<TMultibarSeries>();
             // The value count is set before the colours of bars 0 to 2, and each point below
             // carries exactly three values.
             serie->SetValueCount(3);
             serie->SetBarColor(0, clRed);
             serie->SetBarColor(1, clLime);
             serie->SetBarColor(2, 0x123456);
             serie->WideBars = true;
             points(*serie, [](TXYPoint &p, int i) {
                 static_cast<TMultivaluePoint &>(p).Values = {1.0 * i, 2.0, 0.25};
             });
             return std::unique_ptr<TSerieObject>(std::move(serie));
         }},
        {"TPelloraDataSeries",
         [&] {
             auto serie = std::make_unique<TPelloraDataSeries>();
             points(*serie, [](TXYPoint &p, int i) {
                 auto &sample = static_cast<TPelloraDataPoint &>(p);
                 sample.SetAnalyseResult(static_cast<TAnalyseResult>(i));
                 sample.VialID = "vial " + std::to_string(i);
                 sample.Hidden = i == 2;
                 sample.AttemptNo = i;
             });
             return std::unique_ptr<TSerieObject>(std::move(serie));
         }},
        {"TKalvexSerie",
         [&] {
             auto serie = std::make_unique<TKalvexSerie>();
             points(*serie, [](TXYPoint &p, int i) {
                 auto &sample = static_cast<TKalvexDataPoint &>(p);
                 sample.OriginalTimeStamp = 45000.5 + i;
                 sample.SetUserVialNo("U" + std::to_string(i));
                 sample.SetID("ID" + std::to_string(i));
                 sample.SetAnalyseResult(arOverLinearityInterval);
             });
             return std::unique_ptr<TSerieObject>(std::move(serie));
         }},
    };
    for (const TCase &c : cases) {
        for (bool checksum : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (checksum ? ", checksummed" : ""));
            std::unique_ptr<TSerieObject> serie = c.Make();
            serie->SetCaption(std::string(c.Name) + " caption");
            serie->SetColor(0x00336699);
            serie->PointMarker = pmDiamond;
            // The reference bytes are always written without a checksum. The checksum flag changes
            // only the file that is loaded, so both loads must give back a serie that saves to
            // identical bytes.
            const Bytes written = Written([&](TLumiWriter &w) { serie->Save(w); });
            TSaveItNew save;
            Load(save, Written(
                           [&](TLumiWriter &w) {
                               // The file kind ftSingleSerie precedes the serie, so the file holds
                               // one serie and nothing else.
                               FileKind(w, ftSingleSerie);
                               serie->Save(w);
                           },
                           checksum));
            ASSERT_EQ(save.Objects().size(), 1u);
            auto *read = ObjectAt<TSerieObject>(save, 0);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->ClassName(), c.Name);
            EXPECT_EQ(read->DataSet()->Count(), 3u);
            // A byte-for-byte match covers every field the kind saves, including the caption,
            // colour and marker set above, not just the point count.
            EXPECT_EQ(Written([&](TLumiWriter &w) { read->Save(w); }), written);
        }
    }
}

TEST_F(LoaderTest, HistogramSerieIsReadWithItsDataSet)
{
    THistogramSerie histogram;
    // The bin parameter lives on the data set, not on the serie, so the histogram must be read
    // back with a THistogramDataSet for it to survive.
    auto *bins = dynamic_cast<THistogramDataSet *>(histogram.DataSet());
    ASSERT_NE(bins, nullptr);
    bins->HistogramParameter = 2.5;
    histogram.SetCaption("HR bins");
    histogram.AddPoint(std::make_unique<TXYPoint>(60.0, 1.5), false);
    histogram.AddPoint(std::make_unique<TXYPoint>(70.0, 0.5), false);
    TSaveItNew save;
    Load(save, Written([&](TLumiWriter &w) {
             FileKind(w, ftSingleTHistogramSerie);
             histogram.Save(w);
         }));
    ASSERT_EQ(save.Objects().size(), 1u);
    auto *read = ObjectAt<THistogramSerie>(save, 0);
    ASSERT_NE(read, nullptr);
    auto *readBins = dynamic_cast<THistogramDataSet *>(read->DataSet());
    ASSERT_NE(readBins, nullptr);
    EXPECT_EQ(readBins->HistogramParameter, 2.5);
    EXPECT_EQ(read->Caption(), "HR bins");
    ASSERT_EQ(readBins->Count(), 2u);
    EXPECT_EQ(readBins->Items(1)->YValue, 0.5);
}

TEST_F(LoaderTest, SeriesAxesTemplatesAndRichTextOfADataFile)
{
    // The two axes along {1, 0} are read back as horizontal and the one along {0, 1} as vertical,
    // matching the counts 2 and 1 below.
    TAxis x1(nullptr, {0, 0}, {1, 0});
    TAxis x2(nullptr, {0, 0}, {1, 0});
    TAxis y1(nullptr, {0, 0}, {0, 1});
    x2.SetColor(0x00FF00);
    TSerie serie;
    serie.SetCaption("Heart rate");
    serie.AddPoint(std::make_unique<TXYPoint>(1.0, 60.0), false);
    serie.AddPoint(std::make_unique<TXYPoint>(2.0, 62.0), false);

    const Bytes file = Written([&](TLumiWriter &w) {
        FileKind(w, ftData);
        x1.Save(w);
        x2.Save(w);
        y1.Save(w);
        serie.Save(w);
        // a serie choosing axes by number: X 1 exists, Y 7 does not
        w.BeginFolding(4);
        w.WriteString(11, "second");
        w.WriteInt(12, 1);
        w.WriteInt(13, 7);
        w.EndFolding();
        // X 3 does not exist: the X axis stays as it was
        w.BeginFolding(4);
        // This serie names only X axis 3, which does not exist, so its X axis stays null.
        w.WriteInt(12, 3);
        w.EndFolding();
        w.BeginFolding(8);
        // Record 157 is written as 15 and read back as 1, while 158 keeps 25. Record 80 is written
        // as 0x1FF and only its low byte, 0xFF, reaches ByteValues[0].
        w.WriteInt(157, 15);
        w.WriteInt(158, 25);
        w.WriteString(129, "template");
        w.WriteInt(80, 0x1FF);
        w.WriteBool(139, true);
        w.EndFolding();
        // The length form of the constructor keeps the zero byte and the y after it. A plain
        // string literal would end at the zero.
        w.WriteString(70, std::string("{\\rtf1 x}\0y", 11));
        // Folding 1000 record 30 sets FileInformationValue and creates no object.
        w.BeginFolding(1000);
        w.WriteInt(30, 9);
        w.EndFolding();
    });

    TSaveItNew save;
    Load(save, file);
    EXPECT_EQ(save.FileType, ftData);
    EXPECT_EQ(save.FileInformationValue(), 9);
    ASSERT_EQ(save.HorizontalAxes().size(), 2u);
    ASSERT_EQ(save.VerticalAxes().size(), 1u);
    EXPECT_EQ(save.HorizontalAxes()[1]->GetColor(), 0x00FF00);
    // The eight objects are the three axes, three series, the template and the rich text.
    ASSERT_EQ(save.Objects().size(), 8u);

    auto *first = ObjectAt<TSerie>(save, 3);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Caption(), "Heart rate");
    ASSERT_EQ(first->DataSet()->Count(), 2u);
    EXPECT_EQ(first->DataSet()->Items(1)->YValue, 62.0);
    // The serie saved without an identity comes back with an empty one rather than a null pointer.
    ASSERT_NE(first->DataSet()->ParameterInfo(), nullptr) << "a new, empty identity";

    auto *second = ObjectAt<TSerie>(save, 4);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->UseXAxis(), save.HorizontalAxes()[1]);
    EXPECT_EQ(second->UseYAxis(), save.VerticalAxes()[0]) << "out of range picks axis 0";
    auto *third = ObjectAt<TSerie>(save, 5);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->UseXAxis(), nullptr);

    auto *plotTemplate = ObjectAt<TPlotTemplate>(save, 6);
    ASSERT_NE(plotTemplate, nullptr);
    EXPECT_EQ(plotTemplate->Settings().Integer157, 1) << "below 20 stores 1";
    EXPECT_EQ(plotTemplate->Settings().Integer158, 25);
    EXPECT_EQ(plotTemplate->Settings().Text129, "template");
    EXPECT_EQ(plotTemplate->Settings().ByteValues[0], 0xFF);
    EXPECT_TRUE(plotTemplate->Settings().Flag);

    auto *text = ObjectAt<TRichTextObject>(save, 7);
    ASSERT_NE(text, nullptr);
    const std::string rtf("{\\rtf1 x}\0y", 11);
    EXPECT_EQ(text->Content().Bytes(), Bytes(rtf.begin(), rtf.end()))
        << "the text's bytes, zero included";
}

TEST_F(LoaderTest, OldVersionPointRecordsCarryOrdinalsFromVersion15)
{
    // Builds an old file: a version text record 9, then the file information and a serie folding
    // 4, all inside folding 1. Only version 1.5 appends an int ordinal to each point record.
    auto oldFile = [](const std::string &version) {
        Bytes content = Str(9, "Orvelund Save File Header " + version);
        Append(content, FileInfo(1));
        Bytes serie = Str(11, "old");
        const bool ordinals = version == "1.5";
        auto ord = [&](Bytes &b, int32_t n) {
            if (ordinals)
                Int(b, n);
        };
        // Record 22 holds X and Y; record 21 holds X, Y, SD, SEM, N and a second int; record 25
        // holds X alone; record 26 holds X and a nested text record.
        Bytes p22;
        Dbl(p22, 3.0);
        Dbl(p22, 30.0);
        ord(p22, 41);
        Append(serie, RawRec(22, p22));
        Bytes p21;
        Dbl(p21, 4.0);
        Dbl(p21, 40.0);
        Dbl(p21, 1.5);
        Dbl(p21, 0.5);
        Int(p21, 9);
        Int(p21, 2);
        ord(p21, 42);
        Append(serie, RawRec(21, p21));
        Bytes p25;
        Dbl(p25, 5.0);
        ord(p25, 43);
        Append(serie, RawRec(25, p25));
        // 26: X, then a text record 9, then the ordinal
        Bytes p26;
        Dbl(p26, 6.0);
        Bytes text = Str(9, " event ");
        Append(p26, text);
        ord(p26, 44);
        Append(serie, RawRec(26, p26));
        Append(content, Fold(4, serie));
        return Fold(1, content);
    };

    // Without ordinals, as in 1.4, a point's OrdinalNo is taken from X, so X 3.0 gives 3. In 1.5,
    // the stored ordinals 41 and 44 are used.
    for (const std::string version : {"1.4", "1.5"}) {
        SCOPED_TRACE(version);
        TSaveItNew save;
        Load(save, oldFile(version));
        ASSERT_EQ(save.Objects().size(), 1u);
        auto *serie = ObjectAt<TSerie>(save, 0);
        ASSERT_NE(serie, nullptr);
        EXPECT_EQ(serie->Caption(), "old");
        const TKVLDataSet &set = *serie->DataSet();
        ASSERT_EQ(set.Count(), 4u);
        EXPECT_EQ(set.Items(0)->YValue, 30.0);
        auto *sd = dynamic_cast<TStdDevPoint *>(set.Items(1));
        ASSERT_NE(sd, nullptr);
        EXPECT_EQ(sd->SD, 1.5);
        EXPECT_EQ(sd->N, 9);
        EXPECT_NE(dynamic_cast<TInfinitePoint *>(set.Items(2)), nullptr);
        auto *event = dynamic_cast<TEventPoint *>(set.Items(3));
        ASSERT_NE(event, nullptr);
        // The spaces around " event " are trimmed away on reading.
        EXPECT_EQ(event->Text(), "event");
        if (version == "1.5") {
            EXPECT_EQ(set.Items(0)->OrdinalNo, 41);
            EXPECT_EQ(event->OrdinalNo, 44);
        } else {
            EXPECT_EQ(set.Items(0)->OrdinalNo, 3) << "from X";
        }
    }
}

TEST_F(LoaderTest, OldEventRecordsAreReadWithinTheirSize)
{
    // Old records 26 whose nested record is no text, or that hold bytes
    // after their fields, leave nothing of themselves to the next record.
    auto event = [](const Bytes &nested, int32_t ordinal, size_t surplus) {
        Bytes b;
        Dbl(b, 6.0);
        Append(b, nested);
        Int(b, ordinal);
        b.resize(b.size() + surplus, 0x16);
        return RawRec(26, b);
    };
    Bytes serie = Str(11, "old");
    // A nested record that is not text gives no point, yet its ordinal is still consumed, so it
    // does not spill into the next record.
    Append(serie, event(IntRec(22, 5), 41, 0)); // no text: no point
    // The 6 bytes after the ordinal are skipped, and the point keeps the text "kept" and ordinal
    // 42.
    Append(serie, event(Str(9, "kept"), 42, 6));
    Bytes tooShort;
    Dbl(tooShort, 7.0);
    Append(tooShort, Str(9, "cut"));
    // Cutting 2 bytes leaves the nested text unreadable within the record, so the record is
    // dropped.
    Append(serie, RawRec(26, Bytes(tooShort.begin(), tooShort.end() - 2))); // skipped
    Bytes plain;
    Dbl(plain, 8.0);
    Dbl(plain, 80.0);
    Int(plain, 43);
    // This plain point reading back as Y 80.0 with ordinal 43 shows that the reader stayed on
    // record boundaries after the three event records.
    Append(serie, RawRec(22, plain));
    Bytes content = Str(9, "Orvelund Save File Header 1.5");
    Append(content, FileInfo(1));
    Append(content, Fold(4, serie));

    TSaveItNew save;
    Load(save, Fold(1, content));
    ASSERT_EQ(save.Objects().size(), 1u);
    auto *read = ObjectAt<TSerie>(save, 0);
    ASSERT_NE(read, nullptr);
    const TKVLDataSet &set = *read->DataSet();
    ASSERT_EQ(set.Count(), 2u);
    auto *kept = dynamic_cast<TEventPoint *>(set.Items(0));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Text(), "kept");
    EXPECT_EQ(kept->OrdinalNo, 42);
    EXPECT_EQ(set.Items(1)->YValue, 80.0);
    EXPECT_EQ(set.Items(1)->OrdinalNo, 43);
}

TEST_F(LoaderTest, OlderEventRecordsAreReadWithoutAGroup)
{
    // Record 15 is X, Y and a text record; its size, which some writers
    // made count X and Y only, is dropped. What follows is read in step.
    auto older = [](int32_t size, double x, const std::string &text) {
        Bytes b;
        Int(b, 15);
        Int(b, size);
        Dbl(b, x);
        Dbl(b, 2.0);
        Append(b, Str(9, text));
        return b;
    };
    Bytes serie = older(16, 45000.25, "X and Y");
    Append(serie, older(0, 45000.5, "nothing"));
    Append(serie, older(16 + 8 + 4 + 5, 45000.75, "whole"));
    // The colour record follows the three events. Reading it as 0x123456 shows each text was
    // consumed exactly, whatever size was claimed.
    Append(serie, IntRec(16, 0x123456));
    for (const char *version : {"2.0", "1.5"}) {
        SCOPED_TRACE(version);
        Bytes content = Str(9, std::string("Orvelund Save File Header ") + version);
        Append(content, FileInfo(ftData));
        Append(content, Fold(10, serie));
        Append(content, Fold(5, IntRec(109, 255)));
        TSaveItNew save;
        // Both versions must read this serie the same way, without throwing, into one event serie
        // and one axis.
        ASSERT_NO_THROW(Load(save, Fold(1, content)));
        ASSERT_EQ(save.Objects().size(), 2u);
        auto *events = ObjectAt<TEventSerie>(save, 0);
        ASSERT_NE(events, nullptr);
        EXPECT_EQ(events->GetColor(), 0x123456);
        const TKVLDataSet &set = *events->DataSet();
        ASSERT_EQ(set.Count(), 3u);
        const std::vector<std::string> texts{"X and Y", "nothing", "whole"};
        for (size_t i = 0; i < texts.size(); ++i) {
            auto *event = dynamic_cast<TEventPoint *>(set.Items(i));
            ASSERT_NE(event, nullptr);
            EXPECT_EQ(event->Text(), texts[i]);
            EXPECT_EQ(event->YValue, 2.0);
        }
        EXPECT_EQ(save.HorizontalAxes().size(), 1u);
    }
}

TEST_F(LoaderTest, ChecksumErrorIsShownAndTheObjectsStay)
{
    MessageRecorder recorder;
    // Folding 1000 sets FileInformationValue to 5 before the axis, so the value is read even when
    // the axis folding fails its check.
    Bytes file = Written(
        [](TLumiWriter &w) {
            FileKind(w, ftData);
            w.BeginFolding(1000);
            w.WriteInt(30, 5);
            w.EndFolding();
            TAxis axis(nullptr, {0, 0}, {1, 0});
            axis.Save(w);
        },
        true);
    TSaveItNew save;
    Load(save, file);
    // An intact checksummed file shows no message.
    EXPECT_TRUE(recorder.Messages.empty());
    ASSERT_EQ(save.Objects().size(), 1u);

    file[file.size() - 2] ^= 0x01; // the axis folding's checksum byte
    // The new name lets the message be matched against the exact path that was loaded.
    Load(save, file, "bad.dat");
    ASSERT_EQ(recorder.Messages.size(), 1u);
    EXPECT_EQ(recorder.Messages[0], Path("bad.dat").toStdString() + " has a checksum error.");
    // The checksum error is reported once, yet the axis is still loaded.
    EXPECT_EQ(save.Objects().size(), 1u);
    EXPECT_EQ(save.FileInformationValue(), 5);
}

TEST_F(LoaderTest, ChecksummedMonitorFileReadsItsDefinitions)
{
    const Bytes file = Written(
        [](TLumiWriter &w) {
            FileKind(w, ftMonitorData);
            w.BeginFolding(200);
            w.WriteString(201, "Quorvitane");
            w.EndFolding();
            // Folding 210 carries a definition: index 0, the name " HR " (trimmed to HR on
            // reading), an unknown record 999 that is skipped, and the unit.
            w.BeginFolding(210);
            w.WriteInt(211, 0);
            w.WriteString(212, " HR ");
            w.WriteInt(999, 1);
            w.WriteString(215, "bpm");
            w.EndFolding();
            w.BeginFolding(220);
            // The 18 bytes are an index word left at 0, then X at offset 2 and Y at offset 10.
            // Both are copied in host byte order.
            uint8_t payload[18] = {};
            const double x = 1.0, y = 70.0;
            std::memcpy(payload + 2, &x, 8);
            std::memcpy(payload + 10, &y, 8);
            w.WriteData(payload, 18);
            w.EndFolding();
        },
        true);
    MessageRecorder recorder;
    TSaveItNew save;
    Load(save, file);
    EXPECT_TRUE(recorder.Messages.empty());
    // The two objects are the monitor information from folding 200 and the one definition.
    ASSERT_EQ(save.Objects().size(), 2u);
    auto *p = ObjectAt<TParameterSerie>(save, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ParameterInfo().ParameterName(), "HR");
    EXPECT_EQ(p->UnitName, "bpm");
    ASSERT_EQ(PointCount(p), 1u);
    EXPECT_EQ(p->Serie()->DataSet()->Items(0)->YValue, 70.0);
}

TEST_F(LoaderTest, LoadFileReadsAChangedFileOnlyOnce)
{
    TSaveItNew save;
    OpenNew(save);
    save.AddParameter(0, "HR", "", "", "", "bpm");
    ASSERT_TRUE(save.AddValue(0, 1.0, 60.0));
    save.ForgetLoadedFile();
    save.LoadFile();
    ASSERT_EQ(save.Objects().size(), 2u);
    // A mark that only survives when the file is not read again.
    ObjectAt<TParameterSerie>(save, 1)->UnitName = "mark";
    // The file is unchanged and was read already, so this call keeps the objects, and with them
    // the mark.
    save.LoadFile();
    EXPECT_EQ(ObjectAt<TParameterSerie>(save, 1)->UnitName, "mark");
    save.ForgetLoadedFile();
    save.LoadFile();
    EXPECT_EQ(ObjectAt<TParameterSerie>(save, 1)->UnitName, "bpm");

    // A change of the same size within the same second is noticed.
    ObjectAt<TParameterSerie>(save, 1)->UnitName = "mark";
    const QByteArray path = QFile::encodeName(save.FileName);
    struct stat st;
    ASSERT_EQ(stat(path.constData(), &st), 0);
    Bytes bytes = ReadFile(save.FileName);
    // Flipping a bit keeps the file size the same.
    bytes[bytes.size() - 1] ^= 0x40; // the value's last byte
    WriteFile(save.FileName, bytes);
    timespec times[2] = {st.st_atim, st.st_mtim};
    // Only the nanoseconds of the modification time are moved, wrapping within 0 to 999999999. A
    // tv_nsec of 999999999 becomes 0, for example, which still differs, so the change can only be
    // seen through the nanosecond part.
    times[1].tv_nsec = (st.st_mtim.tv_nsec + 1) % 1000000000;
    ASSERT_EQ(utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    save.LoadFile();
    EXPECT_EQ(ObjectAt<TParameterSerie>(save, 1)->UnitName, "bpm");
    EXPECT_NE(ObjectAt<TParameterSerie>(save, 1)->Serie()->DataSet()->Items(0)->YValue, 60.0);

    // What the component itself changes in place is read again at once.
    save.LoadFile();
    save.AddParameter(1, "RR", "", "", "", "/min");
    save.LoadFile();
    EXPECT_EQ(save.Objects().size(), 3u);

    // Another file is read; a missing one empties the list.
    ObjectAt<TParameterSerie>(save, 1)->UnitName = "mark";
    // The new name points at a file that is not there. The mark on the old objects checks that the
    // list is really emptied rather than left as it was.
    save.FileName = Path("gone.tsl");
    save.LoadFile();
    EXPECT_TRUE(save.Objects().empty());
    EXPECT_EQ(save.FileType, ftUnknown);
}

TEST_F(LoaderTest, InvalidFilesRaiseTheReadersError)
{
    TSaveItNew save;
    save.FileName = Path("junk.dat");
    // A top record 1 holding text instead of a header folding makes the reader throw, and LoadFile
    // lets that Exception through.
    WriteFile(save.FileName, Str(1, "not a header"));
    EXPECT_THROW(save.LoadFile(), Exception);
    // a value record in a monitor data file whose size is negative
    Bytes bad;
    Int(bad, 220);
    // A record 220 claiming size -4 follows a valid header. The file name is forgotten first, so
    // this content is really read and the reader throws.
    Int(bad, -4);
    WriteFile(save.FileName, PlainFile(MonitorHeader(1), bad));
    save.ForgetLoadedFile();
    EXPECT_THROW(save.LoadFile(), Exception);
}
