/*
 * Drawing and text helpers. They round values to pixels and draw a clipped, optionally shortened
 * segment, event arrows and point markers on a TCanvas. They also build shortened texts and
 * time-span texts, create folders and normalise date-times. The drawing routines share SafeRound
 * and form coordinate sums in 64 bits before narrowing them. None of the functions keeps state
 * between calls.
 */
#include "framework/utility/KVLFunc.h"

#include "framework/utility/CodePage.h"
#include "framework/utility/DateTime.h"
#include "framework/utility/Exception.h"
#include "framework/utility/Format.h"
#include "framework/utility/Numeric.h"
#include "framework/utility/ResourceTexts.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdlib>

int32_t SafeRound(long double x)
{
    constexpr long double Limit = 2147483637.0L;
    // NaN gives 0, and values beyond the limit are clamped first, so the final cast to int32_t
    // stays in range.
    if (std::isnan(x))
        return 0;
    if (x < -Limit)
        x = -Limit;
    if (x > Limit)
        x = Limit;
    // Rounded in double: on this range a value converts to double without
    // passing a half, so only one that lands on a half is rounded in its
    // own precision. Rounding a long double costs many times more, and
    // every pixel of a curve is rounded here.
    const double d = static_cast<double>(x);
    double r = std::nearbyint(d);
    // Only a double lying exactly on a half is rounded again from the long double, whose extra
    // bits decide the side. nearbyint follows the current rounding mode, which by default rounds
    // halves to even.
    if (std::fabs(d - r) == 0.5)
        r = static_cast<double>(std::nearbyint(x));
    return static_cast<int32_t>(r);
}

void DrawClippedLine(TCanvas &canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const TRect &clipRect, int32_t gap, uint8_t ends)
{
    // the segment's box, right and bottom outside as every TRect; a segment
    // without extent on an axis covers its one row or column, so a line on
    // the clip rectangle's top row or left column is kept
    TRect box;
    // Orders the two ends into a span whose high end lies outside. 3 to 8 gives 3..8, 8 to 3 gives
    // 2..8 and 5 to 5 gives 5..6. The INT32 checks keep the plus or minus one from overflowing.
    auto span = [](int32_t a, int32_t b, int32_t &low, int32_t &high) {
        if (b > a) {
            low = a;
            high = b;
        } else if (b == a) {
            low = a;
            high = a == INT32_MAX ? a : a + 1;
        } else {
            low = b == INT32_MIN ? b : b - 1;
            high = a;
        }
    };
    span(x1, x2, box.Left, box.Right);
    span(y1, y2, box.Top, box.Bottom);
    TRect common;
    if (!IntersectRect(common, box, clipRect))
        return;
    double t0 = 0, t1 = 1;
    // A box wholly inside the clip keeps t0 = 0 and t1 = 1. Otherwise each axis narrows [t0, t1]
    // to the part of the segment within the clip rectangle, both edges included.
    if (!(common == box)) {
        const double l = clipRect.Left;
        const double w = static_cast<double>(clipRect.Width());
        const double t = clipRect.Top;
        const double h = static_cast<double>(clipRect.Height());
        auto clipAxis = [&](double p1, double p2, double low, double size) {
            // A segment parallel to this axis has no parameter range here, so it is kept or
            // dropped whole by its constant coordinate.
            if (p2 == p1)
                return !(p1 < low || p1 > low + size);
            double a = (low - p1) / (p2 - p1);
            double b = (low + size - p1) / (p2 - p1);
            if (a > b)
                std::swap(a, b);
            t0 = std::max(t0, a);
            t1 = std::min(t1, b);
            return true;
        };
        if (!clipAxis(x1, x2, l, w) || !clipAxis(y1, y2, t, h))
            return;
        if (t0 > t1)
            return;
    }
    if (ends != 0 && gap > 0) {
        // The length is the larger axis extent, so gap / len turns pixels into a share of the
        // segment. (0,0)-(100,0) with gap 10 and ends 3 draws from t 0.1 to 0.9, that is x 10 to
        // 90.
        const double len = std::max(std::fabs(double(x2) - x1), std::fabs(double(y2) - y1));
        // A segment shorter than the gap is not drawn. When both ends are shortened, a segment
        // shorter than both gaps together is not drawn either.
        if (len < gap || (ends == 3 && len < 2.0 * gap))
            return;
        if (ends & 1)
            t0 += gap / len;
        if (ends & 2)
            t1 -= gap / len;
        // a gap that leaves nothing draws nothing, never a reversed stroke
        if (t0 > t1)
            return;
    }
    if (t0 > 1 || t1 > 1)
        return;
    // Both endpoints are interpolated in double along the kept parameter range and then rounded to
    // pixels.
    canvas.MoveTo(SafeRound((1 - t0) * x1 + t0 * x2), SafeRound((1 - t0) * y1 + t0 * y2));
    canvas.LineTo(SafeRound((1 - t1) * x1 + t1 * x2), SafeRound((1 - t1) * y1 + t1 * y2));
}

void DrawEventArrow(TCanvas &canvas, int32_t x, int32_t y, int32_t size)
{
    const int32_t saved = canvas.Pen.Width;
    // The pen width is a third of size when that reaches 2, otherwise 1. Size 9 gives 3, and size
    // 5 gives 1 because 5 / 3 is 1.
    canvas.Pen.Width = size / 3 >= 2 ? size / 3 : 1;
    // Offsets are added in 64 bits before narrowing, so coordinates near the int32 limits do not
    // wrap in the sum.
    const int64_t h = size / 2;
    canvas.MoveTo(x, Px(int64_t(y) + size));
    canvas.LineTo(Px(x - h), Px(int64_t(y) - size));
    canvas.MoveTo(Px(x + h), Px(int64_t(y) - size));
    canvas.LineTo(x, Px(int64_t(y) + size));
    // Leaves the pen position at (x, y) and then restores the caller's pen width.
    canvas.MoveTo(x, y);
    canvas.Pen.Width = saved;
}

void DrawMarker(uint8_t kind, TCanvas &canvas, int32_t x, int32_t y, int32_t size)
{
    const int64_t s = size;
    // Every marker fits the square from x - size to x + size and from y - size to y + size; the
    // sums are formed in 64 bits.
    const int32_t left = Px(x - s), right = Px(x + s);
    const int32_t top = Px(y - s), bottom = Px(y + s);
    switch (kind) {
    case pmCube:
        canvas.MoveTo(left, top);
        canvas.LineTo(right, top);
        canvas.LineTo(right, bottom);
        canvas.LineTo(left, bottom);
        canvas.LineTo(left, top);
        break;
    case pmTriangle:
        canvas.MoveTo(x, top);
        canvas.LineTo(left, bottom);
        canvas.LineTo(right, bottom);
        canvas.LineTo(x, top);
        break;
    case pmCircle:
        canvas.Ellipse(left, top, right, bottom);
        break;
    case pmStar:
        // A star is a plus and an X drawn over each other. Any kind not listed draws nothing.
        DrawMarker(pmPlus, canvas, x, y, size);
        DrawMarker(pmX, canvas, x, y, size);
        break;
    case pmTopTriangle:
        canvas.MoveTo(x, bottom);
        canvas.LineTo(left, top);
        canvas.LineTo(right, top);
        canvas.LineTo(x, bottom);
        break;
    case pmPlus:
        canvas.MoveTo(x, bottom);
        canvas.LineTo(x, top);
        canvas.MoveTo(right, y);
        canvas.LineTo(left, y);
        break;
    case pmX:
        canvas.MoveTo(left, top);
        canvas.LineTo(right, bottom);
        canvas.MoveTo(left, bottom);
        canvas.LineTo(right, top);
        break;
    case pmDiamond:
        canvas.MoveTo(x, top);
        canvas.LineTo(right, y);
        canvas.LineTo(x, bottom);
        canvas.LineTo(left, y);
        canvas.LineTo(x, top);
        break;
    default:
        break;
    }
}

std::string ShortenText(const std::string &s, int32_t n)
{
    if (n < 0)
        n = 0;
    if (s.size() <= static_cast<std::size_t>(n))
        return s;
    // Below 3 there is no room for both text and dots, so only n dots remain. "abcdef" with 5
    // gives "ab...", and with 2 gives "..".
    if (n < 3)
        return std::string(static_cast<std::size_t>(n), '.');
    return s.substr(0, static_cast<std::size_t>(n) - 3) + "...";
}

std::string TimeSpanText(double t)
{
    // whole milliseconds first, so a fraction that rounds up carries into
    // the days instead of showing 24 h
    const int64_t ms = RoundToInt64(std::fabs(std::isnan(t) ? 0.0 : t) * MSecsPerDay);
    const int64_t perDay = static_cast<int64_t>(MSecsPerDay);
    const int64_t days = ms / perDay;
    const int64_t rest = ms % perDay;
    // The sign comes from t and the numbers from its magnitude. Hours, minutes and seconds show
    // two digits and days are unpadded; each number is followed by its resource text.
    const std::string pattern =
        t < 0 ? "-%d %s %.2d %s %.2d %s %.2d %s" : "%d %s %.2d %s %.2d %s %.2d %s";
    return Format(pattern, {static_cast<long long>(days), LoadResString(rsTimeSpanDays),
                            static_cast<int>(rest / 3600000), LoadResString(rsTimeSpanH),
                            static_cast<int>(rest / 60000 % 60), LoadResString(rsTimeSpanMin),
                            static_cast<int>(rest / 1000 % 60), LoadResString(rsTimeSpanS)});
}

namespace {

std::string ParentPath(const std::string &path)
{
    // The trailing slash is kept: "/a/b" gives "/a/", and a name without any slash gives "".
    const std::size_t pos = path.find_last_of('/');
    if (pos == std::string::npos)
        return {};
    return path.substr(0, pos + 1);
}

bool IsFolder(const std::string &path)
{
    if (path.empty())
        return false;
    return QFileInfo(Cp1252ToQString(path)).isDir();
}

} // namespace

bool CreateDirectoryPath(const std::string &folder)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    // d is the folder without its trailing slash, except "/" itself, which stays as it is.
    std::string d = path;
    if (d.size() > 1)
        d.pop_back();
    if (IsFolder(d))
        return true;
    const std::string parent = ParentPath(d);
    // Recursion climbs until it finds an existing folder. "/x/y" checks "/x/y", then "/x", then
    // "/". For "a" the parent is "", whose own parent is "" again, so it throws.
    if (parent == d)
        throw Exception("Exception: Could not create directory");
    if (!CreateDirectoryPath(parent))
        return false;
    // Another program may make it meanwhile.
    return QDir().mkdir(Cp1252ToQString(d)) || IsFolder(d);
}

double NormalizeDateTime(double t)
{
    // The sign is split off; the magnitude is decoded into calendar and clock parts and then
    // encoded again, so a negative value mirrors its positive counterpart.
    const bool negative = t < 0;
    const TDateTimeParts parts = DecodeDateTime(std::fabs(t));
    double date = 0;
    TryEncodeDate(parts.Year, parts.Month, parts.Day, date);
    const double result = date + EncodeTime(parts.Hour, parts.Minute, parts.Second, parts.MSec);
    return negative ? -result : result;
}
