#pragma once

#include "framework/utility/Canvas.h"
#include "framework/utility/Persistent.h"

// The small arrow, in the serie's colour, that marks the sync position:
// 11 x 19 pixels, transparent outside the arrow.
class TSyncDisplayedArrow : public TObject
{
public:
    explicit TSyncDisplayedArrow(TColor color);

    TColor ArrowColor() const { return arrowColor_; }
    double ArrowPosition = 0; // in data X
    const TBitmap &ArrowBitmap() const { return bitmap_; }
    // Rebuilds the picture with the body in the new colour.
    void SetArrowColor(TColor value);

private:
    TColor arrowColor_ = 0;
    TBitmap bitmap_;
};

// The picture the arrow is made from: white background, black outline,
// yellow body, tip at the top of column 5.
TBitmap PointerBitmap();
