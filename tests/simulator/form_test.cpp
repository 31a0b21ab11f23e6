/*
 * Drives the simulator's main window, TForm1, through its real widgets and checks the state its
 * Simulator() object takes on. TControls looks each widget up by object name and type, and the
 * SimulatorForm fixture builds a new window with a fresh set of lookups for each test. Tests that
 * need another constructor argument or a registered program version build their own window.
 * Clicks, key presses and edits go in through the widgets, and their effects are read back from
 * Simulator() or from other widgets. Where a result arrives through the event loop, the test waits
 * for it with QTest::qWaitFor.
 */
#include "simulator/QuorvitaneSimulatorUnit1.h"

#include "framework/components/FileVersionScanner.h"
#include "framework/utility/Exception.h"
#include "simulator/ExceptionRoute.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWindow>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

namespace {

// The window's controls, found by their component names.
struct TControls
{
    // The reference member form is declared before every widget pointer, and default member
    // initializers run in declaration order, so form is bound by the time each Find below runs;
    // declaring it after them would leave those lookups working on an unbound reference.
    explicit TControls(QWidget &form) : form(form) {}
    // Searches all descendants of the form for an object with this name and type; a missing or
    // differently typed widget records a failure that carries its name and returns null.
    template <typename T> T *Find(const char *name) const
    {
        T *widget = form.findChild<T *>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QWidget &form;
    QLabel *LabelStatus = Find<QLabel>("LabelStatus");
    QPushButton *Button1 = Find<QPushButton>("Button1");
    QToolButton *sbtnDisable = Find<QToolButton>("sbtnDisable");
    QGroupBox *rgMessageTypeConfiguration = Find<QGroupBox>("rgMessageTypeConfiguration");
    QRadioButton *rbPDSCompatible = Find<QRadioButton>("rbPDSCompatible");
    QRadioButton *rbEMFC = Find<QRadioButton>("rbEMFC");
    QRadioButton *rbMDIL = Find<QRadioButton>("rbMDIL");
    QComboBox *cbPatientName = Find<QComboBox>("cbPatientName");
    QPushButton *btnDeletePatient = Find<QPushButton>("btnDeletePatient");
    QCheckBox *cbIncludeAPeriodicParameters = Find<QCheckBox>("cbIncludeAPeriodicParameters");
    QCheckBox *cbExcludeParameterUnits = Find<QCheckBox>("cbExcludeParameterUnits");
    QGroupBox *GroupBox1 = Find<QGroupBox>("GroupBox1");
    QSpinBox *SpinEditSendingInterval = Find<QSpinBox>("SpinEditSendingInterval");
    QPushButton *btnApplyTime = Find<QPushButton>("btnApplyTime");
    QLabel *lblTimerSeconds = Find<QLabel>("lblTimerSeconds");
    QPushButton *btnSendFile = Find<QPushButton>("btnSendFile");
    QPushButton *btnSend = Find<QPushButton>("btnSend");
    QPushButton *btnClearFile = Find<QPushButton>("btnClearFile");
    QPlainTextEdit *Memo1 = Find<QPlainTextEdit>("Memo1");
    QPlainTextEdit *Memo2 = Find<QPlainTextEdit>("Memo2");
    QWidget *Panel1 = Find<QWidget>("Panel1");
    QWidget *Panel2 = Find<QWidget>("Panel2");
};

// ui is declared after form, so the window is fully built before its widgets are looked up.
class SimulatorForm : public ::testing::Test
{
protected:
    // The argument is the port the window listens on, as SimulatorFormPort shows by passing one
    // that is already taken.
    TForm1 form{0};
    TControls ui{form};
};

TEST_F(SimulatorForm, StartsAsDesigned)
{
    EXPECT_EQ(form.objectName(), "Form1");
    EXPECT_EQ(form.size(), QSize(747, 814));
    // No version is registered in this test, so the caption falls back to the unknown-version
    // text.
    EXPECT_EQ(form.windowTitle(), "Quorvitane Simulator (Ver. Unknown version)");
    EXPECT_EQ(ui.LabelStatus->text(), "Disconnected");
    EXPECT_EQ(ui.Button1->text(), "Connect");
    EXPECT_TRUE(ui.sbtnDisable->isChecked());
    EXPECT_EQ(ui.sbtnDisable->text(), "Disable");
    EXPECT_TRUE(form.Simulator().ServerActive());
    EXPECT_TRUE(ui.rbPDSCompatible->isChecked());
    EXPECT_EQ(ui.rgMessageTypeConfiguration->title(), "Message Type Configuration");
    EXPECT_FALSE(ui.cbIncludeAPeriodicParameters->isChecked());
    EXPECT_FALSE(ui.cbExcludeParameterUnits->isChecked());
    EXPECT_EQ(ui.GroupBox1->title(), "Sending Interval (seconds)");
    EXPECT_EQ(ui.SpinEditSendingInterval->minimum(), 5);
    EXPECT_EQ(ui.SpinEditSendingInterval->maximum(), 120);
    EXPECT_EQ(ui.SpinEditSendingInterval->singleStep(), 5);
    EXPECT_EQ(ui.SpinEditSendingInterval->value(), 30);
    EXPECT_EQ(ui.lblTimerSeconds->text(), "Stopped");
    EXPECT_EQ(ui.btnSendFile->text(), "Load file");
    EXPECT_FALSE(ui.btnSend->isVisibleTo(&form));
    EXPECT_EQ(ui.btnClearFile->text(), "Clear file");
    EXPECT_TRUE(ui.Memo1->toPlainText().isEmpty());
    EXPECT_EQ(ui.Memo2->blockCount(), 1);
    EXPECT_GT(ui.cbPatientName->count(), 0);
    // The spin box's 30 seconds, counted in milliseconds: 30 * 1000.
    EXPECT_EQ(form.Simulator().SendCountdown(), 30000);
    EXPECT_EQ(form.Simulator().Patients().size(), static_cast<size_t>(ui.cbPatientName->count()));
    // These components are only found by name as QObject children; their types are not checked.
    for (const char *name : {"ServerSocket1", "Timer1", "FileVersionScanner1", "OpenDialog1",
                             "Splitter1", "Splitter2", "Panel1", "Panel2"})
        EXPECT_NE(form.findChild<QObject *>(name), nullptr) << name;
    // Memo2 sits in Panel1 and Memo1 in Panel2.
    EXPECT_TRUE(ui.Panel1->isAncestorOf(ui.Memo2));
    EXPECT_TRUE(ui.Panel2->isAncestorOf(ui.Memo1));
}

// The caption takes the version when the window is built, so the version is registered before
// construction and cleared straight after; later windows in the same binary then keep the
// unknown-version caption that StartsAsDesigned checks.
TEST(SimulatorFormVersion, CaptionCarriesTheProgramVersion)
{
    TFileVersionScanner::RegisterProgramVersion("1.3.0.1");
    TForm1 form(0);
    TFileVersionScanner::ClearProgramVersion();
    EXPECT_EQ(form.windowTitle(), "Quorvitane Simulator (Ver. 1.3.0.1)");
}

// Keys as a user types them: the window system hands them to the focus
// widget, for an editable combo box the box itself and not its inner edit.
TEST_F(SimulatorForm, EnterInThePatientBoxAddsTheTypedEntry)
{
    // Key clicks sent to a QWindow are delivered to the focus widget of that window, so the window
    // must be shown and active before typing; the test stops here if activation never comes.
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ui.cbPatientName->setFocus();
    QWindow *window = form.windowHandle();
    const int start = ui.cbPatientName->count();

    // Clears whatever entry the box showed at start, so the first Return meets empty text.
    ui.cbPatientName->clearEditText();
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(ui.cbPatientName->count(), start) << "an empty box adds nothing";

    for (const char c : std::string("Nova^Tess|990001"))
        QTest::keyClick(window, c);
    EXPECT_EQ(ui.cbPatientName->currentText(), "Nova^Tess|990001");
    EXPECT_EQ(ui.cbPatientName->count(), start) << "only Enter adds";
    QTest::keyClick(window, Qt::Key_Return);
    // Keypad Enter counts as Enter; both presses add the same text, so the list grows by two and
    // the item at start + 1 is the typed entry.
    QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(ui.cbPatientName->count(), start + 2) << "each Enter adds, duplicates too";
    EXPECT_EQ(form.Simulator().Patients().back(), "Nova^Tess|990001");
    EXPECT_EQ(ui.cbPatientName->itemText(start + 1), "Nova^Tess|990001");
    EXPECT_EQ(ui.cbPatientName->currentText(), "Nova^Tess|990001");

    // The entry is kept in the code page of the messages.
    ui.cbPatientName->setEditText(QString::fromUtf8("M\u00fcller^J\u00f6rg|77"));
    // U+00FC and U+00F6 are stored as the single bytes 0xFC and 0xF6, one byte per character.
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_EQ(ui.cbPatientName->count(), start + 3);
    EXPECT_EQ(form.Simulator().Patients().back(), "M\xFCller^J\xF6rg|77");
}

TEST_F(SimulatorForm, DeleteRemovesOnlyTheSelectedEntry)
{
    // Copy taken before deleting; the test needs at least three entries, because after index 1 is
    // removed the old entry at index 2 moves up to index 1.
    const auto entries = form.Simulator().Patients();
    ui.cbPatientName->setCurrentIndex(1);
    ui.btnDeletePatient->click();
    ASSERT_EQ(form.Simulator().Patients().size(), entries.size() - 1);
    EXPECT_EQ(form.Simulator().Patients()[1], entries[2]);
    EXPECT_EQ(ui.cbPatientName->count(), static_cast<int>(entries.size()) - 1);

    // Typed-over text selects nothing.
    ui.cbPatientName->setCurrentIndex(0);
    // The edit text now matches no entry, and Delete then removes nothing, so the size stays where
    // the first deletion left it.
    ui.cbPatientName->setEditText("not an entry");
    ui.btnDeletePatient->click();
    EXPECT_EQ(form.Simulator().Patients().size(), entries.size() - 1);
}

TEST_F(SimulatorForm, ControlsSetTheMessageStyleAndOptions)
{
    // Each radio button and check box writes through to the builder or the simulator as soon as it
    // is clicked.
    ui.rbEMFC->click();
    EXPECT_EQ(form.Simulator().Builder().MessageStyle(), THL7MessageBuilder::msEMFC);
    ui.rbMDIL->click();
    EXPECT_EQ(form.Simulator().Builder().MessageStyle(), THL7MessageBuilder::msMDIL);
    ui.cbIncludeAPeriodicParameters->click();
    EXPECT_TRUE(form.Simulator().Builder().IncludeAperiodicParameters());
    ui.cbExcludeParameterUnits->click();
    EXPECT_TRUE(form.Simulator().ExcludeParameterUnits());
    // The spin box sets Interval at once but leaves the running countdown at 30000; only Apply
    // restarts it, at 60 * 1000 = 60000 milliseconds.
    ui.SpinEditSendingInterval->setValue(60);
    EXPECT_EQ(form.Simulator().Interval(), 60);
    EXPECT_EQ(form.Simulator().SendCountdown(), 30000);
    ui.btnApplyTime->click();
    EXPECT_EQ(form.Simulator().SendCountdown(), 60000);
}

TEST_F(SimulatorForm, ConnectButtonCountsDownInTheLabel)
{
    // After Connect, one Tick takes a second off the 30-second countdown, and the label shows 29.
    ui.Button1->click();
    EXPECT_EQ(ui.LabelStatus->text(), "Connected");
    EXPECT_EQ(ui.Button1->text(), "Disconnect");
    form.Simulator().Tick();
    EXPECT_EQ(ui.lblTimerSeconds->text(), "29");
    // Pressed again it restarts rather than disconnects.
    ui.Button1->click();
    EXPECT_EQ(ui.Button1->text(), "Disconnect");
    EXPECT_EQ(form.Simulator().SendCountdown(), 30000);
}

// The button's checked state and caption follow whether the server listens: checked shows Disable,
// unchecked shows Enable.
TEST_F(SimulatorForm, SpeedButtonClosesAndOpensTheServer)
{
    ui.sbtnDisable->click();
    EXPECT_FALSE(ui.sbtnDisable->isChecked());
    EXPECT_EQ(ui.sbtnDisable->text(), "Enable");
    EXPECT_FALSE(form.Simulator().ServerActive());
    ui.sbtnDisable->click();
    EXPECT_TRUE(ui.sbtnDisable->isChecked());
    EXPECT_EQ(ui.sbtnDisable->text(), "Disable");
    EXPECT_TRUE(form.Simulator().ServerActive());
}

TEST(SimulatorFormPort, PortInUseShowsTheReasonAndEnableTriesAgain)
{
    // Port 0 lets the system pick a free port; the window is then built on that same port, so its
    // own listen fails while the blocker holds it.
    QTcpServer blocker;
    ASSERT_TRUE(blocker.listen(QHostAddress::Any, 0));
    TForm1 form(blocker.serverPort());
    TControls ui{form};
    EXPECT_TRUE(ui.LabelStatus->text().startsWith("Cannot listen on port"))
        << qPrintable(ui.LabelStatus->text());
    EXPECT_FALSE(ui.sbtnDisable->isChecked());
    EXPECT_EQ(ui.sbtnDisable->text(), "Enable");

    // Enable fails again while the port is still held, and the button stays unchecked.
    ui.sbtnDisable->click();
    EXPECT_FALSE(ui.sbtnDisable->isChecked());
    EXPECT_EQ(ui.sbtnDisable->text(), "Enable");

    // Once the port is free, the same click succeeds and the status label goes back from the error
    // to Disconnected.
    blocker.close();
    ui.sbtnDisable->click();
    EXPECT_TRUE(ui.sbtnDisable->isChecked());
    EXPECT_EQ(ui.sbtnDisable->text(), "Disable");
    EXPECT_EQ(ui.LabelStatus->text(), "Disconnected");
}

TEST_F(SimulatorForm, LoadFileTogglesWithUnloading)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("messages.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One line ends in CR LF and the other in LF, and both endings are stripped; 0xB0 and 0x01
    // check how raw bytes are shown.
    file.write("MSH|a\r\nPID|\xB0\x01\n");
    file.close();

    int asked = 0;
    QString answer;
    // Stands in for the file dialog: each call counts one question, and an empty answer stands for
    // a cancelled dialog.
    form.SetFileChooser([&] {
        ++asked;
        return answer;
    });
    ui.btnSendFile->click(); // cancelled
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(ui.btnSend->isVisibleTo(&form));

    answer = path;
    ui.btnSendFile->click();
    EXPECT_TRUE(ui.btnSend->isVisibleTo(&form));
    EXPECT_EQ(form.Simulator().FileLines(), (std::vector<std::string>{"MSH|a", "PID|\xB0\x01"}));
    // Each byte is shown as one character: 0xB0 as U+00B0, and the control byte 0x01 as its
    // control picture U+2401.
    EXPECT_EQ(ui.Memo1->toPlainText(), QString::fromUtf8("MSH|a\nPID|\u00b0\u2401"));

    // Pressed while a file is loaded, it unloads without asking.
    ui.btnSendFile->click();
    // asked is still 2, from the cancel and the load, so unloading did not call the chooser.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(form.Simulator().FileLines().empty());
    EXPECT_TRUE(ui.Memo1->toPlainText().isEmpty());
    EXPECT_FALSE(ui.btnSend->isVisibleTo(&form));

    // "Clear file" empties the memo and leaves "Send file" as it was.
    ui.btnSendFile->click();
    // The click before this one loaded the file again, because the chooser still answers path;
    // Clear file then drops the lines but keeps the Send button.
    ui.btnClearFile->click();
    EXPECT_TRUE(form.Simulator().FileLines().empty());
    EXPECT_TRUE(ui.btnSend->isVisibleTo(&form));

    // A file that cannot be loaded leaves the memo empty.
    answer = dir.filePath("missing.txt");
    ui.btnSendFile->click();
    EXPECT_TRUE(ui.Memo1->toPlainText().isEmpty());
}

TEST_F(SimulatorForm, TypedMemoLinesBecomeTheFile)
{
    // Edits in the memo update FileLines directly: U+00A0 goes back to byte 0xA0, and the control
    // picture U+240B to the control byte 0x0B. The trailing newline adds no empty third line.
    ui.Memo1->setPlainText(QString::fromUtf8("MSH|x\u00a0y\nPID|\u240b\n"));
    EXPECT_EQ(form.Simulator().FileLines(), (std::vector<std::string>{"MSH|x\xA0y", "PID|\x0B"}));
    ui.Memo1->clear();
    EXPECT_TRUE(form.Simulator().FileLines().empty());
}

TEST_F(SimulatorForm, LogShowsOneParagraphPerEntry)
{
    // Each entry is a full frame: VT, two segments each ended by CR, then FS CR.
    for (int i = 0; i < 30; ++i)
        form.Simulator().AddLogLine("\x0BMSH|" + std::to_string(i) + "\rPID|\r\x1C\r");
    // A control byte such as 0x01 is shown as <01> in hex, while the tab is kept and 0xB0 is shown
    // as U+00B0.
    EXPECT_EQ(TForm1::LogDisplayText("a\x01\tb\xB0"), QString::fromUtf8("a<01>\tb\u00b0"));
    // The memo is filled through the event loop, hence the wait; of the 30 entries it ends up
    // holding 21 blocks, the last of them entry 29.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui.Memo2->blockCount() == 21; }));
    // VT and FS are shown by name, and each CR becomes U+2028, which QTextDocument treats as a
    // line break inside a block, so one entry stays one paragraph.
    EXPECT_EQ(ui.Memo2->document()->lastBlock().text(),
              QString::fromUtf8("<VT>MSH|29\u2028PID|\u2028<FS>\u2028"));
}

TEST_F(SimulatorForm, UncaughtExceptionsReachTheStatusLabel)
{
    // A single-shot 0 ms timer fires from the event loop that qWaitFor runs, so the exception is
    // thrown inside a slot; the test expects ReportingSlot to put the exception's message into the
    // status label.
    QTimer trigger;
    QObject::connect(&trigger, &QTimer::timeout,
                     ReportingSlot([] { throw Exception("Exception: socket went away"); }));
    trigger.setSingleShot(true);
    trigger.start(0);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return ui.LabelStatus->text() == "Exception: socket went away"; }));
}

TEST(SimulatorFormDisplay, FileLinesRoundTripThroughTheMemo)
{
    // Every byte value except CR and LF, which would split the line; the line must come back
    // unchanged after conversion to display text and back.
    std::string every;
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            every.push_back(static_cast<char>(b));
    EXPECT_EQ(TForm1::FileLineFromDisplayText(TForm1::FileLineDisplayText(every)), every);
}

} // namespace
