#include "framework/utility/KVLObjGr.h"
#include "framework/utility/QtCanvas.h"
#include "framework/utility/Random.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

QRgb Pixel(const QImage &image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}

} // namespace

TEST(QtCanvas, DrawsInPlatformGeometry)
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        TQtCanvas canvas(painter);
        canvas.Pen.Color = 0x0000FF; // red
        canvas.MoveTo(2, 5);
        canvas.LineTo(12, 5);
        canvas.Brush.Color = 0xFF0000; // blue
        canvas.FillRect(TRect{20, 20, 25, 22});
        canvas.SetClipRect(TRect{0, 30, 40, 40});
        canvas.FillRect(TRect{0, 25, 5, 35});
    }
    EXPECT_EQ(Pixel(image, 2, 5), 0xFF0000u);   // start drawn
    EXPECT_EQ(Pixel(image, 11, 5), 0xFF0000u);  // last pixel before the end
    EXPECT_EQ(Pixel(image, 12, 5), 0xFFFFFFu);  // the end point is left out
    EXPECT_EQ(Pixel(image, 20, 20), 0x0000FFu); // left/top inside
    EXPECT_EQ(Pixel(image, 24, 21), 0x0000FFu);
    EXPECT_EQ(Pixel(image, 25, 21), 0xFFFFFFu); // right outside
    EXPECT_EQ(Pixel(image, 24, 22), 0xFFFFFFu); // bottom outside
    EXPECT_EQ(Pixel(image, 2, 27), 0xFFFFFFu);  // clipped away
    EXPECT_EQ(Pixel(image, 2, 31), 0x0000FFu);
}

TEST(QtCanvas, DrawsEllipsesAndTextInTheirBoxes)
{
    QImage image(80, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    TSize extent;
    {
        QPainter painter(&image);
        TQtCanvas canvas(painter);
        canvas.Brush.Color = 0x00FF00;
        canvas.Pen.Color = 0x00FF00;
        canvas.Ellipse(2, 2, 12, 12);
        canvas.Brush.Style = TBrushStyle::bsClear;
        canvas.Font.Size = 12;
        canvas.TextOut(30, 5, "WW");
        extent = canvas.TextExtent("WW");
    }
    EXPECT_EQ(Pixel(image, 7, 7), 0x00FF00u);  // filled inside
    EXPECT_EQ(Pixel(image, 12, 7), 0xFFFFFFu); // right edge outside
    EXPECT_GT(extent.cx, 0);
    EXPECT_GT(extent.cy, 0);
    int inked = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (x < 20 || Pixel(image, x, y) == 0xFFFFFFu)
                continue;
            const bool inBox = x >= 30 && x < 30 + extent.cx && y >= 5 && y < 5 + extent.cy;
            (inBox ? inked : outside)++;
        }
    EXPECT_GT(inked, 0);   // text drawn below and right of its corner
    EXPECT_EQ(outside, 0); // and nothing outside its extent
}

TEST(QtCanvas, ConvertsColours)
{
    EXPECT_EQ(ColorToQColor(0x00332211), QColor(0x11, 0x22, 0x33));
}

TEST(KVLObjGr, FillsTheDefaults)
{
    SetRandomSource([] { return 0.5; });
    InitializeKVLObjGr();
    SetRandomSource({});
    EXPECT_EQ(AxisFontName, "Arial");
    EXPECT_EQ(AxisFontSize, 10);
    EXPECT_EQ(DefaultColors[1], 0x000000);
    EXPECT_EQ(DefaultColors[2], 0xFF0000);
    EXPECT_EQ(DefaultColors[3], 0x0000FF);
    EXPECT_EQ(DefaultColors[10], 0x808000);
    for (int i = 11; i <= 15; ++i)
        EXPECT_EQ(DefaultColors[i], 0x7FFFFF);
    EXPECT_EQ(SecondaryDefaultColors[1], 0xFFFFFF);
    EXPECT_EQ(SecondaryDefaultColors[2], 0xFFFFFF);
}
