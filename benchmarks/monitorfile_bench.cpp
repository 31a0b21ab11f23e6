// Creates a monitor data file, appends values over 20 parameters and loads
// it, and prints the rates beside the raw speed of the same bytes on the
// same disk.
//
//   build/bin/monitorfile_bench [values [folder]]

#include "framework/plot/LineSerie.h"
#include "framework/save/FrameworkInit.h"
#include "framework/save/SaveITNew.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kParameters = 20;

double Seconds(const std::function<void()> &work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Rate(const char *what, double count, const char *unit, double seconds)
{
    std::printf("%-44s %12.1f %s  (%.3f s)\n", what, count / seconds, unit, seconds);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    InitializeFramework();
    const long values = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    QTemporaryDir dir(argc > 2 ? QString(argv[2]) + "/monitorfile-bench-XXXXXX"
                               : QDir::currentPath() + "/monitorfile-bench-XXXXXX");
    if (values <= 0 || !dir.isValid()) {
        std::fprintf(stderr, "usage: monitorfile_bench [values [folder]]\n");
        return 2;
    }
    std::printf("%ld values over %d parameters in %s\n", values, kParameters,
                qPrintable(dir.path()));

    TSaveItNew save;
    save.FileName = dir.path() + "/Quorvitane.tsl";
    save.OpenMonitorFile("Quorvitane", "", "BENCH", "Bench Patient", false);
    const double defining = Seconds([&] {
        for (int i = 0; i < kParameters; ++i)
            save.AddParameter(static_cast<uint16_t>(i), "P" + std::to_string(i), "", "", "", "u");
    });
    Rate("definitions added (per s)", kParameters, "/s", defining);

    long failed = 0;
    const double appending = Seconds([&] {
        for (long i = 0; i < values; ++i) {
            const double x = 46000.0 + static_cast<double>(i / kParameters) / 8640.0;
            if (!save.AddValue(static_cast<uint16_t>(i % kParameters), x,
                               static_cast<double>(i % 1000) * 0.1))
                ++failed;
        }
    });
    Rate("AddValue (open, lock, append, close)", static_cast<double>(values), "/s", appending);
    if (failed)
        std::printf("  %ld appends failed: %s\n", failed, save.LastAppendError().c_str());

    const qint64 size = QFile(save.FileName).size();
    size_t points = 0;
    const double loading = Seconds([&] {
        save.ForgetLoadedFile();
        save.LoadFile();
    });
    for (const auto &object : save.Objects())
        if (auto *p = dynamic_cast<TParameterSerie *>(object.get()); p && p->Serie())
            points += p->Serie()->DataSet()->Count();
    Rate("LoadFile (MB/s)", static_cast<double>(size) / 1e6, "MB/s", loading);
    std::printf("  %.1f MB, %zu points loaded\n", static_cast<double>(size) / 1e6, points);

    // The same bytes, raw.
    QFile file(save.FileName);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    file.close();
    const QByteArray raw = QFile::encodeName(dir.path() + "/raw.bin");
    const int header = static_cast<int>(bytes.size() - 26 * values);
    const double rawAppending = Seconds([&] {
        int fd = open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ssize_t ignored = write(fd, bytes.constData(), header);
            (void)ignored;
            close(fd);
        }
        for (long i = 0; i < values; ++i) {
            fd = open(raw.constData(), O_WRONLY | O_APPEND);
            if (fd < 0)
                break;
            ssize_t written = write(fd, bytes.constData() + header + 26 * i, 26);
            (void)written;
            close(fd);
        }
    });
    Rate("raw open, append 26 bytes, close", static_cast<double>(values), "/s", rawAppending);
    const double rawWriting = Seconds([&] {
        QFile out(QFile::decodeName(raw));
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(bytes);
        out.flush();
        fsync(out.handle());
    });
    Rate("raw write of the file at once, synced (MB/s)", static_cast<double>(size) / 1e6, "MB/s",
         rawWriting);
    const double rawReading = Seconds([&] {
        QFile in(QFile::decodeName(raw));
        in.open(QIODevice::ReadOnly);
        volatile qint64 n = in.readAll().size();
        (void)n;
    });
    Rate("raw read of the file at once (MB/s)", static_cast<double>(size) / 1e6, "MB/s",
         rawReading);
    return 0;
}
