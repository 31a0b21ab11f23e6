// The component and its small classes: defaults, references, version
// tests, copies, and the crash states of an insert in place.
#include "save_support.h"

#include "framework/care/CategoryPool.h"
#include "framework/plot/LineSerie.h"
#include "framework/save/SaveFileLoader.h"
#include "framework/stream/Stream.h"

#include <QObject>
#include <QPointer>

using namespace save_test;

TEST(SaveItNewTest, DefaultsAndOwnership)
{
    auto owner = std::make_unique<QObject>();
    // QPointer turns null when its QObject is deleted, which is how the test sees the component
    // freed along with its Qt parent.
    QPointer<TSaveItNew> save = new TSaveItNew(owner.get());
    EXPECT_EQ(save->MinimumReservedSpaceForMonitorParameters, 500);
    EXPECT_EQ(save->FileType, ftUnknown);
    EXPECT_FALSE(save->IsReadOnly);
    EXPECT_TRUE(save->FileName.isEmpty());
    EXPECT_EQ(save->CategorizationPool(), nullptr);
    EXPECT_TRUE(save->Writer().UseChecksum());
    EXPECT_EQ(save->Writer().Version(), 2);
    EXPECT_EQ(save->Writer().SubVersion(), 0);
    EXPECT_TRUE(save->Objects().empty());
    owner.reset();
    EXPECT_TRUE(save.isNull()) << "freed with its owner";
}

TEST(SaveItNewTest, RemovedPoolIsForgotten)
{
    TCategoryPool pool;
    TCategoryPool other;
    TSaveItNew save;
    save.SetCategorizationPool(&pool);
    // A removal of a pool the component does not hold, or an insertion of the one it holds, leaves
    // the reference alone. Only opRemove of the held pool clears it.
    save.Notification(&other, opRemove);
    save.Notification(&pool, opInsert);
    EXPECT_EQ(save.CategorizationPool(), &pool);
    save.Notification(&pool, opRemove);
    EXPECT_EQ(save.CategorizationPool(), nullptr);

    // a pool that goes away tells the component; one it no longer refers
    // to changes nothing when it goes
    auto gone = std::make_unique<TCategoryPool>();
    auto replaced = std::make_unique<TCategoryPool>();
    save.SetCategorizationPool(replaced.get());
    save.SetCategorizationPool(gone.get());
    replaced.reset();
    EXPECT_EQ(save.CategorizationPool(), gone.get());
    gone.reset();
    EXPECT_EQ(save.CategorizationPool(), nullptr);

    // a component freed first is not told afterwards
    auto outliving = std::make_unique<TCategoryPool>();
    {
        TSaveItNew shortLived;
        shortLived.SetCategorizationPool(outliving.get());
    }
    outliving.reset();
}

TEST(SaveItNewTest, VersionTests)
{
    struct Case
    {
        int32_t version, subVersion, major, minor;
        bool atLeast;
    };
    // Versions compare as pairs: the major number decides first, the minor only on a tie. So 1.9
    // is below 2.0 although 9 > 0, and 3.0 is at least 2.7. VersionBelow is checked to be the
    // exact negation.
    const Case cases[] = {
        {2, 0, 2, 0, true}, {1, 5, 1, 5, true}, {1, 4, 1, 5, false}, {1, 9, 2, 0, false},
        {3, 0, 2, 7, true}, {2, 1, 2, 0, true}, {0, 0, 1, 0, false},
    };
    TSaveItNew save;
    for (const Case &c : cases) {
        // Setting the reader's version directly stands for what a file header would state.
        save.Reader().SetVersion(c.version);
        save.Reader().SetSubVersion(c.subVersion);
        EXPECT_EQ(save.VersionAtLeast(c.major, c.minor), c.atLeast)
            << c.version << "." << c.subVersion << " vs " << c.major << "." << c.minor;
        EXPECT_EQ(save.VersionBelow(c.major, c.minor), !c.atLeast);
    }
}

TEST(ParameterSerieTest, CopySharesNoValues)
{
    TParameterSerie source;
    source.Index = 7;
    source.UnitName = "bpm";
    source.ParameterInfo().SetParameterName("HR");
    source.ParameterInfo().SetKey("Heart rate");
    source.ParameterInfo().SetMeasurementPlace("left");
    source.ParameterInfo().SetParameterID("0002-4182");
    source.SetSerie(std::make_unique<TSerie>(nullptr));
    source.Serie()->AddPoint(std::make_unique<TXYPoint>(1.0, 60.0), false);

    TParameterSerie copy;
    copy.SetSerie(std::make_unique<TSerie>(nullptr)); // freed by the copy
    copy.Assign(source);
    EXPECT_EQ(copy.Index, 7);
    EXPECT_EQ(copy.UnitName, "bpm");
    EXPECT_EQ(copy.ParameterInfo().ParameterName(), "HR");
    EXPECT_EQ(copy.ParameterInfo().Key(), "Heart rate");
    EXPECT_EQ(copy.ParameterInfo().MeasurementPlace(), "left");
    EXPECT_EQ(copy.ParameterInfo().ParameterID(), "0002-4182");
    // Assign copies the fields but no serie. The copy ends with none, and the source keeps its one
    // point.
    EXPECT_EQ(copy.Serie(), nullptr);
    ASSERT_NE(source.Serie(), nullptr);
    EXPECT_EQ(source.Serie()->DataSet()->Count(), 1u);

    // As the collector does: the copy's serie cleared, both freed safely.
    copy.SetSerie(nullptr);
    TRichTextObject text;
    // Assigning a parameter serie to a rich-text object is not a supported conversion and throws
    // EConvertError.
    EXPECT_THROW(source.AssignTo(text), EConvertError);
}

TEST(RichTextTest, FileContentAndCopies)
{
    QTemporaryDir dir;
    const QString name = dir.path() + "/text.rtf";
    WriteFile(name, Bytes{'a', 'b', 'c'});

    TRichTextObject text;
    // The content already holds "x" when the name is set, and SetFileName appends the file's bytes
    // rather than replacing them, giving xabc.
    text.Content().WriteBuffer("x", 1);
    text.SetFileName(name);
    EXPECT_EQ(text.Content().Bytes(), (Bytes{'x', 'a', 'b', 'c'}));
    // A missing file leaves the content as it was (4 bytes) and throws nothing.
    text.SetFileName(dir.path() + "/missing.rtf");
    EXPECT_EQ(text.Content().Bytes().size(), 4u);
    // Appends abc again, so the content is now xabcabc.
    text.SetFileName(name);

    TRichTextObject copy;
    // The copy reads the file itself (abc), then appends the source's seven bytes xabcabc: ten
    // bytes in all, with its position back at 0.
    copy.Assign(text);
    EXPECT_EQ(copy.FileName(), name);
    // the file's bytes, then the whole of the source's content
    EXPECT_EQ(copy.Content().Bytes(), (Bytes{'a', 'b', 'c', 'x', 'a', 'b', 'c', 'a', 'b', 'c'}));
    EXPECT_EQ(copy.Content().Position(), 0);
}

class InPlaceCrashTest : public SaveFileTest
{
};

// An insert in place writes the new reserve header, then the definitions'
// bodies, then the 8 bytes over the old reserve header, syncing between the
// steps; so do several definitions written at once. A crash after any step
// leaves one of these files; each must read with every value, and the
// collector must be able to go on with it.
TEST_F(InPlaceCrashTest, EveryStepLeavesAReadableFile)
{
    const std::vector<TParameterDefinition> added = {{1, "SpO2", "", "", "", "%"},
                                                     {2, "RR", "", "", "", "rpm"}};
    // Runs with one definition and with two written at once, which cross the same steps with a
    // longer body.
    for (const size_t count : {size_t{1}, size_t{2}}) {
        SCOPED_TRACE(count);
        const std::vector<TParameterDefinition> definitions(added.begin(), added.begin() + count);
        TSaveItNew save;
        QFile::remove(Path("Quorvitane.tsl"));
        OpenNew(save);
        save.AddParameter(0, "HR", "", "", "", "bpm");
        ASSERT_TRUE(save.AddValue(0, 1.0, 60.0));
        ASSERT_TRUE(save.AddValue(0, 2.0, 61.0));
        const Bytes before = ReadFile(save.FileName);
        save.AddParameters(definitions);
        const Bytes after = ReadFile(save.FileName);
        // An insert in place takes its room from the reserve, so the file keeps its size.
        ASSERT_EQ(before.size(), after.size());

        size_t length = 0;
        for (const TParameterDefinition &d : definitions)
            length += Definition(d.Index, d.ParameterName, "", "", d.UnitName, "").size();
        // The offset where the first new definition lands. It is 8 bytes of the outer folding's
        // type and size, 41 for Header() (12 + 29 characters), 32 for FileInfo (two 12-byte
        // IntRecs in an 8-byte fold), 72 for MonitorIdentity("Quorvitane", "", "ID", "NAME"), then
        // the HR definition.
        const size_t position = 8 + 41 + 32 + 72 + Definition(0, "HR", "", "", "bpm", "").size();
        // Copies after's bytes in [from, to) over a copy of state: one step synced to disk. Each
        // step builds on the state the previous one left.
        auto apply = [&](Bytes state, size_t from, size_t to) {
            std::copy(after.begin() + static_cast<long>(from),
                      after.begin() + static_cast<long>(to),
                      state.begin() + static_cast<long>(from));
            return state;
        };
        // Step 1 writes the new reserve header just past the bodies. Step 2 writes the bodies
        // except the first 8 bytes at position, which still hold the old reserve header. Step 3
        // overwrites those 8 bytes with the first definition's type and size.
        const Bytes step1 = apply(before, position + length, position + length + 8);
        const Bytes step2 = apply(step1, position + 8, position + length);
        const Bytes step3 = apply(step2, position, position + 8);
        // The three steps must rebuild the final file exactly, so no byte of the insert is missing
        // from the crash states.
        EXPECT_EQ(step3, after);

        struct Case
        {
            const char *name;
            const Bytes &file;
            size_t definitions;
        };
        // Until step 3 the old reserve header still spans the whole region, so a reader sees only
        // HR. After it, the new definitions count too.
        const Case cases[] = {
            {"nothing written", before, 1},
            {"new reserve header", step1, 1},
            {"definition bodies", step2, 1},
            {"old header overwritten", step3, 1 + count},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            TSaveItNew reader;
            reader.FileName = Path(QString("state-%1-%2.tsl").arg(count).arg(c.name));
            WriteFile(reader.FileName, c.file);
            reader.LoadFile();
            ASSERT_EQ(reader.Objects().size(), 1 + c.definitions);
            // HR is the object after the first one, which is not a definition.
            auto *hr = dynamic_cast<TParameterSerie *>(reader.Objects()[1].get());
            ASSERT_TRUE(hr && hr->Serie());
            EXPECT_EQ(hr->Serie()->DataSet()->Count(), 2u);
            // the collector opens it and adds the definitions again if needed
            reader.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false);
            // The definitions are written again only when the crash left them unseen. Where the
            // file already has them, they are not added twice.
            if (c.definitions == 1)
                reader.AddParameters(definitions);
            // A value for SpO2, definition 1, must append whichever state the crash left. The
            // reload then shows 2 + count objects, with SpO2 holding that one value.
            ASSERT_TRUE(reader.AddValue(1, 3.0, 97.0));
            reader.ForgetLoadedFile();
            reader.LoadFile();
            ASSERT_EQ(reader.Objects().size(), 2 + count);
            auto *spo2 = dynamic_cast<TParameterSerie *>(reader.Objects()[2].get());
            ASSERT_TRUE(spo2 && spo2->Serie());
            EXPECT_EQ(spo2->Serie()->DataSet()->Count(), 1u);
        }
    }
}
