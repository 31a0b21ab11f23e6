// Reads arbitrary bytes as a save file of identities, browse items and
// points, through the stream parser's generic reader; top-level point
// records are read as a serie would read them.
// Failures must be the framework's exceptions; a crash, a read past the
// data or a huge allocation is a finding.

#include "framework/browser/BrowserItems.h"
#include "framework/points/PointsU.h"
#include "framework/stream/Identity.h"
#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiStreamParser.h"
#include "framework/stream/Stream.h"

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
        InitializeKVLClass(r);
        r.Register(std::make_unique<TBrowseItem>());
        InitializeBrowserItems();
        return r;
    }();
    return registry;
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
    for (const auto &o : parser.Results) {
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
