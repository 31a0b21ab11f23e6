/*
 * The collector's main window builds a patient list and a collect engine over its own widgets,
 * connects buttons, the timer and list signals to handlers through guarded slots, and shows the
 * engine's state in the form. TFormSeams gives the engine and the patient list their view of the
 * form (view, patient folders, settings and log), and TFormAccess does the same for the settings
 * dialogs. FormCreate reads the settings, opens the log, starts automation and connects. The first
 * FormShow loads the excluded parameters and the interval and starts Timer1, whose ticks drive the
 * engine's clock. Grid cell changes are batched once per event-loop turn, and FSyncingList keeps
 * the check-list widget and PatientItems from echoing each other's changes.
 */
#include "collector/CollectData.h"

#include "collector/ConnectAnimation.h"
#include "collector/ExcludedParameters.h"
#include "collector/NewPatient.h"
#include "collector/PatientFile.h"
#include "collector/SettingsDialogs.h"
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

// Both LastSendTime and LastLifetickTime start from this value in FormCreate.
constexpr TDateTime January1st1900 = 2.0;
// Row 0 of both the patient check list and the value grid is a bold header line, not a patient or
// a value.
constexpr int HeaderRow = 0;
// The grid's pixel size, smaller than the 19 pixels the rest of the form gets.
constexpr int GridFontPixels = 16;

// The size is set in pixels, not points, so text keeps the same pixel height whatever the screen's
// DPI. The style hint lets Qt substitute a sans-serif font when the named family is missing.
QFont DesignFont(int pixels)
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
    // Six points of a polyline on the 32×32 pixmap, drawn with a 3-pixel yellow pen.
    const QPoint curve[] = {{2, 18}, {10, 18}, {13, 6}, {18, 28}, {21, 18}, {30, 18}};
    p.drawPolyline(curve, 6);
    return QIcon(pixmap);
}

} // namespace

// The settings dialogs' view of the form: a few lines over its fields and
// the engine.
class TFormAccess : public TCollectFormAccess
{
public:
    // Holds a reference to the form. The form owns this object through FAccess, so it must not be
    // kept beyond the form's life.
    explicit TFormAccess(TfrmCollectData &form) : F(form) {}

    TCollectEngine &Engine() override { return F.Engine(); }
    HKEY RootKey() const override { return F.Settings.RootKey; }
    void SetRootKey(HKEY root) override { F.Settings.RootKey = root; }
    TParameters &ParameterTable() override { return F.Parameters; }
    TParamConnectionList &ExcludedParameters() override { return F.ExcludedParameters; }
    bool Automatic() const override { return F.Automatic; }
    void SetAutomatic(bool automatic) override { F.Automatic = automatic; }
    bool UseQuorvitaneSettings() const override { return F.UseQuorvitaneSettings; }
    void SetUseQuorvitaneSettings(bool use) override { F.UseQuorvitaneSettings = use; }
    int MinimumInterval() const override
    {
        // The product is computed in long long so that doubling a large int cannot overflow, and
        // is then clamped to the int range. For example, 2,000,000,000 doubles to 4,000,000,000
        // and is clamped to 2,147,483,647.
        const long long minimum = 2LL * F.MedianFilterValue;
        return static_cast<int>(std::clamp<long long>(minimum, std::numeric_limits<int>::min(),
                                                      std::numeric_limits<int>::max()));
    }
    void StopTimer() override { F.Timer1.stop(); }
    void StartTimer() override { F.Timer1.start(); }
    void SetFilterMR(bool filter) override
    {
        // The setter writes both the form's field and the patient list's IdRules. FormCreate
        // copies these values into IdRules only once, so setting one alone would leave the other
        // stale.
        F.FilterMR = filter;
        F.PatientList->IdRules.FilterMR = filter;
    }
    void SetEnableDefaultUnits(bool enable) override { F.EnableDefaultUnits = enable; }
    void SetAutoCreate(bool autoCreate) override { F.AutoCreate = autoCreate; }
    void SetPatientIDReduction(int reduction) override
    {
        // Kept in step with IdRules for the same reason as FilterMR above.
        F.PatientIDReduction = reduction;
        F.PatientList->IdRules.PatientIDReduction = reduction;
    }
    void SetNrOfChars(int count) override
    {
        // Kept in step with IdRules for the same reason as FilterMR above.
        F.NrOfChars = count;
        F.PatientList->IdRules.NrOfChars = count;
    }

private:
    TfrmCollectData &F;
};

// What the engine and the patient list see of the form: its widgets, the
// new-patient window, the settings it holds and its log.
class TFormSeams : public ICollectView,
                   public IPatientFolders,
                   public IEngineSettings,
                   public ICollectLog
{
public:
    // Holds a reference to the form; the form owns this object through FSeams.
    explicit TFormSeams(TfrmCollectData &form) : form_(form) {}

    // The view.
    void ShowState(TCollectState state) override { form_.ShowState(state); }
    void EnableParametersButton() override { form_.ui->btnParameters->setEnabled(true); }
    // Goes through btnHideClick, so the animation stops as well as the window hiding.
    void Hide() override { form_.btnHideClick(); }
    void SetCountdownText(const std::string &text) override
    {
        // The engine works with std::string in code page 1252; conversion to QString happens only
        // here, at the widget boundary.
        form_.ui->lblTime->setText(Cp1252ToQString(text));
    }
    void SetIconHint(const std::string &text) override
    {
        form_.TaskbarIconControler1.SetHint(text);
    }
    // For the engine, the icon counts as visible exactly when the tray icon controller is active.
    bool IconVisible() const override { return form_.TaskbarIconControler1.Active(); }
    void ShowIcon() override { form_.TaskbarIconControler1.SetActive(true); }
    void SetNoNetworkVisible(bool visible) override { form_.ui->lblNoNetwork->setVisible(visible); }
    void Beep() override { QApplication::beep(); }
    void ShowVersionError(const std::string &text) override
    {
        form_.ui->LabelVersionID->setText(Cp1252ToQString(text));
        // An empty text hides the version label instead of showing it blank.
        form_.ui->LabelVersionID->setVisible(!text.empty());
    }
    // The items follow the check list one by one; this repaints the rest.
    void ListRedraw() override { form_.ui->CBListPatients->viewport()->update(); }
    bool SaveDataStream() const override { return form_.ui->cbSaveDataStream->isChecked(); }
    void SetWindowCaption(const std::string &suffix) override { form_.SetWindowCaption(suffix); }
    void ShowStatus(const std::string &text, const QColor &colour) override
    {
        form_.ShowStatusMessage(text, colour);
    }
    std::string StatusLineText() const override
    {
        return QStringToCp1252(form_.ui->LabelConnected->text());
    }
    void SetStartPosText(const std::string &text) override
    {
        form_.ui->lblStartPos->setText(Cp1252ToQString(text));
    }
    void SetStopPosText(const std::string &text) override
    {
        form_.ui->lblStopPos->setText(Cp1252ToQString(text));
    }
    void ApplicationException(const std::string &message) override
    {
        form_.ApplicationException(message);
    }

    // The patient folders, through the new-patient window.
    bool CreatePatient(const std::string &id, const std::string &given, const std::string &family,
                       const std::string &folder, std::string &error) override
    {
        // Without a new-patient window, creation fails and error is left untouched.
        if (!form_.NewPatientForm)
            return false;
        const bool created = form_.NewPatientForm->CreatePatient(id, given, family, folder);
        // The error text is fetched only when creation fails.
        if (!created)
            error = form_.NewPatientForm->LastCreateError();
        return created;
    }
    bool UpdatePatientNames(const std::string &id, const std::string &given,
                            const std::string &family, const std::string &folder) override
    {
        // Returns false when there is no new-patient window.
        return form_.NewPatientForm &&
               form_.NewPatientForm->UpdatePatientNames(id, given, family, folder);
    }
    bool PatientFileExists(const std::string &folder) const override
    {
        // The :: prefix calls the free function. Without it, this call would resolve to the member
        // of the same name and recurse.
        return ::PatientFileExists(folder);
    }

    // The settings.
    bool AutoCreate() const override { return form_.AutoCreate; }
    bool EnableDefaultUnits() const override { return form_.EnableDefaultUnits; }
    bool UseQuorvitaneSettings() const override { return form_.UseQuorvitaneSettings; }
    bool Automatic() const override { return form_.Automatic; }
    bool ReadDataSourceIsCentralStation() const override
    {
        return form_.Settings.ReadDataSourceIsCentralStation();
    }
    bool ReadServerAddress(bool &isAddress, std::string &text) const override
    {
        return form_.Settings.ReadServerAddress(isAddress, text);
    }
    void StoreDefaultUnit(const std::string &label, const std::string &unit) override
    {
        form_.Settings.StoreDefaultUnit(label, unit);
    }

    // The log.
    void WriteToLog(const std::string &message) override { form_.Log.WriteToLog(message); }

private:
    TfrmCollectData &form_;
};

TfrmCollectData::TfrmCollectData(QWidget *parent, std::unique_ptr<ITaskbarShell> shell)
    : QWidget(parent), TaskbarIconControler1(nullptr, std::move(shell)),
      ui(std::make_unique<Ui::TfrmCollectData>())
{
    // setupUi must run first, because every ui-> pointer used below is only valid after it.
    ui->setupUi(this);
    // Centred on the desktop.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    ExtMonReadReg1.MonitorName = "Quorvitane";
    // The popup menu is held by FPopupMenuCBList, not by a Qt parent. FDeleteAction belongs to
    // that menu and is wired in WireWidgets.
    FPopupMenuCBList = std::make_unique<QMenu>();
    FPopupMenuCBList->setObjectName("PopupMenuCBList");
    FDeleteAction = FPopupMenuCBList->addAction(tr("Delete"));
    FDeleteAction->setObjectName("DeleteAction");

    ApplyFonts();
    const QIcon icon = ProgramIcon();
    setWindowIcon(icon);
    TaskbarIconControler1.SetIcon(icon);
    // A tray-icon click and OnlyOne1's activation both bring the window forward the same way.
    TaskbarIconControler1.OnClick = [this](QObject *) { TaskbarIconControler1Click(); };
    OnlyOne1.OnActivate = [this] { TaskbarIconControler1Click(); };

    ui->Splitter1->setStretchFactor(0, 0);
    ui->Splitter1->setStretchFactor(1, 1);
    // The check list gets ListHeight and the grid the rest. Qt scales these sizes to the
    // splitter's actual height.
    ui->Splitter1->setSizes({TValueGrid::ListHeight, height()});
    QTableWidget *grid = ui->StringGrid1;
    grid->horizontalHeader()->setDefaultSectionSize(TValueGrid::ColWidth);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->verticalHeader()->setDefaultSectionSize(TValueGrid::RowHeight);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->setStyleSheet("QTableWidget { gridline-color: #a0a0a0; }");

    // AskYesNo, ShowMessage and CreateAutomationServer are held as std::function. Ask,
    // StartAutomation and lblNoNetworkClick test them before calling, so an empty one means "no"
    // or "nothing shown".
    AskYesNo = [this](const QString &question) {
        return QMessageBox::question(this, windowTitle(), question,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    ShowMessage = [this](const QString &text) {
        QMessageBox::information(this, QCoreApplication::applicationName(), text);
    };
    CreateAutomationServer = [] { return CoLumiscanAutoObject::Create(); };

    // The order matters: the seams must exist before the patient list and the engine take
    // references to them, and the engine takes *PatientList, so the list comes first.
    FSeams = std::make_unique<TFormSeams>(*this);
    PatientList = std::make_unique<TPatientList>(
        PatientItems, [this] { return Settings.RootKey; }, SettingsKey, *FSeams, *FSeams);
    PatientList->Now = [this] { return Now(); };
    // The patient list writes end marks through the engine, which is created just below. The
    // lambda only reaches FEngine when it is called.
    PatientList->WriteEndMarks = [this](TPatient &patient) { WritePatientEndMarks(patient); };

    FEngine = std::make_unique<TCollectEngine>(Parameters, ExcludedParameters, *PatientList, Grid,
                                               *FSeams, *FSeams, *FSeams, *FSeams);
    FAccess = std::make_unique<TFormAccess>(*this);
    ConnectEngine();
    WireWidgets();
    // Items already in PatientItems before the signals were connected get their widget rows here;
    // later ones arrive through ItemInserted.
    for (int i = 0; i < PatientItems.Count(); ++i)
        ListItemInserted(i);
    // Sizes the grid widget from the model and fills every cell once.
    GridSizeChanged();
}

TfrmCollectData::~TfrmCollectData()
{
    // The handler is cleared first, so an exception raised during teardown no longer reaches this
    // form's label and log.
    SetApplicationExceptionHandler(nullptr);
    // The timer is stopped so that no tick reaches the engine while the form is being torn down.
    Timer1.stop();
    PatientItems.disconnect(this);
    Grid.disconnect(this);
    // The widgets outlive the members their handlers use: they go with the
    // base class, and may still signal while they do.
    ui->StringGrid1->viewport()->removeEventFilter(this);
    ui->Panel1->removeEventFilter(this);
    ui->lblNoNetwork->removeEventFilter(this);
    // Every remaining signal from a child into this form is cut, so none can run a handler on
    // members that are already destroyed.
    for (QObject *child : findChildren<QObject *>())
        child->disconnect(this);
}

void TfrmCollectData::ApplyFonts()
{
    // The form font is set first, so the font() copied for the check list below is this 19-pixel
    // one.
    setFont(DesignFont(19));
    ui->LabelMonitor->setFont(DesignFont(32));
    ui->lblStartPos->setFont(DesignFont(13));
    ui->lblStopPos->setFont(DesignFont(13));
    QPalette red = ui->lblNoNetwork->palette();
    // Only the No-network label is red; the palette copy leaves its other roles unchanged.
    red.setColor(QPalette::WindowText, Qt::red);
    ui->lblNoNetwork->setPalette(red);
    QFont header = font();
    header.setBold(true);
    ui->CBListPatients->setFont(font());
    // Smaller in the grid: the sans-serif fonts of Linux are wider, and a
    // value such as "UVP S = 126.7 mmHg" must fit its 200-pixel column.
    ui->StringGrid1->setFont(DesignFont(GridFontPixels));
}

void TfrmCollectData::WireWidgets()
{
    // Every user-facing handler goes through GuardedSlot, like Timer1's tick and the Delete action
    // below.
    connect(ui->btnStart, &QPushButton::clicked, this, GuardedSlot([this] { btnStartClick(); }));
    connect(ui->btnStop, &QPushButton::clicked, this, GuardedSlot([this] { btnStopClick(); }));
    connect(ui->btnHide, &QPushButton::clicked, this, GuardedSlot([this] { btnHideClick(); }));
    connect(ui->btnParameters, &QPushButton::clicked, this,
            GuardedSlot([this] { btnParametersClick(); }));
    connect(ui->btnInterval, &QPushButton::clicked, this,
            GuardedSlot([this] { btnIntervalClick(); }));
    connect(ui->btnServerSelect, &QPushButton::clicked, this,
            GuardedSlot([this] { btnServerSelectClick(); }));
    connect(ui->BitBtnClose, &QPushButton::clicked, this,
            GuardedSlot([this] { BitBtnCloseClick(); }));
    connect(ui->cbLogFile, &QCheckBox::toggled, this, GuardedSlot([this] { cbLogFileClick(); }));
    connect(&Timer1, &QTimer::timeout, this, GuardedSlot([this] { Timer1Timer(); }));
    connect(FDeleteAction, &QAction::triggered, this, GuardedSlot([this] { DeleteActionClick(); }));

    // The check list mirrors the patient list; a check mark the user sets
    // goes back into it.
    connect(&PatientItems, &TPatientCheckList::ItemInserted, this,
            [this](int index) { ListItemInserted(index); });
    connect(&PatientItems, &TPatientCheckList::ItemRemoved, this,
            [this](int index) { ListItemRemoved(index); });
    connect(&PatientItems, &TPatientCheckList::ItemChanged, this,
            [this](int index) { RefreshListItem(index); });
    // Moving the widget's current row would fire currentRowChanged back into SetItemIndex. The
    // early return skips a row that already matches, and FSyncingList suppresses the echo for one
    // that does not.
    connect(&PatientItems, &TPatientCheckList::ItemIndexChanged, this, [this](int index) {
        if (ui->CBListPatients->currentRow() == index)
            return;
        FSyncingList = true;
        ui->CBListPatients->setCurrentRow(index);
        FSyncingList = false;
    });
    // Only a user's check-state change on a patient row goes back into PatientItems. Row 0 and
    // rows beyond PatientItems are ignored, and an unchanged state returns early so that
    // refreshing a row cannot start a loop.
    connect(ui->CBListPatients, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (FSyncingList)
            return;
        Guarded([this, item] {
            const int row = ui->CBListPatients->row(item);
            if (row <= HeaderRow || row >= PatientItems.Count())
                return;
            const bool checked = item->checkState() == Qt::Checked;
            if (checked == PatientItems.Checked(row))
                return;
            PatientItems.SetChecked(row, checked);
            CBListPatientsClickCheck();
        });
    });
    // Qt also reports -1 here when no row is current; it is passed to SetItemIndex as it is.
    connect(ui->CBListPatients, &QListWidget::currentRowChanged, this, [this](int row) {
        if (FSyncingList)
            return;
        Guarded([this, row] {
            PatientItems.SetItemIndex(row);
            CBListPatientsClick();
        });
    });
    connect(ui->CBListPatients, &QListWidget::itemClicked, this,
            GuardedSlot([this] { CBListPatientsClick(); }));
    connect(ui->CBListPatients, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) {
                // The request position is in viewport coordinates, so it is mapped from the
                // viewport to global coordinates for the popup.
                FPopupMenuCBList->popup(ui->CBListPatients->viewport()->mapToGlobal(pos));
            });

    connect(&Grid, &TValueGrid::CellChanged, this,
            [this](int col, int row) { GridCellChanged(col, row); });
    connect(&Grid, &TValueGrid::SizeChanged, this, [this] { GridSizeChanged(); });
    // FListHeight keeps the list height the user dragged to, so FitToWindow and the double-click
    // toggle start from it.
    connect(ui->Splitter1, &QSplitter::splitterMoved, this, GuardedSlot([this] {
                FListHeight = ui->Splitter1->sizes().value(0);
                Splitter1Moved();
            }));
    connect(ui->ListBoxConnectedClients, &QListWidget::itemSelectionChanged, this,
            GuardedSlot([this] { ListBoxConnectedClientsClick(); }));
    // These filters feed eventFilter: a double click on the grid, a resize of Panel1 and a click
    // on the No-network label.
    ui->StringGrid1->viewport()->installEventFilter(this);
    ui->Panel1->installEventFilter(this);
    ui->lblNoNetwork->installEventFilter(this);
}

// --- widgets by name

QLabel *TfrmCollectData::LabelConnected() const
{
    return ui->LabelConnected;
}
QLabel *TfrmCollectData::LabelMonitor() const
{
    return ui->LabelMonitor;
}
QLabel *TfrmCollectData::lblTime() const
{
    return ui->lblTime;
}
QLabel *TfrmCollectData::lblStartPos() const
{
    return ui->lblStartPos;
}
QLabel *TfrmCollectData::lblStopPos() const
{
    return ui->lblStopPos;
}
QLabel *TfrmCollectData::lblNoNetwork() const
{
    return ui->lblNoNetwork;
}
QPushButton *TfrmCollectData::btnStart() const
{
    return ui->btnStart;
}
QPushButton *TfrmCollectData::btnStop() const
{
    return ui->btnStop;
}
QPushButton *TfrmCollectData::btnHide() const
{
    return ui->btnHide;
}
QPushButton *TfrmCollectData::btnParameters() const
{
    return ui->btnParameters;
}
QPushButton *TfrmCollectData::btnInterval() const
{
    return ui->btnInterval;
}
QPushButton *TfrmCollectData::btnServerSelect() const
{
    return ui->btnServerSelect;
}
QPushButton *TfrmCollectData::BitBtnClose() const
{
    return ui->BitBtnClose;
}
QCheckBox *TfrmCollectData::cbLogFile() const
{
    return ui->cbLogFile;
}
QCheckBox *TfrmCollectData::cbSaveDataStream() const
{
    return ui->cbSaveDataStream;
}
QListWidget *TfrmCollectData::CBListPatients() const
{
    return ui->CBListPatients;
}
QTableWidget *TfrmCollectData::StringGrid1() const
{
    return ui->StringGrid1;
}
QSplitter *TfrmCollectData::Splitter1() const
{
    return ui->Splitter1;
}
QFrame *TfrmCollectData::Panel1() const
{
    return ui->Panel1;
}
TAnimate *TfrmCollectData::Animate() const
{
    return ui->Animate;
}

// --- start-up

void TfrmCollectData::FormCreate()
{
    // Any start-up error is logged and swallowed. The form continues with whatever had been set
    // before the failure.
    try {
        FilterMR = true;
        Settings.RootKey = HKEY_LOCAL_MACHINE;
        Settings.ChooseRootKey();

        // The log flag is read before Log.Open, so the first lines of the session already follow
        // it.
        Log.EnableLogfile = Settings.ReadRegBool("EnableLogfile");
        DebugFolder = Settings.ReadDebugFolder();

        Log.Open(DebugFolder);
        // The empty line separates this session from the previous one in the log.
        Log.WriteToLog("");
        Log.WriteToLog("Opening application " + TFileVersionScanner::ProgramFileName());

        DataPath = Settings.GetDataPath("DATA/");

        NonameUnit = TParameterUnit("Noname", "");
        // The engine's shared state is filled in directly, before the timer or the connection can
        // use it.
        TEngineState &shared = FEngine->Shared;
        shared.LastSendTime = January1st1900;
        shared.LastLifetickTime = January1st1900;
        shared.ReconnectCountdown = 10;

        ClientSocketPort = Settings.ReadRegInteger("ClientSocketPort", DefaultClientSocketPort);
        // A port outside 0..65535 would wrap: the default serves instead.
        FEngine->DataSource.ClientSocketPort = static_cast<quint16>(
            ClientSocketPort >= 0 && ClientSocketPort <= 65535 ? ClientSocketPort
                                                               : DefaultClientSocketPort);
        shared.ClientSocket1Connected = false;

        ui->Animate->SetResName("CONNECT");
        // The hint pause of 7 s has no counterpart: tool tips stay while the
        // mouse rests.

        shared.Busy = false;
        MedianFilterValue = DefaultMedianFilterValue;
        shared.DataReceived = false;
        FEngine->DataSource.DebugFolder = DebugFolder;
        FEngine->Parser.DebugFolder = DebugFolder;

        // From here on, an application exception shows its message on the status label and writes
        // it to the log.
        SetApplicationExceptionHandler(
            [this](const std::string &message) { ApplicationException(message); });

        UseQuorvitaneSettings = Settings.ReadRegBool("UseQuorvitaneSettings");
        SetWindowCaption("");

        // Cleared first, so the map holds only what LoadDefaultUnits reads.
        FEngine->Parser.DefaultUnits.clear();
        Settings.LoadDefaultUnits(FEngine->Parser.DefaultUnits);
        ExcludedParameters.clear();

        AutoHide = Settings.ReadRegBool("AutoHide");
        AutoStart = Settings.ReadRegBool("AutoStart");
        FEngine->Clock.AutoHide = AutoHide;
        FEngine->Clock.AutoStart = AutoStart;
        AutoCreate = Settings.ReadRegBool("AutoCreate");
        FilterMR = Settings.ReadRegBool("FilterMR");
        NoTesselward = Settings.ReadRegBool("NoTesselward");
        EnableDefaultUnits = Settings.ReadRegBool("EnableDefaultUnits");
        PatientIDReduction =
            Settings.ReadRegInteger("PatientIDReduction", DefaultPatientIDReduction);
        NrOfChars = Settings.ReadRegInteger("NrOfChars", DefaultNrOfChars);
        // IdRules receives copies of these values. Any later change must be made in both places,
        // as the TFormAccess setters do.
        PatientList->IdRules = TPatientIdRules{FilterMR, PatientIDReduction, NrOfChars, DataPath,
                                               Settings.Compatibility};

        // Start-up continues even when automation fails; only FTerminateRequested records the
        // failure.
        StartAutomation();

        Parameters = TParameters();

        // The tray icon is activated before HideForm, so when a tray is available the window hides
        // into it instead of being minimised.
        TaskbarIconControler1.SetActive(true);
        HideForm();

        shared.LastMessageTime = Now() - 1000;
        ConnectToServer();
        // The patient list is synchronised only after the connection attempt.
        PatientList->SyncPatientList(true);
    } catch (const std::exception &e) {
        Log.WriteToLog(std::string("Start up - ") + e.what());
    } catch (...) {
        Log.WriteToLog("Start up - Unknown exception");
    }
}

void TfrmCollectData::StartAutomation()
{
    // Only the first argument is checked, case-insensitively, so "notessel" and "NoTessel" both
    // match.
    const bool noTesselArgument =
        !Arguments.isEmpty() && Arguments.first().toUpper() == QLatin1String("NOTESSEL");
    bool &flag = FEngine->Clock.AutomationFlag;
    // Automation is cleared before any outcome, so the engine never keeps a pointer into a server
    // that is reset below.
    FEngine->Automation = nullptr;
    if (noTesselArgument || NoTesselward) {
        AutomationServer.reset();
        flag = false;
        return;
    }
    try {
        flag = true;
        // A missing factory and a null result both throw, which lands in the catch below.
        AutomationServer = CreateAutomationServer ? CreateAutomationServer() : nullptr;
        if (!AutomationServer)
            throw Exception("No automation object");
        FEngine->Automation = AutomationServer.get();
    } catch (...) {
        if (ShowMessage)
            ShowMessage(QStringLiteral("Unable to start, please contact Orvelund"));
        flag = false;
        // The program ends where its loop would start (see main).
        FTerminateRequested = true;
    }
}

void TfrmCollectData::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore. Only a show the
    // program asks for runs FormShow.
    if (event->spontaneous())
        return;
    Guarded([this] { FormShow(); });
}

void TfrmCollectData::FormShow()
{
    if (!FirstShowDone) {
        // setChecked is called only when the state differs, because toggled fires only on a
        // change; cbLogFileClick then writes the setting.
        if (ui->cbLogFile->isChecked() != Log.EnableLogfile)
            ui->cbLogFile->setChecked(Log.EnableLogfile); // runs cbLogFileClick
        Timer1.start();
        InitializeOnFirstShow();
        FirstShowDone = true;
    }
    // Reapplies the current state, so the buttons and icon match it again after every hide and
    // show.
    SetState(GetState());
}

void TfrmCollectData::InitializeOnFirstShow()
{
    // A failure while loading is ignored, and FilterFunction keeps the value it had.
    try {
        LoadExcludedParameters(Settings.RootKey, SettingsKey, ExcludedParameters, Parameters,
                               FilterFunction, Automatic);
    } catch (...) {
    }
    // The values 0, 1 and 2 select the radio buttons. Any other value leaves all three unchecked.
    ui->rbAverage->setChecked(FilterFunction == 0);
    ui->rbMedian->setChecked(FilterFunction == 1);
    ui->rbMomentary->setChecked(FilterFunction == 2);

    // ReadIntervalSettings also sets Timer1's interval as a side effect, before the clock and the
    // central-station timeout receive the returned interval.
    FEngine->Clock.SetInterval(ReadIntervalSettings());
    SetCentralStationTimeout(FEngine->Clock.Interval());

    TParamConnectionList connections;
    try {
        Parameters.BuildParameterList(connections);
    } catch (...) {
        // A failure returns before the state is set to NotConnected.
        return;
    }
    SetState(TCollectState::NotConnected);
}

int TfrmCollectData::ReadIntervalSettings()
{
    // The current timer interval goes in, and the value read from the settings comes back out
    // through the reference.
    int timerInterval = Timer1.interval();
    int interval = ::ReadIntervalSettings(Settings.RootKey, MedianFilterValue, timerInterval);
    // A timer of no length would run the clock without pause.
    Timer1.setInterval(timerInterval >= 1 ? timerInterval : DefaultTimerInterval);
    // The clock divides by the interval: below one second it is one.
    return interval < 1 ? 1 : interval;
}

void TfrmCollectData::SetCentralStationTimeout(int interval)
{
    FEngine->Clock.SetCentralStationTimeout(interval);
}

void TfrmCollectData::ApplicationException(const std::string &message)
{
    ui->LabelConnected->setText(Cp1252ToQString(message));
    Log.WriteToLog(message);
}

void TfrmCollectData::SetWindowCaption(const std::string &suffix)
{
    FCaptionSuffix = suffix;
    // The title is built as the caption resource + file version + ")" + suffix. The suffix is kept
    // in FCaptionSuffix so that a language change can rebuild the title.
    setWindowTitle(Cp1252ToQString(LoadResString(rsCentralStationCaption) +
                                   FileVersion.GetFileVersion() + ")" + suffix));
}

void TfrmCollectData::ShowStatusMessage(const std::string &text, const QColor &colour)
{
    QPalette palette = ui->LabelConnected->palette();
    palette.setColor(QPalette::Window, colour);
    ui->LabelConnected->setPalette(palette);
    ui->LabelConnected->setText(Cp1252ToQString(text));
}

// --- states

void TfrmCollectData::SetState(TCollectState state)
{
    // The widgets themselves change only in ShowState, which the engine reaches through
    // TFormSeams.
    FEngine->Clock.SetState(state);
}

void TfrmCollectData::ShowState(TCollectState state)
{
    TAnimate &animate = *ui->Animate;
    // NotConnected and CollectingLinkLost look the same: the window is forced visible, the tray
    // icon is turned off, Start is shown but disabled, and the other buttons are disabled.
    // Animation errors are ignored.
    if (state == TCollectState::NotConnected || state == TCollectState::CollectingLinkLost) {
        try {
            animate.ShowFrame(1);
        } catch (...) {
        }
        ShowForm();
        TaskbarIconControler1.SetActive(false);
        ui->btnInterval->setEnabled(false);
        ui->btnParameters->setEnabled(false);
        ui->btnStart->setEnabled(false);
        ui->btnStop->setVisible(false);
        ui->btnHide->setEnabled(false);
        ui->btnStart->setVisible(true);
        ui->btnServerSelect->setVisible(true);
    } else if (state == TCollectState::Connected) {
        try {
            animate.ShowFrame(2);
        } catch (...) {
        }
        TaskbarIconControler1.SetActive(false);
        ui->btnInterval->setEnabled(true);
        ui->btnStart->setEnabled(true);
        ui->btnStop->setVisible(false);
        ui->btnHide->setEnabled(false);
        ui->btnStart->setVisible(true);
        ui->btnServerSelect->setVisible(true);
    } else if (state == TCollectState::Collecting) {
        TaskbarIconControler1.SetActive(true);
        try {
            animate.Play(3, TAnimate::FrameCount);
        } catch (...) {
        }
        ui->btnInterval->setEnabled(true);
        ui->btnStart->setEnabled(false);
        ui->btnStop->setVisible(true);
        ui->btnHide->setEnabled(true);
        ui->btnStart->setVisible(false);
        ui->btnServerSelect->setVisible(false);
    }
}

// --- showing and hiding

bool TfrmCollectData::FormVisible() const
{
    // A window that the program minimised in place of hiding it counts as not visible.
    return isVisible() && !FHiddenByProgram;
}

void TfrmCollectData::HideForm()
{
    if (!isVisible())
        return;
    // With a tray the window is truly hidden, so FHiddenByProgram stays false; isVisible already
    // says it is not shown.
    if (TTaskbarIconControler::IsTrayAvailable()) {
        FHiddenByProgram = false;
        hide();
    } else {
        // Nothing to hide behind: minimise, and remember who did it.
        FHiddenByProgram = true;
        showMinimized();
    }
}

void TfrmCollectData::ShowForm()
{
    if (FHiddenByProgram) {
        // The flag is cleared before showNormal, so the WindowStateChange that showNormal causes
        // does not run FormShow a second time in changeEvent.
        FHiddenByProgram = false;
        showNormal();
        FormShow();
    } else if (!isVisible()) {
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
        ui->retranslateUi(this);
        FDeleteAction->setText(tr("Delete"));
        SetWindowCaption(FCaptionSuffix);
        ApplyEngineTexts();
        return;
    }
    // The user restored a window the program had minimised in place of
    // hiding it: it counts as shown again.
    if (event->type() == QEvent::WindowStateChange && FHiddenByProgram && !isMinimized()) {
        FHiddenByProgram = false;
        // Runs the same first-show and state refresh as a program restore through ShowForm.
        Guarded([this] { FormShow(); });
    }
}

void TfrmCollectData::btnHideClick()
{
    ui->Animate->Stop();
    HideForm();
}

void TfrmCollectData::TaskbarIconControler1Click()
{
    ShowForm();
    // raise and activateWindow bring the window in front and give it focus after it is shown.
    raise();
    activateWindow();
}

void TfrmCollectData::cbLogFileClick()
{
    const bool checked = ui->cbLogFile->isChecked();
    // On a change, logging is turned on for one line so that both enabling and disabling are
    // recorded. For example, when disabling, the flag is set true, "Log file disabled" is written,
    // and then the flag becomes false.
    if (checked != Log.EnableLogfile) {
        Log.EnableLogfile = true;
        Log.WriteToLog(checked ? "Log file enabled" : "Log file disabled");
    }
    Settings.WriteRegBool("EnableLogfile", checked);
    Log.EnableLogfile = checked;
}

// --- closing

bool TfrmCollectData::Ask(const QString &question)
{
    // Without an asker the answer is false, so a close that needs confirmation is refused.
    return AskYesNo && AskYesNo(question);
}

void TfrmCollectData::FormCloseQuery(bool &canClose)
{
    // A window that is not visible closes without any question.
    if (!FormVisible()) {
        canClose = true;
        return;
    }
    canClose = CloseAllowed;
    // While collecting (Stop visible) with the central station open, closing only hides the window
    // to the tray.
    if (!ui->btnStop->isHidden() && FEngine->DataSource.CentralStationOpen()) {
        canClose = false;
        TaskbarIconControler1.SetActive(true);
        HideForm();
        return;
    }
    if (!canClose) {
        // The timer is paused while the question is open, and restarted if the user declines.
        Timer1.stop();
        canClose = Ask(Cp1252ToQString(LoadResString(rsReallyClose)));
        if (canClose)
            Log.WriteToLog("Closing application ...");
        else
            Timer1.start();
    }
}

void TfrmCollectData::closeEvent(QCloseEvent *event)
{
    // canClose starts true and stays true unless FormCloseQuery sets it false.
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
    // Closed is emitted only after the event has been accepted.
    emit Closed();
}

void TfrmCollectData::FormClose()
{
    // abort drops the socket at once, without waiting for pending data.
    FEngine->DataSource.CentralStationSocket().abort();
}

void TfrmCollectData::ShutdownNotice()
{
    // Setting CloseAllowed before close() lets FormCloseQuery close a visible, idle window without
    // asking.
    CloseAllowed = true;
    close();
}

void TfrmCollectData::BitBtnCloseClick()
{
    CloseAllowed = Ask(Cp1252ToQString(LoadResString(rsReallyClose)));
    Log.WriteToLog("Closing application ...");
    // The close is queued, so it runs after this click handler returns and FormCloseQuery then
    // sees the new CloseAllowed.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// --- patient list

void TfrmCollectData::ListItemInserted(int index)
{
    // Inserting a row can change the current row; FSyncingList keeps that from being sent back
    // into PatientItems.
    FSyncingList = true;
    ui->CBListPatients->insertItem(index, QString());
    FSyncingList = false;
    RefreshListItem(index);
}

void TfrmCollectData::ListItemRemoved(int index)
{
    FSyncingList = true;
    delete ui->CBListPatients->takeItem(index);
    FSyncingList = false;
}

void TfrmCollectData::RefreshListItem(int index)
{
    QListWidgetItem *item = ui->CBListPatients->item(index);
    // Both the widget row and the model item must exist; otherwise nothing is refreshed.
    if (!item || index >= PatientItems.Count())
        return;
    FSyncingList = true;
    item->setText(Cp1252ToQString(PatientItems.ItemText(index)));
    const QPalette &palette = ui->CBListPatients->palette();
    if (index == HeaderRow) {
        // The header line: not a patient, neither checked nor selected.
        QFont bold = ui->CBListPatients->font();
        bold.setBold(true);
        item->setFont(bold);
        item->setFlags(Qt::ItemIsEnabled);
        item->setBackground(palette.button());
    } else {
        const bool enabled = PatientItems.ItemEnabled(index);
        // A disabled patient stays selectable (popup menu, Delete) but its
        // check mark cannot be changed.
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (enabled)
            flags |= Qt::ItemIsUserCheckable;
        // Set again unchanged, they would redraw the line at every message.
        if (item->flags() != flags)
            item->setFlags(flags);
        // The check state is set while FSyncingList is true, so the itemChanged it fires is
        // ignored.
        item->setCheckState(PatientItems.Checked(index) ? Qt::Checked : Qt::Unchecked);
        item->setForeground(enabled ? palette.text()
                                    : palette.brush(QPalette::Disabled, QPalette::Text));
    }
    FSyncingList = false;
}

void TfrmCollectData::CBListPatientsClickCheck()
{
    PatientList->ClickCheck();
}

void TfrmCollectData::CBListPatientsClick()
{
    // The context menu is offered only when the patient list reports that its popup menu is
    // attached. Otherwise a right click shows nothing.
    ui->CBListPatients->setContextMenuPolicy(
        PatientList->PopupMenuAttached() ? Qt::CustomContextMenu : Qt::PreventContextMenu);
}

void TfrmCollectData::DeleteActionClick()
{
    // The menu's attachment is rechecked after the deletion, since the selection may have changed.
    PatientList->DeleteSelected();
    CBListPatientsClick();
}

// --- relay server and network labels

void TfrmCollectData::ListBoxConnectedClientsClick()
{
    QListWidget *list = ui->ListBoxConnectedClients;
    const QListWidgetItem *item = list->currentItem();
    // The selected client's line becomes the list's tool tip, so a line too long for the list can
    // still be read.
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
    // The widget follows the model once per event-loop turn: a message
    // clears the grid and fills it again, and only cells that differ at the
    // end are drawn anew.
    FGridChanges.insert({col, row});
    // While a flush is pending, further changes are only added to the set, which holds each cell
    // once. For example, clearing and refilling the same three cells leaves three entries and one
    // flush.
    if (FGridFlushPending)
        return;
    FGridFlushPending = true;
    QMetaObject::invokeMethod(
        this, [this] { FlushGrid(); }, Qt::QueuedConnection);
}

void TfrmCollectData::FlushGrid()
{
    FGridFlushPending = false;
    // The set is moved out and the flag cleared first, so a change that arrives while cells are
    // being applied queues a new flush instead of being lost. The clear makes the moved-from set
    // empty.
    const std::set<std::pair<int, int>> changes = std::move(FGridChanges);
    FGridChanges.clear();
    for (const auto &[col, row] : changes)
        ApplyGridCell(col, row);
}

void TfrmCollectData::ApplyGridCell(int col, int row)
{
    QTableWidget *grid = ui->StringGrid1;
    // Cells outside the widget's current size are skipped; GridSizeChanged applies them once the
    // widget is resized.
    if (col >= grid->columnCount() || row >= grid->rowCount())
        return;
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
    const QString text = Cp1252ToQString(Grid.Cell(col, row));
    // The text is set only when it differs, so an unchanged cell is not redrawn.
    if (item->text() != text)
        item->setText(text);
}

void TfrmCollectData::GridSizeChanged()
{
    QTableWidget *grid = ui->StringGrid1;
    grid->setColumnCount(Grid.ColCount());
    grid->setRowCount(Grid.RowCount());
    // Pending changes are dropped because every cell is applied below. A flush that is already
    // queued then finds an empty set.
    FGridChanges.clear();
    for (int col = 0; col < Grid.ColCount(); ++col)
        for (int row = 0; row < Grid.RowCount(); ++row)
            ApplyGridCell(col, row);
}

void TfrmCollectData::Splitter1Moved()
{
    // The grid model is fitted to the window size, the splitter handle, the list height and
    // Panel1's height.
    Grid.FitToWindow(width(), height(), ui->Splitter1->handleWidth(), FListHeight,
                     ui->Panel1->height());
}

void TfrmCollectData::Panel1Resize()
{
    // Panel1 is held at PanelHeight and the list height is reset. The equality check stops the
    // Resize event caused by setFixedHeight from repeating this.
    if (ui->Panel1->height() == TValueGrid::PanelHeight)
        return;
    ui->Panel1->setFixedHeight(TValueGrid::PanelHeight);
    FListHeight = TValueGrid::ListHeight;
    ui->Splitter1->setSizes({FListHeight, ui->Splitter1->height() - FListHeight});
}

void TfrmCollectData::StringGrid1DblClick()
{
    // ToggledListHeight picks the other list height from the current one, and the splitter and
    // grid follow it.
    FListHeight = TValueGrid::ToggledListHeight(FListHeight);
    // The total is clamped at zero, so a very small splitter never receives negative sizes.
    const int total = std::max(ui->Splitter1->height() - ui->Splitter1->handleWidth(), 0);
    ui->Splitter1->setSizes({FListHeight, std::max(total - FListHeight, 0)});
    Splitter1Moved();
}

void TfrmCollectData::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Every resize of the window refits the grid.
    Guarded([this] { Splitter1Moved(); });
}

bool TfrmCollectData::eventFilter(QObject *watched, QEvent *event)
{
    // The filter never consumes an event: after the handlers it always returns the base class's
    // answer, so the widgets still receive their events.
    Guarded([this, watched, event] {
        if (watched == ui->StringGrid1->viewport() && event->type() == QEvent::MouseButtonDblClick)
            StringGrid1DblClick();
        else if (watched == ui->Panel1 && event->type() == QEvent::Resize)
            Panel1Resize();
        else if (watched == ui->lblNoNetwork && event->type() == QEvent::MouseButtonRelease) {
            // A click: the left button let go over the label.
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton &&
                ui->lblNoNetwork->rect().contains(mouse->position().toPoint()))
                lblNoNetworkClick();
        }
    });
    return QWidget::eventFilter(watched, event);
}

// --- the engine

void TfrmCollectData::ConnectEngine()
{
    // The engine reads time through the form's Now.
    FEngine->SetNow([this] { return Now(); });
    ApplyEngineTexts();
    // The connected-clients list is refilled on every change, and its group box is shown only when
    // there is at least one line.
    connect(&FEngine->RelayServer, &TRelayServer::ConnectedClientsChanged, this,
            [this](const QStringList &lines) {
                ui->ListBoxConnectedClients->clear();
                ui->ListBoxConnectedClients->addItems(lines);
                ui->gbConnectedDataClients->setVisible(!lines.isEmpty());
            });
}

// The parts' own texts in the language of the moment.
void TfrmCollectData::ApplyEngineTexts()
{
    // Called once from ConnectEngine and again on every language change, so these texts follow the
    // current language.
    TCollectEngine &engine = *FEngine;
    engine.Clock.CollectingText = LoadResString(rsCollectingCentralStation);
    engine.Clock.CentralStationSettingsText = LoadResString(rsCentralStationSettings);
    engine.DataSource.DisconnectedText = LoadResString(rsDisconnected);
    engine.DataSource.ConnectedToText = LoadResString(rsConnectedTo);
    engine.DataSource.LifetickMissingText = LoadResString(rsLifetickMissing);
}

void TfrmCollectData::ConnectToServer()
{
    FEngine->DataSource.ConnectToServer();
}

void TfrmCollectData::WriteEndMarks()
{
    FEngine->WriteEndMarks();
}

void TfrmCollectData::WritePatientEndMarks(TPatient &patient)
{
    FEngine->WritePatientEndMarks(patient);
}

void TfrmCollectData::Timer1Timer()
{
    // Each tick of Timer1 goes to the engine's clock.
    FEngine->Clock.Timer1Timer();
}

// "No parameters selected" passes to the application's handler.
void TfrmCollectData::btnStartClick()
{
    FEngine->Clock.Start();
}

void TfrmCollectData::btnStopClick()
{
    FEngine->Clock.Stop();
}

// The dialogs receive FAccess, the narrow view of the form, rather than the form itself.
void TfrmCollectData::btnParametersClick()
{
    ::btnParametersClick(*FAccess);
}

void TfrmCollectData::btnIntervalClick()
{
    ::btnIntervalClick(*FAccess);
}

void TfrmCollectData::btnServerSelectClick()
{
    ::btnServerSelectClick(*FAccess);
}
