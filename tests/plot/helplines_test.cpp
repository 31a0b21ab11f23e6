/*
 * Tests help lines on a serie and the serie-related helpers around them. A help line's value
 * follows its slope, intercept and origin. Its Save writes the fields inside folding 159 unless a
 * descendant saves it. Hit testing and drawing map the line through the serie's axes, which the
 * TPlot fixture sets up as a 100-pixel square. TSerieObjectQuickSave wraps a serie in folding -17,
 * led by a 2020 record naming the serie's record type, and reading it back builds a new serie
 * through the prototype registry. The remaining tests cover the sync arrow picture, which follows
 * the serie colour, and the start-up registration of serie classes and prototypes.
 */
#include "framework/plot/Axis.h"
#include "framework/plot/HelpLines.h"
#include "framework/plot/LineSerie.h"
#include "framework/plot/PlotInit.h"
#include "framework/plot/SyncArrow.h"
#include "tests/plot/plot_support.h"

#include <gtest/gtest.h>

#include <optional>

using namespace persist_test;
using namespace plot_test;

namespace {

// A descendant with nothing added: its Save writes the help line's fields without the 159 folding
// that a plain THelpLine uses.
class TNamedHelpLine : public THelpLine
{
};

std::unique_ptr<TXYPoint> Pt(double x, double y, int32_t ordinal = 0)
{
    auto p = std::make_unique<TXYPoint>(x, y);
    p->OrdinalNo = ordinal;
    return p;
}

// A serie on number axes: X 0..100 over pixels 0..100, Y 0..100 over
// pixels 100..0.
struct TPlot
{
    TPlot() : XAxis(nullptr, {0, 0}, {100, 0}), YAxis(nullptr, {0, 100}, {0, 0})
    {
        for (TAxis *a : {&XAxis, &YAxis}) {
            a->ScaleKind = skNumber;
            a->SetSpan(100);
        }
        Serie.SetUseXAxis(&XAxis);
        Serie.SetUseYAxis(&YAxis);
        Serie.SetPlotRect({0, 0, 100, 100});
    }
    // Detaches the axes from the serie before the members are destroyed.
    ~TPlot()
    {
        Serie.SetUseXAxis(nullptr);
        Serie.SetUseYAxis(nullptr);
    }
    TAxis XAxis, YAxis;
    TSerie Serie;
};

} // namespace

TEST(HelpLine, Value)
{
    THelpLine line;
    line.Slope = 2;
    line.Intercept = 1;
    line.Origin = 10;
    // The values fit Intercept + Slope × (x − Origin): at 10 the result is just 1, and at 12 it is
    // 1 + 2 × 2 = 5.
    EXPECT_EQ(line.HelpLineValue(10), 1);
    EXPECT_EQ(line.HelpLineValue(12), 5);
}

TEST(HelpLine, SavedAloneAndAsDescendant)
{
    THelpLine line;
    line.Slope = 1.5;
    line.Intercept = -2;
    line.Origin = 3;
    line.RangeFrom = 4;
    line.RangeTo = 5;
    Bytes fields;
    // The fields are five double records, 160 to 164, in the order slope, intercept, origin, range
    // start, range end.
    for (auto [tag, v] : {std::pair{160, 1.5}, {161, -2.0}, {162, 3.0}, {163, 4.0}, {164, 5.0}}) {
        Int(fields, tag);
        Int(fields, 8);
        Dbl(fields, v);
    }
    Bytes folding;
    // A plain help line wraps the fields in folding 159, whose length is the total byte size of
    // the fields.
    Int(folding, 159);
    Int(folding, int32_t(fields.size()));
    folding.insert(folding.end(), fields.begin(), fields.end());
    EXPECT_EQ(Written([&](TLumiWriter &w) { line.Save(w); }), folding);

    TNamedHelpLine named;
    named.Assign(line);
    EXPECT_EQ(Written([&](TLumiWriter &w) { named.Save(w); }), fields);
}

TEST(HelpLine, AssignCopiesTheLineOnly)
{
    TSerie owner;
    THelpLine source;
    source.Slope = 1;
    source.Intercept = 2;
    source.Origin = 3;
    source.RangeFrom = 4;
    source.RangeTo = 5;
    source.SetColor(0x111111);
    THelpLine dest;
    dest.HelpLineSerie = &owner;
    // Assign copies the five numbers but neither the colour (dest keeps 0) nor the owning serie.
    dest.Assign(source);
    EXPECT_EQ(dest.Slope, 1);
    EXPECT_EQ(dest.Intercept, 2);
    EXPECT_EQ(dest.Origin, 3);
    EXPECT_EQ(dest.RangeFrom, 4);
    EXPECT_EQ(dest.RangeTo, 5);
    EXPECT_EQ(dest.GetColor(), 0);
    EXPECT_EQ(dest.HelpLineSerie, &owner);
}

TEST(HelpLine, HitTestAlongTheWholeLine)
{
    TPlot plot;
    auto owned = std::make_unique<THelpLine>();
    THelpLine *line = plot.Serie.AddHelpLine(std::move(owned));
    line->Slope = 1; // y = x
    line->RangeFrom = 10;
    line->RangeTo = 20;
    bool flag = false;
    struct TCase
    {
        TPoint At;
        bool Hit;
    };
    // Screen Y is 100 minus data Y. So (50,48) lies 2 pixels from the line y = x and hits, while
    // (50,47) and (50,53) lie 3 pixels away and miss. (10,90) lies on the line.
    for (const TCase &c : std::vector<TCase>{{{50, 50}, true}, // outside the drawn range
                                             {{50, 48}, true},
                                             {{50, 47}, false},
                                             {{50, 53}, false},
                                             {{10, 90}, true}}) {
        EXPECT_EQ(line->HitTest(c.At, flag) == line, c.Hit) << c.At.X << "," << c.At.Y;
    }
    // HitTest leaves the flag false for a help line.
    EXPECT_FALSE(flag);
    // Without a Y axis the line cannot be placed on screen, so HitTest returns null.
    plot.Serie.SetUseYAxis(nullptr);
    EXPECT_EQ(line->HitTest({50, 50}, flag), nullptr);
}

TEST(HelpLine, Drawing)
{
    TPlot plot;
    THelpLine *line = plot.Serie.AddHelpLine(std::make_unique<THelpLine>());
    line->Slope = 1;
    TRecordingCanvas canvas;
    // no range and fewer than two points: nothing
    plot.Serie.AddPoint(Pt(10, 0), false);
    line->DrawOn(canvas);
    // With no range set and a single point, the line has no span to draw.
    EXPECT_TRUE(canvas.Calls().empty());
    plot.Serie.AddPoint(Pt(30, 0), false);
    // With no range, the line spans the points' X values, 10 to 30. Data (10,10) and (30,30) map
    // to screen (10,90) and (30,70).
    line->DrawOn(canvas);
    EXPECT_EQ(canvas.Log(), (std::vector<std::string>{"MoveTo 10,90", "LineTo 30,70"}));
    canvas.ClearCalls();
    line->RangeFrom = 50;
    line->RangeTo = 200;
    TCanvasObject hook(canvas);
    // GlyphHook draws through the hook's canvas with the same two calls, starting at RangeFrom 50,
    // which is screen (50,50).
    line->GlyphHook(&hook);
    ASSERT_EQ(canvas.Calls().size(), 2u);
    EXPECT_EQ(canvas.Log()[0], "MoveTo 50,50");
}

TEST(HelpLine, ClippedToTheCanvasClipWithinThePlot)
{
    TPlot plot;
    THelpLine *line = plot.Serie.AddHelpLine(std::make_unique<THelpLine>());
    // RangeFrom keeps its default 0, so the line runs over data X 0 to 100.
    line->Slope = 1; // from (0, 100) to (100, 0) on the screen
    line->RangeTo = 100;
    struct TCase
    {
        const char *Name;
        std::optional<TRect> Clip;
        std::vector<std::string> Log;
    };
    const std::vector<TCase> cases{
        {"unclipped: the plot", std::nullopt, {"MoveTo 0,100", "LineTo 100,0"}},
        {"clip inside the plot", TRect{20, 0, 40, 100}, {"MoveTo 20,80", "LineTo 40,60"}},
        {"clip reaching past the plot", TRect{50, -50, 500, 500}, {"MoveTo 50,50", "LineTo 100,0"}},
        {"clip outside the plot", TRect{200, 0, 300, 100}, {}},
    };
    // The line is cut to the overlap of the canvas clip and the plot rectangle. A clip over X 20
    // to 40 gives screen (20,80) to (40,60), a clip reaching past the plot stops at X 100, and a
    // clip with no overlap draws nothing.
    for (const TCase &c : cases) {
        TRecordingCanvas canvas;
        if (c.Clip)
            canvas.SetClipRect(*c.Clip);
        // Clears the log after setting the clip so that only the drawing calls are compared.
        canvas.ClearCalls();
        line->DrawOn(canvas);
        EXPECT_EQ(canvas.Log(), c.Log) << c.Name;
    }
}

// --- the quick-save wrapper

namespace {

// The wrapper makes its serie through the program-wide registry, which this
// test binary does not fill at start-up.
void RegisterLineSeriePrototype()
{
    // The program-wide registry lives across tests, so the prototype is registered only once per
    // process.
    static bool done = false;
    if (!done)
        PrototypeRegistry().Register(std::make_unique<TSerie>(nullptr));
    done = true;
}

// A registry with the plot's two prototypes.
struct TRegistryFixture : ::testing::Test
{
    TPrototypeRegistry Registry;
    void SetUp() override
    {
        // Each test gets a fresh registry holding the wrapper and a serie prototype, with the
        // random source fixed at 0.
        Registry.SetRandom([] { return 0.0; });
        Registry.Register(std::make_unique<TSerieObjectQuickSave>());
        Registry.Register(std::make_unique<TSerie>(nullptr));
    }
};

// The wrapper's records as the stream parser reads them; the program-wide
// registry makes the wrapped serie.
std::vector<std::unique_ptr<TObject>> ReadWrappers(const Bytes &file, TPrototypeRegistry &registry)
{
    return ReadObjects(file, registry).Objects;
}

} // namespace

using QuickSave = TRegistryFixture;

TEST_F(QuickSave, WrittenAndReadBack)
{
    RegisterLineSeriePrototype();
    TSerie serie;
    serie.SetCaption("Temp");
    serie.SetColor(0x0000FF);
    serie.AddPoint(Pt(1, 36.5, 1), false);
    serie.AddPoint(std::make_unique<TInfinitePoint>(2, 0), false);
    serie.DataSet()->AddControlPoint(std::make_unique<TRecordDelimiterPoint>(1.5, 1));
    TSerieObjectQuickSave wrapper;
    wrapper.SetWrappedSerie(&serie);
    const Bytes record = Written([&](TLumiWriter &w) { wrapper.Save(w); });
    // Records from offset 8 are the ones inside the -17 folding, past its own type and length.
    const std::vector<TRecord> inner = Records(record, 8);
    EXPECT_EQ(Types(Records(record)), std::vector<int32_t>{-17});
    EXPECT_EQ(Types(inner),
              (std::vector<int32_t>{2020, 11, 71, 72, 73, 74, 75, 76, 77, 78, 79, 22, 25, 85}));
    // Record 2020 holds 4, the record type of TSerie, ahead of the serie's own records. The
    // infinite point makes the points come as 22 and 25.
    EXPECT_EQ(IntAt(record, inner[0].Offset), 4);

    for (bool checksum : {false, true}) {
        SCOPED_TRACE(checksum);
        const Bytes file = persist_test::File([&](TLumiWriter &w) { wrapper.Save(w); }, checksum);
        std::vector<std::unique_ptr<TObject>> objects = ReadWrappers(file, Registry);
        ASSERT_EQ(objects.size(), 1u);
        auto *read = dynamic_cast<TSerieObjectQuickSave *>(objects[0].get());
        ASSERT_NE(read, nullptr);
        ASSERT_NE(read->WrappedSerie(), nullptr);
        // TakeWrappedSerie hands over ownership and leaves the wrapper empty.
        std::unique_ptr<TSerieObject> taken = read->TakeWrappedSerie();
        ASSERT_NE(dynamic_cast<TSerie *>(taken.get()), nullptr);
        EXPECT_EQ(read->WrappedSerie(), nullptr);
        // The read serie is a new object with its own data set, not the one that was saved.
        EXPECT_NE(taken->DataSet(), serie.DataSet());
        EXPECT_EQ(taken->Caption(), "Temp");
        ASSERT_EQ(taken->DataSet()->Count(), 2u);
        EXPECT_EQ(taken->DataSet()->Items(0)->YValue, 36.5);
        EXPECT_EQ(taken->DataSet()->ControlPoints().size(), 1u);
    }
}

TEST_F(QuickSave, UnknownSerieKindLeavesTheWrapperEmpty)
{
    // For each of these kinds no serie is made and WrappedSerie stays null. The records after 2020
    // in the folding are passed over, and the 2019 record after the folding adds no second object.
    for (int32_t kind : {62, 22, 999}) {
        SCOPED_TRACE(kind);
        const Bytes file = persist_test::File([&](TLumiWriter &w) {
            w.BeginFolding(-17);
            w.WriteInt(2020, kind);
            w.WriteString(11, "lost");
            w.WriteInt(16, 5);
            w.EndFolding();
            w.WriteString(2019, "after");
        });
        std::vector<std::unique_ptr<TObject>> objects = ReadWrappers(file, Registry);
        ASSERT_EQ(objects.size(), 1u);
        auto *read = dynamic_cast<TSerieObjectQuickSave *>(objects[0].get());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->WrappedSerie(), nullptr);
        EXPECT_EQ(read->TakeWrappedSerie(), nullptr);
    }
}

TEST_F(QuickSave, ASerieReadButNotTakenIsFreedWithTheWrapper)
{
    RegisterLineSeriePrototype();
    TSerie serie;
    serie.AddPoint(Pt(1, 2), false);
    TSerieObjectQuickSave wrapper;
    wrapper.SetWrappedSerie(&serie);
    const Bytes file = persist_test::File([&](TLumiWriter &w) { wrapper.Save(w); });
    // the leak checker of the sanitizer build sees a serie nobody frees
    std::vector<std::unique_ptr<TObject>> objects = ReadWrappers(file, Registry);
    ASSERT_EQ(objects.size(), 1u);
    // The serie that was read stays in the wrapper and goes with it when objects is destroyed.
    EXPECT_NE(dynamic_cast<TSerieObjectQuickSave &>(*objects[0]).WrappedSerie(), nullptr);
}

TEST(QuickSaveEmpty, SavingWithoutSerieRaisesBeforeWriting)
{
    TSerieObjectQuickSave wrapper;
    TMemoryStream stream;
    TLumiWriter writer;
    writer.SetStream(&stream);
    // Save raises before writing anything, so the stream stays empty and no partial folding is
    // left.
    try {
        wrapper.Save(writer);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(std::string(e.what()), "Exception:,mvdsa8974 Gl\xF6mde att ange en serie!");
    }
    EXPECT_EQ(stream.Size(), 0);
    // Even with no serie, the wrapper reports its record type and makes a new wrapper of its own
    // kind.
    EXPECT_EQ(wrapper.GetRecordType(), -17);
    EXPECT_NE(dynamic_cast<TSerieObjectQuickSave *>(wrapper.CreateNew().get()), nullptr);
}

// --- the sync arrow

TEST(SyncArrow, PictureInTheSerieColour)
{
    const TBitmap pointer = PointerBitmap();
    EXPECT_EQ(pointer.Width(), 11);
    EXPECT_EQ(pointer.Height(), 19);
    EXPECT_EQ(pointer.Pixel(5, 0), clBlack);
    EXPECT_EQ(pointer.Pixel(5, 5), clYellow);
    EXPECT_EQ(pointer.Pixel(0, 0), clWhite);

    // The arrow takes the pointer's picture: the yellow fill becomes the arrow colour, the black
    // outline stays, and white becomes transparent. The bitmap follows the latest colour, red, not
    // the blue given at construction.
    TSyncDisplayedArrow arrow(clBlue);
    arrow.SetArrowColor(clRed);
    const TBitmap &bitmap = arrow.ArrowBitmap();
    ASSERT_EQ(bitmap.Width(), 11);
    ASSERT_EQ(bitmap.Height(), 19);
    EXPECT_EQ(arrow.ArrowColor(), clRed);
    struct TCase
    {
        int32_t X, Y;
        TColor Color;
        bool Opaque;
    };
    for (const TCase &c : std::vector<TCase>{{5, 5, clRed, true},
                                             {5, 15, clRed, true},
                                             {5, 0, clBlack, true},
                                             {4, 18, clBlack, true},
                                             {0, 0, clWhite, false},
                                             {10, 18, clWhite, false},
                                             {3, 10, clWhite, false}}) {
        EXPECT_EQ(bitmap.IsOpaque(c.X, c.Y), c.Opaque) << c.X << "," << c.Y;
        EXPECT_EQ(bitmap.Pixel(c.X, c.Y), c.Color) << c.X << "," << c.Y;
    }
}

TEST(SeriesStartUp, RegistersTheSerieClassesAndPrototypes)
{
    // The global class list is saved here and restored at the end so that the other tests keep
    // their registrations.
    const std::vector<TSerieClass> saved = SerieClasses();
    ClearSerieClasses();
    TPrototypeRegistry registry;
    InitializeSeriesC(registry);
    // the first class answering a record type is the one created
    const std::vector<std::pair<std::string, int32_t>> expected{
        {"TSerie", 4},           {"TKalvexSerie", 65},     {"TYYSerie", 61},
        {"THistogramSerie", 62}, {"TEventSerie", 10},      {"TVideoSerie", 23},
        {"TStdSEMSerie", 63},    {"TMultibarSeries", -30}, {"TPelloraDataSeries", 166}};
    ASSERT_EQ(SerieClasses().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(SerieClasses()[i].Name, expected[i].first) << i;
        EXPECT_EQ(SerieClasses()[i].RecordType, expected[i].second) << i;
        // Each class's factory makes an object whose own GetRecordType matches the type listed for
        // the class.
        std::unique_ptr<TSerieObject> made = SerieClasses()[i].Create(nullptr);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetRecordType(), expected[i].second) << "asked of the class";
    }
    // Start-up also registers two prototypes, the quick-save wrapper and then a serie, in that
    // order.
    ASSERT_EQ(registry.Count(), 2u);
    EXPECT_NE(dynamic_cast<const TSerieObjectQuickSave *>(registry.Prototype(0)), nullptr);
    EXPECT_NE(dynamic_cast<const TSerie *>(registry.Prototype(1)), nullptr);
    // Finalizing empties the class list.
    FinalizeSeriesC();
    EXPECT_TRUE(SerieClasses().empty());
    for (const TSerieClass &c : saved)
        TSerieObject::RegisterSerieClass(c);
}

TEST(SyncArrow, SerieOwnsItsArrow)
{
    auto serie = std::make_unique<TSerie>();
    // Sync mode 2 gives the serie a sync arrow, which the serie then owns.
    serie->SetSyncMode(2);
    ASSERT_NE(serie->SyncArrow(), nullptr);
    // freed with the serie; the sanitizer build checks that nothing leaks
    serie.reset();
}
