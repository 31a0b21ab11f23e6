#pragma once

#include <QLabel>

class QFontMetrics;

// The new-patient window's status label. Its text stays the announcement
// as made ("Created: " + id + " (" + given + " " + family + ") - " +
// folder), and so does its tooltip; when that is wider than the label,
// only the folder is drawn shortened, in its middle, so that "Created: ",
// the id and the names stay whole.
class TAnnouncementLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

    // The text as drawn at the label's present width.
    QString ShownText() const;

    // The text shortened to width: the part after the first ") - " (the
    // folder) in its middle; a text that has no such part, or whose part
    // before it does not fit, at its end.
    static QString Shortened(const QString &text, const QFontMetrics &metrics, int width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect TextRect() const;
};
