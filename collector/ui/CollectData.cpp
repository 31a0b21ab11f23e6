/*
 * The collector's main window, a view over a TCollectProgram that holds the patient list, the
 * value grid, the log, the settings and the engine. Changes signalled by the models are not
 * applied at once. They are queued in listEdits_, listRows_, gridChanges_ and pendingTexts_, and
 * DrawChanges applies them. ScheduleDraw paces DrawChanges with a single-shot timer, at once after
 * user input and otherwise at most once per DrawPeriodMs. Nothing is drawn while the window is
 * hidden or minimised, and the queued changes are applied when it is shown again. The window hides
 * behind the tray icon, or minimises where there is no tray, and closing goes through
 * FormCloseQuery.
 */
#include "collector/ui/CollectData.h"

#include "collector/model/PatientFile.h"
#include "collector/support/Swallow.h"
#include "collector/ui/ConnectAnimation.h"
#include "collector/ui/NewPatient.h"
#include "collector/ui/SettingsDialogs.h"
#include "framework/gui/ApplicationTitle.h"
#include "framework/utility/CodePage.h"
#include "framework/utility/ResourceTexts.h"
#include "platform/ApplicationException.h"
#include "platform/Registry.h"
#include "ui_CollectData.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTableWidget>
#include <QTcpSocket>
#include <algorithm>
#include <exception>
#include <limits>

namespace {

constexpr TDateTime January1st1900 = 2.0;
// Row 0 of both the patient list and the grid is the header line, not a patient.
constexpr int HeaderRow = 0;
constexpr int GridFontPixels = 16;

// Sized in pixels, not points, so the fixed column widths of the grid keep fitting at any screen
// resolution. The style hint lets Qt pick a sans-serif substitute where the named family is
// missing.
QFont FormFont(int pixels)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    return font;
}

// The tray and window icon: a monitor curve on the program's teal.
QIcon ProgramIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(0, 128, 128));
    QPainter p(&pixmap);
    p.setPen(QPen(QColor(255, 255, 0), 3));
    const QPoint curve[] = {{2, 18}, {10, 18}, {13, 6}, {18, 28}, {21, 18}, {30, 18}};
    p.drawPolyline(curve, 6);
    return QIcon(pixmap);
}

} // namespace

TfrmCollectData::TfrmCollectData(QWidget *parent, std::unique_ptr<ITaskbarShell> shell)
    : QWidget(parent), TaskbarIconControler1(nullptr, std::move(shell)),
      ui_(std::make_unique<Ui::TfrmCollectData>())
{
    ui_->setupUi(this);
    // Centred on the desktop.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    ExtMonReadReg1.MonitorName = "Quorvitane";
    popupMenuCBList_ = std::make_unique<QMenu>();
    popupMenuCBList_->setObjectName("PopupMenuCBList");
    deleteAction_ = popupMenuCBList_->addAction(tr("Delete"));
    deleteAction_->setObjectName("DeleteAction");

    ApplyFonts();
    drawTimer_.setSingleShot(true);
    connect(&drawTimer_, &QTimer::timeout, this, [this] { PacedDraw(); });
    // Installed on the application, so inputWatch_ sees every mouse, key and wheel event of any
    // widget. ScheduleDraw uses that to draw at once after input.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(&inputWatch_);
    const QIcon icon = ProgramIcon();
    setWindowIcon(icon);
    TaskbarIconControler1.SetIcon(icon);
    TaskbarIconControler1.OnClick = [this](QObject *) { TaskbarIconControler1Click(); };
    OnlyOne1.OnActivate = [this] { TaskbarIconControler1Click(); };

    // The list pane keeps its size and the grid pane takes any extra height. The list starts at
    // TValueGrid::ListHeight and the grid gets the rest.
    ui_->Splitter1->setStretchFactor(0, 0);
    ui_->Splitter1->setStretchFactor(1, 1);
    ui_->Splitter1->setSizes({TValueGrid::ListHeight, height()});
    QTableWidget *grid = ui_->StringGrid1;
    grid->horizontalHeader()->setDefaultSectionSize(TValueGrid::ColWidth);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->verticalHeader()->setDefaultSectionSize(TValueGrid::RowHeight);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->setStyleSheet("QTableWidget { gridline-color: #a0a0a0; }");

    AskYesNo = [this](const QString &question) {
        return QMessageBox::question(this, ApplicationTitle(), question,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    ShowMessage = [this](const QString &text) {
        QMessageBox box(QMessageBox::Information, ApplicationTitle(), text, QMessageBox::Ok, this);
        // Kept so that ShutdownNotice can close a message box that is still waiting for the user.
        openMessage_ = &box;
        box.exec();
    };

    // Created after AskYesNo, ShowMessage, the fonts and the grid's header sizes are set, and
    // given this form as its view.
    program_ = std::make_unique<TCollectProgram>(*this);
    ConnectEngine();
    WireWidgets();
    // Items the program already holds are mirrored as queued insertions, and the grid's size is
    // queued, all to be drawn on the first show.
    for (int i = 0; i < Program().PatientItems.Count(); ++i)
        ListItemInserted(i);
    GridSizeChanged();
}

TfrmCollectData::~TfrmCollectData()
{
    SetApplicationExceptionHandler(nullptr);
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(&inputWatch_);
    // The timers stop and the model signals are cut before the members their handlers use are
    // destroyed.
    drawTimer_.stop();
    program_->Timer1.stop();
    program_->PatientItems.disconnect(this);
    program_->Grid.disconnect(this);
    // The widgets outlive the members their handlers use: they go with the
    // base class, and may still signal while they do.
    ui_->StringGrid1->viewport()->removeEventFilter(this);
    ui_->Panel1->removeEventFilter(this);
    ui_->lblNoNetwork->removeEventFilter(this);
    // Every child's connections to this form are cut, since the lambdas wired in WireWidgets
    // capture this.
    for (QObject *child : findChildren<QObject *>())
        child->disconnect(this);
}

void TfrmCollectData::ApplyFonts()
{
    setFont(FormFont(19));
    ui_->LabelMonitor->setFont(FormFont(32));
    ui_->lblStartPos->setFont(FormFont(13));
    ui_->lblStopPos->setFont(FormFont(13));
    QPalette red = ui_->lblNoNetwork->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    ui_->lblNoNetwork->setPalette(red);
    QFont header = font();
    header.setBold(true);
    // The check list takes the form's 19-pixel font.
    ui_->CBListPatients->setFont(font());
    // Smaller in the grid: the sans-serif fonts of Linux are wider, and a
    // value such as "UVP S = 126.7 mmHg" must fit its 200-pixel column.
    ui_->StringGrid1->setFont(FormFont(GridFontPixels));
}

void TfrmCollectData::WireWidgets()
{
    connect(ui_->btnStart, &QPushButton::clicked, this, GuardedSlot([this] { btnStartClick(); }));
    connect(ui_->btnStop, &QPushButton::clicked, this, GuardedSlot([this] { btnStopClick(); }));
    connect(ui_->btnHide, &QPushButton::clicked, this, GuardedSlot([this] { btnHideClick(); }));
    connect(ui_->btnParameters, &QPushButton::clicked, this,
            GuardedSlot([this] { btnParametersClick(); }));
    connect(ui_->btnInterval, &QPushButton::clicked, this,
            GuardedSlot([this] { btnIntervalClick(); }));
    connect(ui_->btnServerSelect, &QPushButton::clicked, this,
            GuardedSlot([this] { btnServerSelectClick(); }));
    connect(ui_->BitBtnClose, &QPushButton::clicked, this,
            GuardedSlot([this] { BitBtnCloseClick(); }));
    connect(ui_->cbLogFile, &QCheckBox::toggled, this, GuardedSlot([this] { cbLogFileClick(); }));
    connect(deleteAction_, &QAction::triggered, this, GuardedSlot([this] { DeleteActionClick(); }));

    // The check list mirrors the patient list; a check mark the user sets
    // goes back into it.
    connect(&program_->PatientItems, &TPatientCheckList::ItemInserted, this,
            [this](int index) { ListItemInserted(index); });
    connect(&program_->PatientItems, &TPatientCheckList::ItemRemoved, this,
            [this](int index) { ListItemRemoved(index); });
    connect(&program_->PatientItems, &TPatientCheckList::ItemChanged, this,
            [this](int index) { ListItemChanged(index); });
    // The current row is only marked here; DrawList moves the widget's selection on the next draw.
    connect(&program_->PatientItems, &TPatientCheckList::ItemIndexChanged, this, [this] {
        listIndexChanged_ = true;
        ScheduleDraw();
    });
    // syncingList_ is set while DrawList changes the widget, so the widget's own echoes of those
    // edits do not flow back into the model.
    connect(ui_->CBListPatients, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (syncingList_)
            return;
        Guarded([this, item] {
            // The widget row is mapped to the model row through the edits still queued. A row the
            // model already removed maps to -1 and, like the header, is ignored.
            const int row = ListRow(ui_->CBListPatients->row(item));
            if (row <= HeaderRow || row >= program_->PatientItems.Count())
                return;
            const bool checked = item->checkState() == Qt::Checked;
            // itemChanged fires for any change of the item's data, so only a check mark that
            // differs from the model goes on.
            if (checked == program_->PatientItems.Checked(row))
                return;
            program_->PatientItems.SetChecked(row, checked);
            CBListPatientsClickCheck();
        });
    });
    connect(ui_->CBListPatients, &QListWidget::currentRowChanged, this, [this](int row) {
        if (syncingList_)
            return;
        Guarded([this, row] {
            program_->PatientItems.SetItemIndex(ListRow(row));
            CBListPatientsClick();
        });
    });
    connect(ui_->CBListPatients, &QListWidget::itemClicked, this,
            GuardedSlot([this] { CBListPatientsClick(); }));
    // This signal comes only while CBListPatientsClick has set the CustomContextMenu policy.
    connect(ui_->CBListPatients, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) {
                popupMenuCBList_->popup(ui_->CBListPatients->viewport()->mapToGlobal(pos));
            });

    connect(&program_->Grid, &TValueGrid::CellChanged, this,
            [this](int col, int row) { GridCellChanged(col, row); });
    connect(&program_->Grid, &TValueGrid::SizeChanged, this, [this] { GridSizeChanged(); });
    connect(ui_->Splitter1, &QSplitter::splitterMoved, this, GuardedSlot([this] {
                // The list pane's height is kept for FitToWindow, which Splitter1Moved calls.
                listHeight_ = ui_->Splitter1->sizes().value(0);
                Splitter1Moved();
            }));
    connect(ui_->ListBoxConnectedClients, &QListWidget::itemSelectionChanged, this,
            GuardedSlot([this] { ListBoxConnectedClientsClick(); }));
    // The grid's mouse events arrive at its viewport, not the table. The panel's resizes and the
    // label's clicks are caught in eventFilter too.
    ui_->StringGrid1->viewport()->installEventFilter(this);
    ui_->Panel1->installEventFilter(this);
    ui_->lblNoNetwork->installEventFilter(this);
}

// --- widgets by name

QLabel *TfrmCollectData::LabelConnected() const
{
    return ui_->LabelConnected;
}
QLabel *TfrmCollectData::LabelMonitor() const
{
    return ui_->LabelMonitor;
}
QLabel *TfrmCollectData::lblTime() const
{
    // Queued texts, those of hidden labels included, are applied first, so a caller reading the
    // label sees the latest text.
    ApplyLabelTexts(true);
    return ui_->lblTime;
}
QLabel *TfrmCollectData::lblStartPos() const
{
    ApplyLabelTexts(true);
    return ui_->lblStartPos;
}
QLabel *TfrmCollectData::lblStopPos() const
{
    ApplyLabelTexts(true);
    return ui_->lblStopPos;
}
QLabel *TfrmCollectData::lblNoNetwork() const
{
    return ui_->lblNoNetwork;
}
QPushButton *TfrmCollectData::btnStart() const
{
    return ui_->btnStart;
}
QPushButton *TfrmCollectData::btnStop() const
{
    return ui_->btnStop;
}
QPushButton *TfrmCollectData::btnHide() const
{
    return ui_->btnHide;
}
QPushButton *TfrmCollectData::btnParameters() const
{
    return ui_->btnParameters;
}
QPushButton *TfrmCollectData::btnInterval() const
{
    return ui_->btnInterval;
}
QPushButton *TfrmCollectData::btnServerSelect() const
{
    return ui_->btnServerSelect;
}
QPushButton *TfrmCollectData::BitBtnClose() const
{
    return ui_->BitBtnClose;
}
QCheckBox *TfrmCollectData::cbLogFile() const
{
    return ui_->cbLogFile;
}
QCheckBox *TfrmCollectData::cbSaveDataStream() const
{
    return ui_->cbSaveDataStream;
}
QListWidget *TfrmCollectData::CBListPatients() const
{
    return ui_->CBListPatients;
}
QTableWidget *TfrmCollectData::StringGrid1() const
{
    return ui_->StringGrid1;
}
QSplitter *TfrmCollectData::Splitter1() const
{
    return ui_->Splitter1;
}
QFrame *TfrmCollectData::Panel1() const
{
    return ui_->Panel1;
}
TAnimate *TfrmCollectData::Animate() const
{
    return ui_->Animate;
}

// --- start-up

void TfrmCollectData::FormCreate()
{
    program_->FormCreate();
}

void TfrmCollectData::ApplyPatientIdRules()
{
    program_->ApplyPatientIdRules();
}

void TfrmCollectData::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // What changed while hidden, before the first paint.
    Guarded([this] { DrawChanges(); });
    // A spontaneous show comes from the window system, for example when the window is restored.
    // Only a show the program asked for runs FormShow.
    if (event->spontaneous())
        return;
    Guarded([this] { FormShow(); });
}

void TfrmCollectData::FormShow()
{
    TCollectProgram &program = *program_;
    // On the first show only: the log box takes the log's state, the clock starts, and the
    // program's first-show setup runs once.
    if (!program.FirstShowDone) {
        if (ui_->cbLogFile->isChecked() != program.Log.EnableLogfile)
            ui_->cbLogFile->setChecked(program.Log.EnableLogfile); // runs cbLogFileClick
        program.Timer1.start();
        InitializeOnFirstShow();
        program.FirstShowDone = true;
    }
    SetState(GetState());
}

void TfrmCollectData::InitializeOnFirstShow()
{
    program_->InitializeOnFirstShow();
}

// Index 0, 1 or 2 checks average, median or momentary.
void TfrmCollectData::ShowFilterFunction(int index)
{
    ui_->rbAverage->setChecked(index == 0);
    ui_->rbMedian->setChecked(index == 1);
    ui_->rbMomentary->setChecked(index == 2);
}

int TfrmCollectData::ReadIntervalSettings()
{
    return program_->ReadIntervalSettings();
}

void TfrmCollectData::SetCentralStationTimeout(int interval)
{
    program_->SetCentralStationTimeout(interval);
}

void TfrmCollectData::ApplicationException(const std::string &message)
{
    ui_->LabelConnected->setText(Cp1252ToQString(message));
    program_->Log.WriteToLog(message);
}

void TfrmCollectData::SetWindowCaption(const std::string &suffix)
{
    captionSuffix_ = suffix;
    // The caption is the resource text, the file version, a closing parenthesis and the suffix.
    // The suffix is kept so that a language change can build the caption again.
    setWindowTitle(Cp1252ToQString(LoadResString(rsCentralStationCaption) +
                                   FileVersion.GetFileVersion() + ")" + suffix));
}

void TfrmCollectData::ShowStatusMessage(const std::string &text, TStatusKind kind)
{
    QPalette palette = ui_->LabelConnected->palette();
    // Yellow marks a warning; any other kind takes the application's button colour.
    palette.setColor(QPalette::Window, kind == TStatusKind::Warning
                                           ? QColor(Qt::yellow)
                                           : QApplication::palette().color(QPalette::Button));
    ui_->LabelConnected->setPalette(palette);
    ui_->LabelConnected->setText(Cp1252ToQString(text));
}

// --- the view of the program

void TfrmCollectData::EnableParametersButton()
{
    ui_->btnParameters->setEnabled(true);
}

void TfrmCollectData::SetCountdownText(const std::string &text)
{
    SetLabelText(*ui_->lblTime, text);
}

void TfrmCollectData::SetIconHint(const std::string &text)
{
    TaskbarIconControler1.SetHint(text);
}

bool TfrmCollectData::IconVisible() const
{
    return TaskbarIconControler1.Active();
}

void TfrmCollectData::ShowIcon()
{
    TaskbarIconControler1.SetActive(true);
}

void TfrmCollectData::SetNoNetworkVisible(bool visible)
{
    ui_->lblNoNetwork->setVisible(visible);
}

void TfrmCollectData::Beep()
{
    QApplication::beep();
}

void TfrmCollectData::ShowVersionError(const std::string &text)
{
    // Asked at every message header: the label is touched only when it is
    // given another text.
    if (versionShown_ && *versionShown_ == text)
        return;
    versionShown_ = text;
    QLabel &label = *ui_->LabelVersionID;
    label.setText(Cp1252ToQString(text));
    // An empty text hides the label.
    label.setVisible(!text.empty());
}

bool TfrmCollectData::SaveDataStream() const
{
    return ui_->cbSaveDataStream->isChecked();
}

std::string TfrmCollectData::StatusLineText() const
{
    return QStringToCp1252(ui_->LabelConnected->text());
}

void TfrmCollectData::SetStartPosText(const std::string &text)
{
    SetLabelText(*ui_->lblStartPos, text);
}

void TfrmCollectData::SetStopPosText(const std::string &text)
{
    SetLabelText(*ui_->lblStopPos, text);
}

void TfrmCollectData::SetLabelText(QLabel &label, const std::string &text)
{
    // Set at every read: a label shown takes its text with the window's
    // next draw, one not shown when it is shown or asked for.
    const auto pending =
        std::find_if(pendingTexts_.begin(), pendingTexts_.end(),
                     [&label](const auto &entry) { return entry.first == &label; });
    // One entry per label: a newer text replaces one still waiting, so only the last text is ever
    // drawn.
    if (pending != pendingTexts_.end())
        pending->second = text;
    else
        pendingTexts_.emplace_back(&label, text);
    // Only a label that is visible asks for a draw; a hidden one waits in pendingTexts_ until it
    // is shown or read.
    if (label.isVisibleTo(this))
        ScheduleDraw();
}

void TfrmCollectData::ApplyLabelTexts(bool hiddenToo) const
{
    // Applied entries are erased. With hiddenToo false, the entries of labels that are not visible
    // stay queued. Because the getters are const, pendingTexts_ must be mutable.
    std::erase_if(pendingTexts_, [this, hiddenToo](const auto &entry) {
        if (!hiddenToo && !entry.first->isVisibleTo(this))
            return false;
        // The same text again would lay the label out anew.
        const QString text = Cp1252ToQString(entry.second);
        if (entry.first->text() != text)
            entry.first->setText(text);
        return true;
    });
}

void TfrmCollectData::SetAnimationResource(const std::string &name)
{
    ui_->Animate->SetResName(QString::fromStdString(name));
}

void TfrmCollectData::ShowMessageBox(const std::string &text)
{
    if (ShowMessage)
        ShowMessage(Cp1252ToQString(text));
}

// --- states

void TfrmCollectData::SetState(TCollectState state)
{
    Engine().Clock.SetState(state);
}

// NotConnected and CollectingLinkLost bring the window back and disable Start, Interval,
// Parameters and Hide. Connected enables Start and Interval. Collecting puts the tray icon up,
// plays the animation from frame 3 and swaps Start for Stop. Any other state changes nothing.
void TfrmCollectData::ShowState(TCollectState state)
{
    TAnimate &animate = *ui_->Animate;
    if (state == TCollectState::NotConnected || state == TCollectState::CollectingLinkLost) {
        SwallowErrors([&] { animate.ShowFrame(1); }); // the animation is only a hint
        ShowForm();
        TaskbarIconControler1.SetActive(false);
        ui_->btnInterval->setEnabled(false);
        ui_->btnParameters->setEnabled(false);
        ui_->btnStart->setEnabled(false);
        ui_->btnStop->setVisible(false);
        ui_->btnHide->setEnabled(false);
        ui_->btnStart->setVisible(true);
        ui_->btnServerSelect->setVisible(true);
    } else if (state == TCollectState::Connected) {
        SwallowErrors([&] { animate.ShowFrame(2); });
        TaskbarIconControler1.SetActive(false);
        ui_->btnInterval->setEnabled(true);
        ui_->btnStart->setEnabled(true);
        ui_->btnStop->setVisible(false);
        ui_->btnHide->setEnabled(false);
        ui_->btnStart->setVisible(true);
        ui_->btnServerSelect->setVisible(true);
    } else if (state == TCollectState::Collecting) {
        TaskbarIconControler1.SetActive(true);
        SwallowErrors([&] { animate.Play(3, TAnimate::FrameCount); });
        ui_->btnInterval->setEnabled(true);
        ui_->btnStart->setEnabled(false);
        ui_->btnStop->setVisible(true);
        ui_->btnHide->setEnabled(true);
        ui_->btnStart->setVisible(false);
        ui_->btnServerSelect->setVisible(false);
    }
}

// --- showing and hiding

bool TfrmCollectData::FormVisible() const
{
    // A window the program minimised in place of hiding counts as not shown.
    return isVisible() && !hiddenByProgram_;
}

void TfrmCollectData::HideForm()
{
    if (!isVisible())
        return;
    if (TTaskbarIconControler::IsTrayAvailable()) {
        // With a tray, a plain hide; ShowForm brings the window back with show().
        hiddenByProgram_ = false;
        hide();
    } else {
        // Nothing to hide behind: minimise, and remember who did it.
        hiddenByProgram_ = true;
        showMinimized();
    }
}

void TfrmCollectData::ShowForm()
{
    if (hiddenByProgram_) {
        // The flag is cleared before showNormal, so the WindowStateChange this causes does not run
        // FormShow in changeEvent as well. FormShow is called here instead.
        hiddenByProgram_ = false;
        showNormal();
        FormShow();
    } else if (!isVisible()) {
        // show() sends a show event that is not spontaneous, and showEvent then runs FormShow.
        show();
    } else if (isMinimized()) {
        showNormal();
    }
}

void TfrmCollectData::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // A new language module: the texts of the form again.
        ui_->retranslateUi(this);
        deleteAction_->setText(tr("Delete"));
        SetWindowCaption(captionSuffix_);
        ApplyEngineTexts();
        return;
    }
    // Only a change to a state that is not minimised goes on.
    if (event->type() != QEvent::WindowStateChange || isMinimized())
        return;
    // The user restored a window the program had minimised in place of
    // hiding it: it counts as shown again.
    if (hiddenByProgram_) {
        hiddenByProgram_ = false;
        Guarded([this] { FormShow(); });
    }
    // Changes queued while the window was minimised are drawn now.
    Guarded([this] { DrawChanges(); });
}

void TfrmCollectData::btnHideClick()
{
    ui_->Animate->Stop();
    HideForm();
}

void TfrmCollectData::TaskbarIconControler1Click()
{
    ShowForm();
    raise();
    activateWindow();
}

void TfrmCollectData::cbLogFileClick()
{
    const bool checked = ui_->cbLogFile->isChecked();
    TLogFile &log = program_->Log;
    // Logging is switched on for the one line that records the change, so "Log file disabled" is
    // still written. Afterwards the flag takes the box's state.
    if (checked != log.EnableLogfile) {
        log.EnableLogfile = true;
        log.WriteToLog(checked ? "Log file enabled" : "Log file disabled");
    }
    program_->Settings.Write(Setting::EnableLogfile, checked);
    log.EnableLogfile = checked;
}

// --- closing

bool TfrmCollectData::Ask(const QString &question)
{
    // With no question function set, the answer is No.
    return AskYesNo && AskYesNo(question);
}

void TfrmCollectData::FormCloseQuery(bool &canClose)
{
    // A window hidden to the tray, or minimised by the program, closes without a question.
    if (!FormVisible()) {
        canClose = true;
        return;
    }
    canClose = program_->CloseAllowed;
    // While collecting, with Stop showing and the central station open, a close only hides the
    // window behind the tray icon.
    if (!ui_->btnStop->isHidden() && Engine().DataSource.CentralStationOpen()) {
        canClose = false;
        TaskbarIconControler1.SetActive(true);
        HideForm();
        return;
    }
    if (!canClose) {
        // The clock pauses while the question is open and starts again if the user declines.
        program_->Timer1.stop();
        canClose = Ask(Cp1252ToQString(LoadResString(rsReallyClose)));
        if (canClose)
            program_->Log.WriteToLog("Closing application ...");
        else
            program_->Timer1.start();
    }
}

void TfrmCollectData::closeEvent(QCloseEvent *event)
{
    bool canClose = true;
    Guarded([this, &canClose] {
        FormCloseQuery(canClose);
        if (canClose)
            FormClose();
    });
    if (!canClose) {
        event->ignore();
        return;
    }
    event->accept();
    // Closed is emitted only for a close that was accepted.
    emit Closed();
}

void TfrmCollectData::FormClose()
{
    Engine().DataSource.CentralStationSocket().abort();
}

void TfrmCollectData::ShutdownNotice()
{
    // CloseAllowed lets FormCloseQuery pass without asking. Dismissing an open message box lets
    // its exec return before the window closes.
    program_->CloseAllowed = true;
    if (openMessage_)
        openMessage_->done(QMessageBox::Ok);
    if (!program_->TerminateRequested())
        close();
}

void TfrmCollectData::BitBtnCloseClick()
{
    // The answer goes into CloseAllowed, so a Yes lets FormCloseQuery close without asking again.
    program_->CloseAllowed = Ask(Cp1252ToQString(LoadResString(rsReallyClose)));
    program_->Log.WriteToLog("Closing application ...");
    // Queued, so this click handler returns before the close runs.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// --- patient list

void TfrmCollectData::ListItemInserted(int index)
{
    listEdits_.push_back({true, index});
    // The edit is queued for DrawList, and the rows waiting for a refresh shift with it. Example:
    // rows {2, 5} and an insert at 3 give {2, 3, 6}, the new row included.
    std::set<int> rows{index};
    for (const int row : listRows_)
        rows.insert(row >= index ? row + 1 : row);
    listRows_ = std::move(rows);
    ScheduleDraw();
}

void TfrmCollectData::ListItemRemoved(int index)
{
    listEdits_.push_back({false, index});
    // Example: rows {2, 3, 5} and a removal at 3 give {2, 4}: 2 stays, 3 is dropped, 5 becomes 4.
    std::set<int> rows;
    for (const int row : listRows_)
        if (row != index)
            rows.insert(row > index ? row - 1 : row);
    listRows_ = std::move(rows);
    ScheduleDraw();
}

void TfrmCollectData::ListItemChanged(int index)
{
    listRows_.insert(index);
    ScheduleDraw();
}

// The widget lags behind the model by the queued edits, so they are replayed in order to map a
// widget row to its model row. Example: insert at 0, then remove at 4, turns widget row 3 into 4
// and then -1, since that row was removed.
int TfrmCollectData::ListRow(int widgetRow) const
{
    int row = widgetRow;
    for (const TListEdit &edit : listEdits_) {
        if (row < 0)
            break;
        if (edit.Insert)
            row += row >= edit.Index ? 1 : 0;
        else if (row == edit.Index)
            row = -1;
        else if (row > edit.Index)
            --row;
    }
    return row;
}

// Replays the queued inserts and removals on the widget in the order the model made them, so its
// rows match the model again. Each marked row is then refreshed from the model.
void TfrmCollectData::DrawList()
{
    QListWidget &list = *ui_->CBListPatients;
    syncingList_ = true;
    for (const TListEdit &edit : listEdits_) {
        if (edit.Insert)
            list.insertItem(edit.Index, QString());
        else
            delete list.takeItem(edit.Index);
    }
    listEdits_.clear();
    // A moved-from set is valid but unspecified, so it is cleared to be sure it is empty.
    const std::set<int> rows = std::move(listRows_);
    listRows_.clear();
    for (const int row : rows)
        RefreshListItem(row);
    // The selection moves only when the model's index changed and the widget shows another row.
    if (listIndexChanged_ && list.currentRow() != program_->PatientItems.ItemIndex())
        list.setCurrentRow(program_->PatientItems.ItemIndex());
    listIndexChanged_ = false;
    syncingList_ = false;
}

void TfrmCollectData::RefreshListItem(int index)
{
    QListWidgetItem *item = ui_->CBListPatients->item(index);
    // Rows that the widget or the model does not have are skipped.
    if (!item || index >= program_->PatientItems.Count())
        return;
    item->setText(Cp1252ToQString(program_->PatientItems.ItemText(index)));
    const QPalette &palette = ui_->CBListPatients->palette();
    if (index == HeaderRow) {
        // The header line: not a patient, neither checked nor selected.
        QFont bold = ui_->CBListPatients->font();
        bold.setBold(true);
        item->setFont(bold);
        // Enabled only: the header can be neither selected nor checked.
        item->setFlags(Qt::ItemIsEnabled);
        item->setBackground(palette.button());
    } else {
        const bool enabled = program_->PatientItems.ItemEnabled(index);
        // A disabled patient stays selectable (popup menu, Delete) but its
        // check mark cannot be changed.
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (enabled)
            flags |= Qt::ItemIsUserCheckable;
        // Set again unchanged, they would redraw the line.
        if (item->flags() != flags)
            item->setFlags(flags);
        item->setCheckState(program_->PatientItems.Checked(index) ? Qt::Checked : Qt::Unchecked);
        item->setForeground(enabled ? palette.text()
                                    : palette.brush(QPalette::Disabled, QPalette::Text));
    }
}

void TfrmCollectData::CBListPatientsClickCheck()
{
    program_->PatientList->ClickCheck();
}

void TfrmCollectData::CBListPatientsClick()
{
    // Without an attached menu, a right-click shows no menu at all.
    ui_->CBListPatients->setContextMenuPolicy(program_->PatientList->PopupMenuAttached()
                                                  ? Qt::CustomContextMenu
                                                  : Qt::PreventContextMenu);
}

void TfrmCollectData::DeleteActionClick()
{
    program_->PatientList->DeleteSelected();
    CBListPatientsClick();
}

// --- drawing

bool TfrmCollectData::Shown() const
{
    // Visible and not minimised; only then are changes drawn.
    return isVisible() && !isMinimized();
}

bool TfrmCollectData::TInputWatch::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
        Seen = true;
        break;
    default:
        break;
    }
    // The event is never consumed; the filter only notes that the user acted.
    return false;
}

// A timer running with no input since keeps its time. After input, only a timer already due, with
// 0 ms left, is kept; any longer wait is restarted at 0.
void TfrmCollectData::ScheduleDraw()
{
    // Asked at every change of a cell or row: a draw on its way answers.
    if (drawTimer_.isActive() && (!inputWatch_.Seen || drawTimer_.remainingTime() == 0))
        return;
    if (!Shown())
        return;
    // Messages change the models many times a second; a person reads the
    // window at a slower pace, and waits for nothing after a click.
    // A timer still running here waits for the period after an input.
    const qint64 since = lastDraw_.isValid() ? lastDraw_.elapsed() : DrawPeriodMs;
    if (inputWatch_.Seen || since >= DrawPeriodMs)
        drawTimer_.start(0);
    else
        drawTimer_.start(static_cast<int>(DrawPeriodMs - since));
}

void TfrmCollectData::PacedDraw()
{
    // The time and the input flag are reset before drawing, so changes made during the draw wait a
    // full period unless new input comes.
    lastDraw_.start();
    inputWatch_.Seen = false;
    Guarded([this] { DrawChanges(); });
}

void TfrmCollectData::DrawChanges()
{
    // Hidden, the changes wait for the window to be shown.
    if (!Shown())
        return;
    // Only the texts of visible labels are applied; hidden ones stay queued.
    ApplyLabelTexts(false);
    DrawList();
    DrawGrid();
}

// --- relay server and network labels

void TfrmCollectData::ListBoxConnectedClientsClick()
{
    QListWidget *list = ui_->ListBoxConnectedClients;
    const QListWidgetItem *item = list->currentItem();
    if (item && item->isSelected())
        list->setToolTip(item->text());
}

void TfrmCollectData::lblNoNetworkClick()
{
    if (ShowMessage)
        ShowMessage(QString());
}

// --- value grid

void TfrmCollectData::GridCellChanged(int col, int row)
{
    // Hidden, the widget takes every cell when it is shown again.
    if (!Shown()) {
        // Marks of single cells are of no use once every cell is copied, so a hidden window only
        // flags the whole grid stale.
        gridStale_ = true;
        return;
    }
    // A message clears the grid and fills it again: only cells that differ
    // at the end of the turn are drawn anew.
    MarkGridChange(col, row);
    ScheduleDraw();
}

void TfrmCollectData::MarkGridChange(int col, int row)
{
    // A message clears the grid and fills it again: each cell once.
    const std::size_t cols = static_cast<std::size_t>(program_->Grid.ColCount());
    // Cells are indexed row by row. Example: column 2 of row 3 in a grid of 4 columns is 3 * 4 + 2
    // = 14.
    const std::size_t at = static_cast<std::size_t>(row) * cols + static_cast<std::size_t>(col);
    // The bitmap follows the grid's size, and a new size clears it.
    if (gridChanged_.size() != cols * static_cast<std::size_t>(program_->Grid.RowCount()))
        gridChanged_.assign(cols * static_cast<std::size_t>(program_->Grid.RowCount()), false);
    // Cells out of range, and cells already queued, are dropped. So a cell that a message clears
    // and fills again is drawn once.
    if (at >= gridChanged_.size() || gridChanged_[at])
        return;
    gridChanged_[at] = true;
    gridChanges_.emplace_back(col, row);
}

void TfrmCollectData::ClearGridChanges()
{
    gridChanges_.clear();
    std::fill(gridChanged_.begin(), gridChanged_.end(), false);
}

void TfrmCollectData::DrawGrid()
{
    // A new size sets the widget's dimensions and forces every cell to be copied.
    if (gridResized_) {
        QTableWidget *grid = ui_->StringGrid1;
        grid->setColumnCount(program_->Grid.ColCount());
        grid->setRowCount(program_->Grid.RowCount());
        gridResized_ = false;
        gridStale_ = true;
    }
    if (gridStale_) {
        gridStale_ = false;
        // The full copy covers every pending change, so the change list is dropped.
        ClearGridChanges();
        for (int col = 0; col < program_->Grid.ColCount(); ++col)
            for (int row = 0; row < program_->Grid.RowCount(); ++row)
                ApplyGridCell(col, row);
        return;
    }
    // Taken first: a cell's text may run a nested turn.
    std::vector<std::pair<int, int>> changes;
    changes.swap(gridChanges_);
    std::fill(gridChanged_.begin(), gridChanged_.end(), false);
    for (const auto &[col, row] : changes)
        ApplyGridCell(col, row);
}

void TfrmCollectData::ApplyGridCell(int col, int row)
{
    QTableWidget *grid = ui_->StringGrid1;
    // Cells beyond the widget's present size are skipped.
    if (col >= grid->columnCount() || row >= grid->rowCount())
        return;
    // Each item is created once, bold and on the button colour in the header row; after that only
    // its text is updated.
    QTableWidgetItem *item = grid->item(row, col);
    if (!item) {
        item = new QTableWidgetItem; // the grid owns it
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (row == HeaderRow) {
            QFont bold = grid->font();
            bold.setBold(true);
            item->setFont(bold);
            item->setBackground(grid->palette().button());
        }
        grid->setItem(row, col, item);
    }
    const QString text = Cp1252ToQString(program_->Grid.Cell(col, row));
    if (item->text() != text)
        item->setText(text);
}

void TfrmCollectData::GridSizeChanged()
{
    gridResized_ = true;
    ClearGridChanges();
    // The window was resized: the grid follows at once.
    if (Shown())
        DrawGrid();
}

void TfrmCollectData::Splitter1Moved()
{
    // The grid model lays itself out from the window's size, the splitter handle, the list pane's
    // height and the panel's height.
    program_->Grid.FitToWindow(width(), height(), ui_->Splitter1->handleWidth(), listHeight_,
                               ui_->Panel1->height());
}

void TfrmCollectData::Panel1Resize()
{
    // A panel already at PanelHeight returns, so the resize caused by setFixedHeight below goes no
    // further.
    if (ui_->Panel1->height() == TValueGrid::PanelHeight)
        return;
    ui_->Panel1->setFixedHeight(TValueGrid::PanelHeight);
    // The list pane returns to its starting height and the grid pane takes the rest of the
    // splitter.
    listHeight_ = TValueGrid::ListHeight;
    ui_->Splitter1->setSizes({listHeight_, ui_->Splitter1->height() - listHeight_});
}

void TfrmCollectData::StringGrid1DblClick()
{
    // Each double-click switches the list between the heights ToggledListHeight gives. The grid
    // pane takes what is left, never below 0.
    listHeight_ = TValueGrid::ToggledListHeight(listHeight_);
    const int total = std::max(ui_->Splitter1->height() - ui_->Splitter1->handleWidth(), 0);
    ui_->Splitter1->setSizes({listHeight_, std::max(total - listHeight_, 0)});
    Splitter1Moved();
}

void TfrmCollectData::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Every resize lays the grid out again for the new size.
    Guarded([this] { Splitter1Moved(); });
}

bool TfrmCollectData::eventFilter(QObject *watched, QEvent *event)
{
    Guarded([this, watched, event] {
        if (watched == ui_->StringGrid1->viewport() && event->type() == QEvent::MouseButtonDblClick)
            StringGrid1DblClick();
        else if (watched == ui_->Panel1 && event->type() == QEvent::Resize)
            Panel1Resize();
        else if (watched == ui_->lblNoNetwork && event->type() == QEvent::MouseButtonRelease) {
            // A click: the left button let go over the label.
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // A release inside the label counts as a click; released outside it, it does not.
            if (mouse->button() == Qt::LeftButton &&
                ui_->lblNoNetwork->rect().contains(mouse->position().toPoint()))
                lblNoNetworkClick();
        }
    });
    // The event is never consumed here; the base filter's answer is returned.
    return QWidget::eventFilter(watched, event);
}

// --- the engine

void TfrmCollectData::ConnectEngine()
{
    ApplyEngineTexts();
    connect(&Engine().RelayServer, &TRelayServer::ConnectedClientsChanged, this,
            [this](const QStringList &lines) {
                ui_->ListBoxConnectedClients->clear();
                ui_->ListBoxConnectedClients->addItems(lines);
                // The group of connected clients shows only while there is at least one client.
                ui_->gbConnectedDataClients->setVisible(!lines.isEmpty());
            });
}

// The parts' own texts in the language of the moment.
void TfrmCollectData::ApplyEngineTexts()
{
    // Called at start and again on each language change, so the engine's texts follow the loaded
    // language.
    TCollectEngine &engine = Engine();
    engine.Clock.CollectingText = LoadResString(rsCollectingCentralStation);
    engine.Clock.CentralStationSettingsText = LoadResString(rsCentralStationSettings);
    engine.DataSource.DisconnectedText = LoadResString(rsDisconnected);
    engine.DataSource.ConnectedToText = LoadResString(rsConnectedTo);
    engine.DataSource.LifetickMissingText = LoadResString(rsLifetickMissing);
}

void TfrmCollectData::ConnectToServer()
{
    Engine().DataSource.ConnectToServer();
}

void TfrmCollectData::WriteEndMarks()
{
    Engine().WriteEndMarks();
}

void TfrmCollectData::WritePatientEndMarks(TPatient &patient)
{
    Engine().WritePatientEndMarks(patient);
}

void TfrmCollectData::Timer1Timer()
{
    Engine().Clock.Timer1Timer();
}

// "No parameters selected" passes to the application's handler.
void TfrmCollectData::btnStartClick()
{
    Engine().Clock.Start();
}

void TfrmCollectData::btnStopClick()
{
    Engine().Clock.Stop();
}

void TfrmCollectData::btnParametersClick()
{
    ::btnParametersClick(*program_);
}

void TfrmCollectData::btnIntervalClick()
{
    ::btnIntervalClick(*program_);
}

void TfrmCollectData::btnServerSelectClick()
{
    ::btnServerSelectClick(*program_);
}
