// Care events in save files: the loader's rows for event sets, categories
// and category series, and the prototypes the framework registers.
#include "save_support.h"

#include "framework/care/CareEvents.h"
#include "framework/plot/Axis.h"
#include "framework/plot/LineSerie.h"
#include "framework/stream/LumiStreamParser.h"
#include "framework/stream/LumiWriter.h"
#include "framework/stream/Stream.h"

using namespace save_test;

namespace {

template <class T> T *ObjectAt(const TSaveItNew &save, size_t i)
{
    return i < save.Objects().size() ? dynamic_cast<T *>(save.Objects()[i].get()) : nullptr;
}

// A whole file: header, file kind 1, content, end of header.
template <class F> Bytes Written(F content, bool checksum)
{
    TMemoryStream stream;
    TLumiWriter w;
    w.SetUseChecksum(checksum);
    w.SetStream(&stream);
    w.WriteHeader();
    w.BeginFolding(3);
    w.WriteInt(2, ftData);
    w.EndFolding();
    content(w);
    w.EndHeader();
    w.SetStream(nullptr);
    return stream.Bytes();
}

void SaveEventSet(TLumiWriter &w)
{
    TCareEventSet set;
    auto event = std::make_unique<TSimpleCareEvent>();
    event->Text2013 = "Turned";
    set.Events.push_back(std::move(event));
    set.Save(w);
}

void SaveCategory(TLumiWriter &w)
{
    TCareEventSet set;
    set.Events.push_back(std::make_unique<TSimpleCareEvent>());
    TSymbolCategoryVisualizer symbol;
    TCategory category(&set);
    category.Text2006 = "Hygiene";
    category.SetVisualizer(&symbol);
    category.Save(w);
}

} // namespace

class CareLoaderTest : public SaveFileTest, public ::testing::WithParamInterface<bool>
{
protected:
    template <class F> void Load(TSaveItNew &save, F content)
    {
        save.FileName = Path("care.dat");
        WriteFile(save.FileName, Written(content, GetParam()));
        save.ForgetLoadedFile();
        save.LoadFile();
    }
};

TEST_P(CareLoaderTest, EventSetsAndCategoriesAreReadPastAndTheirSurroundingsStay)
{
    // At file level and inside a serie: an event set is read into a set
    // that is dropped, a category goes to the current object (a serie
    // skips it, at file level there is none); what follows still loads.
    TSaveItNew save;
    Load(save, [](TLumiWriter &w) {
        SaveEventSet(w);
        SaveCategory(w);
        w.BeginFolding(4);
        w.WriteString(11, "before");
        SaveEventSet(w);
        SaveCategory(w);
        w.WriteInt(16, 0x123456);
        w.EndFolding();
        TAxis(nullptr, {0, 0}, {1, 0}).Save(w);
    });
    EXPECT_TRUE(save.Reader().AllChecksumsOK());
    ASSERT_EQ(save.Objects().size(), 2u);
    auto *serie = ObjectAt<TSerie>(save, 0);
    ASSERT_NE(serie, nullptr);
    EXPECT_EQ(serie->Caption(), "before");
    EXPECT_EQ(serie->GetColor(), 0x123456);
    EXPECT_NE(ObjectAt<TAxis>(save, 1), nullptr);
    EXPECT_EQ(save.HorizontalAxes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Checksums, CareLoaderTest, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Summed" : "Plain"; });

// The test entry point has run the initialisation already.
TEST(CarePrototypes, RegisteredAfterThePoints)
{
    const TPrototypeRegistry &registry = PrototypeRegistry();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < registry.Count(); ++i)
        names.push_back(registry.Prototype(i)->ClassName());
    const auto point = std::find(names.begin(), names.end(), "TXYPoint");
    ASSERT_NE(point, names.end());
    ASSERT_GT(names.end() - point, 1);
    EXPECT_EQ(point[1], "TCareEventSet");
    EXPECT_EQ(names.back(), "TTreatmentTarget");
}
