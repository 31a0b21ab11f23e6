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
    DefaultColors = {0,        0x000000, 0xFF0000, 0x0000FF, 0x008000, 0x800000,
                     0x800080, 0x00FF00, 0x008080, 0xFF00FF, 0x808000};
    for (int i = 11; i <= 15; ++i)
        DefaultColors[i] = RandomInt(0xFFFFFF);
    SecondaryDefaultColors = {0, 0xFFFFFF, 0xFFFFFF};
}
