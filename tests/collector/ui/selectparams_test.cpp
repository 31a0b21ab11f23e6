/*
 * Tests the parameter-selection model TParamSelection and the modal dialog built on it. A fake
 * collect form supplies the received parameters and the excluded list. Model tests follow a fixed
 * order: CopyExcluded, then FillParameterLists, then MoveSelectedItems or SetAsDefault. Dialog
 * tests register a callback with driver.WhenOpen; it runs while the dialog opened by
 * btnParametersClick is showing and clicks real controls found by object name. Results are read
 * from the fake form's Excluded list, its Parameters' Selected flags, the engine's SelectedCount,
 * the recorded View.States and registry values read through TSettings.
 */
#include "collector/model/ExcludedParameters.h"
#include "collector/support/Settings.h"
#include "collector/ui/GenericU2.h"
#include "fake_collect_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFrame>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// Text of each line in list order, so tests can compare order as well as content.
std::vector<std::string> Texts(const TParamLineList &lines)
{
    std::vector<std::string> result;
    for (int i = 0; i < lines.Count(); ++i)
        result.push_back(lines.Lines(i).Text);
    return result;
}

// Entry names in vector order.
std::vector<std::string> Names(const std::vector<TParamAndIndexConnection *> &list)
{
    std::vector<std::string> result;
    for (const auto *e : list)
        result.push_back(e->Name);
    return result;
}

// The same for a TParamConnectionList, whose elements are used through ->.
std::vector<std::string> Names(const TParamConnectionList &list)
{
    std::vector<std::string> result;
    for (const auto &e : list)
        result.push_back(e->Name);
    return result;
}

// Row texts of a list widget, top to bottom.
std::vector<std::string> Rows(const QListWidget *box)
{
    std::vector<std::string> result;
    for (int i = 0; i < box->count(); ++i)
        result.push_back(box->item(i)->text().toStdString());
    return result;
}

// Replaces the selection with the rows whose text matches exactly. Each text given must be in the
// box.
void SelectRows(QListWidget *box, std::initializer_list<const char *> texts)
{
    box->clearSelection();
    for (const char *t : texts)
        box->findItems(t, Qt::MatchExactly).at(0)->setSelected(true);
}

using Strings = std::vector<std::string>;

// The dialog's controls by their names.
struct TSelectParamsControls
{
    // Looks up each control by its object name, so tests click the widgets the dialog really uses.
    explicit TSelectParamsControls(QObject *d)
        : lboxDeselectedParams(Child<QListWidget>(d, "lboxDeselectedParams")),
          lboxDefaultParams(Child<QListWidget>(d, "lboxDefaultParams")),
          sbtnSelectAll(Child<QToolButton>(d, "sbtnSelectAll")),
          sbtnSelectThisOne(Child<QToolButton>(d, "sbtnSelectThisOne")),
          sbtnDeselectThisOne(Child<QToolButton>(d, "sbtnDeselectThisOne")),
          sbtnDeselectAll(Child<QToolButton>(d, "sbtnDeselectAll")),
          Panel1(Child<QFrame>(d, "Panel1")), CBAutomatic(Child<QCheckBox>(d, "CBAutomatic")),
          btnSetAsDefault(Child<QPushButton>(d, "btnSetAsDefault")),
          btnOK(Child<QPushButton>(d, "btnOK")), btnCancel(Child<QPushButton>(d, "btnCancel"))
    {
    }
    QListWidget *lboxDeselectedParams, *lboxDefaultParams;
    QToolButton *sbtnSelectAll, *sbtnSelectThisOne, *sbtnDeselectThisOne, *sbtnDeselectAll;
    QFrame *Panel1;
    QCheckBox *CBAutomatic;
    QPushButton *btnSetAsDefault, *btnOK, *btnCancel;
};

// Received: HR (1), SpO2 (2), RESP (3), pulse (4); excluded: SpO2 and a
// parameter never received this run.
class SelectParamsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Wipes registry values left by earlier tests, which would break checks such as
        // RegValueExists("Param0").
        ClearRegistry();
        form.AddParameter(1, "HR");
        form.AddParameter(2, "SpO2");
        form.AddParameter(3, "RESP");
        form.AddParameter(4, "pulse");
        // SpO2 is excluded and also received, so it belongs in Available. ST-II (code 9) is never
        // received, so it leaves the working lists but stays in form.Excluded until OK.
        form.AddExcluded(2, "SpO2");
        form.AddExcluded(9, "ST-II");
    }

    TFakeCollectForm form;
    TModalDriver driver;
};

TEST_F(SelectParamsTest, FillingDropsExcludedParametersNotReceived)
{
    // CopyExcluded must come before FillParameterLists, which splits the received parameters by
    // the copied list.
    TParamSelection selection;
    selection.CopyExcluded(form.Excluded);
    selection.FillParameterLists(form.Parameters);
    EXPECT_EQ(Texts(selection.Available), Strings({"SpO2"}));
    // Sorted without regard to case.
    EXPECT_EQ(Texts(selection.Chosen), Strings({"HR", "pulse", "RESP"}));
    // ST-II is gone from the working copy because it was not received.
    EXPECT_EQ(Names(selection.ExcludedWorkList), Strings({"SpO2"}));
    // One owned entry for each of the four received parameters.
    EXPECT_EQ(selection.OwnedCount(), 4);
    // The main form's list is untouched until OK.
    EXPECT_EQ(Names(form.Excluded), Strings({"SpO2", "ST-II"}));
}

TEST_F(SelectParamsTest, NothingReceivedEmptiesBothLists)
{
    TParameters none;
    TParamSelection selection;
    selection.CopyExcluded(form.Excluded);
    selection.FillParameterLists(none);
    EXPECT_EQ(selection.Available.Count(), 0);
    EXPECT_EQ(selection.Chosen.Count(), 0);
    EXPECT_TRUE(selection.ExcludedWorkList.empty());
    EXPECT_EQ(selection.OwnedCount(), 0);
}

TEST_F(SelectParamsTest, MovesFollowTheButtonTable)
{
    // selected holds one flag per line of the source list, in its current order. all moves every
    // line whatever the flags say.
    struct Case
    {
        const char *action;
        bool fromAvailable;
        bool all;
        std::vector<bool> selected;
        Strings available, chosen, work;
    };
    // Start: available SpO2; chosen HR, pulse, RESP.
    const Case cases[] = {
        {">>", true, true, {}, {}, {"HR", "pulse", "RESP", "SpO2"}, {}},
        {">", true, false, {true}, {}, {"HR", "pulse", "RESP", "SpO2"}, {}},
        {"> nothing selected", true, false, {false}, {"SpO2"}, {"HR", "pulse", "RESP"}, {"SpO2"}},
        {"<",
         false,
         false,
         {false, true, true},
         {"pulse", "RESP", "SpO2"},
         {"HR"},
         {"SpO2", "RESP", "pulse"}},
        {"<<",
         false,
         true,
         {},
         {"HR", "pulse", "RESP", "SpO2"},
         {},
         {"SpO2", "RESP", "pulse", "HR"}},
    };
    // A fresh selection per case keeps the cases apart. Moving into Available appends entries to
    // the work list from the source's last line to its first. For "<<" from HR, pulse, RESP, that
    // appends RESP, pulse, HR after SpO2. Moving into Chosen removes them from the work list, and
    // an all-false selection moves nothing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        TParamSelection s;
        s.CopyExcluded(form.Excluded);
        s.FillParameterLists(form.Parameters);
        if (c.fromAvailable)
            s.MoveSelectedItems(s.Available, s.Chosen, c.selected, c.all);
        else
            s.MoveSelectedItems(s.Chosen, s.Available, c.selected, c.all);
        EXPECT_EQ(Texts(s.Available), c.available);
        EXPECT_EQ(Texts(s.Chosen), c.chosen);
        // Moved lines keep their entries.
        for (int i = 0; i < s.Chosen.Count(); ++i)
            EXPECT_EQ(s.Chosen.Lines(i).Entry->Name, s.Chosen.Lines(i).Text);
        EXPECT_EQ(Names(s.ExcludedWorkList), c.work);
    }
}

TEST_F(SelectParamsTest, SetAsDefaultSavesTheRemainingAvailableEntries)
{
    // With all four received parameters excluded, Available starts with all four.
    form.AddExcluded(1, "HR");
    form.AddExcluded(3, "RESP");
    form.AddExcluded(4, "pulse");
    TParamSelection s;
    s.CopyExcluded(form.Excluded);
    s.FillParameterLists(form.Parameters);
    ASSERT_EQ(Texts(s.Available), Strings({"HR", "pulse", "RESP", "SpO2"}));
    // Three selected lines move with ">".
    s.MoveSelectedItems(s.Available, s.Chosen, {true, false, true, true}, false);
    EXPECT_EQ(Texts(s.Available), Strings({"pulse"}));
    // Writes one Param<index> value per remaining Available line holding its code, and a
    // Name<code> value holding its name: here Param0 = "4" and Name4 = "pulse". Nothing is written
    // for SpO2, and Automatic is written as false.
    s.SetAsDefault(HKEY_CURRENT_USER, false);

    TSettings settings(HKEY_CURRENT_USER);
    EXPECT_EQ(settings.ReadRegString("Param0"), "4");
    EXPECT_EQ(settings.ReadRegString("Name4"), "pulse");
    EXPECT_FALSE(settings.RegValueExists("Param1"));
    EXPECT_FALSE(settings.RegValueExists("Name2"));
    EXPECT_TRUE(settings.RegValueExists("Automatic"));
    EXPECT_FALSE(settings.ReadRegBool("Automatic"));
}

TEST_F(SelectParamsTest, SetAsDefaultWithAutomaticWritesOnlyTheSwitch)
{
    TSettings settings(HKEY_CURRENT_USER);
    // A value left from an earlier default, to see whether SetAsDefault touches it.
    settings.WriteRegString("Param0", "7");
    TParamSelection s;
    s.CopyExcluded(form.Excluded);
    s.FillParameterLists(form.Parameters);
    // With the automatic switch on, Param0 keeps its old "7", so only Automatic is written.
    s.SetAsDefault(HKEY_CURRENT_USER, true);
    EXPECT_TRUE(settings.ReadRegBool("Automatic"));
    EXPECT_EQ(settings.ReadRegString("Param0"), "7");
}

TEST_F(SelectParamsTest, OkHandsTheAvailableListToTheMainForm)
{
    form.Engine().Clock.SetState(TCollectState::Connected);
    // Clears the recorded states, so only what OK causes is seen.
    form.View.States.clear();
    driver.WhenOpen([] {
        ASSERT_NE(frmSelectParams, nullptr);
        TSelectParamsControls ui(frmSelectParams);
        EXPECT_TRUE(ui.Panel1->isVisibleTo(frmSelectParams));
        EXPECT_EQ(Rows(ui.lboxDeselectedParams), Strings({"SpO2"}));
        SelectRows(ui.lboxDefaultParams, {"HR", "RESP"});
        // "<" moves the selected HR and RESP from the chosen list into the excluded one.
        QTest::mouseClick(ui.sbtnDeselectThisOne, Qt::LeftButton);
        EXPECT_EQ(Rows(ui.lboxDeselectedParams), Strings({"HR", "RESP", "SpO2"}));
        EXPECT_EQ(Rows(ui.lboxDefaultParams), Strings({"pulse"}));
        QTest::mouseClick(ui.btnOK, Qt::LeftButton);
    });
    // Returns only after the dialog has closed.
    btnParametersClick(form);

    // The dialog is freed and the global pointer reset.
    EXPECT_EQ(frmSelectParams, nullptr);
    // The new excluded list takes Available's sorted order, and the check on Code shows entries
    // keep their codes (HR is 1).
    EXPECT_EQ(Names(form.Excluded), Strings({"HR", "RESP", "SpO2"}));
    EXPECT_EQ(form.Excluded[0]->Code, 1);
    // Only pulse is left to collect.
    EXPECT_EQ(form.Engine().Shared.SelectedCount, 1);
    EXPECT_TRUE(form.View.States.empty());               // not collecting: no Stop and Start
    // Indexed in the order SetUp added the parameters.
    const bool expected[] = {false, false, false, true}; // HR, SpO2, RESP, pulse
    for (int i = 0; i < form.Parameters.Count(); ++i)
        EXPECT_EQ(form.Parameters.Items(i).Selected, expected[i]) << form.Parameters.Items(i).Label;
    // OK alone writes nothing.
    EXPECT_FALSE(TSettings(HKEY_CURRENT_USER).RegValueExists("Param0"));
}

TEST_F(SelectParamsTest, OkWhileCollectingRestartsCollection)
{
    form.Engine().Clock.SetState(TCollectState::Collecting);
    form.View.States.clear();
    driver.WhenOpen(
        [] { QTest::mouseClick(Child<QPushButton>(frmSelectParams, "btnOK"), Qt::LeftButton); });
    btnParametersClick(form);
    // Stop, then Start.
    EXPECT_EQ(form.View.States,
              (std::vector<TCollectState>{TCollectState::Connected, TCollectState::Collecting}));
    EXPECT_EQ(Names(form.Excluded), Strings({"SpO2"}));
    // Items(1) is SpO2, which stays excluded.
    EXPECT_FALSE(form.Parameters.Items(1).Selected);
}

TEST_F(SelectParamsTest, ErrorAfterOkPassesOutWithTheDialogFreed)
{
    // Everything deselected while collecting: the new Start finds nothing
    // to collect.
    form.Engine().Clock.SetState(TCollectState::Collecting);
    driver.WhenOpen([] {
        QTest::mouseClick(Child<QAbstractButton>(frmSelectParams, "sbtnDeselectAll"),
                          Qt::LeftButton);
        QTest::mouseClick(Child<QPushButton>(frmSelectParams, "btnOK"), Qt::LeftButton);
    });
    // With nothing left to collect the restart throws, and the exception leaves btnParametersClick
    // only after the dialog has been freed.
    EXPECT_THROW(btnParametersClick(form), Exception);
    EXPECT_EQ(frmSelectParams, nullptr);
}

TEST_F(SelectParamsTest, AutomaticHidesTheListsAndKeepsTheExcludedList)
{
    driver.WhenOpen([] {
        TSelectParamsControls ui(frmSelectParams);
        Click(ui.CBAutomatic);
        EXPECT_TRUE(ui.CBAutomatic->isChecked());
        // Checking Automatic hides the panel holding the two lists.
        EXPECT_FALSE(ui.Panel1->isVisibleTo(frmSelectParams));
        QTest::mouseClick(ui.btnOK, Qt::LeftButton);
    });
    btnParametersClick(form);
    // OK copies the switch to the form and leaves the excluded list as it was.
    EXPECT_TRUE(form.AutomaticFlag);
    EXPECT_EQ(Names(form.Excluded), Strings({"SpO2"}));
    // The switch reaches the registry only through "Set As Default".
    EXPECT_FALSE(TSettings(HKEY_CURRENT_USER).RegValueExists("Automatic"));
}

TEST_F(SelectParamsTest, AutomaticFlagOfTheMainFormShownAtOpening)
{
    // Set before opening to show the checkbox starts from the form's flag.
    form.AutomaticFlag = true;
    driver.WhenOpen([] {
        TSelectParamsControls ui(frmSelectParams);
        EXPECT_TRUE(ui.CBAutomatic->isChecked());
        EXPECT_FALSE(ui.Panel1->isVisibleTo(frmSelectParams));
        QTest::mouseClick(ui.btnCancel, Qt::LeftButton);
    });
    btnParametersClick(form);
}

TEST_F(SelectParamsTest, CancelKeepsEverythingButSetAsDefaultStays)
{
    // A flag set beforehand, to show Cancel leaves the Selected flags alone.
    form.Parameters.Items(0).Selected = true;
    driver.WhenOpen([this] {
        TSelectParamsControls ui(frmSelectParams);
        // A second press while the dialog is open does nothing.
        TfrmSelectParams *open = frmSelectParams;
        // A second press while the dialog is open returns at once and keeps the same dialog.
        btnParametersClick(form);
        EXPECT_EQ(frmSelectParams, open);
        QTest::mouseClick(ui.sbtnSelectAll, Qt::LeftButton);
        EXPECT_EQ(ui.lboxDeselectedParams->count(), 0);
        // Set As Default writes at once and leaves the dialog open. After ">>" Available is empty,
        // so only Automatic is written.
        QTest::mouseClick(ui.btnSetAsDefault, Qt::LeftButton);
        EXPECT_TRUE(frmSelectParams->isVisible());
        QTest::mouseClick(ui.sbtnDeselectAll, Qt::LeftButton);
        // Cancel drops the "<<" made after Set As Default, along with the earlier ">>".
        QTest::mouseClick(ui.btnCancel, Qt::LeftButton);
    });
    btnParametersClick(form);

    EXPECT_EQ(frmSelectParams, nullptr);
    EXPECT_EQ(Names(form.Excluded), Strings({"SpO2", "ST-II"}));
    EXPECT_FALSE(form.AutomaticFlag);
    // Still -1, unlike the counts OK produces in the other tests, so nothing reached the engine.
    EXPECT_EQ(form.Engine().Shared.SelectedCount, -1);
    EXPECT_TRUE(form.Parameters.Items(0).Selected);
    EXPECT_FALSE(form.Parameters.Items(1).Selected);
    TSettings settings(HKEY_CURRENT_USER);
    EXPECT_TRUE(settings.RegValueExists("Automatic"));
    EXPECT_FALSE(settings.RegValueExists("Param0")); // nothing was excluded then
}

TEST_F(SelectParamsTest, OkWithNothingReceivedEmptiesTheExcludedList)
{
    // A form with no received parameters and one excluded one.
    TFakeCollectForm empty;
    empty.AddExcluded(5, "NBP");
    driver.WhenOpen([] {
        TSelectParamsControls ui(frmSelectParams);
        EXPECT_EQ(ui.lboxDeselectedParams->count(), 0);
        EXPECT_EQ(ui.lboxDefaultParams->count(), 0);
        QTest::mouseClick(ui.btnOK, Qt::LeftButton);
    });
    btnParametersClick(empty);
    // NBP was never received, so OK leaves the excluded list empty and nothing selected.
    EXPECT_TRUE(empty.Excluded.empty());
    EXPECT_EQ(empty.Engine().Shared.SelectedCount, 0);
}

TEST_F(SelectParamsTest, DoubleClickMovesAndPressShowsTheLongName)
{
    form.Parameters.Items(0).LongName = "Heart rate";
    driver.WhenOpen([] {
        TSelectParamsControls ui(frmSelectParams);
        QListWidget *chosen = ui.lboxDefaultParams;
        QListWidgetItem *hr = chosen->findItems("HR", Qt::MatchExactly).at(0);
        const QPoint at = chosen->visualItemRect(hr).center();
        // A single click on HR's row puts its long name, then a newline, at the start of the
        // list's tooltip.
        QTest::mouseClick(chosen->viewport(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(chosen->toolTip().startsWith("Heart rate\n"))
            << chosen->toolTip().toStdString();
        // A double-click moves HR across like "<", and it sorts before SpO2.
        QTest::mouseDClick(chosen->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(Rows(ui.lboxDeselectedParams), Strings({"HR", "SpO2"}));
        QTest::mouseClick(ui.btnOK, Qt::LeftButton);
    });
    btnParametersClick(form);
    EXPECT_EQ(Names(form.Excluded), Strings({"HR", "SpO2"}));
}

} // namespace
