/*
 * Checks the point classes: the ordinal each point derives from X, the exact bytes every point
 * kind writes, reading records back including short or lying ones, copying by Assign and Clone,
 * the hint text built through the serie interfaces, prototype registration, and point allocation
 * across threads, arenas and kept list memory. Fake series stand in for a serie through
 * IPointSerie and its two extensions so hints can be driven field by field. Group, XYO and Body
 * build records byte by byte, and ReadInto feeds a whole file to one point's ReadTag.
 */
#include "framework/points/PointsU.h"
#include "framework/stream/Identity.h"
#include "framework/utility/FormatSettings.h"
#include "tests/stream/persist_support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <thread>
#include <typeinfo>
#include <vector>

using namespace persist_test;

namespace {

// A comma decimal separator, and the '/' of the date format shown as '-', so the hints below read
// 1,5 and 2023-03-15.
TFormatSettings Settings()
{
    TFormatSettings s;
    s.DecimalSeparator = ',';
    s.TimeSeparator = ':';
    s.DateSeparator = '-';
    s.ShortDateFormat = "yyyy/mm/dd";
    s.LongTimeFormat = "hh:nn:ss";
    return s;
}

// A serie as a point sees it.
class TFakeSerie : public TObject, public virtual IPointSerie
{
public:
    std::string Caption = "HR";
    uint8_t XKind = 1;
    double Offset = 0;
    std::string GetCaption() const override { return Caption; }
    uint8_t GetXKind() const override { return XKind; }
    // The display X adds Offset, so tests can move the X a hint shows without changing the point.
    double GetDisplayX(const TXYPoint &p) const override { return p.XValue + Offset; }
};

class TFakeYYSerie : public TFakeSerie, public IYYPointSerie
{
public:
    std::vector<std::string> Captions;
    // Captions replace the Y and X labels of a YY hint.
    std::vector<std::string> SubDataSetCaptions() const override { return Captions; }
};

class TFakeSEMSerie : public TFakeSerie, public IStdSEMPointSerie
{
public:
    bool SEMShown = true, SDShown = true;
    bool IsSEMShown() const override { return SEMShown; }
    bool IsSDShown() const override { return SDShown; }
};

// An object that is no serie, passed where a serie is expected.
class TForeign : public TObject
{
};

// The point group as written: type, size, payload.
Bytes Group(int32_t type, const Bytes &payload)
{
    // A point group as written: type word, payload size word, then the payload.
    Bytes b;
    Int(b, type);
    Int(b, static_cast<int32_t>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// X, Y and ordinal make 20 bytes; without Y, 12 bytes.
Bytes XYO(double x, double y, int32_t ordinal, bool withY = true)
{
    Bytes b;
    Dbl(b, x);
    if (withY)
        Dbl(b, y);
    Int(b, ordinal);
    return b;
}

Bytes Body(const std::string &s)
{
    Bytes b;
    // The length word counts the following word 1 plus the text, hence size + 4.
    Int(b, static_cast<int32_t>(s.size()) + 4);
    Int(b, 1);
    Raw(b, s);
    return b;
}

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Reads every top-level record of a file into the point.
void ReadInto(TXYPoint &point, const Bytes &file)
{
    TMemoryStream stream(file);
    TLumiReader reader;
    // Every top-level record is handed to the point, so a record of another kind must be skipped
    // by the point itself.
    reader.Parse(stream, [&](int32_t type, TLumiReader &r) { point.ReadTag(type, r); });
}

// A checksum-free file whose content is the given raw records.
Bytes FileOf(const Bytes &records)
{
    // A checksum-free file with no records, with the given raw records appended after it.
    return File([](TLumiWriter &) {}, false) + records;
}

} // namespace

TEST(XYPoint, ConstructsWithRoundedOrdinal)
{
    const struct
    {
        double X, Y;
        int32_t Ordinal;
    } cases[] = {{0, 0, 0},
                 {0, 5, 0},
                 {2.5, 1, 2},
                 {3.5, 1, 4},
                 {-2.5, 0, -2},
                 {0.5, 1, 0},
                 {-0.5, 1, 0},
                 {-1.5, 1, -2},
                 {0.49999999999999994, 1, 0},
                 {46000.99999, 1, 46001},
                 {2147483646.5, 1, 2147483646},
                 {2147483647.5, 1, INT32_MAX},
                 {-2147483648.5, 1, INT32_MIN},
                 {4503599627370495.5, 1, INT32_MAX},
                 {1e300, 0, INT32_MAX},
                 {-std::numeric_limits<double>::infinity(), 1, INT32_MIN},
                 {std::nan(""), 1, 0}};
    for (const auto &c : cases) {
        TXYPoint p(c.X, c.Y);
        EXPECT_EQ(p.OrdinalNo, c.Ordinal) << c.X;
        // The library's rounding in the default mode is the reference.
        EXPECT_EQ(RoundToInt32(c.X), ClampToInt32(std::nearbyint(c.X))) << c.X;
        EXPECT_EQ(p.YValue, c.Y);
    }
}

TEST(PointKinds, WriteTheirRecordsByteExact)
{
    TXYPoint xy(2.5, 7);
    TInfinitePoint infinite(3, 9);
    TUnderDetectionLimitPoint udl(4, 0.5);
    TYYPoint yy(1, 2);
    yy.TimeValue = 45000.25;
    TStdDevPoint sd(5, 6);
    sd.SD = 1.5;
    sd.SEM = 0.5;
    sd.N = 10;
    sd.ExtraN = 2;
    TVideoFrame frame(6, 12);
    frame.AVIFileNumber = 3;
    TTargetedPoint targeted(7, 1);
    // The target name is not written: a targeted point writes the same type 22 group as a plain
    // point.
    targeted.TargetName = "not stored";
    TEventPoint event(8, 0);
    // The text is stored trimmed, as Bolus.
    event.SetText("  Bolus  ");
    TKalvexDataPoint kalvex(9, 4.25);
    kalvex.OriginalTimeStamp = 45000;
    kalvex.SetUserVialNo("V12");
    // The ID keeps only five characters, so ABCDE is written.
    kalvex.SetID("ABCDEFG");
    kalvex.AnalyseResult = arOverLinearityInterval;
    TRecordDelimiterPoint delimiter(10, 2);
    TMultivaluePoint multi(11, 1);
    multi.Values = {1.5, -2};
    TMultivaluePoint empty(12, 1);
    TPelloraDataPoint pellora(13, 3);
    pellora.AnalyseResult = arUnderDetectionLimit;
    pellora.AnalyseResultString = "not stored";
    pellora.VialID = "P7";
    pellora.Hidden = true;
    pellora.AttemptNo = 2;

    const struct
    {
        const char *Name;
        const TXYPoint &Point;
        Bytes Expected;
    } cases[] = {
        {"TXYPoint", xy, Group(22, XYO(2.5, 7, 2))},
        {"TInfinitePoint", infinite, Group(25, XYO(3, 0, 3, false))},
        {"TUnderDetectionLimitPoint", udl, Group(28, XYO(4, 0.5, 4))},
        {"TYYPoint", yy,
         Group(
             24, XYO(1, 2, 1) +
                     [] {
                         Bytes b;
                         Dbl(b, 45000.25);
                         return b;
                     }())},
        {"TStdDevPoint", sd,
         Group(
             21, XYO(5, 6, 5) +
                     [] {
                         Bytes b;
                         Dbl(b, 1.5);
                         Dbl(b, 0.5);
                         Int(b, 10);
                         Int(b, 2);
                         return b;
                     }())},
        {"TVideoFrame", frame,
         Group(
             230, XYO(6, 12, 6) +
                      [] {
                          Bytes b;
                          Int(b, 3);
                          return b;
                      }())},
        {"TTargetedPoint", targeted, Group(22, XYO(7, 1, 7))},
        {"TEventPoint", event,
         Group(
             26, XYO(8, 0, 8, false) +
                     [] {
                         Bytes b;
                         Str(b, 9, "Bolus");
                         return b;
                     }())},
        {"TKalvexDataPoint", kalvex,
         Group(
             27, XYO(9, 4.25, 9) +
                     [] {
                         Bytes b;
                         Dbl(b, 45000);
                         return b;
                     }() +
                     Body("V12") + Body("ABCDE") +
                     [] {
                         Bytes b;
                         Int(b, 2);
                         return b;
                     }())},
        {"TRecordDelimiterPoint", delimiter, Group(85, XYO(10, 2, 10))},
        {"TMultivaluePoint", multi,
         Group(
             -29, XYO(11, 1, 11) +
                      [] {
                          Bytes b;
                          Int(b, 2);
                          Dbl(b, 1.5);
                          Dbl(b, -2);
                          return b;
                      }())},
        {"TMultivaluePoint empty", empty,
         Group(
             -29, XYO(12, 1, 12) +
                      [] {
                          Bytes b;
                          Int(b, 0);
                          return b;
                      }())},
        {"TPelloraDataPoint", pellora,
         Group(
             165, XYO(13, 3, 13) +
                      [] {
                          Bytes b;
                          Int(b, 1);
                          return b;
                      }() +
                      Body("P7") + Bytes{1} +
                      [] {
                          Bytes b;
                          Int(b, 2);
                          return b;
                      }())},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Written([&](TLumiWriter &w) { c.Point.Save(w); }), c.Expected) << c.Name;
    // the documented sizes
    EXPECT_EQ(Written([&](TLumiWriter &w) { xy.Save(w); }).size(), 28u);
    EXPECT_EQ(Written([&](TLumiWriter &w) { event.Save(w); }).size(), 8u + 24 + 5);
    // 20 for X, Y and ordinal, 8 for the timestamp, two string headers of 8 and the 4-byte result
    // give 48, plus 3 and 5 bytes of text.
    EXPECT_EQ(Written([&](TLumiWriter &w) { kalvex.Save(w); }).size(), 8u + 48 + 3 + 5);
    // 20, the 4-byte result, an 8-byte string header, the hidden byte and the 4-byte attempt
    // number give 37, plus the 2 bytes of text.
    EXPECT_EQ(Written([&](TLumiWriter &w) { pellora.Save(w); }).size(), 8u + 37 + 2);
}

TEST(PointKinds, ReadTheirOwnRecordsBack)
{
    TXYPoint xy(2.5, 7);
    TInfinitePoint infinite(3, 9);
    TUnderDetectionLimitPoint udl(4, 0.5);
    TRecordDelimiterPoint delimiter(10, 2);
    TMultivaluePoint multi(11, 1);
    multi.Values = {1.5, -2, 1e300};
    const struct
    {
        const char *Name;
        const TXYPoint &Point;
        double Y;
    } cases[] = {{"TXYPoint", xy, 7},
                 {"TInfinitePoint", infinite, 0},
                 {"TUnderDetectionLimitPoint", udl, 0.5},
                 {"TRecordDelimiterPoint", delimiter, 2},
                 {"TMultivaluePoint", multi, 1}};
    // Both with and without a checksum, each kind reads back what it wrote, and record 500 after
    // it shows the reader stayed in step.
    for (const bool checksum : {true, false}) {
        for (const auto &c : cases) {
            // A blank point of the same kind reads the record.
            std::unique_ptr<TXYPoint> back = c.Point.NewOfSameClass(0, 0);
            bool readNext = false;
            const Bytes file = File(
                [&](TLumiWriter &w) {
                    c.Point.Save(w);
                    w.WriteInt(500, 77);
                },
                checksum);
            TMemoryStream stream(file);
            TLumiReader reader;
            const bool ok = reader.Parse(stream, [&](int32_t type, TLumiReader &r) {
                if (type == 500)
                    readNext = r.ReadInt() == 77;
                else
                    back->ReadTag(type, r);
            });
            EXPECT_TRUE(ok) << c.Name;
            EXPECT_TRUE(readNext) << c.Name;
            EXPECT_EQ(back->XValue, c.Point.XValue) << c.Name;
            // The infinite point writes no Y, so it reads back 0, not 9.
            EXPECT_EQ(back->YValue, c.Y) << c.Name;
            EXPECT_EQ(back->OrdinalNo, c.Point.OrdinalNo) << c.Name;
        }
    }
    TMultivaluePoint back;
    ReadInto(back, File([&](TLumiWriter &w) { multi.Save(w); }));
    EXPECT_EQ(back.Values, multi.Values);
    TMultivaluePoint none(1, 1);
    TMultivaluePoint noneBack;
    // Reading an empty list replaces the values already held.
    noneBack.Values = {5};
    ReadInto(noneBack, File([&](TLumiWriter &w) { none.Save(w); }));
    EXPECT_TRUE(noneBack.Values.empty());
}

TEST(XYPoint, SkipsWhatItDoesNotRead)
{
    // 8 bytes beyond the 20 it knows are skipped; the next record is read
    TXYPoint p;
    int next = 0;
    // 32 bytes of payload: the 20 a point reads plus 12 more.
    const Bytes record = Group(22, XYO(1.5, 2.5, 3) + XYO(9, 0, 0, false) /* 12 */);
    Bytes extra = record;
    // Dropping 4 bytes and setting the stated size to 28 leaves 8 unknown bytes after the 20.
    extra.resize(extra.size() - 4); // 28 payload bytes
    extra[4] = 28;
    Bytes file = FileOf(extra);
    Int(file, 600);
    Int(file, 4);
    Int(file, 42);
    TMemoryStream stream(file);
    TLumiReader reader;
    reader.Parse(stream, [&](int32_t type, TLumiReader &r) {
        if (type == 600)
            next = r.ReadInt();
        else
            p.ReadTag(type, r);
    });
    EXPECT_EQ(p.XValue, 1.5);
    EXPECT_EQ(p.YValue, 2.5);
    EXPECT_EQ(p.OrdinalNo, 3);
    EXPECT_EQ(next, 42);

    // another tag: the record is skipped, the point unchanged
    TXYPoint q(5, 6);
    // A plain point does not take a type 25 record; it keeps its values.
    ReadInto(q, FileOf(Group(25, XYO(1, 1, 1))));
    EXPECT_EQ(q.XValue, 5);
    EXPECT_EQ(q.YValue, 6);
}

TEST(PointKinds, RefuseRecordsShorterThanTheirFields)
{
    // untrusted files: short payloads, negative and huge counts
    const struct
    {
        const char *Name;
        int32_t Type;
        Bytes Payload;
    } cases[] = {
        {"point of 12 bytes", 22, XYO(1, 0, 1, false)},
        {"infinite of 8 bytes", 25,
         [] {
             Bytes b;
             Dbl(b, 1);
             return b;
         }()},
        {"empty delimiter", 85, {}},
        {"multivalue without count", -29, XYO(1, 1, 1)},
        {"negative count", -29,
         XYO(1, 1, 1) +
             [] {
                 Bytes b;
                 Int(b, -1);
                 return b;
             }()},
        {"huge count", -29,
         XYO(1, 1, 1) +
             [] {
                 Bytes b;
                 Int(b, 0x7FFFFFFF);
                 return b;
             }()},
        {"count past the record", -29,
         XYO(1, 1, 1) +
             [] {
                 Bytes b;
                 Int(b, 2);
                 Dbl(b, 1);
                 return b;
             }()},
    };
    for (const auto &c : cases) {
        std::unique_ptr<TXYPoint> point;
        if (c.Type == -29)
            point = std::make_unique<TMultivaluePoint>();
        else if (c.Type == 25)
            point = std::make_unique<TInfinitePoint>();
        else if (c.Type == 85)
            point = std::make_unique<TRecordDelimiterPoint>();
        else
            point = std::make_unique<TXYPoint>();
        // a following record, so a read past the short one would find bytes
        Bytes file = FileOf(Group(c.Type, c.Payload) + Group(22, XYO(9, 9, 9)));
        EXPECT_THROW(ReadInto(*point, file), Exception) << c.Name;
    }
    // a negative size
    Bytes file = FileOf([] {
        Bytes b;
        Int(b, 22);
        // A size of -20 must be refused, not read as a huge length.
        Int(b, -20);
        return b;
    }());
    TXYPoint p;
    EXPECT_THROW(ReadInto(p, file), Exception);
}

TEST(PointKinds, CopyTheirOwnFieldsOnlyIntoTheirKind)
{
    TKalvexDataPoint kalvex(1, 2);
    kalvex.SetID("ABCDEFG");
    kalvex.SetUserVialNo("12");
    kalvex.OriginalTimeStamp = 7;
    // A result value outside the known ones is kept as it is.
    kalvex.AnalyseResult = static_cast<TAnalyseResult>(200); // kept as read
    TKalvexDataPoint kalvexCopy;
    kalvexCopy.Assign(kalvex);
    // The ID was cut to five characters when it was set, and the copy gets that.
    EXPECT_EQ(kalvexCopy.ID(), "ABCDE");
    EXPECT_EQ(kalvexCopy.UserVialNo(), "12");
    EXPECT_EQ(kalvexCopy.OriginalTimeStamp, 7);
    EXPECT_EQ(kalvexCopy.AnalyseResult, 200);
    EXPECT_EQ(kalvexCopy.XValue, 1);

    TEventPoint event(3, 0);
    event.SetText("\t note \r\n");
    event.TargetName = "bed";
    std::unique_ptr<TXYPoint> eventCopy = event.Clone();
    auto *e = dynamic_cast<TEventPoint *>(eventCopy.get());
    ASSERT_NE(e, nullptr);
    // Tab, space, CR and LF are trimmed from both ends.
    EXPECT_EQ(e->Text(), "note");
    // The clone is an event point again and keeps the target name.
    EXPECT_EQ(e->TargetName, "bed");

    TMultivaluePoint multi(1, 1);
    multi.Values = {1, 2, 3};
    std::unique_ptr<TXYPoint> multiCopy = multi.Clone();
    EXPECT_EQ(dynamic_cast<TMultivaluePoint *>(multiCopy.get())->Values, multi.Values);

    TStdDevPoint sd(4, 5);
    sd.N = 3;
    TXYPoint plain;
    // Only the fields of the point part are copied between different kinds.
    plain.Assign(sd); // the point part into any point
    EXPECT_EQ(plain.XValue, 4);
    EXPECT_EQ(plain.YValue, 5);

    TPelloraDataPoint pellora;
    pellora.VialID = "V";
    pellora.AttemptNo = 3;
    pellora.AnalyseResultString = "not copied";
    TPelloraDataPoint pelloraCopy;
    pelloraCopy.Assign(pellora);
    EXPECT_EQ(pelloraCopy.VialID, "V");
    EXPECT_EQ(pelloraCopy.AttemptNo, 3);
    // The analysis text is not copied.
    EXPECT_EQ(pelloraCopy.AnalyseResultString, "");

    TUniqueParameterInformation identity;
    // Assigning between a point and an object that is no point fails with EConvertError either
    // way.
    EXPECT_THROW(identity.Assign(plain), EConvertError);
    EXPECT_THROW(plain.Assign(identity), EConvertError);
    // onto itself: nothing changes
    kalvex.Assign(kalvex);
    // Assigning to itself keeps the ID as it was.
    EXPECT_EQ(kalvex.ID(), "ABCDE");
}

TEST(PointHints, WithoutASerie)
{
    const TFormatSettingsScope scope(Settings());
    TXYPoint p(2, 1.5);
    // Without a serie the X kind is 2, so X shows as an ordinal with '#', and the caption line is
    // empty.
    EXPECT_EQ(p.GetHint(nullptr), "\r\nY = 1,5\r\nX = #2");
    TForeign foreign;
    // An object that is no serie is treated like no serie here.
    EXPECT_EQ(p.GetHint(&foreign), "\r\nY = 1,5\r\nX = #2");
    TUnderDetectionLimitPoint udl(2, 1.5);
    // A point under the detection limit marks its X with '*'.
    EXPECT_EQ(udl.GetHint(nullptr), "\r\nY = 1,5\r\nX = #2*");
    TInfinitePoint inf(3, 0);
    EXPECT_EQ(inf.GetHint(nullptr), "\r\nInfinite at X = #3");
    TVideoFrame frame(1, 0);
    EXPECT_EQ(frame.GetHint(nullptr), "# 1\r\nX = #1");
    frame.YValue = 2.5;
    EXPECT_EQ(frame.GetHint(nullptr), "# 4\r\nX = #1");
    TEventPoint event(4, 0);
    event.SetText("Bolus");
    // The event text follows the X on a line of its own.
    EXPECT_EQ(event.GetHint(nullptr), "X = #4: \r\nBolus");
    TYYPoint yy(1, 2);
    // A YY point gives no hint without a YY serie.
    EXPECT_EQ(yy.GetHint(nullptr), "");
    TMultivaluePoint multi(5, 1);
    multi.Values = {2.5, 3};
    // Each extra value follows on its own line.
    EXPECT_EQ(multi.GetHint(nullptr), "\r\nY = 1\r\nX = #5\r\n2,5\r\n3");
    TStdDevPoint sd(6, 2);
    EXPECT_EQ(sd.GetHint(nullptr), "\r\nY = 2\r\nX = #6");
    // A standard deviation point does not accept an object that is no serie: it fails with
    // EInvalidCast.
    EXPECT_THROW(sd.GetHint(&foreign), EInvalidCast);
}

TEST(PointHints, XTextFollowsTheSerieXKind)
{
    const TFormatSettingsScope scope(Settings());
    TFakeSerie serie;
    TXYPoint p(45000.5, 1);
    const struct
    {
        uint8_t Kind;
        double Offset;
        const char *Text;
    } cases[] = {
        {0, 0, "2023-03-15 12:00:00"},
        {0, -0.5, "2023-03-15"},
        {1, 0.25, "45000,75"},
        {2, -44993, "#8"}, // 7.5 goes to the even 8
        {2, -44992, "#8"}, // 8.5 goes to the even 8
        {3, -44999, "1 days 12 h 00 min 00 s"},
        {4, 0, ""},
    };
    for (const auto &c : cases) {
        serie.XKind = c.Kind;
        serie.Offset = c.Offset;
        EXPECT_EQ(GetXText(p, &serie), c.Text) << int(c.Kind);
        EXPECT_EQ(SerieXKind(p, &serie), c.Kind);
    }
    // Without a serie the X kind is 2.
    EXPECT_EQ(SerieXKind(p, nullptr), 2);
    serie.Caption = std::string(50, 'c');
    serie.XKind = 1;
    serie.Offset = 0;
    // A 50-character caption is cut to 37 characters plus "...", 40 in all.
    EXPECT_EQ(p.GetHint(&serie), std::string(37, 'c') + "...\r\nY = 1\r\nX = 45000,5");
}

TEST(PointHints, SpecialSeries)
{
    const TFormatSettingsScope scope(Settings());
    TFakeYYSerie yySerie;
    yySerie.XKind = 1;
    TYYPoint yy(1.5, 2.5);
    yy.TimeValue = 3;
    // Y comes first, then X, then the time value on its own line.
    EXPECT_EQ(yy.GetHint(&yySerie), "Y = 2,5\r\nX = 1,5\r\n3");
    yySerie.Captions = {"Pressure", std::string(45, 'x')};
    yySerie.XKind = 3;
    // The second caption is cut to 37 characters plus "...", and with kind 3 the time value 3
    // shows as elapsed days.
    EXPECT_EQ(yy.GetHint(&yySerie),
              "Pressure = 2,5\r\n" + std::string(37, 'x') + "... = 1,5\r\n3 days 00 h 00 min 00 s");
    TFakeSerie plainSerie;
    // A serie without the YY interface gives an empty hint.
    EXPECT_EQ(yy.GetHint(&plainSerie), "");

    TFakeSEMSerie semSerie;
    semSerie.Caption = "Mean";
    TStdDevPoint sd(2, 8.125);
    sd.N = 10;
    sd.ExtraN = 2;
    sd.SD = 1.25;
    sd.SEM = 0.5;
    // n shows N - ExtraN plus the extra in brackets: 10 - 2 = 8 + (2).
    EXPECT_EQ(sd.GetHint(&semSerie),
              "Mean\r\nY = 8,125 +-  0,5 (SEM)+- 1,25 (SD)\r\nn = 8 + (2)\r\nX = 2");
    sd.ExtraN = 0;
    semSerie.SEMShown = false;
    // With no extra, n is N alone, and the SEM part goes when the serie hides it.
    EXPECT_EQ(sd.GetHint(&semSerie), "Mean\r\nY = 8,125 +- 1,25 (SD)\r\nn = 10\r\nX = 2");
    // A serie without the SEM interface shows neither spread, leaving a trailing space after Y.
    EXPECT_EQ(sd.GetHint(&plainSerie), "HR\r\nY = 8,125 \r\nn = 10\r\nX = 2");
}

TEST(PointHints, AnalyserSamples)
{
    const TFormatSettingsScope scope(Settings());
    TKalvexDataPoint k(45000.5, 1.23456);
    k.OriginalTimeStamp = 45000.5;
    k.SetUserVialNo("12");
    k.SetID("12");
    // Y shows three decimals (1,23456 gives 1,235); without a serie, X 45000.5 rounds to the even
    // ordinal 45000, and the original timestamp follows in brackets.
    EXPECT_EQ(k.GetHint(nullptr), "Y = 1,235\r\nX = #45000\r\n ( 2023-03-15 12:00:00)\r\n"
                                  "Vial id = 12");
    TFakeSerie serie;
    serie.XKind = 0;
    k.AnalyseResult = arUnderDetectionLimit;
    k.SetID("77");
    // The result adds a banner between blank lines, and an ID that differs from the vial number
    // follows it in brackets.
    EXPECT_EQ(k.GetHint(&serie), "HR\r\n\r\nUNDER  DETECTION LIMIT\r\n\r\nY = 1,235\r\n"
                                 "X = 2023-03-15 12:00:00\r\nVial id = 12 (77)");
    k.AnalyseResult = static_cast<TAnalyseResult>(250); // unknown: nothing added
    k.SetID("12");
    EXPECT_EQ(k.GetHint(&serie), "HR\r\nY = 1,235\r\nX = 2023-03-15 12:00:00\r\nVial id = 12");

    TPelloraDataPoint p(45000.5, 2);
    p.AnalyseResult = arOverLinearityInterval;
    p.VialID = "A1";
    p.AttemptNo = 1;
    // The vial line is shown only when the vial ID is not empty; attempt 1 adds no line.
    EXPECT_EQ(p.GetHint(&serie), "HR\r\n\r\nABOVE LINEARITY INTERVAL\r\n\r\nY = 2\r\n"
                                 "X = 2023-03-15 12:00:00\r\nVial ID: A1\r\n");
    p.AttemptNo = 2;
    p.Hidden = true;
    p.VialID.clear();
    p.AnalyseResult = arNormal;
    // Attempt 2 adds a line, and so does the hidden flag.
    EXPECT_EQ(p.GetHint(&serie), "HR\r\nY = 2\r\nX = 2023-03-15 12:00:00\r\nAttempt no: 2\r\n"
                                 "Point was hidden in machine.\r\n");
}

TEST(PointsUnit, RegistersThePointPrototype)
{
    TPrototypeRegistry registry;
    InitializePointsU(registry);
    ASSERT_EQ(registry.Count(), 1u);
    EXPECT_EQ(registry.Prototype(0)->ClassName(), "TXYPoint");
    // the point makes no objects through the registry
    EXPECT_EQ(registry.CreateByRecordType(22), nullptr);
}

TEST(XYPoint, PointsMadeAndFreedOnAnyThreadKeepTheirValues)
{
    // Points share memory with others made near them: many of every small
    // kind, freed in another order and on other threads than they were
    // made, never touch each other's fields; large kinds go beside them.
    constexpr int kPerThread = 20000;
    // Each thread makes four kinds in turn, with a Y that encodes the thread and the index, so any
    // point written over by another shows.
    const auto make = [](int thread, std::vector<std::unique_ptr<TXYPoint>> &points) {
        for (int i = 0; i < kPerThread; ++i) {
            const double y = thread * 1e6 + i;
            switch (i % 4) {
            case 0:
                points.push_back(std::make_unique<TXYPoint>(i, y));
                break;
            case 1:
                points.push_back(std::make_unique<TStdDevPoint>(i, y));
                break;
            case 2:
                points.push_back(std::make_unique<TRecordDelimiterPoint>(i, y));
                break;
            default:
                points.push_back(std::make_unique<TPelloraDataPoint>(i, y));
            }
        }
    };
    const auto intact = [](int thread, const std::vector<std::unique_ptr<TXYPoint>> &points) {
        for (int i = 0; i < kPerThread; ++i)
            if (!points[i] || points[i]->XValue != i || points[i]->YValue != thread * 1e6 + i)
                return false;
        return true;
    };
    // Each thread fills its own list, so no list is shared while points are made.
    std::vector<std::unique_ptr<TXYPoint>> made[4];
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back(make, t, std::ref(made[t]));
        for (std::thread &thread : threads)
            thread.join();
    }
    for (int t = 0; t < 4; ++t)
        EXPECT_TRUE(intact(t, made[t])) << t;
    // every other point of each freed by another thread, the rest here,
    // while new points are made
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&made, t] {
                // Thread t frees the even entries of list t + 1, made by another thread, while
                // this thread makes a fresh list.
                auto &points = made[(t + 1) % 4];
                for (size_t i = 0; i < points.size(); i += 2)
                    points[i].reset();
            });
        std::vector<std::unique_ptr<TXYPoint>> fresh;
        make(9, fresh);
        for (std::thread &thread : threads)
            thread.join();
        EXPECT_TRUE(intact(9, fresh));
    }
    // The rest are freed here, last first, an order other than the one they were made in.
    for (auto &points : made)
        for (size_t i = points.size(); i-- > 0;)
            points[i].reset();
    std::vector<std::unique_ptr<TXYPoint>> again;
    // Memory freed in these ways must serve new points that keep their values.
    make(3, again);
    EXPECT_TRUE(intact(3, again));
}

TEST(PointArena, ArenaPointsAmongOthersAreFreedInBulkOrOneByOne)
{
    // Points of two arenas (over several slabs each) in lists with points
    // of every size and empty entries: each keeps its values after its
    // arena went, whether it is freed alone or with its list, and memory
    // freed that way serves new points.
    constexpr int kMany = 5000;
    std::vector<std::unique_ptr<TXYPoint>> mixed, plain;
    {
        // The arenas end with this block, before any of their points are checked or freed.
        TPointArena first, second;
        for (int i = 0; i < kMany; ++i) {
            mixed.emplace_back(first.New(i, i + 0.5));
            if (i % 7 == 0)
                mixed.push_back(std::make_unique<TRecordDelimiterPoint>(i, 1));
            if (i % 11 == 0)
                mixed.push_back(std::make_unique<TPelloraDataPoint>(i, 2));
            if (i % 13 == 0)
                mixed.push_back(nullptr);
            plain.emplace_back(second.New(i, -i));
        }
    }
    int arenaPoints = 0;
    for (const auto &point : mixed) {
        // Only arena points are plain TXYPoint objects here, so counting them checks their order
        // and values.
        if (point && typeid(*point) == typeid(TXYPoint)) {
            EXPECT_EQ(point->XValue, arenaPoints);
            EXPECT_EQ(point->YValue, arenaPoints + 0.5);
            EXPECT_EQ(point->OrdinalNo, arenaPoints);
            ++arenaPoints;
        }
    }
    EXPECT_EQ(arenaPoints, kMany);
    // Every other point of the second arena is freed alone, the others stay.
    for (size_t i = 0; i < plain.size(); i += 2)
        plain[i].reset();
    // FreePoints frees every entry, null ones included, and leaves the list empty.
    FreePoints(mixed);
    EXPECT_TRUE(mixed.empty());
    std::vector<std::unique_ptr<TXYPoint>> again;
    {
        // A third arena is made after the others' memory was freed.
        TPointArena third;
        for (int i = 0; i < kMany; ++i)
            again.emplace_back(third.New(3.0 * i, 1));
    }
    // The odd points kept their values through the frees around them.
    for (int i = 1; i < kMany; i += 2)
        ASSERT_EQ(plain[static_cast<size_t>(i)]->YValue, -i);
    for (int i = 0; i < kMany; ++i)
        ASSERT_EQ(again[static_cast<size_t>(i)]->XValue, 3.0 * i);
    FreePoints(plain);
    FreePoints(again);
}

TEST(PointArena, KeptListMemoryTakesThePointsAlreadyThere)
{
    std::vector<std::unique_ptr<TXYPoint>> spare;
    spare.reserve(8192);
    // The list's memory is taken over, leaving the spare with capacity 0.
    KeepPointListMemory(spare);
    EXPECT_EQ(spare.capacity(), 0u);
    std::vector<std::unique_ptr<TXYPoint>> points;
    points.push_back(std::make_unique<TXYPoint>(1, 2));
    points.push_back(std::make_unique<TRecordDelimiterPoint>(3, 4));
    // The reserve must keep the two points already in the list, in order and as their own kinds.
    ReservePoints(points, 6000);
    EXPECT_GE(points.capacity(), 6000u);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0]->YValue, 2);
    EXPECT_NE(dynamic_cast<TRecordDelimiterPoint *>(points[1].get()), nullptr);
    EXPECT_EQ(points[1]->YValue, 4);
}
