/*
 * Tests the automation object's bus client against a recording service on a private D-Bus. Each
 * call should reach the service with its arguments. Creation or a call should raise EOleSysError
 * when the service is absent, failing, hung or stopped. The fixture starts one bus per suite and
 * exports its address as the session bus. Each test then starts the service with its own record
 * file and reads back the calls logged there. A separate test uses a bus that starts the service
 * on demand.
 */
#include "collector/engine/LumiscanAutoObject.h"
#include "tools/recording-service/PrivateBus.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>
#include <memory>

namespace {

// One private bus for the suite, also as this process's session bus, so the
// program's own creation path is the one tested.
class AutomationTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        bus = std::make_unique<TPrivateBus>();
        // If the daemon fails to start, the variable is left unset, and SetUp then fails every
        // test on the empty address.
        if (bus->Start())
            setenv("DBUS_SESSION_BUS_ADDRESS", bus->Address().toUtf8().constData(), 1);
    }
    static void TearDownTestSuite() { bus.reset(); }
    void SetUp() override
    {
        ASSERT_FALSE(bus->Address().isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(QFile::exists(TPrivateBus::RecordingServiceProgram()));
        ASSERT_TRUE(dir.isValid());
        record = dir.path() + "/calls.jsonl";
    }
    // Each test starts its own service, so the service is stopped after every test while the bus
    // stays up for the whole suite.
    void TearDown() override { bus->StopService(); }

    static std::unique_ptr<TPrivateBus> bus;
    QTemporaryDir dir;
    QString record;
};

std::unique_ptr<TPrivateBus> AutomationTest::bus;

TEST_F(AutomationTest, EveryCallReachesTheDataProductWithItsArguments)
{
    ASSERT_TRUE(bus->StartService(record));
    const auto server = CoLumiscanAutoObject::Create();
    ASSERT_TRUE(server);
    server->NotifyDataChanged();
    server->NotifyState(0, 2);
    // The text arguments are single-byte strings; the expectations below show them arriving as
    // Unicode text on the service side.
    server->NotifyValue("12345 \xE9", "Temp",
                        "\xB0"
                        "C",
                        45000.25, 37.5);
    server->NotifyEndMark(0, "HR", "\x80/min", 45000.5, 0);
    server->NotifyState(0, 1);

    const auto calls = RecordedCalls(record);
    ASSERT_EQ(calls.size(), 5);
    EXPECT_EQ(calls[0], QJsonArray({"NotifyDataChanged"}));
    EXPECT_EQ(calls[1], QJsonArray({"NotifyState", 0, 2}));
    EXPECT_EQ(calls[2], QJsonArray({"NotifyValue", QString::fromUtf8("12345 é"), "Temp",
                                    QString::fromUtf8("°C"), 45000.25, 37.5}));
    EXPECT_EQ(calls[3],
              QJsonArray({"NotifyEndMark", 0, "HR", QString::fromUtf8("€/min"), 45000.5, 0}));
    EXPECT_EQ(calls[4], QJsonArray({"NotifyState", 0, 1}));
}

TEST_F(AutomationTest, CreationFailsWhenTheServiceIsNotThere)
{
    // No service was started in this test, so creation on the session bus must fail. The second
    // form connects to a bus path that does not exist.
    EXPECT_THROW(CoLumiscanAutoObject::Create(), EOleSysError);
    QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "none");
    EXPECT_THROW(CoLumiscanAutoObject::Create(none), EOleSysError);
    // Drops the named connection so the name is free for later use.
    QDBusConnection::disconnectFromBus("none");
}

TEST_F(AutomationTest, AFailedCallRaises)
{
    ASSERT_TRUE(bus->StartService(record, {"--fail"}));
    const auto server = CoLumiscanAutoObject::Create();
    EXPECT_THROW(server->NotifyDataChanged(), EOleSysError);
    EXPECT_THROW(server->NotifyValue("1", "HR", "bpm", 1.0, 2.0), EOleSysError);
    // Both failed calls were still recorded, so each failure came back as the service's answer
    // rather than from a call that never arrived.
    EXPECT_EQ(RecordedCalls(record).size(), 2);
}

TEST_F(AutomationTest, AHungDataProductHoldsACallForAboutTwoSeconds)
{
    ASSERT_TRUE(bus->StartService(record, {"--hang"}));
    const auto server = CoLumiscanAutoObject::Create();
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(server->NotifyState(0, 2), EOleSysError);
    // The bounds bracket a wait of about two seconds. At least 1.5 s shows the call did wait;
    // under 5 s shows it did not block indefinitely.
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(AutomationTest, CallsAfterTheDataProductEndedRaise)
{
    ASSERT_TRUE(bus->StartService(record));
    const auto server = CoLumiscanAutoObject::Create();
    server->NotifyDataChanged();
    // The server object made earlier outlives the service it was created against.
    bus->StopService();
    EXPECT_THROW(server->NotifyDataChanged(), EOleSysError);
}

TEST(AutomationActivationTest, CreationStartsARegisteredService)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString record = dir.path() + "/activated.jsonl";
    TPrivateBus own;
    // This bus is given the recording service as its command, and StartService is never called;
    // only the call below can bring the service up.
    ASSERT_TRUE(own.Start(TPrivateBus::RecordingServiceProgram() + " --record " + record));
    {
        QDBusConnection connection = own.Connect("activation");
        const auto server = CoLumiscanAutoObject::Create(connection);
        server->NotifyState(0, 1);
    }
    // The inner scope has already released the server and the connection handle, so the named
    // connection can be dropped before the record is read.
    QDBusConnection::disconnectFromBus("activation");
    EXPECT_EQ(RecordedCalls(record), QList<QJsonArray>{QJsonArray({"NotifyState", 0, 1})});
}

} // namespace
