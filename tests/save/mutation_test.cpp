// Files are untrusted: damaged copies of real files (bytes changed, cut,
// inserted or dropped, by a fixed seed) must load or fail with a framework
// error, and a file the component refuses must stay as it was.
#include "save_support.h"

#include "framework/plot/Axis.h"
#include "framework/plot/LineSerie.h"
#include "framework/plot/SerieKinds.h"
#include "framework/stream/LumiWriter.h"
#include "framework/stream/Stream.h"
#include "framework/utility/UserMessage.h"

#include <random>

using namespace save_test;

namespace {

// Copies the original and applies one to six edits at random offsets. Each edit replaces a byte,
// flips one bit, overwrites four bytes with a listed 32-bit value, cuts the file there, inserts a
// byte or erases one. Every choice comes from the generator passed in, so one seed always gives
// the same sequence of damaged files.
Bytes Mutated(const Bytes &original, std::mt19937 &random)
{
    Bytes bytes = original;
    // random() % 6 is 0 to 5, so edits runs from 1 to 6.
    const int edits = 1 + static_cast<int>(random() % 6);
    // Stops once a cut or erasures leave nothing, because the modulo on the next line would divide
    // by zero on an empty buffer.
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        // The offset is drawn again for every edit, because earlier edits change the size.
        const size_t at = random() % bytes.size();
        switch (random() % 6) {
        case 0:
            bytes[at] = static_cast<uint8_t>(random());
            break;
        case 1:
            bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
            break;
        case 2: // a size word made large, negative or zero
            // The word is written only when four bytes fit from at; otherwise this edit changes
            // nothing. memcpy stores it in the host's byte order.
            if (at + 4 <= bytes.size()) {
                static const int32_t sizes[] = {0, -1, -26, 0x7FFFFFFF, 18, 17, 19, 1 << 20};
                const int32_t v = sizes[random() % 8];
                std::memcpy(bytes.data() + at, &v, 4);
            }
            break;
        case 3:
            // Cutting at 0 empties the file and ends the loop.
            bytes.resize(at);
            break;
        case 4:
            // An inserted byte shifts every later byte by one, so each following record is read
            // out of step.
            bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<uint8_t>(random()));
            break;
        default:
            bytes.erase(bytes.begin() + static_cast<long>(at));
        }
    }
    return bytes;
}

// Runs f; a failure must be one of the framework's errors.
template <class F> bool Succeeds(F f)
{
    // Returns whether f ran without throwing. A framework Exception counts as a plain refusal. Any
    // other std::exception also returns false but is recorded as a test failure. Anything derived
    // from neither propagates.
    try {
        f();
        return true;
    } catch (const Exception &) {
        return false;
    } catch (const std::exception &e) {
        ADD_FAILURE() << "not a framework error: " << e.what();
        return false;
    }
}

// A checksummed plot file made by the real writer, so that the mutations land on records laid out
// as the component writes them. Everything from WriteHeader to EndHeader lies inside the header
// folding.
Bytes DataFile()
{
    TMemoryStream stream;
    TLumiWriter w;
    w.SetUseChecksum(true);
    w.SetStream(&stream);
    w.WriteHeader();
    w.BeginFolding(3);
    w.WriteInt(2, ftData);
    w.EndFolding();
    TAxis x(nullptr, {0, 0}, {1, 0});
    TAxis y(nullptr, {0, 0}, {0, 1});
    x.Save(w);
    y.Save(w);
    TSerie serie;
    serie.SetCaption("HR");
    for (int i = 0; i < 5; ++i)
        serie.AddPoint(std::make_unique<TXYPoint>(i, 60 + i), false);
    serie.Save(w);
    w.BeginFolding(8);
    w.WriteInt(157, 30);
    w.EndFolding();
    w.WriteString(70, "{\\rtf1}");
    w.EndHeader();
    w.SetStream(nullptr);
    return stream.Bytes();
}

// A plot file with a serie of every kind, each with two points of its
// class.
Bytes KindsFile()
{
    TMemoryStream stream;
    TLumiWriter w;
    w.SetUseChecksum(true);
    w.SetStream(&stream);
    w.WriteHeader();
    w.BeginFolding(3);
    w.WriteInt(2, ftData);
    w.EndFolding();
    std::vector<std::unique_ptr<TSerieObject>> series;
    series.push_back(std::make_unique<TYYSerie>());
    series.push_back(std::make_unique<TEventSerie>());
    series.push_back(std::make_unique<TVideoSerie>());
    series.push_back(std::make_unique<TStdSEMSerie>());
    auto bars = std::make_unique<TMultibarSeries>();
    // The multibar serie is given two values per point before its points are created.
    bars->SetValueCount(2);
    series.push_back(std::move(bars));
    series.push_back(std::make_unique<TPelloraDataSeries>());
    series.push_back(std::make_unique<TKalvexSerie>());
    for (const auto &serie : series) {
        for (int i = 1; i <= 2; ++i) {
            // CreatePoint makes a point of each serie's own class. The event and sample points
            // also get their text fields, so those fields are saved and can be damaged too.
            std::unique_ptr<TXYPoint> point = serie->CreatePoint(i, i, 10 * i);
            if (auto *event = dynamic_cast<TEventPoint *>(point.get()))
                event->SetText("event");
            if (auto *sample = dynamic_cast<TPelloraDataPoint *>(point.get()))
                sample->VialID = "vial";
            serie->AddPoint(std::move(point), false);
        }
        serie->Save(w);
    }
    w.EndHeader();
    w.SetStream(nullptr);
    return stream.Bytes();
}

// A video controller file: video information, then frames.
Bytes VideoFile()
{
    Bytes info = Str(231, "clip.avi");
    Append(info, Str(203, "ID"));
    Append(info, Str(204, "NAME"));
    // The video information folding holds a file name string, then the ID and NAME strings. Four
    // frame foldings follow after the header, each holding a double and an int, all without
    // checksums.
    Bytes after = Fold(232, info);
    for (int i = 0; i < 4; ++i) {
        Bytes frame;
        Dbl(frame, 46000.0 + i);
        Int(frame, i);
        Append(after, Fold(230, frame));
    }
    return PlainFile(FileInfo(ftVideoFileController), after);
}

} // namespace

class MutationTest : public SaveFileTest
{
protected:
    void SetUp() override
    {
        SaveFileTest::SetUp();
        // Messages are swallowed so that damaged files raise no prompts. TearDown passes an empty
        // handler to put the default back.
        SetUserMessageHandler([](const std::string &) {});
    }
    void TearDown() override { SetUserMessageHandler({}); }
};

TEST_F(MutationTest, DamagedMonitorFilesFailCleanlyAndRefusedOnesStayUnchanged)
{
    // An empty read means the data file is missing, and the assert stops the test rather than
    // mutating nothing.
    const Bytes original = ReadFile(QStringLiteral(QUORVITANE_TEST_DATA_DIR "/Quorvitane.tsl"));
    ASSERT_FALSE(original.empty());
    // The fixed seed makes all 600 rounds reproducible, so the round in the trace can be run
    // again.
    std::mt19937 random(20261215);
    const QString name = Path("Quorvitane.tsl");
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Bytes damaged = Mutated(original, random);
        WriteFile(name, damaged);
        // A new component each round, so no state carries from one damaged file to the next.
        TSaveItNew save;
        save.FileName = name;
        Succeeds([&] { save.LoadFile(); });
        const bool opened =
            Succeeds([&] { save.OpenMonitorFile("Quorvitane", "", "0123456789", "", false); });
        if (!opened) {
            ASSERT_EQ(ReadFile(name), damaged) << "a refused file is not touched";
        }
        // The definition is tried even after a refused open. A refused definition likewise must
        // leave the damaged bytes as written.
        const bool added = Succeeds([&] { save.AddParameter(2, "RR", "", "", "", "/min"); });
        if (!added) {
            ASSERT_EQ(ReadFile(name), damaged) << "a refused definition changes nothing";
        }
        if (opened && added) {
            // What was accepted still reads, with the new definition.
            save.AddValue(2, 46001.0, 14.0);
            // Dropping the loaded state makes the second load read the file again, now with the
            // added definition and value. That load may still fail only with a framework error.
            save.ForgetLoadedFile();
            Succeeds([&] { save.LoadFile(); });
        }
    }
}

TEST_F(MutationTest, DamagedSaveFilesOfOtherKindsFailCleanly)
{
    struct TCase
    {
        const char *Name;
        Bytes Original;
    };
    const std::vector<TCase> cases{
        {"a plot", DataFile()}, {"every serie kind", KindsFile()}, {"video", VideoFile()}};
    for (const TCase &c : cases) {
        // Each kind starts from the same seed, so its rounds do not depend on the order of the
        // cases.
        std::mt19937 random(4711);
        const QString name = Path("plot.dat");
        for (int round = 0; round < 600; ++round) {
            SCOPED_TRACE(std::string(c.Name) + ", round " + std::to_string(round));
            WriteFile(name, Mutated(c.Original, random));
            TSaveItNew save;
            save.FileName = name;
            Succeeds([&] { save.LoadFile(); });
            save.ResetLoadedState();
        }
    }
}
