// Damaged files: every cut and many single-byte changes of a file with an
// axis and a serie (packed points, point kinds, delimiters, help lines), and
// of a file with a serie of every kind, either read or fail with a
// framework error; nothing reads past a record, and what is read draws and
// tells its values without harm.
#include "framework/plot/HelpLines.h"
#include "framework/plot/SerieKinds.h"
#include "tests/plot/plot_support.h"

#include <gtest/gtest.h>

using namespace persist_test;
using namespace plot_test;

namespace {

Bytes SampleFile(bool checksum, bool plainPoints)
{
    TAxis x(nullptr, {0, 0}, {100, 0});
    TAxis y(nullptr, {0, 100}, {0, 0});
    TSerie serie;
    serie.SetUseXAxis(&x);
    serie.SetUseYAxis(&y);
    serie.SetCaption("HR");
    for (int i = 0; i < 4; ++i)
        serie.AddPoint(std::make_unique<TXYPoint>(45000 + i, 60 + i), false);
    if (!plainPoints)
        serie.AddPoint(std::make_unique<TInfinitePoint>(45010, 0), false);
    serie.DataSet()->AddControlPoint(std::make_unique<TRecordDelimiterPoint>(45001.5, 1));
    auto line = std::make_unique<THelpLine>();
    line->Slope = 2;
    serie.AddHelpLine(std::move(line));
    const Bytes file = FileOf(
        [&](TLumiWriter &w) {
            x.Save(w);
            y.Save(w);
            serie.Save(w);
        },
        checksum);
    serie.SetUseXAxis(nullptr);
    serie.SetUseYAxis(nullptr);
    return file;
}

// One serie of every kind beside the line serie, each with two points of
// its own class and its own settings.
Bytes KindsFile(bool checksum)
{
    std::vector<std::unique_ptr<TSerieObject>> series;
    series.push_back(std::make_unique<TYYSerie>());
    series.push_back(std::make_unique<TEventSerie>());
    series.push_back(std::make_unique<TVideoSerie>());
    series.push_back(std::make_unique<TStdSEMSerie>());
    auto bars = std::make_unique<TMultibarSeries>();
    bars->SetValueCount(2);
    bars->SetBarColor(1, clRed);
    bars->WideBars = true;
    series.push_back(std::move(bars));
    series.push_back(std::make_unique<TPelloraDataSeries>());
    series.push_back(std::make_unique<TKalvexSerie>());
    for (const auto &serie : series) {
        for (int i = 0; i < 2; ++i) {
            std::unique_ptr<TXYPoint> point = serie->CreatePoint(i + 1, 20.0 * (i + 1), 30);
            if (auto *event = dynamic_cast<TEventPoint *>(point.get()))
                event->SetText("e");
            if (auto *mean = dynamic_cast<TStdDevPoint *>(point.get()))
                mean->SD = mean->SEM = 5;
            if (auto *values = dynamic_cast<TMultivaluePoint *>(point.get()))
                values->Values = {10, 20};
            if (auto *sample = dynamic_cast<TPelloraDataPoint *>(point.get()))
                sample->VialID = "v";
            if (auto *sample = dynamic_cast<TKalvexDataPoint *>(point.get()))
                sample->SetID("id");
            serie->AddPoint(std::move(point), false);
        }
    }
    return FileOf(
        [&](TLumiWriter &w) {
            for (const auto &serie : series)
                serie->Save(w);
        },
        checksum);
}

// What was read is drawn, hit-tested and described as it stands and with
// every display option.
void Use(TSerieObject &serie)
{
    TAxis x(nullptr, {0, 100}, {100, 100});
    TAxis y(nullptr, {0, 100}, {0, 0});
    TRecordingCanvas canvas;
    serie.SetUseXAxis(&x);
    serie.SetUseYAxis(&y);
    serie.SetPlotRect({0, 0, 100, 100});
    serie.UseCanvas = &canvas;
    serie.SetMarkerSize(3);
    if (auto *band = dynamic_cast<TNoYAxisSeries *>(&serie))
        band->Band = {0, 40, 100, 60};
    if (auto *pairs = dynamic_cast<TYYSerie *>(&serie))
        pairs->ShowLine = true;
    for (TSerieDisplayOptions options : {serie.DisplayOptions, TSerieDisplayOptions(255)}) {
        serie.DisplayOptions = options;
        serie.Paint();
        bool handled = false;
        serie.HitTest({50, 50}, handled);
    }
    std::string text;
    serie.GetInfoText(false, text);
    for (double at : {-1.0, 20.0, 30.0, 1e9})
        serie.GetValueText(text, at);
    serie.UseCanvas = nullptr;
    serie.SetUseXAxis(nullptr);
    serie.SetUseYAxis(nullptr);
}

void LoadOrFail(const Bytes &bytes)
{
    TMessageRecorder quiet;
    try {
        TLoaded loaded = Load(bytes);
        for (const auto &serie : loaded.Series)
            Use(*serie);
    } catch (const Exception &) {
        // a clear framework error is the answer to a damaged file
    }
}

} // namespace

TEST(DamagedSerieFiles, EveryCutAndManyChanges)
{
    for (bool checksum : {false, true}) {
        for (bool plainPoints : {true, false}) {
            const Bytes file = SampleFile(checksum, plainPoints);
            ASSERT_EQ(Load(file).Series.size(), 1u);
            for (std::size_t n = 0; n < file.size(); ++n)
                LoadOrFail(Bytes(file.begin(), file.begin() + long(n)));
            for (std::size_t at = 0; at < file.size(); ++at)
                for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x80), uint8_t(0x10)}) {
                    Bytes changed = file;
                    changed[at] = value;
                    LoadOrFail(changed);
                }
        }
    }
}

TEST(DamagedSerieFiles, EveryKindEveryCutAndManyChanges)
{
    TSerieClassesRegistered registered;
    for (bool checksum : {false, true}) {
        const Bytes file = KindsFile(checksum);
        ASSERT_EQ(Load(file).Series.size(), 7u);
        for (std::size_t n = 0; n < file.size(); ++n)
            LoadOrFail(Bytes(file.begin(), file.begin() + long(n)));
        for (std::size_t at = 0; at < file.size(); ++at)
            for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x80), uint8_t(0x10)}) {
                Bytes changed = file;
                changed[at] = value;
                LoadOrFail(changed);
            }
    }
}
