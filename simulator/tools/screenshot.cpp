// Shows the simulator's window as a user sees it: a client connected, a
// test patient typed into the patient box and added with Enter, one sending
// done so the log holds the messages; saves what the screen shows of it as
// a PNG.
#include "framework/components/FileVersionScanner.h"
#include "simulator/ExceptionRoute.h"
#include "simulator/QuorvitaneSimulatorUnit1.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>

namespace {

// A key as the window hands it on: to the widget that has the focus.
void TypeKey(int key, const QString &text)
{
    QWidget *target = QApplication::focusWidget();
    if (!target)
        return;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
}

} // namespace

int main(int argc, char **argv)
{
    QUORVITANE_REGISTER_FILE_VERSION();
    TSimulatorApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s output.png\n", argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    // An ephemeral port, so a running simulator is not disturbed.
    TForm1 form1(0);
    form1.move(0, 0);
    form1.show();
    form1.activateWindow();

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, form1.Simulator().ServerPort());

    int status = 1;
    QTimer::singleShot(500, [&] {
        if (auto *box = form1.findChild<QComboBox *>(QStringLiteral("cbPatientName"))) {
            box->setFocus();
            box->clearEditText();
            for (const QChar c : QStringLiteral("Nova^Tess|990001"))
                TypeKey(0, QString(c));
            TypeKey(Qt::Key_Return, QStringLiteral("\r"));
        }
        // The countdown runs out at once: one message per entry.
        for (int i = form1.Simulator().SendCountdown(); i > 0; i -= 1000)
            form1.Simulator().Tick();
    });
    QTimer::singleShot(1500, [&] {
        if (client.state() != QAbstractSocket::ConnectedState)
            std::fprintf(stderr, "no client connected\n");
        const QPixmap shot = form1.screen()->grabWindow(
            0, form1.x(), form1.y(), form1.frameGeometry().width(), form1.frameGeometry().height());
        status = shot.save(output) ? 0 : 1;
        application.quit();
    });
    application.exec();
    return status;
}
