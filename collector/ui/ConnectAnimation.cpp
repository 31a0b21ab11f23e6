/*
 * Draws and plays a small connection animation in a widget, with frames numbered from 1.
 * SetResName builds the clip as pixmaps only for the name "CONNECT" and resets to frame 1.
 * ShowFrame and Play throw on frame numbers outside the clip, and a timer steps the current frame
 * through Play's range. paintEvent fills the background and then draws the current pixmap, if
 * there is one.
 */
#include "collector/ui/ConnectAnimation.h"

#include "framework/utility/Exception.h"

#include <QPainter>

namespace {

constexpr int FrameWidth = 272;
constexpr int FrameHeight = 60;

void DrawComputer(QPainter &p, int x, bool lit)
{
    // Screen, stand and base of a small desk computer.
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(192, 192, 192));
    p.drawRect(x, 6, 44, 34);
    p.setBrush(lit ? QColor(0, 128, 128) : QColor(0, 0, 96));
    p.drawRect(x + 4, 10, 36, 24);
    p.setBrush(QColor(160, 160, 160));
    p.drawRect(x + 16, 40, 12, 6);
    p.drawRect(x + 4, 46, 36, 6);
}

} // namespace

TAnimate::TAnimate(QWidget *parent) : QWidget(parent)
{
    // It paints the panel's background itself: a frame drawn while
    // collecting then repaints neither the panel nor the window behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    timer_.setInterval(FrameIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &TAnimate::Advance);
}

QPixmap TAnimate::DrawFrame(int frame)
{
    QPixmap pixmap(FrameWidth, FrameHeight);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Frame 1: idle, frame 2: linked, frames 3 to 13: a packet on its way.
    const bool linked = frame >= 2;
    DrawComputer(p, 4, linked);
    DrawComputer(p, FrameWidth - 48, linked);
    const int left = 52, right = FrameWidth - 52, y = 28;
    p.setPen(QPen(linked ? QColor(0, 128, 0) : QColor(128, 128, 128), 3,
                  linked ? Qt::SolidLine : Qt::DashLine));
    p.drawLine(left, y, right, y);
    if (frame >= 3) {
        // The 12-pixel packet must end at or before the line's right end: the span is 268 minus 52
        // minus 52 minus 12, so 156 pixels. The integer division rounds the step down.
        const int step = (right - left - 12) / (FrameCount - 3);
        const int x = left + (frame - 3) * step;
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(255, 255, 0));
        p.drawRect(x, y - 6, 12, 12);
    }
    return pixmap;
}

void TAnimate::SetResName(const QString &name)
{
    timer_.stop();
    resName_ = name;
    frames_.clear();
    // Any other name leaves the clip empty, so only the background is painted and ShowFrame or
    // Play throws.
    if (name == "CONNECT")
        for (int i = 1; i <= FrameCount; ++i)
            frames_.push_back(DrawFrame(i));
    current_ = from_ = to_ = 1;
    update();
}

void TAnimate::CheckFrame(int frame) const
{
    if (frames_.empty() || frame < 1 || frame > static_cast<int>(frames_.size()))
        throw Exception("Exception: Frame " + std::to_string(frame) + " is not in the clip");
}

void TAnimate::ShowFrame(int frame)
{
    CheckFrame(frame);
    timer_.stop();
    current_ = from_ = to_ = frame;
    update();
}

void TAnimate::Play(int from, int to)
{
    CheckFrame(from);
    CheckFrame(to);
    if (from > to)
        throw Exception("Exception: Invalid frame range");
    from_ = from;
    to_ = to;
    current_ = from;
    timer_.start();
    update();
}

void TAnimate::Stop()
{
    timer_.stop();
    // The range is kept; only the shown frame returns to 1.
    current_ = 1;
    update();
}

void TAnimate::Advance()
{
    // The frame wraps after the range's last one, so Play(3, 5) shows 3, 4, 5, 3 and so on.
    current_ = current_ >= to_ ? from_ : current_ + 1;
    update();
}

QSize TAnimate::sizeHint() const
{
    return {FrameWidth, FrameHeight};
}

void TAnimate::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The widget is opaque-painted, so without this fill the area under a transparent or missing
    // frame would keep stale pixels.
    p.fillRect(rect(), palette().window());
    if (frames_.empty() || current_ < 1 || current_ > static_cast<int>(frames_.size()))
        return;
    p.drawPixmap(0, 0, frames_[static_cast<std::size_t>(current_ - 1)]);
}
