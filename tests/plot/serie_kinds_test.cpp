// The serie kinds: creation, their records, their own settings, what they
// draw on the recording canvas and the texts they give.
#include "framework/plot/Axis.h"
#include "framework/plot/DataSetVariants.h"
#include "framework/plot/SerieKinds.h"
#include "framework/utility/FormatSettings.h"
#include "tests/plot/plot_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <typeinfo>

using namespace persist_test;
using namespace plot_test;

namespace {

using TLines = std::vector<std::string>;
using TMake = std::function<std::unique_ptr<TSerieObject>()>;

// Returns a factory that default-constructs the kind T and hands it out as the base TSerieObject,
// so rows of different kinds can sit in one case table.
template <class T> TMake Maker()
{
    return [] { return std::unique_ptr<TSerieObject>(std::make_unique<T>()); };
}

// A file with one folding of the serie type holding the given raw records,
// then a caption record that must still be read.
Bytes FoldingOf(int32_t type, const Bytes &records, bool checksum = false)
{
    // The caption record with tag 11 written after the raw records is the check that the reader
    // stayed in step: Only expects the caption "after", which it can read only if every record
    // before it was consumed by exactly its size.
    return FileOf(
        [&](TLumiWriter &w) {
            w.BeginFolding(type);
            w.WriteData(records.data(), int64_t(records.size()));
            w.WriteString(11, "after");
            w.EndFolding();
        },
        checksum);
}

// A group record of the type around the payload.
Bytes Group(int32_t type, const Bytes &payload)
{
    // Layout is the type word, then a size word that counts only the payload, then the payload
    // itself; for example, four Int32 colour words give a size word of 16.
    Bytes b;
    Int(b, type);
    Int(b, int32_t(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

void Append(Bytes &b, const Bytes &more)
{
    b.insert(b.end(), more.begin(), more.end());
}

// The only serie of a file, as the given kind.
template <class T> T &Only(TLoaded &loaded)
{
    // The count check does not stop the test, but a missing serie or one of another kind throws,
    // so the caller never dereferences null; the caption check proves the points were read without
    // running into the next record.
    EXPECT_EQ(loaded.Series.size(), 1u);
    T *serie = loaded.Series.empty() ? nullptr : dynamic_cast<T *>(loaded.Series[0].get());
    if (!serie)
        throw std::runtime_error("not read as the kind");
    EXPECT_EQ(serie->Caption(), "after") << "the record after the points is read";
    return *serie;
}

std::vector<TRecordingCanvas::TCall> CallsOf(const TRecordingCanvas &canvas, const std::string &a,
                                             const std::string &b = {})
{
    // Keeps the canvas calls whose op is a or b in the order they were recorded, so fills and
    // frames can be compared as one interleaved sequence.
    std::vector<TRecordingCanvas::TCall> calls;
    for (const auto &call : canvas.Calls())
        if (call.Op == a || call.Op == b)
            calls.push_back(call);
    return calls;
}

std::string Text(const TRecordingCanvas::TCall &call)
{
    // Renders an op and its arguments in the form the expectations use; for example, op "MoveTo"
    // with arguments 100 and 21 gives "MoveTo 100,21".
    std::string s = call.Op;
    for (std::size_t i = 0; i < call.Args.size(); ++i)
        s += (i ? "," : " ") + std::to_string(call.Args[i]);
    return s;
}

// The tests that load files or create series by record type use this fixture, so registered_
// exists for the whole of each such test.
class SerieKindsTest : public ::testing::Test
{
protected:
    TSerieClassesRegistered registered_;
};

} // namespace

// --- creation

TEST_F(SerieKindsTest, CreationRecordTypesAndPointClasses)
{
    // One row per kind: its expected record type, default display options, point and data-set
    // classes, and whether it reports itself as a video or event serie.
    struct TCase
    {
        const char *Name;
        TMake Make;
        int32_t RecordType;
        TSerieDisplayOptions Options;
        const std::type_info &Point;
        const std::type_info &DataSet;
        bool VideoOrEvent;
    };
    // The stacked-bar kind is the only one with a negative record type, -30.
    const std::vector<TCase> cases{
        {"TYYSerie", Maker<TYYSerie>(), 61, doMarkers, typeid(TYYPoint), typeid(TYYDataSet), false},
        {"TEventSerie", Maker<TEventSerie>(), 10, doAutoMarkers, typeid(TEventPoint),
         typeid(TKVLDataSet), true},
        {"TVideoSerie", Maker<TVideoSerie>(), 23, doAutoMarkers, typeid(TVideoFrame),
         typeid(TVideoDataSet), true},
        {"TStdSEMSerie", Maker<TStdSEMSerie>(), 63, doLines | doAutoMarkers, typeid(TStdDevPoint),
         typeid(TKVLDataSet), false},
        {"TMultibarSeries", Maker<TMultibarSeries>(), -30, doBars | doFill,
         typeid(TMultivaluePoint), typeid(TKVLDataSet), false},
        {"TPelloraDataSeries", Maker<TPelloraDataSeries>(), 166, doLines | doAutoMarkers,
         typeid(TPelloraDataPoint), typeid(TKVLDataSet), false},
        {"TKalvexSerie", Maker<TKalvexSerie>(), 65, doLines | doAutoMarkers,
         typeid(TKalvexDataPoint), typeid(TKVLDataSet), false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TSerieObject> serie = c.Make();
        const TSerieObject &made = *serie;
        // typeid of the dereferenced object gives its dynamic class, which all three creation
        // paths below must reproduce.
        const std::type_info &kind = typeid(made);
        EXPECT_EQ(serie->GetRecordType(), c.RecordType);
        EXPECT_EQ(serie->DisplayOptions, c.Options);
        // The data set is dereferenced so typeid sees its dynamic class rather than the declared
        // TKVLDataSet.
        const TKVLDataSet &dataSet = *serie->DataSet();
        EXPECT_EQ(typeid(dataSet), c.DataSet);
        EXPECT_EQ(serie->IsVideoOrEventSerie(), c.VideoOrEvent);
        // Each kind must build its own point class and keep the given ordinal 7, X 2.5 and Y 3.0
        // unchanged.
        std::unique_ptr<TXYPoint> point = serie->CreatePoint(7, 2.5, 3.0);
        const TXYPoint &p = *point;
        EXPECT_EQ(typeid(p), c.Point);
        EXPECT_EQ(p.OrdinalNo, 7);
        EXPECT_EQ(p.XValue, 2.5);
        EXPECT_EQ(p.YValue, 3.0);
        // the three ways a serie of the kind is made
        std::vector<std::unique_ptr<TObject>> others;
        others.push_back(serie->CreateNew());
        others.push_back(serie->NewOfSameClass(nullptr));
        // CreateByRecordType finds the class from the number alone, so the record type table and
        // the classes must agree.
        others.push_back(TSerieObject::CreateByRecordType(c.RecordType, nullptr));
        for (const auto &other : others) {
            ASSERT_NE(other, nullptr);
            const TObject &o = *other;
            EXPECT_EQ(typeid(o), kind);
        }
    }
    // the band serie has no record type of its own
    TNoYAxisSeries band;
    EXPECT_EQ(band.BandKind(), 1);
    EXPECT_EQ(TEventSerie().BandKind(), 1);
    EXPECT_EQ(TVideoSerie().BandKind(), 1);
    // The band serie has no record type and throws on GetRecordType, yet NewOfSameClass still
    // makes another band serie.
    EXPECT_THROW(band.GetRecordType(), Exception);
    std::unique_ptr<TSerieObject> another = band.NewOfSameClass(nullptr);
    const TSerieObject &a = *another;
    EXPECT_EQ(typeid(a), typeid(TNoYAxisSeries));
}

TEST(SerieKinds, RequiredDataSets)
{
    struct TCase
    {
        const char *Message;
        std::function<TKVLDataSet *()> Right;
        std::function<void(TKVLDataSet *)> Make;
    };
    const std::vector<TCase> cases{
        {"Exception:Not a TYYDataSet!", [] { return TYYDataSet::Create(); },
         [](TKVLDataSet *d) { TYYSerie serie(d); }},
        {"Exception:Not a VideoDataSet!", [] { return TVideoDataSet::Create(); },
         [](TKVLDataSet *d) { TVideoSerie serie(d); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Message);
        // The holder keeps one reference, so a count of 1 after Make shows the serie took its
        // reference and released it on destruction.
        TDataSetHolder right(c.Right());
        c.Make(right.Get());
        EXPECT_EQ(right->RefCount(), 1) << "taken and let go again";
        TDataSetHolder plain(TKVLDataSet::Create());
        try {
            // A plain TKVLDataSet must be refused with exactly the message in the row, and the
            // count staying at 1 shows the refusing constructor kept no reference.
            c.Make(plain.Get());
            ADD_FAILURE() << "no exception";
        } catch (const Exception &e) {
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
        EXPECT_EQ(plain->RefCount(), 1) << "the data set was not taken";
    }
    // the others take any data set
    TDataSetHolder video(TVideoDataSet::Create());
    // The event and mean series accept a video data set too; each takes a reference, so the
    // holder's one plus these two gives 3.
    TEventSerie events(video.Get());
    TStdSEMSerie means(video.Get());
    EXPECT_EQ(events.DataSet(), video.Get());
    EXPECT_EQ(means.DataSet(), video.Get());
    EXPECT_EQ(video->RefCount(), 3);
}

TEST(SerieKinds, OwnFieldsAndTheirCopies)
{
    TStdSEMSerie means;
    EXPECT_TRUE(means.ShowSEM);
    EXPECT_FALSE(means.ShowSD);
    means.ShowSEM = false;
    means.ShowSD = true;
    TStdSEMSerie meansCopy;
    // Assign copies both flags, while the data set pointer ends up the same on both sides.
    meansCopy.Assign(means);
    EXPECT_FALSE(meansCopy.ShowSEM);
    EXPECT_TRUE(meansCopy.ShowSD);
    EXPECT_EQ(meansCopy.DataSet(), means.DataSet());

    TEventSerie events;
    EXPECT_FALSE(events.EventFlag);
    events.EventFlag = true;
    events.Band = {1, 2, 3, 4};
    TEventSerie eventsCopy;
    eventsCopy.Assign(events);
    EXPECT_TRUE(eventsCopy.EventFlag);
    EXPECT_EQ(eventsCopy.Band, (TRect{1, 2, 3, 4}));
    // a band serie of another kind takes the band; a serie that has none
    // leaves it
    TDataSetHolder frames(TVideoDataSet::Create());
    TVideoSerie video(frames.Get());
    video.Band = {9, 9, 9, 9};
    // A source without a band (the mean serie) leaves the band {9,9,9,9}; a band-serie source
    // passes its band on.
    video.Assign(means);
    EXPECT_EQ(video.Band, (TRect{9, 9, 9, 9}));
    TNoYAxisSeries band;
    band.Band = {5, 6, 7, 8};
    // The band serie is given the same video data set as the target before being assigned to it.
    band.SetDataSet(frames.Get());
    video.Assign(band);
    EXPECT_EQ(video.Band, (TRect{5, 6, 7, 8}));

    TYYSerie pairs;
    EXPECT_FALSE(pairs.ShowLine);
    pairs.ShowLine = true;
    TYYSerie pairsCopy;
    pairsCopy.Assign(pairs);
    // ShowLine is not carried over by Assign, so the copy keeps its default false.
    EXPECT_FALSE(pairsCopy.ShowLine) << "set by the owner, not copied";
    double area = -1;
    // The two-value serie reports no area and leaves the output untouched, which the -1 sentinel
    // shows.
    EXPECT_FALSE(pairs.GetAreaUnderCurve(area, 0, 100));
    EXPECT_EQ(area, -1);

    TMultibarSeries bars;
    EXPECT_FALSE(bars.WideBars);
    EXPECT_EQ(bars.ValueCount(), 0);
    bars.SetValueCount(3);
    bars.SetBarColor(0, clRed);
    bars.SetBarColor(2, clBlue);
    bars.WideBars = true;
    TMultibarSeries barsCopy;
    barsCopy.Assign(bars);
    EXPECT_TRUE(barsCopy.WideBars);
    // Index 1 was never set, so it stays 0 between the two set colours.
    EXPECT_EQ(barsCopy.BarColors(), (std::vector<TColor>{clRed, 0, clBlue}));
    // A point created after Assign gets a value slot for each of the copied count of 3.
    auto point = barsCopy.CreatePoint(1, 1, 0);
    EXPECT_EQ(static_cast<TMultivaluePoint &>(*point).Values.size(), 3u);
    // Assigning a serie to itself must leave its count and colours as they were.
    bars.Assign(bars);
    EXPECT_EQ(bars.ValueCount(), 3) << "onto itself nothing changes";
}

TEST(SerieKinds, BarColoursOnlyWithinTheCount)
{
    TMultibarSeries bars;
    bars.SetValueCount(3);
    // Every index outside 0..2 is ignored, including both extremes of int32, so only index 1 ends
    // up coloured.
    for (int32_t index : {-1, 3, INT32_MAX, INT32_MIN})
        bars.SetBarColor(index, clRed);
    bars.SetBarColor(1, clLime);
    EXPECT_EQ(bars.BarColors(), (std::vector<TColor>{0, clLime, 0}));
    // Lowering the count cuts the colour list to the new count; a negative count is treated as 0
    // and empties the list.
    bars.SetValueCount(2);
    EXPECT_EQ(bars.BarColors(), (std::vector<TColor>{0, clLime})) << "kept";
    bars.SetValueCount(-5);
    EXPECT_EQ(bars.ValueCount(), 0);
    EXPECT_TRUE(bars.BarColors().empty());
}

// --- records

TEST_F(SerieKindsTest, OwnSettingsRecordsFollowTheInheritedOnes)
{
    TStdSEMSerie means;
    means.ShowSEM = false;
    means.ShowSD = true;
    // The written bytes are parsed back into records so the order and payloads of the serie's own
    // records can be checked.
    Bytes bytes = Written([&](TLumiWriter &w) { means.Save(w); });
    std::vector<TRecord> inner = Records(bytes, 8);
    ASSERT_GE(inner.size(), 2u);
    EXPECT_EQ(inner[inner.size() - 3].Type, 69) << "the line serie's records first";
    EXPECT_EQ(inner[inner.size() - 2].Type, 37);
    // Each flag record's first payload byte holds the flag: 0 for ShowSEM false and 1 for ShowSD
    // true.
    EXPECT_EQ(bytes[inner[inner.size() - 2].Offset], 0);
    EXPECT_EQ(inner.back().Type, 38);
    EXPECT_EQ(bytes[inner.back().Offset], 1);

    // 2039 with three colours read, then written back the same, after the
    // points and followed by 2040
    Bytes colours;
    // The colour payload is the count 3 followed by three Int32 colours, 16 bytes, which must come
    // back byte for byte after saving.
    Int(colours, 3);
    for (int32_t c : {0x010203, 0x040506, 0x070809})
        Int(colours, c);
    // The point payload is X 1 and Y 0, two Int32 words, then the two doubles 4 and 5 that become
    // the point's Values.
    Bytes point;
    Dbl(point, 1);
    Dbl(point, 0);
    Int(point, 1);
    Int(point, 2);
    Dbl(point, 4);
    Dbl(point, 5);
    // Record 2039 comes before the point group here, while 2040 is written by hand as type, size 1
    // and a single byte 1, which sets WideBars.
    Bytes records = Group(2039, colours);
    Append(records, Group(-29, point));
    Bytes wide;
    Int(wide, 2040);
    Int(wide, 1);
    wide.push_back(1);
    Append(records, wide);
    // The folding type -30 is the stacked-bar kind's record type, so the file is read as a
    // TMultibarSeries.
    TLoaded loaded = Load(FoldingOf(-30, records));
    auto &bars = Only<TMultibarSeries>(loaded);
    EXPECT_EQ(bars.ValueCount(), 3);
    EXPECT_EQ(bars.BarColors(), (std::vector<TColor>{0x010203, 0x040506, 0x070809}));
    EXPECT_TRUE(bars.WideBars);
    ASSERT_EQ(bars.DataSet()->Count(), 1u);
    EXPECT_EQ(static_cast<TMultivaluePoint *>(bars.DataSet()->First())->Values,
              (std::vector<double>{4, 5}));

    bytes = Written([&](TLumiWriter &w) { bars.Save(w); });
    inner = Records(bytes, 8);
    const std::vector<int32_t> types = Types(inner);
    ASSERT_GE(types.size(), 7u);
    // After saving, the points group -29 and the inherited records come first, and the serie's own
    // 2039 and 2040 are the last two records.
    EXPECT_EQ(std::vector<int32_t>(types.end() - 7, types.end()),
              (std::vector<int32_t>{-29, 13, 31, 32, 69, 2039, 2040}));
    // The second-to-last record is 2039; its 16-byte payload must equal the colours that were
    // read, count included.
    const TRecord &group = inner[inner.size() - 2];
    EXPECT_EQ(group.Size, 16);
    EXPECT_EQ(Bytes(bytes.begin() + long(group.Offset), bytes.begin() + long(group.Offset) + 16),
              colours);
}

TEST_F(SerieKindsTest, PointRecordsOfEachKind)
{
    // X and Y as doubles followed by the Int32 ordinal, the common start of the point records
    // below.
    auto xyo = [](double x, double y, int32_t ordinal) {
        Bytes b;
        Dbl(b, x);
        Dbl(b, y);
        Int(b, ordinal);
        return b;
    };
    auto body = [](Bytes &b, const std::string &s) {
        // The size word counts the Int32 1 that follows plus the characters; for example, "ID1"
        // gets a size word of 7.
        Int(b, int32_t(s.size()) + 4);
        Int(b, 1);
        Raw(b, s);
    };
    // Bytes past the fields a reader knows must be skipped by the record's size, or the caption
    // after them would be misread.
    const Bytes surplus{0xEE, 0xEE, 0xEE};

    {
        SCOPED_TRACE("TYYSerie, record 24");
        Bytes p = xyo(60, 95, 3);
        // The two-value point adds a time double 45000.5 after the ordinal.
        Dbl(p, 45000.5);
        Append(p, surplus);
        TLoaded loaded = Load(FoldingOf(61, Group(24, p)));
        auto &serie = Only<TYYSerie>(loaded);
        ASSERT_EQ(serie.DataSet()->Count(), 1u);
        auto *point = dynamic_cast<TYYPoint *>(serie.DataSet()->First());
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(point->XValue, 60);
        EXPECT_EQ(point->YValue, 95);
        EXPECT_EQ(point->OrdinalNo, 3);
        EXPECT_EQ(point->TimeValue, 45000.5);
    }
    {
        SCOPED_TRACE("TVideoSerie, record 230");
        Bytes p = xyo(45000.25, 12, 4);
        // The video frame adds an Int32 after the ordinal, read as AVIFileNumber 2; X is not
        // checked here.
        Int(p, 2);
        Append(p, surplus);
        TLoaded loaded = Load(FoldingOf(23, Group(230, p)));
        auto &serie = Only<TVideoSerie>(loaded);
        ASSERT_EQ(serie.DataSet()->Count(), 1u);
        auto *frame = dynamic_cast<TVideoFrame *>(serie.DataSet()->First());
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->YValue, 12);
        EXPECT_EQ(frame->OrdinalNo, 4);
        EXPECT_EQ(frame->AVIFileNumber, 2);
    }
    {
        SCOPED_TRACE("TStdSEMSerie, records 21, 37, 38");
        Bytes p = xyo(1, 80, 5);
        // After the ordinal come SD 4.5 and SEM 1.5 as doubles, then N 9 and ExtraN 2 as Int32
        // words.
        Dbl(p, 4.5);
        Dbl(p, 1.5);
        Int(p, 9);
        Int(p, 2);
        Bytes records = Group(21, p);
        // Records 37 and 38 each hold one byte; 0 and 1 give ShowSEM false and ShowSD true, as the
        // saving test wrote them.
        for (int32_t tag : {37, 38}) {
            Int(records, tag);
            Int(records, 1);
            records.push_back(tag == 38 ? 1 : 0);
        }
        TLoaded loaded = Load(FoldingOf(63, records));
        auto &serie = Only<TStdSEMSerie>(loaded);
        EXPECT_FALSE(serie.ShowSEM);
        EXPECT_TRUE(serie.ShowSD);
        ASSERT_EQ(serie.DataSet()->Count(), 1u);
        auto *mean = dynamic_cast<TStdDevPoint *>(serie.DataSet()->First());
        ASSERT_NE(mean, nullptr);
        EXPECT_EQ(mean->OrdinalNo, 5);
        EXPECT_EQ(mean->SD, 4.5);
        EXPECT_EQ(mean->SEM, 1.5);
        EXPECT_EQ(mean->N, 9);
        EXPECT_EQ(mean->ExtraN, 2);
    }
    {
        SCOPED_TRACE("TKalvexSerie, record 27");
        Bytes p = xyo(2, 7.5, 6);
        // After the ordinal come a timestamp double, the vial text "VIAL-1234", the ID text and
        // the Int32 result; the vial comes back cut to its first five characters.
        Dbl(p, 45001.0);
        body(p, "VIAL-1234");
        body(p, "ID1");
        Int(p, arOverLinearityInterval);
        TLoaded loaded = Load(FoldingOf(65, Group(27, p)));
        auto &serie = Only<TKalvexSerie>(loaded);
        ASSERT_EQ(serie.DataSet()->Count(), 1u);
        auto *sample = dynamic_cast<TKalvexDataPoint *>(serie.DataSet()->First());
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(sample->OrdinalNo, 6);
        EXPECT_EQ(sample->OriginalTimeStamp, 45001.0);
        EXPECT_EQ(sample->UserVialNo(), "VIAL-") << "five characters";
        EXPECT_EQ(sample->ID(), "ID1");
        EXPECT_EQ(sample->AnalyseResult, arOverLinearityInterval);
    }
}

TEST_F(SerieKindsTest, AnalyserSamplesKeepTheirVialHiddenMarkAndAttempt)
{
    // A sample written by the point's own writer keeps every field; one
    // of an older writer without them keeps the defaults.
    TPelloraDataSeries written;
    auto sample = std::make_unique<TPelloraDataPoint>(3.0, 4.5);
    sample->OrdinalNo = 8;
    sample->SetAnalyseResult(arUnderDetectionLimit);
    sample->VialID = "V-77";
    sample->Hidden = true;
    sample->AttemptNo = 3;
    written.AddPoint(std::move(sample), false);
    // The same point must survive a save and load both with and without the file checksum.
    for (bool checksum : {false, true}) {
        TLoaded loaded = Load(FileOf([&](TLumiWriter &w) { written.Save(w); }, checksum));
        ASSERT_EQ(loaded.Series.size(), 1u);
        auto *serie = dynamic_cast<TPelloraDataSeries *>(loaded.Series[0].get());
        ASSERT_NE(serie, nullptr);
        ASSERT_EQ(serie->DataSet()->Count(), 1u);
        auto *read = dynamic_cast<TPelloraDataPoint *>(serie->DataSet()->First());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->XValue, 3.0);
        EXPECT_EQ(read->YValue, 4.5);
        EXPECT_EQ(read->OrdinalNo, 8);
        EXPECT_EQ(read->AnalyseResult, arUnderDetectionLimit);
        EXPECT_EQ(read->VialID, "V-77");
        EXPECT_TRUE(read->Hidden);
        EXPECT_EQ(read->AttemptNo, 3);
    }

    struct TCase
    {
        const char *Name;
        int Fields; // after AnalyseResult: 0 none, 1 the vial, 2 and the mark
    };
    // Older forms stop after the result, after the vial, or after the hidden mark; every field
    // past the end keeps its default.
    for (const TCase &c : std::vector<TCase>{
             {"X, Y, ordinal, result", 0}, {"and the vial", 1}, {"and the hidden mark", 2}}) {
        SCOPED_TRACE(c.Name);
        Bytes p;
        Dbl(p, 1);
        Dbl(p, 2);
        Int(p, 3);
        Int(p, 0x102); // the result is one byte
        if (c.Fields >= 1) {
            // The vial uses the same text layout as the Kalvex texts: size word 6 for the Int32 1
            // plus "AB".
            Int(p, 6);
            Int(p, 1);
            Raw(p, "AB");
        }
        if (c.Fields >= 2)
            p.push_back(1);
        TLoaded loaded = Load(FoldingOf(166, Group(165, p)));
        auto &serie = Only<TPelloraDataSeries>(loaded);
        ASSERT_EQ(serie.DataSet()->Count(), 1u);
        auto *read = dynamic_cast<TPelloraDataPoint *>(serie.DataSet()->First());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->OrdinalNo, 3);
        EXPECT_EQ(read->AnalyseResult, arOverLinearityInterval);
        EXPECT_EQ(read->VialID, c.Fields >= 1 ? "AB" : "");
        EXPECT_EQ(read->Hidden, c.Fields >= 2);
        // No older form carries the attempt number, so it stays 0 in every row.
        EXPECT_EQ(read->AttemptNo, 0);
    }
}

TEST_F(SerieKindsTest, EventRecordsAreReadAsEachFormIs)
{
    // 26 is read within its size; the older 15 without a group, its size
    // dropped, so X, Y and the text record are read whatever it counts.
    struct TCase
    {
        const char *Name;
        int32_t Tag;
        bool Text;           // the nested record is a text, else an Int32 record
        std::size_t Surplus; // bytes after the nested record
        // A size of 16 or 0 in record 15 must not matter, since that form's reader takes X, Y and
        // the text record regardless of its size word.
        int32_t Size;        // the record's size word; -1: its payload's
    };
    const std::vector<TCase> cases{
        {"26", 26, true, 0, -1},
        {"26 with surplus", 26, true, 5, -1},
        {"26 without text", 26, false, 0, -1},
        {"15", 15, true, 0, -1},
        {"15 whose size counts X and Y only", 15, true, 0, 16},
        {"15 whose size counts nothing", 15, true, 0, 0},
        {"15 without text", 15, false, 0, -1},
    };
    for (const TCase &c : cases) {
        for (bool checksum : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (checksum ? ", checksummed" : ""));
            Bytes p;
            // Both forms start with X 45000.5; record 15 follows with Y 7 as a double, record 26
            // with the ordinal 12 as an Int32.
            Dbl(p, 45000.5);
            if (c.Tag == 15)
                Dbl(p, 7);
            else
                Int(p, 12);
            if (c.Text) {
                // The text is stored with surrounding spaces and must come back trimmed as "Drug
                // given".
                Str(p, 9, "  Drug given ");
            } else {
                // The non-text form nests an Int32 record (type 3, size 4, value 9), which yields
                // no event point but must still be stepped over.
                Int(p, 3);
                Int(p, 4);
                Int(p, 9);
            }
            // The surplus bytes of record 26 lie inside its size and must be skipped before the
            // caption.
            p.resize(p.size() + c.Surplus, 0x09);
            Bytes record;
            Int(record, c.Tag);
            Int(record, c.Size < 0 ? int32_t(p.size()) : c.Size);
            Append(record, p);
            TLoaded loaded = Load(FoldingOf(10, record, checksum));
            auto &serie = Only<TEventSerie>(loaded);
            EXPECT_EQ(serie.Caption(), "after") << "the next record is read in step";
            if (!c.Text) {
                EXPECT_EQ(serie.DataSet()->Count(), 0u);
                continue;
            }
            ASSERT_EQ(serie.DataSet()->Count(), 1u);
            auto *event = dynamic_cast<TEventPoint *>(serie.DataSet()->First());
            ASSERT_NE(event, nullptr);
            EXPECT_EQ(event->Text(), "Drug given");
            EXPECT_EQ(event->XValue, 45000.5);
            EXPECT_EQ(event->YValue, c.Tag == 15 ? 7.0 : 0.0);
            // the older record keeps the ordinal the point constructor gives
            EXPECT_EQ(event->OrdinalNo, c.Tag == 15 ? 45000 : 12);
        }
    }
}

TEST_F(SerieKindsTest, DamagedRecordsRaiseTheFrameworkError)
{
    // Record 2039 with the given count word but only `written` colours, with the values 0, 1 and
    // so on.
    auto colours = [](int32_t count, int written) {
        Bytes b;
        Int(b, count);
        for (int i = 0; i < written; ++i)
            Int(b, i);
        return Group(2039, b);
    };
    // X, an ordinal and a text record, then cut by two bytes so the text's own length reaches past
    // the end of the event record.
    Bytes shortEvent; // the text reaches past the record
    Dbl(shortEvent, 1);
    Int(shortEvent, 1);
    Str(shortEvent, 9, "text");
    shortEvent.resize(shortEvent.size() - 2);
    struct TCase
    {
        const char *Name;
        int32_t Type;
        Bytes Records;
    };
    // Each short case has fewer bytes than the fields need; for example, record 24 needs 8+8+4+8 =
    // 28 bytes for X, Y, ordinal and time, but gets 20.
    const std::vector<TCase> cases{
        {"negative colour count", -30, colours(-1, 0)},
        {"colour count past the record", -30, colours(3, 2)},
        {"huge colour count", -30, colours(INT32_MAX, 1)},
        {"text past the event record", 10, Group(26, shortEvent)},
        {"record 24 too short", 61, Group(24, Bytes(20, 0))},
        {"record 21 too short", 63, Group(21, Bytes(40, 0))},
        {"record 230 too short", 23, Group(230, Bytes(20, 0))},
        {"record 27 too short", 65, Group(27, Bytes(30, 0))},
        {"record 165 too short", 166, Group(165, Bytes(22, 0))},
        {"record 165 with a vial past it", 166,
         [] {
             // 24 zero bytes of fixed fields, then a vial text whose size word 40 reaches past the
             // end of the record.
             Bytes p(24, 0);
             Int(p, 40);
             Int(p, 1);
             return Group(165, p);
         }()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            Load(FoldingOf(c.Type, c.Records));
            ADD_FAILURE() << "read";
        } catch (const Exception &e) {
            // Every kind of damage surfaces as the framework Exception with the one message "Error
            // in file".
            EXPECT_EQ(std::string(e.what()), "Exception:Error in file");
        }
    }
    // a count that the record holds is fine, the colours past it skipped
    TLoaded loaded = Load(FoldingOf(-30, colours(2, 4)));
    EXPECT_EQ(Only<TMultibarSeries>(loaded).BarColors(), (std::vector<TColor>{0, 1}));
}

// --- drawing

TEST(SerieKindsDrawing, BandSeriesMarkOnTheBandsMiddleLine)
{
    TDrawing<TEventSerie> d;
    d.Serie.DisplayOptions = doAutoMarkers;
    // The band runs from y 10 to 21, so its middle is (10 + 21) / 2 = 15 in integer division; the
    // event's Y of 700 plays no part.
    d.Serie.Band = {0, 10, 100, 21};
    d.Serie.SetMarkerSize(3);
    for (double x : {100.0, 200.0}) {
        auto event = std::make_unique<TEventPoint>(x, 700);
        d.Serie.AddPoint(std::move(event), false);
    }
    for (const auto &p : d.Serie.DataSet()->Points()) {
        int32_t px = 0, py = 0;
        d.Serie.PointToScreen(px, py, p->OrdinalNo, p->XValue, p->YValue);
        // With the drawing helper's axes an X value maps to the same pixel, while Y always lands
        // on the band middle, 15.
        EXPECT_EQ(px, int32_t(p->XValue));
        EXPECT_EQ(py, 15);
    }
    // every event gets its arrow, at the band's middle
    const TLines log = d.Painted();
    // Each event's drawing starts with a MoveTo at its X and y 21, the band's bottom coordinate.
    for (const char *start : {"MoveTo 100,21", "MoveTo 200,21"})
        EXPECT_NE(std::find(log.begin(), log.end(), start), log.end()) << start;

    // the hit test: a point first, then the band, then nothing
    bool handled = false;
    // The point near (100, 15) is hit first and sets handled; (50, 20) is inside the band and
    // returns the serie; y 21 and y 25 are outside it.
    EXPECT_EQ(d.Serie.HitTest({101, 14}, handled), d.Serie.DataSet()->Items(0));
    EXPECT_TRUE(handled);
    EXPECT_EQ(d.Serie.HitTest({50, 20}, handled), &d.Serie);
    EXPECT_EQ(d.Serie.HitTest({50, 21}, handled), nullptr) << "the bottom edge is outside";
    EXPECT_EQ(d.Serie.HitTest({100, 25}, handled), nullptr);

    // a band at the ends of the pixel range has its middle in range
    d.Serie.Band = {0, INT32_MAX, 0, INT32_MAX};
    // The middle is found without adding the two ends, so MAX and MAX gives MAX; MIN and MIN+1,
    // whose exact mean is -2147483647.5, gives MIN+1.
    EXPECT_EQ(d.Serie.BandMiddle(), INT32_MAX);
    d.Serie.Band = {0, INT32_MIN, 0, INT32_MIN + 1};
    EXPECT_EQ(d.Serie.BandMiddle(), INT32_MIN + 1) << "halved toward zero";
}

TEST(SerieKindsDrawing, VideoFramesSitBelowThePlotsTopEdge)
{
    TDrawing<TVideoSerie> d;
    d.Serie.Band = {0, 400, 1000, 500};
    d.Serie.SetPlotRect({0, 50, 300, 150});
    int32_t px = 0, py = 0;
    // The frame's Y of 3 is ignored; py follows the plot rect's top, 56 for a top of 50.
    d.Serie.PointToScreen(px, py, 1, 120, 3);
    EXPECT_EQ(px, 120);
    EXPECT_EQ(py, 56);
    d.Serie.SetPlotRect({0, 0, 99, 0});
    d.Serie.PointToScreen(px, py, 1, 120, 3);
    // With a zero-height plot rect at 0 the frame sits at y 2.
    EXPECT_EQ(py, 2);
    d.Serie.SetPlotRect({INT32_MIN, INT32_MAX - 1, INT32_MAX, INT32_MAX});
    d.Serie.PointToScreen(px, py, 1, 120, 3);
    // A top at MAX-1 would go past the int32 range, but the result stays at MAX.
    EXPECT_EQ(py, INT32_MAX) << "no overflow";
}

TEST(SerieKindsDrawing, TwoValueSerieDrawsItsStraightLineOnLinearAxes)
{
    struct TCase
    {
        const char *Name;
        bool ShowLine, LogX, LogY;
        TLines Expected;
    };
    const std::vector<TCase> cases{
        {"linear", true, false, false, {"MoveTo 200,800", "LineTo 600,600"}},
        {"not shown", false, false, false, {}},
        {"logarithmic X", true, true, false, {}},
        {"logarithmic Y", true, false, true, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TDrawing<TYYSerie> d;
        d.Serie.ShowLine = c.ShowLine;
        d.XAxis.Logarithmic = c.LogX;
        d.YAxis.Logarithmic = c.LogY;
        auto *pairs = static_cast<TYYDataSet *>(d.Serie.DataSet());
        // The line y = 100 + 0.5x gives 200 at x 200 and 400 at x 600, which land at pixels 800
        // and 600; it is drawn from the smaller X even though that point was added last.
        pairs->LineIntercept = 100;
        pairs->LineSlope = 0.5;
        d.Add(600, 300);
        d.Add(200, 500); // the data set keeps the order added
        d.Limits();
        EXPECT_EQ(d.Painted(), c.Expected);
    }
    // another kind's data set assigned: no line, no failure
    TDrawing<TYYSerie> d;
    d.Serie.ShowLine = true;
    // A plain data set is not a TYYDataSet, so there is no intercept or slope to draw; the paint
    // must draw nothing and not fail.
    d.Serie.SetDataSet(TKVLDataSet::Create());
    d.Add(200, 500);
    EXPECT_TRUE(d.Painted().empty());
}

TEST(SerieKindsDrawing, ErrorBarsForTheSpreadsThatAreShown)
{
    // a mean at (500, 500) with SD 100 and SEM 20; marker size 4: gaps of
    // 4 around the point, caps of 6 on each side
    const TLines sem{"MoveTo 494,480", "LineTo 506,480", "MoveTo 500,480", "LineTo 500,496",
                     "MoveTo 500,504", "LineTo 500,520", "MoveTo 494,520", "LineTo 506,520"};
    const TLines sd{"MoveTo 494,400", "LineTo 506,400", "MoveTo 500,400", "LineTo 500,496",
                    "MoveTo 500,504", "LineTo 500,600", "MoveTo 494,600", "LineTo 506,600"};
    // When both spreads are shown the SD bar comes first, then the SEM bar.
    auto both = sd;
    both.insert(both.end(), sem.begin(), sem.end());
    struct TCase
    {
        const char *Name;
        bool ShowSEM, ShowSD;
        double SD, SEM;
        TLines Expected;
    };
    const std::vector<TCase> cases{
        {"a new serie: SEM only", true, false, 100, 20, sem},
        {"both, SD first", true, true, 100, 20, both},
        {"SD 0 draws no SD bar", true, true, 0, 20, sem},
        {"neither", false, false, 100, 20, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TDrawing<TStdSEMSerie> d;
        // Marker size 4 sets the gap of 4 around the point and caps of 6 on each side; for
        // example, SEM 20 at y 500 gives caps at 480 and 520 spanning x 494..506.
        d.Serie.SetMarkerSize(4);
        d.Serie.ShowSEM = c.ShowSEM;
        d.Serie.ShowSD = c.ShowSD;
        auto mean = std::make_unique<TStdDevPoint>(500, 500);
        mean->SD = c.SD;
        mean->SEM = c.SEM;
        d.Serie.AddPoint(std::move(mean), false);
        // A plain point has no spread, and the point at y 0 lies on the bottom edge, so neither
        // adds a bar even with SD and SEM of 10.
        d.Add(600, 600); // no spread: no bar
        auto outside = std::make_unique<TStdDevPoint>(700, 0.0);
        outside->SD = outside->SEM = 10;
        d.Serie.AddPoint(std::move(outside), false); // on the bottom edge
        EXPECT_EQ(d.Painted(), c.Expected);
    }
    TStdSEMSerie fresh;
    EXPECT_TRUE(fresh.ShowSEM);
    EXPECT_FALSE(fresh.ShowSD);
}

TEST(SerieKindsDrawing, StackedBars)
{
    // values (200, 0, -100, 300): segments only for the first and the
    // last, stacked 0..200 and 200..500, in the colours 0 and 3
    const TColor colours[] = {clRed, clLime, clYellow, clNavy};
    for (bool fill : {true, false}) {
        SCOPED_TRACE(fill ? "filled" : "framed");
        TDrawing<TMultibarSeries> d;
        // OR-ing the options gives an int, so it is cast back to the options type.
        d.Serie.DisplayOptions = static_cast<TSerieDisplayOptions>(doBars | (fill ? doFill : 0));
        d.Serie.SetMarkerSize(2);
        d.Serie.SetValueCount(4);
        for (int j = 0; j < 4; ++j)
            d.Serie.SetBarColor(j, colours[j]);
        auto point = d.Serie.CreatePoint(1, 100, 0);
        // The zero and negative values get no segment; 200 is stacked from 0 and 300 from 200, so
        // pixels 1000..800 and 800..500.
        static_cast<TMultivaluePoint &>(*point).Values = {200, 0, -100, 300};
        d.Serie.AddPoint(std::move(point), false);
        d.Painted();
        struct TDrawn
        {
            std::string Call;
            TColor Brush;
        };
        std::vector<TDrawn> expected;
        // Filled bars fill in the value's colour and then frame with brush clBlue; framed bars
        // frame in the value's colour only.
        if (fill)
            expected = {{"FillRect 96,800,105,1000", clRed},
                        {"FrameRect 96,800,105,1000", clBlue},
                        {"FillRect 96,500,105,800", clNavy},
                        {"FrameRect 96,500,105,800", clBlue}};
        else
            expected = {{"FrameRect 96,800,105,1000", clRed}, {"FrameRect 96,500,105,800", clNavy}};
        const auto calls = CallsOf(d.Canvas, "FillRect", "FrameRect");
        ASSERT_EQ(calls.size(), expected.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(Text(calls[i]), expected[i].Call);
            EXPECT_EQ(calls[i].BrushColor, expected[i].Brush) << expected[i].Call;
        }
    }
}

TEST(SerieKindsDrawing, WideBarsReachBackToThePreviousPoint)
{
    // points at 100 .. 500, the axis from 250: the range widened to the
    // points 1 .. 4, the first bar starting one pixel after point 0
    TDrawing<TMultibarSeries> d;
    // Points 1..5 sit at 100..500 and the axis starts at 250, so points 3, 4 and 5 fall at pixels
    // 50, 150 and 250.
    d.XAxis.SetMin(250);
    d.Serie.DisplayOptions = doBars | doFill;
    d.Serie.WideBars = true;
    d.Serie.SetValueCount(1);
    for (int i = 1; i <= 5; ++i) {
        auto point = d.Serie.CreatePoint(i, 100.0 * i, 0);
        static_cast<TMultivaluePoint &>(*point).Values = {100};
        d.Serie.AddPoint(std::move(point), false);
    }
    d.Painted();
    TLines fills;
    for (const auto &call : CallsOf(d.Canvas, "FillRect"))
        fills.push_back(Text(call));
    // the bar of point 1 (-149 .. -50) lies outside the plot
    EXPECT_EQ(fills, (TLines{"FillRect 0,900,50,1000", "FillRect 50,900,150,1000",
                             "FillRect 150,900,250,1000"}));

    // from the first point: its left edge mirrors the second point
    TDrawing<TMultibarSeries> e;
    e.Serie.DisplayOptions = doBars | doFill;
    e.Serie.WideBars = true;
    e.Serie.SetValueCount(1);
    for (double x : {100.0, 150.0}) {
        auto point = e.Serie.CreatePoint(1, x, 0);
        static_cast<TMultivaluePoint &>(*point).Values = {100};
        e.Serie.AddPoint(std::move(point), false);
    }
    e.Painted();
    fills.clear();
    for (const auto &call : CallsOf(e.Canvas, "FillRect"))
        fills.push_back(Text(call));
    // The first point has no previous point, so its bar mirrors the 50-pixel gap to the second and
    // runs from 51 to 100.
    EXPECT_EQ(fills, (TLines{"FillRect 51,900,100,1000", "FillRect 100,900,150,1000"}));
}

TEST(SerieKindsDrawing, StackedBarsOfPointsWithoutTheirValues)
{
    // A file may hold plain points or points with fewer values than the
    // count in a stacked-bar serie: they draw what they have.
    TDrawing<TMultibarSeries> d;
    d.Serie.DisplayOptions = doBars | doFill;
    d.Serie.SetValueCount(3);
    d.Add(100, 0);
    auto few = std::make_unique<TMultivaluePoint>(200, 0);
    few->Values = {100};
    d.Serie.AddPoint(std::move(few), false);
    auto many = std::make_unique<TMultivaluePoint>(300, 0);
    many->Values = {100, 100, 100, 100, 100};
    d.Serie.AddPoint(std::move(many), false);
    d.Painted();
    // The plain point draws nothing, the point with one value draws one segment, and the one with
    // five values draws only the three within the count.
    EXPECT_EQ(CallsOf(d.Canvas, "FillRect").size(), 1u + 3u);

    // The decimal separator is forced to '.' so the value texts match, and the saved settings are
    // restored at the end.
    TFormatSettings saved = FormatSettings();
    TFormatSettings dot = saved;
    dot.DecimalSeparator = '.';
    SetFormatSettings(dot);
    d.Serie.SetXKind(1);
    d.Serie.DataSet()->SetBaseYUnit("ml");
    struct TCase
    {
        double X;
        std::string Text;
    };
    // Each X is answered by the point after it: 150 by the one-value point, 250 by the five-value
    // point cut to three values, and 50 by the plain point, which gives "".
    for (const TCase &c : std::vector<TCase>{{50, ""}, // the plain point after it
                                             {150, "100.00ml "},
                                             {250, "100.00ml 100.00ml 100.00ml "},
                                             {400, ""}}) {
        std::string text = "old";
        // "old" is replaced in every case, including by an empty text.
        d.Serie.GetValueText(text, c.X);
        EXPECT_EQ(text, c.Text) << c.X;
    }
    SetFormatSettings(saved);
}

// --- texts

TEST(SerieKindsTexts, BandSeriesNameTheNearestPoint)
{
    TEventSerie events;
    TDataSetHolder frames(TVideoDataSet::Create());
    TVideoSerie video(frames.Get());
    TNoYAxisSeries band(frames.Get());
    // All three series share one frames data set, so the points added through the event serie are
    // the ones the band and video series name.
    events.SetDataSet(frames.Get());
    for (TSerieObject *serie :
         {static_cast<TSerieObject *>(&events), static_cast<TSerieObject *>(&video),
          static_cast<TSerieObject *>(&band)})
        serie->SetXKind(1);
    for (double x : {10.0, 20.0, 30.0, 40.0})
        events.AddPoint(std::make_unique<TVideoFrame>(x, 0), false);
    struct TCase
    {
        double X;
        std::string Number;
    };
    for (const TCase &c :
         std::vector<TCase>{{30, "3"}, {26, "3"}, {24, "2"}, {25, "3"}, {5, "1"}, {100, "4"}}) {
        std::string text;
        band.GetValueText(text, c.X);
        EXPECT_EQ(text, c.Number) << c.X;
        events.GetValueText(text, c.X);
        // The same position comes back bare from the band serie, as " Event n" from the event
        // serie and as " Frame n" from the video serie.
        EXPECT_EQ(text, " Event " + c.Number) << c.X;
        video.GetValueText(text, c.X);
        EXPECT_EQ(text, " Frame " + c.Number) << c.X;
    }
}

TEST(SerieKindsTexts, PointHintsAskTheirSerie)
{
    TStdSEMSerie means;
    TStdDevPoint mean(1, 50);
    mean.SD = 4;
    mean.SEM = 2;
    mean.N = 5;
    // The hint asks the serie which spreads are shown: "(SEM)" alone for a new serie, and "(SD)"
    // alone once the flags are swapped.
    std::string hint = mean.GetHint(&means);
    EXPECT_NE(hint.find("(SEM)"), std::string::npos) << hint;
    EXPECT_EQ(hint.find("(SD)"), std::string::npos) << hint;
    means.ShowSD = true;
    means.ShowSEM = false;
    hint = mean.GetHint(&means);
    EXPECT_EQ(hint.find("(SEM)"), std::string::npos) << hint;
    EXPECT_NE(hint.find("(SD)"), std::string::npos) << hint;

    TYYSerie pairs;
    TYYPoint pair(97, 60);
    TDataSetHolder heart(TKVLDataSet::Create());
    TDataSetHolder oxygen(TKVLDataSet::Create());
    heart->ChangeCaption("HR");
    oxygen->ChangeCaption("SpO2");
    // Without sub data sets the hint starts with a generic "Y = " line.
    EXPECT_EQ(pair.GetHint(&pairs).rfind("Y = ", 0), 0u) << "without two parts";
    pairs.DataSet()->SubDataSets = {heart.Get(), oxygen.Get()};
    EXPECT_EQ(pairs.SubDataSetCaptions(), (std::vector<std::string>{"HR", "SpO2"}));
    hint = pair.GetHint(&pairs);
    // The first caption is paired with Y 60 and the second with X 97, each line ending in CR LF.
    EXPECT_EQ(hint.rfind("HR = 60\r\nSpO2 = 97\r\n", 0), 0u) << hint;
    pairs.DataSet()->SubDataSets = {heart.Get(), nullptr};
    // A null entry gives an empty caption in its place.
    EXPECT_EQ(pairs.SubDataSetCaptions(), (std::vector<std::string>{"HR", ""}));
    // The list holds raw pointers and pairs is destroyed after both holders, so it is emptied
    // first.
    pairs.DataSet()->SubDataSets.clear();
}
