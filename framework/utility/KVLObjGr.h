#pragma once

#include "framework/utility/Canvas.h"

#include <array>
#include <string>

// Graphic defaults set once at start-up.

// Indices 1 to 15 (0 is unused): ten fixed colours, then five drawn at
// random at start-up.
extern std::array<TColor, 16> DefaultColors;
// Indices 1 and 2: both white.
extern std::array<TColor, 3> SecondaryDefaultColors;

// The private clipboard formats, as MIME type names of our own.
extern const char *const ObjectClipboardFormat; // "Tessel object"
extern const char *const PlotClipboardFormat;   // "Tessel Plot object"

// The font of new axes: empty and 0 until the initialisation.
extern std::string AxisFontName;
extern int AxisFontSize;

// Fills the defaults above; the random colours come from the program's
// random source (framework/utility/Random.h).
void InitializeKVLObjGr();
