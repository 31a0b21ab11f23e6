#pragma once

#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <vector>

// The connection animation "CONNECT": two computers and a cable along which
// a packet travels. Frames are counted from 1; the clip has 13 of them.
class TAnimate : public QWidget
{
    Q_OBJECT

public:
    static constexpr int FrameCount = 13;
    // At the pace the window is drawn at while collecting.
    static constexpr int FrameIntervalMs = 250;

    explicit TAnimate(QWidget *parent = nullptr);

    // Only "CONNECT" is known; another name leaves the widget empty.
    void SetResName(const QString &name);
    const QString &ResName() const { return resName_; }

    // Stops and shows one frame. Raises Exception for a frame outside the
    // clip, as the animation control does.
    void ShowFrame(int frame);
    // Plays frames from..to over and over.
    void Play(int from, int to);
    // Stops and returns to the first frame.
    void Stop();

    bool Active() const { return timer_.isActive(); }
    int CurrentFrame() const { return current_; }
    int StartFrame() const { return from_; }
    int StopFrame() const { return to_; }

    QSize sizeHint() const override;

    // One frame of the clip as drawn (frame 1 to 13).
    static QPixmap DrawFrame(int frame);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void CheckFrame(int frame) const;
    void Advance();

    QString resName_;
    std::vector<QPixmap> frames_;
    QTimer timer_;
    int current_ = 1;
    int from_ = 1;
    int to_ = 1;
};
