/*
 * Checks the plot serie object: how it creates or shares a reference-counted data set, searches
 * its points by X, turns data X into display X for each X kind and sync mode, registers with axes,
 * and reads its records from files. The fixture builds a small sorted serie for the search tests.
 * The reading section wraps each test's records in a serie folding with SerieFile and loads them
 * through the persist test support. Several tests change process-wide state (the random source,
 * the serie class registry) and put it back before they end.
 */
#include "framework/plot/Axis.h"
#include "framework/plot/LineSerie.h"
#include "framework/plot/SyncArrow.h"
#include "framework/utility/Random.h"
#include "tests/plot/plot_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace persist_test;
using namespace plot_test;

namespace {

// The explicit ordinal replaces the one the point constructor derives from X, so tests control
// OrdinalNo independently of XValue.
std::unique_ptr<TXYPoint> Pt(double x, double y, int32_t ordinal = 0)
{
    auto p = std::make_unique<TXYPoint>(x, y);
    p->OrdinalNo = ordinal;
    return p;
}

// A serie over points at X 10, 20, 30, 40 (number X) with Y = X / 10.
class SerieSearchTest : public ::testing::Test
{
protected:
    // X kind 1 makes the searches compare plain XValue; each point's Y and ordinal equal its
    // number i, so a found point is identified by int(YValue) and its index is i - 1.
    void SetUp() override
    {
        serie.SetXKind(1);
        for (int i = 1; i <= 4; ++i)
            serie.AddPoint(Pt(10.0 * i, i, i), false);
    }
    // Built without a data set, so the serie creates and holds its own.
    TSerieObject serie;
};

} // namespace

TEST(SerieObject, CreationWithoutDataSet)
{
    // The default color comes from the random source: a value just below 1 must give 0xFFFFFE, and
    // 0 gives 0.
    SetRandomSource([] { return 0.9999999999; });
    TSerieObject high;
    SetRandomSource([] { return 0.0; });
    TSerieObject low;
    // An empty function puts the default source back so later series get ordinary colors.
    SetRandomSource({});
    EXPECT_EQ(high.GetColor(), 0xFFFFFE);
    EXPECT_EQ(low.GetColor(), 0);
    ASSERT_NE(high.DataSet(), nullptr);
    // Each serie made without a data set gets its own, held once.
    EXPECT_NE(high.DataSet(), low.DataSet());
    EXPECT_EQ(high.DataSet()->RefCount(), 1);
    EXPECT_EQ(high.DisplayOptions, doLines | doAutoMarkers);
    EXPECT_EQ(high.PointMarker, pmNone);
    EXPECT_EQ(high.MarkerSize(), 0);
    EXPECT_EQ(high.SyncArrow(), nullptr);
}

TEST(SerieObject, SharedDataSetLivesWhileAnySerieHoldsIt)
{
    // Create adds no reference of its own: the two series below bring the count to exactly 2.
    TKVLDataSet *ds = TKVLDataSet::Create();
    std::vector<int> events;
    // Records every event code so the end of the test can see which events the final release
    // sends.
    ds->AddObserver([&](TKVLDataSet &, uint8_t e, TObject *) { events.push_back(e); });
    auto a = std::make_unique<TSerie>(ds);
    auto b = std::make_unique<TSerie>(ds);
    EXPECT_EQ(ds->RefCount(), 2);
    // The point added through a, and the offset set on the data set, are seen through b because
    // both series read the same set.
    a->AddPoint(Pt(1, 2), false);
    ds->SetXOffset(0.5);
    EXPECT_EQ(b->DataSet()->Count(), 1u);
    EXPECT_EQ(b->DataSet()->XOffset(), 0.5);
    // Dropping one holder lowers the count but keeps the set alive for b.
    a.reset();
    EXPECT_EQ(ds->RefCount(), 1);
    b->AddPoint(Pt(2, 3), false);
    // Earlier events are cleared so only those of the last release are compared.
    events.clear();
    b.reset();
    // Releasing the last holder frees the set and sends exactly one dsFreeing; ds is not touched
    // after this.
    EXPECT_EQ(events, std::vector<int>{dsFreeing});
}

TEST_F(SerieSearchTest, FindBracket)
{
    struct TCase
    {
        double X;
        int Before, After; // point numbers (1..4), 0 for none
        int32_t BeforeIndex, AfterIndex;
    };
    // An exact hit inside the range gives the same point on both sides (20 gives 2 and 2); an
    // exact hit on the first point fills only After and on the last only Before; outside the range
    // the end point fills one side. A side with no point still reports index 0, not -1.
    for (const TCase &c : std::vector<TCase>{{10, 0, 1, 0, 0},
                                             {5, 0, 1, 0, 0},
                                             {40, 4, 0, 3, 0},
                                             {99, 4, 0, 3, 0},
                                             {20, 2, 2, 1, 1},
                                             {25, 2, 3, 1, 2},
                                             {35, 3, 4, 2, 3}}) {
        SCOPED_TRACE(c.X);
        TXYPoint *before = nullptr, *after = nullptr;
        int32_t bi = -1, ai = -1;
        serie.FindBracket(before, after, c.X, bi, ai);
        // The fixture point number is its Y value, and 0 stands for no point.
        auto number = [&](TXYPoint *p) { return p ? int(p->YValue) : 0; };
        EXPECT_EQ(number(before), c.Before);
        EXPECT_EQ(number(after), c.After);
        EXPECT_EQ(bi, c.BeforeIndex);
        EXPECT_EQ(ai, c.AfterIndex);
    }
}

TEST_F(SerieSearchTest, FindNearestPointAndVisibleRange)
{
    struct TCase
    {
        double X;
        int Point; // 0 for none
        int32_t Index;
    };
    // At or beyond either end no point comes back, but the index is clamped to the end (0 or 3).
    // Inside, the nearest point wins, and a tie at 25, midway between 20 and 30, goes to the later
    // point.
    for (const TCase &c : std::vector<TCase>{
             {10, 0, 0}, {5, 0, 0}, {40, 0, 3}, {50, 0, 3}, {22, 2, 1}, {25, 3, 2}, {29, 3, 2}}) {
        SCOPED_TRACE(c.X);
        int32_t index = -1;
        TXYPoint *p = serie.FindNearestPoint(index, c.X);
        EXPECT_EQ(p ? int(p->YValue) : 0, c.Point);
        EXPECT_EQ(index, c.Index);
    }
    struct TRange
    {
        double From, To;
        int32_t First, Last;
    };
    // Bounds are inclusive (20..30 gives indices 1..2). A range that holds no point reports first
    // 0 and last -1, so a loop from first to last runs zero times.
    for (const TRange &r : std::vector<TRange>{
             {15, 35, 1, 2}, {0, 100, 0, 3}, {45, 60, 0, -1}, {0, 5, 0, -1}, {20, 30, 1, 2}}) {
        int32_t first = -9, last = -9;
        serie.GetVisibleRange(first, last, r.From, r.To);
        EXPECT_EQ(first, r.First) << r.From << ".." << r.To;
        EXPECT_EQ(last, r.Last) << r.From << ".." << r.To;
    }
    // With NoSort the points are not searched by X, and the range 45..60, empty above, now covers
    // all four indices.
    serie.DataSet()->SetNoSort(true);
    int32_t first = -9, last = -9;
    serie.GetVisibleRange(first, last, 45, 60);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 3);
}

// X kind 2 switches the data set to index mode, and GetPointX then returns the ordinal, 6 for the
// second point, not 45001.
TEST(SerieObject, OrdinalXKindAndSyncMode)
{
    TSerieObject serie;
    serie.AddPoint(Pt(45000.0, 1, 5), false);
    serie.AddPoint(Pt(45001.0, 2, 6), false);
    serie.SetXKind(2);
    EXPECT_TRUE(serie.DataSet()->IndexMode);
    EXPECT_EQ(serie.GetPointX(*serie.DataSet()->Items(1)), 6);
    serie.DataSet()->SyncIndex = 5;
    serie.DataSet()->SyncSet = true;
    serie.DataSet()->SetXOffset(2);
    // Sync mode 1 on an ordinal serie shifts by SyncIndex: the point with ordinal 5 shows at 5 - 5
    // + 2 = 2, and DisplayToDataX inverts that back to 5.
    serie.SetSyncMode(1);
    EXPECT_EQ(serie.GetSyncPosition(), 5);
    // the point at the sync position shows at the X offset
    EXPECT_EQ(serie.GetDisplayX(*serie.DataSet()->Items(0)), 2);
    EXPECT_DOUBLE_EQ(serie.DisplayToDataX(2), 5);

    TSerieObject dates;
    dates.AddPoint(Pt(45000.5, 1), false);
    dates.DataSet()->SyncX = 45000.5;
    dates.DataSet()->SyncSet = true;
    dates.DataSet()->SetXOffset(0.25);
    dates.SetSyncMode(1);
    // A date serie shifts by SyncX instead: 45000.5 - 45000.5 + 0.25 = 0.25.
    EXPECT_DOUBLE_EQ(dates.GetDisplayX(*dates.DataSet()->Items(0)), 0.25);
    // elapsed time shifts by the value-1 flag alone
    TSerieObject elapsed;
    elapsed.SetXKind(3);
    elapsed.DataSet()->SyncX = 1;
    // SyncSet is false and no sync mode is on, yet the elapsed X still loses SyncX: 1.5 - 1 = 0.5.
    EXPECT_DOUBLE_EQ(elapsed.DataToDisplayX(1.5), 0.5);
    elapsed.DataSet()->SetFlags(dfFlag4);
    // With dfFlag4 set the same X is shown unshifted.
    EXPECT_DOUBLE_EQ(elapsed.DataToDisplayX(1.5), 1.5);
}

TEST(SerieObject, SyncModeSetsThePositionAndTheArrow)
{
    TSerieObject serie;
    serie.AddPoint(Pt(3, 1), false);
    serie.AddPoint(Pt(5, 1), false);
    // The limits are brought up to date before the sync mode is set.
    serie.DataSet()->UpdateLimits(nullptr, nullptr);
    // With SyncSet still false, mode 2 takes the sync position from the points, here 3, the first
    // and lowest X, and creates an arrow there.
    serie.SetSyncMode(2);
    EXPECT_TRUE(serie.DataSet()->SyncSet);
    EXPECT_EQ(serie.DataSet()->SyncX, 3);
    ASSERT_NE(serie.SyncArrow(), nullptr);
    EXPECT_EQ(serie.SyncArrow()->ArrowPosition, 3);
    serie.SetColor(0x0000FF);
    // The arrow follows a later color change of the serie.
    EXPECT_EQ(serie.SyncArrow()->ArrowColor(), 0x0000FF);
    serie.SetSyncMode(0);
    // Mode 0 removes the arrow again.
    EXPECT_EQ(serie.SyncArrow(), nullptr);
}

TEST(SerieObject, MarkerSizeSetter)
{
    TSerieObject serie;
    // Any size below 1 is stored as 1; 0, the default, is only seen before the setter runs.
    for (auto [value, stored] : {std::pair{0, 1}, {-5, 1}, {1, 1}, {7, 7}}) {
        serie.SetMarkerSize(value);
        EXPECT_EQ(serie.MarkerSize(), stored) << value;
    }
}

TEST(SerieObject, AssignSharesTheDataSet)
{
    TAxis x(nullptr, {0, 0}, {100, 0});
    TAxis y(nullptr, {0, 100}, {0, 0});
    TSerieObject source;
    source.SetColor(0x123456);
    source.UseCustomColor = true;
    source.DisplayOptions = doBars;
    source.PointMarker = pmStar;
    source.SetPlotRect({1, 2, 3, 4});
    source.SetUseXAxis(&x);
    source.SetUseYAxis(&y);
    TSerieObject copy;
    // Assign makes the copy hold the source's data set, so the count rises to 2 instead of copying
    // points.
    copy.Assign(source);
    EXPECT_EQ(copy.DataSet(), source.DataSet());
    EXPECT_EQ(source.DataSet()->RefCount(), 2);
    EXPECT_EQ(copy.GetColor(), 0x123456);
    EXPECT_TRUE(copy.UseCustomColor);
    EXPECT_EQ(copy.DisplayOptions, doBars);
    EXPECT_EQ(copy.PointMarker, pmStar);
    EXPECT_EQ(copy.PlotRect(), (TRect{1, 2, 3, 4}));
    // The clip rect follows the copied plot rect.
    EXPECT_EQ(copy.ClipRect(), (TRect{1, 2, 3, 4}));
    EXPECT_EQ(copy.UseXAxis(), &x);
    // The copy registers with the same X axis, so the axis now counts both series.
    EXPECT_EQ(x.SerieCount(), 2);
    // The source's marker size 0 reaches the copy as 1, the same value the setter would store.
    EXPECT_EQ(copy.MarkerSize(), 1);
    // Each serie unregisters from both axes, which brings the axis count back to 0.
    copy.SetUseXAxis(nullptr);
    copy.SetUseYAxis(nullptr);
    source.SetUseXAxis(nullptr);
    source.SetUseYAxis(nullptr);
    EXPECT_EQ(x.SerieCount(), 0);
}

TEST(SerieObject, AxisRegistrationAndAnAxisFreedFirst)
{
    auto axis = std::make_unique<TAxis>(nullptr, TPoint{0, 0}, TPoint{0, 100});
    auto other = std::make_unique<TAxis>(nullptr, TPoint{0, 0}, TPoint{0, 100});
    auto serie = std::make_unique<TSerieObject>();
    serie->SetColor(0x00FF00);
    serie->SetUseYAxis(axis.get());
    // Taking a Y axis gives the axis the serie's color.
    EXPECT_EQ(axis->GetColor(), 0x00FF00);
    serie->SetUseYAxis(other.get());
    // Moving to another axis unregisters from the old one.
    EXPECT_EQ(axis->SerieCount(), 0);
    EXPECT_EQ(other->SerieCount(), 1);
    other->ScaleKind = skOrdinal;
    serie->SetUseXAxis(other.get());
    // An X axis with an ordinal scale sets the serie's X kind to 2.
    EXPECT_EQ(serie->XKind(), 2);
    // the owner frees the axes first: the serie forgets them
    other.reset();
    // other served as both X and Y axis, so freeing it clears both links.
    EXPECT_EQ(serie->UseXAxis(), nullptr);
    EXPECT_EQ(serie->UseYAxis(), nullptr);
    // Destroying the serie must not touch the freed axis.
    serie.reset();
}

TEST(SerieObject, SyncPointFollowsTheCurve)
{
    TAxis x(nullptr, {0, 0}, {100, 0});
    TAxis y(nullptr, {0, 100}, {0, 0});
    x.ScaleKind = skNumber;
    // Both axes run 0..100 over 100 pixels; the Y axis starts at pixel 100 and ends at pixel 0, so
    // a value v shows at pixel 100 - v.
    x.SetSpan(100);
    y.ScaleKind = skNumber;
    y.SetSpan(100);
    TSerieObject serie;
    serie.SetUseXAxis(&x);
    serie.SetUseYAxis(&y);
    struct TCase
    {
        double Sync;
        int32_t Y; // pixel of the curve
    };
    // without points the curve is at Y 1
    serie.DataSet()->SyncX = 30;
    serie.DataSet()->SyncSet = true;
    // SyncSet is already true, so mode 2 keeps the given SyncX instead of taking one from the
    // points.
    serie.SetSyncMode(2);
    int32_t px = 0, py = 0;
    serie.GetSyncPoint(px, py);
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 99);
    // The mode is turned off before points are added and between cases, so each SetSyncMode(2)
    // applies the new SyncX.
    serie.SetSyncMode(0);
    serie.AddPoint(Pt(20, 40), false);
    serie.AddPoint(Pt(40, 60), false);
    serie.AddPoint(Pt(60, 20), false);
    for (const TCase &c :
         std::vector<TCase>{{10, 60}, {20, 60}, {30, 50}, {40, 40}, {50, 60}, {70, 80}}) {
        serie.DataSet()->SyncX = c.Sync;
        serie.SetSyncMode(2);
        serie.GetSyncPoint(px, py);
        EXPECT_EQ(py, c.Y) << c.Sync;
        // the shifted serie puts the sync position at the axis start
        EXPECT_EQ(px, 0) << c.Sync;
        serie.SetSyncMode(0);
    }
    serie.SetUseXAxis(nullptr);
    serie.SetUseYAxis(nullptr);
}

TEST(SerieObject, PointToScreen)
{
    TAxis x(nullptr, {0, 0}, {100, 0});
    x.ScaleKind = skNumber;
    x.SetSpan(100);
    TSerieObject serie;
    int32_t px = -1, py = -1;
    // With no axes attached both pixels come back as 0.
    serie.PointToScreen(px, py, 1, 1, 1);
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 0);
    serie.SetUseXAxis(&x); // X kind 1 from the axis
    serie.DataSet()->SetXOffset(2.5);
    serie.PointToScreen(px, py, 10, 20, 0);
    // The axis maps values 1:1 to pixels, so 20 + 2.5 = 22.5 and the rounding goes to the even 22.
    EXPECT_EQ(px, 22); // 22.5, halves to even
    serie.SetXKind(2);
    // ordinal 10 with X offset 2.5 lands on 12 (halves to even)
    serie.PointToScreen(px, py, 10, 20, 0);
    EXPECT_EQ(px, 12);
    // offsets from a file that are no numbers reach no integer conversion
    serie.DataSet()->SetXOffset(NAN);
    serie.PointToScreen(px, py, 10, 20, 0);
    serie.SetXKind(0);
    serie.PointToScreen(px, py, 10, 20, 0);
    // With a NaN offset the X pixel comes back as 0.
    EXPECT_EQ(px, 0);
    serie.SetUseXAxis(nullptr);
}

TEST(SerieObject, SaveWithoutRecordTypeWritesNothing)
{
    TSerieObject serie;
    TMemoryStream stream;
    TLumiWriter writer;
    writer.SetStream(&stream);
    // The rethrow lets EXPECT_THROW see the exception after its message was checked.
    EXPECT_THROW(
        {
            try {
                serie.Save(writer);
            } catch (const Exception &e) {
                EXPECT_STREQ(e.what(),
                             "Exception:RecordType not implemented for this class. jhdsa783241");
                throw;
            }
        },
        Exception);
    // Nothing reached the stream and the writer is back at depth 0, so the failure comes before
    // any record or folding is started.
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(writer.Depth(), 0);
}

TEST(SerieObject, Registry)
{
    // The registry is process-wide, so the current classes are kept and put back at the end.
    const std::vector<TSerieClass> saved = SerieClasses();
    ClearSerieClasses();
    // An empty registry finds nothing and returns null.
    EXPECT_EQ(TSerieObject::CreateByRecordType(4, nullptr), nullptr);
    TSerieObject::RegisterSerieClass(SerieClassOf<TSerie>("TSerie"));
    // A second class under the same record type 4 does not replace the first: the lookup below
    // still makes a TSerie.
    TSerieObject::RegisterSerieClass(TSerieClass{
        "TOther", 4, [](TKVLDataSet *ds) { return std::make_unique<TSerieObject>(ds); }});
    TKVLDataSet *ds = TKVLDataSet::Create();
    std::unique_ptr<TSerieObject> serie = TSerieObject::CreateByRecordType(4, ds);
    ASSERT_NE(dynamic_cast<TSerie *>(serie.get()), nullptr);
    // The created serie holds the data set passed to the factory.
    EXPECT_EQ(serie->DataSet(), ds);
    EXPECT_EQ(TSerieObject::CreateByRecordType(62, nullptr), nullptr);
    ClearSerieClasses();
    for (const TSerieClass &c : saved)
        TSerieObject::RegisterSerieClass(c);
}

// --- reading

namespace {

// A serie folding 4 of a file of the version, its records written by Body.
Bytes SerieFile(std::function<void(TLumiWriter &)> body, int version = 2, int subVersion = 0,
                bool checksum = false)
{
    // Every record written by body sits inside folding 4, where the loader expects one serie.
    return FileOf(
        [&](TLumiWriter &w) {
            w.BeginFolding(4);
            body(w);
            w.EndFolding();
        },
        checksum, version, subVersion);
}

std::unique_ptr<TSerieObject> ReadOne(const Bytes &file)
{
    TLoaded loaded = Load(file);
    // Anything other than exactly one loaded serie is reported as null so tests can assert on it.
    if (loaded.Series.size() != 1)
        return nullptr;
    return std::move(loaded.Series.front());
}

// The packed-points record 14 with element size E, the elements as given.
void Packed(TLumiWriter &w, int32_t size, int32_t elementSize, const Bytes &elements)
{
    // The size word is passed separately from the elements so tests can state sizes that disagree
    // with the bytes; the callers count it as the element-size word plus the elements (4 + bytes).
    Bytes b;
    Int(b, 14);
    Int(b, size);
    Int(b, elementSize);
    b.insert(b.end(), elements.begin(), elements.end());
    w.WriteData(b.data(), int64_t(b.size()));
}

// Each element holds X = 10 + i and Y = 100 + i (16 bytes); from 20 bytes on it adds the ordinal 7
// * (i + 1), and any bytes past 20 are filled with 0xEE.
Bytes Elements(int32_t elementSize, int count)
{
    Bytes b;
    for (int i = 0; i < count; ++i) {
        Dbl(b, 10.0 + i);
        Dbl(b, 100.0 + i);
        if (elementSize >= 20)
            Int(b, 7 * (i + 1));
        for (int pad = 20; pad < elementSize; ++pad)
            b.push_back(0xEE);
    }
    return b;
}

} // namespace

TEST(SerieObjectReading, DisplayOptionsOfOldFiles)
{
    struct TCase
    {
        int Version, SubVersion;
        uint8_t Stored, Read;
    };
    // Among these cases only the value 3 in a file of version 1.3 changes on reading, to 18; from
    // 1.4 on, and for other stored values, the byte is kept as it is.
    for (const TCase &c : std::vector<TCase>{
             {1, 3, 3, 18}, {1, 4, 3, 3}, {2, 0, 3, 3}, {1, 3, 1, 1}, {1, 3, 2 | 64, 2 | 64}}) {
        const Bytes file = SerieFile([&](TLumiWriter &w) { w.WriteBuffer(20, &c.Stored, 1); },
                                     c.Version, c.SubVersion);
        std::unique_ptr<TSerieObject> serie = ReadOne(file);
        ASSERT_NE(serie, nullptr);
        EXPECT_EQ(serie->DisplayOptions, c.Read) << c.Version << "." << c.SubVersion;
    }
}

TEST(SerieObjectReading, OneByteRecordsMustBeOneByte)
{
    // Records 19 and 20 hold one byte; a two-byte payload makes the load fail.
    for (int32_t tag : {19, 20}) {
        const Bytes file = SerieFile([&](TLumiWriter &w) { w.WriteBuffer(tag, "\x01\x02", 2); });
        EXPECT_THROW(Load(file), Exception) << tag;
    }
}

TEST(SerieObjectReading, PackedPoints)
{
    struct TCase
    {
        int32_t ElementSize;
        std::vector<int32_t> Ordinals;
    };
    // 16-byte elements carry no ordinal, and the points get 1, 2, 3 by position; 20 bytes or more
    // read the stored 7, 14, 21, and the padding of 24-byte elements is skipped.
    for (const TCase &c :
         std::vector<TCase>{{16, {1, 2, 3}}, {20, {7, 14, 21}}, {24, {7, 14, 21}}}) {
        SCOPED_TRACE(c.ElementSize);
        const Bytes elements = Elements(c.ElementSize, 3);
        const Bytes file = SerieFile([&](TLumiWriter &w) {
            Packed(w, 4 + int32_t(elements.size()), c.ElementSize, elements);
            w.WriteString(11, "after");
        });
        std::unique_ptr<TSerieObject> serie = ReadOne(file);
        ASSERT_NE(serie, nullptr);
        const TKVLDataSet &ds = *serie->DataSet();
        ASSERT_EQ(ds.Count(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(ds.Items(i)->XValue, 10.0 + double(i));
            EXPECT_EQ(ds.Items(i)->YValue, 100.0 + double(i));
            EXPECT_EQ(ds.Items(i)->OrdinalNo, c.Ordinals[i]);
        }
        // the record after the points is read in step
        EXPECT_EQ(serie->Caption(), "after");
    }
}

TEST(SerieObjectReading, DamagedPackedPointsAreRefused)
{
    struct TCase
    {
        const char *Name;
        int32_t Size, ElementSize;
        Bytes Elements;
    };
    // Each case states sizes the bytes cannot back: 34 bytes at element size 17 give two elements
    // of X, Y and one byte, too short for an ordinal; a size of 2 cannot even hold the
    // element-size word; the last two state more bytes than the record has.
    const std::vector<TCase> cases = {
        {"element size 0", 4 + 40, 0, Elements(20, 2)},
        {"element size below X and Y", 4 + 40, 8, Elements(20, 2)},
        {"negative element size", 4 + 40, -20, Elements(20, 2)},
        {"ordinal cut short", 4 + 34, 17, Bytes(34, 0)},
        {"size below the element size word", 2, 20, {}},
        {"negative size", -100, 20, Elements(20, 2)},
        {"size past the record", 4 + 400, 20, Elements(20, 2)},
        {"huge size", 0x7FFFFFF0, 20, Elements(20, 2)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes file =
            SerieFile([&](TLumiWriter &w) { Packed(w, c.Size, c.ElementSize, c.Elements); });
        EXPECT_THROW(Load(file), Exception);
    }
}

TEST(SerieObjectReading, PointAndDelimiterRecords)
{
    TSerie source;
    source.AddPoint(Pt(1, 2, 1), false);
    source.AddPoint(std::make_unique<TInfinitePoint>(2, 0), false);
    source.AddPoint(std::make_unique<TUnderDetectionLimitPoint>(3, 0.5), false);
    // The delimiter goes in as a control point, so after reading it must be among the control
    // points and not among the three items.
    source.DataSet()->AddControlPoint(std::make_unique<TRecordDelimiterPoint>(2.5, 3));
    const Bytes file = FileOf([&](TLumiWriter &w) { source.Save(w); });
    std::unique_ptr<TSerieObject> serie = ReadOne(file);
    ASSERT_NE(serie, nullptr);
    const TKVLDataSet &ds = *serie->DataSet();
    ASSERT_EQ(ds.Count(), 3u);
    // Each point comes back as its own class, not as a plain point.
    EXPECT_EQ(typeid(*ds.Items(0)), typeid(TXYPoint));
    EXPECT_EQ(typeid(*ds.Items(1)), typeid(TInfinitePoint));
    EXPECT_EQ(typeid(*ds.Items(2)), typeid(TUnderDetectionLimitPoint));
    EXPECT_EQ(ds.Items(2)->YValue, 0.5);
    ASSERT_EQ(ds.ControlPoints().size(), 1u);
    EXPECT_EQ(ds.ControlPoints()[0]->YValue, 3);
}

TEST(SerieObjectReading, UserMessageRecordIsShownAndChangesNothing)
{
    // The recorder collects the messages the loader shows while it lives.
    TMessageRecorder recorder;
    const Bytes file = SerieFile([](TLumiWriter &w) {
        w.WriteString(11, "cap");
        w.WriteString(SerieUserMessageTag, "Please update");
        w.WriteInt(16, 0x102030);
    });
    std::unique_ptr<TSerieObject> serie = ReadOne(file);
    ASSERT_NE(serie, nullptr);
    // The message is shown once, and the caption before it and the color after it are still read.
    EXPECT_EQ(recorder.Messages, std::vector<std::string>{"Please update"});
    EXPECT_EQ(serie->Caption(), "cap");
    EXPECT_EQ(serie->GetColor(), 0x102030);
    EXPECT_EQ(serie->DataSet()->Count(), 0u);
}

TEST(SerieObjectReading, UnknownRecordsAreSkipped)
{
    const Bytes file = SerieFile([](TLumiWriter &w) {
        // Tag 5000 is unknown and skipped without stopping the read.
        w.WriteInt(5000, 1);
        w.WriteDouble(86, 1.0);
        w.WriteInt(86, 0x00AA00);
        w.WriteString(11, "cap");
    });
    std::unique_ptr<TSerieObject> serie = ReadOne(file);
    ASSERT_NE(serie, nullptr);
    EXPECT_EQ(serie->Caption(), "cap");
    // The color 0x00AA00 comes from the int record 86; the double-sized record with the same tag
    // before it does not stop the read.
    EXPECT_EQ(serie->GetColor(), 0x00AA00);
}
