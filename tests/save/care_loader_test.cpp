// Care events in save files: the loader's rows for event sets, categories
// and category series, and the prototypes the framework registers.
#include "save_support.h"

#include "framework/care/CareEvents.h"
#include "framework/care/CategorySeries.h"
#include "framework/plot/Axis.h"
#include "framework/plot/HelpLines.h"
#include "framework/plot/LineSerie.h"
#include "framework/stream/LumiStreamParser.h"
#include "framework/stream/LumiWriter.h"
#include "framework/stream/Stream.h"
#include "tests/stream/persist_support.h"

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
    set.Events.push_back(std::make_unique<TSimpleCareEvent>());
    set.Events.back()->Text2013 = "Fed";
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

TEST_P(CareLoaderTest, CategorySerieIsReadWholeAndTakesTheFilesAxes)
{
    // Axes X0, X1, Y0; a category serie on X1 (its Y number is out of
    // range: Y0), then a line serie with a category serie inside it.
    auto categorySerie = [](TLumiWriter &w, int32_t xAxis) {
        w.BeginFolding(-13);
        SaveCategory(w);
        w.WriteInt(12, xAxis);
        w.WriteInt(13, 9);
        w.WriteString(11, "Hygiene");
        TCategoryPoint point(45000.5, 1);
        point.Save(w);
        w.EndFolding();
    };
    TSaveItNew save;
    Load(save, [&](TLumiWriter &w) {
        TAxis(nullptr, {0, 0}, {1, 0}).Save(w);
        TAxis(nullptr, {0, 0}, {1, 0}).Save(w);
        TAxis(nullptr, {0, 0}, {0, 1}).Save(w);
        categorySerie(w, 1);
        w.BeginFolding(4);
        w.WriteString(11, "outer");
        categorySerie(w, 0);
        w.WriteInt(16, 0x00FF00); // the outer serie's again
        w.EndFolding();
    });
    EXPECT_TRUE(save.Reader().AllChecksumsOK());
    ASSERT_EQ(save.Objects().size(), 6u);
    ASSERT_EQ(save.HorizontalAxes().size(), 2u);
    ASSERT_EQ(save.VerticalAxes().size(), 1u);
    auto *first = ObjectAt<TCategorySeries>(save, 3);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Caption(), "Hygiene");
    EXPECT_EQ(first->UseXAxis(), save.HorizontalAxes()[1]);
    EXPECT_EQ(first->UseYAxis(), save.VerticalAxes()[0]);
    EXPECT_NE(first->DataSet()->ParameterInfo(), nullptr) << "as every serie of a file";
    ASSERT_EQ(first->DataSet()->Count(), 1u);
    EXPECT_NE(dynamic_cast<TCategoryPoint *>(first->DataSet()->Items(0)), nullptr);
    // the event set inside is the category's, not one the loader drops
    ASSERT_NE(first->Category(), nullptr);
    EXPECT_EQ(first->Category()->Text2006, "Hygiene");
    EXPECT_EQ(first->Category()->GetEventText(1), "Fed");
    EXPECT_NE(first->Category()->Visualizer(), nullptr);

    // the inner one joins the objects after the serie around it, which
    // goes on reading its own records when the inner folding ends
    auto *outer = ObjectAt<TSerie>(save, 4);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->Caption(), "outer");
    EXPECT_EQ(outer->GetColor(), 0x00FF00);
    auto *inner = ObjectAt<TCategorySeries>(save, 5);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->UseXAxis(), save.HorizontalAxes()[0]);
    EXPECT_NE(inner->Category(), nullptr);
}

TEST_P(CareLoaderTest, ADamagedRecordKeepsTheCategorySerieWithWhatWasReadBefore)
{
    // As every serie, it joins the objects when its folding is entered.
    TSaveItNew save;
    auto damaged = [](TLumiWriter &w) {
        TAxis(nullptr, {0, 0}, {1, 0}).Save(w);
        w.BeginFolding(-13);
        SaveCategory(w);
        w.WriteString(11, "before");
        TCategoryPoint(45000.5, 1).Save(w);
        w.BeginGroup(2015);
        w.WriteData("short", 5);
        w.EndGroup();
        TCategoryPoint(45001.5, 0).Save(w);
        w.EndFolding();
    };
    EXPECT_THROW(Load(save, damaged), Exception);
    ASSERT_EQ(save.Objects().size(), 2u);
    auto *kept = ObjectAt<TCategorySeries>(save, 1);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Caption(), "before");
    ASSERT_NE(kept->Category(), nullptr);
    EXPECT_EQ(kept->Category()->GetEventText(1), "Fed");
    ASSERT_EQ(kept->DataSet()->Count(), 1u);
    EXPECT_EQ(kept->DataSet()->Items(0)->XValue, 45000.5);

    // the next load starts afresh
    Load(save, [](TLumiWriter &w) {
        w.BeginFolding(-13);
        w.WriteString(11, "whole");
        w.EndFolding();
        TAxis(nullptr, {0, 0}, {1, 0}).Save(w);
    });
    ASSERT_EQ(save.Objects().size(), 2u);
    auto *serie = ObjectAt<TCategorySeries>(save, 0);
    ASSERT_NE(serie, nullptr);
    EXPECT_EQ(serie->Caption(), "whole");
    EXPECT_NE(ObjectAt<TAxis>(save, 1), nullptr);
}

TEST_P(CareLoaderTest, DeeplyNestedOptionsInACategorySerieArePassedOver)
{
    // What the serie does not take is freed, without a stack frame per
    // level; the serie's own records around it still load.
    const Bytes nested = persist_test::NestedFoldings(-14, 300000, GetParam());
    TSaveItNew save;
    Load(save, [&](TLumiWriter &w) {
        w.BeginFolding(-13);
        w.WriteString(11, "deep");
        w.WriteData(nested.data(), static_cast<int64_t>(nested.size()));
        TCategoryPoint(45000.5, 1).Save(w);
        w.EndFolding();
        TAxis(nullptr, {0, 0}, {1, 0}).Save(w);
    });
    EXPECT_TRUE(save.Reader().AllChecksumsOK());
    ASSERT_EQ(save.Objects().size(), 2u);
    auto *serie = ObjectAt<TCategorySeries>(save, 0);
    ASSERT_NE(serie, nullptr);
    EXPECT_EQ(serie->Caption(), "deep");
    EXPECT_EQ(serie->DataSet()->Count(), 1u);
    EXPECT_NE(ObjectAt<TAxis>(save, 1), nullptr);
}

TEST_P(CareLoaderTest, QuickSavedCategorySerieKeepsItsCategory)
{
    TCareEventSet set;
    set.Events.push_back(std::make_unique<TSimpleCareEvent>());
    set.Events.back()->Text2013 = "Turned";
    TCategory category(&set);
    TCategorySeries serie;
    serie.SetCategory(&category);
    serie.SetCaption("quick");
    serie.AddPoint(std::make_unique<TCategoryPoint>(45000.0, 0), false);
    TSerieObjectQuickSave wrapper;
    wrapper.SetWrappedSerie(&serie);
    const Bytes file = Written([&](TLumiWriter &w) { wrapper.Save(w); }, GetParam());
    TMemoryStream stream(file);
    TLumiStreamParser parser;
    parser.Parse(stream);
    ASSERT_EQ(parser.Results.size(), 1u);
    auto *read = dynamic_cast<TSerieObjectQuickSave *>(parser.Results[0].get());
    ASSERT_NE(read, nullptr);
    std::unique_ptr<TSerieObject> wrapped = read->TakeWrappedSerie();
    auto *back = dynamic_cast<TCategorySeries *>(wrapped.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Caption(), "quick");
    ASSERT_EQ(back->DataSet()->Count(), 1u);
    ASSERT_NE(back->Category(), nullptr);
    EXPECT_EQ(back->Category()->GetEventText(0), "Turned");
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
