#pragma once

#include "collector/program/CollectProgram.h"
#include "framework/components/ExtMonReadReg.h"
#include "framework/components/FileVersionScanner.h"
#include "framework/components/OnlyOne.h"
#include "framework/components/TaskbarIcon.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QMessageBox;

namespace Ui {
class TfrmCollectData;
}
class QAction;
class QCheckBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QSplitter;
class QTableWidget;
class QFrame;
class TAnimate;

// The collector's main window: the view of the program object, which holds
// the collector's whole state for the run (settings, log, lists, grid data,
// engine, main timer). Its handlers are the program's entry points; the
// widgets mirror the program's lists. Message boxes come through replaceable
// functions so tests never wait for a click.
class TfrmCollectData : public QWidget, public ICollectProgramView
{
    Q_OBJECT

public:
    // `shell` is the notification area; the desktop's tray by default.
    explicit TfrmCollectData(QWidget *parent = nullptr,
                             std::unique_ptr<ITaskbarShell> shell = nullptr);
    ~TfrmCollectData() override;

    // Start-up: settings, log, automation object, lists, connection and the
    // registry patient list, in that order. A failure ends it and is logged
    // as "Start up - " + its message.
    void FormCreate();
    // Each time the form becomes visible; the first time also starts the
    // timer and loads the excluded parameters and interval settings.
    void FormShow();
    void InitializeOnFirstShow();
    // Whether the form may close now (it may ask, or hide instead).
    void FormCloseQuery(bool &canClose);
    void FormClose();

    // A start-up failure asked the program to end before its loop runs.
    bool TerminateRequested() const { return program_->TerminateRequested(); }

    // Shows the message in the status line and writes it to the log.
    void ApplicationException(const std::string &message) override;

    void SetCentralStationTimeout(int interval);
    // The patient list names folders by the settings' id rules from now on.
    void ApplyPatientIdRules();
    void SetWindowCaption(const std::string &suffix) override;
    void ShowStatusMessage(const std::string &text, TStatusKind kind);
    // "Interval" (10 when missing), the settings' MedianFilterValue and the
    // timer's "TimerInterval" from the settings key.
    int ReadIntervalSettings();

    // The window and the report of a connection state; the clock keeps the
    // state.
    void SetState(TCollectState state);
    TCollectState GetState() const { return Engine().Clock.GetState(); }
    // The window's half of a state change.
    void ShowState(TCollectState state) override;

    // Hides behind the tray icon, or minimises where there is no tray.
    void HideForm() override;
    // Shows the form normally and brings it to the front.
    void ShowForm();
    // Visible and not hidden by the program.
    bool FormVisible() const;

    // Grid rows and columns from the window size; list shown or hidden.
    void Splitter1Moved();
    void Panel1Resize();
    void StringGrid1DblClick();
    int ListHeight() const { return listHeight_; }

    // Widgets by the names the tests and the form description use.
    QLabel *LabelConnected() const;
    QLabel *LabelMonitor() const;
    QLabel *lblTime() const;
    QLabel *lblStartPos() const;
    QLabel *lblStopPos() const;
    QLabel *lblNoNetwork() const;
    QPushButton *btnStart() const;
    QPushButton *btnStop() const;
    QPushButton *btnHide() const;
    QPushButton *btnParameters() const;
    QPushButton *btnInterval() const;
    QPushButton *btnServerSelect() const;
    QPushButton *BitBtnClose() const;
    QCheckBox *cbLogFile() const;
    QCheckBox *cbSaveDataStream() const;
    QListWidget *CBListPatients() const;
    QTableWidget *StringGrid1() const;
    QSplitter *Splitter1() const;
    QFrame *Panel1() const;
    TAnimate *Animate() const;
    QMenu *PopupMenuCBList() const { return popupMenuCBList_.get(); }
    QAction *DeleteAction() const { return deleteAction_; }

    // The models are pushed to the widgets at most once per DrawPeriodMs
    // while messages come in, the first time at the end of the turn that
    // changed them, and at the end of the turn after a user's input.
    static constexpr int DrawPeriodMs = 250;
    // A change waits to be drawn (tests wait for it before they read the
    // widgets).
    bool DrawPending() const { return drawTimer_.isActive(); }

    // Replaceable for tests: the Yes/No question, the plain message box.
    std::function<bool(const QString &question)> AskYesNo;
    std::function<void(const QString &text)> ShowMessage;

    // Components.
    TTaskbarIconControler TaskbarIconControler1;
    TFileVersionScanner FileVersion;
    TExtMonReadReg ExtMonReadReg1;
    TOnlyOne OnlyOne1;

    // The program this window shows; it owns Timer1.
    TCollectProgram &Program() const { return *program_; }
    // Links, parser, storage and clock.
    TCollectEngine &Engine() const { return program_->Engine(); }
    // What the settings dialogs see: the program.
    TCollectFormAccess &Access() const { return *program_; }

signals:
    // The form closed: the program ends.
    void Closed();

public slots:
    // The platform's shut-down notice: the next close query closes without
    // asking; an open message box is closed, and then the form, unless a
    // failed start ends the program anyway.
    void ShutdownNotice();
    void BitBtnCloseClick();
    void btnHideClick();
    void TaskbarIconControler1Click();
    void cbLogFileClick();
    void CBListPatientsClickCheck();
    void CBListPatientsClick();
    void DeleteActionClick();
    // The connected-clients list's hint shows the selected line.
    void ListBoxConnectedClientsClick();
    // A message box with an empty text.
    void lblNoNetworkClick();

    // Filled by the connection, parsing and storage work.
    void ConnectToServer();
    void WriteEndMarks();
    void WritePatientEndMarks(TPatient &patient);
    void Timer1Timer();
    void btnStartClick();
    void btnStopClick();
    void btnParametersClick();
    void btnIntervalClick();
    void btnServerSelectClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The engine's and the start-up's view of the window.
    void EnableParametersButton() override;
    void Hide() override { btnHideClick(); }
    void SetCountdownText(const std::string &text) override;
    void SetIconHint(const std::string &text) override;
    bool IconVisible() const override;
    void ShowIcon() override;
    void SetNoNetworkVisible(bool visible) override;
    void Beep() override;
    void ShowVersionError(const std::string &text) override;
    // The items mark their own rows; they are drawn with the turn's other
    // changes.
    void ListRedraw() override { ScheduleDraw(); }
    bool SaveDataStream() const override;
    void ShowStatus(const std::string &text, TStatusKind kind) override
    {
        ShowStatusMessage(text, kind);
    }
    std::string StatusLineText() const override;
    void SetStartPosText(const std::string &text) override;
    void SetStopPosText(const std::string &text) override;
    // A label the window does not show now takes its text when it is
    // shown, or when it is asked for: a hidden label, or a hidden or
    // minimised window, lays out no text at every message.
    void SetLabelText(QLabel &label, const std::string &text);
    // The pending texts of the labels that can be seen, or of all.
    void ApplyLabelTexts(bool hiddenToo) const;
    void SetAnimationResource(const std::string &name) override;
    void ShowMessageBox(const std::string &text) override;
    void ShowFilterFunction(int index) override;
    std::string ProgramFileName() const override { return TFileVersionScanner::ProgramFileName(); }

    void ApplyFonts();
    void WireWidgets();
    // The models mark what changed; the widgets take it at the pace above,
    // and only while the window is shown.
    bool Shown() const;
    void ScheduleDraw();
    void DrawChanges();
    void PacedDraw();
    void DrawList();
    void DrawGrid();
    void ListItemInserted(int index);
    void ListItemRemoved(int index);
    void ListItemChanged(int index);
    void RefreshListItem(int index);
    // The patient list's row of a row of the widget, which may still lack
    // this turn's insertions and removals; -1 when removed.
    int ListRow(int widgetRow) const;
    void GridCellChanged(int col, int row);
    void MarkGridChange(int col, int row);
    void ClearGridChanges();
    void ApplyGridCell(int col, int row);
    void GridSizeChanged();
    void ConnectEngine();
    void ApplyEngineTexts();
    bool Ask(const QString &question);

    std::unique_ptr<Ui::TfrmCollectData> ui_;
    std::unique_ptr<QMenu> popupMenuCBList_;
    QAction *deleteAction_ = nullptr;
    // The box ShowMessage has open, which the shut-down notice closes.
    QPointer<QMessageBox> openMessage_;
    bool hiddenByProgram_ = false;
    bool syncingList_ = false;
    int listHeight_ = TValueGrid::ListHeight;
    // What the widgets do not show yet: the list's rows inserted and
    // removed in their order, its rows to draw anew (as the list counts
    // now), its selection; the grid's cells, or all of them after a resize
    // or while hidden.
    struct TListEdit
    {
        bool Insert;
        int Index;
    };
    std::vector<TListEdit> listEdits_;
    std::set<int> listRows_;
    bool listIndexChanged_ = false;
    // The cells changed, each once, and which they are.
    std::vector<std::pair<int, int>> gridChanges_;
    std::vector<bool> gridChanged_;
    bool gridResized_ = false;
    bool gridStale_ = false;
    QTimer drawTimer_;
    // Since the last paced draw; invalid before the first.
    QElapsedTimer lastDraw_;
    // Mouse, keyboard and wheel input anywhere in the program since the
    // last draw.
    class TInputWatch : public QObject
    {
    public:
        bool Seen = false;

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override;
    };
    TInputWatch inputWatch_;
    mutable std::vector<std::pair<QLabel *, std::string>> pendingTexts_;
    std::string captionSuffix_;
    // What the version label was last given; only this window sets it.
    std::optional<std::string> versionShown_;
    // Last: it calls this window and goes first.
    std::unique_ptr<TCollectProgram> program_;
};
