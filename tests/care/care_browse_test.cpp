// The browse items of care-event content and the category pool.
#include "framework/care/CareBrowseItems.h"
#include "framework/care/CareEvents.h"
#include "framework/care/CategoryPool.h"
#include "framework/points/PointsU.h"
#include "framework/stream/Identity.h"
#include "tests/stream/persist_support.h"

#include <QPointer>
#include <gtest/gtest.h>

using namespace persist_test;

// Each row pairs one browse-item kind with the record type, caption, image index, kind number and
// group flag it must report. The loop also sets a parameter name and a display name first, so the
// expected answers hold whatever the item holds.
TEST(CareBrowseItems, KindsAnswerTheirOwnRecordTypesAndTexts)
{
    const struct
    {
        std::unique_ptr<TBrowseItem> Item;
        int32_t RecordType;
        const char *Caption;
        int32_t Image, Kind;
        bool Group;
    } kinds[] = {
        {std::make_unique<TCareEventFile>(), -20, "Care", 41, 10, true},
        {std::make_unique<TCareEventCategory>(), -19, "Kategori XXX", 8, 1, false},
        {std::make_unique<TManualEntries>(), -22, "Care", 41, 10, true},
        {std::make_unique<TManualEntry>(), -21, "Inmatning X", 8, 1, false},
    };
    for (const auto &k : kinds) {
        // The class name labels every failed expectation, and it is the reference that the object
        // from CreateNew must match.
        const std::string name = k.Item->ClassName();
        // whatever the item holds
        k.Item->ParameterInfo().SetParameterName("HR");
        // The static_cast assumes every kind in the table derives from TDiscBrowseItem, the class
        // that declares SetDisplayName.
        static_cast<TDiscBrowseItem &>(*k.Item).SetDisplayName("Bed 4");
        EXPECT_EQ(k.Item->GetRecordType(), k.RecordType) << name;
        EXPECT_EQ(k.Item->GetCaption(), k.Caption) << name;
        EXPECT_EQ(k.Item->ImageIndex(), k.Image) << name;
        EXPECT_EQ(k.Item->ItemKind(), k.Kind) << name;
        EXPECT_EQ(k.Item->IsGroup(), k.Group) << name;
        // CreateNew must give a fresh object of the same concrete class, not a base class. The
        // class name and the group flag are compared to prove it.
        std::unique_ptr<TObject> made = k.Item->CreateNew();
        ASSERT_NE(made, nullptr) << name;
        EXPECT_EQ(made->ClassName(), name);
        EXPECT_EQ(static_cast<TBrowseItem &>(*made).IsGroup(), k.Group) << name;
    }
}

TEST(CareBrowseItems, CategoryCopiesItsValueAndTheDiscTexts)
{
    TCareEventCategory source;
    source.SetCategoryValue(17);
    source.SetPath("/data/");
    source.SetFileName("care.dat");
    source.SetDisplayName("Bed 4");
    source.SetTitle("title");
    TCareEventCategory copy;
    // Assign carries the category value and all four disc texts. The caption stays the fixed
    // "Kategori XXX" whatever was copied.
    copy.Assign(source);
    EXPECT_EQ(copy.CategoryValue(), 17);
    EXPECT_EQ(copy.Path(), "/data/");
    EXPECT_EQ(copy.FileName(), "care.dat");
    EXPECT_EQ(copy.DisplayName(), "Bed 4");
    EXPECT_EQ(copy.Title(), "title");
    EXPECT_EQ(copy.GetCaption(), "Kategori XXX");
    EXPECT_TRUE(copy.SameAs(source));
    // another kind takes the disc texts only
    TManualEntry entry;
    entry.Assign(source);
    EXPECT_EQ(entry.Path(), "/data/");
}

TEST(CareBrowseItems, SavedAndReadBackAsATree)
{
    TManualEntry entry;
    entry.PatientInfo().PatientText = "Doe";
    entry.ParameterInfo().SetParameterName("Turned");
    entry.SetPath("/not/stored/");
    // only the two identities, in a folding of the item's own type
    const Bytes identities = Written([&](TLumiWriter &w) {
        entry.PatientInfo().Save(w);
        entry.ParameterInfo().Save(w);
    });
    Bytes expected;
    // The expected record is the entry's own type -21, then an int32 holding the byte count of the
    // identities, then those bytes. The path set above is absent, so it must read back empty.
    Int(expected, -21);
    Int(expected, static_cast<int32_t>(identities.size()));
    expected.insert(expected.end(), identities.begin(), identities.end());
    EXPECT_EQ(Written([&](TLumiWriter &w) { entry.Save(w); }), expected);

    TPrototypeRegistry registry;
    // Pins the registry's random source to a constant, so reading gives the same result on every
    // run.
    registry.SetRandom([] { return 0.0; });
    InitializeKVLClass(registry);
    InitializePointsU(registry);
    InitializeCareEvents(registry);
    const Bytes file = File([&](TLumiWriter &w) {
        // -22 is the record type of TManualEntries, so the folding reads back as one group whose
        // children keep their written order: the entry first, then the category.
        w.BeginFolding(-22);
        entry.Save(w);
        TCareEventCategory().Save(w);
        w.EndFolding();
    });
    ReadResult read = ReadObjects(file, registry);
    ASSERT_EQ(read.Objects.size(), 1u);
    auto *group = dynamic_cast<TManualEntries *>(read.Objects[0].get());
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->ChildCount(), 2u);
    auto *readEntry = dynamic_cast<TManualEntry *>(group->Child(0));
    ASSERT_NE(readEntry, nullptr);
    EXPECT_EQ(readEntry->PatientInfo().PatientText, "Doe");
    EXPECT_EQ(readEntry->ParameterInfo().ParameterName(), "Turned");
    EXPECT_EQ(readEntry->Path(), "");
    EXPECT_NE(dynamic_cast<TCareEventCategory *>(group->Child(1)), nullptr);
}

TEST(CategoryPool, StartsWithOneVisualizerAndGoesWithItsOwner)
{
    auto owner = std::make_unique<QObject>();
    // QPointer turns null when the pool is deleted. Because the pool is a child of owner,
    // resetting owner must delete it.
    QPointer<TCategoryPool> pool = new TCategoryPool(owner.get());
    EXPECT_TRUE(pool->List1.empty());
    EXPECT_TRUE(pool->List2.empty());
    EXPECT_TRUE(pool->List3.empty());
    ASSERT_EQ(pool->Visualizers.size(), 1u);
    EXPECT_NE(dynamic_cast<TDefaultCategoryVisualizer *>(pool->Visualizers[0].get()), nullptr);
    // Gives List1 an item before the owner goes, so the pool is destroyed while still holding a
    // category.
    pool->List1.push_back(std::make_unique<TCategory>());
    owner.reset();
    EXPECT_TRUE(pool.isNull());
}
