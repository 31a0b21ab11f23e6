// Power lost during an append leaves the last record cut short. Every
// complete record before it must load, and the next append must cut the
// torn bytes so that it and later records stay readable.
#include "save_support.h"

#include "framework/plot/Axis.h"
#include "framework/plot/LineSerie.h"
#include "framework/stream/LumiWriter.h"
#include "framework/stream/Stream.h"

using namespace save_test;

namespace {

constexpr size_t kRecord = 26;

// Values per definition and the end marks of each, in file order.
struct Content
{
    std::vector<std::vector<double>> values;
    std::vector<size_t> endMarks;
};

Content ContentOf(const TSaveItNew &save)
{
    Content c;
    for (const auto &object : save.Objects()) {
        auto *p = dynamic_cast<TParameterSerie *>(object.get());
        if (!p)
            continue;
        std::vector<double> ys;
        size_t marks = 0;
        if (p->Serie()) {
            const TKVLDataSet &set = *p->Serie()->DataSet();
            for (size_t i = 0; i < set.Count(); ++i)
                ys.push_back(set.Items(i)->YValue);
            marks = set.ControlPoints().size();
        }
        c.values.push_back(ys);
        c.endMarks.push_back(marks);
    }
    return c;
}

} // namespace

class TruncationTest : public SaveFileTest
{
protected:
    // A real file: two definitions, values, an end mark, and a last value.
    Bytes WriteRealFile()
    {
        TSaveItNew save;
        OpenNew(save);
        save.AddParameter(0, "HR", "", "", "", "bpm");
        save.AddParameter(1, "SpO2", "", "", "", "%");
        EXPECT_TRUE(save.AddValue(0, 1.0, 60.0));
        EXPECT_TRUE(save.AddValue(1, 1.0, 97.0));
        EXPECT_TRUE(save.AddRecordDelimiter(1, 0, 2.0));
        EXPECT_TRUE(save.AddValue(0, 2.0, 61.0));
        return ReadFile(save.FileName);
    }
};

TEST_F(TruncationTest, EveryCutOfTheLastRecordKeepsTheRestAndTheNextAppendCutsIt)
{
    const Bytes full = WriteRealFile();
    const size_t good = full.size() - kRecord;
    const QString name = Path("Quorvitane.tsl");

    for (size_t cut = good; cut < full.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        WriteFile(name, Bytes(full.begin(), full.begin() + static_cast<long>(cut)));

        // Every complete record loads.
        TSaveItNew reader;
        reader.FileName = name;
        ASSERT_NO_THROW(reader.LoadFile());
        Content loaded = ContentOf(reader);
        ASSERT_EQ(loaded.values.size(), 2u);
        EXPECT_EQ(loaded.values[0], std::vector<double>{60.0});
        EXPECT_EQ(loaded.values[1], std::vector<double>{97.0});
        EXPECT_EQ(loaded.endMarks[1], 1u);
        EXPECT_EQ(reader.TornTailPending(), cut > good);

        // The collector opens before it appends: the open finds the tear.
        TSaveItNew writer;
        writer.FileName = name;
        ASSERT_NO_THROW(writer.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false));
        EXPECT_EQ(writer.TornTailPending(), cut > good);
        if (cut > good) {
            EXPECT_EQ(writer.TornTailGoodEnd(), static_cast<int64_t>(good));
        }
        EXPECT_EQ(ReadFile(name).size(), cut) << "opening changes nothing";

        ASSERT_TRUE(writer.AddValue(0, 3.0, 62.0));
        EXPECT_FALSE(writer.TornTailPending());
        ASSERT_TRUE(writer.AddRecordDelimiter(0, 0, 4.0));
        Bytes expected(full.begin(), full.begin() + static_cast<long>(good));
        Append(expected, ValueRec(220, 0, 3.0, 62.0));
        Append(expected, ValueRec(85, 0, 4.0, 0.0));
        EXPECT_EQ(ReadFile(name), expected);

        writer.ForgetLoadedFile();
        writer.LoadFile();
        loaded = ContentOf(writer);
        ASSERT_EQ(loaded.values.size(), 2u);
        EXPECT_EQ(loaded.values[0], (std::vector<double>{60.0, 62.0}));
        EXPECT_EQ(loaded.endMarks[0], 1u);
    }
}

TEST_F(TruncationTest, LoadFileAloneFindsTheTearForTheNextAppend)
{
    const Bytes full = WriteRealFile();
    const size_t good = full.size() - kRecord;
    TSaveItNew save;
    save.FileName = Path("Quorvitane.tsl");
    WriteFile(save.FileName, Bytes(full.begin(), full.end() - 7));
    save.LoadFile();
    ASSERT_TRUE(save.TornTailPending());
    ASSERT_TRUE(save.AddValue(1, 3.0, 98.0));
    Bytes expected(full.begin(), full.begin() + static_cast<long>(good));
    Append(expected, ValueRec(220, 1, 3.0, 98.0));
    EXPECT_EQ(ReadFile(save.FileName), expected);
}

TEST_F(TruncationTest, DefinitionsAddedToATornFileLeaveTheValuesReadable)
{
    const Bytes full = WriteRealFile();
    const size_t good = full.size() - kRecord;
    const Bytes torn(full.begin(), full.end() - 5);

    // In place: the tear stays until the next append cuts it.
    TSaveItNew save;
    save.FileName = Path("Quorvitane.tsl");
    WriteFile(save.FileName, torn);
    save.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false);
    save.AddParameter(2, "RR", "", "", "", "/min");
    EXPECT_EQ(ReadFile(save.FileName).size(), torn.size());
    ASSERT_TRUE(save.TornTailPending());
    ASSERT_TRUE(save.AddValue(2, 3.0, 14.0));
    EXPECT_EQ(ReadFile(save.FileName).size(), good + kRecord);
    save.ForgetLoadedFile();
    save.LoadFile();
    Content loaded = ContentOf(save);
    ASSERT_EQ(loaded.values.size(), 3u);
    EXPECT_EQ(loaded.values[2], std::vector<double>{14.0});

    // Regrown: the torn bytes are not carried into the new file.
    TSaveItNew grow;
    grow.FileName = Path("grow.tsl");
    WriteFile(grow.FileName, torn);
    grow.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false);
    grow.AddParameter(2, std::string(600, 'R'), "", "", "", "/min");
    EXPECT_FALSE(grow.TornTailPending());
    ASSERT_TRUE(grow.AddValue(2, 3.0, 14.0));
    grow.ForgetLoadedFile();
    grow.LoadFile();
    loaded = ContentOf(grow);
    ASSERT_EQ(loaded.values.size(), 3u);
    EXPECT_EQ(loaded.values[0], std::vector<double>{60.0});
    EXPECT_EQ(loaded.values[2], std::vector<double>{14.0});
}

TEST_F(TruncationTest, AFileChangedSinceTheTearWasSeenIsNotCut)
{
    const Bytes full = WriteRealFile();
    const Bytes torn(full.begin(), full.end() - 5);
    TSaveItNew save;
    save.FileName = Path("Quorvitane.tsl");
    WriteFile(save.FileName, torn);
    save.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false);
    ASSERT_TRUE(save.TornTailPending());
    // Someone else wrote meanwhile: what they wrote is not ours to cut.
    Bytes changed = torn;
    changed.push_back(0);
    WriteFile(save.FileName, changed);
    ASSERT_TRUE(save.AddValue(0, 3.0, 62.0));
    Bytes expected = changed;
    Append(expected, ValueRec(220, 0, 3.0, 62.0));
    EXPECT_EQ(ReadFile(save.FileName), expected);
}

TEST_F(TruncationTest, EveryCutOfTheWholeFileFailsCleanlyAndChangesNothing)
{
    const Bytes full = WriteRealFile();
    const QString name = Path("Quorvitane.tsl");
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Bytes part(full.begin(), full.begin() + static_cast<long>(cut));
        WriteFile(name, part);
        TSaveItNew save;
        save.FileName = name;
        bool loaded = true;
        try {
            save.LoadFile();
        } catch (const Exception &) {
            loaded = false;
        }
        bool opened = true;
        try {
            save.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false);
        } catch (const Exception &e) {
            opened = false;
            EXPECT_EQ(std::string(e.what()).rfind("Exception:", 0), 0u) << e.what();
        }
        EXPECT_EQ(ReadFile(name), part);
        // Only a file whose header and reserve are whole is taken.
        const size_t headerEnd = full.size() - 4 * kRecord;
        EXPECT_EQ(opened, cut >= headerEnd) << cut;
        // after the reserve, a cut is a torn append
        if (cut >= headerEnd) {
            EXPECT_TRUE(loaded);
        }
        if (cut > 0) {
            try {
                save.AddParameter(3, "X", "", "", "", "");
                EXPECT_TRUE(opened);
            } catch (const Exception &) {
                EXPECT_FALSE(opened) << "a file that cannot be opened takes no definition";
                EXPECT_EQ(ReadFile(name), part);
            }
        }
    }
}

// A torn tail belongs to monitor data files, whose values are appended
// after the header: in any other file without checksums a record cut short
// by the end of the file is an error, whatever was read before it. Only a
// cut between two records of the top level is not seen.
TEST_F(TruncationTest, ACutPlotFileWithoutChecksumsIsAnError)
{
    auto written = [](auto save) {
        TMemoryStream stream;
        TLumiWriter w;
        w.SetStream(&stream);
        save(w);
        w.SetStream(nullptr);
        return stream.Bytes();
    };
    TAxis x(nullptr, {0, 0}, {100, 0});
    TSerie serie;
    serie.SetCaption("HR");
    for (int i = 0; i < 3; ++i)
        serie.AddPoint(std::make_unique<TXYPoint>(45000 + i, 60 + i), false);
    // each top-level record, and how many objects it makes
    const std::vector<std::pair<Bytes, size_t>> records{
        {FileInfo(ftData), 0},
        {written([&](TLumiWriter &w) { x.Save(w); }), 1},
        {written([&](TLumiWriter &w) { serie.Save(w); }), 1},
        {written([&](TLumiWriter &w) { x.Save(w); }), 1},
    };
    Bytes content;
    for (const auto &record : records)
        Append(content, record.first);
    const Bytes full = PlainFile(content);
    const size_t first = full.size() - content.size();

    const QString name = Path("plot.dat");
    for (size_t cut = first; cut < full.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        WriteFile(name, Bytes(full.begin(), full.begin() + static_cast<long>(cut)));
        size_t end = first, objects = 0;
        for (size_t i = 0; i < records.size() && end + records[i].first.size() <= cut; ++i) {
            end += records[i].first.size();
            objects += records[i].second;
        }
        TSaveItNew save;
        save.FileName = name;
        if (cut == end) {
            ASSERT_NO_THROW(save.LoadFile());
        } else {
            try {
                save.LoadFile();
                ADD_FAILURE() << "loaded";
            } catch (const Exception &e) {
                EXPECT_STREQ(e.what(), "Exception:Error in file");
            }
        }
        EXPECT_EQ(save.Objects().size(), objects);
        EXPECT_FALSE(save.TornTailPending());
    }
}

namespace {

// The values of definition 0 in a loaded file.
std::vector<double> ValuesOf(const TSaveItNew &save)
{
    const Content c = ContentOf(save);
    return c.values.empty() ? std::vector<double>{} : c.values[0];
}

} // namespace

class DamagedFileTest : public TruncationTest
{
protected:
    static constexpr int kValues = 1000;

    // One definition and kValues values 0, 1, 2 ...
    Bytes WriteValues()
    {
        TSaveItNew save;
        OpenNew(save);
        save.AddParameter(0, "HR", "", "", "", "bpm");
        for (int i = 0; i < kValues; ++i)
            EXPECT_TRUE(save.AddValue(0, 1.0 + i, i));
        return ReadFile(save.FileName);
    }
};

// Only a plainly interrupted append is cut. Anything else that runs past the
// end is damage: the file is refused when opened, so that the storage moves
// on to another name, and neither appended to, regrown nor changed.
TEST_F(DamagedFileTest, DamageIsRefusedAndLeftAsItIs)
{
    const Bytes full = WriteValues();
    const size_t records = full.size() - kValues * kRecord;
    struct TCase
    {
        const char *what;
        std::function<Bytes()> make;
        // What a load still shows at least: the reader cannot tell where a
        // record cut short ends, so it may read one more out of step.
        size_t valuesBefore;
    };
    const std::vector<TCase> cases = {
        {"one bit flipped in record 10's size",
         [&] {
             Bytes b = full;
             b[records + 9 * kRecord + 6] ^= 0x10;
             return b;
         },
         9},
        {"a record cut short before 700 good ones",
         [&] {
             Bytes b = full;
             const auto at = b.begin() + static_cast<long>(records + 300 * kRecord + 8);
             b.erase(at, at + 5);
             return b;
         },
         300},
        {"30 bytes of garbage after the last record",
         [&] {
             Bytes b = full;
             b.insert(b.end(), 30, 0x7F);
             return b;
         },
         kValues},
        {"a short tail that is no value record",
         [&] {
             Bytes b = full;
             b.insert(b.end(), 10, 0x01);
             return b;
         },
         kValues},
        {"a negative size",
         [&] {
             Bytes b = full;
             b[records + 500 * kRecord + 7] = 0x80;
             return b;
         },
         500},
    };
    const QString name = Path("Quorvitane.tsl");
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes damaged = c.make();
        WriteFile(name, damaged);

        TSaveItNew writer;
        writer.FileName = name;
        EXPECT_THROW(writer.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false),
                     EMonitorFileDamaged);
        EXPECT_TRUE(writer.TailDamaged());
        EXPECT_FALSE(writer.AddValue(0, 5000.0, 1.0));
        EXPECT_FALSE(writer.AddRecordDelimiter(0, 0, 5000.0));
        EXPECT_NE(writer.LastAppendError().find("damaged"), std::string::npos)
            << writer.LastAppendError();
        // In place and regrown alike.
        EXPECT_THROW(writer.AddParameter(1, "RR", "", "", "", "/min"), EMonitorFileDamaged);
        EXPECT_THROW(writer.AddParameter(1, std::string(600, 'R'), "", "", "", "/min"),
                     EMonitorFileDamaged);
        EXPECT_EQ(ReadFile(name), damaged) << "nothing changed";

        // A load shows what comes before the damage and finds it too.
        TSaveItNew reader;
        reader.FileName = name;
        try {
            reader.LoadFile();
            EXPECT_GE(ValuesOf(reader).size(), c.valuesBefore);
            EXPECT_LE(ValuesOf(reader).size(), c.valuesBefore + 1);
            EXPECT_TRUE(reader.TailDamaged());
            EXPECT_FALSE(reader.TornTailPending());
            EXPECT_FALSE(reader.AddValue(0, 5000.0, 1.0));
        } catch (const Exception &) {
            // The reader's own error for what it cannot read at all.
        }
        EXPECT_EQ(ReadFile(name), damaged);
    }
}

// Some file systems leave zeros after the last record when the power goes.
TEST_F(DamagedFileTest, ZerosThatEndTheFileAreATornTail)
{
    const Bytes full = WriteRealFile();
    const QString name = Path("Quorvitane.tsl");
    for (size_t zeros : {size_t{3}, size_t{8}, size_t{26}, size_t{52}, size_t{4000}}) {
        SCOPED_TRACE(std::to_string(zeros) + " zero bytes");
        Bytes file = full;
        file.insert(file.end(), zeros, 0);
        WriteFile(name, file);

        TSaveItNew reader;
        reader.FileName = name;
        reader.LoadFile();
        EXPECT_TRUE(reader.TornTailPending());
        EXPECT_EQ(reader.TornTailGoodEnd(), static_cast<int64_t>(full.size()));

        TSaveItNew writer;
        writer.FileName = name;
        ASSERT_NO_THROW(writer.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false));
        EXPECT_TRUE(writer.TornTailPending());
        ASSERT_TRUE(writer.AddValue(0, 3.0, 62.0));
        Bytes expected = full;
        Append(expected, ValueRec(220, 0, 3.0, 62.0));
        EXPECT_EQ(ReadFile(name), expected);
    }

    // Zeros followed by good records: where they read as records (of type 0
    // and Size 0) the file takes appends after them as before; where they
    // do not, it is damage, never a tear that would cut the good record.
    for (size_t zeros : {size_t{48}, size_t{52}}) {
        SCOPED_TRACE(std::to_string(zeros) + " zero bytes, then a value");
        Bytes file = full;
        file.insert(file.end(), zeros, 0);
        Append(file, ValueRec(220, 0, 3.0, 62.0));
        WriteFile(name, file);
        TSaveItNew writer;
        writer.FileName = name;
        if (zeros % 8 == 0) {
            ASSERT_NO_THROW(writer.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false));
            EXPECT_FALSE(writer.TornTailPending());
            ASSERT_TRUE(writer.AddValue(0, 4.0, 63.0));
            Append(file, ValueRec(220, 0, 4.0, 63.0));
        } else {
            EXPECT_THROW(writer.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false),
                         EMonitorFileDamaged);
            EXPECT_FALSE(writer.AddValue(0, 4.0, 63.0));
        }
        EXPECT_EQ(ReadFile(name), file);
    }
}

namespace {

// A file's bytes handed out in pieces of `span` bytes (more when more are
// asked for), as a read through a small window gives them.
class TPieces : public TRecordSource
{
public:
    TPieces(const save_test::Bytes &bytes, int64_t span) : bytes_(bytes), span_(span) {}
    const uint8_t *Bytes(int64_t at, int64_t count, int64_t &available) override
    {
        piece_.assign(bytes_.begin() + at,
                      bytes_.begin() + std::min<int64_t>(static_cast<int64_t>(bytes_.size()),
                                                         at + std::max(count, span_)));
        available = static_cast<int64_t>(piece_.size());
        return piece_.data();
    }

private:
    const save_test::Bytes &bytes_;
    int64_t span_;
    save_test::Bytes piece_;
};

bool operator==(const TTailVerdict &a, const TTailVerdict &b)
{
    return a.State == b.State && a.GoodEnd == b.GoodEnd && a.OnlyValues == b.OnlyValues;
}

} // namespace

// The records after the header are judged as they come, a few at a time:
// a record split between two reads is judged as a whole one.
TEST(TailVerdictTest, TheVerdictIsTheSameHoweverTheBytesArriveInPieces)
{
    const Bytes value = ValueRec(220, 1, 2.0, 3.0);
    const Bytes mark = ValueRec(85, 1, 2.0, 0.0);
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes &part : parts)
            Append(all, part);
        return all;
    };
    const Bytes torn(value.begin(), value.begin() + 11);
    Bytes negative = value;
    negative[7] = 0x80;
    const Bytes typeZero = Fold(0, Bytes(3, 0));
    Bytes pastEnd = join({value, Fold(7, Bytes(40, 1))});
    // Its last 10 bytes cut off. Erased, not resized: a resize may also
    // grow the vector, and GCC warns of the size it cannot rule out there
    // (size() - 10 wrapped round: -Wstringop-overflow).
    pastEnd.erase(pastEnd.end() - 10, pastEnd.end());
    const std::vector<std::pair<const char *, Bytes>> tails = {
        {"values and an end mark", join({value, mark, value})},
        {"a torn last record", join({value, value, torn})},
        {"zeros after the last record", join({value, mark, Bytes(40, 0)})},
        {"zeros that are records, then a value", join({value, Bytes(16, 0), value})},
        {"a record of type 0 with a payload, then zeros", join({value, typeZero, Bytes(8, 0)})},
        {"a negative size", join({value, negative, value})},
        {"a record that runs past the end", pastEnd},
        {"another kind of record", join({value, Fold(232, Bytes(5, 2)), value})},
        {"a few bytes that begin no record", join({value, Bytes{1, 2, 3}})},
        {"a few zero bytes", join({value, Bytes{0, 0, 0}})},
    };
    for (const auto &[what, tail] : tails) {
        SCOPED_TRACE(what);
        // Judged from a header of 5 bytes on, as a file's records are.
        const Bytes file = join({Bytes(5, 9), tail});
        const TTailVerdict whole =
            JudgeAppendedRecords(file.data(), static_cast<int64_t>(file.size()), 5);
        for (int64_t span = 1; span <= 60; ++span) {
            TPieces pieces(file, span);
            EXPECT_TRUE(JudgeAppendedRecords(pieces, static_cast<int64_t>(file.size()), 5) == whole)
                << "in pieces of " << span;
        }
        // The first value known to be whole, as a load that decoded it
        // tells: the walk goes on after it to the same verdict.
        const int64_t afterFirst = 5 + static_cast<int64_t>(value.size());
        EXPECT_TRUE(JudgeAppendedRecords(file.data(), static_cast<int64_t>(file.size()), 5,
                                         {{5, afterFirst}}) == whole);
    }
}

// A file larger than one read is judged at its first opening as a load of
// the whole of it judges it, wherever its records cross from one read to
// the next.
TEST_F(TruncationTest, ALargeFileIsJudgedAtItsOpeningAsAWholeLoadJudgesIt)
{
    constexpr int kMany = 40000; // about 1 MB of records
    TSaveItNew save;
    OpenNew(save);
    save.AddParameter(0, "HR", "", "", "", "bpm");
    std::vector<TMonitorValue> values;
    for (int i = 0; i < kMany; ++i)
        values.push_back({0, 1.0 + i, static_cast<double>(i)});
    ASSERT_TRUE(save.AddValues(values));
    const Bytes full = ReadFile(save.FileName);
    const size_t records = full.size() - kMany * kRecord;
    struct TCase
    {
        const char *what;
        std::function<void(Bytes &)> change;
    };
    const std::vector<TCase> cases = {
        {"as written", [](Bytes &) {}},
        {"a torn last record", [](Bytes &b) { b.erase(b.end() - 9, b.end()); }},
        {"zeros after the last record", [](Bytes &b) { b.insert(b.end(), 300, 0); }},
        {"a flipped size far from the start",
         [&](Bytes &b) { b[records + 30011 * kRecord + 5] ^= 0x04; }},
        {"a record cut short in the middle",
         [&](Bytes &b) {
             const auto at = b.begin() + static_cast<long>(records + 20000 * kRecord + 3);
             b.erase(at, at + 7);
         }},
    };
    const QString name = Path("Quorvitane.tsl");
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = full;
        c.change(file);
        WriteFile(name, file);
        TSaveItNew loader;
        loader.FileName = name;
        try {
            loader.LoadFile();
        } catch (const Exception &) {
        }
        TSaveItNew opener;
        opener.FileName = name;
        bool refused = false;
        try {
            opener.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false);
        } catch (const EMonitorFileDamaged &) {
            refused = true;
        }
        EXPECT_EQ(refused, loader.TailDamaged());
        EXPECT_EQ(opener.TailDamaged(), loader.TailDamaged());
        EXPECT_EQ(opener.TornTailPending(), loader.TornTailPending());
        if (loader.TornTailPending()) {
            EXPECT_EQ(opener.TornTailGoodEnd(), loader.TornTailGoodEnd());
        }
    }
}
