#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Colours are $00BBGGRR: red in the low byte, blue in the third.
using TColor = int32_t;

// The sixteen named colours.
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;

struct TPoint
{
    int32_t X = 0;
    int32_t Y = 0;
    bool operator==(const TPoint &) const = default;
};

struct TSize
{
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const TSize &) const = default;
};

// Left and top are inside, right and bottom outside.
struct TRect
{
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;

    bool operator==(const TRect &) const = default;
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool Contains(TPoint p) const
    {
        return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom;
    }
    int64_t Width() const { return int64_t(Right) - Left; }
    int64_t Height() const { return int64_t(Bottom) - Top; }
};

// The common part of two rectangles; false (and an empty rectangle) when
// they do not overlap.
bool IntersectRect(TRect &result, const TRect &a, const TRect &b);

// A pixel position computed in 64 bits, brought back into the Int32 range:
// the pixel of a point far off the plot, or read from a file, may lie
// beyond either end of it.
inline int32_t Px(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// The rectangle from (Left, Top) to (Right, Bottom), whose corners may lie
// outside the Int32 range, cut to Clip; false (and Out untouched) when
// nothing is left.
bool CutToClip(TRect &out, int64_t left, int64_t top, int64_t right, int64_t bottom,
               const TRect &clip);

enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
enum class TBrushStyle { bsSolid, bsClear };

struct TCanvasPen
{
    TColor Color = clBlack;
    int32_t Width = 1;
    TPenStyle Style = TPenStyle::psSolid;
};

// Setting the colour of a clear brush makes it solid, as the platform's
// brush does: whoever sets a colour means to fill with it.
class TCanvasBrush
{
public:
    TBrushStyle Style = TBrushStyle::bsSolid;

    TColor Color() const { return color_; }
    void SetColor(TColor color)
    {
        color_ = color;
        Style = TBrushStyle::bsSolid;
    }

private:
    TColor color_ = clWhite;
};

struct TCanvasFont
{
    std::string Name = "Arial";
    // Points; a negative size is a cell height (the characters with their
    // internal leading) of -Size points.
    int32_t Size = 10;
    // Pixels; when not 0 it sizes the font instead of Size: above 0 the
    // cell height, below 0 the character height.
    int32_t Height = 0;
    TColor Color = clBlack;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    int32_t Orientation = 0; // tenths of a degree, counter-clockwise
};

// A picture of Width x Height pixels. When Transparent, the pixels of
// TransparentColor are left out when it is drawn.
class TBitmap
{
public:
    TBitmap() = default;
    // Negative sizes give an empty picture.
    TBitmap(int32_t width, int32_t height, TColor fill = clWhite);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    bool IsEmpty() const { return width_ == 0 || height_ == 0; }
    // Outside the picture: black, and setting does nothing.
    TColor Pixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, TColor color);
    // Whether the pixel is drawn.
    bool IsOpaque(int32_t x, int32_t y) const;

    bool Transparent = false;
    TColor TransparentColor = clWhite;

private:
    bool Inside(int32_t x, int32_t y) const
    {
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    }
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<TColor> pixels_;
};

// The drawing surface handed to the drawing routines. Pen, brush and font
// are the current tools; every drawing call uses them as they are when it
// is made. Coordinates are pixels, y growing downwards.
class TCanvas
{
public:
    virtual ~TCanvas() = default;

    TCanvasPen Pen;
    TCanvasBrush Brush;
    TCanvasFont Font;

    TPoint PenPos() const { return penPos_; }
    void MoveTo(int32_t x, int32_t y);
    // A line from the pen position to (x, y); (x, y) itself is not drawn.
    void LineTo(int32_t x, int32_t y);

    // Outline with the pen, inside with the brush, in the box.
    virtual void Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    virtual void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    // As Rectangle, with corners rounded by ellipses of W x H pixels.
    virtual void RoundRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w,
                           int32_t h) = 0;
    // The rectangle filled with the brush, no outline.
    virtual void FillRect(const TRect &rect) = 0;
    // A frame one pixel wide just inside the rectangle, in the brush
    // colour; nothing with a clear brush.
    virtual void FrameRect(const TRect &rect) = 0;
    // The polygon filled with the brush by the alternate (even-odd) rule,
    // limited to Clip, no outline.
    virtual void FillPolygon(const std::vector<TPoint> &points, const TRect &clip) = 0;
    // Text with its top-left corner at (x, y), in the font; on the brush
    // colour unless the brush is clear.
    virtual void TextOut(int32_t x, int32_t y, const std::string &text) = 0;
    // Text at (x, y) with nothing drawn outside Rect; unless the brush is
    // clear the whole of Rect is filled with it first.
    virtual void TextRect(const TRect &rect, int32_t x, int32_t y, const std::string &text) = 0;
    virtual TSize TextExtent(const std::string &text) = 0;
    int32_t TextWidth(const std::string &text) { return TextExtent(text).Width; }
    int32_t TextHeight(const std::string &text) { return TextExtent(text).Height; }
    // The bitmap with its top-left corner at (x, y).
    virtual void Draw(int32_t x, int32_t y, const TBitmap &bitmap) = 0;

    // Drawing outside the clip rectangle has no effect.
    void SetClipRect(const TRect &rect);
    // Nothing clipped any more but the canvas's bounds.
    void ResetClipRect();
    // Where drawing has an effect: the clip rectangle within the bounds,
    // or the bounds when nothing is clipped.
    TRect ClipRect() const;
    // The area the canvas covers.
    virtual TRect Bounds() const = 0;

protected:
    virtual void DoMoveTo(TPoint to) = 0;
    virtual void DoLineTo(TPoint from, TPoint to) = 0;
    // Rect is null when the clipping ends.
    virtual void DoSetClip(const TRect *rect) = 0;
    // A clip rectangle in force before the canvas was made (its painter's).
    void InitClip(const TRect &rect) { clip_ = rect; }

private:
    TPoint penPos_;
    std::optional<TRect> clip_;
};

// A canvas that draws nothing and writes down every call, for tests.
// Text extents are CharWidth per character by LineHeight.
class TRecordingCanvas : public TCanvas
{
public:
    struct TCall
    {
        std::string Op;            // "MoveTo", "LineTo", "Ellipse", ...
        std::vector<int32_t> Args; // coordinates in call order
        std::string Text;
        int32_t PenWidth = 0;
        TColor PenColor = 0;
        TPenStyle PenStyle = TPenStyle::psSolid;
        TColor BrushColor = 0;
        TBrushStyle BrushStyle = TBrushStyle::bsSolid;
        int32_t FontSize = 0;
        int32_t FontHeight = 0;
        TColor FontColor = 0;
        int32_t FontOrientation = 0;
        TRect Clip; // ClipRect() when the call was made
    };

    int32_t CharWidth = 7;
    int32_t LineHeight = 13;
    // The bounds of the canvas.
    TRect Area{0, 0, 1000, 1000};

    const std::vector<TCall> &Calls() const { return calls_; }
    // Each call as "Op a,b,c" (and " 'text'" for text calls).
    std::vector<std::string> Log() const;
    void ClearCalls() { calls_.clear(); }

    void Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void RoundRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w, int32_t h) override;
    void FillRect(const TRect &rect) override;
    void FrameRect(const TRect &rect) override;
    void FillPolygon(const std::vector<TPoint> &points, const TRect &clip) override;
    void TextOut(int32_t x, int32_t y, const std::string &text) override;
    void TextRect(const TRect &rect, int32_t x, int32_t y, const std::string &text) override;
    TSize TextExtent(const std::string &text) override;
    // "Draw x,y,width,height".
    void Draw(int32_t x, int32_t y, const TBitmap &bitmap) override;
    TRect Bounds() const override { return Area; }

protected:
    void DoMoveTo(TPoint to) override;
    void DoLineTo(TPoint from, TPoint to) override;
    // "SetClipRect l,t,r,b" and "ResetClipRect".
    void DoSetClip(const TRect *rect) override;

private:
    void Record(const char *op, std::vector<int32_t> args, std::string text = {});
    std::vector<TCall> calls_;
};
