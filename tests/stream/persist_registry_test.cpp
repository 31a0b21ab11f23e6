/*
 * Tests the prototype registry, which makes persisted objects from record types by copying a
 * registered prototype, and the stream parser, which reads a record file into trees of those
 * objects. TProbe stands in for a persisted class: CreateNew copies its record type and tag, it
 * keeps offered children, counts EndRead calls and live instances, and logs the tags of the
 * records it reads; TChildless drops what it is offered. The registry tests pin down first-match
 * creation and the rare random move of a hit one slot forward. The GenericReader tests run on
 * files with and without checksums. They cover which records open objects, which go to the current
 * object, unknown foldings, dropped children and the OnObjectCreated hook.
 */
#include "framework/stream/Identity.h"
#include "framework/stream/LumiStreamParser.h"
#include "tests/stream/persist_support.h"

#include <gtest/gtest.h>

using namespace persist_test;

namespace {

// A persisted class with a record type of choice that keeps its children
// and notes the records it is offered. Record 159 opens a folding of its
// own that the reader's loop is left to end, as a help line's does.
class TProbe : public TPersistIt
{
public:
    // Alive counts every TProbe and TChildless in existence, so tests can check that objects the
    // reader discards are destroyed.
    explicit TProbe(int32_t type = -100, int tag = 0) : type_(type), tag_(tag) { ++Alive; }
    ~TProbe() override { --Alive; }
    int32_t GetRecordType() const override { return type_; }
    // The registry makes new objects through this. The copy keeps the tag, so a test can tell
    // which of two prototypes of the same type was used.
    std::unique_ptr<TObject> CreateNew() const override
    {
        return std::make_unique<TProbe>(type_, tag_);
    }
    void AddChild(std::unique_ptr<TObject> child) override { Children.push_back(std::move(child)); }
    void EndRead() override { ++EndReads; }
    void ReadTag(int32_t tag, TLumiReader &reader) override
    {
        Tags.push_back(tag);
        // Other records are consumed with Skip. A folding begun for 159 is closed by the reader at
        // its end, not by this class.
        if (tag == 159)
            reader.BeginFolding(159);
        else
            reader.Skip();
    }
    int Tag() const { return tag_; }
    std::vector<std::unique_ptr<TObject>> Children;
    std::vector<int32_t> Tags;
    int EndReads = 0;
    // Shared by all instances of both classes; tests reset it before counting.
    static inline int Alive = 0;

private:
    int32_t type_;
    int tag_;
};

// Takes no children: what it is offered is freed.
class TChildless : public TProbe
{
public:
    using TProbe::TProbe;
    std::unique_ptr<TObject> CreateNew() const override
    {
        // Makes a TChildless, so objects read from this prototype also drop their children; the
        // tag falls back to 0.
        return std::make_unique<TChildless>(GetRecordType());
    }
    void AddChild(std::unique_ptr<TObject>) override {}
};

// Not persisted at all.
class TPlain : public TObject
{
};

// Lists each registry slot's tag in order, with -1 for a prototype that is not a TProbe, so tests
// can see how hits reorder the registry.
std::vector<int> Tags(const TPrototypeRegistry &registry)
{
    std::vector<int> tags;
    for (std::size_t i = 0; i < registry.Count(); ++i) {
        const auto *probe = dynamic_cast<const TProbe *>(registry.Prototype(i));
        tags.push_back(probe ? probe->Tag() : -1);
    }
    return tags;
}

} // namespace

TEST(PrototypeRegistry, CreatesFromTheFirstMatch)
{
    TPrototypeRegistry registry;
    // Registers the identity classes. Each made object is a fresh one, as the empty parameter name
    // shows, and an unregistered type gives null.
    InitializeKVLClass(registry);
    std::unique_ptr<TObject> parameter = registry.CreateByRecordType(-24);
    std::unique_ptr<TObject> patient = registry.CreateByRecordType(-23);
    auto *p = dynamic_cast<TUniqueParameterInformation *>(parameter.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ParameterName(), "");
    EXPECT_NE(dynamic_cast<TUniquePatientInformation *>(patient.get()), nullptr);
    EXPECT_EQ(registry.CreateByRecordType(-99), nullptr);
}

TEST(PrototypeRegistry, MovesAHitForwardRarely)
{
    TPrototypeRegistry registry;
    double draw = 0;
    int draws = 0;
    // Replacing the random source with one that returns draw and counts its calls makes the
    // move-forward rule deterministic.
    registry.SetRandom([&] {
        ++draws;
        return draw;
    });
    registry.Register(std::make_unique<TProbe>(-1, 1));
    registry.Register(std::make_unique<TPlain>()); // no interface: passed over
    registry.Register(std::make_unique<TProbe>(-3, 3));
    registry.Register(std::make_unique<TProbe>(-3, 4));
    // A null prototype is not stored, while TPlain takes a slot that Tags shows as -1. Five
    // registrations therefore leave four slots.
    registry.Register(nullptr);
    EXPECT_EQ(registry.Count(), 4u);

    // first position: never reordered, no draw
    draw = 0.9995;
    ASSERT_NE(registry.CreateByRecordType(-1), nullptr);
    EXPECT_EQ(draws, 0);
    EXPECT_EQ(Tags(registry), (std::vector<int>{1, -1, 3, 4}));

    // a miss changes nothing
    EXPECT_EQ(registry.CreateByRecordType(-7), nullptr);
    EXPECT_EQ(Tags(registry), (std::vector<int>{1, -1, 3, 4}));

    // at most 0.999: stays
    draw = 0.999;
    registry.CreateByRecordType(-3);
    EXPECT_EQ(Tags(registry), (std::vector<int>{1, -1, 3, 4}));

    // above: one place forward
    draw = 0.9995;
    std::unique_ptr<TObject> made = registry.CreateByRecordType(-3);
    // 0.9995 swaps tag 3 from slot 2 with the TPlain in slot 1.
    EXPECT_EQ(Tags(registry), (std::vector<int>{1, 3, -1, 4}));
    // The object made is a copy of the matched prototype.
    EXPECT_EQ(dynamic_cast<TProbe *>(made.get())->Tag(), 3);
    registry.CreateByRecordType(-3);
    // The next hit moves tag 3 from slot 1 past tag 1 into slot 0.
    EXPECT_EQ(Tags(registry), (std::vector<int>{3, 1, -1, 4}));
    // the first registered of equal record types always wins
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dynamic_cast<TProbe *>(registry.CreateByRecordType(-3).get())->Tag(), 3);
}

TEST(PrototypeRegistry, ProgramRegistryHoldsTheIdentitiesFirst)
{
    // The program-wide registry outlives each test, so it is filled only if no earlier test did.
    // The identity classes must occupy the first two slots, and the parser's static
    // CreateByRecordType must make -24.
    TPrototypeRegistry &registry = PrototypeRegistry();
    if (registry.Count() == 0)
        InitializeKVLClass(registry);
    ASSERT_GE(registry.Count(), 2u);
    EXPECT_EQ(registry.Prototype(0)->ClassName(), "TUniquePatientInformation");
    EXPECT_EQ(registry.Prototype(1)->ClassName(), "TUniqueParameterInformation");
    EXPECT_NE(TLumiStreamParser::CreateByRecordType(-24), nullptr);
}

// A TPersistIt overriding nothing: GetRecordType throws the framework exception, CreateNew gives
// null, AddChild drops the child and Save writes no bytes.
TEST(PersistIt, HasNeutralDefaults)
{
    class TBare : public TPersistIt
    {
    };
    TBare bare;
    try {
        bare.GetRecordType();
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Exception:RecordType not implemented for this class. jhdsa783241");
    }
    EXPECT_EQ(bare.CreateNew(), nullptr);
    bare.AddChild(std::make_unique<TProbe>()); // freed, not kept
    EXPECT_TRUE(Written([&](TLumiWriter &w) { bare.Save(w); }).empty());
}

// The -100 object takes the -101 object as its child, and that one takes the parameter information
// written by Save. The int record 5 goes to the outer object's ReadTag, and a second top-level
// -101 folding becomes the second result.
TEST(StreamParser, AssemblesNestedObjects)
{
    TPrototypeRegistry registry;
    registry.Register(std::make_unique<TProbe>(-100));
    registry.Register(std::make_unique<TProbe>(-101));
    InitializeKVLClass(registry);
    const Bytes file = File([](TLumiWriter &w) {
        w.BeginFolding(-100);
        w.BeginFolding(-101);
        TUniqueParameterInformation p;
        p.SetParameterName("HR");
        p.Save(w);
        w.EndFolding();
        w.WriteInt(5, 1);
        w.EndFolding();
        w.BeginFolding(-101);
        w.EndFolding();
    });
    ReadResult read = ReadObjects(file, registry);
    EXPECT_TRUE(read.ChecksumsOK);
    ASSERT_EQ(read.Objects.size(), 2u);
    auto *outer = dynamic_cast<TProbe *>(read.Objects[0].get());
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->GetRecordType(), -100);
    // EndRead runs once, when the outer object's folding ends.
    EXPECT_EQ(outer->EndReads, 1);
    ASSERT_EQ(outer->Children.size(), 1u);
    auto *inner = dynamic_cast<TProbe *>(outer->Children[0].get());
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(inner->Children.size(), 1u);
    auto *p = dynamic_cast<TUniqueParameterInformation *>(inner->Children[0].get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ParameterName(), "HR");
    EXPECT_EQ(dynamic_cast<TProbe *>(read.Objects[1].get())->GetRecordType(), -101);
}

TEST(StreamParser, FoldingEndWithEmptyStackOnlyDropsTheCurrent)
{
    TLumiStreamParser parser;
    // The arguments are the reader, a stored checksum byte and whether it matched. With nothing
    // pushed, the call only clears the current object and adds no result.
    parser.FoldingEnded(parser.Reader(), 0, true);
    EXPECT_EQ(parser.CurrentInterface(), nullptr);
    EXPECT_TRUE(parser.Results.empty());

    parser.PushObject(std::make_unique<TProbe>());
    EXPECT_NE(parser.CurrentInterface(), nullptr);
    // Clear empties the stack, after which the parser has no current object.
    parser.Clear();
    EXPECT_EQ(parser.Depth(), 0u);
    EXPECT_EQ(parser.CurrentInterface(), nullptr);
    // An object without the persistence interface cannot be pushed.
    EXPECT_THROW(parser.PushObject(std::make_unique<TPlain>()), Exception);
}

TEST(StreamParser, ReadsItsDescription)
{
    TLumiStreamParser parser;
    // The parser is itself a persisted class with record type -1.
    EXPECT_EQ(parser.GetRecordType(), -1);
    const Bytes file = File([](TLumiWriter &w) {
        w.WriteString(2019, "plot of bed 4");
        w.WriteInt(2020, 3);
    });
    TMemoryStream stream(file);
    TLumiReader reader;
    // Records are fed straight to the parser's ReadTag as the handler, outside any folding. Record
    // 2019 sets Description, and record 2020 is read without disturbing it.
    reader.Parse(stream, [&](int32_t type, TLumiReader &r) { parser.ReadTag(type, r); });
    EXPECT_EQ(parser.Description, "plot of bed 4");
    // CreateNew makes another parser.
    EXPECT_NE(dynamic_cast<TLumiStreamParser *>(parser.CreateNew().get()), nullptr);
}

namespace {

TProbe *ProbeAt(const ReadResult &read, std::size_t i)
{
    // Null for an index past the end as well as for a result that is not a TProbe, so ASSERT_NE
    // guards each access.
    return i < read.Objects.size() ? dynamic_cast<TProbe *>(read.Objects[i].get()) : nullptr;
}

} // namespace

// The generic reader on files with and without checksums: without them
// every group end is reported as a folding end.
class GenericReader : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // Draws of 0.0 never exceed 0.999, so hits never reorder the registry in these tests.
        registry.SetRandom([] { return 0.0; });
        registry.Register(std::make_unique<TProbe>(-100));
        // TChildless drops what it is offered, so tests can see discarded children being freed.
        registry.Register(std::make_unique<TChildless>(-101));
        // a prototype of a positive type is never made from a record
        registry.Register(std::make_unique<TProbe>(22));
    }
    template <class F> ReadResult Read(F content)
    {
        // GetParam picks whether the file is written with checksums.
        return ReadObjects(File(content, GetParam()), registry);
    }
    TPrototypeRegistry registry;
};

TEST_P(GenericReader, PositiveTypesAreRecordsOfTheCurrentObject)
{
    // Inside the -100 folding, the group of type 22 and the int 5 both reach ReadTag. Neither
    // makes a child, although a prototype of type 22 is registered.
    ReadResult read = Read([](TLumiWriter &w) {
        w.WriteInt(22, 1); // at file level: no object takes it
        w.BeginFolding(-100);
        w.BeginGroup(22);
        w.WriteData("12345678", 8);
        w.EndGroup();
        w.WriteInt(5, 7);
        w.EndFolding();
    });
    ASSERT_EQ(read.Objects.size(), 1u);
    TProbe *probe = ProbeAt(read, 0);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->GetRecordType(), -100);
    EXPECT_EQ(probe->Tags, (std::vector<int32_t>{22, 5}));
    EXPECT_TRUE(probe->Children.empty());
}

TEST_P(GenericReader, AFoldingOpenedByAReadTagLeavesTheObjectOpen)
{
    // Record 159 opens its folding from inside ReadTag, so that folding's end must not close the
    // -100 object. The -100 folding inside it becomes the outer object's child, 160 and 5 still
    // reach the outer object, and 6 reaches none.
    ReadResult read = Read([](TLumiWriter &w) {
        w.BeginFolding(-100);
        w.BeginFolding(159);
        w.WriteInt(160, 1);
        w.BeginFolding(-100); // an object inside the record's folding
        w.EndFolding();
        w.EndFolding();
        w.WriteInt(5, 2); // still the outer object's
        w.EndFolding();
        w.WriteInt(6, 3); // no object open any more
    });
    ASSERT_EQ(read.Objects.size(), 1u);
    TProbe *probe = ProbeAt(read, 0);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->Tags, (std::vector<int32_t>{159, 160, 5}));
    EXPECT_EQ(probe->EndReads, 1);
    ASSERT_EQ(probe->Children.size(), 1u);
    EXPECT_NE(dynamic_cast<TProbe *>(probe->Children[0].get()), nullptr);
}

TEST_P(GenericReader, UnknownFoldingsAreSkippedAndIgnoredChildrenFreed)
{
    TProbe::Alive = 0;
    {
        // The -55 folding is skipped with everything in it, so no object appears for its -100. The
        // -101 TChildless is then offered a -100 holding another -100, and dropping it must free
        // both.
        ReadResult read = Read([](TLumiWriter &w) {
            w.BeginFolding(-55); // no prototype: skipped whole
            w.BeginFolding(-100);
            w.EndFolding();
            w.WriteInt(5, 1);
            w.EndFolding();
            w.BeginFolding(-101);
            w.BeginFolding(-100); // offered to a parent that keeps nothing
            w.BeginFolding(-100);
            w.EndFolding();
            w.EndFolding();
            w.WriteInt(7, 1);
            w.EndFolding();
            w.BeginFolding(-100);
            w.EndFolding();
        });
        // Only the TChildless and the last -100 are results, so those two are all that stay alive
        // until read goes out of scope.
        ASSERT_EQ(read.Objects.size(), 2u);
        TProbe *childless = ProbeAt(read, 0);
        ASSERT_NE(childless, nullptr);
        EXPECT_EQ(childless->GetRecordType(), -101);
        EXPECT_EQ(childless->Tags, (std::vector<int32_t>{7}));
        EXPECT_EQ(ProbeAt(read, 1)->GetRecordType(), -100);
        EXPECT_EQ(TProbe::Alive, 2) << "the ignored child and its child are freed";
    }
    EXPECT_EQ(TProbe::Alive, 0);
}

TEST_P(GenericReader, CreatedObjectsMayBeReplacedOrRefused)
{
    // OnObjectCreated sees each new object before it is read. The first -100 is swapped for a -200
    // TProbe that reads record 5. The second is reset, so its folding with record 6 is passed
    // over. The -101 is kept, giving three calls and two results.
    const Bytes file = File(
        [](TLumiWriter &w) {
            w.BeginFolding(-100);
            w.WriteInt(5, 1);
            w.EndFolding();
            w.BeginFolding(-100);
            w.WriteInt(6, 1);
            w.EndFolding();
            w.BeginFolding(-101);
            w.EndFolding();
        },
        GetParam());
    TMemoryStream stream(file);
    TLumiStreamParser parser;
    parser.SetRegistry(&registry);
    int created = 0;
    parser.OnObjectCreated = [&](TObject *sender, std::unique_ptr<TObject> &object) {
        EXPECT_EQ(sender, &parser);
        ++created;
        if (created == 1)
            object = std::make_unique<TProbe>(-200); // read in its place
        else if (created == 2)
            object.reset(); // the folding is passed over
    };
    parser.Parse(stream);
    EXPECT_EQ(created, 3);
    ASSERT_EQ(parser.Results.size(), 2u);
    auto *first = dynamic_cast<TProbe *>(parser.Results[0].get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetRecordType(), -200);
    EXPECT_EQ(first->Tags, (std::vector<int32_t>{5}));
    EXPECT_EQ(dynamic_cast<TProbe *>(parser.Results[1].get())->GetRecordType(), -101);

    // one that answers no interface is refused, and nothing is kept
    TMemoryStream again(file);
    parser.OnObjectCreated = [](TObject *, std::unique_ptr<TObject> &object) {
        object = std::make_unique<TPlain>();
    };
    try {
        parser.Parse(again);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Exception:Could not get Interface. daiu873");
    }
    // Results held two objects from the previous parse, so the empty list shows the failed parse
    // started afresh and kept nothing it built.
    EXPECT_EQ(parser.Depth(), 0u);
    EXPECT_TRUE(parser.Results.empty());
}

// Every GenericReader test runs twice: named Summed with checksums and Plain without.
INSTANTIATE_TEST_SUITE_P(Checksums, GenericReader, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Summed" : "Plain"; });
