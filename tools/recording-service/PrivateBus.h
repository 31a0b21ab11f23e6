/*
 * Runs a dbus-daemon listening in a temporary directory, and the recording service on that bus,
 * for tests that must stay off the user's session bus. Start writes the bus configuration, and
 * optionally an activation file, then reads the daemon's address from its output. StartService
 * needs that address: it gives it to the service as its session bus and polls until the service's
 * name is registered. RecordedCalls reads back the service's record file, and Stop, also run by
 * the destructor, kills the service and then the daemon.
 */
#pragma once

// A bus daemon of a test's own, so no test talks to the user's session bus,
// and the recording service on it. Header only: test binaries include it.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

class TPrivateBus
{
public:
    TPrivateBus() = default;
    // Not copyable: each object owns its temporary directory and both child processes.
    TPrivateBus(const TPrivateBus &) = delete;
    TPrivateBus &operator=(const TPrivateBus &) = delete;
    ~TPrivateBus() { Stop(); }

    // The program the tests start as the data product.
    static QString RecordingServiceProgram()
    {
#ifdef QUORVITANE_BINARY_DIR
        return QStringLiteral(QUORVITANE_BINARY_DIR "/bin/quorvitane-recording-service");
#else
        return QStringLiteral("quorvitane-recording-service");
#endif
    }

    // Starts the daemon; `activationExec`, when given, is the command line
    // the bus runs to start com.orvelund.Tesselward on demand.
    bool Start(const QString &activationExec = QString())
    {
        // Without the temporary directory there is nowhere for the socket or the configuration.
        if (!dir.isValid())
            return false;
        const QString services = dir.path() + "/services";
        QDir().mkpath(services);
        if (!activationExec.isEmpty()) {
            // Written only when a command line is given, so the bus can start the service on first
            // use.
            QFile service(services + "/com.orvelund.Tesselward.service");
            if (!service.open(QIODevice::WriteOnly))
                return false;
            service.write("[D-BUS Service]\nName=com.orvelund.Tesselward\nExec=" +
                          activationExec.toUtf8() + "\n");
        }
        QFile config(dir.path() + "/bus.conf");
        if (!config.open(QIODevice::WriteOnly))
            return false;
        // The policy allows any destination, ownership of any name, and eavesdropping.
        config.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                           "Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n"
                           "  <type>session</type>\n"
                           "  <listen>unix:dir=%1</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "  <servicedir>%2</servicedir>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n")
                .arg(dir.path(), services)
                .toUtf8());
        config.close();

        daemon = std::make_unique<QProcess>();
        daemon->setProcessChannelMode(QProcess::SeparateChannels);
        // --nofork keeps the daemon a child that kill() reaches; --print-address=1 puts the
        // address on standard output.
        daemon->start("dbus-daemon", {"--config-file=" + config.fileName(), "--print-address=1",
                                      "--nofork", "--nopidfile"});
        if (!daemon->waitForStarted(5000))
            return false;
        QByteArray line;
        const QDeadlineTimer deadline(10000);
        // Output is gathered until a whole line arrives, for at most 10 s; a daemon that stops
        // first fails the start.
        while (!line.contains('\n') && !deadline.hasExpired()) {
            if (!daemon->waitForReadyRead(100) && daemon->state() != QProcess::Running)
                return false;
            line += daemon->readAllStandardOutput();
        }
        address = QString::fromUtf8(line.left(line.indexOf('\n')).trimmed());
        return !address.isEmpty();
    }

    const QString &Address() const
    {
        return address;
    }

    QDBusConnection Connect(const QString &name) const
    {
        return QDBusConnection::connectToBus(address, name);
    }

    // Starts the recording service on this bus and waits for its name.
    bool StartService(const QString &recordFile, const QStringList &options = {})
    {
        StopService();
        service = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The service's session bus is this daemon, and the starter variable is dropped so no
        // other bus address reaches it.
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        env.remove("DBUS_STARTER_ADDRESS");
        service->setProcessEnvironment(env);
        service->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        service->start(RecordingServiceProgram(), QStringList{"--record", recordFile} + options);
        if (!service->waitForStarted(5000))
            return false;
        QDBusConnection probe = Connect("probe");
        const QDeadlineTimer deadline(10000);
        bool up = false;
        // Polls every 20 ms until the name appears, 10 s pass or the service exits; up keeps the
        // last answer.
        while (!(up = probe.interface()->isServiceRegistered("com.orvelund.Tesselward")) &&
               !deadline.hasExpired() && service->state() == QProcess::Running)
            QThread::msleep(20);
        // Closing the named probe lets the next call open it again under the same name.
        QDBusConnection::disconnectFromBus("probe");
        return up;
    }

    void StopService()
    {
        if (service) {
            // Killed, not asked to stop, then awaited for up to 5 s before the QProcess is
            // destroyed.
            service->kill();
            service->waitForFinished(5000);
            service.reset();
        }
    }

    void Stop()
    {
        // The service is stopped before the daemon it is connected to.
        StopService();
        if (daemon) {
            daemon->kill();
            daemon->waitForFinished(5000);
            daemon.reset();
        }
    }

private:
    QTemporaryDir dir;
    QString address;
    std::unique_ptr<QProcess> daemon;
    std::unique_ptr<QProcess> service;
};

// The calls the recording service wrote, one JSON array per line: the
// method's name, then its arguments.
inline QList<QJsonArray> RecordedCalls(const QString &recordFile)
{
    QList<QJsonArray> calls;
    QFile file(recordFile);
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            calls.append(QJsonDocument::fromJson(line).array());
    return calls;
}
