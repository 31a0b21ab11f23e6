#pragma once

// Writing series and axes into a record stream and reading them back as the
// save-file loader does: a serie or axis folding opens its object, and
// every record inside goes to the object whose folding is open.

#include "framework/plot/Axis.h"
#include "framework/plot/LineSerie.h"
#include "framework/plot/PlotInit.h"
#include "framework/plot/Series.h"
#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiWriter.h"
#include "framework/stream/Stream.h"
#include "framework/utility/UserMessage.h"
#include "tests/stream/persist_support.h"

#include <memory>
#include <string>
#include <vector>

namespace plot_test {

using persist_test::Bytes;

// A file of the given version holding what Save writes.
template <class TSave>
Bytes FileOf(TSave save, bool checksum = false, int version = 2, int subVersion = 0)
{
    TMemoryStream stream;
    TLumiWriter writer;
    writer.SetUseChecksum(checksum);
    writer.SetVersion(version);
    writer.SetSubVersion(subVersion);
    writer.SetStream(&stream);
    writer.WriteHeader();
    save(writer);
    writer.EndHeader();
    writer.SetStream(nullptr);
    return stream.Bytes();
}

struct TLoaded
{
    std::vector<std::unique_ptr<TSerieObject>> Series;
    std::vector<std::unique_ptr<TAxis>> Axes;
};

// Reads serie foldings (through the serie class registry, or a TSerie when
// it is empty) and axis foldings (5, 6) of a file; the axes are freed
// after the series.
inline TLoaded Load(const Bytes &bytes)
{
    TMemoryStream stream(bytes);
    TLumiReader reader;
    TLoaded loaded;
    TPersistIt *open = nullptr;
    reader.Parse(stream, [&](int32_t type, TLumiReader &r) {
        const bool topLevel = r.CurrentObject() == nullptr;
        if (topLevel && (type == 5 || type == 6)) {
            r.BeginFolding(type);
            loaded.Axes.push_back(std::make_unique<TAxis>(nullptr, TPoint{0, 0},
                                                          type == 5 ? TPoint{1, 0} : TPoint{0, 1}));
            open = loaded.Axes.back().get();
            r.SetCurrentObject(open);
            return;
        }
        if (topLevel) {
            std::unique_ptr<TSerieObject> serie = TSerieObject::CreateByRecordType(type, nullptr);
            if (!serie && type == 4)
                serie = std::make_unique<TSerie>();
            if (serie) {
                r.BeginFolding(type);
                open = serie.get();
                r.SetCurrentObject(open);
                loaded.Series.push_back(std::move(serie));
                return;
            }
        }
        if (!topLevel && open)
            open->ReadTag(type, r);
        else
            r.Skip();
    });
    return loaded;
}

// The records at the top level of written bytes (no header): type and size.
struct TRecord
{
    int32_t Type;
    int32_t Size;
    std::size_t Offset; // of the payload
};

inline int32_t IntAt(const Bytes &b, std::size_t offset)
{
    return static_cast<int32_t>(uint32_t(b.at(offset)) | uint32_t(b.at(offset + 1)) << 8 |
                                uint32_t(b.at(offset + 2)) << 16 |
                                uint32_t(b.at(offset + 3)) << 24);
}

inline double DoubleAt(const Bytes &b, std::size_t offset)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(b.at(offset + std::size_t(i))) << (8 * i);
    double d = 0;
    std::memcpy(&d, &v, 8);
    return d;
}

inline std::vector<TRecord> Records(const Bytes &b, std::size_t from = 0,
                                    std::size_t to = std::size_t(-1))
{
    if (to > b.size())
        to = b.size();
    std::vector<TRecord> records;
    for (std::size_t at = from; at + 8 <= to;) {
        const TRecord r{IntAt(b, at), IntAt(b, at + 4), at + 8};
        records.push_back(r);
        at += 8 + std::size_t(r.Size);
    }
    return records;
}

inline std::vector<int32_t> Types(const std::vector<TRecord> &records)
{
    std::vector<int32_t> types;
    for (const TRecord &r : records)
        types.push_back(r.Type);
    return types;
}

// The serie class registry as the plot's start-up fills it, while it lives;
// what it held before comes back afterwards.
class TSerieClassesRegistered
{
public:
    TSerieClassesRegistered() : saved_(SerieClasses())
    {
        ClearSerieClasses();
        InitializeSeriesC(prototypes_);
    }
    ~TSerieClassesRegistered()
    {
        ClearSerieClasses();
        for (const TSerieClass &c : saved_)
            TSerieObject::RegisterSerieClass(c);
    }
    TSerieClassesRegistered(const TSerieClassesRegistered &) = delete;
    TSerieClassesRegistered &operator=(const TSerieClassesRegistered &) = delete;

private:
    std::vector<TSerieClass> saved_;
    TPrototypeRegistry prototypes_;
};

// Records the messages shown to the user while it lives.
class TMessageRecorder
{
public:
    TMessageRecorder()
    {
        SetUserMessageHandler([this](const std::string &text) { Messages.push_back(text); });
    }
    ~TMessageRecorder() { SetUserMessageHandler({}); }
    std::vector<std::string> Messages;
};

// A serie on number axes 1000 pixels long: X 0..1000 over pixels 0..1000,
// Y 0..1000 over pixels 1000..0 (Y Min moves the zero line), drawn into the
// plot (0, 0, 1000, 1000) of a recording canvas of that size.
template <class TKind> struct TDrawing
{
    TDrawing() : XAxis(nullptr, {0, 1000}, {1000, 1000}), YAxis(nullptr, {0, 1000}, {0, 0})
    {
        for (TAxis *a : {&XAxis, &YAxis}) {
            a->ScaleKind = skNumber;
            a->SetSpan(1000);
        }
        Serie.SetUseXAxis(&XAxis);
        Serie.SetUseYAxis(&YAxis);
        Serie.SetPlotRect({0, 0, 1000, 1000});
        Serie.SetColor(clBlue);
        Serie.UseCanvas = &Canvas;
        Serie.DisplayOptions = 0;
    }
    ~TDrawing()
    {
        Serie.SetUseXAxis(nullptr);
        Serie.SetUseYAxis(nullptr);
    }
    // A plain point at (px, py) with ordinal 0.
    TXYPoint *Add(double px, double py)
    {
        auto point = std::make_unique<TXYPoint>(px, py);
        point->OrdinalNo = 0;
        Serie.AddPoint(std::move(point), false);
        return Serie.DataSet()->Last();
    }
    // The limits, as the code that fills a data set keeps them.
    void Limits() { Serie.DataSet()->UpdateLimits(nullptr, nullptr); }
    std::vector<std::string> Painted()
    {
        Canvas.ClearCalls();
        Serie.Paint();
        return Canvas.Log();
    }
    std::size_t Count(const std::string &op) const
    {
        std::size_t n = 0;
        for (const auto &call : Canvas.Calls())
            n += call.Op == op;
        return n;
    }
    TAxis XAxis, YAxis;
    TKind Serie;
    TRecordingCanvas Canvas;
};

} // namespace plot_test
