#include "framework/stream/Identity.h"
#include "framework/stream/LumiStreamParser.h"
#include "tests/stream/persist_support.h"

#include <gtest/gtest.h>

using namespace persist_test;

namespace {

// A persisted class with a record type of choice that keeps its children.
class TProbe : public TPersistIt
{
public:
    explicit TProbe(int32_t type = -100, int tag = 0) : type_(type), tag_(tag) {}
    int32_t GetRecordType() const override { return type_; }
    std::unique_ptr<TObject> CreateNew() const override
    {
        return std::make_unique<TProbe>(type_, tag_);
    }
    void AddChild(std::unique_ptr<TObject> child) override { Children.push_back(std::move(child)); }
    void EndRead() override { ++EndReads; }
    int Tag() const { return tag_; }
    std::vector<std::unique_ptr<TObject>> Children;
    int EndReads = 0;

private:
    int32_t type_;
    int tag_;
};

// Not persisted at all.
class TPlain : public TObject
{
};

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
    registry.SetRandom([&] {
        ++draws;
        return draw;
    });
    registry.Register(std::make_unique<TProbe>(-1, 1));
    registry.Register(std::make_unique<TPlain>()); // no interface: passed over
    registry.Register(std::make_unique<TProbe>(-3, 3));
    registry.Register(std::make_unique<TProbe>(-3, 4));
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
    EXPECT_EQ(Tags(registry), (std::vector<int>{1, 3, -1, 4}));
    EXPECT_EQ(dynamic_cast<TProbe *>(made.get())->Tag(), 3);
    registry.CreateByRecordType(-3);
    EXPECT_EQ(Tags(registry), (std::vector<int>{3, 1, -1, 4}));
    // the first registered of equal record types always wins
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dynamic_cast<TProbe *>(registry.CreateByRecordType(-3).get())->Tag(), 3);
}

TEST(PrototypeRegistry, ProgramRegistryHoldsTheIdentitiesFirst)
{
    TPrototypeRegistry &registry = PrototypeRegistry();
    if (registry.Count() == 0)
        InitializeKVLClass(registry);
    ASSERT_GE(registry.Count(), 2u);
    EXPECT_EQ(registry.Prototype(0)->ClassName(), "TUniquePatientInformation");
    EXPECT_EQ(registry.Prototype(1)->ClassName(), "TUniqueParameterInformation");
    EXPECT_NE(TLumiStreamParser::CreateByRecordType(-24), nullptr);
}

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
    parser.FoldingEnded(parser.Reader(), 0, true);
    EXPECT_EQ(parser.CurrentInterface(), nullptr);
    EXPECT_TRUE(parser.Results.empty());

    parser.PushObject(std::make_unique<TProbe>());
    EXPECT_NE(parser.CurrentInterface(), nullptr);
    parser.Clear();
    EXPECT_EQ(parser.Depth(), 0u);
    EXPECT_EQ(parser.CurrentInterface(), nullptr);
    EXPECT_THROW(parser.PushObject(std::make_unique<TPlain>()), Exception);
}

TEST(StreamParser, ReadsItsDescription)
{
    TLumiStreamParser parser;
    EXPECT_EQ(parser.GetRecordType(), -1);
    const Bytes file = File([](TLumiWriter &w) {
        w.WriteString(2019, "plot of bed 4");
        w.WriteInt(2020, 3);
    });
    TMemoryStream stream(file);
    TLumiReader reader;
    reader.Parse(stream, [&](int32_t type, TLumiReader &r) { parser.ReadTag(type, r); });
    EXPECT_EQ(parser.Description, "plot of bed 4");
    EXPECT_NE(dynamic_cast<TLumiStreamParser *>(parser.CreateNew().get()), nullptr);
}
