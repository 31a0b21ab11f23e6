/*
 * Fills the graphic defaults at start-up: the axis font from the resource texts, a fixed run of
 * colours followed by random ones, and the secondary colours.
 */
#include "framework/utility/KVLObjGr.h"

#include "framework/utility/Random.h"
#include "framework/utility/ResourceTexts.h"

std::array<TColor, 16> DefaultColors{};
std::array<TColor, 3> SecondaryDefaultColors{};

const char *const ObjectClipboardFormat = "application/x-tessel-object";
const char *const PlotClipboardFormat = "application/x-tessel-plot-object";

std::string AxisFontName;
int AxisFontSize = 0;

void InitializeKVLObjGr()
{
    AxisFontName = LoadResString(rsAxisFontName);
    AxisFontSize = 10;
    // The list fills indices 0 to 10, with index 0 holding 0; the loop then fills indices 11 to
    // 15.
    DefaultColors = {0,        clBlack, clBlue,  clRed,     clGreen, clNavy,
                     clPurple, clLime,  clOlive, clFuchsia, clTeal};
    for (int i = 11; i <= 15; ++i)
        DefaultColors[i] = RandomInt(0xFFFFFF);
    SecondaryDefaultColors = {0, clWhite, clWhite};
}
