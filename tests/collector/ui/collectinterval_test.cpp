/*
 * Tests the collect-interval dialog and the free functions behind it, which derive the Central
 * Station timeout from an interval, snap the seconds field and build the dialog's texts. Each
 * fixture test queues a lambda with TModalDriver::WhenOpen before calling btnIntervalClick, so the
 * lambda runs inside the modal dialog's event loop. There it finds the controls by name through
 * TIntervalControls and closes the dialog with OK or Cancel. SetUp plants marker values on the
 * fake form's engine clock, and Calls() later reads them to tell whether the dialog rescheduled
 * the next collection and set the timeout. The global frmSetCollectInterval points at the open
 * dialog and is expected to be back to null once it closes.
 */
#include "collector/support/Settings.h"
#include "collector/ui/GenericU3.h"
#include "fake_collect_form.h"
#include "framework/gui/ApplicationTitle.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <climits>

namespace {

using Strings = std::vector<std::string>;

// The expected timeout is 1.5 times the interval, with exact halves rounded to even: 5 → 7.5 → 8,
// 15 → 22.5 → 22, 45 → 67.5 → 68, 3 → 4.5 → 4, 7 → 10.5 → 10. Negative intervals mirror this (-15
// → -22). INT_MAX and INT_MIN are expected back unchanged rather than an overflowed product.
TEST(CollectIntervalRules, TimeoutRoundsHalvesToEven)
{
    const struct
    {
        int interval, timeout;
    } cases[] = {
        {10, 15},
        {5, 8},
        {15, 22},
        {45, 68},
        {1, 2},
        {3, 4},
        {7, 10},
        {0, 0},
        {-15, -22},
        {-45, -68},
        {7170, 10755},
        {INT_MAX, INT_MAX},
        {INT_MIN, INT_MIN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CentralStationTimeoutFor(c.interval), c.timeout) << c.interval;
}

// By these cases, 0 and 1 snap down to 0 while 2 through 30 snap up to 30, and a negative input
// gives 0.
TEST(CollectIntervalRules, SecondsSnapToZeroOrThirty)
{
    const struct
    {
        int in, out;
    } cases[] = {{0, 0}, {1, 0}, {2, 30}, {29, 30}, {30, 30}, {-5, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(SnapSeconds(c.in), c.out) << c.in;
}

TEST(CollectIntervalRules, Texts)
{
    // The 68 is CentralStationTimeoutFor(45) with its half-to-even rounding.
    EXPECT_EQ(CentralStationTimeoutText(45).toStdString(), "Central Station timeout = 68 seconds");
    EXPECT_EQ(ShortestIntervalText(30).toStdString(), "Shortest allowed interval is 30 seconds.");
}

// The dialog's controls by their names.
struct TIntervalControls
{
    // Child throws std::logic_error when a name is missing, so a renamed control fails the test
    // right here instead of as a null dereference later.
    explicit TIntervalControls(QObject *d)
        : gbNewCollectInterval(Child<QGroupBox>(d, "gbNewCollectInterval")),
          seditHours(Child<QSpinBox>(d, "seditHours")),
          seditMinutes(Child<QSpinBox>(d, "seditMinutes")),
          seditSeconds(Child<QSpinBox>(d, "seditSeconds")),
          lblTimeout(Child<QLabel>(d, "lblTimeout")),
          cbUseQuorvitaneSettings(Child<QCheckBox>(d, "cbUseQuorvitaneSettings")),
          btnOK(Child<QPushButton>(d, "btnOK")), btnCancel(Child<QPushButton>(d, "btnCancel")),
          btnSetAsDefault(Child<QPushButton>(d, "btnSetAsDefault"))
    {
    }
    void Set(int hours, int minutes, int seconds) const
    {
        // Each setValue is held to its spin box's range by QSpinBox, so an out-of-range argument
        // lands on the nearest bound.
        seditHours->setValue(hours);
        seditMinutes->setValue(minutes);
        seditSeconds->setValue(seconds);
    }
    std::string Label() const { return lblTimeout->text().toStdString(); }

    QGroupBox *gbNewCollectInterval;
    QSpinBox *seditHours, *seditMinutes, *seditSeconds;
    QLabel *lblTimeout;
    QCheckBox *cbUseQuorvitaneSettings;
    QPushButton *btnOK, *btnCancel, *btnSetAsDefault;
};

class CollectIntervalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts from an empty registry so that an "Interval" value written by another test cannot
        // leak into this one.
        ClearRegistry();
        // Marks that show whether the dialog rescheduled and set the timeout.
        Clock().PrevCollect = Previous;
        // One second after Previous differs from Previous plus the default interval, so Calls()
        // only reports "Reschedule" once the dialog has moved NextCollect.
        Clock().NextCollect = Previous + OneSecond;
        // -1 marks the timeout as untouched, and Calls() reports "Timeout" for any other value.
        Clock().CentralStationTimeout = -1;
    }

    TCollectionClock &Clock() { return form.Engine().Clock; }

    // What the dialog did to the clock: the next tick one interval after
    // the last, and the timeout from the interval.
    std::vector<std::string> Calls()
    {
        std::vector<std::string> calls;
        // With an interval of 30, "Reschedule" needs NextCollect exactly Previous + 30 s, which is
        // the clock's current interval after the last collection.
        if (MillisecondsBetween(Clock().NextCollect, Previous + Clock().Interval() * OneSecond) ==
            0)
            calls.push_back("Reschedule");
        if (Clock().CentralStationTimeout != -1)
            calls.push_back("Timeout");
        return calls;
    }

    static constexpr TDateTime Previous = 46096.5;

    // Closes the message box that the next OK shows, keeping its text.
    void ExpectMessage()
    {
        // This must be called before the click that shows the box: the zero-delay timer only fires
        // once the box's own modal loop runs. Accepting the box returns control to the mouseClick
        // that opened it.
        driver.WhenOpen([this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            message = box->text().toStdString();
            messageTitle = box->windowTitle().toStdString();
            box->accept();
        });
    }

    TFakeCollectForm form;
    TModalDriver driver;
    std::string message;
    std::string messageTitle;
};

// The fields show the interval split into hours, minutes and seconds with the seconds snapped,
// while the label uses the unsnapped interval. For example, 10 shows 0:0:30 but a 15 s timeout,
// and 61 shows 0:1:0 because its 1 s snaps to 0.
TEST_F(CollectIntervalTest, OpeningShowsTheIntervalSnappedAndItsTimeout)
{
    const struct
    {
        int interval, hours, minutes, seconds;
        const char *label;
    } cases[] = {
        {10, 0, 0, 30, "Central Station timeout = 15 seconds"},
        {45, 0, 0, 30, "Central Station timeout = 68 seconds"},
        {3690, 1, 1, 30, "Central Station timeout = 5535 seconds"},
        {61, 0, 1, 0, "Central Station timeout = 92 seconds"},
        // Fields keep to their ranges.
        {10000, 1, 46, 30, "Central Station timeout = 15000 seconds"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.interval);
        Clock().SetInterval(c.interval);
        driver.WhenOpen([&c] {
            TIntervalControls ui(frmSetCollectInterval);
            EXPECT_EQ(ui.seditHours->value(), c.hours);
            EXPECT_EQ(ui.seditMinutes->value(), c.minutes);
            EXPECT_EQ(ui.seditSeconds->value(), c.seconds);
            EXPECT_EQ(ui.Label(), c.label);
            QTest::mouseClick(ui.btnCancel, Qt::LeftButton);
        });
        btnIntervalClick(form);
    }

    // No clock holds an interval below a second; shown, one keeps the
    // fields to their ranges.
    TfrmSetCollectInterval dialog;
    // The global must point at this stack dialog so that TIntervalControls in the lambda finds it.
    // It is reset after exec so that no later test sees a dangling pointer.
    frmSetCollectInterval = &dialog;
    dialog.Interval = -10;
    driver.WhenOpen([] {
        TIntervalControls ui(frmSetCollectInterval);
        EXPECT_EQ(ui.seditHours->value(), 0);
        EXPECT_EQ(ui.seditMinutes->value(), 0);
        EXPECT_EQ(ui.seditSeconds->value(), 0);
        // The label is computed from the raw -10, giving 1.5 × -10 = -15, while the fields clamp
        // to 0.
        EXPECT_EQ(ui.Label(), "Central Station timeout = -15 seconds");
        QTest::mouseClick(ui.btnCancel, Qt::LeftButton);
    });
    dialog.exec();
    frmSetCollectInterval = nullptr;
}

TEST_F(CollectIntervalTest, OkTakesTheSnappedInterval)
{
    // The clock starts at its default of 10 s, so the fields open as 0:0:30. OK with no edits
    // therefore stores 30 and a timeout of 45.
    driver.WhenOpen([] {
        TIntervalControls ui(frmSetCollectInterval);
        EXPECT_TRUE(ui.gbNewCollectInterval->isEnabled());
        QTest::mouseClick(ui.btnOK, Qt::LeftButton);
    });
    btnIntervalClick(form);
    EXPECT_EQ(frmSetCollectInterval, nullptr);
    EXPECT_EQ(Clock().Interval(), 30);
    EXPECT_EQ(Calls(), Strings({"Reschedule", "Timeout"}));
    EXPECT_EQ(Clock().CentralStationTimeout, CentralStationTimeoutFor(30));
    // OK writes nothing.
    EXPECT_FALSE(TSettings(HKEY_CURRENT_USER).RegValueExists("Interval"));
}

TEST_F(CollectIntervalTest, ChangingAFieldUpdatesTheLabel)
{
    driver.WhenOpen([] {
        TIntervalControls ui(frmSetCollectInterval);
        ui.seditMinutes->setFocus();
        ui.seditMinutes->selectAll();
        // Typing 2 over the minutes with the seconds at 30 gives 150 s and 1.5 × 150 = 225. The
        // seconds value 1 then snaps to 0, giving 120 s and 180.
        QTest::keyClicks(ui.seditMinutes, "2");
        EXPECT_EQ(ui.Label(), "Central Station timeout = 225 seconds"); // 150 s
        ui.seditSeconds->setValue(1);
        EXPECT_EQ(ui.seditSeconds->value(), 0);
        EXPECT_EQ(ui.Label(), "Central Station timeout = 180 seconds");
        QTest::mouseClick(ui.btnOK, Qt::LeftButton);
    });
    btnIntervalClick(form);
    EXPECT_EQ(Clock().Interval(), 120);
}

TEST_F(CollectIntervalTest, BelowTheMinimumIsRefusedAndTheDialogStays)
{
    SetApplicationTitle("Quorvitane Data Input Module");
    driver.WhenOpen([this] {
        TIntervalControls ui(frmSetCollectInterval);
        // 0 s is below the fake form's minimum of 30. The box reports it and the dialog stays open
        // until 30 is accepted.
        ui.Set(0, 0, 0);
        ExpectMessage();
        QTest::mouseClick(ui.btnOK, Qt::LeftButton);
        EXPECT_EQ(message, "Shortest allowed interval is 30 seconds.");
        EXPECT_EQ(messageTitle, "Quorvitane Data Input Module") << "the application title";
        EXPECT_TRUE(frmSetCollectInterval->isVisible());
        ui.Set(0, 0, 30);
        QTest::mouseClick(ui.btnOK, Qt::LeftButton);
    });
    btnIntervalClick(form);
    EXPECT_EQ(Clock().Interval(), 30);
    // Resets the title so that later tests see the default caption.
    SetApplicationTitle(QString());
}

TEST_F(CollectIntervalTest, NoMinimumStillRefusesZero)
{
    // Even with the minimum set to 0, the message shows a floor of 1 second, and Cancel keeps the
    // earlier 60.
    form.Minimum = 0;
    Clock().SetInterval(60);
    driver.WhenOpen([this] {
        TIntervalControls ui(frmSetCollectInterval);
        ui.Set(0, 0, 0);
        ExpectMessage();
        QTest::mouseClick(ui.btnOK, Qt::LeftButton);
        EXPECT_EQ(message, "Shortest allowed interval is 1 seconds.");
        QTest::mouseClick(ui.btnCancel, Qt::LeftButton);
    });
    btnIntervalClick(form);
    EXPECT_EQ(Clock().Interval(), 60);
}

TEST_F(CollectIntervalTest, CancelKeepsTheIntervalButReschedules)
{
    // Cancel keeps both the 90 and the unchecked setting but still reschedules and sets the
    // timeout from 90, which gives 135.
    Clock().SetInterval(90);
    form.UseQuorvitane = false;
    driver.WhenOpen([] {
        TIntervalControls ui(frmSetCollectInterval);
        ui.Set(1, 0, 0);
        ui.cbUseQuorvitaneSettings->setChecked(true);
        QTest::mouseClick(ui.btnCancel, Qt::LeftButton);
    });
    btnIntervalClick(form);
    EXPECT_EQ(Clock().Interval(), 90);
    EXPECT_FALSE(form.UseQuorvitane);
    EXPECT_EQ(Calls(), Strings({"Reschedule", "Timeout"}));
    EXPECT_EQ(Clock().CentralStationTimeout, CentralStationTimeoutFor(90));
}

TEST_F(CollectIntervalTest, CentralStationSettingsLockTheFields)
{
    // With the Central Station settings in use, the interval group opens disabled with a grey
    // background. Click hits the check box's indicator to release the group, and OK writes the
    // unchecked state back to the form.
    form.UseQuorvitane = true;
    driver.WhenOpen([] {
        TIntervalControls ui(frmSetCollectInterval);
        EXPECT_TRUE(ui.cbUseQuorvitaneSettings->isChecked());
        EXPECT_FALSE(ui.gbNewCollectInterval->isEnabled());
        EXPECT_FALSE(ui.seditMinutes->isEnabled());
        EXPECT_EQ(ui.gbNewCollectInterval->palette().color(QPalette::Window),
                  QColor(0xC0, 0xC0, 0xC0));
        Click(ui.cbUseQuorvitaneSettings);
        EXPECT_TRUE(ui.gbNewCollectInterval->isEnabled());
        EXPECT_TRUE(ui.seditSeconds->isEnabled());
        QTest::mouseClick(ui.btnOK, Qt::LeftButton);
    });
    btnIntervalClick(form);
    EXPECT_FALSE(form.UseQuorvitane);
}

TEST_F(CollectIntervalTest, SetAsDefaultWritesWithoutCheckingTheMinimum)
{
    // Set as default writes under the root the form reports, here the machine, and even stores the
    // 0 that OK would refuse. Cancel afterwards leaves the clock at its default 10 s and the flag
    // off.
    form.Root = HKEY_LOCAL_MACHINE;
    driver.WhenOpen([] {
        TIntervalControls ui(frmSetCollectInterval);
        ui.Set(0, 0, 0);
        ui.cbUseQuorvitaneSettings->setChecked(true);
        QTest::mouseClick(ui.btnSetAsDefault, Qt::LeftButton);
        // No message box came up, the dialog is still open.
        EXPECT_EQ(QApplication::activeModalWidget(), frmSetCollectInterval);
        QTest::mouseClick(ui.btnCancel, Qt::LeftButton);
    });
    btnIntervalClick(form);
    TSettings machine(HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(machine.RegValueExists("Interval"));
    EXPECT_EQ(machine.ReadRegInteger("Interval", -1), 0);
    EXPECT_TRUE(machine.ReadRegBool("UseQuorvitaneSettings"));
    EXPECT_FALSE(TSettings(HKEY_CURRENT_USER).RegValueExists("Interval"));
    // The running settings stay as they were.
    EXPECT_EQ(Clock().Interval(), 10);
    EXPECT_FALSE(form.UseQuorvitane);
}

TEST_F(CollectIntervalTest, SecondPressWhileOpenDoesNothing)
{
    driver.WhenOpen([this] {
        TfrmSetCollectInterval *open = frmSetCollectInterval;
        // A second press while the dialog is open returns without opening another dialog and
        // without touching the clock markers. Only the Cancel that closes the first dialog
        // produces the two entries checked after it.
        btnIntervalClick(form);
        EXPECT_EQ(frmSetCollectInterval, open);
        EXPECT_TRUE(Calls().empty());
        QTest::mouseClick(TIntervalControls(open).btnCancel, Qt::LeftButton);
    });
    btnIntervalClick(form);
    EXPECT_EQ(frmSetCollectInterval, nullptr);
    EXPECT_EQ(Calls().size(), 2u);
}

} // namespace

namespace {

TEST_F(CollectIntervalTest, LanguageSwitchKeepsTheTimeoutShown)
{
    driver.WhenOpen([] {
        TIntervalControls ui(frmSetCollectInterval);
        // Two minutes gives 120 s and a 180 s timeout. The label must still show this after the
        // dialog handles the LanguageChange event and retranslates its texts.
        ui.Set(0, 2, 0);
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(frmSetCollectInterval, &change);
        EXPECT_EQ(ui.Label(), "Central Station timeout = 180 seconds");
        EXPECT_EQ(ui.cbUseQuorvitaneSettings->text().toStdString(), "Use Central Station Settings");
        QTest::mouseClick(ui.btnCancel, Qt::LeftButton);
    });
    btnIntervalClick(form);
}

} // namespace
