/*
 * Puts the data product's notifications behind ILumiscanAutoObject as method calls on the D-Bus
 * session bus, with each std::string converted from Cp1252 to QString on the way. Create checks
 * the bus, asks the bus daemon to start the service if it has no owner yet, and only then returns
 * the object. Every Notify call then waits for its reply, and any failure becomes an EOleSysError.
 */
#include "collector/engine/LumiscanAutoObject.h"

#include "framework/utility/CodePage.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {

// Starting a server can take a while; the wait is bounded all the same.
constexpr int StartTimeoutMs = 10000;

// Qt's error names and messages are turned back into Cp1252, so that they can go into the text of
// an EOleSysError.
std::string Text(const QString &text)
{
    return QStringToCp1252(text);
}

class TDBusLumiscanAutoObject : public ILumiscanAutoObject
{
public:
    explicit TDBusLumiscanAutoObject(const QDBusConnection &bus) : bus_(bus) {}

    void NotifyDataChanged() override { Call("NotifyDataChanged", {}); }

    void NotifyState(int id, int state) override { Call("NotifyState", {id, state}); }

    void NotifyValue(const std::string &patientId, const std::string &label,
                     const std::string &unit, double time, double value) override
    {
        Call("NotifyValue", {Cp1252ToQString(patientId), Cp1252ToQString(label),
                             Cp1252ToQString(unit), time, value});
    }

    void NotifyEndMark(int id, const std::string &label, const std::string &unit, double time,
                       int code) override
    {
        Call("NotifyEndMark", {id, Cp1252ToQString(label), Cp1252ToQString(unit), time, code});
    }

private:
    // Each method goes to the same fixed service, object path and interface, and Call blocks for
    // at most LumiscanCallTimeoutMs.
    void Call(const char *method, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(LumiscanService, LumiscanObjectPath,
                                                              LumiscanInterface, method);
        message.setArguments(arguments);
        // Block, not BlockWithGui: no socket or timer handler may run inside
        // a call made from one of them.
        const QDBusMessage reply = bus_.call(message, QDBus::Block, LumiscanCallTimeoutMs);
        // An error reply and a timeout both fail this test, so a caller sees the method's name
        // together with the bus error's name and message.
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw EOleSysError(std::string(method) + " failed: " + Text(reply.errorName()) + " " +
                               Text(reply.errorMessage()));
    }

    QDBusConnection bus_;
};

} // namespace

std::unique_ptr<ILumiscanAutoObject> CoLumiscanAutoObject::Create()
{
    return Create(QDBusConnection::sessionBus());
}

std::unique_ptr<ILumiscanAutoObject> CoLumiscanAutoObject::Create(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        throw EOleSysError("No session bus: " + Text(bus.lastError().message()));
    QDBusConnectionInterface *daemon = bus.interface();
    if (!daemon)
        throw EOleSysError("No session bus");
    // The start request's reply is not checked by itself. Registration is asked again afterwards,
    // and only that decides, while the reply's error text goes into the exception.
    if (!daemon->isServiceRegistered(LumiscanService)) {
        QDBusMessage start =
            QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "StartServiceByName");
        start.setArguments({QString(LumiscanService), 0u});
        const QDBusMessage reply = QDBusConnection(bus).call(start, QDBus::Block, StartTimeoutMs);
        if (!daemon->isServiceRegistered(LumiscanService))
            throw EOleSysError("Class not registered: " + std::string(LumiscanService) + " " +
                               Text(reply.errorMessage()));
    }
    // The object keeps its own QDBusConnection handle to the bus that was checked.
    return std::make_unique<TDBusLumiscanAutoObject>(bus);
}
