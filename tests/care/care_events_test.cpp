// The care-event model: record layouts, reading back through the prototype
// registry, equality, copies and the marks the visualizers draw.
#include "framework/care/CareBrowseItems.h"
#include "framework/care/CareEvents.h"
#include "framework/points/PointsU.h"
#include "framework/stream/Identity.h"
#include "tests/stream/persist_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace persist_test;

namespace {

// Builds the bytes of an expected folding: the record type, the content length as an int32, then
// the content. For example, Fold(-16, {}) is just the type and a length of 0.
Bytes Fold(int32_t type, const Bytes &content)
{
    Bytes b;
    Int(b, type);
    Int(b, static_cast<int32_t>(content.size()));
    b.insert(b.end(), content.begin(), content.end());
    return b;
}

// Wraps the Str helper so that string records become values that can be joined with operator+.
Bytes StrRec(int32_t type, const std::string &text)
{
    Bytes b;
    Str(b, type, text);
    return b;
}

// Takes the left side by value, so sums such as StrRec(...) + StrRec(...) grow a copy and leave
// their operands untouched.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Makes an event of class T with both texts set, ready to be moved into a TCareEventSet's Events.
template <class T> std::unique_ptr<T> Event(const std::string &t2012, const std::string &t2013)
{
    auto event = std::make_unique<T>();
    event->Text2012 = t2012;
    event->Text2013 = t2013;
    return event;
}

// The registry as the framework fills it: identities, points, care events.
struct CareRegistry : ::testing::Test
{
    // Each fixture test gets its own registry, filled in SetUp in the order the framework uses.
    TPrototypeRegistry registry;
    void SetUp() override
    {
        registry.SetRandom([] { return 0.0; });
        InitializeKVLClass(registry);
        InitializePointsU(registry);
        InitializeCareEvents(registry);
    }
    // What Save writes, in a file of its own, read back.
    template <class T> std::unique_ptr<T> RoundTrip(const TPersistIt &object, bool checksum)
    {
        // The checksum flag chooses whether File adds checksums. Either way, exactly one top-level
        // object must come back.
        ReadResult read =
            ReadObjects(File([&](TLumiWriter &w) { object.Save(w); }, checksum), registry);
        EXPECT_EQ(read.Objects.size(), 1u);
        if (read.Objects.size() != 1)
            return nullptr;
        auto *as = dynamic_cast<T *>(read.Objects[0].get());
        EXPECT_NE(as, nullptr) << read.Objects[0]->ClassName();
        if (!as)
            return nullptr;
        // Ownership moves out of the read result before the pointer is rewrapped as T. Without the
        // release, the object would be freed a second time when read goes out of scope.
        read.Objects[0].release();
        return std::unique_ptr<T>(as);
    }
};

// A category with an event set of three kinds of event, a text visualizer
// and two treatment targets.
struct TSample
{
    // The members are built in declaration order, so events already exists when category is handed
    // its address below. The category keeps that pointer rather than a copy, as EventSet()
    // returning &s.events later shows.
    TCareEventSet events;
    TTextCategoryVisualizer visualizer;
    TTreatmentTarget target1, target2;
    TCategory category{&events};

    TSample()
    {
        // One event of each kind: a simple event, a value event holding 2.5, and a custom value
        // event left at its default value.
        events.Events.push_back(Event<TSimpleCareEvent>("a", "Turned"));
        auto value = Event<TValueCareEvent>("b", "Fed");
        value->Value = 2.5;
        events.Events.push_back(std::move(value));
        events.Events.push_back(Event<TCustomValueCareEvent>("c", "Washed"));
        visualizer.Texts = {"one", "two", "three"};
        category.SetVisualizer(&visualizer);
        target1.TargetText = "skin";
        target2.TargetText = "lungs";
        // The category holds pointers to the sample's own targets, so changing target2 later
        // changes what the category compares.
        category.TreatmentTargets = {&target1, &target2};
        category.Text2006 = "Hygiene";
        category.Text2007 = "H";
        category.Flag2009 = true;
    }
};

} // namespace

TEST(CareEvents, RecordLayouts)
{
    TSample s;
    // The simple and the value event both write record type 0 and only their two strings; the
    // value 2.5 is not written. Only the custom value event has a type of its own, -5.
    const Bytes event = Fold(0, StrRec(2012, "a") + StrRec(2013, "Turned"));
    const Bytes valueEvent = Fold(0, StrRec(2012, "b") + StrRec(2013, "Fed"));
    const Bytes customEvent = Fold(-5, StrRec(2012, "c") + StrRec(2013, "Washed"));
    const Bytes set = Fold(-7, event + valueEvent + customEvent);
    const Bytes visualizer =
        Fold(-12, StrRec(2014, "one") + StrRec(2014, "two") + StrRec(2014, "three"));
    // Flag2009 is built by hand: the field number 2009, the int 1, then one byte holding the flag.
    // That byte is 1 here and 0 in the sub-category below.
    Bytes flag = {};
    Int(flag, 2009);
    Int(flag, 1);
    flag.push_back(1);
    // the targets write nothing
    const Bytes category =
        Fold(-6, StrRec(2006, "Hygiene") + StrRec(2007, "H") + flag + set + visualizer);
    EXPECT_EQ(Written([&](TLumiWriter &w) { s.category.Save(w); }), category);

    // options: the strings, then the sub-category or the options
    TOptionItem item;
    item.Text2001 = "x";
    item.Text2002 = "y";
    TCategory sub;
    // The sub-category is written as a nested folding after the option's two strings.
    item.SetSubCategory(&sub);
    Bytes subFlag = {};
    Int(subFlag, 2009);
    Int(subFlag, 1);
    subFlag.push_back(0);
    // With no event set and no visualizer, the sub-category is only its two empty texts and a
    // false flag.
    const Bytes subCategory = Fold(-6, StrRec(2006, "") + StrRec(2007, "") + subFlag);
    const Bytes option = Fold(-9, StrRec(2001, "x") + StrRec(2002, "y") + subCategory);
    EXPECT_EQ(Written([&](TLumiWriter &w) { item.Save(w); }), option);
    TCompositeOption composite;
    composite.Options.push_back(std::make_unique<TOptionItem>());
    composite.Options.push_back(std::make_unique<TCompositeOption>());
    // A composite writes its own 2001 and 2002 strings first, then each child in order: the option
    // as -9 and the inner composite as -14, each holding its empty strings.
    const Bytes empty = StrRec(2001, "") + StrRec(2002, "");
    EXPECT_EQ(Written([&](TLumiWriter &w) { composite.Save(w); }),
              Fold(-14, empty + Fold(-9, empty) + Fold(-14, empty)));

    // the default and symbol visualizers: an empty folding each
    EXPECT_EQ(Written([](TLumiWriter &w) { TDefaultCategoryVisualizer().Save(w); }), Fold(-16, {}));
    EXPECT_EQ(Written([](TLumiWriter &w) { TSymbolCategoryVisualizer().Save(w); }), Fold(-15, {}));
    // a category without event set and visualizer writes neither
    EXPECT_EQ(Written([&](TLumiWriter &w) { sub.Save(w); }), subCategory);
    // the abstract kinds name no record type and write nothing
    class TBareOption : public TAbstractOptionItem
    {
    };
    // A class derived straight from TAbstractOptionItem has no record type, so Save raises instead
    // of writing a folding.
    EXPECT_THROW(Written([](TLumiWriter &w) { TBareOption().Save(w); }), Exception);
}

// The bool parameter is the checksum flag. Each test runs once with checksums and once without,
// named Summed and Plain below.
class CareEventsRead : public CareRegistry, public ::testing::WithParamInterface<bool>
{
};

TEST_P(CareEventsRead, CategoryReadsBackWithItsSetAndVisualizer)
{
    TSample s;
    std::unique_ptr<TCategory> read = RoundTrip<TCategory>(s.category, GetParam());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Text2006, "Hygiene");
    EXPECT_EQ(read->Text2007, "H");
    EXPECT_TRUE(read->Flag2009);
    ASSERT_NE(read->EventSet(), nullptr);
    const auto &events = read->EventSet()->Events;
    ASSERT_EQ(events.size(), 3u);
    // every event of type 0 reads back as a simple event, without a value
    EXPECT_EQ(typeid(*events[0]), typeid(TSimpleCareEvent));
    // The value event wrote type 0, so it reads back as a simple event. Its texts survive, but the
    // value 2.5 is lost.
    EXPECT_EQ(typeid(*events[1]), typeid(TSimpleCareEvent));
    EXPECT_EQ(events[1]->Text2012, "b");
    EXPECT_EQ(events[1]->Text2013, "Fed");
    EXPECT_EQ(typeid(*events[2]), typeid(TCustomValueCareEvent));
    // The custom value event keeps its class, and its Value is the default 0 because no value was
    // written.
    EXPECT_EQ(static_cast<TValueCareEvent &>(*events[2]).Value, 0.0);
    auto *visualizer = dynamic_cast<TTextCategoryVisualizer *>(read->Visualizer());
    ASSERT_NE(visualizer, nullptr);
    EXPECT_EQ(visualizer->Texts, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_TRUE(read->TreatmentTargets.empty()) << "targets write nothing";
    // GetEventText takes an option index into the event set and answers that event's Text2013.
    EXPECT_EQ(read->GetEventText(2), "Washed");

    // the value category's value fields are not stored
    TValueCategory value;
    value.ValueText = "mg";
    value.ValueNumber = 4;
    // Only the base category fields are written, so ValueText and ValueNumber come back as "" and
    // 0.
    std::unique_ptr<TValueCategory> readValue = RoundTrip<TValueCategory>(value, GetParam());
    ASSERT_NE(readValue, nullptr);
    EXPECT_EQ(readValue->ValueText, "");
    EXPECT_EQ(readValue->ValueNumber, 0);
}

TEST_P(CareEventsRead, OptionsReadBackAsATree)
{
    TCompositeOption root;
    root.Text2001 = "root";
    auto item = std::make_unique<TOptionItem>();
    item->Text2002 = "leaf";
    TCategory sub;
    sub.Text2006 = "sub";
    item->SetSubCategory(&sub);
    root.Options.push_back(std::move(item));
    auto inner = std::make_unique<TCompositeOption>();
    inner->Options.push_back(std::make_unique<TOptionItem>());
    root.Options.push_back(std::move(inner));

    std::unique_ptr<TCompositeOption> read = RoundTrip<TCompositeOption>(root, GetParam());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Text2001, "root");
    ASSERT_EQ(read->Options.size(), 2u);
    auto *leaf = dynamic_cast<TOptionItem *>(read->Options[0].get());
    ASSERT_NE(leaf, nullptr);
    // Reading sets each option's Parent to the composite it was read into, at every level of the
    // tree.
    EXPECT_EQ(leaf->Parent, read.get());
    EXPECT_EQ(leaf->Text2002, "leaf");
    ASSERT_NE(leaf->SubCategory(), nullptr);
    EXPECT_EQ(leaf->SubCategory()->Text2006, "sub");
    auto *readInner = dynamic_cast<TCompositeOption *>(read->Options[1].get());
    ASSERT_NE(readInner, nullptr);
    ASSERT_EQ(readInner->Options.size(), 1u);
    EXPECT_EQ(readInner->Options[0]->Parent, readInner);
}

TEST_P(CareEventsRead, WhatTheClassesDoNotReadIsPassedOver)
{
    // The default visualizer is no prototype: it reads back as nothing,
    // and the category draws only its dot. A later event set and
    // visualizer replace the earlier ones (which their category frees);
    // objects a class does not take are freed too.
    const Bytes file = File(
        [](TLumiWriter &w) {
            w.BeginFolding(-6);
            w.WriteString(2006, "first");
            TCareEventSet one;
            one.Events.push_back(Event<TSimpleCareEvent>("1", "one"));
            one.Save(w);
            TSymbolCategoryVisualizer().Save(w);
            TCareEventSet two;
            two.Events.push_back(Event<TSimpleCareEvent>("2", "two"));
            two.Save(w);
            // TDefaultCategoryVisualizer has no prototype, so this folding yields nothing, and the
            // symbol visualizer written before it stays the category's visualizer.
            TDefaultCategoryVisualizer().Save(w);
            TUniquePatientInformation().Save(w); // no child a category takes
            w.WriteInt(2099, 5);                 // no field of a category
            // A known field after all the skipped records still lands in Text2007, which shows the
            // reader stays in step after passing over records.
            w.WriteString(2007, "still read");
            w.EndFolding();
            // A second top-level object: an event set whose string record and option item are both
            // passed over, which leaves the set empty.
            w.BeginFolding(-7);
            w.WriteString(2012, "a set skips its records");
            TOptionItem().Save(w); // no event
            w.EndFolding();
        },
        GetParam());
    ReadResult read = ReadObjects(file, registry);
    ASSERT_EQ(read.Objects.size(), 2u);
    auto *category = dynamic_cast<TCategory *>(read.Objects[0].get());
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(category->Text2007, "still read");
    ASSERT_NE(category->EventSet(), nullptr);
    ASSERT_EQ(category->EventSet()->Events.size(), 1u);
    // Set two replaced set one, so option index 0 now names the event "two".
    EXPECT_EQ(category->GetEventText(0), "two");
    EXPECT_NE(dynamic_cast<TSymbolCategoryVisualizer *>(category->Visualizer()), nullptr);
    auto *set = dynamic_cast<TCareEventSet *>(read.Objects[1].get());
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->Events.empty());

    // a category whose only visualizer was the default one
    const Bytes defaultOnly = File(
        [](TLumiWriter &w) {
            TCategory c;
            TDefaultCategoryVisualizer v;
            // The default visualizer is saved with the category, but it reads back as nothing, so
            // the read category has no visualizer.
            c.SetVisualizer(&v);
            c.Save(w);
        },
        GetParam());
    ReadResult second = ReadObjects(defaultOnly, registry);
    ASSERT_EQ(second.Objects.size(), 1u);
    auto *bare = dynamic_cast<TCategory *>(second.Objects[0].get());
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->Visualizer(), nullptr);
    TRecordingCanvas canvas;
    // Without a visualizer only the dot is drawn, a 2-pixel ellipse around (x, y): (10, 20) gives
    // 9,19,11,21. The option index and the size 8 draw nothing further.
    bare->DrawOption(3, {}, canvas, 10, 20, 8, clRed);
    EXPECT_EQ(canvas.Log(), (std::vector<std::string>{"Ellipse 9,19,11,21"}));
}

TEST_P(CareEventsRead, DeepNestingIsReadAndFreedWithoutRecursion)
{
    // Foldings nest to any depth: composites in composites, care groups in
    // care groups. Neither reading nor freeing them may use the stack per
    // level.
    constexpr size_t kDepth = 300000;
    struct TCase
    {
        const char *Name;
        int32_t Type;
        // the object nested in this one, or null
        std::function<const TObject *(const TObject &)> Inner;
    };
    const std::vector<TCase> cases{
        {"composite options", -14,
         [](const TObject &o) -> const TObject * {
             // The reference dynamic_cast throws if any level has the wrong class, so a wrong
             // class fails the test instead of ending the walk early.
             const auto &options = dynamic_cast<const TCompositeOption &>(o).Options;
             return options.empty() ? nullptr : options[0].get();
         }},
        {"care event files", -20,
         [](const TObject &o) -> const TObject * {
             const auto &item = dynamic_cast<const TBrowseItem &>(o);
             return item.ChildCount() == 0 ? nullptr : item.Child(0);
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // NestedFoldings gives kDepth foldings of c.Type, each inside the previous one. WriteData
        // copies them as they are into the body of the file.
        const Bytes nested = NestedFoldings(c.Type, kDepth, GetParam());
        ReadResult read = ReadObjects(
            File([&](TLumiWriter &w) { w.WriteData(nested.data(), int64_t(nested.size())); },
                 GetParam()),
            registry);
        // With the Summed parameter every checksum must verify; with Plain the result must still
        // report them as fine.
        EXPECT_TRUE(read.ChecksumsOK);
        ASSERT_EQ(read.Objects.size(), 1u);
        size_t depth = 0;
        // Follows the first child level by level until Inner answers null. The count equals kDepth
        // only if every level was read back.
        for (const TObject *o = read.Objects[0].get(); o; o = c.Inner(*o))
            ++depth;
        EXPECT_EQ(depth, kDepth);
        // Frees each tree inside its own traced case, so freeing is tested for both kinds of
        // nesting.
        read.Objects.clear();
    }
}

// Names the two instances by their checksum flag, so failures read as Summed or Plain rather than
// 1 or 0.
INSTANTIATE_TEST_SUITE_P(Checksums, CareEventsRead, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Summed" : "Plain"; });

TEST_F(CareRegistry, TheUnitRegistersItsPrototypesInOrder)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < registry.Count(); ++i)
        names.push_back(registry.Prototype(i)->ClassName());
    // The first three registered names are skipped, so only the names that follow them are
    // compared.
    const std::vector<std::string> care(names.begin() + 3, names.end());
    EXPECT_EQ(care, (std::vector<std::string>{"TCareEventSet",
                                              "TCategory",
                                              "TValueCategory",
                                              "TOptionItem",
                                              "TCompositeOption",
                                              "TSymbolCategoryVisualizer",
                                              "TSimpleCareEvent",
                                              "TValueCareEvent",
                                              "TCustomValueCareEvent",
                                              "TTextEvent",
                                              "TTextCategoryVisualizer",
                                              "TCategorySeries",
                                              "TCategoryPoint",
                                              "TCompositeCategoryPoint",
                                              "TCustomCategoryPoint",
                                              "TCareEventFile",
                                              "TCareEventCategory",
                                              "TManualEntries",
                                              "TManualEntry",
                                              "TTreatmentTarget"}));
    // The default visualizer is not registered, which is why it reads back as nothing.
    EXPECT_FALSE(registry.Holds("TDefaultCategoryVisualizer"));
    // Value events also write type 0, yet type 0 creates a simple event.
    EXPECT_EQ(typeid(*registry.CreateByRecordType(0)), typeid(TSimpleCareEvent));
}

TEST(CareEvents, SameAs)
{
    // Each case changes only b and names the field it touches. Same says whether the categories
    // must still compare equal.
    const struct
    {
        const char *Name;
        std::function<void(TSample &)> Change;
        bool Same;
    } cases[] = {
        {"unchanged", [](TSample &) {}, true},
        {"targets in another order",
         [](TSample &s) {
             // The same targets in a new order still match, so target order is not compared.
             s.category.TreatmentTargets = {&s.target2, &s.target1};
         },
         true},
        {"ExtraValue is not compared", [](TSample &s) { s.category.ExtraValue = 9; }, true},
        {"the visualizer is not compared", [](TSample &s) { s.category.SetVisualizer(nullptr); },
         true},
        {"Text2006", [](TSample &s) { s.category.Text2006 = "x"; }, false},
        {"Text2007", [](TSample &s) { s.category.Text2007 = "x"; }, false},
        {"MultipleOptions", [](TSample &s) { s.category.MultipleOptions = true; }, false},
        {"Flag2009", [](TSample &s) { s.category.Flag2009 = false; }, false},
        {"events in another order",
         [](TSample &s) { std::swap(s.events.Events[0], s.events.Events[2]); }, false},
        {"an event's value",
         [](TSample &s) { static_cast<TValueCareEvent &>(*s.events.Events[1]).Value = 3; }, false},
        {"an event's class",
         [](TSample &s) { s.events.Events[0] = Event<TTextEvent>("a", "Turned"); }, false},
        {"one event fewer", [](TSample &s) { s.events.Events.pop_back(); }, false},
        {"no event set", [](TSample &s) { s.category.SetEventSet(nullptr); }, false},
        {"a target's text", [](TSample &s) { s.target2.TargetText = "x"; }, false},
        {"one target fewer", [](TSample &s) { s.category.TreatmentTargets.pop_back(); }, false},
    };
    for (const auto &c : cases) {
        TSample a, b;
        c.Change(b);
        EXPECT_EQ(a.category.SameAs(b.category), c.Same) << c.Name;
        // SameAs is checked in both directions, because these cases must hold either way round.
        EXPECT_EQ(b.category.SameAs(a.category), c.Same) << c.Name;
    }

    // not one to one: both of {skin, skin} find skin in {skin, lungs}, but
    // not the other way round
    TSample twice, mixed;
    twice.category.TreatmentTargets = {&twice.target1, &twice.target1};
    // Each target of twice only has to find an equal text among mixed's targets. Both "skin"
    // entries find target1, while mixed's "lungs" finds nothing in twice.
    EXPECT_TRUE(twice.category.SameAs(mixed.category));
    EXPECT_FALSE(mixed.category.SameAs(twice.category));

    // a value category needs a value category with the same values
    TValueCategory v1, v2;
    TCategory plain;
    EXPECT_TRUE(v1.SameAs(v2));
    // A value category never equals a plain category, even with every shared field at its default.
    EXPECT_FALSE(v1.SameAs(plain));
    v2.ValueNumber = 1;
    EXPECT_FALSE(v1.SameAs(v2));
    v2.ValueNumber = 0;
    v2.ValueText = "x";
    EXPECT_FALSE(v1.SameAs(v2));

    // events and targets
    TTextEvent t1, t2;
    t2.EventText = "x";
    EXPECT_FALSE(t1.SameAs(t2));
    // Events of different classes differ even when all their fields hold defaults.
    EXPECT_FALSE(TSimpleCareEvent().SameAs(TValueCareEvent()));
    EXPECT_TRUE(TValueCareEvent().SameAs(TValueCareEvent()));
    TTreatmentTarget target;
    EXPECT_TRUE(target.SameAs(TTreatmentTarget()));
}

TEST(CareEvents, AssignCopiesWhatEachClassCopies)
{
    // an event set appends copies of the source's events to its own
    TSample s;
    TCareEventSet target;
    target.Events.push_back(Event<TTextEvent>("own", "1"));
    target.Events.push_back(Event<TSimpleCareEvent>("own", "2"));
    // Assign appends rather than replaces: 2 own events plus 3 copies makes 5, and indexes 2 to 4
    // hold the copies in source order.
    target.Assign(s.events);
    ASSERT_EQ(target.Events.size(), 5u);
    EXPECT_EQ(target.Events[0]->Text2012, "own");
    EXPECT_EQ(target.Events[1]->Text2013, "2");
    EXPECT_EQ(typeid(*target.Events[3]), typeid(TValueCareEvent));
    EXPECT_EQ(static_cast<TValueCareEvent &>(*target.Events[3]).Value, 2.5);
    EXPECT_TRUE(target.Events[4]->SameAs(*s.events.Events[2]));
    // The copy equals the source event but is a separate object, so the two sets never share an
    // event.
    EXPECT_NE(target.Events[4].get(), s.events.Events[2].get());
    // onto itself nothing changes, also when asked directly
    s.events.Assign(s.events);
    // Assigning onto itself must neither duplicate nor drop events, whether through Assign or
    // through AssignTo.
    s.events.AssignTo(s.events);
    EXPECT_EQ(s.events.Events.size(), 3u);

    // a category copies its fields, not its set, visualizer or targets
    TValueCategory source;
    source.ExtraValue = 7;
    source.Text2006 = "a";
    source.Text2007 = "b";
    source.MultipleOptions = true;
    source.Flag2009 = true;
    source.ValueText = "mg";
    source.ValueNumber = 3;
    TValueCategory copy;
    copy.Assign(source);
    EXPECT_EQ(copy.ExtraValue, 7);
    EXPECT_TRUE(copy.SameAs(source));
    // Assigning a value category into a plain category copies only the base fields. The category
    // keeps its event set, visualizer and both targets.
    s.category.Assign(source);
    EXPECT_EQ(s.category.Text2006, "a");
    EXPECT_EQ(s.category.EventSet(), &s.events);
    EXPECT_EQ(s.category.Visualizer(), &s.visualizer);
    EXPECT_EQ(s.category.TreatmentTargets.size(), 2u);

    // events: the texts and the value or text the target has room for
    TValueCareEvent value;
    value.Assign(*s.events.Events[1]);
    EXPECT_EQ(value.Value, 2.5);
    EXPECT_EQ(value.Text2013, "Fed");
    TTextEvent textual;
    textual.EventText = "kept";
    // The source is a value event with no EventText, so only the shared texts change and EventText
    // keeps "kept".
    textual.Assign(*s.events.Events[1]);
    EXPECT_EQ(textual.Text2013, "Fed");
    EXPECT_EQ(textual.EventText, "kept");

    // visualizers: only the text visualizer's texts
    TTextCategoryVisualizer texts;
    texts.Assign(s.visualizer);
    EXPECT_EQ(texts.Texts, s.visualizer.Texts);
    TSymbolCategoryVisualizer symbol;
    // A symbol visualizer accepts a text visualizer without raising, though it has no texts to
    // take.
    symbol.Assign(s.visualizer);
    TOptionItem a, b;
    b.Text2001 = "not copied";
    // An option item copies nothing from another option, so Text2001 stays empty.
    a.Assign(b);
    EXPECT_EQ(a.Text2001, "");

    // unrelated classes: options, visualizers, sets and categories raise;
    // events and targets leave them as they are
    TTreatmentTarget target1;
    target1.TargetText = "t";
    const struct
    {
        const char *Name;
        std::function<void()> Assign;
        bool Raises;
    } unrelated[] = {
        {"option to visualizer", [&] { symbol.Assign(a); }, true},
        {"visualizer to option", [&] { a.Assign(symbol); }, true},
        {"set to category", [&] { copy.Assign(s.events); }, true},
        {"category to set", [&] { target.Assign(source); }, true},
        {"event to target", [&] { target1.Assign(value); }, false},
        {"target to event", [&] { value.Assign(target1); }, false},
    };
    // Unrelated options, visualizers, sets and categories raise EConvertError. Events and targets
    // ignore the assignment instead.
    for (const auto &c : unrelated) {
        if (c.Raises)
            EXPECT_THROW(c.Assign(), EConvertError) << c.Name;
        else
            EXPECT_NO_THROW(c.Assign()) << c.Name;
    }
    // After the unrelated assignments ran, neither object changed.
    EXPECT_EQ(target1.TargetText, "t");
    EXPECT_EQ(value.Text2013, "Fed");
    TTreatmentTarget target2;
    target2.Assign(target1);
    EXPECT_EQ(target2.TargetText, "t");
}

TEST(CareEvents, EventTextsByOptionIndex)
{
    TSample s;
    EXPECT_EQ(s.category.GetEventText(0), "Turned");
    EXPECT_EQ(s.category.GetEventText(2), "Washed");
    // an index from a file may name no event
    for (int32_t index : {-1, 3, INT32_MAX, INT32_MIN})
        EXPECT_EQ(s.category.GetEventText(index), "") << index;
    TCategory none;
    // A category without an event set answers "" for every index.
    EXPECT_EQ(none.GetEventText(0), "");
}

TEST(CareEvents, DrawOptionDrawsADotAndTheMarks)
{
    TSample s;
    TDefaultCategoryVisualizer numbers;
    s.category.SetVisualizer(&numbers);
    s.category.MultipleOptions = true;
    TOptionSet options;
    // Three options are set. With MultipleOptions the marks come from this set, and the option
    // index passed to DrawOption is not drawn.
    options.set(1).set(4).set(200);
    TRecordingCanvas canvas; // 7 pixels a character, 13 a line
    s.category.DrawOption(0, options, canvas, 100, 50, 20, clBlue);
    // Mark k is centred at x + k * size and lifted by half a line. For '1' that gives 100 - 7/2 =
    // 97 and 50 - 13/2 = 44; '4' is centred at 120, giving 117; '200' is 21 wide and centred at
    // 140, giving 140 - 10 = 130.
    EXPECT_EQ(canvas.Log(),
              (std::vector<std::string>{"Ellipse 99,49,101,51", "TextOut 97,44 '1'",
                                        "TextOut 117,44 '4'", "TextOut 130,44 '200'"}));
    ASSERT_EQ(canvas.Calls().size(), 4u);
    EXPECT_EQ(canvas.Calls()[0].PenColor, clBlue);
    EXPECT_EQ(canvas.Calls()[1].FontColor, clBlue);
    EXPECT_EQ(canvas.Calls()[1].BrushStyle, TBrushStyle::bsClear);
    // Text is drawn with a clear brush, and the canvas brush is solid again once drawing ends.
    EXPECT_EQ(canvas.Brush.Style, TBrushStyle::bsSolid);

    // one option: the index alone
    canvas.ClearCalls();
    s.category.MultipleOptions = false;
    s.category.DrawOption(12, options, canvas, 10, 20, 20, clBlue);
    // With one option only the index is drawn: '12' is 14 wide, so its left edge is 10 - 7 = 3.
    EXPECT_EQ(canvas.Log(), (std::vector<std::string>{"Ellipse 9,19,11,21", "TextOut 3,14 '12'"}));

    // the symbol: a small circle whatever the option
    canvas.ClearCalls();
    TSymbolCategoryVisualizer symbol;
    symbol.Draw(7, canvas, 10, 20, 99, clGreen);
    // The symbol is a 6-pixel rounded square around (x, y), from 7,17 to 13,23 with corner size 9.
    // The option 7 and size 99 change nothing.
    EXPECT_EQ(canvas.Log(), (std::vector<std::string>{"RoundRect 7,17,13,23,9,9"}));
    EXPECT_EQ(canvas.Calls()[0].PenColor, clGreen);

    // texts from the corner, in a font of the mark size
    canvas.ClearCalls();
    s.visualizer.Draw(1, canvas, 10, 20, 12, clRed);
    EXPECT_EQ(canvas.Log(), (std::vector<std::string>{"TextOut 10,20 'two'"}));
    // The text visualizer draws Texts[option] with its top-left corner at (x, y). FontSize is set
    // to the negated mark size.
    EXPECT_EQ(canvas.Calls()[0].FontSize, -12);
    EXPECT_EQ(canvas.Calls()[0].FontColor, clRed);
    EXPECT_EQ(canvas.Calls()[0].BrushStyle, TBrushStyle::bsClear);
    EXPECT_THROW(s.visualizer.Draw(3, canvas, 0, 0, 12, clRed), Exception);
    // Only indexes 0 to 2 name a text in this sample, so 3 and -1 raise.
    EXPECT_THROW(s.visualizer.Draw(-1, canvas, 0, 0, 12, clRed), Exception);

    // marks far off the canvas stay in the pixel range
    canvas.ClearCalls();
    s.category.MultipleOptions = true;
    s.category.SetVisualizer(&symbol);
    // Calls()[3] is the rounded square for the third option. Its centre x + 2 * size would
    // overflow, so it is held at INT32_MAX before the 3-pixel offset, and y - 3 is held at
    // INT32_MIN.
    s.category.DrawOption(0, options, canvas, INT32_MAX, INT32_MIN, INT32_MAX, clRed);
    ASSERT_EQ(canvas.Calls().size(), 4u);
    EXPECT_EQ(canvas.Calls()[3].Args[0], INT32_MAX - 3);
    EXPECT_EQ(canvas.Calls()[3].Args[1], INT32_MIN);
}
