#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Colours are $00BBGGRR: red in the low byte, blue in the third.
using TColor = int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBlue = 0xFF0000;

struct TPoint
{
    int32_t X = 0;
    int32_t Y = 0;
    bool operator==(const TPoint &) const = default;
};

struct TSize
{
    int32_t cx = 0;
    int32_t cy = 0;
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

enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
enum class TBrushStyle { bsSolid, bsClear };

struct TCanvasPen
{
    TColor Color = clBlack;
    int32_t Width = 1;
    TPenStyle Style = TPenStyle::psSolid;
};

struct TCanvasBrush
{
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
};

struct TCanvasFont
{
    std::string Name = "Arial";
    int32_t Size = 10; // points
    TColor Color = clBlack;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    int32_t Orientation = 0; // tenths of a degree, counter-clockwise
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
    // The rectangle filled with the brush, no outline.
    virtual void FillRect(const TRect &rect) = 0;
    // The polygon filled with the brush, limited to Clip, no outline.
    virtual void FillPolygon(const std::vector<TPoint> &points, const TRect &clip) = 0;
    // Text with its top-left corner at (x, y), in the font; on the brush
    // colour unless the brush is clear.
    virtual void TextOut(int32_t x, int32_t y, const std::string &text) = 0;
    virtual TSize TextExtent(const std::string &text) = 0;
    int32_t TextWidth(const std::string &text) { return TextExtent(text).cx; }
    int32_t TextHeight(const std::string &text) { return TextExtent(text).cy; }

    // Drawing outside the clip rectangle has no effect; none means all.
    virtual void SetClipRect(const TRect &rect) = 0;
    virtual void ResetClipRect() = 0;

protected:
    virtual void DoMoveTo(TPoint to) = 0;
    virtual void DoLineTo(TPoint from, TPoint to) = 0;

private:
    TPoint penPos_;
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
        TColor BrushColor = 0;
    };

    int32_t CharWidth = 7;
    int32_t LineHeight = 13;

    const std::vector<TCall> &Calls() const { return calls_; }
    // Each call as "Op a,b,c" (and " 'text'" for text calls).
    std::vector<std::string> Log() const;
    void ClearCalls() { calls_.clear(); }

    void Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void FillRect(const TRect &rect) override;
    void FillPolygon(const std::vector<TPoint> &points, const TRect &clip) override;
    void TextOut(int32_t x, int32_t y, const std::string &text) override;
    TSize TextExtent(const std::string &text) override;
    void SetClipRect(const TRect &rect) override;
    void ResetClipRect() override;

protected:
    void DoMoveTo(TPoint to) override;
    void DoLineTo(TPoint from, TPoint to) override;

private:
    void Record(const char *op, std::vector<int32_t> args, std::string text = {});
    std::vector<TCall> calls_;
};
