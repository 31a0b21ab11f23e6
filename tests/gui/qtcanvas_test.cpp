#include "framework/gui/QtCanvas.h"
#include "tests/support/test_font.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

namespace {

QRgb Pixel(const QImage &image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}

// Text drawn and measured in the tests' own font.
class QtCanvasText : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(LoadTestFont(family_)); }
    std::string Family() const { return family_.toStdString(); }

private:
    QString family_;
};

} // namespace

TEST(QtCanvas, LinesLeaveOutTheirEndAndRectanglesTheirRightAndBottom)
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        TQtCanvas canvas(painter);
        canvas.Pen.Color = 0x0000FF; // red
        canvas.MoveTo(2, 5);
        canvas.LineTo(12, 5);
        canvas.Brush.SetColor(0xFF0000); // blue
        canvas.FillRect(TRect{20, 20, 25, 22});
        canvas.SetClipRect(TRect{0, 30, 40, 40});
        canvas.FillRect(TRect{0, 25, 5, 35});
        canvas.SetClipRect(TRect{30, 30, 20, 40}); // empty: nothing is drawn
        canvas.FillRect(TRect{0, 0, 40, 40});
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

TEST(QtCanvas, PenWiderThanThePainterTakes)
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    int warnings = 0;
    static int *counter = nullptr;
    counter = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &) { ++*counter; });
    {
        QPainter painter(&image);
        TQtCanvas canvas(painter);
        canvas.Pen.Width = 2147483647;
        canvas.MoveTo(0, 20);
        canvas.LineTo(40, 20);
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, 0);
    // the widest pen covers the image, not a line of one pixel
    EXPECT_EQ(Pixel(image, 20, 2), 0x000000u);
}

TEST_F(QtCanvasText, DrawsEllipsesAndTextInTheirBoxes)
{
    QImage image(80, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    TSize extent;
    {
        QPainter painter(&image);
        TQtCanvas canvas(painter);
        canvas.Brush.SetColor(0x00FF00);
        canvas.Pen.Color = 0x00FF00;
        canvas.Ellipse(2, 2, 12, 12);
        canvas.Brush.Style = TBrushStyle::bsClear;
        canvas.Font.Name = Family();
        canvas.Font.Size = 12;
        canvas.TextOut(30, 5, "WW");
        extent = canvas.TextExtent("WW");
    }
    EXPECT_EQ(Pixel(image, 7, 7), 0x00FF00u);  // filled inside
    EXPECT_EQ(Pixel(image, 12, 7), 0xFFFFFFu); // right edge outside
    EXPECT_GT(extent.Width, 0);
    EXPECT_GT(extent.Height, 0);
    int inked = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (x < 20 || Pixel(image, x, y) == 0xFFFFFFu)
                continue;
            const bool inBox = x >= 30 && x < 30 + extent.Width && y >= 5 && y < 5 + extent.Height;
            (inBox ? inked : outside)++;
        }
    EXPECT_GT(inked, 0);   // text drawn below and right of its corner
    EXPECT_EQ(outside, 0); // and nothing outside its extent
}

TEST(QtCanvas, ClipRectWithinTheDevice)
{
    QImage image(60, 40, QImage::Format_RGB32);
    QPainter painter(&image);
    {
        TQtCanvas canvas(painter);
        EXPECT_EQ(canvas.Bounds(), (TRect{0, 0, 60, 40}));
        EXPECT_EQ(canvas.ClipRect(), (TRect{0, 0, 60, 40})); // unclipped: the bounds
        canvas.SetClipRect(TRect{10, 5, 100, 20});
        EXPECT_EQ(canvas.ClipRect(), (TRect{10, 5, 60, 20}));
        canvas.SetClipRect(TRect{70, 0, 80, 10});
        EXPECT_TRUE(canvas.ClipRect().IsEmpty());
        canvas.ResetClipRect();
        EXPECT_EQ(canvas.ClipRect(), (TRect{0, 0, 60, 40}));
    }
    // a clip the painter already has is the canvas's
    painter.setClipRect(QRect(5, 6, 10, 10));
    TQtCanvas clipped(painter);
    EXPECT_EQ(clipped.ClipRect(), (TRect{5, 6, 15, 16}));
}

TEST(QtCanvas, TransparentBitmapFrameAndRoundRect)
{
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        TQtCanvas canvas(painter);
        TBitmap bitmap(3, 2, clLime);
        bitmap.SetPixel(1, 0, clFuchsia);
        bitmap.Transparent = true;
        bitmap.TransparentColor = clFuchsia;
        canvas.Brush.SetColor(clBlack);
        canvas.FillRect(TRect{0, 0, 10, 10});
        canvas.Draw(2, 3, bitmap);
        canvas.Brush.SetColor(clRed);
        canvas.FrameRect(TRect{20, 0, 30, 8});
        canvas.Pen.Color = clBlue;
        canvas.Brush.SetColor(clYellow);
        canvas.RoundRect(30, 10, 50, 30, 10, 10);
        canvas.Brush.Style = TBrushStyle::bsClear;
        canvas.FrameRect(TRect{0, 30, 10, 40}); // a clear brush frames nothing
    }
    EXPECT_EQ(Pixel(image, 2, 3), 0x00FF00u);
    EXPECT_EQ(Pixel(image, 4, 4), 0x00FF00u);
    EXPECT_EQ(Pixel(image, 3, 3), 0x000000u); // transparent: the black below shows
    EXPECT_EQ(Pixel(image, 5, 3), 0x000000u); // right of the picture
    EXPECT_EQ(Pixel(image, 20, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(image, 29, 7), 0xFF0000u); // the frame lies inside the rectangle
    EXPECT_EQ(Pixel(image, 30, 7), 0xFFFFFFu);
    EXPECT_EQ(Pixel(image, 25, 4), 0xFFFFFFu);  // inside stays
    EXPECT_EQ(Pixel(image, 40, 10), 0x0000FFu); // outline
    EXPECT_EQ(Pixel(image, 40, 20), 0xFFFF00u); // filled
    EXPECT_EQ(Pixel(image, 30, 10), 0xFFFFFFu); // rounded corner left out
    EXPECT_EQ(Pixel(image, 50, 20), 0xFFFFFFu); // right edge outside
    EXPECT_EQ(Pixel(image, 0, 30), 0xFFFFFFu);
}

TEST_F(QtCanvasText, TextRectDrawsOnlyInsideItsRectangle)
{
    QImage image(120, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    const TRect box{10, 5, 30, 30};
    {
        QPainter painter(&image);
        TQtCanvas canvas(painter);
        canvas.Brush.SetColor(clYellow);
        canvas.Font.Name = Family();
        canvas.Font.Height = 20;
        canvas.TextRect(box, 12, 5, "WWWWWWWW");
    }
    int inkInside = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = Pixel(image, x, y);
            if (box.Contains(TPoint{x, y}))
                inkInside += p != 0xFFFF00u;
            else
                outside += p != 0xFFFFFFu;
        }
    EXPECT_GT(inkInside, 0);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(Pixel(image, 11, 6), 0xFFFF00u); // the rectangle filled with the brush
}

TEST_F(QtCanvasText, FontSizedInPointsOrPixels)
{
    QImage image(10, 10, QImage::Format_RGB32);
    QPainter painter(&image);
    TQtCanvas canvas(painter, 96);
    canvas.Font.Name = Family();
    struct TCase
    {
        int32_t Size, Height;
        int CellHeight; // the cell height the text extent shows, 0: only compared
    };
    // cell heights: of -Size points at 96 dots per inch, or Height pixels
    for (const TCase &c :
         std::vector<TCase>{{-9, 0, 12}, {-15, 0, 20}, {10, 30, 30}, {10, 13, 13}}) {
        canvas.Font.Size = c.Size;
        canvas.Font.Height = c.Height;
        const int32_t h = canvas.TextHeight("Ag");
        EXPECT_LE(h, c.CellHeight) << c.Size << " " << c.Height;
        EXPECT_GE(h, c.CellHeight - 1) << c.Size << " " << c.Height;
    }
    // a negative height is the character height: smaller than that cell
    canvas.Font.Height = -30;
    const int32_t byCharacter = canvas.TextHeight("Ag");
    canvas.Font.Height = 30;
    EXPECT_GT(byCharacter, canvas.TextHeight("Ag"));
    // sizes from anywhere give a usable font
    for (int32_t size : {INT32_MIN, -1, 0, INT32_MAX}) {
        canvas.Font.Height = 0;
        canvas.Font.Size = size;
        EXPECT_GT(canvas.TextHeight("Ag"), 0) << size;
        canvas.Font.Height = size;
        EXPECT_GT(canvas.TextHeight("Ag"), 0) << size;
    }
}

TEST(QtCanvas, ConvertsColours)
{
    EXPECT_EQ(ColorToQColor(0x00332211), QColor(0x11, 0x22, 0x33));
}
