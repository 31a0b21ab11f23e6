// quorvitane-recording-service [--record FILE] [--fail | --hang]
//
// Owns com.orvelund.Tesselward on the session bus (or the bus that started
// it), serves /LumiscanAutoObject and records every call. Ends when its bus
// goes away.
#include "RecordingService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTextStream>
#include <QTimer>

#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption record("record", "Append each call to <file>.", "file");
    const QCommandLineOption fail("fail", "Answer every call with an error.");
    const QCommandLineOption hang("hang", "Answer no call.");
    parser.addOptions({record, fail, hang});
    parser.process(app);

    // Started by bus activation, the starter's address names the bus.
    const char *starter = std::getenv("DBUS_STARTER_ADDRESS");
    QDBusConnection bus =
        starter && *starter
            ? QDBusConnection::connectToBus(QString::fromLocal8Bit(starter), "starter")
            : QDBusConnection::sessionBus();
    QTextStream err(stderr);
    if (!bus.isConnected()) {
        err << "No bus: " << bus.lastError().message() << '\n';
        return 1;
    }

    const auto mode = parser.isSet(fail)   ? TRecordingService::Fail
                      : parser.isSet(hang) ? TRecordingService::Hang
                                           : TRecordingService::Answer;
    TRecordingService service(parser.value(record), mode);
    // The object first, so whoever sees the name finds it.
    if (!bus.registerObject("/LumiscanAutoObject", &service, QDBusConnection::ExportAllSlots) ||
        !bus.registerService("com.orvelund.Tesselward")) {
        err << "Cannot serve: " << bus.lastError().message() << '\n';
        return 1;
    }

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!bus.isConnected())
            app.quit();
    });
    watch.start(200);
    return app.exec();
}
