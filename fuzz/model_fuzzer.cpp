// Reads arbitrary bytes as a save file of identities, browse items, points
// and care events, through the stream parser's generic reader; top-level
// point records are read as a serie would read them. What is read is then
// used: hints, captions, equality, drawing on a recording canvas and
// saving again. Failures must be the framework's exceptions; a crash, a
// read past the data or a huge allocation is a finding.

#include "framework/browser/BrowseKinds.h"
#include "framework/care/CareEvents.h"
#include "framework/care/CategorySeries.h"
#include "framework/plot/Axis.h"
#include "framework/points/PointsU.h"
#include "framework/stream/Identity.h"
#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiStreamParser.h"
#include "framework/stream/LumiWriter.h"
#include "framework/stream/Stream.h"
#include "framework/utility/UserMessage.h"

#include <memory>
#include <vector>

namespace {

std::unique_ptr<TXYPoint> PointFor(int32_t type)
{
    switch (type) {
    case 22:
        return std::make_unique<TXYPoint>();
    case 25:
        return std::make_unique<TInfinitePoint>();
    case 28:
        return std::make_unique<TUnderDetectionLimitPoint>();
    case 85:
        return std::make_unique<TRecordDelimiterPoint>();
    case -29:
        return std::make_unique<TMultivaluePoint>();
    default:
        return nullptr;
    }
}

TPrototypeRegistry &Registry()
{
    static TPrototypeRegistry registry = [] {
        TPrototypeRegistry r;
        r.SetRandom([] { return 0.0; });
        // a damaged file may make the model speak to the user at every input
        SetUserMessageHandler([](const std::string &) {});
        InitializeKVLClass(r);
        r.Register(std::make_unique<TBrowseItem>());
        InitializeBrowserItems();
        InitializePointsU(r);
        InitializeCareEvents(r);
        return r;
    }();
    return registry;
}

void SaveAgain(const TPersistIt &object)
{
    TMemoryStream out;
    TLumiWriter writer;
    writer.SetStream(&out);
    object.Save(writer);
    writer.SetStream(nullptr);
}

void UseCategory(const TCategory &category, TCanvas &canvas)
{
    (void)category.SameAs(category);
    for (int32_t index : {-1, 0, 1, 255, 256})
        (void)category.GetEventText(index);
    TOptionSet options;
    options.set(0).set(7).set(255);
    try {
        category.DrawOption(3, options, canvas, 10, 10, 12, clRed);
    } catch (const Exception &) {
        // a text visualizer without an entry for the option
    }
    SaveAgain(category);
}

void UseSerie(TCategorySeries &serie, TCanvas &canvas)
{
    TAxis x(nullptr, {0, 100}, {500, 100});
    x.ScaleKind = skNumber;
    x.SetSpan(1e6);
    serie.SetUseXAxis(&x);
    serie.Band = {0, 0, 500, 40};
    serie.SetPlotRect({0, 0, 500, 200});
    serie.UseCanvas = &canvas;
    serie.Paint();
    for (const auto &point : serie.DataSet()->Points())
        (void)point->GetHint(&serie);
    if (serie.Category())
        UseCategory(*serie.Category(), canvas);
    SaveAgain(serie);
    serie.SetUseXAxis(nullptr);
    serie.UseCanvas = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    TLumiStreamParser parser;
    parser.SetRegistry(&Registry());
    TLumiReader &reader = parser.Reader();
    std::vector<std::unique_ptr<TXYPoint>> points;
    try {
        reader.Parse(stream, [&](int32_t type, TLumiReader &r) {
            if (!parser.CurrentObject()) {
                if (std::unique_ptr<TXYPoint> point = PointFor(type)) {
                    point->ReadTag(type, r);
                    points.push_back(std::move(point));
                    return;
                }
            }
            parser.ReadRecord(type, r);
        });
    } catch (const Exception &) {
        // a damaged file: the framework's error is the expected answer
    }
    for (const auto &p : points)
        (void)p->GetHint(nullptr);
    TRecordingCanvas canvas;
    for (const auto &o : parser.Results) {
        if (auto *serie = dynamic_cast<TCategorySeries *>(o.get())) {
            UseSerie(*serie, canvas);
            continue;
        }
        if (auto *category = dynamic_cast<TCategory *>(o.get())) {
            UseCategory(*category, canvas);
            continue;
        }
        auto *item = dynamic_cast<TBrowseItem *>(o.get());
        if (!item)
            continue;
        (void)item->SameAs(*item);
        // the texts read from the file reach every kind's caption and hint
        for (const TBrowseItemClass &itemClass : BrowseClasses()) {
            std::unique_ptr<TBrowseItem> kind = itemClass.Create();
            kind->Assign(*item);
            (void)kind->GetCaption();
            (void)kind->GetHint();
            (void)kind->ImageIndex();
            (void)kind->SameAs(*item);
        }
    }
    return 0;
}
