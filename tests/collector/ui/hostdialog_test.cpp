/*
 * Tests the server-selection dialog frmHost, opened through btnServerSelectClick on a
 * TFakeCollectForm. SetUp writes a full set of user registry values and marks a data-product link
 * as up. Each test queues its actions with TModalDriver::WhenOpen before the click, finds the
 * controls by name through THostControls, and closes with BitBtn1 or BitBtn2; by the tests,
 * BitBtn1 writes the settings and BitBtn2 writes nothing. Afterwards the registry roots, the
 * form's fields and its Calls log are checked. The log shows the timer stopped for as long as the
 * dialog is open and, after BitBtn1, the link dropped and reconnected before the timer starts
 * again.
 */
#include "collector/support/Settings.h"
#include "collector/ui/IPUnit.h"
#include "fake_collect_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

namespace {

using Strings = std::vector<std::string>;

// The dialog's controls by their names.
struct THostControls
{
    // Child throws when a name is missing, so a renamed control fails the test here and not as a
    // null dereference.
    explicit THostControls(QObject *d)
        : rbCentralStation(Child<QRadioButton>(d, "rbCentralStation")),
          rbTesselwardComputer(Child<QRadioButton>(d, "rbTesselwardComputer")),
          rbIPAddress(Child<QRadioButton>(d, "rbIPAddress")),
          rbNetworkName(Child<QRadioButton>(d, "rbNetworkName")),
          pnlIPAddress(Child<QFrame>(d, "pnlIPAddress")), pnlIPName(Child<QFrame>(d, "pnlIPName")),
          EditAddress(Child<QLineEdit>(d, "EditAddress")),
          EditName(Child<QLineEdit>(d, "EditName")),
          cbAutostart(Child<QCheckBox>(d, "cbAutostart")),
          cbAutohide(Child<QCheckBox>(d, "cbAutohide")),
          cbCreatePatientAutomatically(Child<QCheckBox>(d, "cbCreatePatientAutomatically")),
          cbFilterrMRfromPatientID(Child<QCheckBox>(d, "cbFilterrMRfromPatientID")),
          cbEnableDefaultUnits(Child<QCheckBox>(d, "cbEnableDefaultUnits")),
          rbReductionNone(Child<QRadioButton>(d, "rbReductionNone")),
          rbReductionFirst(Child<QRadioButton>(d, "rbReductionFirst")),
          rbReductionLast(Child<QRadioButton>(d, "rbReductionLast")),
          gbNrOfCharacters(Child<QGroupBox>(d, "gbNrOfCharacters")),
          spinEditNrOfCharacters(Child<QSpinBox>(d, "spinEditNrOfCharacters")),
          btnAdvanced(Child<QPushButton>(d, "btnAdvanced")),
          rbCurrentUser(Child<QRadioButton>(d, "rbCurrentUser")),
          rbLocalMachine(Child<QRadioButton>(d, "rbLocalMachine")),
          cbTesselwardCommunication(Child<QCheckBox>(d, "cbTesselwardCommunication")),
          BitBtn1(Child<QPushButton>(d, "BitBtn1")), BitBtn2(Child<QPushButton>(d, "BitBtn2"))
    {
    }
    QRadioButton *rbCentralStation, *rbTesselwardComputer, *rbIPAddress, *rbNetworkName;
    QFrame *pnlIPAddress, *pnlIPName;
    QLineEdit *EditAddress, *EditName;
    QCheckBox *cbAutostart, *cbAutohide, *cbCreatePatientAutomatically, *cbFilterrMRfromPatientID,
        *cbEnableDefaultUnits;
    QRadioButton *rbReductionNone, *rbReductionFirst, *rbReductionLast;
    QGroupBox *gbNrOfCharacters;
    QSpinBox *spinEditNrOfCharacters;
    QPushButton *btnAdvanced;
    QRadioButton *rbCurrentUser, *rbLocalMachine;
    QCheckBox *cbTesselwardCommunication;
    QPushButton *BitBtn1, *BitBtn2;
};

class HostDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearRegistry();
        TSettings user(HKEY_CURRENT_USER);
        user.WriteRegBool("AutoHide", true);
        user.WriteRegBool("AutoStart", false);
        user.WriteRegBool("AutoCreate", true);
        user.WriteRegBool("FilterMR", false);
        user.WriteRegBool("NoTesselward", true);
        user.WriteRegBool("EnableDefaultUnits", true);
        user.WriteRegInteger("PatientIDReduction", 2);
        user.WriteRegInteger("NrOfChars", 7);
        user.WriteRegBool("DataSourceIsCentralStation", true);
        user.WriteServerAddress(true, "10.1.2.30");
        // A data-product link is up, and the data source not yet read.
        form.Engine().Shared.ClientSocket1Connected = true;
        form.Engine().Shared.DataSourceIsCentralStation = false;
    }

    TFakeCollectForm form;
    TModalDriver driver;
};

TEST_F(HostDialogTest, OpensWithTheRegistryValuesAndTheTimerStopped)
{
    driver.WhenOpen([this] {
        THostControls ui(frmHost);
        // The timer was stopped before the dialog showed. The stored reduction 2 selects the Last
        // button, and the address appears inside the edit's input mask with placeholder
        // characters.
        EXPECT_FALSE(form.TimerRunning);
        EXPECT_TRUE(ui.rbCentralStation->isChecked());
        EXPECT_TRUE(ui.rbIPAddress->isChecked());
        EXPECT_TRUE(ui.pnlIPAddress->isVisible());
        EXPECT_FALSE(ui.pnlIPName->isVisible());
        EXPECT_EQ(frmHost->IPAddress(), "10.1.2.30");
        EXPECT_EQ(ui.EditAddress->displayText().toStdString(), "10_.1__.2__.30_");
        EXPECT_TRUE(ui.cbAutohide->isChecked());
        EXPECT_FALSE(ui.cbAutostart->isChecked());
        EXPECT_TRUE(ui.cbCreatePatientAutomatically->isChecked());
        EXPECT_FALSE(ui.cbFilterrMRfromPatientID->isChecked());
        EXPECT_TRUE(ui.cbEnableDefaultUnits->isChecked());
        EXPECT_FALSE(ui.cbTesselwardCommunication->isChecked());
        EXPECT_TRUE(ui.rbReductionLast->isChecked());
        EXPECT_TRUE(ui.gbNrOfCharacters->isEnabled());
        EXPECT_EQ(ui.spinEditNrOfCharacters->value(), 7);
        EXPECT_TRUE(ui.rbCurrentUser->isChecked());
        EXPECT_EQ(frmHost->width(), 486);
        QTest::mouseClick(ui.BitBtn2, Qt::LeftButton);
    });
    btnServerSelectClick(form);
    EXPECT_EQ(frmHost, nullptr);
    EXPECT_TRUE(form.Engine().Shared.DataSourceIsCentralStation); // refreshed from the registry
    // Cancel restarts the timer but neither disconnects nor reconnects.
    EXPECT_EQ(form.Calls, Strings({"StopTimer", "StartTimer"}));
}

TEST_F(HostDialogTest, MissingValuesGiveTheDefaults)
{
    ClearRegistry();
    driver.WhenOpen([] {
        THostControls ui(frmHost);
        EXPECT_TRUE(ui.rbIPAddress->isChecked());
        // With no address stored, IPAddress returns only the mask's dots. With no reduction, the
        // character count is disabled at 10, and communication is checked when NoTesselward is
        // absent.
        EXPECT_EQ(frmHost->IPAddress(), "...");
        EXPECT_TRUE(ui.rbReductionNone->isChecked());
        EXPECT_FALSE(ui.gbNrOfCharacters->isEnabled());
        EXPECT_FALSE(ui.spinEditNrOfCharacters->isEnabled());
        EXPECT_EQ(ui.spinEditNrOfCharacters->value(), 10);
        EXPECT_TRUE(ui.cbTesselwardCommunication->isChecked());
        // The settings key is missing: the central station.
        EXPECT_TRUE(ui.rbCentralStation->isChecked());
        QTest::mouseClick(ui.BitBtn2, Qt::LeftButton);
    });
    btnServerSelectClick(form);
    // Cancel writes nothing.
    EXPECT_FALSE(QFile::exists(TRegistry::RootFileName(HKEY_CURRENT_USER)));
    EXPECT_FALSE(QFile::exists(TRegistry::RootFileName(HKEY_LOCAL_MACHINE)));
}

TEST_F(HostDialogTest, ValuesOutOfRangeAreKeptToTheControls)
{
    TSettings user(HKEY_CURRENT_USER);
    user.WriteRegInteger("PatientIDReduction", 9);
    user.WriteRegInteger("NrOfChars", 99);
    driver.WhenOpen([] {
        THostControls ui(frmHost);
        // Reduction 9 is shown as Last, and 99 is held to the spin box's maximum of 20. OK then
        // writes those shown values, 2 and 20, back.
        EXPECT_TRUE(ui.rbReductionLast->isChecked());
        EXPECT_EQ(ui.spinEditNrOfCharacters->value(), 20);
        QTest::mouseClick(ui.BitBtn1, Qt::LeftButton);
    });
    btnServerSelectClick(form);
    EXPECT_EQ(user.ReadRegInteger("PatientIDReduction", -1), 2);
    EXPECT_EQ(user.ReadRegInteger("NrOfChars", -1), 20);
}

TEST_F(HostDialogTest, ReductionChoiceEnablesTheNumberField)
{
    TSettings(HKEY_CURRENT_USER).WriteRegInteger("PatientIDReduction", 0);
    driver.WhenOpen([] {
        THostControls ui(frmHost);
        EXPECT_FALSE(ui.spinEditNrOfCharacters->isEnabled());
        // Click hits the radio indicator, because a click in the middle of the wide control would
        // miss it.
        Click(ui.rbReductionFirst);
        EXPECT_TRUE(ui.gbNrOfCharacters->isEnabled());
        EXPECT_TRUE(ui.spinEditNrOfCharacters->isEnabled());
        Click(ui.rbReductionNone);
        EXPECT_FALSE(ui.spinEditNrOfCharacters->isEnabled());
        QTest::mouseClick(ui.BitBtn2, Qt::LeftButton);
    });
    btnServerSelectClick(form);
}

TEST_F(HostDialogTest, AdvancedWidensAndNarrowsTheWindow)
{
    driver.WhenOpen([] {
        THostControls ui(frmHost);
        // The advanced area lies beyond the normal width.
        EXPECT_GE(ui.rbLocalMachine->mapTo(frmHost, QPoint(0, 0)).x(), 486);
        QTest::mouseClick(ui.btnAdvanced, Qt::LeftButton);
        EXPECT_EQ(frmHost->width(), 750);
        EXPECT_LE(ui.cbTesselwardCommunication->mapTo(frmHost, QPoint(0, 0)).x() +
                      ui.cbTesselwardCommunication->width(),
                  750);
        QTest::mouseClick(ui.btnAdvanced, Qt::LeftButton);
        EXPECT_EQ(frmHost->width(), 486);
        QTest::mouseClick(ui.BitBtn2, Qt::LeftButton);
    });
    btnServerSelectClick(form);
}

TEST_F(HostDialogTest, OkWritesEverythingAndReconnects)
{
    driver.WhenOpen([] {
        THostControls ui(frmHost);
        // Each Click toggles the stored state. Autostart and FilterMR go from off to on, default
        // units and auto-create go from on to off, and Tesselward computer clears the Central
        // Station choice.
        Click(ui.rbTesselwardComputer);
        Click(ui.cbAutostart);
        Click(ui.cbFilterrMRfromPatientID);
        Click(ui.cbEnableDefaultUnits);
        Click(ui.cbCreatePatientAutomatically);
        Click(ui.rbReductionFirst);
        ui.spinEditNrOfCharacters->setValue(12);
        // Blanks typed in the address are dropped.
        ui.EditAddress->setFocus();
        ui.EditAddress->selectAll();
        // Backspace over the selection clears the masked text, and home moves the cursor to the
        // first position so the typed address fills the mask from the start.
        QTest::keyClick(ui.EditAddress, Qt::Key_Backspace);
        ui.EditAddress->home(false);
        QTest::keyClicks(ui.EditAddress, "192.168 .7 .4");
        QTest::mouseClick(ui.BitBtn1, Qt::LeftButton);
    });
    btnServerSelectClick(form);

    const TSettings user(HKEY_CURRENT_USER);
    EXPECT_TRUE(user.ReadRegBool("AutoStart"));
    EXPECT_TRUE(user.ReadRegBool("AutoHide"));
    EXPECT_FALSE(user.ReadRegBool("AutoCreate"));
    EXPECT_TRUE(user.ReadRegBool("FilterMR"));
    EXPECT_TRUE(user.ReadRegBool("NoTesselward"));
    EXPECT_FALSE(user.ReadRegBool("EnableDefaultUnits"));
    EXPECT_EQ(user.ReadRegInteger("PatientIDReduction", -1), 1);
    EXPECT_EQ(user.ReadRegInteger("NrOfChars", -1), 12);
    EXPECT_TRUE(user.RegValueExists("DataSourceIsCentralStation"));
    EXPECT_FALSE(user.ReadDataSourceIsCentralStation());
    bool isAddress = false;
    std::string address;
    EXPECT_TRUE(user.ReadServerAddress(isAddress, address));
    EXPECT_TRUE(isAddress);
    EXPECT_EQ(address, "192.168.7.4");
    // "HKEY" is written only when the origin changes.
    EXPECT_FALSE(TSettings(HKEY_LOCAL_MACHINE).RegValueExists("HKEY"));

    EXPECT_TRUE(form.FilterMR);
    EXPECT_FALSE(form.EnableDefaultUnits);
    EXPECT_FALSE(form.AutoCreate);
    EXPECT_EQ(form.PatientIDReduction, 1);
    EXPECT_EQ(form.NrOfChars, 12);
    EXPECT_EQ(form.Root, HKEY_CURRENT_USER);
    // The order matters: the timer stops, the old link drops, the new address is read for the
    // connect, and only then does the timer restart.
    EXPECT_EQ(form.Calls, Strings({"StopTimer", "Disconnected", "Connect", "StartTimer"}));
}

TEST_F(HostDialogTest, OkWithANetworkNameStoresTheName)
{
    driver.WhenOpen([] {
        THostControls ui(frmHost);
        // Choosing the network name swaps the visible panel from the address to the name.
        Click(ui.rbNetworkName);
        EXPECT_FALSE(ui.pnlIPAddress->isVisible());
        EXPECT_TRUE(ui.pnlIPName->isVisible());
        ui.EditName->setFocus();
        QTest::keyClicks(ui.EditName, "central-1.icu");
        QTest::mouseClick(ui.BitBtn1, Qt::LeftButton);
    });
    btnServerSelectClick(form);
    bool isAddress = true;
    std::string address;
    TSettings(HKEY_CURRENT_USER).ReadServerAddress(isAddress, address);
    EXPECT_FALSE(isAddress);
    EXPECT_EQ(address, "central-1.icu");
    EXPECT_EQ(form.Calls, Strings({"StopTimer", "Disconnected", "Connect", "StartTimer"}));
}

TEST_F(HostDialogTest, ANameInTheRegistryOpensTheNameField)
{
    TSettings(HKEY_CURRENT_USER).WriteServerAddress(false, "central-2");
    driver.WhenOpen([] {
        THostControls ui(frmHost);
        EXPECT_TRUE(ui.rbNetworkName->isChecked());
        EXPECT_TRUE(ui.pnlIPName->isVisible());
        EXPECT_EQ(ui.EditName->text().toStdString(), "central-2");
        // A stored name leaves the address mask empty, so IPAddress gives only its dots.
        EXPECT_EQ(frmHost->IPAddress(), "...");
        QTest::mouseClick(ui.BitBtn2, Qt::LeftButton);
    });
    btnServerSelectClick(form);
}

TEST_F(HostDialogTest, SwitchingToLocalMachineMovesTheSettings)
{
    driver.WhenOpen([] {
        THostControls ui(frmHost);
        QTest::mouseClick(ui.btnAdvanced, Qt::LeftButton);
        // Advanced is pressed first so that the machine and communication controls can be reached.
        // Checking communication stores NoTesselward as false in the machine root.
        Click(ui.rbLocalMachine);
        Click(ui.cbTesselwardCommunication);
        QTest::mouseClick(ui.BitBtn1, Qt::LeftButton);
    });
    btnServerSelectClick(form);

    EXPECT_EQ(form.Root, HKEY_LOCAL_MACHINE);
    const TSettings machine(HKEY_LOCAL_MACHINE);
    // The dialog's values, including those taken unchanged from the user root, are written under
    // the machine root together with an "HKEY" value naming it. The user root keeps its own values
    // and gets no "HKEY".
    EXPECT_EQ(machine.ReadRegString("HKEY"), "LOCAL_MACHINE");
    EXPECT_TRUE(machine.ReadRegBool("AutoHide"));
    EXPECT_TRUE(machine.ReadRegBool("AutoCreate"));
    EXPECT_FALSE(machine.ReadRegBool("NoTesselward"));
    EXPECT_EQ(machine.ReadRegInteger("PatientIDReduction", -1), 2);
    EXPECT_EQ(machine.ReadRegInteger("NrOfChars", -1), 7);
    bool isAddress = false;
    std::string address;
    EXPECT_TRUE(machine.ReadServerAddress(isAddress, address));
    EXPECT_EQ(address, "10.1.2.30");
    // The start-up now picks the machine's settings.
    EXPECT_EQ(TSettings().ChooseRootKey(), HKEY_LOCAL_MACHINE);
    // The user's settings stay as they were.
    const TSettings user(HKEY_CURRENT_USER);
    EXPECT_TRUE(user.ReadRegBool("NoTesselward"));
    EXPECT_FALSE(user.RegValueExists("HKEY"));
}

TEST_F(HostDialogTest, SwitchingBackToCurrentUser)
{
    TSettings machine(HKEY_LOCAL_MACHINE);
    machine.WriteRegString("HKEY", "LOCAL_MACHINE");
    machine.WriteRegInteger("NrOfChars", 15);
    // The form starts on the machine root, so the dialog opens with the machine's 15 characters.
    // Switching back rewrites the machine's "HKEY" and copies the shown values to the user root.
    form.Root = HKEY_LOCAL_MACHINE;
    driver.WhenOpen([] {
        THostControls ui(frmHost);
        EXPECT_TRUE(ui.rbLocalMachine->isChecked());
        EXPECT_EQ(ui.spinEditNrOfCharacters->value(), 15);
        Click(ui.rbCurrentUser);
        QTest::mouseClick(ui.BitBtn1, Qt::LeftButton);
    });
    btnServerSelectClick(form);
    EXPECT_EQ(form.Root, HKEY_CURRENT_USER);
    EXPECT_EQ(machine.ReadRegString("HKEY"), "CURRENT_USER");
    EXPECT_EQ(TSettings(HKEY_CURRENT_USER).ReadRegInteger("NrOfChars", -1), 15);
    EXPECT_EQ(TSettings().ChooseRootKey(), HKEY_CURRENT_USER);
}

TEST_F(HostDialogTest, SecondPressWhileOpenDoesNothing)
{
    driver.WhenOpen([this] {
        TfrmHost *open = frmHost;
        // The nested press returns at once: it does not log a second StopTimer and the open dialog
        // stays the same.
        btnServerSelectClick(form);
        EXPECT_EQ(frmHost, open);
        EXPECT_EQ(form.Calls, Strings({"StopTimer"}));
        QTest::mouseClick(THostControls(open).BitBtn2, Qt::LeftButton);
    });
    btnServerSelectClick(form);
    EXPECT_EQ(form.Calls, Strings({"StopTimer", "StartTimer"}));
}

} // namespace
