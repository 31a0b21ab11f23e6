/*
 * Exercises TKVLDataSet, a reference-counted list of plot points. The tests cover its defaults and
 * setter rules, the numbered events it sends observers, sorting, rolling-window trimming and which
 * points it owns. They also cover limits, average and area, unit and text lookups, its
 * holder-based lifetime, and deep Assign. The fixture pins the clock to Today so window limits are
 * fixed. Observers log events, objects and X values, so tests check both event order and that a
 * point is still readable when reported; TCountedPoint counts live instances to show when points
 * are freed.
 */
#include "framework/plot/DataSet.h"
#include "framework/utility/DateTime.h"

#include <gtest/gtest.h>

namespace {

// The clock stands still for each test.
class DataSetTest : public ::testing::Test
{
protected:
    // A day number with a half-day fraction; the rolling window reaches WindowDays, 7 by default,
    // back from it.
    static constexpr double Today = 45000.5;
    void SetUp() override
    {
        // SetNowSource replaces the clock the data set reads; TearDown resets it with an empty
        // function so the next test does not inherit this one.
        SetNowSource([] { return Today; });
    }
    void TearDown() override { SetNowSource({}); }

    // Records the events an observer gets.
    struct TLog
    {
        std::vector<int> Events;
        std::vector<TObject *> Objects;
        // the X of a point passed along, read while the event runs
        std::vector<double> Xs;
    };
    // Returns the id that RemoveObserver takes. The lambda captures the log by reference, so the
    // log must outlive the data set, which sends a last event when it is freed.
    static int Watch(TKVLDataSet &ds, TLog &log)
    {
        return ds.AddObserver([&log](TKVLDataSet &, uint8_t event, TObject *obj) {
            log.Events.push_back(event);
            log.Objects.push_back(obj);
            // Reading X inside the callback checks that the point is still readable while the
            // event runs.
            if (auto *p = dynamic_cast<TXYPoint *>(obj))
                log.Xs.push_back(p->XValue);
        });
    }
    static std::unique_ptr<TXYPoint> Point(double x, double y = 1)
    {
        return std::make_unique<TXYPoint>(x, y);
    }
};

// Counts its own destructions.
class TCountedPoint : public TXYPoint
{
public:
    // Shared by every test, so each test that counts resets it to 0 first.
    static int Alive;
    using TXYPoint::TXYPoint;
    TCountedPoint(double x = 0, double y = 0) : TXYPoint(x, y) { ++Alive; }
    ~TCountedPoint() override { --Alive; }
    // Assign copies points through NewOfSameClass, so this override makes the copies counted
    // points too, as AssignCopiesDeeply checks.
    std::unique_ptr<TXYPoint> NewOfSameClass(double x, double y) const override
    {
        return std::make_unique<TCountedPoint>(x, y);
    }
};
int TCountedPoint::Alive = 0;

class TOtherItem : public TBrowseItem
{
public:
    // Lets AssignCopiesDeeply check that a copied browse item keeps its derived type.
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override
    {
        return std::make_unique<TOtherItem>();
    }
};

} // namespace

TEST_F(DataSetTest, StartsWithItsDefaults)
{
    TDataSetHolder ds(TKVLDataSet::Create());
    EXPECT_EQ(ds->ReferenceValue(), 100.0);
    EXPECT_EQ(ds->WindowDays, 7.0);
    EXPECT_TRUE(ds->Sorted);
    // Flags start as dfFlag1 | dfFlag4, and with dfFlag1 set KeepOrdinals reads false.
    EXPECT_EQ(ds->Flags(), dfFlag1 | dfFlag4);
    EXPECT_EQ(ds->Flags2(), dfFlag2);
    EXPECT_FALSE(ds->KeepOrdinals());
    EXPECT_EQ(ds->ObserverCount(), 0u);
    // The holder has taken the one reference.
    EXPECT_EQ(ds->RefCount(), 1);
    EXPECT_EQ(ds->BrowseItem(), nullptr);
    EXPECT_EQ(ds->ParameterInfo(), nullptr);
}

TEST_F(DataSetTest, SettersKeepTheirRules)
{
    TDataSetHolder ds(TKVLDataSet::Create());
    // A reference value of 0 is ignored and leaves 100, while a negative value is taken.
    ds->SetReferenceValue(0);
    EXPECT_EQ(ds->ReferenceValue(), 100.0);
    ds->SetReferenceValue(-5);
    EXPECT_EQ(ds->ReferenceValue(), -5.0);
    // KeepOrdinals follows dfFlag1: it reads false with the flag set and true once it is cleared.
    ds->SetFlags(dfFlag1 | dfFlag4);
    EXPECT_FALSE(ds->KeepOrdinals());
    ds->SetFlags(dfFlag4);
    EXPECT_TRUE(ds->KeepOrdinals());
    ds->SetNoSort(true);
    EXPECT_FALSE(ds->Sorted);
    // The base unit is trimmed of spaces and becomes the Y unit only while none is set, so the
    // later kPa leaves mmHg in place.
    ds->SetBaseYUnit("  mmHg ");
    EXPECT_EQ(ds->GetBaseYUnit(), "mmHg");
    EXPECT_EQ(ds->GetYUnit(), "mmHg");
    ds->SetBaseYUnit("kPa");
    EXPECT_EQ(ds->GetYUnit(), "mmHg"); // set already
    // the X unit shows only with a browse item
    ds->SetXUnit("h");
    EXPECT_EQ(ds->GetXUnit(), "");
    ds->SetBrowseItem(std::make_unique<TBrowseItem>());
    EXPECT_EQ(ds->GetXUnit(), "h");
}

TEST_F(DataSetTest, XUnitOfACombinedDataSet)
{
    TDataSetHolder a(TKVLDataSet::Create()), b(TKVLDataSet::Create()), c(TKVLDataSet::Create());
    b->SetYUnit("%");
    // With sub data sets but Kind left at its default the X unit is empty; with Kind 9 the
    // combined set reports "%", the Y unit of b.
    c->SubDataSets = {a.Get(), b.Get()};
    EXPECT_EQ(c->GetXUnit(), "");
    c->Kind = 9;
    EXPECT_EQ(c->GetXUnit(), "%");
}

TEST_F(DataSetTest, NotifiesEveryChange)
{
    TLog log; // outlives the data set, which tells it of its end
    TDataSetHolder ds(TKVLDataSet::Create());
    Watch(*ds.Get(), log);
    ds->ChangeCaption("HR");
    ds->ChangeCaption("HR"); // unchanged: silent
    ds->SetXOffset(0);       // told even when unchanged
    ds->SetYOffset(1);
    ds->SetReferenceValue(50);
    ds->SetReferenceValue(50);
    ds->Add(Point(1));
    ds->Add(Point(0.5));
    EXPECT_TRUE(ds->Sorted); // appended out of order, still marked sorted
    EXPECT_EQ(ds->Items(1)->XValue, 0.5);
    ds->Modified = false;
    ds->Sort();
    EXPECT_FALSE(ds->Modified); // sorting is no modification
    EXPECT_EQ(ds->First()->XValue, 0.5);
    ds->Clear();
    // Traced: the caption gives 1 once, the X and Y offsets give 7 each, and the reference value
    // gives 8 once. Then come the two adds with 3, the sort with 6 and the clear with 11; the
    // repeated caption and reference value send nothing.
    EXPECT_EQ(log.Events, (std::vector<int>{1, 7, 7, 8, 3, 3, 6, 11}));
    EXPECT_EQ(ds->Count(), 0u);
    // Index access on an empty set throws rather than returning null.
    EXPECT_THROW(ds->Items(0), Exception);
    EXPECT_THROW(ds->Last(), Exception);
}

TEST_F(DataSetTest, SortsAllThreeListsUnlessNoSort)
{
    TDataSetHolder ds(TKVLDataSet::Create());
    for (double x : {3.0, 1.0, 2.0}) {
        ds->Add(Point(x));
        ds->AddExtraPoint(Point(x));
        ds->AddControlPoint(std::make_unique<TRecordDelimiterPoint>(x, 1));
    }
    // control points keep their order on every add
    EXPECT_EQ(ds->ControlPoints()[0]->XValue, 1);
    // Sort also puts Items and ExtraItems in X order; before it, they keep the order of insertion.
    ds->Sort();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ds->Items(i)->XValue, double(i + 1));
        EXPECT_EQ(ds->ExtraItems(i)->XValue, double(i + 1));
        EXPECT_EQ(ds->ControlPoints()[i]->XValue, double(i + 1));
    }
    // With NoSort, Sort leaves the order alone and clears Sorted.
    ds->SetNoSort(true);
    ds->Add(Point(0));
    ds->Sort();
    EXPECT_EQ(ds->Last()->XValue, 0);
    EXPECT_FALSE(ds->Sorted);
    // index mode sorts by ordinal
    ds->SetNoSort(false);
    // In index mode Sort orders by OrdinalNo and PointX returns the ordinal, so the point
    // renumbered 9 goes last.
    ds->IndexMode = true;
    ds->Items(0)->OrdinalNo = 9;
    ds->Sort();
    EXPECT_EQ(ds->Last()->OrdinalNo, 9);
    EXPECT_EQ(ds->PointX(*ds->Last()), 9);
}

TEST_F(DataSetTest, RollingWindowTrimsAndFrees)
{
    TCountedPoint::Alive = 0;
    // Points older than Today − 7 fall outside the default window.
    const double limit = Today - 7;
    // One removed point gives event 4, and several removed points give a single 9; both come
    // before the newest add's 3. In "second at the limit", {limit − 1, limit} go together, leaving
    // Today − 1 and Today, so Left is 2. Left is also the number of counted points still alive.
    const struct
    {
        const char *Name;
        std::vector<double> Xs;
        std::vector<int> Events;
        std::size_t Left;
    } cases[] = {
        {"one old point", {limit - 1, Today - 1}, {3, 4, 3}, 2},
        {"several old points", {limit - 3, limit - 2, limit - 1, Today - 1}, {3, 3, 3, 9, 3}, 2},
        // a point exactly at the limit goes only when it is not the first
        {"first at the limit", {limit, Today - 1}, {3, 3}, 3},
        {"second at the limit", {limit - 1, limit, Today - 1}, {3, 3, 9, 3}, 2},
    };
    // Each case gets a fresh data set whose holder frees the kept points at the end of the
    // iteration, so Alive is back to 0 after the loop.
    for (const auto &c : cases) {
        TLog log;
        TDataSetHolder ds(TKVLDataSet::Create());
        for (double x : c.Xs)
            ds->Add(std::make_unique<TCountedPoint>(x, 1));
        ds->RollingWindow = true;
        // only the newest add trims; earlier adds are recorded too
        for (std::size_t i = 0; i + 1 < c.Xs.size(); ++i)
            log.Events.push_back(3);
        Watch(*ds.Get(), log);
        ds->Add(std::make_unique<TCountedPoint>(Today, 1));
        EXPECT_EQ(log.Events, c.Events) << c.Name;
        EXPECT_EQ(ds->Count(), c.Left) << c.Name;
        EXPECT_EQ(TCountedPoint::Alive, static_cast<int>(c.Left)) << c.Name;
    }
    EXPECT_EQ(TCountedPoint::Alive, 0);
}

TEST_F(DataSetTest, RollingWindowNeverTellsOfAFreedPoint)
{
    // the point added is itself outside the window: it is trimmed at once
    TCountedPoint::Alive = 0;
    TLog log;
    TDataSetHolder ds(TKVLDataSet::Create());
    ds->RollingWindow = true;
    Watch(*ds.Get(), log);
    // A point 30 days old gets only the removal event 4 and never the add's 3.
    ds->Add(std::make_unique<TCountedPoint>(Today - 30, 1));
    EXPECT_EQ(log.Events, (std::vector<int>{4}));
    EXPECT_EQ(log.Xs, (std::vector<double>{Today - 30})); // alive while told
    EXPECT_EQ(ds->Count(), 0u);
    EXPECT_EQ(TCountedPoint::Alive, 0);
}

TEST_F(DataSetTest, TrimsOnlySortedListsAndFreesOwnedExtras)
{
    TCountedPoint::Alive = 0;
    {
        TLog log;
        TDataSetHolder ds(TKVLDataSet::Create());
        ds->Add(std::make_unique<TCountedPoint>(Today - 20, 1));
        // With NoSort set the trim does nothing, even to a point 20 days old.
        ds->SetNoSort(true);
        ds->TrimToWindow(true, true);
        EXPECT_EQ(ds->Count(), 1u);
        ds->SetNoSort(false);
        ds->Sorted = true;

        // nothing old among the points: the extra points are trimmed
        ds->Clear();
        ds->Add(std::make_unique<TCountedPoint>(Today, 1));
        ds->AddExtraPoint(std::make_unique<TCountedPoint>(Today - 20, 1));
        ds->AddExtraPoint(std::make_unique<TCountedPoint>(Today, 1));
        EXPECT_EQ(TCountedPoint::Alive, 3);
        // Three points are alive, the item and two extras; the trim frees the 20-day-old extra,
        // leaving 2.
        ds->TrimToWindow(true, true);
        EXPECT_EQ(ds->ExtraCount(), 1u);
        EXPECT_EQ(TCountedPoint::Alive, 2);

        // without freeing: dropped from the list, still freed, no event
        Watch(*ds.Get(), log);
        ds->Add(std::make_unique<TCountedPoint>(Today + 1, 1));
        ds->Items(0)->XValue = Today - 20;
        // Item 0 is aged after its add, so this trim finds it. Alive goes from 3 after the add
        // back to 2, and the log holds only the add's event 3.
        ds->TrimToWindow(false, false);
        EXPECT_EQ(ds->Count(), 1u);
        EXPECT_EQ(log.Events, (std::vector<int>{3}));
        EXPECT_EQ(TCountedPoint::Alive, 2);
    }
    EXPECT_EQ(TCountedPoint::Alive, 0);
}

TEST_F(DataSetTest, GreyPointsBelongToItUnlessShown)
{
    TCountedPoint::Alive = 0;
    auto borrowed = std::make_unique<TCountedPoint>(1, 1);
    {
        TDataSetHolder ds(TKVLDataSet::Create());
        // While GreyPointsShown is set the grey list only borrows its points, so Clear empties it
        // without freeing them.
        ds->GreyPointsShown = true;
        ds->GreyPoints.push_back(borrowed.get());
        ds->Clear();
        EXPECT_TRUE(ds->GreyPoints.empty());
        EXPECT_EQ(TCountedPoint::Alive, 1);
        ds->GreyPointsShown = false;
        // With GreyPointsShown cleared the data set owns these points. The trim deletes the old
        // one, leaving alive the borrowed point, this grey point and the item.
        ds->GreyPoints.push_back(new TCountedPoint(Today - 20, 1));
        ds->GreyPoints.push_back(new TCountedPoint(Today, 1));
        ds->Add(std::make_unique<TCountedPoint>(Today, 1));
        ds->TrimToWindow(true, true);
        EXPECT_EQ(ds->GreyPoints.size(), 1u);
        EXPECT_EQ(TCountedPoint::Alive, 3);
    }
    // Leaving the scope frees the data set together with its own grey point and item; only the
    // borrowed point remains.
    EXPECT_EQ(TCountedPoint::Alive, 1);
}

TEST_F(DataSetTest, SelectionEmptiesOnRemovalAndClear)
{
    TDataSetHolder ds(TKVLDataSet::Create());
    ds->Add(Point(1));
    ds->Add(Point(2));
    ds->SelectedPoints = {ds->Items(1)};
    // Removing an unselected point leaves the selection as it is. Removing the selected point,
    // changing the reference value or a clear-too event each leaves the selection empty.
    ds->Notify(dsPointRemoved, ds->Items(0));
    EXPECT_EQ(ds->SelectedPoints.size(), 1u);
    ds->Notify(dsPointRemovedToo, ds->Items(1));
    EXPECT_TRUE(ds->SelectedPoints.empty());
    ds->SelectedPoints = {ds->Items(1)};
    ds->SetReferenceValue(3);
    EXPECT_TRUE(ds->SelectedPoints.empty());
    ds->SelectedPoints = {ds->Items(1)};
    ds->Notify(dsClearedToo, nullptr);
    EXPECT_TRUE(ds->SelectedPoints.empty());
}

TEST_F(DataSetTest, UpdatesLimits)
{
    TDataSetHolder ds(TKVLDataSet::Create());
    ds->SyncSet = true;
    // With no points the limits fall back to X from Today to Today + 1, Y 0..1 and ordinals 1..10,
    // and SyncSet is cleared.
    ds->UpdateLimits(nullptr, nullptr);
    EXPECT_EQ(ds->MinX, Today);
    EXPECT_EQ(ds->MaxX, Today + 1);
    EXPECT_EQ(ds->MinY, 0);
    EXPECT_EQ(ds->MaxY, 1);
    EXPECT_EQ(ds->MinOrdinal, 1);
    EXPECT_EQ(ds->MaxOrdinal, 10);
    EXPECT_FALSE(ds->SyncSet);

    ds->Add(Point(5, 3));
    ds->Add(Point(6, -1));
    ds->Add(Point(7, 8));
    // The limits now come from the points, and the ordinals are renumbered 1..3 in order.
    ds->UpdateLimits(nullptr, nullptr);
    EXPECT_EQ(ds->MinX, 5);
    EXPECT_EQ(ds->MaxX, 7);
    EXPECT_EQ(ds->MinY, -1);
    EXPECT_EQ(ds->MaxY, 8);
    EXPECT_EQ(ds->MinOrdinal, 1);
    EXPECT_EQ(ds->MaxOrdinal, 3);
    EXPECT_EQ(ds->Items(2)->OrdinalNo, 3);
    // the sync position follows the first point when a browse item exists
    ds->SetBrowseItem(std::make_unique<TBrowseItem>());
    ds->SyncIndex = 4;
    ds->UpdateLimits(nullptr, nullptr);
    EXPECT_EQ(ds->SyncX, 5);
    EXPECT_EQ(ds->SyncIndex, 0);
    TXYPoint wide(10, 20);
    // A point passed in widens the limits: MaxX 10 and MaxY 20 come from it.
    ds->UpdateLimits(&wide, nullptr);
    EXPECT_EQ(ds->MaxX, 10);
    EXPECT_EQ(ds->MaxY, 20);
}

TEST_F(DataSetTest, AverageAndArea)
{
    TDataSetHolder ds(TKVLDataSet::Create());
    EXPECT_EQ(ds->Average(), 0);
    EXPECT_EQ(ds->AreaUnderCurve(), 0);
    // A single point encloses no area.
    ds->Add(Point(10, 2));
    EXPECT_EQ(ds->AreaUnderCurve(), 0);
    ds->Add(Point(10 + 1.0 / 24, 4));
    // Two points an hour (1/24 day) apart with values 2 and 4 give (2 + 4)/2 × 1 = 3, so the area
    // is counted in value-hours.
    EXPECT_NEAR(ds->AreaUnderCurve(), 3, 1e-9);
    ds->Add(Point(30, 6));
    for (std::size_t i = 0; i < 3; ++i)
        ds->Items(i)->OrdinalNo = 99;
    // Average is (2 + 4 + 6)/3 = 4, and it renumbers the ordinals from 1 unless KeepOrdinals is
    // set.
    EXPECT_DOUBLE_EQ(ds->Average(), 4);
    EXPECT_EQ(ds->Items(0)->OrdinalNo, 1);
    EXPECT_EQ(ds->Items(2)->OrdinalNo, 3);
    ds->SetKeepOrdinals(true);
    ds->Items(0)->OrdinalNo = 99;
    ds->Average();
    EXPECT_EQ(ds->Items(0)->OrdinalNo, 99);
}

TEST_F(DataSetTest, YTextFromTheBrowseItemOrTheParts)
{
    TDataSetHolder a(TKVLDataSet::Create()), b(TKVLDataSet::Create()), c(TKVLDataSet::Create()),
        combined(TKVLDataSet::Create());
    for (auto *ds : {a.Get(), b.Get(), c.Get()})
        ds->SetBrowseItem(std::make_unique<TBrowseItem>());
    a->BrowseItem()->ParameterInfo().SetParameterName("%");
    b->BrowseItem()->ParameterInfo().SetParameterName("mg");
    c->BrowseItem()->ParameterInfo().SetParameterName("MG");
    // The Y text lists the sub sets' parameter names in brackets. It skips null entries and any
    // name that matches an earlier one when case is ignored, so "MG" is dropped after "mg" but
    // kept when it comes first.
    combined->SubDataSets = {a.Get(), b.Get(), nullptr, c.Get()};
    EXPECT_EQ(combined->GetYText(), "(%, mg)");
    combined->SubDataSets = {c.Get(), b.Get()};
    EXPECT_EQ(combined->GetYText(), "(MG)");
    combined->SubDataSets.clear();
    EXPECT_EQ(combined->GetYText(), "");
    EXPECT_EQ(combined->GetXText(), "");
}

TEST_F(DataSetTest, SharedByCountedHolders)
{
    // The raw pointer starts with no holder, and each TDataSetHolder adds one reference.
    TKVLDataSet *ds = TKVLDataSet::Create();
    TLog log;
    Watch(*ds, log);
    int released = 0;
    ds->OnRelease = [&](TKVLDataSet &) { ++released; };
    auto first = std::make_unique<TDataSetHolder>(ds);
    auto second = std::make_unique<TDataSetHolder>(ds);
    EXPECT_EQ(ds->RefCount(), 2);
    try {
        // Destroy refuses while any holder exists and throws instead.
        ds->Destroy();
        FAIL() << "freed while held";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Exception:Use TryDestroy instead");
    }
    // Dropping one of two holders calls OnRelease but sends no event.
    first.reset();
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(log.Events.empty());
    // one holder left: still refused, the holder would keep a freed set
    EXPECT_THROW(ds->Destroy(), Exception);
    second.reset(); // frees after event 0
    EXPECT_EQ(log.Events, (std::vector<int>{0}));

    // a data set nobody holds is freed directly
    TKVLDataSet *lone = TKVLDataSet::Create();
    lone->Add(Point(1));
    // With no holder Destroy frees the set and its points at once; TryDestroy also accepts null.
    lone->Destroy();
    TryDestroy(nullptr);
}

TEST_F(DataSetTest, ObserversMayLeaveOrLetGoDuringANotification)
{
    TCountedPoint::Alive = 0;
    TKVLDataSet *ds = TKVLDataSet::Create();
    auto holder = std::make_unique<TDataSetHolder>(ds);
    std::vector<int> calls;
    int second = 0;
    // An observer may remove another one mid-notification, and the removed observer is not called
    // for the event already under way.
    ds->AddObserver([&](TKVLDataSet &sender, uint8_t event, TObject *) {
        calls.push_back(1);
        if (event == dsCaptionChanged)
            sender.RemoveObserver(second);
    });
    second = ds->AddObserver([&](TKVLDataSet &, uint8_t, TObject *) { calls.push_back(2); });
    ds->ChangeCaption("x");
    EXPECT_EQ(calls, (std::vector<int>{1}));

    // the last holder lets go from inside a notification: the data set goes
    // when the operation that notified is over, and its points with it
    ds->AddObserver([&](TKVLDataSet &, uint8_t event, TObject *) {
        if (event == dsPointAdded)
            holder.reset();
    });
    ds->Add(std::make_unique<TCountedPoint>(1, 1));
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(TCountedPoint::Alive, 0);
}

TEST_F(DataSetTest, AssignCopiesDeeply)
{
    TCountedPoint::Alive = 0;
    TDataSetHolder source(TKVLDataSet::Create()), dest(TKVLDataSet::Create());
    source->ChangeCaption("ABP");
    source->SetFlags(dfFlag2);
    source->SetReferenceValue(80);
    source->SetXOffset(0.5);
    source->WindowDays = 3;
    source->Kind = 9;
    source->SetKeepOrdinals(true);
    source->SetUserDouble3(3);
    source->ExternalKey = "k";
    source->Add(std::make_unique<TCountedPoint>(1, 2));
    source->AddExtraPoint(std::make_unique<TStdDevPoint>(2, 3));
    source->AddControlPoint(std::make_unique<TRecordDelimiterPoint>(3, 1));
    auto item = std::make_unique<TOtherItem>();
    item->SetTitle("bed 4");
    source->SetBrowseItem(std::move(item));
    auto info = std::make_unique<TUniqueParameterInformation>();
    info->SetParameterName("ABP");
    source->SetParameterInfo(std::move(info));
    source->SetYUnit("mmHg");
    // Assign replaces dest's own point and selection: afterwards only the source's point and its
    // copy are alive, and the selection is empty.
    dest->Add(std::make_unique<TCountedPoint>(9, 9));
    dest->SelectedPoints = {dest->Items(0)};

    // Assign copies the properties and clones each point, extra point, control point, browse item
    // and parameter info, each keeping its derived type. The reference count is left alone.
    dest->Assign(*source.Get());
    EXPECT_EQ(dest->Caption(), "ABP");
    EXPECT_EQ(dest->Flags(), dfFlag2);
    EXPECT_EQ(dest->ReferenceValue(), 80);
    EXPECT_EQ(dest->XOffset(), 0.5);
    EXPECT_EQ(dest->WindowDays, 3);
    EXPECT_TRUE(dest->KeepOrdinals());
    EXPECT_EQ(dest->UserDouble3(), 3);
    EXPECT_EQ(dest->ExternalKey, "k");
    EXPECT_TRUE(dest->SelectedPoints.empty());
    ASSERT_EQ(dest->Count(), 1u);
    EXPECT_NE(dest->Items(0), source->Items(0));
    EXPECT_NE(dynamic_cast<TCountedPoint *>(dest->Items(0)), nullptr);
    EXPECT_EQ(TCountedPoint::Alive, 2);
    EXPECT_NE(dynamic_cast<TStdDevPoint *>(dest->ExtraItems(0)), nullptr);
    EXPECT_NE(dynamic_cast<TRecordDelimiterPoint *>(dest->ControlPoints()[0].get()), nullptr);
    ASSERT_NE(dest->BrowseItem(), nullptr);
    EXPECT_NE(dest->BrowseItem(), source->BrowseItem());
    EXPECT_NE(dynamic_cast<TOtherItem *>(dest->BrowseItem()), nullptr);
    EXPECT_EQ(dest->BrowseItem()->Title(), "bed 4");
    ASSERT_NE(dest->ParameterInfo(), nullptr);
    EXPECT_EQ(dest->ParameterInfo()->ParameterName(), "ABP");
    EXPECT_EQ(dest->GetYUnit(), "mmHg");
    EXPECT_EQ(dest->RefCount(), 1);

    // onto itself: nothing is lost
    source->Assign(*source.Get());
    source->AssignTo(*source.Get());
    EXPECT_EQ(source->Count(), 1u);
    TXYPoint point;
    // AssignTo a target that is not a data set throws EConvertError.
    EXPECT_THROW(source->AssignTo(point), EConvertError);
}
