#pragma once

#include <QApplication>

// The collector's application object. Qt lets no exception cross its event
// loop: whatever escapes an event handler is caught here and handed to the
// application-wide exception handler, and the program goes on.
class TCollectApplication : public QApplication
{
    Q_OBJECT

public:
    static constexpr const char *Title = "Quorvitane Data Input Module";

    TCollectApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
