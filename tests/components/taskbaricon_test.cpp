/*
 * Tests TTaskbarIconControler against FakeShell, which records each request to the notification
 * area and accepts or refuses as its Log says. Active follows what the shell accepted, not what
 * was asked. Hints are kept whole but sent cut to 63 characters. Mouse messages and Qt activation
 * reasons become down, up, click and double-click events, and handler exceptions go to the
 * application's exception handler. The controller owns the shell, so each test keeps the Log
 * outside it to read the requests after the controller is gone.
 */
#include "framework/components/TaskbarIcon.h"
#include "platform/ApplicationException.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <stdexcept>

namespace {

// A notification area that records each request and answers as told.
struct FakeShell : ITaskbarShell
{
    // Kept outside the shell so its contents outlive it. accept decides every answer, and shown
    // tracks whether an icon is currently displayed.
    struct Log
    {
        std::vector<std::string> requests;
        QString lastTip;
        bool accept = true;
        bool shown = false;
    };
    explicit FakeShell(Log &log) : log(log) {}

    bool Add(const QIcon &, const QString &tip) override
    {
        log.requests.push_back("add");
        log.lastTip = tip;
        // A refused Add leaves shown as it was.
        log.shown = log.shown || log.accept;
        return log.accept;
    }
    bool Modify(const QIcon &, const QString &tip) override
    {
        log.requests.push_back("modify");
        // With no icon shown, Modify fails like a notification area that has nothing to change.
        if (!log.shown)
            return false;
        log.lastTip = tip;
        return true;
    }
    bool Delete() override
    {
        log.requests.push_back("delete");
        if (log.accept)
            log.shown = false;
        return log.accept;
    }
    Log &log;
};

using Requests = std::vector<std::string>;

TEST(TaskbarIconTest, AddsAndRemovesTheIconOnce)
{
    FakeShell::Log log;
    {
        TTaskbarIconControler icon(nullptr, std::make_unique<FakeShell>(log));
        EXPECT_FALSE(icon.Active());
        EXPECT_EQ(icon.About(), "Project: Tessel (Tesselward, Tesselbench)  Version: 1.1.0.44");
        icon.SetAbout("ignored");
        EXPECT_EQ(icon.About(), "Project: Tessel (Tesselward, Tesselbench)  Version: 1.1.0.44");
        // Turning off an inactive icon and turning on an active one send nothing, so only one add
        // is logged.
        icon.SetActive(false);
        icon.SetActive(true);
        icon.SetActive(true);
        EXPECT_TRUE(icon.Active());
        EXPECT_EQ(log.requests, (Requests{"add"}));
        icon.SetActive(false);
        EXPECT_FALSE(icon.Active());
        // The icon is left active, so the destructor's delete is the fourth request.
        icon.SetActive(true);
    }
    // Destroying the component removes its icon.
    EXPECT_EQ(log.requests, (Requests{"add", "delete", "add", "delete"}));
    EXPECT_FALSE(log.shown);
}

TEST(TaskbarIconTest, RefusalsLeaveActiveAsTheNotificationAreaHasIt)
{
    FakeShell::Log log;
    TTaskbarIconControler icon(nullptr, std::make_unique<FakeShell>(log));
    log.accept = false;
    EXPECT_NO_THROW(icon.SetActive(true));
    // The refused add leaves the icon inactive, and no exception escapes.
    EXPECT_FALSE(icon.Active());
    log.accept = true;
    icon.SetActive(true);
    log.accept = false;
    EXPECT_NO_THROW(icon.SetActive(false));
    // The refused delete leaves the icon active.
    EXPECT_TRUE(icon.Active());
}

TEST(TaskbarIconTest, HintChangesAreSentAndCutTo63Characters)
{
    FakeShell::Log log;
    TTaskbarIconControler icon(nullptr, std::make_unique<FakeShell>(log));
    icon.SetHint("Not connected");
    // The hint is kept after the refused modify and goes out with the add below; repeating the
    // same hint sends nothing.
    EXPECT_EQ(log.requests, (Requests{"modify"})); // refused while inactive, silently
    icon.SetHint("Not connected");
    EXPECT_EQ(log.requests.size(), 1u);
    icon.SetActive(true);
    EXPECT_EQ(log.lastTip, "Not connected");

    // 66 characters: Hint returns all of them, the tip only the first 63.
    const std::string longHint = std::string(63, 'a') + "bcd";
    icon.SetHint(longHint);
    EXPECT_EQ(icon.Hint(), longHint);
    EXPECT_EQ(log.lastTip, QString(63, 'a'));
    // The byte 0xB0 is read as an 8-bit code page character, not as UTF-8.
    icon.SetHint("Temp \xB0"
                 "C");
    EXPECT_EQ(log.lastTip, QString::fromUtf8("Temp °C"));
    icon.SetHint("");
    EXPECT_EQ(log.lastTip, "");

    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    log.requests.clear();
    icon.SetIcon(QIcon(picture));
    EXPECT_EQ(log.requests, (Requests{"modify"}));
    EXPECT_FALSE(icon.Icon().isNull());
}

TEST(TaskbarIconTest, MouseMessagesBecomeEvents)
{
    FakeShell::Log log;
    TTaskbarIconControler icon(nullptr, std::make_unique<FakeShell>(log));
    std::vector<std::string> events;
    const char *const names[] = {"left", "right", "middle"};
    // The sender is the controller, and shift and coordinates are zero for these messages.
    icon.OnMouseDown = [&](QObject *sender, TMouseButton b, TShiftState shift, int x, int y) {
        EXPECT_EQ(sender, &icon);
        EXPECT_EQ(shift + x + y, 0u);
        events.push_back(std::string("down ") + names[b]);
    };
    icon.OnMouseUp = [&](QObject *, TMouseButton b, TShiftState, int, int) {
        events.push_back(std::string("up ") + names[b]);
    };
    icon.OnClick = [&](QObject *) { events.push_back("click"); };
    icon.OnDblClk = [&](QObject *) { events.push_back("double"); };

    // A left double click as the windowing system reports it.
    for (int message : {513, 514, 515, 514})
        EXPECT_TRUE(icon.HandleMouseMessage(message));
    // The double-click message yields only a double event, with no down, and each up is followed
    // by a click.
    EXPECT_EQ(events, (Requests{"down left", "up left", "click", "double", "up left", "click"}));
    events.clear();
    for (int message : {516, 517, 519, 520, 518, 521})
        icon.HandleMouseMessage(message);
    EXPECT_EQ(events, (Requests{"down right", "up right", "click", "down middle", "up middle",
                                "click", "double", "double"}));
    // False means the message was not handled.
    EXPECT_FALSE(icon.HandleMouseMessage(512)); // a mouse move is not ours

    // Qt's activation reasons.
    events.clear();
    // Trigger, Context and MiddleClick each give a full down, up and click on the left, right or
    // middle button; DoubleClick gives only double, and Unknown gives nothing.
    icon.HandleActivation(QSystemTrayIcon::Trigger);
    icon.HandleActivation(QSystemTrayIcon::DoubleClick);
    icon.HandleActivation(QSystemTrayIcon::Context);
    icon.HandleActivation(QSystemTrayIcon::MiddleClick);
    icon.HandleActivation(QSystemTrayIcon::Unknown);
    EXPECT_EQ(events, (Requests{"down left", "up left", "click", "double", "down right", "up right",
                                "click", "down middle", "up middle", "click"}));
}

TEST(TaskbarIconTest, ClickWithoutOtherEventsAndFailingHandlers)
{
    FakeShell::Log log;
    TTaskbarIconControler icon(nullptr, std::make_unique<FakeShell>(log));
    // The message counts as handled even with no handlers assigned.
    EXPECT_TRUE(icon.HandleMouseMessage(514)); // nothing assigned
    int clicks = 0;
    icon.OnClick = [&](QObject *) { ++clicks; };
    icon.HandleMouseMessage(514);
    EXPECT_EQ(clicks, 1);

    std::string handled;
    SetApplicationExceptionHandler([&](const std::string &message) { handled = message; });
    icon.OnClick = [](QObject *) { throw std::runtime_error("handler failed"); };
    // The handler's exception reaches the installed handler with its message instead of escaping.
    EXPECT_NO_THROW(icon.HandleMouseMessage(514));
    EXPECT_EQ(handled, "handler failed");
    // Reset so later tests do not call into this test's lambda.
    SetApplicationExceptionHandler(nullptr);
}

TEST(TaskbarIconTest, WithoutANotificationAreaTheIconStaysInactive)
{
    // The tests run without a desktop.
    ASSERT_FALSE(TTaskbarIconControler::IsTrayAvailable());
    // The default constructor talks to the real notification area, which is missing here, so
    // activation fails.
    TTaskbarIconControler icon;
    icon.SetHint("Quorvitane");
    icon.SetActive(true);
    EXPECT_FALSE(icon.Active());
}

TEST(TaskbarIconTest, TheApplicationIconServesWhileTheComponentHasNone)
{
    FakeShell::Log log;
    TTaskbarIconControler icon(nullptr, std::make_unique<FakeShell>(log));
    QWidget window; // Qt announces the change to windows
    QPixmap picture(16, 16);
    picture.fill(Qt::blue);
    QApplication::setWindowIcon(QIcon(picture));
    EXPECT_FALSE(log.requests.empty());
    // While the controller has no icon of its own, a new application icon is sent as a modify;
    // after SetIcon, application icon changes send nothing.
    EXPECT_EQ(log.requests.front(), "modify");
    icon.SetIcon(QIcon(picture));
    log.requests.clear();
    QApplication::setWindowIcon(QIcon());
    EXPECT_TRUE(log.requests.empty());
}

} // namespace
