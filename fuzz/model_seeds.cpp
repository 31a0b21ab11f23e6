// Writes the model fuzzer's seed corpus: save files of care events (a
// category serie with its category and points of every kind, a category
// with options, the browse items), with and without checksums.

#include "framework/care/CareBrowseItems.h"
#include "framework/care/CareEvents.h"
#include "framework/care/CategorySeries.h"
#include "framework/stream/LumiWriter.h"
#include "framework/stream/Stream.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>
#include <functional>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds one seed in memory, with the content written between WriteHeader and EndHeader; checksum
// decides whether the writer adds checksums.
Bytes File(bool checksum, const std::function<void(TLumiWriter &)> &content)
{
    TMemoryStream out;
    TLumiWriter w;
    w.SetUseChecksum(checksum);
    w.SetStream(&out);
    w.WriteHeader();
    content(w);
    w.EndHeader();
    return out.Bytes();
}

// One category serie with three care events, a text visualizer, and one point of each of the three
// category point classes.
void CategorySerie(TLumiWriter &w)
{
    TCareEventSet events;
    for (const char *text : {"Turned", "Fed", "Washed"}) {
        auto event = std::make_unique<TSimpleCareEvent>();
        event->Text2013 = text;
        events.Events.push_back(std::move(event));
    }
    TTextCategoryVisualizer texts;
    texts.Texts = {"a", "b", "c"};
    // events, texts and category are passed by address and declared before serie, so they are
    // destroyed after it.
    TCategory category(&events);
    category.SetVisualizer(&texts);
    TCategorySeries serie;
    serie.SetCaption("Hygiene");
    serie.SetCategory(&category);
    serie.AddPoint(std::make_unique<TCategoryPoint>(10, 1), false);
    auto set = std::make_unique<TCompositeCategoryPoint>(20, 0);
    set->OptionSet.set(0).set(2);
    serie.AddPoint(std::move(set), false);
    auto text = std::make_unique<TCustomCategoryPoint>(30, 0);
    text->SetText("by hand");
    serie.AddPoint(std::move(text), false);
    serie.Save(w);
}

// A composite option tree: one item with a value sub-category drawn by symbols, and one nested
// empty composite.
void Options(TLumiWriter &w)
{
    TCompositeOption root;
    auto item = std::make_unique<TOptionItem>();
    TValueCategory sub;
    TSymbolCategoryVisualizer symbol;
    sub.SetVisualizer(&symbol);
    item->SetSubCategory(&sub);
    root.Options.push_back(std::move(item));
    root.Options.push_back(std::make_unique<TCompositeOption>());
    root.Save(w);
}

// Each browse item goes into its own folding: -20 for the care event category and -22 for the
// manual entry.
void BrowseItems(TLumiWriter &w)
{
    w.BeginFolding(-20);
    TCareEventCategory().Save(w);
    w.EndFolding();
    w.BeginFolding(-22);
    TManualEntry().Save(w);
    w.EndFolding();
}

} // namespace

// Takes the output folder as its only argument. It exits with 2 on wrong usage and with 1 when a
// file fails to open or to be written in full.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // A failure of mkpath shows up when the first file fails to open.
    QDir().mkpath(folder);
    const struct
    {
        const char *Name;
        void (*Content)(TLumiWriter &);
    } seeds[] = {{"serie", CategorySerie}, {"options", Options}, {"browse", BrowseItems}};
    for (const auto &seed : seeds)
        for (bool checksum : {false, true}) {
            const Bytes bytes = File(checksum, seed.Content);
            // Six files result, such as serie-plain and serie-summed.
            QFile file(folder + "/" + seed.Name + (checksum ? "-summed" : "-plain"));
            if (!file.open(QIODevice::WriteOnly) ||
                file.write(reinterpret_cast<const char *>(bytes.data()),
                           static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
                return 1;
        }
    return 0;
}
