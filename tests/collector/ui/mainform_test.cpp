// The main window: what each connection state shows, closing and hiding,
// the check list and its popup menu, the value grid.

#include "collector/model/PatientFile.h"
#include "collector/ui/ConnectAnimation.h"
#include "framework/utility/CodePage.h"
#include "framework/utility/Exception.h"
#include "mainform_fixture.h"
#include "platform/ApplicationException.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <QThread>
#include <iostream>
#include <ostream>
#include <string>
#include <utility>

namespace {

// Counts what a window does while it draws: paints, requests to paint,
// and the timers of the item views (their delayed layouts paint later).
class TDrawActivity : public QObject
{
public:
    // Installs the filter on the application object, so it sees the events of every object in the
    // process and not only one window. The destructor removes it again; Settle keeps this object
    // on its stack, so the filter goes when Settle returns.
    TDrawActivity() { QCoreApplication::instance()->installEventFilter(this); }
    ~TDrawActivity() override { QCoreApplication::instance()->removeEventFilter(this); }
    // Only observes: it counts paints, update requests and layout requests of any object, but
    // timer events only for item views, whose delayed layouts arrive as timers. It always returns
    // false, so every event still reaches its target.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Paint:
        case QEvent::UpdateRequest:
        case QEvent::LayoutRequest:
            ++Count;
            break;
        case QEvent::Timer:
            // Counting the timers of every object would make any running timer tick the count on
            // each turn, and Settle, which waits for a turn without a change, would then run to
            // its 30 s limit.
            if (qobject_cast<QAbstractItemView *>(watched))
                ++Count;
            break;
        default:
            break;
        }
        return false;
    }
    // Only ever grows; Settle compares it with the value it had before each turn.
    int Count = 0;
};

// The windows have drawn what the models changed: no paced draw is on its
// way, and the widgets have painted what the last one changed. A paint
// comes in a turn after the draw (the window's update request, an item
// view's delayed layout), so the turns go on until one passes in which
// nothing was drawn or asked to be, however slowly the machine runs them.
void Settle()
{
    // Asks each top-level main form whether a paced draw is still waiting, so it still works after
    // a test has replaced its form.
    const auto drawPending = [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (const auto *form = qobject_cast<TfrmCollectData *>(widget))
                if (form->DrawPending())
                    return true;
        return false;
    };
    // Made here so it counts only what happens while Settle runs.
    TDrawActivity activity;
    QElapsedTimer timer;
    timer.start();
    // Starts at -1, not 0, so the loop runs at least one turn even when nothing is pending and the
    // count is still 0.
    int before = -1;
    // The loop goes on while a paced draw waits or the last turn counted something. For example, a
    // draw in one turn raises the count, the following paint in the next turn raises it again, and
    // the loop ends only after a turn that adds nothing.
    while (timer.elapsed() < 30000 && (drawPending() || activity.Count != before)) {
        before = activity.Count;
        // While a draw waits, each pass processes events for up to 10 ms. Otherwise a single pass
        // takes whatever is queued.
        if (drawPending())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        else
            QCoreApplication::processEvents();
        // Delivers events posted during the pass, such as update requests, so their paints are
        // counted before the next comparison.
        QCoreApplication::sendPostedEvents();
    }
    // This fails only on a draw still waiting. A loop that ends at 30 s with the count still
    // moving and no draw waiting passes.
    ASSERT_FALSE(drawPending()) << "the window still has a draw on its way after 30 s";
}

} // namespace

// The cases run one after another on the same form, so each state is entered from the one before
// it, for example Collecting from Connected.
TEST_F(MainFormTest, EachStateShowsItsButtonsAnimationAndIcon)
{
    // The fields follow the order of the braces below. For Collecting, for instance: start
    // disabled and hidden, stop shown, hide and interval enabled, server select hidden, animating
    // at frame 3, tray icon active.
    struct Case
    {
        TCollectState state;
        bool startEnabled, startShown, stopShown, hideEnabled, intervalEnabled, serverShown;
        bool animating;
        int frame;
        bool iconActive;
    };
    // The log is switched on before the form starts, so the state texts checked at the end are
    // written to it.
    User().WriteRegBool("EnableLogfile", true);
    TfrmCollectData &form = StartForm();
    using enum TCollectState;
    for (const Case &c :
         {Case{Connected, true, true, false, false, true, true, false, 2, false},
          Case{Collecting, false, false, true, true, true, false, true, 3, true},
          Case{CollectingLinkLost, false, true, false, false, false, true, false, 1, false},
          Case{NotConnected, false, true, false, false, false, true, false, 1, false}}) {
        // Shows the state's number in any failure, so the failing case can be told apart.
        SCOPED_TRACE(static_cast<int>(c.state));
        form.SetState(c.state);
        EXPECT_EQ(form.GetState(), c.state);
        EXPECT_EQ(form.btnStart()->isEnabled(), c.startEnabled);
        EXPECT_EQ(!form.btnStart()->isHidden(), c.startShown);
        EXPECT_EQ(!form.btnStop()->isHidden(), c.stopShown);
        EXPECT_EQ(form.btnHide()->isEnabled(), c.hideEnabled);
        EXPECT_EQ(form.btnInterval()->isEnabled(), c.intervalEnabled);
        EXPECT_EQ(!form.btnServerSelect()->isHidden(), c.serverShown);
        EXPECT_EQ(form.Animate()->Active(), c.animating);
        EXPECT_EQ(form.Animate()->CurrentFrame(), c.frame);
        EXPECT_EQ(form.TaskbarIconControler1.Active(), c.iconActive);
        EXPECT_TRUE(form.isVisible());
    }
    // LogHas matches only the end of a line, so whatever comes before the text on that line does
    // not matter.
    EXPECT_TRUE(LogHas("Connected but not collecting"));
    EXPECT_TRUE(LogHas("Connected and collecting"));
}

TEST_F(MainFormTest, PatientCheckedByHandWhoseFolderCannotBeMadeIsLogged)
{
    User().WriteRegBool("EnableLogfile", true);
    TfrmCollectData &form = StartForm();
    // With a 300-character id the patient's folder name is too long for the file system, so making
    // the folder fails.
    const std::string id(300, '7');
    // From the check-list test, the first flag is the checked state and the second is whether the
    // row is enabled, so this row starts checked and enabled.
    form.Program().PatientItems.AddPatient(
        id + ", Anna Test", std::make_unique<TPatient>("Anna", "Test", id, "", -1, false), true,
        true);
    // The check handler still marks the patient checked although its folder could not be made.
    form.Program().PatientList->ClickCheck();
    EXPECT_TRUE(form.Program().PatientItems.Patient(1)->Checked);
    // Each line is searched for both texts anywhere in it. The id sits in the middle of the
    // message, so LogHas, which matches only endings, cannot find it.
    bool logged = false;
    for (const std::string &line : LogLines())
        logged = logged || (line.find("Patient " + id + " not stored: Cannot create folder") !=
                                std::string::npos &&
                            line.find("File name too long") != std::string::npos);
    EXPECT_TRUE(logged);
}

TEST_F(MainFormTest, CollectingPlaysFramesThreeToThirteenWithTheCollectingHint)
{
    TfrmCollectData &form = StartForm();
    // Start and stop frames and the tray hint are read right after the state change, without any
    // event processing.
    form.SetState(TCollectState::Collecting);
    EXPECT_EQ(form.Animate()->StartFrame(), 3);
    EXPECT_EQ(form.Animate()->StopFrame(), 13);
    EXPECT_EQ(form.TaskbarIconControler1.Hint(), "Collecting Central Station Data");
    // Parameters stay as the parser or timer left them.
    form.btnParameters()->setEnabled(true);
    form.SetState(TCollectState::Connected);
    EXPECT_TRUE(form.btnParameters()->isEnabled());
    form.SetState(TCollectState::NotConnected);
    EXPECT_FALSE(form.btnParameters()->isEnabled());
}

TEST_F(MainFormTest, EnteringStateZeroClearsTheGridAndDisablesPatients)
{
    TfrmCollectData &form = StartForm();
    form.Program().PatientItems.AddPatient(
        "1, A B", std::make_unique<TPatient>("A", "B", "1", "", -1, true), true, true);
    // The header puts the id "1" in cell (0,0) of the grid model.
    form.Program().Grid.ShowPatientHeader("1", "A", "B");
    form.SetState(TCollectState::Connected);
    // The grid widget takes model changes only on a paced draw, so each check waits for it.
    Settle();
    EXPECT_EQ(form.StringGrid1()->item(0, 0)->text(), "1");
    form.SetState(TCollectState::CollectingLinkLost);
    Settle();
    // After CollectingLinkLost the cell is empty, and row 1 is neither enabled in the model nor
    // checkable in the widget.
    EXPECT_EQ(form.StringGrid1()->item(0, 0)->text(), "");
    EXPECT_FALSE(form.Program().PatientItems.ItemEnabled(1));
    EXPECT_FALSE(form.CBListPatients()->item(1)->flags() & Qt::ItemIsUserCheckable);
}

TEST_F(MainFormTest, AStateChangeIsReportedOnceAndAFailedReportKeepsTheState)
{
    // With an empty argument list the fake automation server is created, which the assertion below
    // requires; the fixture's default list gives no such guarantee.
    TfrmCollectData &form = StartForm({});
    ASSERT_NE(Automation, nullptr);
    // The calls from start-up are dropped, so only the state changes below are compared.
    AutomationCalls.clear();
    // Trace: Connected twice gives a single "NotifyState 0 1", because a repeated state is not
    // reported. Collecting gives 2, CollectingLinkLost gives 2 again, and NotConnected gives 1.
    form.SetState(TCollectState::Connected);
    form.SetState(TCollectState::Connected);
    form.SetState(TCollectState::Collecting);
    form.SetState(TCollectState::CollectingLinkLost);
    form.SetState(TCollectState::NotConnected);
    EXPECT_EQ(AutomationCalls, (std::vector<std::string>{"NotifyState 0 1", "NotifyState 0 2",
                                                         "NotifyState 0 2", "NotifyState 0 1"}));
    // Zeroed so the test can see that the failed report below does not set it.
    form.Engine().Shared.LastFrameTime = 0;
    // From now on the fake's NotifyState throws EOleSysError instead of recording.
    Automation->Fail = true;
    form.SetState(TCollectState::Collecting);
    // The failed report leaves the state, NotConnected, in place, yet the widgets already show
    // Collecting with its stop button, and the clock's automation flag is set.
    EXPECT_EQ(form.GetState(), TCollectState::NotConnected);
    EXPECT_DOUBLE_EQ(form.Engine().Shared.LastFrameTime, 0);
    // The window already shows the state.
    EXPECT_FALSE(form.btnStop()->isHidden());
    EXPECT_TRUE(form.Engine().Clock.AutomationFlag);
}

TEST_F(MainFormTest, ClosingAsksAndNoKeepsTheFormWithItsTimer)
{
    User().WriteRegBool("EnableLogfile", true);
    TfrmCollectData &form = StartForm();
    QSignalSpy closed(&form, &TfrmCollectData::Closed);
    Answer = false;
    bool timerWhileAsked = true;
    // Keeps the fixture's recorder and wraps it, so the test can also note whether Timer1 runs
    // while the question is open.
    const auto ask = form.AskYesNo;
    form.AskYesNo = [&](const QString &question) {
        timerWhileAsked = form.Program().Timer1.isActive();
        return ask(question);
    };
    // A refused close returns false. The timer is stopped while the question is open and running
    // again afterwards.
    EXPECT_FALSE(form.close());
    EXPECT_EQ(Questions, std::vector<std::string>{"Do you really want to close"});
    EXPECT_FALSE(timerWhileAsked);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.Program().Timer1.isActive());
    EXPECT_EQ(closed.count(), 0);

    // A yes closes the form, emits Closed exactly once and writes the closing line to the log.
    Answer = true;
    EXPECT_TRUE(form.close());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(LogHas("Closing application ..."));
}

TEST_F(MainFormTest, AHiddenFormAndTheShutDownNoticeCloseWithoutAsking)
{
    {
        // Each block starts a new form; MakeForm drops the one before, so the second block works
        // on a fresh form.
        TfrmCollectData &form = StartForm();
        form.hide();
        // A hidden form closes without a question.
        EXPECT_TRUE(form.close());
    }
    {
        TfrmCollectData &form = StartForm();
        // The notice hides the form, and no question is asked in either block.
        form.ShutdownNotice();
        EXPECT_FALSE(form.isVisible());
    }
    EXPECT_TRUE(Questions.empty());
}

TEST_F(MainFormTest, WithoutATrayHidingMinimisesAndStillCountsAsHidden)
{
    // The case exists only for desktops without a tray; with a tray, hiding takes another path.
    if (TTaskbarIconControler::IsTrayAvailable())
        GTEST_SKIP() << "this desktop has a tray";
    TfrmCollectData &form = StartForm();
    form.SetState(TCollectState::Collecting);
    // Without a tray, hiding minimises the window: it stays visible to Qt but FormVisible reports
    // it hidden, and the animation stops at frame 1.
    form.btnHide()->click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.isMinimized());
    EXPECT_FALSE(form.FormVisible());
    EXPECT_EQ(form.Animate()->CurrentFrame(), 1);
    EXPECT_FALSE(form.Animate()->Active());

    // A tray click restores it, so it is no longer minimised.
    form.TaskbarIconControler1Click();
    EXPECT_TRUE(form.FormVisible());
    EXPECT_FALSE(form.isMinimized());

    // Hidden once more, it closes without a question, like the hidden-form case.
    form.btnHide()->click();
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(Questions.empty());
}

TEST_F(MainFormTest, CollectingFromTheCentralStationOnlyHidesEvenAfterTheNotice)
{
    // A listener of the test's own, not the fixture's Station. Connecting the form's
    // central-station socket to it makes the collecting come from a central station.
    QTcpServer station;
    ASSERT_TRUE(station.listen(QHostAddress::LocalHost));
    TfrmCollectData &form = StartForm();
    form.Engine().DataSource.CentralStationSocket().connectToHost(QHostAddress::LocalHost,
                                                                  station.serverPort());
    ASSERT_TRUE(form.Engine().DataSource.CentralStationSocket().waitForConnected(5000));
    form.SetState(TCollectState::Collecting);
    TrayCalls.clear();

    // The notice allows the close but only hides the window and keeps the tray icon. No question
    // is asked.
    form.ShutdownNotice();
    EXPECT_TRUE(form.Program().CloseAllowed);
    EXPECT_FALSE(form.FormVisible());
    EXPECT_TRUE(form.TaskbarIconControler1.Active());
    EXPECT_TRUE(Questions.empty());
    // Once hidden, the next request closes.
    EXPECT_TRUE(form.close());
    EXPECT_EQ(form.Engine().DataSource.CentralStationSocket().state(),
              QAbstractSocket::UnconnectedState);
}

TEST_F(MainFormTest, CollectingFromADataProductComputerAsks)
{
    // No station socket is connected here, so collecting counts as data-product collecting, and
    // closing asks; a no keeps the form shown.
    TfrmCollectData &form = StartForm();
    form.SetState(TCollectState::Collecting);
    Answer = false;
    EXPECT_FALSE(form.close());
    EXPECT_EQ(Questions.size(), 1u);
    EXPECT_TRUE(form.FormVisible());
}

TEST_F(MainFormTest, TheCloseButtonAsksThenPostsTheClose)
{
    TfrmCollectData &form = StartForm();
    QSignalSpy closed(&form, &TfrmCollectData::Closed);
    Answer = true;
    // With a yes the close is allowed at once, but Closed is not emitted until the event loop runs
    // the posted close. The wait allows up to 30 s for that.
    form.BitBtnCloseClick();
    EXPECT_TRUE(form.Program().CloseAllowed);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(WaitFor([&closed] { return closed.count() > 0; }, 30000));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(Questions.size(), 1u);
}

TEST_F(MainFormTest, TheLogCheckBoxWritesItsSettingAndItsLastLine)
{
    TfrmCollectData &form = StartForm();
    // Each change of the box is written to the model, to the user's setting and to the log.
    // Unchecking writes false rather than removing the value, and it still logs its own line.
    form.cbLogFile()->setChecked(true);
    EXPECT_TRUE(form.Program().Log.EnableLogfile);
    EXPECT_TRUE(User().ReadRegBool("EnableLogfile"));
    EXPECT_TRUE(LogHas("Log file enabled"));
    form.cbLogFile()->setChecked(false);
    EXPECT_FALSE(form.Program().Log.EnableLogfile);
    EXPECT_TRUE(User().RegValueExists("EnableLogfile"));
    EXPECT_FALSE(User().ReadRegBool("EnableLogfile"));
    EXPECT_TRUE(LogHas("Log file disabled"));
}

TEST_F(MainFormTest, ExceptionsShowInTheStatusLineAndTheLog)
{
    User().WriteRegBool("EnableLogfile", true);
    TfrmCollectData &form = StartForm();
    // The exception text goes to the status label and to the log.
    form.ApplicationException("Exception: something failed");
    EXPECT_EQ(form.LabelConnected()->text(), "Exception: something failed");
    EXPECT_TRUE(LogHas("Exception: something failed"));

    // A warning also gives the label a yellow background.
    form.ShowStatusMessage("Expected lifetick is missing", TStatusKind::Warning);
    EXPECT_EQ(form.LabelConnected()->text(), "Expected lifetick is missing");
    EXPECT_EQ(form.LabelConnected()->palette().color(QPalette::Window), QColor(Qt::yellow));

    // The suffix goes after the caption, whose text up to that point ends in ")".
    form.SetWindowCaption(" - suffix");
    EXPECT_TRUE(form.windowTitle().endsWith(") - suffix"));
}

TEST_F(MainFormTest, CheckListShowsDisabledPatientsGreyedAndUncheckable)
{
    TfrmCollectData &form = StartForm();
    // Row 1 is enabled and unchecked; row 2 is checked but disabled. Row 0 is an extra row that is
    // neither selectable nor checkable.
    form.Program().PatientItems.AddPatient(
        "1, On Line", std::make_unique<TPatient>("On", "Line", "1", "", -1, false), false, true);
    form.Program().PatientItems.AddPatient(
        "2, Off Line", std::make_unique<TPatient>("Off", "Line", "2", "", -1, true), true, false);
    Settle();
    QListWidget &list = *form.CBListPatients();
    ASSERT_EQ(list.count(), 3);
    EXPECT_FALSE(list.item(0)->flags() & Qt::ItemIsSelectable);
    EXPECT_FALSE(list.item(0)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(list.item(1)->flags() & Qt::ItemIsUserCheckable);
    // A disabled row stays selectable and checked, but cannot be checked by hand and is drawn in
    // another colour.
    EXPECT_FALSE(list.item(2)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(list.item(2)->flags() & Qt::ItemIsSelectable);
    EXPECT_EQ(list.item(2)->checkState(), Qt::Checked);
    EXPECT_NE(list.item(2)->foreground().color(), list.item(1)->foreground().color());

    // The popup menu belongs to the list while a disabled item is selected.
    list.setCurrentRow(1);
    // While the enabled row is current the list has no popup menu.
    EXPECT_EQ(list.contextMenuPolicy(), Qt::PreventContextMenu);
    // Selecting the disabled row moves the model's index with it and turns on the custom popup
    // menu, whose first action is Delete.
    list.setCurrentRow(2);
    EXPECT_EQ(form.Program().PatientItems.ItemIndex(), 2);
    EXPECT_EQ(list.contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(form.PopupMenuCBList()->actions().value(0)->text(), "Delete");
}

TEST_F(MainFormTest, DeleteRemovesOnlyADisabledItemAndRewritesTheList)
{
    TfrmCollectData &form = StartForm();
    // Both patients are unchecked; only the second, in row 2, is disabled.
    form.Program().PatientItems.AddPatient(
        "1, On Line", std::make_unique<TPatient>("On", "Line", "1", "", -1, false), false, true);
    form.Program().PatientItems.AddPatient(
        "2, Off Line", std::make_unique<TPatient>("Off", "Line", "2", "", -1, false), false, false);
    Settle();
    QListWidget &list = *form.CBListPatients();
    list.setCurrentRow(1);
    // Delete on the enabled row 1 changes nothing: the list keeps 3 rows and Patient2 stays in the
    // settings.
    form.DeleteAction()->trigger();
    Settle();
    EXPECT_EQ(list.count(), 3);
    EXPECT_TRUE(User().RegValueExists("Patient2"));

    list.setCurrentRow(2);
    // Delete on the disabled row removes it, and the settings are rewritten from the rows that are
    // left: Patient1 remains and Patient2 is gone. With the row gone, the popup menu is off again.
    form.DeleteAction()->trigger();
    Settle();
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(1)->text(), "1, On Line");
    EXPECT_TRUE(User().RegValueExists("Patient1"));
    EXPECT_FALSE(User().RegValueExists("Patient2"));
    EXPECT_EQ(list.contextMenuPolicy(), Qt::PreventContextMenu);
}

TEST_F(MainFormTest, CheckingAPatientMakesItsFolderAndPatientFile)
{
    TfrmCollectData &form = StartForm();
    form.Program().PatientItems.AddPatient(
        "77, Anna Test", std::make_unique<TPatient>("Anna", "Test", "77", "", -1, false), false,
        true);
    Settle();
    QListWidget &list = *form.CBListPatients();
    // Checking the widget's row reaches both the model and the patient, makes DATA/77/ under the
    // data-product folder with a patient file in it, and opens the new-patient window.
    list.item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(form.Program().PatientItems.Checked(1));
    EXPECT_TRUE(form.Program().PatientItems.Patient(1)->Checked);
    const std::string folder = DataProduct + "DATA/77/";
    EXPECT_TRUE(PatientFileExists(folder));
    EXPECT_TRUE(NewPatient->isVisible());
    // The saved entry starts with first name, last name and id, separated by "^", and ends in '1'
    // here.
    EXPECT_TRUE(User().ReadRegString("Patient1").find("Anna^Test^77^") == 0);
    EXPECT_EQ(User().ReadRegString("Patient1").back(), '1');
}

TEST_F(MainFormTest, GridFollowsTheModelAndTheWindowSize)
{
    TfrmCollectData &form = StartForm();
    form.resize(879, 728);
    Settle();
    QTableWidget &grid = *form.StringGrid1();
    // 879 / 202 columns, (728 - 3 - 192 - 177) / 26 rows.
    EXPECT_EQ(grid.columnCount(), 4);
    EXPECT_EQ(grid.rowCount(), 13);
    form.Program().Grid.ShowPatientHeader("123", "Anna", "Test");
    form.Program().Grid.AddGridValue("HR = 80 bpm");
    form.Program().Grid.UpdateGridValue("HR =", "HR = 81 bpm");
    Settle();
    EXPECT_EQ(grid.item(0, 0)->text(), "123");
    EXPECT_EQ(grid.item(0, 2)->text(), "Test");
    EXPECT_EQ(grid.item(1, 0)->text(), "HR = 81 bpm");
    EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);

    // At 500 pixels, 500 / 202 leaves 2 columns, and the last header cell, (0,1), shows the
    // more-values mark instead of a value.
    form.resize(500, 728);
    Settle();
    EXPECT_EQ(grid.columnCount(), 2);
    EXPECT_EQ(grid.item(0, 1)->text(), "More values >>");

    // A double click on the grid hides the list, a second shows it again.
    const QPoint centre = grid.viewport()->rect().center();
    // The same synthetic double click is sent straight to the viewport twice and handled at once,
    // with no turn of the event loop between.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, centre, grid.viewport()->mapToGlobal(centre),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid.viewport(), &dbl);
    // The first double click collapses the list to height 0, so the grid gains its rows: (728 - 3
    // - 0 - 177) / 26 = 21.
    EXPECT_EQ(form.ListHeight(), 0);
    EXPECT_EQ(form.Splitter1()->sizes().value(0), 0);
    EXPECT_EQ(grid.rowCount(), (728 - 3 - 0 - 177) / 26);
    // The second double click restores the list's 192 pixels and the grid's 13 rows.
    QCoreApplication::sendEvent(grid.viewport(), &dbl);
    EXPECT_EQ(form.ListHeight(), 192);
    EXPECT_EQ(grid.rowCount(), 13);
}

// A message clears the grid and fills it again: the widget takes only what
// differs once the turn of the event loop is over.
TEST_F(MainFormTest, TheGridWidgetTakesOnlyWhatDiffersAtTheEndOfATurn)
{
    TfrmCollectData &form = StartForm();
    form.resize(879, 728);
    Settle();
    QTableWidget &grid = *form.StringGrid1();
    // Each message empties the grid model and fills it again, so every cell is rewritten even when
    // its value is the same.
    const auto message = [&](const std::string &hr) {
        form.Program().Grid.ClearGrid();
        form.Program().Grid.ShowPatientHeader("123", "Anna", "Test");
        form.Program().Grid.UpdateGridValue("HR =", "HR = " + hr + " bpm");
        form.Program().Grid.UpdateGridValue("SpO2 =", "SpO2 = 97 %");
    };
    message("80");
    Settle();
    // The connection ends when this object goes out of scope.
    QObject counting;
    int changes = 0;
    QObject::connect(grid.model(), &QAbstractItemModel::dataChanged, &counting,
                     [&changes] { ++changes; });
    message("80");
    Settle();
    EXPECT_EQ(changes, 0) << "the same values again";
    message("81");
    Settle();
    // Of all the cells rewritten, only the one pulse cell that changed reaches the widget, as a
    // single dataChanged.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(grid.item(0, 2)->text(), "Test");
    EXPECT_EQ(grid.item(1, 0)->text(), "HR = 81 bpm");
    EXPECT_EQ(grid.item(2, 0)->text(), "SpO2 = 97 %");
}

// A frame of the central station: one patient, one pulse value.
std::string PulseMessage(const std::string &id, const std::string &name, int pulse)
{
    // Builds one frame: the id and name go into the PID segment and the pulse, in bpm, into the
    // OBX segment, with the segments separated by carriage returns. The last bytes are the frame
    // end that the hidden-window test sends on its own.
    return "\x0B"
           "MSH|^~\\&|||||||ORU|20260315120004|P|2.3\r"
           "PID|||" +
           id + "||" + name +
           "\r"
           "OBR|||||||20260315120004\r"
           "OBX||NM|44^PULSE^SDN|0|" +
           std::to_string(pulse) +
           "|bpm\r"
           "\x1C\r";
}

// The paint events of a widget and the area they cover.
class TPaintCounter : public QObject
{
public:
    // Watches only the widget it is given, usually a viewport, so paints of other widgets do not
    // count.
    explicit TPaintCounter(QWidget &widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++Paints;
            // The type check above makes this event a QPaintEvent. Its region is added to Area, so
            // the test can check that nothing outside one cell was painted.
            const QRegion region = static_cast<QPaintEvent *>(event)->region();
            Area += region;
            const QRect box = region.boundingRect();
            Regions += " (" + std::to_string(box.x()) + "," + std::to_string(box.y()) + " " +
                       std::to_string(box.width()) + "x" + std::to_string(box.height()) + ")";
        }
        return false;
    }
    int Paints = 0;
    QRegion Area;
    // Each paint's bounding box, for a failure's message.
    std::string Regions;
};

// Changes of a widget's items, whether drawn or not.
struct TItemChanges
{
    // Counts model signals, not paints, so it also sees changes that are never drawn. Tying each
    // connection to the member context ends it together with this struct, before the captured this
    // pointer dangles.
    explicit TItemChanges(QAbstractItemModel &model)
    {
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &context, [this] { ++Count; });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context, [this] { ++Count; });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &context, [this] { ++Count; });
    }
    QObject context;
    int Count = 0;
};

// A loaded machine: the draw that is held up.
struct TDrawStall
{
    // Gives the instantiated tests their names and is what PrintTo prints.
    const char *Name;
    bool FirstDraw;  // the draw of the first messages
    bool BurstsDraw; // the draw of the burst
};

// Lets gtest print the parameter by its name instead of its bytes.
void PrintTo(const TDrawStall &stall, std::ostream *out)
{
    *out << stall.Name;
}

// Adds the draw-stall parameter to the main-form fixture.
class MainFormBurstTest : public MainFormTest, public ::testing::WithParamInterface<TDrawStall>
{
};

// Messages of a burst arrive within one turn of the event loop: the window
// draws once after it, only the list row and the grid cell that changed.
// However long a draw takes, its paints are its own: a paint a draw asked
// for never falls into the count of the next.
TEST_P(MainFormBurstTest, ABurstOfMessagesIsDrawnOnceWhereItChanged)
{
    const std::string stamp = DateTimeToHL7(NowDateTime());
    // A patient saved with the current time, so it is restored into the list when the form starts.
    User().WriteRegString("Patient1", "Bo^Back^12^" + stamp + "^0");
    TfrmCollectData &form = StartForm();
    // Timer1 is stopped so its ticks cannot add work or paints to the turns being counted.
    form.Program().Timer1.stop();
    form.resize(879, 728);
    QListWidget &list = *form.CBListPatients();
    QTableWidget &grid = *form.StringGrid1();
    // Longer than a turn of the event loop and than a short settling time.
    bool stall = GetParam().FirstDraw;
    const auto hold = [&stall] {
        if (std::exchange(stall, false))
            QThread::msleep(60);
    };
    QObject context;
    // Both the insert and the data-change signals are hooked, and whichever comes first takes the
    // stall.
    QObject::connect(list.model(), &QAbstractItemModel::rowsInserted, &context, hold);
    QObject::connect(list.model(), &QAbstractItemModel::dataChanged, &context, hold);
    TDataSource &source = form.Engine().DataSource;
    // Patients 11 and 13 join the restored 12: with the extra row 0, that makes 4 rows, and 12 in
    // row 1 is still uncheckable.
    for (const char *id : {"11", "13"})
        source.CentralStationReceived(PulseMessage(id, "Anna Test", 80));
    Settle();
    ASSERT_EQ(list.count(), 4);
    ASSERT_EQ(list.item(1)->text(), "12, Bo Back");
    ASSERT_FALSE(list.item(1)->flags() & Qt::ItemIsUserCheckable);

    // The counters are installed after the first draw has settled, so they count only the burst.
    TPaintCounter listPaints(*list.viewport());
    TPaintCounter gridPaints(*grid.viewport());
    // Re-arms the stall, this time for the burst's draw.
    stall = GetParam().BurstsDraw;
    // Patient 12, restored from the settings, is heard again: its row is
    // enabled; the last message changes the pulse of 13 alone.
    for (int round = 0; round < 3; ++round)
        for (const char *id : {"11", "12", "13"})
            source.CentralStationReceived(PulseMessage(id, "Anna Test", 80 + round));
    Settle();
    // All 9 messages give a single paint in each viewport: in the list only row 1, which became
    // enabled, and in the grid only cell (1,0), where 13's pulse went from 80 to 82.
    EXPECT_EQ(listPaints.Paints, 1) << listPaints.Regions;
    EXPECT_TRUE(listPaints.Area.subtracted(list.visualItemRect(list.item(1))).isEmpty())
        << "only the row enabled is drawn:" << listPaints.Regions;
    EXPECT_EQ(gridPaints.Paints, 1) << gridPaints.Regions;
    EXPECT_TRUE(gridPaints.Area.subtracted(grid.visualItemRect(grid.item(1, 0))).isEmpty())
        << "only the pulse is drawn:" << gridPaints.Regions;
    EXPECT_TRUE(list.item(1)->flags() & Qt::ItemIsUserCheckable);
    // The grid shows the patient of the last message, 13.
    EXPECT_EQ(grid.item(0, 0)->text(), "13");
    EXPECT_EQ(grid.item(1, 0)->text(), "PULSE = 82 bpm");

    // The same messages again change nothing on the screen.
    for (const char *id : {"11", "12", "13"})
        source.CentralStationReceived(PulseMessage(id, "Anna Test", 82));
    Settle();
    EXPECT_EQ(listPaints.Paints, 1) << listPaints.Regions;
    EXPECT_EQ(gridPaints.Paints, 1) << gridPaints.Regions;
}

// One run per stall; the lambda turns each parameter's Name into its test name.
INSTANTIATE_TEST_SUITE_P(Stalls, MainFormBurstTest,
                         ::testing::Values(TDrawStall{"AsItRuns", false, false},
                                           TDrawStall{"FirstDrawHeldUp", true, false},
                                           TDrawStall{"BurstsDrawHeldUp", false, true}),
                         [](const ::testing::TestParamInfo<TDrawStall> &info) {
                             return std::string(info.param.Name);
                         });

// Messages every few milliseconds, each read in a turn of its own: the
// window is drawn at a person's pace, not at every turn, and ends with the
// picture a window that drew the whole burst at once shows. A click is drawn
// at once.
TEST_F(MainFormTest, ABurstOverManyTurnsIsDrawnAtAPersonsPace)
{
    // Message n goes to patient 11, 12 or 13 in turn, with pulse 60 + n.
    const auto message = [](int n) {
        return PulseMessage(std::to_string(11 + n % 3), "Anna Test", 60 + n);
    };
    constexpr int Messages = 120;
    // Returns a pointer because it is called twice, and each call makes a fresh form.
    const auto start = [this] {
        TfrmCollectData &form = StartForm();
        form.Program().Timer1.stop();
        form.resize(879, 728);
        Settle();
        return &form;
    };

    TfrmCollectData *form = start();
    QTableWidget &grid = *form->StringGrid1();
    TPaintCounter gridPaints(*grid.viewport());
    QElapsedTimer burst;
    burst.start();
    // After each message the loop processes events for at least 10 ms, so each message is read in
    // a turn of its own.
    for (int n = 0; n < Messages; ++n) {
        form->Engine().DataSource.CentralStationReceived(message(n));
        QElapsedTimer turn;
        turn.start();
        while (turn.elapsed() < 10)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const qint64 took = burst.elapsed();
    Settle();
    // Allows one paint per draw period of the burst plus two. For example, if the burst took 1250
    // ms and the period were 100 ms, at most 14 paints would pass.
    const int most = static_cast<int>(took / TfrmCollectData::DrawPeriodMs) + 2;
    EXPECT_LE(gridPaints.Paints, most) << "over " << took << " ms";
    // At least 2, so the grid was also drawn while the burst went on and not only at its end.
    EXPECT_GE(gridPaints.Paints, 2) << "drawn while it goes on, too";
    // Kept to compare with the single-turn run below.
    const QImage paced = form->grab().toImage();

    // After a quiet period a message is drawn at once, the next one waits
    // its period; a click on a patient is drawn at once.
    // The quiet period is time itself: at least a draw period.
    QTest::qWait(TfrmCollectData::DrawPeriodMs);
    // After a quiet period the first message is drawn in the same turn, so no draw is left
    // waiting.
    form->Engine().DataSource.CentralStationReceived(message(Messages));
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->DrawPending());
    QElapsedTimer sinceDraw;
    sinceDraw.start();
    // A message right after a draw waits for its period.
    form->Engine().DataSource.CentralStationReceived(message(Messages + 1));
    QCoreApplication::processEvents();
    // Unless the machine stood still for a period meanwhile: then the
    // message is due, and drawn.
    if (sinceDraw.elapsed() < TfrmCollectData::DrawPeriodMs) {
        ASSERT_TRUE(form->DrawPending());
    }
    QListWidget &list = *form->CBListPatients();
    const QRect row = list.visualItemRect(list.item(2));
    // A click on row 2 is drawn at once: no draw waits and the row is current.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row.center());
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->DrawPending());
    EXPECT_EQ(list.currentRow(), 2);

    // The same messages in one turn, drawn once at its end. The new-patient
    // window goes before the folders it shows.
    NewPatient.reset();
    // The new-patient window is dropped first, as MakeForm does, since it uses the form's folders.
    Form.reset();
    form = start();
    // All 120 messages in one turn, without processing events between them; the comparison below
    // expects the same picture as the paced run.
    for (int n = 0; n < Messages; ++n)
        form->Engine().DataSource.CentralStationReceived(message(n));
    Settle();
    EXPECT_EQ(form->grab().toImage(), paced) << "the same picture";
}

// Hidden, the window's widgets are not touched; shown again, they show
// what the list and the grid hold.
TEST_F(MainFormTest, AHiddenWindowDrawsNothingAndIsUpToDateWhenShown)
{
    TfrmCollectData &form = StartForm();
    form.Program().Timer1.stop();
    TDataSource &source = form.Engine().DataSource;
    source.CentralStationReceived(PulseMessage("11", "Anna Test", 80));
    Settle();
    QListWidget &list = *form.CBListPatients();
    QTableWidget &grid = *form.StringGrid1();
    ASSERT_EQ(list.count(), 2);

    // The change counters are made after hiding, so they see only what reaches the widgets while
    // hidden.
    form.HideForm();
    ASSERT_FALSE(form.FormVisible());
    TItemChanges listChanges(*list.model());
    TItemChanges gridChanges(*grid.model());
    // Each round updates patient 11 and adds a new patient whose id is the pulse, so 81 to 89 make
    // 9 new rows in the model.
    for (int pulse = 81; pulse < 90; ++pulse) {
        source.CentralStationReceived(PulseMessage("11", "Anna Test", pulse));
        source.CentralStationReceived(PulseMessage(std::to_string(pulse), "New One", pulse));
        Settle();
    }
    // A frame end without start: the start-position counter's label.
    QLabel &startPos = *form.findChild<QLabel *>("lblStartPos");
    const QString startPosBefore = startPos.text();
    // The lone frame end changes the start-position counter, but the label does not follow while
    // the window is hidden.
    source.CentralStationReceived("\r\x1c\r");
    // Resizing and checking in the model reach no widget while hidden either.
    form.resize(600, 500);
    form.Program().PatientItems.SetChecked(1, true);
    Settle();
    EXPECT_EQ(listChanges.Count, 0);
    EXPECT_EQ(gridChanges.Count, 0);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(startPos.text(), startPosBefore);

    // Shown again, the widgets are rebuilt from the models: 11 rows (2 + 9) with row 10 for 89,
    // row 1 checked, the grid showing patient 89, and the counter's label updated.
    form.TaskbarIconControler1Click();
    ASSERT_TRUE(form.FormVisible());
    ASSERT_EQ(list.count(), form.Program().PatientItems.Count());
    for (int i = 0; i < list.count(); ++i)
        EXPECT_EQ(list.item(i)->text().toStdString(), form.Program().PatientItems.ItemText(i));
    EXPECT_EQ(list.item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(list.item(10)->text(), "89, New One");
    ASSERT_EQ(grid.rowCount(), form.Program().Grid.RowCount());
    ASSERT_EQ(grid.columnCount(), form.Program().Grid.ColCount());
    EXPECT_EQ(grid.item(0, 0)->text(), "89");
    EXPECT_EQ(grid.item(1, 0)->text(), "PULSE = 89 bpm");
    EXPECT_EQ(startPos.text(), "StartPosExitCount = 1");
    // The label nothing shows has its text when asked for.
    EXPECT_EQ(form.lblStopPos()->text().toStdString(),
              "StopPosExitCount = " + std::to_string(source.Framer().StopPosExitCount()));
}

// The widest texts of the simulator's messages, and the bold mark of the
// header row, are drawn whole in their 200-pixel columns: a text wider than
// its cell less the grid line is cut off with "...".
TEST_F(MainFormTest, GridTextsFitTheirColumns)
{
    TfrmCollectData &form = StartForm();
    QTableWidget &grid = *form.StringGrid1();
    const QAbstractItemView &view = grid;
    // A shown grid line takes one pixel of each cell, so it is added to the text's width.
    const int gridLine = grid.showGrid() ? 1 : 0;
    ASSERT_GE(grid.columnCount(), 4);
    // The width a cell's text needs: the view's size hint plus the grid line, compared with the
    // column width.
    const auto widthOf = [&](int row, int col) {
        return view.sizeHintForIndex(grid.model()->index(row, col)).width() + gridLine;
    };
    // The texts are Cp1252 bytes, so the grid's text is compared with their conversion through
    // Cp1252ToQString.
    for (const char *text : {"UVP S = 126.7 mmHg", "P5 D = 100.0 mmHg", "P5 S = 200.0 mmHg",
                             "UVPs = 195.0 mmHg", "NBP S = 116 mmHg", "Weight = 155.0 kg",
                             "Tblood = 37.0 \xB0"
                             "C",
                             "Patm = 870 mbar", "C.O. = 5.8 l/min"}) {
        // Each text is put alone into cell (1,0), the first value cell, of an empty grid.
        form.Program().Grid.ClearGrid();
        form.Program().Grid.AddGridValue(text);
        Settle();
        ASSERT_EQ(grid.item(1, 0)->text(), Cp1252ToQString(text));
        EXPECT_EQ(grid.columnWidth(0), 200);
        EXPECT_LE(widthOf(1, 0), grid.columnWidth(0)) << text;
    }
    // Fills all 4 cells of the header row, including the more-values mark, for the same width
    // check.
    form.Program().Grid.ShowPatientHeader("990001", "Tess", "Nova");
    form.Program().Grid.ShowMoreValuesMark(true);
    Settle();
    for (int col = 0; col < 4; ++col)
        EXPECT_LE(widthOf(0, col), grid.columnWidth(col))
            << grid.item(0, col)->text().toStdString();
}

TEST_F(MainFormTest, WhatEscapesAHandlerReachesTheStatusLine)
{
    User().WriteRegBool("EnableLogfile", true);
    TfrmCollectData &form = StartForm();
    try {
        // Run inside a catch block, HandleApplicationException sends the exception being handled
        // to the form's status line and to its log.
        throw Exception("Exception: from a handler");
    } catch (...) {
        HandleApplicationException();
    }
    EXPECT_EQ(form.LabelConnected()->text(), "Exception: from a handler");
    EXPECT_TRUE(LogHas("Exception: from a handler"));
}

TEST_F(MainFormTest, TheClientListsHintIsTheSelectedLineAndNoNetworkShowsAnEmptyMessage)
{
    TfrmCollectData &form = StartForm();
    auto *list = form.findChild<QListWidget *>("ListBoxConnectedClients");
    ASSERT_NE(list, nullptr);
    // Emitted straight from the test, as if the relay server had reported two clients. The list is
    // visible once it has clients.
    emit form.Engine().RelayServer.ConnectedClientsChanged(
        {"ward-a (10.0.0.5)", "ward-b (10.0.0.6)"});
    ASSERT_TRUE(list->isVisible());
    // The hint follows the current line, whether it is chosen by the mouse or by the keyboard.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(list->toolTip(), "ward-b (10.0.0.6)");
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->toolTip(), "ward-a (10.0.0.5)");
    // A rebuilt list selects nothing: the hint stays.
    emit form.Engine().RelayServer.ConnectedClientsChanged({"ward-c (10.0.0.7)"});
    EXPECT_EQ(list->toolTip(), "ward-a (10.0.0.5)");

    QLabel *label = form.lblNoNetwork();
    label->show();
    // A right click shows nothing; a left click shows one message with empty text.
    QTest::mouseClick(label, Qt::RightButton);
    EXPECT_TRUE(Messages.empty());
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(Messages, std::vector<std::string>{""});
}

// The animation paints its own background: where its clip is transparent,
// and when it has no clip, the panel's colour shows as before.
TEST(ConnectAnimationTest, ShowsThePanelWhereTheClipIsTransparent)
{
    const QColor panelColour(10, 140, 200);
    const struct
    {
        const char *clip;
        int frame;
    } cases[] = {{"", 0}, {"CONNECT", 1}, {"CONNECT", 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.clip) + " " + std::to_string(c.frame));
        QWidget panel;
        QPalette palette = panel.palette();
        palette.setColor(QPalette::Window, panelColour);
        panel.setPalette(palette);
        panel.setAutoFillBackground(true);
        panel.resize(300, 80);
        // Created with the panel as parent, so it is deleted with the panel at the end of each
        // pass.
        auto *animate = new TAnimate(&panel); // the panel owns it
        animate->setGeometry(10, 10, 272, 60);
        animate->SetResName(c.clip);
        // A frame of 0 means ShowFrame is not called at all.
        if (c.frame > 0)
            animate->ShowFrame(c.frame);
        const QImage image = panel.grab().toImage();
        // Left of the first computer and right of the second: never drawn.
        EXPECT_EQ(image.pixelColor(10 + 1, 10 + 1), panelColour);
        EXPECT_EQ(image.pixelColor(10 + 270, 10 + 58), panelColour);
    }
}
