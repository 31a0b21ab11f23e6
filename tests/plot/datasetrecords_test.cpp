/*
 * Tests how a KVL data set and its variants turn into records and back. A data set's Write, or a
 * serie's Save, fills a byte buffer. The tests compare that buffer byte for byte with records
 * built by the Int, Str, Dbl, Bool and Double helpers, or only by the list of record types that
 * Records finds. Reading parses a file with TLumiReader and hands each record to ReadTag, which
 * answers whether it took the record. Which records are written depends on the data set's state,
 * and the video, two-value and histogram variants add their own records, axis texts and Assign
 * rules.
 */
#include "framework/plot/DataSetVariants.h"
#include "framework/plot/LineSerie.h"
#include "tests/plot/plot_support.h"

#include <gtest/gtest.h>

using namespace persist_test;
using namespace plot_test;

namespace {

// Captures the bytes that the data set's Write puts through a writer, for comparison with records
// built by hand.
Bytes WriteOf(const TKVLDataSet &ds)
{
    return Written([&](TLumiWriter &w) { ds.Write(w); });
}

// Builds an ordinary point whose ordinal is set explicitly, so the packed point bytes can be
// checked against known ordinals.
std::unique_ptr<TXYPoint> Plain(double x, double y, int32_t ordinal)
{
    auto p = std::make_unique<TXYPoint>(x, y);
    p->OrdinalNo = ordinal;
    return p;
}

// Appends one boolean record in the writer's layout: the type, a length of 1, then a single byte 1
// or 0.
void Bool(Bytes &b, int32_t type, bool v)
{
    Int(b, type);
    Int(b, 1);
    b.push_back(v ? 1 : 0);
}

// Appends one double record: the type, a length of 8, then the 8-byte value.
void Double(Bytes &b, int32_t type, double v)
{
    Int(b, type);
    Int(b, 8);
    Dbl(b, v);
}

// Reads the file's line serie (4) into Serie; as the loader does, its data
// set is given an empty identity first.
void ReadAsTheLoaderDoes(TSerie &serie, const Bytes &file)
{
    TMemoryStream stream(file);
    TLumiReader reader;
    reader.Parse(stream, [&](int32_t type, TLumiReader &r) {
        // Only a type 4 record met while no object is current opens the serie's folding. Every
        // later record goes to the serie's ReadTag, including a type 4 record, because the serie
        // is current by then.
        if (r.CurrentObject() == nullptr && type == 4) {
            r.BeginFolding(4);
            r.SetCurrentObject(&serie);
            // ReadTag skips an identity record such as 64 when the data set has no identity.
            // Giving it an empty one first lets the identity records fill ParameterInfo.
            serie.DataSet()->SetParameterInfo(std::make_unique<TUniqueParameterInformation>());
            return;
        }
        serie.ReadTag(type, r);
    });
}

} // namespace

TEST(DataSetRecords, ThreePlainPointsArePackedByteForByte)
{
    TDataSetHolder ds(TKVLDataSet::Create());
    ds->ChangeCaption("HR");
    ds->Add(Plain(1.5, 60, 1));
    ds->Add(Plain(2.5, 61, 2));
    ds->Add(Plain(3.5, 62, 7));

    // The expected layout is the caption record 11, then the nine flag records 71 to 79 (only 71,
    // 73 and 76 true for a new data set), then the X and Y offsets 17 and 18, then the packed
    // point record 14.
    Bytes expected;
    Str(expected, 11, "HR");
    for (auto [type, on] : {std::pair{71, true},
                            {72, false},
                            {73, true},
                            {74, false},
                            {75, false},
                            {76, true},
                            {77, false},
                            {78, false},
                            {79, false}})
        Bool(expected, type, on);
    Double(expected, 17, 0);
    Double(expected, 18, 0);
    Int(expected, 14);
    Int(expected, 64); // 4 + 3 x 20
    // The point payload starts with the size of one point. That is 20 bytes: X and Y as doubles,
    // then the ordinal as a 32-bit int.
    Int(expected, 20);
    for (auto [x, y, o] : {std::tuple{1.5, 60.0, 1}, {2.5, 61.0, 2}, {3.5, 62.0, 7}}) {
        Dbl(expected, x);
        Dbl(expected, y);
        Int(expected, o);
    }
    EXPECT_EQ(WriteOf(*ds.Get()), expected);
}

TEST(DataSetRecords, WhichRecordsAreWritten)
{
    struct TCase
    {
        const char *Name;
        std::function<void(TKVLDataSet &)> Setup;
        std::vector<int32_t> Types;
    };
    // Every data set writes these records: the caption, the nine flags and the two offsets.
    const std::vector<int32_t> head = {11, 71, 72, 73, 74, 75, 76, 77, 78, 79, 17, 18};
    // Builds the expected type list: any records written ahead of the fixed head (the external key
    // 2037 comes first), then the head, then the records that follow it.
    auto with = [&](std::vector<int32_t> before, std::vector<int32_t> after) {
        std::vector<int32_t> t = before;
        t.insert(t.end(), head.begin(), head.end());
        t.insert(t.end(), after.begin(), after.end());
        return t;
    };
    const std::vector<TCase> cases = {
        {"empty: no point record", [](TKVLDataSet &) {}, with({}, {})},
        {"external key first", [](TKVLDataSet &d) { d.ExternalKey = "K"; }, with({2037}, {})},
        {"sync position",
         [](TKVLDataSet &d) {
             // A set sync writes the sync X as record 36 and the index as record 66, after the
             // head.
             d.SyncSet = true;
             d.SyncIndex = 3;
         },
         with({}, {36, 66})},
        {"a special point unpacks the points",
         [](TKVLDataSet &d) {
             // One TInfinitePoint among the points stops the packed record 14. Each point is
             // written on its own instead, 22 for a plain point and 25 for the special one.
             d.Add(Plain(1, 1, 1));
             d.Add(std::make_unique<TInfinitePoint>(2, 0));
             d.Add(Plain(3, 1, 3));
         },
         with({}, {22, 25, 22})},
        {"browse item: identity and units",
         [](TKVLDataSet &d) { d.SetBrowseItem(std::make_unique<TBrowseItem>()); },
         with({}, {64, 212, 214, 213, 39, 40})},
        {"parameter identity without browse item",
         [](TKVLDataSet &d) {
             // A named identity without a browse item writes the four identity records but no unit
             // records 39 and 40.
             auto info = std::make_unique<TUniqueParameterInformation>();
             info->SetParameterName("HR");
             d.SetParameterInfo(std::move(info));
         },
         with({}, {64, 212, 214, 213})},
        {"units read without browse item", [](TKVLDataSet &d) { d.SetBaseYUnit("bpm"); },
         with({}, {39, 40})},
        {"empty parameter identity: nothing",
         [](TKVLDataSet &d) {
             // An identity whose fields are all empty writes none of the identity records.
             d.SetParameterInfo(std::make_unique<TUniqueParameterInformation>());
         },
         with({}, {})},
        {"delimiters after the points",
         [](TKVLDataSet &d) {
             d.Add(Plain(1, 1, 1));
             // Each control point follows the point record as its own record 85.
             d.AddControlPoint(std::make_unique<TRecordDelimiterPoint>(1.5, 2));
             d.AddControlPoint(std::make_unique<TRecordDelimiterPoint>(2.5, 2));
         },
         with({}, {14, 85, 85})},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TDataSetHolder ds(TKVLDataSet::Create());
        c.Setup(*ds.Get());
        const Bytes bytes = WriteOf(*ds.Get());
        // Only record types and their order are compared here; the payloads are checked by the
        // other tests.
        EXPECT_EQ(Types(Records(bytes)), c.Types);
    }
}

TEST(DataSetRecords, ReadBackThroughTheSerie)
{
    TSerie serie;
    TKVLDataSet &ds = *serie.DataSet();
    ds.ChangeCaption("SpO2");
    ds.ExternalKey = "ext";
    ds.SetFlags(dfFlag2 | dfFlag8);
    ds.SetFlags2(dfFlag1);
    ds.SetKeepOrdinals(true);
    ds.SetXOffset(1.25);
    ds.SetYOffset(-3);
    ds.SyncSet = true;
    ds.SyncX = 45000.25;
    ds.SyncIndex = 4;
    auto info = std::make_unique<TUniqueParameterInformation>();
    info->SetParameterID("150456");
    info->SetParameterName("SpO2");
    info->SetParamExtraName("x");
    info->SetMeasurementPlace("finger");
    ds.SetParameterInfo(std::move(info));
    ds.Add(Plain(1, 97, 5));
    ds.Add(Plain(2, 98, 9));
    ds.AddControlPoint(std::make_unique<TRecordDelimiterPoint>(1.5, 1));

    // The plain and the checksummed file layouts must both read back the same values.
    for (bool checksum : {false, true}) {
        SCOPED_TRACE(checksum);
        TSerie read;
        ReadAsTheLoaderDoes(read, FileOf([&](TLumiWriter &w) { serie.Save(w); }, checksum));
        const TKVLDataSet &back = *read.DataSet();
        EXPECT_EQ(back.Caption(), "SpO2");
        EXPECT_EQ(back.ExternalKey, "ext");
        EXPECT_EQ(back.Flags(), dfFlag2 | dfFlag8);
        EXPECT_EQ(back.Flags2(), dfFlag1);
        EXPECT_TRUE(back.KeepOrdinals());
        EXPECT_EQ(back.XOffset(), 1.25);
        EXPECT_EQ(back.YOffset(), -3);
        EXPECT_TRUE(back.SyncSet);
        EXPECT_EQ(back.SyncX, 45000.25);
        EXPECT_EQ(back.SyncIndex, 4);
        ASSERT_NE(back.ParameterInfo(), nullptr);
        EXPECT_EQ(back.ParameterInfo()->ParameterID(), "150456");
        EXPECT_EQ(back.ParameterInfo()->ParameterName(), "SpO2");
        EXPECT_EQ(back.ParameterInfo()->ParamExtraName(), "x");
        EXPECT_EQ(back.ParameterInfo()->MeasurementPlace(), "finger");
        ASSERT_EQ(back.Count(), 2u);
        // With KeepOrdinals set, the second point comes back with its written ordinal 9 rather
        // than a position-based one.
        EXPECT_EQ(back.Items(1)->OrdinalNo, 9);
        EXPECT_EQ(back.Items(1)->YValue, 98);
        ASSERT_EQ(back.ControlPoints().size(), 1u);
        EXPECT_EQ(back.ControlPoints()[0]->XValue, 1.5);
    }
}

TEST(DataSetRecords, ASerieWithABrowseItemSavesAgainAsItWasRead)
{
    // Read back, the data set has no browse item: what it read of the
    // item's identity and units is written again in the same records.
    struct TCase
    {
        const char *Name;
        std::string XUnit, YUnit;
    };
    const std::vector<TCase> cases{
        {"both units", "h", "bpm"},
        {"a Y unit only", "", "mmHg"},
    };
    for (const TCase &c : cases) {
        for (bool checksum : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (checksum ? ", checksummed" : ""));
            TSerie serie;
            TKVLDataSet &ds = *serie.DataSet();
            ds.ChangeCaption("HR");
            ds.SetBrowseItem(std::make_unique<TBrowseItem>());
            ds.BrowseItem()->ParameterInfo().SetParameterID("147842");
            ds.BrowseItem()->ParameterInfo().SetParameterName("HR");
            ds.SetXUnit(c.XUnit);
            ds.SetYUnit(c.YUnit);
            ds.Add(Plain(1, 60, 1));
            // The serie's bytes without the file wrapper; these are the reference for the second
            // save below.
            const Bytes saved = Written([&](TLumiWriter &w) { serie.Save(w); });

            TSerie read;
            ReadAsTheLoaderDoes(read, FileOf([&](TLumiWriter &w) { serie.Save(w); }, checksum));
            EXPECT_EQ(read.DataSet()->GetBaseXUnit(), c.XUnit);
            EXPECT_EQ(read.DataSet()->GetBaseYUnit(), c.YUnit);
            // A byte-for-byte match checks record order as well as values. The case with an empty
            // X unit shows that a missing unit also comes back unchanged.
            EXPECT_EQ(Written([&](TLumiWriter &w) { read.Save(w); }), saved);
        }
    }
}

TEST(DataSetRecords, ReadTagAnswers)
{
    // a file of single records, each handed to a fresh data set's ReadTag
    struct TCase
    {
        const char *Name;
        std::function<void(TLumiWriter &)> Write;
        bool WithInfo;
        bool Taken;
        std::function<void(const TKVLDataSet &)> Check;
    };
    // String records are stored trimmed, so " id " becomes "id". Record 66 reads its bytes low
    // byte first: 0x07 then 0x01 give 0x0107, which is 263. A record is counted as taken even when
    // it is skipped for lack of an identity.
    const std::vector<TCase> cases = {
        {"36 alone sets the sync X, not the index", [](TLumiWriter &w) { w.WriteDouble(36, 2.5); },
         false, true,
         [](const TKVLDataSet &d) {
             // Record 36 alone marks the sync as set and stores X. The index keeps its default of
             // 0 because no 66 record follows.
             EXPECT_TRUE(d.SyncSet);
             EXPECT_EQ(d.SyncX, 2.5);
             EXPECT_EQ(d.SyncIndex, 0);
         }},
        {"64 without any identity is skipped", [](TLumiWriter &w) { w.WriteString(64, "id"); },
         false, true, [](const TKVLDataSet &d) { EXPECT_EQ(d.ParameterInfo(), nullptr); }},
        {"64 into ParameterInfo", [](TLumiWriter &w) { w.WriteString(64, " id "); }, true, true,
         [](const TKVLDataSet &d) { EXPECT_EQ(d.ParameterInfo()->ParameterID(), "id"); }},
        {"40 sets the unit", [](TLumiWriter &w) { w.WriteString(40, " mmHg "); }, false, true,
         [](const TKVLDataSet &d) {
             // Both the base and the shown Y unit take the trimmed value.
             EXPECT_EQ(d.GetBaseYUnit(), "mmHg");
             EXPECT_EQ(d.GetYUnit(), "mmHg");
         }},
        {"66 of two bytes", [](TLumiWriter &w) { w.WriteBuffer(66, "\x07\x01", 2); }, false, true,
         [](const TKVLDataSet &d) { EXPECT_EQ(d.SyncIndex, 0x107); }},
        {"unknown record left unread", [](TLumiWriter &w) { w.WriteInt(999, 1); }, false, false,
         [](const TKVLDataSet &) {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes file = FileOf(c.Write);
        TDataSetHolder ds(TKVLDataSet::Create());
        if (c.WithInfo)
            ds->SetParameterInfo(std::make_unique<TUniqueParameterInformation>());
        TMemoryStream stream(file);
        TLumiReader reader;
        reader.Parse(stream, [&](int32_t type, TLumiReader &r) {
            // A record the data set refuses must leave the reader's position unchanged so the
            // caller can skip it whole. Skip then moves past it so parsing goes on.
            const int64_t before = r.Position();
            const bool taken = ds->ReadTag(type, r);
            EXPECT_EQ(taken, c.Taken);
            if (!taken) {
                EXPECT_EQ(r.Position(), before);
                r.Skip();
            }
        });
        c.Check(*ds.Get());
    }
}

TEST(DataSetRecords, FlagRecordsApplyTheKeepOrdinalsRuleOneByOne)
{
    const Bytes file = FileOf([](TLumiWriter &w) {
        w.WriteBool(71, false); // leaves the value-4 flag alone
        w.WriteBool(72, false);
        w.WriteBool(73, true);
        w.WriteBool(74, false);
    });
    TDataSetHolder ds(TKVLDataSet::Create());
    std::vector<bool> keep;
    TMemoryStream stream(file);
    TLumiReader reader;
    reader.Parse(stream, [&](int32_t type, TLumiReader &r) {
        ds->ReadTag(type, r);
        keep.push_back(ds->KeepOrdinals());
    });
    // KeepOrdinals reads true after each of the four flag records; none of them clears it.
    EXPECT_EQ(keep, (std::vector<bool>{true, true, true, true}));

    // Record 79 carries the keep-ordinals value itself, so its false turns KeepOrdinals off even
    // though 71 came first.
    const Bytes withKeep = FileOf([](TLumiWriter &w) {
        w.WriteBool(71, false);
        w.WriteBool(79, false);
    });
    TMemoryStream stream2(withKeep);
    // The same data set and reader are reused, so these records act on the state the first file
    // left.
    reader.Parse(stream2, [&](int32_t type, TLumiReader &r) { ds->ReadTag(type, r); });
    EXPECT_FALSE(ds->KeepOrdinals());
}

// --- variants

TEST(DataSetVariants, VideoDataSetWritesNameThenFilesAndReadsThemBack)
{
    TDataSetHolder ds(TVideoDataSet::Create());
    auto &video = static_cast<TVideoDataSet &>(*ds.Get());
    video.VideoName = "/data/p1/";
    video.VideoFiles = {"a.avi", "b.avi"};
    const Bytes bytes = WriteOf(video);
    const std::vector<TRecord> records = Records(bytes);
    const std::vector<int32_t> types = Types(records);
    ASSERT_GE(types.size(), 3u);
    // The video records come last: the name as 233, then one 231 per file, in list order.
    EXPECT_EQ(std::vector<int32_t>(types.end() - 3, types.end()),
              (std::vector<int32_t>{233, 231, 231}));

    TDataSetHolder back(TVideoDataSet::Create());
    auto &read = static_cast<TVideoDataSet &>(*back.Get());
    // Pre-filling the list shows that reading adds to VideoFiles instead of replacing it.
    read.VideoFiles = {"a.avi"};
    // Puts the data set's bytes into a file unchanged, so the reader parses them as records.
    const Bytes file =
        FileOf([&](TLumiWriter &w) { w.WriteData(bytes.data(), int64_t(bytes.size())); });
    TMemoryStream stream(file);
    TLumiReader reader;
    reader.Parse(stream, [&](int32_t type, TLumiReader &r) {
        // Records that the video data set does not take are skipped so that parsing reaches the
        // video records.
        if (!read.ReadTag(type, r))
            r.Skip();
    });
    EXPECT_EQ(read.VideoName, "/data/p1/");
    // a name already in the list is appended again
    EXPECT_EQ(read.VideoFiles, (std::vector<std::string>{"a.avi", "a.avi", "b.avi"}));
    EXPECT_EQ(read.GetYText(), "");
}

TEST(DataSetVariants, VideoDataSetAssignment)
{
    TDataSetHolder video(TVideoDataSet::Create());
    auto &v = static_cast<TVideoDataSet &>(*video.Get());
    v.VideoName = "n";
    v.VideoFiles = {"f"};
    v.CurrentFileIndex = 3;
    v.ChangeCaption("cap");
    v.Add(Plain(1, 2, 1));

    TDataSetHolder copy(TVideoDataSet::Create());
    // Assign between two video data sets copies the video fields as well as the common caption and
    // points.
    copy->Assign(v);
    auto &c = static_cast<TVideoDataSet &>(*copy.Get());
    EXPECT_EQ(c.VideoName, "n");
    EXPECT_EQ(c.VideoFiles, std::vector<std::string>{"f"});
    EXPECT_EQ(c.CurrentFileIndex, 3);
    EXPECT_EQ(c.Count(), 1u);

    // A plain KVL data set takes only the common part from a video data set: caption and points.
    TDataSetHolder plain(TKVLDataSet::Create());
    plain->Assign(v);
    EXPECT_EQ(plain->Caption(), "cap");
    EXPECT_EQ(plain->Count(), 1u);

    // Assigning a data set to a point raises EConvertError instead of copying nothing.
    TXYPoint notADataSet;
    EXPECT_THROW(notADataSet.Assign(v), EConvertError);
}

TEST(DataSetVariants, TwoValueDataSet)
{
    TDataSetHolder yy(TYYDataSet::Create());
    EXPECT_EQ(yy->Flags(), dfFlag2);
    EXPECT_TRUE(yy->NoSort());
    EXPECT_FALSE(yy->Sorted);

    yy->Add(Plain(3, 1, 1));
    yy->Add(Plain(1, 2, 2));
    // Sort keeps the insertion order, so the first item still has X 3.
    yy->Sort();
    EXPECT_EQ(yy->Items(0)->XValue, 3);

    TDataSetHolder a(TKVLDataSet::Create()), b(TKVLDataSet::Create()), c(TKVLDataSet::Create());
    a->SetBrowseItem(std::make_unique<TBrowseItem>());
    a->BrowseItem()->ParameterInfo().SetParameterName("HR");
    b->SetBrowseItem(std::make_unique<TBrowseItem>());
    b->BrowseItem()->ParameterInfo().SetParameterName("SpO2");
    // With one sub data set or with three, neither axis text is given.
    for (auto subs : {std::vector<TKVLDataSet *>{a.Get()},
                      std::vector<TKVLDataSet *>{a.Get(), b.Get(), c.Get()}}) {
        yy->SubDataSets = subs;
        EXPECT_EQ(yy->GetXText(), "");
        EXPECT_EQ(yy->GetYText(), "");
    }
    // With exactly two, the first sub data set names the Y axis and the second names the X axis.
    yy->SubDataSets = {a.Get(), b.Get()};
    EXPECT_EQ(yy->GetYText(), "HR");
    EXPECT_EQ(yy->GetXText(), "SpO2");
}

TEST(DataSetVariants, HistogramDataSet)
{
    TDataSetHolder ds(THistogramDataSet::Create());
    auto &bins = static_cast<THistogramDataSet &>(*ds.Get());
    EXPECT_EQ(bins.Flags(), dfFlag2);
    EXPECT_FALSE(bins.KeepOrdinals());
    EXPECT_EQ(bins.HistogramParameter, 0);
    EXPECT_EQ(bins.GetYText(), "Hours");
    EXPECT_EQ(bins.GetXText(), "");
    TDataSetHolder hr(TKVLDataSet::Create());
    hr->SetBrowseItem(std::make_unique<TBrowseItem>());
    hr->BrowseItem()->ParameterInfo().SetParameterName("HR");
    // A null second entry does not stop the first sub data set from naming the X axis.
    bins.SubDataSets = {hr.Get(), nullptr};
    EXPECT_EQ(bins.GetXText(), "HR"); // the first sub data set names the parameter
    bins.SubDataSets.clear();

    // HistogramParameter is written after all inherited records as record 67, a double.
    bins.HistogramParameter = 0.25;
    bins.Add(Plain(60, 1.5, 1));
    const Bytes bytes = WriteOf(bins);
    const std::vector<TRecord> records = Records(bytes);
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[records.size() - 2].Type, 14); // the inherited records first
    EXPECT_EQ(records.back().Type, 67);
    EXPECT_EQ(DoubleAt(bytes, records.back().Offset), 0.25);

    TDataSetHolder back(THistogramDataSet::Create());
    auto &read = static_cast<THistogramDataSet &>(*back.Get());
    const Bytes file =
        FileOf([&](TLumiWriter &w) { w.WriteData(bytes.data(), int64_t(bytes.size())); });
    TMemoryStream stream(file);
    TLumiReader reader;
    std::vector<int32_t> notTaken;
    // Records the histogram data set does not take are collected here; it takes the flag and
    // offset records and 67.
    reader.Parse(stream, [&](int32_t type, TLumiReader &r) {
        if (!read.ReadTag(type, r)) {
            notTaken.push_back(type);
            r.Skip();
        }
    });
    EXPECT_EQ(read.HistogramParameter, 0.25);
    EXPECT_EQ(read.Caption(), bins.Caption());
    EXPECT_EQ(notTaken, (std::vector<int32_t>{11, 14})) << "caption and points are the serie's";
}

TEST(DataSetVariants, DefaultLineWidth)
{
    // Zero and negative ppi give the same width of 1 as 96 does.
    for (auto [ppi, width] : {std::pair{96, 1}, {300, 3}, {600, 7}, {0, 1}, {-50, 1}})
        EXPECT_EQ(LineWidthInPixels(ppi, 3), width) << ppi;
}
