// A monitor data file's operations beside the plain operation on the same
// bytes at its best (warm cache, a buffer used again, one call), measured in
// the same run and printed as ratios, so that the load of a shared machine
// moves both sides alike:
// - AddValue (open, lock, append, close) against a raw open, append of the
//   same 26-byte record and close;
// - LoadFile of the whole file against a read() of it into a buffer used
//   again;
// - the first opening of that file (OpenMonitorFile and LoadDefinitions by
//   a component that has not seen it) against the same read();
// - openings in turn of 500 and of 600 files of 10,000 values by one
//   component.
// Times are the CPU time of this thread (user and system). Each side runs in
// several rounds, taking turns with its baseline; the best round of each
// counts.
//
//   build/bin/monitorfile_bench [values [folder]]

#include "benchmarks/support/bench_support.h"
#include "framework/plot/LineSerie.h"
#include "framework/save/FrameworkInit.h"
#include "framework/save/SaveITNew.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kParameters = 20;
constexpr int kRounds = 5;
// Rounds of the load and the first opening: each takes milliseconds, so
// more of them find a quiet moment of a shared machine.
constexpr int kLoadRounds = 20;
// Appends per round of the append comparison.
constexpr long kAppendsPerRound = 20000;
// Values in each of the files opened in turn.
constexpr long kValuesPerSmallFile = 10000;

double Seconds(const std::function<void()> &work)
{
    const double start = bench::ThreadCpuSeconds();
    work();
    return bench::ThreadCpuSeconds() - start;
}

std::string Label(int i)
{
    std::string label = "P";
    label += std::to_string(i);
    return label;
}

double XOf(long i)
{
    return 46000.0 + static_cast<double>(i / kParameters) / 8640.0;
}

double YOf(long i)
{
    return static_cast<double>(i % 1000) * 0.1;
}

void Compare(const char *what, const char *unit, double count, double best, double rawBest)
{
    std::printf("%-40s %12.1f %s   raw %12.1f %s   ratio %.2f\n", what, count / best, unit,
                count / rawBest, unit, rawBest / best);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    InitializeFramework();
    const long values = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    QTemporaryDir dir(argc > 2 ? QString(argv[2]) + "/monitorfile-bench-XXXXXX"
                               : QDir::currentPath() + "/monitorfile-bench-XXXXXX");
    if (values < kRounds * kAppendsPerRound || !dir.isValid()) {
        std::fprintf(stderr, "usage: monitorfile_bench [values (at least %ld) [folder]]\n",
                     kRounds * kAppendsPerRound);
        return 2;
    }
    std::printf("%ld values over %d parameters in %s; best of %d rounds each (%d of the load "
                "and the first opening)\n",
                values, kParameters, qPrintable(dir.path()), kRounds, kLoadRounds);

    TSaveItNew save;
    save.FileName = dir.path() + "/Quorvitane.tsl";
    save.OpenMonitorFile("Quorvitane", "", "BENCH", "Bench Patient", false);
    const double defining = Seconds([&] {
        for (int i = 0; i < kParameters; ++i)
            save.AddParameter(static_cast<uint16_t>(i), Label(i), "", "", "", "u");
    });
    std::printf("%-40s %12.1f /s  (%.3f s)\n", "definitions added", kParameters / defining,
                defining);

    // Appends: the component and the raw writes take turns, round by round.
    const QByteArray raw = QFile::encodeName(dir.path() + "/raw.bin");
    {
        const int fd = open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
            close(fd);
    }
    long failed = 0;
    long appended = 0;
    double best = 1e30, rawBest = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const long first = appended;
        best = std::min(
            best, Seconds([&] {
                for (long i = first; i < first + kAppendsPerRound; ++i)
                    if (!save.AddValue(static_cast<uint16_t>(i % kParameters), XOf(i), YOf(i)))
                        ++failed;
            }));
        std::vector<uint8_t> records;
        for (long i = first; i < first + kAppendsPerRound; ++i)
            bench::PutValueRecord(records, static_cast<uint16_t>(i % kParameters), XOf(i), YOf(i));
        rawBest = std::min(rawBest, Seconds([&] {
                               for (long i = 0; i < kAppendsPerRound; ++i) {
                                   const int fd = open(raw.constData(), O_WRONLY | O_APPEND);
                                   if (fd < 0)
                                       break;
                                   const ssize_t written = write(fd, records.data() + 26 * i, 26);
                                   (void)written;
                                   close(fd);
                               }
                           }));
        appended += kAppendsPerRound;
    }
    Compare("AddValue (open, lock, append, close)", "/s", kAppendsPerRound, best, rawBest);
    if (failed)
        std::printf("  %ld appends failed: %s\n", failed, save.LastAppendError().c_str());

    // The rest of the values in one write: only the load is measured on them.
    {
        std::vector<uint8_t> records;
        records.reserve(static_cast<size_t>(26 * (values - appended)));
        for (long i = appended; i < values; ++i)
            bench::PutValueRecord(records, static_cast<uint16_t>(i % kParameters), XOf(i), YOf(i));
        QFile file(save.FileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append) ||
            file.write(reinterpret_cast<const char *>(records.data()),
                       static_cast<qint64>(records.size())) !=
                static_cast<qint64>(records.size())) {
            std::fprintf(stderr, "monitorfile_bench: cannot write %s\n", qPrintable(save.FileName));
            return 1;
        }
    }

    const qint64 size = QFile(save.FileName).size();
    const QByteArray path = QFile::encodeName(save.FileName);
    std::vector<uint8_t> buffer;
    bench::ReadInto(path, buffer);
    size_t points = 0;
    best = 1e30;
    rawBest = 1e30;
    for (int round = 0; round < kLoadRounds; ++round) {
        rawBest = std::min(rawBest, Seconds([&] { bench::ReadInto(path, buffer); }));
        best = std::min(best, Seconds([&] {
                            save.ForgetLoadedFile();
                            save.LoadFile();
                        }));
    }
    for (const auto &object : save.Objects())
        if (auto *p = dynamic_cast<TParameterSerie *>(object.get()); p && p->Serie())
            points += p->Serie()->DataSet()->Count();
    Compare("LoadFile (MB/s)", "MB/s", static_cast<double>(size) / 1e6, best, rawBest);
    std::printf("  %.1f MB, %zu of %ld values loaded\n", static_cast<double>(size) / 1e6, points,
                values);

    // The first opening, by a component that has not seen the file.
    best = 1e30;
    rawBest = 1e30;
    size_t definitions = 0;
    for (int round = 0; round < kLoadRounds; ++round) {
        rawBest = std::min(rawBest, Seconds([&] { bench::ReadInto(path, buffer); }));
        TSaveItNew first;
        first.FileName = save.FileName;
        best =
            std::min(best, Seconds([&] {
                         first.OpenMonitorFile("Quorvitane", "", "BENCH", "Bench Patient", false);
                         first.LoadDefinitions();
                     }));
        definitions = first.Objects().size() - 1;
    }
    Compare("first opening (MB/s)", "MB/s", static_cast<double>(size) / 1e6, best, rawBest);
    std::printf("  %zu definitions found\n", definitions);

    // Openings in turn of many small files by one component, as a round
    // over a unit's patients makes them.
    double perOpening[2] = {0, 0};
    const int counts[2] = {500, 600};
    {
        const std::vector<uint8_t> small = [&] {
            TSaveItNew maker;
            maker.FileName = dir.path() + "/small.tsl";
            maker.OpenMonitorFile("Quorvitane", "", "BENCH", "Bench Patient", false);
            for (int i = 0; i < kParameters; ++i)
                maker.AddParameter(static_cast<uint16_t>(i), Label(i), "", "", "", "u");
            QFile in(maker.FileName);
            in.open(QIODevice::ReadOnly);
            const QByteArray bytes = in.readAll();
            std::vector<uint8_t> file(bytes.begin(), bytes.end());
            // A few days of a patient's values.
            for (long i = 0; i < kValuesPerSmallFile; ++i)
                bench::PutValueRecord(file, static_cast<uint16_t>(i % kParameters), XOf(i), YOf(i));
            return file;
        }();
        QDir().mkpath(dir.path() + "/many");
        std::vector<QString> names;
        for (int i = 0; i < counts[1]; ++i) {
            names.push_back(dir.path() + "/many/" + QString::number(i) + ".tsl");
            QFile out(names.back());
            if (!out.open(QIODevice::WriteOnly) ||
                out.write(reinterpret_cast<const char *>(small.data()),
                          static_cast<qint64>(small.size())) != static_cast<qint64>(small.size()))
                return 1;
        }
        for (int c = 0; c < 2; ++c) {
            TSaveItNew opener;
            double lowest = 1e30;
            bool opened = true;
            for (int round = 0; round <= kRounds; ++round) {
                const double spent = Seconds([&] {
                    for (int i = 0; i < counts[c]; ++i) {
                        opener.FileName = names[static_cast<size_t>(i)];
                        try {
                            opener.OpenMonitorFile("Quorvitane", "", "BENCH", "Bench Patient",
                                                   false);
                            opener.LoadDefinitions();
                        } catch (const std::exception &) {
                            opened = false;
                        }
                    }
                });
                // The first round reads every file: the component had none.
                if (round > 0)
                    lowest = std::min(lowest, spent);
            }
            if (!opened)
                return 1;
            perOpening[c] = lowest / counts[c];
        }
    }
    std::printf("%-40s %12.4f ms   %d files %9.4f ms   ratio %.2f\n",
                "opening of one of 600 files in turn", perOpening[1] * 1e3, counts[0],
                perOpening[0] * 1e3, perOpening[1] / perOpening[0]);
    return points == static_cast<size_t>(values) && failed == 0 ? 0 : 1;
}
