/*
 * Tests TBrowseItem's ownership of the children it creates, its comparison and copying, its stream
 * form, and the registry of browse classes. Children made with CreateChild come back as raw
 * pointers while the parent owns them. TCountedItem counts its live instances, so a destruction
 * that is missed or repeated shows up as a wrong count. Each test resets that count before it
 * starts.
 */
#include "framework/browser/BrowseKinds.h"
#include "framework/browser/BrowserItems.h"
#include "tests/stream/persist_support.h"

#include <gtest/gtest.h>

using namespace persist_test;

namespace {

// Counts its own destructions.
class TCountedItem : public TBrowseItem
{
public:
    // Shared by all tests, so each test sets it to 0 before building anything.
    static int Alive;
    TCountedItem() { ++Alive; }
    ~TCountedItem() override { --Alive; }
    // Overridden so that items made through NewOfSameClass are counted too.
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override
    {
        return std::make_unique<TCountedItem>();
    }
};
int TCountedItem::Alive = 0;

// Adds nothing, so it differs from TBrowseItem only in its dynamic class; this is what the SameAs
// and registry tests rely on.
class TOtherItem : public TBrowseItem
{
};

} // namespace

TEST(BrowseItem, ChildrenBelongToTheirParent)
{
    TCountedItem::Alive = 0;
    {
        auto root = std::make_unique<TCountedItem>();
        // The raw pointer is only borrowed: root owns the child, so leaving the block frees all
        // three items.
        TCountedItem *child = TBrowseItem::CreateChild<TCountedItem>(*root);
        TBrowseItem::CreateChild<TCountedItem>(*child);
        EXPECT_EQ(root->ChildCount(), 1u);
        EXPECT_EQ(child->Parent(), root.get());
        EXPECT_EQ(TCountedItem::Alive, 3);
    }
    EXPECT_EQ(TCountedItem::Alive, 0);
}

TEST(BrowseItem, ATreeIsFreedFirstChildFirstAtAnyDepth)
{
    // Static because a local struct's destructor cannot capture a local variable.
    static std::vector<std::string> freed;
    struct TNamed : TBrowseItem
    {
        ~TNamed() override { freed.push_back(Title()); }
    };
    auto named = [](TBrowseItem &parent, const std::string &title) {
        TNamed *item = TBrowseItem::CreateChild<TNamed>(parent);
        item->SetTitle(title);
        return item;
    };
    freed.clear();
    {
        TNamed root;
        root.SetTitle("root");
        TNamed *a = named(root, "a");
        named(*a, "a1");
        named(*a, "a2");
        named(root, "b");
    }
    // The parent's destructor body runs before its children are freed, and children go in list
    // order, each before its own children: root, a, a1, a2, b.
    EXPECT_EQ(freed, (std::vector<std::string>{"root", "a", "a1", "a2", "b"}));

    // a chain deeper than any stack would take one frame per level
    TCountedItem::Alive = 0;
    auto root = std::make_unique<TCountedItem>();
    TBrowseItem *last = root.get();
    // 300000 levels. Freeing the chain from the root must not nest one call per level.
    for (int i = 0; i < 300000; ++i)
        last = TBrowseItem::CreateChild<TCountedItem>(*last);
    EXPECT_EQ(TCountedItem::Alive, 300001);
    root.reset();
    EXPECT_EQ(TCountedItem::Alive, 0);
}

TEST(BrowseItem, AChildFreedOnItsOwnLeavesItsParent)
{
    TCountedItem::Alive = 0;
    auto root = std::make_unique<TCountedItem>();
    TCountedItem *a = TBrowseItem::CreateChild<TCountedItem>(*root);
    TBrowseItem::CreateChild<TCountedItem>(*root);
    // RemoveChild hands ownership back and clears the child's Parent, so the child can be freed on
    // its own.
    std::unique_ptr<TBrowseItem> taken = root->RemoveChild(a);
    ASSERT_EQ(taken.get(), a);
    EXPECT_EQ(a->Parent(), nullptr);
    EXPECT_EQ(root->ChildCount(), 1u);
    taken.reset();
    // Two remain: root and the second child created above.
    EXPECT_EQ(TCountedItem::Alive, 2);

    // freed directly while still listed: the parent forgets it
    TCountedItem *b = TBrowseItem::CreateChild<TCountedItem>(*root);
    // The destructor takes b out of root's list, so the later root.reset() does not free it a
    // second time; only the second child stays listed.
    delete b;
    EXPECT_EQ(root->ChildCount(), 1u);
    root.reset();
    EXPECT_EQ(TCountedItem::Alive, 0);
}

TEST(BrowseItem, SameAsNeedsTheSameClassAndFields)
{
    TBrowseItem a, b;
    TOtherItem other;
    EXPECT_TRUE(a.SameAs(b));
    EXPECT_FALSE(a.SameAs(other));
    EXPECT_FALSE(other.SameAs(a));
    const struct
    {
        const char *Name;
        std::function<void(TBrowseItem &)> Change;
    } changes[] = {
        {"Text1", [](TBrowseItem &i) { i.SetText1("x"); }},
        {"Text2", [](TBrowseItem &i) { i.SetText2("x"); }},
        {"Text3", [](TBrowseItem &i) { i.SetText3("x"); }},
        {"Title", [](TBrowseItem &i) { i.SetTitle("x"); }},
        {"IsGroup", [](TBrowseItem &i) { i.SetIsGroup(true); }},
        {"patient", [](TBrowseItem &i) { i.PatientInfo().RegisteredNumber = 3; }},
        {"parameter", [](TBrowseItem &i) { i.ParameterInfo().SetParameterName("HR"); }},
    };
    // Each field alone makes two items differ, and applying the same change to the other makes
    // them equal again.
    for (const auto &c : changes) {
        TBrowseItem x, y;
        c.Change(x);
        EXPECT_FALSE(x.SameAs(y)) << c.Name;
        c.Change(y);
        EXPECT_TRUE(x.SameAs(y)) << c.Name;
    }
}

TEST(BrowseItem, AssignsFieldsNotTheTree)
{
    TBrowseItem source;
    source.SetTitle("Bed 4");
    source.SetText1("1");
    source.SetText2("2");
    source.SetText3("3");
    source.SetIsGroup(true);
    source.PatientInfo().PatientText = "Doe";
    source.ParameterInfo().SetParameterName("HR");
    TBrowseItem::CreateChild<TBrowseItem>(source);
    TBrowseItem dest;
    // Copies the texts, the flag and both identities, but neither children nor parent. A
    // TUniquePatientInformation rejects a TBrowseItem source with EConvertError.
    dest.Assign(source);
    EXPECT_TRUE(dest.SameAs(source));
    EXPECT_EQ(dest.ChildCount(), 0u);
    EXPECT_EQ(dest.Parent(), nullptr);
    TUniquePatientInformation patient;
    EXPECT_THROW(patient.Assign(source), EConvertError);
}

TEST(BrowseItem, AdoptsChildrenAndIdentities)
{
    TBrowseItem item;
    auto first = std::make_unique<TUniquePatientInformation>();
    first->PatientText = "first";
    // An adopted patient identity replaces PatientInfo: the object itself is kept, and the second
    // one replaces the first.
    item.AddChild(std::move(first));
    auto second = std::make_unique<TUniquePatientInformation>();
    second->PatientText = "second";
    TUniquePatientInformation *kept = second.get();
    item.AddChild(std::move(second));
    EXPECT_EQ(&item.PatientInfo(), kept);
    EXPECT_EQ(item.PatientInfo().PatientText, "second");

    auto parameter = std::make_unique<TUniqueParameterInformation>();
    parameter->SetParameterName("SpO2");
    item.AddChild(std::move(parameter));
    EXPECT_EQ(item.ParameterInfo().ParameterName(), "SpO2");

    // A plain TBrowseItem is listed as a child without getting a parent; a class that is neither
    // an identity nor an item is discarded.
    item.AddChild(std::make_unique<TBrowseItem>());
    EXPECT_EQ(item.ChildCount(), 1u);
    EXPECT_EQ(item.Child(0)->Parent(), nullptr); // adopted as read
    item.AddChild(std::make_unique<TGlyph>());   // anything else is dropped
    EXPECT_EQ(item.ChildCount(), 1u);

    // an adopted child freed on its own leaves the list as well
    delete item.Child(0);
    EXPECT_EQ(item.ChildCount(), 0u);
}

TEST(BrowseItem, SavesOneFoldingWithItsIdentitiesOnly)
{
    TBrowseItem item;
    item.PatientInfo().PatientText = "Doe";
    item.ParameterInfo().SetParameterName("HR");
    for (int i = 0; i < 3; ++i)
        TBrowseItem::CreateChild<TBrowseItem>(item)->SetTitle("child");
    const Bytes patient = Written([&](TLumiWriter &w) { item.PatientInfo().Save(w); });
    const Bytes parameter = Written([&](TLumiWriter &w) { item.ParameterInfo().Save(w); });
    // The expected form: record type -18, then the byte count of both identities, then the patient
    // and parameter bytes. Children and texts are not written.
    Bytes expected;
    Int(expected, -18);
    Int(expected, static_cast<int32_t>(patient.size() + parameter.size()));
    expected.insert(expected.end(), patient.begin(), patient.end());
    expected.insert(expected.end(), parameter.begin(), parameter.end());
    EXPECT_EQ(Written([&](TLumiWriter &w) { item.Save(w); }), expected);
}

TEST(BrowseItem, ReadsBackItsIdentities)
{
    // The registry needs the KVL classes and a TBrowseItem prototype before the file can be read
    // back.
    TPrototypeRegistry registry;
    InitializeKVLClass(registry);
    registry.Register(std::make_unique<TBrowseItem>());
    TBrowseItem item;
    item.PatientInfo().Registered = 1;
    item.PatientInfo().RegisteredNumber = 12;
    item.ParameterInfo().SetParameterID("0401");
    const Bytes file = File([&](TLumiWriter &w) { item.Save(w); });
    ReadResult read = ReadObjects(file, registry);
    EXPECT_TRUE(read.ChecksumsOK);
    ASSERT_EQ(read.Objects.size(), 1u);
    auto *back = dynamic_cast<TBrowseItem *>(read.Objects[0].get());
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->SameAs(item));
}

TEST(BrowseItem, RegistryKeepsRegistrationOrder)
{
    InitializeBrowserItems(); // the kinds come first, as at start-up
    const std::size_t before = BrowseClasses().size();
    RegisterBrowseClass<TOtherItem>("TOtherItem");
    // A class without a constructor is not added, so only TOtherItem raises the count by one.
    RegisterBrowseClass(TBrowseItemClass{"no constructor", {}});
    ASSERT_EQ(BrowseClasses().size(), before + 1);
    EXPECT_EQ(BrowseClasses().back().Name, "TOtherItem");
    std::unique_ptr<TBrowseItem> made = BrowseClasses().back().Create();
    EXPECT_NE(dynamic_cast<TOtherItem *>(made.get()), nullptr);
}

TEST(BrowseItem, HasNeutralAnswers)
{
    TBrowseItem item;
    EXPECT_EQ(item.GetRecordType(), -18);
    EXPECT_EQ(item.GetCaption(), "");
    EXPECT_EQ(item.GetHint(), "");
    EXPECT_FALSE(item.IsWritable());
    EXPECT_FALSE(item.IsWritableFile());
    EXPECT_FALSE(item.DiskItemQuery1());
    EXPECT_FALSE(item.DiskItemQuery2());
    EXPECT_EQ(item.ImageIndex(), 0);
    EXPECT_EQ(item.ItemKind(), 0);
    EXPECT_NE(dynamic_cast<TBrowseItem *>(item.CreateNew().get()), nullptr);
}
