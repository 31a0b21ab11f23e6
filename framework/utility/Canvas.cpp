/*
 * Implements rectangle clipping helpers, a bitmap stored row by row, the pen-position and clip
 * bookkeeping of the canvas base, and a canvas that records calls for tests. TCanvas's non-virtual
 * MoveTo, LineTo, SetClipRect and ResetClipRect update their own state first and only then call
 * the protected Do hooks, so a subclass already sees the new state. TRecordingCanvas turns every
 * drawing call and hook into a TCall that snapshots the pen, brush, font and effective clip; Log
 * flattens these into text lines.
 */
#include "framework/utility/Canvas.h"

#include <algorithm>

bool IntersectRect(TRect &result, const TRect &a, const TRect &b)
{
    result.Left = std::max(a.Left, b.Left);
    result.Top = std::max(a.Top, b.Top);
    result.Right = std::min(a.Right, b.Right);
    result.Bottom = std::min(a.Bottom, b.Bottom);
    // Right and bottom are exclusive, so rectangles that only touch are empty too: {0,0,10,10} and
    // {10,0,20,10} give Left 10 and Right 10, and the result is reset to all zeros.
    if (result.IsEmpty()) {
        result = TRect{};
        return false;
    }
    return true;
}

bool CutToClip(TRect &out, int64_t left, int64_t top, int64_t right, int64_t bottom,
               const TRect &clip)
{
    // Clamping in 64 bits before Px means a corner at -5e9 with clip.Left 0 becomes 0. A left
    // beyond the Int32 range can only pass the check below if it is within clip.Right, so Px on
    // the constructed rectangle never has to cut.
    left = std::max<int64_t>(left, clip.Left);
    top = std::max<int64_t>(top, clip.Top);
    right = std::min<int64_t>(right, clip.Right);
    bottom = std::min<int64_t>(bottom, clip.Bottom);
    if (right <= left || bottom <= top)
        return false;
    out = TRect{Px(left), Px(top), Px(right), Px(bottom)};
    return true;
}

// --- TBitmap

TBitmap::TBitmap(int32_t width, int32_t height, TColor fill)
{
    // Zero or negative sizes leave width_, height_ at 0 and pixels_ empty, so Inside is false for
    // every pixel.
    if (width <= 0 || height <= 0)
        return;
    width_ = width;
    height_ = height;
    // Rows are stored one after another; the size_t product keeps a large width times height from
    // overflowing Int32.
    pixels_.assign(std::size_t(width) * std::size_t(height), fill);
}

TColor TBitmap::Pixel(int32_t x, int32_t y) const
{
    // Index is y * width + x: in a 4-wide bitmap, (1, 2) is element 9.
    return Inside(x, y) ? pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)] : clBlack;
}

void TBitmap::SetPixel(int32_t x, int32_t y, TColor color)
{
    if (Inside(x, y))
        pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)] = color;
}

bool TBitmap::IsOpaque(int32_t x, int32_t y) const
{
    return Inside(x, y) && !(Transparent && Pixel(x, y) == TransparentColor);
}

// --- TCanvas

void TCanvas::MoveTo(int32_t x, int32_t y)
{
    penPos_ = TPoint{x, y};
    DoMoveTo(penPos_);
}

void TCanvas::LineTo(int32_t x, int32_t y)
{
    // The start is saved before the position moves, so the hook gets both ends and (x, y) becomes
    // the start of the next LineTo.
    const TPoint from = penPos_;
    penPos_ = TPoint{x, y};
    DoLineTo(from, penPos_);
}

void TCanvas::SetClipRect(const TRect &rect)
{
    // clip_ is set before the hook, so a ClipRect call made inside the hook already sees the new
    // rectangle.
    clip_ = rect;
    DoSetClip(&rect);
}

void TCanvas::ResetClipRect()
{
    clip_.reset();
    DoSetClip(nullptr);
}

TRect TCanvas::ClipRect() const
{
    const TRect bounds = Bounds();
    if (!clip_)
        return bounds;
    TRect result;
    // A clip wholly outside the bounds gives the all-zero rectangle from IntersectRect.
    IntersectRect(result, *clip_, bounds);
    return result;
}

// --- TRecordingCanvas

void TRecordingCanvas::Record(const char *op, std::vector<int32_t> args, std::string text)
{
    // The tools and ClipRect are copied as they are now, so later changes to Pen, Brush or Font do
    // not alter earlier records.
    TCall call;
    call.Op = op;
    call.Args = std::move(args);
    call.Text = std::move(text);
    call.PenWidth = Pen.Width;
    call.PenColor = Pen.Color;
    call.PenStyle = Pen.Style;
    call.BrushColor = Brush.Color();
    call.BrushStyle = Brush.Style;
    call.FontSize = Font.Size;
    call.FontHeight = Font.Height;
    call.FontColor = Font.Color;
    call.FontOrientation = Font.Orientation;
    call.Clip = ClipRect();
    calls_.push_back(std::move(call));
}

std::vector<std::string> TRecordingCanvas::Log() const
{
    std::vector<std::string> out;
    for (const TCall &call : calls_) {
        std::string line = call.Op;
        for (std::size_t i = 0; i < call.Args.size(); ++i)
            line += (i == 0 ? " " : ",") + std::to_string(call.Args[i]);
        // Text calls always show their quotes, even for empty text: "TextOut 5,6 ''".
        if (!call.Text.empty() || call.Op == "TextOut" || call.Op == "TextRect")
            line += " '" + call.Text + "'";
        out.push_back(std::move(line));
    }
    return out;
}

void TRecordingCanvas::Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    Record("Ellipse", {x1, y1, x2, y2});
}

void TRecordingCanvas::Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    Record("Rectangle", {x1, y1, x2, y2});
}

void TRecordingCanvas::RoundRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w,
                                 int32_t h)
{
    Record("RoundRect", {x1, y1, x2, y2, w, h});
}

void TRecordingCanvas::FillRect(const TRect &r)
{
    Record("FillRect", {r.Left, r.Top, r.Right, r.Bottom});
}

void TRecordingCanvas::FrameRect(const TRect &r)
{
    Record("FrameRect", {r.Left, r.Top, r.Right, r.Bottom});
}

void TRecordingCanvas::FillPolygon(const std::vector<TPoint> &points, const TRect &clip)
{
    // The clip rectangle comes first, then each point as an x,y pair.
    std::vector<int32_t> args{clip.Left, clip.Top, clip.Right, clip.Bottom};
    for (const TPoint &p : points) {
        args.push_back(p.X);
        args.push_back(p.Y);
    }
    Record("FillPolygon", std::move(args));
}

void TRecordingCanvas::TextOut(int32_t x, int32_t y, const std::string &text)
{
    Record("TextOut", {x, y}, text);
}

void TRecordingCanvas::TextRect(const TRect &r, int32_t x, int32_t y, const std::string &text)
{
    Record("TextRect", {r.Left, r.Top, r.Right, r.Bottom, x, y}, text);
}

TSize TRecordingCanvas::TextExtent(const std::string &text)
{
    // Width is counted in 64 bits and clamped by Px; ten characters give 70 by 13 with the default
    // sizes.
    const int64_t width = int64_t(text.size()) * CharWidth;
    return TSize{Px(width), LineHeight};
}

void TRecordingCanvas::Draw(int32_t x, int32_t y, const TBitmap &bitmap)
{
    Record("Draw", {x, y, bitmap.Width(), bitmap.Height()});
}

void TRecordingCanvas::DoSetClip(const TRect *r)
{
    if (r)
        Record("SetClipRect", {r->Left, r->Top, r->Right, r->Bottom});
    else
        Record("ResetClipRect", {});
}

void TRecordingCanvas::DoMoveTo(TPoint to)
{
    Record("MoveTo", {to.X, to.Y});
}

// The start point is not recorded; it can be read from the preceding MoveTo or LineTo record.
void TRecordingCanvas::DoLineTo(TPoint, TPoint to)
{
    Record("LineTo", {to.X, to.Y});
}
