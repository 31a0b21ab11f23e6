// What the component keeps of a file while it is unchanged, carried along
// by its own writes: an opening that uses it must find what a fresh read of
// the file finds, and a header another writer changed must never receive a
// definition chosen from the old one.
#include "save_support.h"

#include "framework/plot/LineSerie.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <tuple>

using namespace save_test;

namespace {

struct TView
{
    std::string Refusal;
    std::vector<std::tuple<int, std::string, std::string>> Definitions;
    bool Torn = false;
    int64_t GoodEnd = 0;
    bool Damaged = false;

    bool operator==(const TView &other) const = default;
};

std::ostream &operator<<(std::ostream &out, const TView &v)
{
    out << "refusal \"" << v.Refusal << "\", definitions";
    for (const auto &[index, name, unit] : v.Definitions)
        out << " " << index << ":" << name << "/" << unit;
    return out << ", torn " << v.Torn << " at " << v.GoodEnd << ", damaged " << v.Damaged;
}

// What the collector asks of a file at each message, by `open`.
TView ViewOf(TSaveItNew &save, const std::function<void()> &open)
{
    TView view;
    try {
        open();
        save.LoadDefinitions();
    } catch (const std::exception &e) {
        view.Refusal = e.what();
    }
    for (const auto &object : save.Objects())
        if (auto *p = dynamic_cast<TParameterSerie *>(object.get()))
            view.Definitions.emplace_back(p->Index, p->ParameterInfo().ParameterName(),
                                          p->UnitName);
    view.Torn = save.TornTailPending();
    view.GoodEnd = view.Torn ? save.TornTailGoodEnd() : 0;
    view.Damaged = save.TailDamaged();
    return view;
}

TView ViewOf(TSaveItNew &save, const std::string &id = "ID")
{
    return ViewOf(save, [&] { save.OpenMonitorFile("Quorvitane", "", id, "NAME", false); });
}

void AppendBytes(const QString &name, const Bytes &bytes)
{
    Bytes file = ReadFile(name);
    Append(file, bytes);
    WriteFile(name, file);
}

// The first bytes of a value record: what a power loss leaves of an append.
Bytes TornRecord()
{
    Bytes b = ValueRec(220, 0, 9.0, 9.0);
    b.resize(11);
    return b;
}

} // namespace

class KnownFileTest : public SaveFileTest
{
};

TEST_F(KnownFileTest, WhatOwnWritesLeaveKnownIsWhatAFreshReadFinds)
{
    TSaveItNew writer;
    // Small, so that definitions regrow it soon.
    writer.MinimumReservedSpaceForMonitorParameters = 100;
    OpenNew(writer);
    const QString name = Path("Quorvitane.tsl");
    int next = 0;
    const auto define = [&](const std::string &unit) {
        writer.AddParameter(static_cast<uint16_t>(next), "P" + std::to_string(next), "", "", "",
                            unit);
        ++next;
    };
    const auto reopen = [&] { writer.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false); };
    struct TStep
    {
        const char *what;
        std::function<void()> act;
    };
    const std::vector<TStep> steps = {
        {"created", [] {}},
        {"a definition in place", [&] { define("u"); }},
        {"definitions that regrow the reserve",
         [&] {
             for (int i = 0; i < 4; ++i)
                 define("u");
         }},
        {"values and an end mark",
         [&] {
             EXPECT_TRUE(writer.AddValue(0, 1.0, 60.0));
             EXPECT_TRUE(writer.AddValue(1, 1.0, 97.0));
             EXPECT_TRUE(writer.AddRecordDelimiter(0, 0, 2.0));
         }},
        {"a torn last record cut by the next value",
         [&] {
             AppendBytes(name, TornRecord());
             reopen();
             EXPECT_TRUE(writer.AddValue(0, 3.0, 61.0));
         }},
        {"zeros after the last record cut by the next end mark",
         [&] {
             AppendBytes(name, Bytes(40, 0));
             reopen();
             EXPECT_TRUE(writer.AddRecordDelimiter(1, 0, 4.0));
         }},
        {"a torn last record left behind by a regrow",
         [&] {
             AppendBytes(name, TornRecord());
             reopen();
             define(std::string(3000, 'u'));
         }},
        {"a torn last record that stays", [&] { AppendBytes(name, TornRecord()); }},
        {"a definition in place beside a torn last record",
         [&] {
             reopen();
             define("v");
         }},
    };
    for (const TStep &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        TSaveItNew fresh;
        fresh.FileName = name;
        const TView known = ViewOf(writer);
        EXPECT_EQ(known, ViewOf(fresh));
        EXPECT_TRUE(known.Refusal.empty()) << known;
    }
}

TEST_F(KnownFileTest, ADefinitionIsNotWrittenIntoAHeaderAnotherWriterChanged)
{
    TSaveItNew ours;
    OpenNew(ours);
    ours.AddParameter(0, "HR", "", "", "", "bpm");
    ours.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false);
    {
        TSaveItNew other;
        other.FileName = ours.FileName;
        other.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false);
        other.AddParameter(1, "SpO2", "", "", "", "%");
    }
    const Bytes before = ReadFile(ours.FileName);
    EXPECT_THROW(ours.AddParameter(1, "RR", "", "", "", "rpm"), EMonitorFileChanged);
    EXPECT_EQ(ReadFile(ours.FileName), before);
    // Opened again, the file is read again and extended as it now is.
    ours.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false);
    EXPECT_NO_THROW(ours.AddParameter(2, "RR", "", "", "", "rpm"));
    TSaveItNew fresh;
    fresh.FileName = ours.FileName;
    const TView view = ViewOf(fresh);
    ASSERT_EQ(view.Definitions.size(), 3u);
    EXPECT_EQ(std::get<1>(view.Definitions[1]), "SpO2");
    EXPECT_EQ(std::get<1>(view.Definitions[2]), "RR");
}

// A round over a unit's files, one opening each, as the messages of its
// patients make it: every file is found known at the next round while they
// fit, and many are where there are more than the component keeps. A file
// changed in place with its size and time kept shows whether the opening
// read it.
TEST_F(KnownFileTest, ARoundOverAUnitsFilesFindsThemKnown)
{
    TSaveItNew maker;
    OpenNew(maker, "template.tsl");
    maker.AddParameter(0, "HR", "", "", "", "bpm");
    const Bytes file = ReadFile(maker.FileName);
    Bytes changed = file;
    const std::string hr = "HR";
    const auto at = std::search(changed.begin(), changed.end(), hr.begin(), hr.end());
    ASSERT_NE(at, changed.end());
    at[0] = 'X';
    struct TCase
    {
        int files;
        int atLeastKnown;
    };
    // Above the files a component keeps (4,096), not all can be known.
    for (const TCase &c : {TCase{600, 600}, TCase{4300, 2150}}) {
        SCOPED_TRACE(std::to_string(c.files) + " files");
        std::vector<QString> names;
        for (int i = 0; i < c.files; ++i) {
            names.push_back(Path(QString("round%1/%2.tsl").arg(c.files).arg(i)));
            QDir().mkpath(QFileInfo(names.back()).path());
            WriteFile(names.back(), file);
        }
        TSaveItNew opener;
        const auto nameOf = [&opener]() -> std::string {
            opener.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false);
            for (const auto &object : opener.Objects())
                if (auto *p = dynamic_cast<TParameterSerie *>(object.get()))
                    return p->ParameterInfo().ParameterName();
            return "";
        };
        for (const QString &name : names) {
            opener.FileName = name;
            ASSERT_EQ(nameOf(), "HR");
        }
        for (const QString &name : names) {
            struct stat st;
            ASSERT_EQ(stat(QFile::encodeName(name).constData(), &st), 0);
            WriteFile(name, changed);
            const timespec times[2] = {st.st_atim, st.st_mtim};
            ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(name).constData(), times, 0), 0);
        }
        int known = 0;
        for (const QString &name : names) {
            opener.FileName = name;
            known += nameOf() == "HR";
        }
        EXPECT_GE(known, c.atLeastKnown);
    }
}

// A caller that keeps a file's definitions opens it again by the header it
// holds: while that header stands, the opening checks what it always checks
// without making the definitions again, and any other header is read and
// answered as such, so that what the caller then holds is what a fresh
// opening finds.
TEST_F(KnownFileTest, AReopeningByTheHeaderHeldChecksWhatAnOpeningChecks)
{
    TSaveItNew ours;
    OpenNew(ours);
    ours.AddParameter(0, "HR", "", "", "", "bpm");
    ASSERT_TRUE(ours.AddValue(0, 1.0, 60.0));
    ours.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false);
    uint64_t held = ours.OpenedHeader();
    ASSERT_NE(held, 0u);
    const QString name = ours.FileName;
    const auto another = [&name](const std::function<void(TSaveItNew &)> &act) {
        TSaveItNew other;
        other.FileName = name;
        other.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false);
        act(other);
    };
    struct TStep
    {
        const char *what;
        std::function<void()> act;
        std::string id;
        bool stillHeld;
    };
    const std::vector<TStep> steps = {
        {"unchanged", [] {}, "ID", true},
        {"a value appended here", [&] { EXPECT_TRUE(ours.AddValue(0, 2.0, 61.0)); }, "ID", true},
        {"an end mark appended here", [&] { EXPECT_TRUE(ours.AddRecordDelimiter(0, 0, 3.0)); },
         "ID", true},
        {"another patient asking", [] {}, "OTHER", true},
        {"a definition added here", [&] { ours.AddParameter(1, "SpO2", "", "", "", "%"); }, "ID",
         false},
        {"a value appended by another writer",
         [&] { another([](TSaveItNew &o) { EXPECT_TRUE(o.AddValue(1, 4.0, 97.0)); }); }, "ID",
         false},
        {"a definition added by another writer",
         [&] { another([](TSaveItNew &o) { o.AddParameter(2, "RR", "", "", "", "rpm"); }); }, "ID",
         false},
        {"a torn last record", [&] { AppendBytes(name, TornRecord()); }, "ID", false},
        {"the torn record cut by the next value", [&] { EXPECT_TRUE(ours.AddValue(2, 5.0, 14.0)); },
         "ID", true},
        {"damage after the values",
         [&] {
             Bytes damaged = ValueRec(220, 0, 6.0, 62.0);
             damaged[4] = 0x7f; // a size that runs past the end
             AppendBytes(name, damaged);
         },
         "ID", false},
    };
    for (const TStep &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        bool answered = false;
        TView reopened = ViewOf(ours, [&] {
            answered = ours.ReopenMonitorFile("Quorvitane", "", step.id, "NAME", false, held);
        });
        TSaveItNew fresh;
        fresh.FileName = name;
        TView opened = ViewOf(fresh, step.id);
        // A refused caller holds nothing of the file.
        if (!opened.Refusal.empty()) {
            opened.Definitions.clear();
            reopened.Definitions.clear();
        }
        EXPECT_EQ(reopened, opened);
        if (reopened.Refusal.empty()) {
            EXPECT_EQ(answered, step.stillHeld);
            held = ours.OpenedHeader();
        }
    }
}
