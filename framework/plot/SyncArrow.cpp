/*
 * Makes the sync arrow's picture from a grid of characters and recolours its body. PointerBitmap
 * paints each character as one pixel, and SetArrowColor, which the constructor also calls,
 * rebuilds that picture with every pixel of the body colour set to the new colour.
 */
#include "framework/plot/SyncArrow.h"

#include <utility>

TBitmap PointerBitmap()
{
    static const char *const rows[19] = {
        ".....o.....", ".....o.....", "....o#o....", "....o#o....", "...o###o...",
        "...o###o...", "..o#####o..", "..o#####o..", ".o#######o.", ".o#ooooo#o.",
        "ooo.o#o.ooo", "....o#o....", "....o#o....", "....o#o....", "....o#o....",
        "....o#o....", "....o#o....", "....o#o....", "....ooo....",
    };
    TBitmap bitmap(11, 19);
    for (int32_t y = 0; y < 19; ++y)
        for (int32_t x = 0; x < 11; ++x) {
            const char c = rows[y][x];
            bitmap.SetPixel(x, y, c == '.' ? clWhite : c == 'o' ? clBlack : clYellow);
        }
    return bitmap;
}

TSyncDisplayedArrow::TSyncDisplayedArrow(TColor color)
{
    SetArrowColor(color);
}

void TSyncDisplayedArrow::SetArrowColor(TColor value)
{
    arrowColor_ = value;
    const TBitmap source = PointerBitmap();
    TBitmap bitmap(11, 19);
    // Row 5, column 5 lies inside the body, so this reads whatever colour PointerBitmap gave the
    // body.
    const TColor body = source.Pixel(5, 5);
    for (int32_t y = 0; y < 19; ++y)
        for (int32_t x = 0; x < 11; ++x) {
            const TColor c = source.Pixel(x, y);
            bitmap.SetPixel(x, y, c == body ? value : c);
        }
    // transparent where the picture has the colour of its corner
    bitmap.Transparent = true;
    bitmap.TransparentColor = bitmap.Pixel(0, 0);
    bitmap_ = std::move(bitmap);
}
