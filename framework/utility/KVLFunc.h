#pragma once

#include "framework/utility/Canvas.h"
#include "framework/utility/SharedEnums.h"

#include <cstdint>
#include <string>

// Nearest integer, halves to the even neighbour, clamped to
// +-2147483637 (NaN gives 0).
int32_t SafeRound(long double x);

// The part of the segment inside ClipRect; with Gap > 0, Ends bit 0 and
// bit 1 shorten the start and the end by Gap pixels.
void DrawClippedLine(TCanvas &canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const TRect &clipRect, int32_t gap, uint8_t ends);

// A V with its point below (X, Y).
void DrawEventArrow(TCanvas &canvas, int32_t x, int32_t y, int32_t size);

void DrawMarker(uint8_t kind, TCanvas &canvas, int32_t x, int32_t y, int32_t size);

// S cut to N characters with "..." marking the cut; never longer than N.
std::string ShortenText(const std::string &s, int32_t n);

// "1 days 12 h 00 min 00 s"; a leading "-" for negative spans.
std::string TimeSpanText(double t);

// Creates Folder and its missing parents ("/" paths); whether the folder
// exists afterwards. A name that runs out before an existing folder is
// found (empty or relative) raises "Exception: Could not create directory".
bool CreateDirectoryPath(const std::string &folder);

// Frees every item from the first on, then empties the list.
template <class TList> void ClearAndFreeList(TList &list)
{
    for (auto &item : list)
        item.reset();
    list.clear();
}

// T rounded to whole milliseconds, symmetrically for negative values.
double NormalizeDateTime(double t);
