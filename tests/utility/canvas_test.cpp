/*
 * Checks the drawing helpers through TRecordingCanvas, which logs each call as text in Log() and
 * keeps, in Calls(), the pen, brush, font and clip in force at that call. Also covered: the clamp
 * of 64-bit pixels to 32 bits and the cut of a rectangle to a clip, the rule that colouring a
 * clear brush makes it solid, bitmap bounds and transparency, and the defaults InitializeKVLObjGr
 * fills.
 */
#include "framework/utility/Canvas.h"
#include "framework/utility/KVLObjGr.h"
#include "framework/utility/Random.h"

#include <gtest/gtest.h>

#include <climits>

TEST(RecordingCanvas, RecordsToolsAndClip)
{
    TRecordingCanvas canvas;
    // A new canvas clips to its whole Area.
    EXPECT_EQ(canvas.ClipRect(), canvas.Area);
    canvas.SetClipRect(TRect{-5, 10, 50, 2000});
    // The clip is cut to the canvas, here -5 to 0 and 2000 to 1000, while the log keeps the
    // rectangle as asked.
    EXPECT_EQ(canvas.ClipRect(), (TRect{0, 10, 50, 1000}));
    canvas.Pen.Style = TPenStyle::psDot;
    canvas.Brush.Style = TBrushStyle::bsClear;
    canvas.Font.Size = -8;
    canvas.Font.Height = 17;
    canvas.Font.Color = clTeal;
    canvas.Font.Orientation = 900;
    canvas.TextRect(TRect{1, 2, 3, 4}, 5, 6, "a");
    canvas.FrameRect(TRect{1, 2, 3, 4});
    canvas.RoundRect(1, 2, 3, 4, 10, 12);
    canvas.Draw(7, 8, TBitmap(11, 19));
    canvas.ResetClipRect();
    // An empty text is still logged.
    canvas.TextOut(0, 0, "");
    EXPECT_EQ(canvas.Log(),
              (std::vector<std::string>{"SetClipRect -5,10,50,2000", "TextRect 1,2,3,4,5,6 'a'",
                                        "FrameRect 1,2,3,4", "RoundRect 1,2,3,4,10,12",
                                        "Draw 7,8,11,19", "ResetClipRect", "TextOut 0,0 ''"}));
    // Entry 1 is the TextRect, holding the tools set before it and the cut clip.
    const TRecordingCanvas::TCall &call = canvas.Calls()[1];
    EXPECT_EQ(call.PenStyle, TPenStyle::psDot);
    EXPECT_EQ(call.BrushStyle, TBrushStyle::bsClear);
    EXPECT_EQ(call.FontSize, -8);
    EXPECT_EQ(call.FontHeight, 17);
    EXPECT_EQ(call.FontColor, clTeal);
    EXPECT_EQ(call.FontOrientation, 900);
    EXPECT_EQ(call.Clip, (TRect{0, 10, 50, 1000}));
    // After ResetClipRect the clip is Area again.
    EXPECT_EQ(canvas.Calls().back().Clip, canvas.Area);
}

// Pixels computed in 64 bits from points far off the plot: clamped at the
// Int32 ends, and a rectangle is cut to the clip before it is narrowed.
TEST(PixelHelpers, ClampAndCutToClip)
{
    // One past either Int32 end is clamped to that end; values inside pass unchanged.
    EXPECT_EQ(Px(int64_t(INT32_MAX) + 1), INT32_MAX);
    EXPECT_EQ(Px(int64_t(INT32_MIN) - 1), INT32_MIN);
    EXPECT_EQ(Px(INT64_MIN), INT32_MIN);
    EXPECT_EQ(Px(-7), -7);

    const TRect clip{0, 0, 100, 50};
    struct
    {
        int64_t Left, Top, Right, Bottom;
        bool Kept;
        TRect Out;
    } const cases[] = {
        {10, 5, 20, 15, true, {10, 5, 20, 15}},
        {-(int64_t(1) << 40), -5, int64_t(1) << 40, 60, true, {0, 0, 100, 50}},
        {100, 0, 200, 50, false, {}}, // touches the clip's right edge only
        {30, 20, 30, 40, false, {}},  // no width
        {-20, -20, -10, -10, false, {}},
    };
    for (const auto &c : cases) {
        // Starts non-empty so a rejected case can be seen to leave it untouched.
        TRect out{1, 2, 3, 4};
        EXPECT_EQ(CutToClip(out, c.Left, c.Top, c.Right, c.Bottom, clip), c.Kept) << c.Left;
        EXPECT_EQ(out, c.Kept ? c.Out : (TRect{1, 2, 3, 4})) << c.Left;
    }
}

TEST(CanvasBrush, AColourMakesAClearBrushSolid)
{
    TRecordingCanvas canvas;
    canvas.Brush.Style = TBrushStyle::bsClear;
    canvas.Brush.SetColor(clRed);
    canvas.FillRect(TRect{0, 0, 5, 5});
    // clearing it afterwards keeps the colour
    canvas.Brush.Style = TBrushStyle::bsClear;
    canvas.FillRect(TRect{0, 0, 5, 5});
    const auto &calls = canvas.Calls();
    EXPECT_EQ(calls[0].BrushStyle, TBrushStyle::bsSolid);
    EXPECT_EQ(calls[0].BrushColor, clRed);
    EXPECT_EQ(calls[1].BrushStyle, TBrushStyle::bsClear);
    EXPECT_EQ(calls[1].BrushColor, clRed);
}

TEST(Bitmap, SizesAndPixels)
{
    EXPECT_TRUE(TBitmap(-3, 5).IsEmpty());
    EXPECT_TRUE(TBitmap(4, 0).IsEmpty());
    TBitmap bitmap(2, 2, clNavy);
    bitmap.SetPixel(2, 0, clRed); // outside: nothing
    bitmap.SetPixel(-1, 0, clRed);
    EXPECT_EQ(bitmap.Pixel(1, 1), clNavy);
    // Outside the bitmap a pixel reads as black and not opaque.
    EXPECT_EQ(bitmap.Pixel(2, 0), clBlack);
    EXPECT_FALSE(bitmap.IsOpaque(2, 0));
    EXPECT_TRUE(bitmap.IsOpaque(0, 0));
    bitmap.Transparent = true;
    bitmap.TransparentColor = clNavy;
    // With Transparent on, pixels of TransparentColor no longer count as opaque.
    EXPECT_FALSE(bitmap.IsOpaque(0, 0));
}

TEST(KVLObjGr, FillsTheDefaults)
{
    // A fixed random source while the defaults are filled, cleared after, so the test does not
    // depend on chance and leaves no source behind.
    SetRandomSource([] { return 0.5; });
    InitializeKVLObjGr();
    SetRandomSource({});
    EXPECT_EQ(AxisFontName, "Arial");
    EXPECT_EQ(AxisFontSize, 10);
    EXPECT_EQ(DefaultColors[1], 0x000000);
    EXPECT_EQ(DefaultColors[2], 0xFF0000);
    EXPECT_EQ(DefaultColors[3], 0x0000FF);
    EXPECT_EQ(DefaultColors[4], 0x008000);
    EXPECT_EQ(DefaultColors[5], 0x800000);
    EXPECT_EQ(DefaultColors[6], 0x800080);
    EXPECT_EQ(DefaultColors[7], 0x00FF00);
    EXPECT_EQ(DefaultColors[8], 0x008080);
    EXPECT_EQ(DefaultColors[9], 0xFF00FF);
    EXPECT_EQ(DefaultColors[10], 0x808000);
    // Indices 11 to 15 all share one value; index 0 is not checked.
    for (int i = 11; i <= 15; ++i)
        EXPECT_EQ(DefaultColors[i], 0x7FFFFF);
    EXPECT_EQ(SecondaryDefaultColors[1], 0xFFFFFF);
    EXPECT_EQ(SecondaryDefaultColors[2], 0xFFFFFF);
}
