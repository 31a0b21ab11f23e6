// The category serie and its points: records, reading back, hints,
// drawing, and who owns the category.
#include "framework/care/CategorySeries.h"
#include "framework/stream/Identity.h"
#include "tests/plot/plot_support.h"
#include "tests/stream/persist_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace persist_test;
using plot_test::TDrawing;

namespace {

using TLines = std::vector<std::string>;

// Builds one care event whose Text2013 holds the given text, so a test can fill an event set in a
// chosen order.
std::unique_ptr<TSimpleCareEvent> Event(const std::string &text)
{
    auto event = std::make_unique<TSimpleCareEvent>();
    event->Text2013 = text;
    return event;
}

// A category of three events drawn by a symbol.
struct TCategoryFixture
{
    TCareEventSet events;
    TSymbolCategoryVisualizer symbol;
    // Members are built in declaration order, so the event set already exists when the category
    // takes its address.
    TCategory category{&events};
    TCategoryFixture()
    {
        // The order sets the event indices Turned 0, Fed 1 and Washed 2; the tests look these up
        // as GetEventText(1) == "Fed", and option 2 names "Washed" in hints.
        for (const char *text : {"Turned", "Fed", "Washed"})
            events.Events.push_back(Event(text));
        category.SetVisualizer(&symbol);
        category.Text2006 = "Hygiene";
    }
};

// Gives each point an OrdinalNo one past the serie's current count, so the first point gets 1 and
// the third gets 3. It keeps the raw pointer before handing ownership to the serie, so a caller
// can still adjust the point after it is added.
template <class T> T *AddPoint(TCategorySeries &serie, double x, double y)
{
    auto point = std::make_unique<T>(x, y);
    point->OrdinalNo = static_cast<int32_t>(serie.DataSet()->Count()) + 1;
    T *raw = point.get();
    serie.AddPoint(std::move(point), false);
    return raw;
}

// A serie of one point of each kind.
void Fill(TCategorySeries &serie)
{
    // All three points lie at X 45000.25, 45000.5 and 45000.75 with ordinals 1, 2 and 3; the plain
    // point's Y of 2 is its option index.
    AddPoint<TCategoryPoint>(serie, 45000.25, 2);
    AddPoint<TCompositeCategoryPoint>(serie, 45000.5, 0)->OptionSet.set(0).set(9).set(255);
    AddPoint<TCustomCategoryPoint>(serie, 45000.75, 0)->SetText("Given by hand");
}

// The parameter is passed to File as its checksum switch, so every read test runs once on a plain
// file and once on a summed one.
struct CategorySerieRead : ::testing::TestWithParam<bool>
{
    TPrototypeRegistry registry;
    void SetUp() override
    {
        // The registry's random source always returns 0.0, so reading cannot vary from run to run.
        registry.SetRandom([] { return 0.0; });
        InitializeKVLClass(registry);
        InitializeCareEvents(registry);
    }
    std::vector<std::unique_ptr<TObject>> Read(const Bytes &file)
    {
        return ReadObjects(file, registry).Objects;
    }
};

// What a -13 folding holds around one point record of the given payload.
Bytes SerieWithPointRecord(int32_t type, const Bytes &payload, bool checksum)
{
    // A string record of type 11 follows the point group. The read tests expect it as the caption,
    // which shows that reading resumed after the point record whatever its payload held.
    return File(
        [&](TLumiWriter &w) {
            w.BeginFolding(-13);
            w.BeginGroup(type);
            w.WriteData(payload.data(), static_cast<int64_t>(payload.size()));
            w.EndGroup();
            w.WriteString(11, "after the point");
            w.EndFolding();
        },
        checksum);
}

} // namespace

TEST(CategorySeries, PointRecordLayouts)
{
    TCategorySeries serie;
    Fill(serie);
    const auto &points = serie.DataSet()->Points();
    auto written = [](const TXYPoint &p) { return Written([&](TLumiWriter &w) { p.Save(w); }); };

    // An option point's record holds type 2015 and a size of 24, followed by 24 bytes: X and Y as
    // doubles, the ordinal (1), then the option index (2).
    Bytes option;
    Int(option, 2015);
    Int(option, 24);
    Dbl(option, 45000.25);
    Dbl(option, 2.0);
    Int(option, 1);
    Int(option, 2);
    EXPECT_EQ(written(*points[0]), option);

    // The size 52 is 8 + 8 + 4 for X, Y and the ordinal, plus 32 bytes holding 256 option bits.
    Bytes set;
    Int(set, 2016);
    Int(set, 52);
    Dbl(set, 45000.5);
    Dbl(set, 0.0);
    Int(set, 2);
    Bytes bits(32, 0);
    // Option n is bit n % 8 of byte n / 8, so option 9 is bit 1 of byte 1 (0x02) and option 255 is
    // bit 7 of byte 31 (0x80).
    bits[0] = 0x01;  // option 0
    bits[1] = 0x02;  // option 9
    bits[31] = 0x80; // option 255
    set.insert(set.end(), bits.begin(), bits.end());
    EXPECT_EQ(written(*points[1]), set);

    // A text point stores no Y: 12 bytes cover X and the ordinal, 12 are the text record's
    // overhead, and 13 are the characters of "Given by hand".
    Bytes text;
    Int(text, 2017);
    Int(text, 12 + 12 + 13);
    Dbl(text, 45000.75);
    Int(text, 3);
    Str(text, 9, "Given by hand");
    EXPECT_EQ(written(*points[2]), text);

    // the option index is Y rounded, halves to even, defined for any Y
    const struct
    {
        double Y;
        int32_t Index;
    } rounding[] = {{2.5, 2},           {3.5, 4},
                    {-0.5, 0},          {std::nan(""), 0},
                    {1e300, INT32_MAX}, {-std::numeric_limits<double>::infinity(), INT32_MIN}};
    // Halves go to the even neighbour (2.5 gives 2, 3.5 gives 4), NaN gives 0, and values beyond
    // the int32 range are clamped to its ends.
    for (const auto &r : rounding) {
        TCategoryPoint p(1, r.Y);
        EXPECT_EQ(p.OptionIndex(), r.Index) << r.Y;
    }
    TCategoryPoint p;
    // Setting the index writes it into YValue, the field the index is read from.
    p.SetOptionIndex(7);
    EXPECT_EQ(p.YValue, 7.0);
}

TEST_P(CategorySerieRead, SavedWithItsCategoryFirstAndReadBack)
{
    TCategoryFixture c;
    TCategorySeries serie;
    serie.SetCaption("Hygiene");
    serie.SetCategory(&c.category);
    Fill(serie);

    // the category's folding comes before the serie's settings
    const Bytes body = Written([&](TLumiWriter &w) { serie.Save(w); });
    // The serie's body must open with the category's folding (-6), followed by its settings record
    // (12).
    const std::vector<plot_test::TRecord> inside = plot_test::Records(body, 8);
    ASSERT_GE(inside.size(), 2u);
    EXPECT_EQ(inside[0].Type, -6);
    EXPECT_EQ(inside[1].Type, 12);

    std::vector<std::unique_ptr<TObject>> read =
        Read(File([&](TLumiWriter &w) { serie.Save(w); }, GetParam()));
    ASSERT_EQ(read.size(), 1u);
    auto *back = dynamic_cast<TCategorySeries *>(read[0].get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Caption(), "Hygiene");
    // DisplayOptions is never set in this test, so doLines | doAutoMarkers is what a read serie
    // carries.
    EXPECT_EQ(back->DisplayOptions, doLines | doAutoMarkers);
    ASSERT_NE(back->Category(), nullptr);
    EXPECT_TRUE(back->Category()->SameAs(c.category));
    EXPECT_NE(dynamic_cast<TSymbolCategoryVisualizer *>(back->Category()->Visualizer()), nullptr);

    const auto &points = back->DataSet()->Points();
    ASSERT_EQ(points.size(), 3u);
    auto *option = dynamic_cast<TCategoryPoint *>(points[0].get());
    auto *set = dynamic_cast<TCompositeCategoryPoint *>(points[1].get());
    auto *text = dynamic_cast<TCustomCategoryPoint *>(points[2].get());
    ASSERT_TRUE(option && set && text);
    EXPECT_EQ(option->OptionIndex(), 2);
    EXPECT_EQ(option->XValue, 45000.25);
    EXPECT_EQ(option->OrdinalNo, 1);
    TOptionSet expected;
    expected.set(0).set(9).set(255);
    EXPECT_EQ(set->OptionSet, expected);
    EXPECT_EQ(set->YValue, 0.0);
    EXPECT_EQ(set->OrdinalNo, 2);
    EXPECT_EQ(text->Text(), "Given by hand");
    EXPECT_EQ(text->YValue, 0.0);
    EXPECT_EQ(text->OrdinalNo, 3);

    // saved again, the same bytes
    EXPECT_EQ(Written([&](TLumiWriter &w) { back->Save(w); }), body);

    // without a category, none is written
    TCategorySeries bare;
    const std::vector<plot_test::TRecord> bareInside =
        plot_test::Records(Written([&](TLumiWriter &w) { bare.Save(w); }), 8);
    ASSERT_FALSE(bareInside.empty());
    EXPECT_EQ(bareInside[0].Type, 12);
}

TEST_P(CategorySerieRead, PointRecordsAreReadWithinTheirSize)
{
    // Builds a point payload of X, an optional Y, ordinal 5, then rest bytes of 0x01. Option and
    // set points need Y; text points store none.
    auto fields = [](bool withY, std::size_t rest) {
        Bytes b;
        Dbl(b, 45000.0);
        if (withY)
            Dbl(b, 1.0);
        Int(b, 5);
        b.resize(b.size() + rest, 0x01);
        return b;
    };
    // Each of these payloads has the 12 bytes of X and ordinal, then a record that is not a text,
    // a text followed by a stray byte, or a text whose record lacks its last byte.
    Bytes notText = fields(false, 0);
    Int(notText, 10); // an Int32 record, not a text
    Int(notText, 4);
    Int(notText, 0);
    Bytes textAndSurplus = fields(false, 0);
    Str(textAndSurplus, 9, "ok");
    textAndSurplus.push_back(0xEE);
    Bytes textTooLong = fields(false, 0);
    Str(textTooLong, 9, "cut");
    textTooLong.pop_back();
    const struct
    {
        const char *Name;
        int32_t Type;
        Bytes Payload;
        bool Raises;
        std::size_t Points;
    } cases[] = {
        {"2015 whole", 2015, fields(true, 4), false, 1},
        {"2015 with surplus", 2015, fields(true, 9), false, 1},
        {"2015 short", 2015, fields(true, 3), true, 0},
        {"2016 whole", 2016, fields(true, 32), false, 1},
        {"2016 short", 2016, fields(true, 31), true, 0},
        {"2017 short", 2017, Bytes(11, 0), true, 0},
        {"2017 without a text", 2017, fields(false, 0), false, 0},
        {"2017 with bytes that are no record", 2017, fields(false, 3), false, 0},
        {"2017 with another record", 2017, notText, false, 0},
        {"2017 with a text and surplus", 2017, textAndSurplus, false, 1},
        {"2017 with a text past its end", 2017, textTooLong, true, 0},
    };
    // For every case, a short fixed part must throw. Surplus bytes are skipped. A text point with
    // no readable text is dropped without an error. In each case that does not throw, the caption
    // after the point must still be read.
    for (const auto &c : cases) {
        const Bytes file = SerieWithPointRecord(c.Type, c.Payload, GetParam());
        if (c.Raises) {
            EXPECT_THROW(Read(file), Exception) << c.Name;
            continue;
        }
        std::vector<std::unique_ptr<TObject>> read = Read(file);
        ASSERT_EQ(read.size(), 1u) << c.Name;
        auto *serie = dynamic_cast<TCategorySeries *>(read[0].get());
        ASSERT_NE(serie, nullptr) << c.Name;
        EXPECT_EQ(serie->Caption(), "after the point") << c.Name;
        // The files hold no category folding, so a read serie must have none.
        EXPECT_EQ(serie->Category(), nullptr) << c.Name;
        ASSERT_EQ(serie->DataSet()->Count(), c.Points) << c.Name;
        if (c.Points == 0)
            continue;
        const TXYPoint &p = *serie->DataSet()->Items(0);
        EXPECT_EQ(p.XValue, 45000.0) << c.Name;
        EXPECT_EQ(p.OrdinalNo, 5) << c.Name;
        // the fields after the fixed ones are bytes of 1
        if (const auto *option = dynamic_cast<const TCategoryPoint *>(&p)) {
            // The four 0x01 bytes after the fixed fields read as the int32 0x01010101, which
            // overwrites the Y of 1.0.
            EXPECT_EQ(option->YValue, 16843009.0) << "the index read replaces Y";
        } else if (const auto *set = dynamic_cast<const TCompositeCategoryPoint *>(&p)) {
            // Thirty-two bytes of 0x01 set options 0, 8, …, 248, one per byte.
            EXPECT_EQ(set->OptionSet.count(), 32u) << "bit 0 of every byte";
        } else {
            const auto *text = dynamic_cast<const TCustomCategoryPoint *>(&p);
            ASSERT_NE(text, nullptr) << c.Name;
            EXPECT_EQ(text->Text(), "ok");
        }
    }
}

TEST_P(CategorySerieRead, TheLastCategoryReadWinsAndOwnsItsEventSet)
{
    const Bytes file = File(
        [](TLumiWriter &w) {
            w.BeginFolding(-13);
            // The fixtures die when the lambda returns, so the category read back must rely on the
            // event set it read itself, not on these.
            TCategoryFixture first;
            first.category.Text2006 = "first";
            first.category.Save(w);
            TCategoryFixture second;
            second.category.Text2006 = "second";
            second.category.Save(w);
            // A child that is neither a point nor a category must be skipped without ending the
            // read.
            TUniquePatientInformation().Save(w); // no child a serie takes
            w.EndFolding();
        },
        GetParam());
    std::vector<std::unique_ptr<TObject>> read = Read(file);
    ASSERT_EQ(read.size(), 1u);
    auto *serie = dynamic_cast<TCategorySeries *>(read[0].get());
    ASSERT_NE(serie, nullptr);
    ASSERT_NE(serie->Category(), nullptr);
    EXPECT_EQ(serie->Category()->Text2006, "second");
    ASSERT_NE(serie->Category()->EventSet(), nullptr);
    EXPECT_EQ(serie->Category()->GetEventText(1), "Fed");

    // a copy shares the category and keeps it when the serie goes
    auto copy = std::make_unique<TCategorySeries>();
    // Assign shares the category and the data set rather than copying them. After read.clear()
    // destroys the original serie, the copy must still reach the category and its events.
    copy->Assign(*serie);
    EXPECT_EQ(copy->Category(), serie->Category());
    EXPECT_EQ(copy->DataSet(), serie->DataSet());
    read.clear();
    ASSERT_NE(copy->Category(), nullptr);
    EXPECT_EQ(copy->Category()->Text2006, "second");
    EXPECT_EQ(copy->Category()->GetEventText(2), "Washed");

    // one the application sets is only referred to; setting it lets the
    // read one go
    TCategoryFixture own;
    // A category set by the application belongs to the caller. After the copy is destroyed,
    // own.category must still be readable.
    copy->SetCategory(&own.category);
    EXPECT_EQ(copy->Category(), &own.category);
    copy.reset();
    EXPECT_EQ(own.category.Text2006, "Hygiene");

    // children offered by hand: points join the points, others are freed
    TCategorySeries byHand;
    // Both point types join the data set (count 2), while the event set is neither kept as a
    // category nor counted.
    byHand.AddChild(std::make_unique<TCategoryPoint>(1.0, 2.0));
    byHand.AddChild(std::make_unique<TXYPoint>(2.0, 3.0));
    byHand.AddChild(std::make_unique<TCareEventSet>());
    EXPECT_EQ(byHand.DataSet()->Count(), 2u);
    EXPECT_EQ(byHand.Category(), nullptr);
}

// Test names get the suffix "Plain" for the false parameter and "Summed" for true.
INSTANTIATE_TEST_SUITE_P(Checksums, CategorySerieRead, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Summed" : "Plain"; });

TEST(CategorySeries, PointHintsNameTheEvents)
{
    TCategoryFixture c;
    TCategorySeries serie;
    serie.SetCaption("A caption longer than forty characters in all");
    serie.SetXKind(1);
    serie.SetCategory(&c.category);
    TCategoryPoint option(100, 2);
    TCompositeCategoryPoint set(100, 0);
    set.OptionSet.set(0).set(2);
    TCustomCategoryPoint text(100, 0);
    text.SetText("by hand");
    // The 45-character caption is cut to its first 37 characters plus "..." to make 40.
    const std::string caption = "A caption longer than forty character...";
    // An option point's hint is the caption, "at" with X, and the text of the event at its index
    // (2 is Washed). A composite point adds one CRLF and event text for each option it holds. A
    // text point appends its own text directly after X.
    EXPECT_EQ(option.GetHint(&serie), caption + "\r\nat 100\r\nWashed");
    EXPECT_EQ(set.GetHint(&serie), caption + " \r\nat 100\r\nTurned\r\nWashed");
    EXPECT_EQ(text.GetHint(&serie), caption + " \r\nat 100by hand");

    // an option the event set does not have, or no category: no text
    TCategoryPoint beyond(100, 7);
    // Option 7 is past the three events, so its line is empty. Without a category each option
    // still gets its CRLF, which gives two empty lines for options 0 and 2.
    EXPECT_EQ(beyond.GetHint(&serie), caption + "\r\nat 100\r\n");
    serie.SetCategory(nullptr);
    EXPECT_EQ(option.GetHint(&serie), caption + "\r\nat 100\r\n");
    EXPECT_EQ(set.GetHint(&serie), caption + " \r\nat 100\r\n\r\n");

    // in any other serie the hints of their parents
    TEventSerie events;
    // Given a serie of another type, or none at all, each point falls back to the hint of the
    // plain point type it builds on, with the same fields.
    EXPECT_EQ(option.GetHint(&events), TXYPoint(100, 2).GetHint(&events));
    EXPECT_EQ(set.GetHint(nullptr), TXYPoint(100, 0).GetHint(nullptr));
    TEventPoint plain(100, 0);
    plain.SetText("by hand");
    EXPECT_EQ(text.GetHint(&events), plain.GetHint(&events));

    // copies
    TCompositeCategoryPoint copy;
    copy.Assign(set);
    EXPECT_EQ(copy.OptionSet, set.OptionSet);
    EXPECT_EQ(copy.XValue, 100.0);
    // Clone must keep the dynamic type, not reduce the copy to a TXYPoint.
    std::unique_ptr<TXYPoint> clone = option.Clone();
    EXPECT_NE(dynamic_cast<TCategoryPoint *>(clone.get()), nullptr);
}

// --- drawing: X 0..1000 over pixels 0..1000, a band from 0 to 40 (Tick
// 15, the middle at 20), marks of size 10 (the recording canvas's "A" is 7
// by 13 pixels)

namespace {

struct CategoryDrawing : ::testing::Test
{
    TDrawing<TCategorySeries> d;
    TCategoryFixture c;
    void SetUp() override
    {
        d.Serie.Band = {0, 0, 1000, 40};
        d.Serie.SetCategory(&c.category);
    }
    // The dot is a 3-pixel ellipse and the symbol a 7-pixel round rectangle, both centred on (x,
    // 20), the band's middle.
    static std::string Mark(int x) // the dot and the symbol
    {
        return "Ellipse " + std::to_string(x - 1) + ",19," + std::to_string(x + 1) +
               ",21|RoundRect " + std::to_string(x - 3) + ",17," + std::to_string(x + 3) +
               ",23,9,9";
    }
    // Splits each part at '|' so a helper can describe several canvas calls at once. When no bar
    // is left, substr with npos takes the rest of the part.
    static TLines Lines(std::initializer_list<std::string> parts)
    {
        TLines lines;
        for (const std::string &part : parts)
            for (std::size_t from = 0;;) {
                const std::size_t bar = part.find('|', from);
                lines.push_back(part.substr(from, bar - from));
                if (bar == std::string::npos)
                    break;
                from = bar + 1;
            }
        return lines;
    }
    // Without y2 the line stays on the middle row; arrowhead strokes pass 35 or 5, the middle plus
    // or minus Tick.
    static std::string Line(int x1, int x2, int y2 = 20)
    {
        return "MoveTo " + std::to_string(x1) + ",20|LineTo " + std::to_string(x2) + "," +
               std::to_string(y2);
    }
};

} // namespace

TEST_F(CategoryDrawing, ArrowsFromPointToPointAndDashesAfterTheLast)
{
    AddPoint<TCategoryPoint>(d.Serie, 100, 0);
    AddPoint<TCategoryPoint>(d.Serie, 200, 1);
    // The segment stops at 199, one pixel short of the next point, and its arrowhead strokes run
    // back to 185. The mark sits at 150, midway between the points. After the last point come
    // dashes 3 pixels long every 5 pixels, with one more mark at 215.
    EXPECT_EQ(d.Painted(), Lines({Line(100, 199), Line(199, 185, 35), Line(199, 185, 5), Mark(150),
                                  Line(200, 202), Line(205, 207), Line(210, 212), Mark(215),
                                  Line(215, 217), Line(220, 222)}));
    for (const auto &call : d.Canvas.Calls())
        EXPECT_EQ(call.PenColor, clBlue) << call.Op;

    // a greyed serie is drawn in silver, marks included
    d.Serie.Greyed = true;
    // Painting again replaces the recorded calls, so the loop below checks only the greyed
    // drawing.
    d.Painted();
    for (const auto &call : d.Canvas.Calls())
        EXPECT_EQ(call.PenColor, clSilver) << call.Op;
}

TEST_F(CategoryDrawing, LaterSegmentsStartATickThirdPastTheirPoint)
{
    AddPoint<TCategoryPoint>(d.Serie, 100, 0);
    AddPoint<TCategoryPoint>(d.Serie, 200, 1);
    AddPoint<TCategoryPoint>(d.Serie, 300, 2);
    AddPoint<TCategoryPoint>(d.Serie, 400, 0);
    // 5 = 15 div 3; each mark is that of the point its segment leaves
    EXPECT_EQ(d.Painted(), Lines({Line(100, 199), Line(199, 185, 35), Line(199, 185, 5), Mark(150),
                                  Line(205, 299), Line(299, 285, 35), Line(299, 285, 5), Mark(252),
                                  Line(305, 399), Line(399, 385, 35), Line(399, 385, 5), Mark(352),
                                  Line(400, 402), Line(405, 407), Line(410, 412), Mark(415),
                                  Line(415, 417), Line(420, 422)}));
}

TEST_F(CategoryDrawing, WithFlag2009OnlyTheMarks)
{
    c.category.Flag2009 = true;
    AddPoint<TCategoryPoint>(d.Serie, 100, 0);
    AddPoint<TCategoryPoint>(d.Serie, 200, 1);
    AddPoint<TCategoryPoint>(d.Serie, 300, 2);
    // With the flag set, each mark sits on its own point and no segments, arrowheads or dashes are
    // drawn.
    EXPECT_EQ(d.Painted(), Lines({Mark(100), Mark(200), Mark(300)}));
}

TEST_F(CategoryDrawing, MarksNameTheOptionsOfTheirPoints)
{
    // numbers show which option each mark stands for; a point with a text
    // keeps the option of the point before it, and a first one has none
    TDefaultCategoryVisualizer numbers;
    c.category.SetVisualizer(&numbers);
    c.category.Flag2009 = true;
    AddPoint<TCustomCategoryPoint>(d.Serie, 100, 0);
    AddPoint<TCategoryPoint>(d.Serie, 200, 2);
    AddPoint<TCustomCategoryPoint>(d.Serie, 300, 0);
    AddPoint<TCompositeCategoryPoint>(d.Serie, 400, 0)->OptionSet.set(1).set(3);
    // Repaints and keeps only the TextOut texts, in drawing order.
    auto texts = [this] {
        d.Painted();
        TLines drawn;
        for (const auto &call : d.Canvas.Calls())
            if (call.Op == "TextOut")
                drawn.push_back(call.Text);
        return drawn;
    };
    // The composite point also shows the "2" carried over from before, because single options are
    // in use.
    EXPECT_EQ(texts(), (TLines{"0", "2", "2", "2"}));
    c.category.MultipleOptions = true;
    // With multiple options, only the composite point draws its options 1 and 3.
    EXPECT_EQ(texts(), (TLines{"1", "3"})) << "only the composite point has options";
}

TEST_F(CategoryDrawing, NothingWithoutAxisPointsOrCategory)
{
    EXPECT_TRUE(d.Painted().empty()) << "no point";
    AddPoint<TCategoryPoint>(d.Serie, 100, 0);
    EXPECT_FALSE(d.Painted().empty());
    d.Serie.SetCategory(nullptr);
    EXPECT_TRUE(d.Painted().empty()) << "no category";
    d.Serie.SetCategory(&c.category);
    // Removing the X axis alone is enough to stop all drawing, even with points and a category.
    d.Serie.SetUseXAxis(nullptr);
    EXPECT_TRUE(d.Painted().empty()) << "no X axis";
}
