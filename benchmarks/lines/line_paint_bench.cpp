// A line serie of 1,000,000 points (a random walk, as monitor values run)
// painted through the Qt canvas on a 1000 x 600 image, beside a
// QPainter::drawPolyline of the same points' pixels on the same image
// with the same pen; best of five rounds each, and the ratio.
//
//   build/bin/line_paint_bench [points] [width]

#include "framework/gui/QtCanvas.h"
#include "framework/plot/Axis.h"
#include "framework/plot/LineSerie.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

// main fills a serie with a fixed-seed random walk, maps each point to pixels through the serie's
// own PointToScreen so that drawPolyline gets the same coordinates, then times both paintings with
// BestSeconds. Each timed body first refills the image white, so every round starts from the same
// image.
constexpr int kRounds = 5;
constexpr int kHeight = 600;

// Runs work kRounds times and keeps the shortest steady-clock duration; starting at 1e30 means the
// first round always replaces it.
double BestSeconds(const std::function<void()> &work)
{
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Gives fallback when argv[index] is absent; trailing characters such as "12x", or a value outside
// low to high, print the usage and exit with 2.
long ArgOr(int argc, char **argv, int index, long fallback, long low, long high)
{
    if (argc <= index)
        return fallback;
    char *end = nullptr;
    const long value = std::strtol(argv[index], &end, 10);
    if (!end || *end || value < low || value > high) {
        std::fprintf(stderr, "usage: line_paint_bench [points] [width]\n");
        std::exit(2);
    }
    return value;
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen only when the caller chose no platform, so the bench runs without a display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const long count = ArgOr(argc, argv, 1, 1000000, 2, 100000000);
    const int width = static_cast<int>(ArgOr(argc, argv, 2, 1000, 2, 20000));

    TAxis xAxis(nullptr, {0, kHeight}, {width, kHeight});
    TAxis yAxis(nullptr, {0, kHeight}, {0, 0});
    xAxis.ScaleKind = skNumber;
    // A span of count - 1 lets the x values 0 to count - 1 fill the x axis.
    xAxis.SetSpan(double(count - 1));
    yAxis.ScaleKind = skNumber;
    yAxis.SetMin(0);
    yAxis.SetSpan(200);
    auto serie = std::make_unique<TSerie>();
    serie->SetUseXAxis(&xAxis);
    serie->SetUseYAxis(&yAxis);
    serie->SetPlotRect({0, 0, width, kHeight});
    serie->SetColor(clRed);
    serie->LineWidth = 1;
    serie->DisplayOptions = doLines;
    uint32_t seed = 12345;
    double y = 100;
    for (long i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps modulo 2^32; the top 24 bits over 2^24 give [0, 1), so each
        // step lies in [-1, 1), and the clamp keeps y inside the 0 to 200 span.
        seed = seed * 1664525u + 1013904223u;
        y = std::clamp(y + (double(seed >> 8) / double(1u << 24) - 0.5) * 2, 1.0, 199.0);
        auto point = std::make_unique<TXYPoint>(double(i), y);
        point->OrdinalNo = static_cast<int32_t>(i);
        serie->AddPoint(std::move(point), false);
    }

    std::vector<QPoint> pixels;
    pixels.reserve(std::size_t(count));
    for (const auto &point : serie->DataSet()->Points()) {
        int32_t px = 0, py = 0;
        serie->PointToScreen(px, py, point->OrdinalNo, point->XValue, point->YValue);
        pixels.emplace_back(px, py);
    }

    QImage image(width, kHeight, QImage::Format_RGB32);
    const double polyline = BestSeconds([&] {
        image.fill(Qt::white);
        QPainter painter(&image);
        QPen pen(QColor(255, 0, 0));
        // Width 0 is Qt's cosmetic one-pixel pen.
        pen.setWidth(0);
        painter.setPen(pen);
        painter.drawPolyline(pixels.data(), static_cast<int>(pixels.size()));
    });
    const double paint = BestSeconds([&] {
        image.fill(Qt::white);
        QPainter painter(&image);
        TQtCanvas canvas(painter);
        // The canvas dies with the lambda, so UseCanvas is cleared before it goes.
        serie->UseCanvas = &canvas;
        serie->Paint();
        serie->UseCanvas = nullptr;
    });
    serie->SetUseXAxis(nullptr);
    serie->SetUseYAxis(nullptr);

    std::printf("%ld points on %d pixels, best of %d rounds\n", count, width, kRounds);
    std::printf("%-30s %9.2f ms\n", "drawPolyline of the pixels", polyline * 1e3);
    std::printf("%-30s %9.2f ms\n", "line serie Paint", paint * 1e3);
    // Above 1 means the serie's Paint took longer than the polyline.
    std::printf("%-30s %9.2f x\n", "ratio to the polyline", paint / polyline);
    return 0;
}
