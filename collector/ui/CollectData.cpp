#include "collector/ui/CollectData.h"

#include "collector/model/ExcludedParameters.h"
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
constexpr int HeaderRow = 0;
constexpr int GridFontPixels = 16;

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

// The settings dialogs' view of the form: a few lines over its fields and
// the engine.
class TFormAccess : public TCollectFormAccess
{
public:
    explicit TFormAccess(TfrmCollectData &form) : form_(form) {}

    TCollectEngine &Engine() override { return form_.Engine(); }
    HKEY RootKey() const override { return form_.Settings.RootKey; }
    void SetRootKey(HKEY root) override { form_.Settings.RootKey = root; }
    TParameters &ParameterTable() override { return form_.Parameters; }
    TParamConnectionList &ExcludedParameters() override { return form_.ExcludedParameters; }
    bool Automatic() const override { return form_.Settings.Automatic; }
    void SetAutomatic(bool automatic) override { form_.Settings.Automatic = automatic; }
    bool UseQuorvitaneSettings() const override { return form_.Settings.UseQuorvitaneSettings; }
    void SetUseQuorvitaneSettings(bool use) override { form_.Settings.UseQuorvitaneSettings = use; }
    int MinimumInterval() const override
    {
        const long long minimum = 2LL * form_.Settings.MedianFilterValue;
        return static_cast<int>(std::clamp<long long>(minimum, std::numeric_limits<int>::min(),
                                                      std::numeric_limits<int>::max()));
    }
    void StopTimer() override { form_.Timer1.stop(); }
    void StartTimer() override { form_.Timer1.start(); }
    void SetFilterMR(bool filter) override
    {
        form_.Settings.FilterMR = filter;
        form_.ApplyPatientIdRules();
    }
    void SetEnableDefaultUnits(bool enable) override { form_.Settings.EnableDefaultUnits = enable; }
    void SetAutoCreate(bool autoCreate) override { form_.Settings.AutoCreate = autoCreate; }
    void SetPatientIDReduction(int reduction) override
    {
        form_.Settings.PatientIDReduction = reduction;
        form_.ApplyPatientIdRules();
    }
    void SetNrOfChars(int count) override
    {
        form_.Settings.NrOfChars = count;
        form_.ApplyPatientIdRules();
    }

private:
    TfrmCollectData &form_;
};

// What the engine and the patient list see of the form: its widgets, the
// new-patient window, the settings it holds and its log.
class TFormSeams : public ICollectView,
                   public IPatientFolders,
                   public IEngineSettings,
                   public ICollectLog
{
public:
    explicit TFormSeams(TfrmCollectData &form) : form_(form) {}

    // The view.
    void ShowState(TCollectState state) override { form_.ShowState(state); }
    void EnableParametersButton() override { form_.ui_->btnParameters->setEnabled(true); }
    void Hide() override { form_.btnHideClick(); }
    void SetCountdownText(const std::string &text) override
    {
        form_.ui_->lblTime->setText(Cp1252ToQString(text));
    }
    void SetIconHint(const std::string &text) override
    {
        form_.TaskbarIconControler1.SetHint(text);
    }
    bool IconVisible() const override { return form_.TaskbarIconControler1.Active(); }
    void ShowIcon() override { form_.TaskbarIconControler1.SetActive(true); }
    void SetNoNetworkVisible(bool visible) override
    {
        form_.ui_->lblNoNetwork->setVisible(visible);
    }
    void Beep() override { QApplication::beep(); }
    void ShowVersionError(const std::string &text) override
    {
        form_.ui_->LabelVersionID->setText(Cp1252ToQString(text));
        form_.ui_->LabelVersionID->setVisible(!text.empty());
    }
    // The items mark their own rows; they are drawn with the turn's other
    // changes.
    void ListRedraw() override { form_.ScheduleDraw(); }
    bool SaveDataStream() const override { return form_.ui_->cbSaveDataStream->isChecked(); }
    void SetWindowCaption(const std::string &suffix) override { form_.SetWindowCaption(suffix); }
    void ShowStatus(const std::string &text, TStatusKind kind) override
    {
        form_.ShowStatusMessage(text, kind);
    }
    std::string StatusLineText() const override
    {
        return QStringToCp1252(form_.ui_->LabelConnected->text());
    }
    void SetStartPosText(const std::string &text) override
    {
        form_.ui_->lblStartPos->setText(Cp1252ToQString(text));
    }
    void SetStopPosText(const std::string &text) override
    {
        form_.ui_->lblStopPos->setText(Cp1252ToQString(text));
    }
    void ApplicationException(const std::string &message) override
    {
        form_.ApplicationException(message);
    }

    // The patient folders, through the new-patient window.
    bool CreatePatient(const std::string &id, const std::string &given, const std::string &family,
                       const std::string &folder, std::string &error) override
    {
        if (!form_.NewPatientForm)
            return false;
        const bool created = form_.NewPatientForm->CreatePatient(id, given, family, folder);
        if (!created)
            error = form_.NewPatientForm->LastCreateError();
        return created;
    }
    bool UpdatePatientNames(const std::string &id, const std::string &given,
                            const std::string &family, const std::string &folder) override
    {
        return form_.NewPatientForm &&
               form_.NewPatientForm->UpdatePatientNames(id, given, family, folder);
    }
    bool PatientFileExists(const std::string &folder) const override
    {
        return ::PatientFileExists(folder);
    }

    // The settings.
    bool AutoStart() const override { return form_.Settings.AutoStart; }
    bool AutoHide() const override { return form_.Settings.AutoHide; }
    bool AutoCreate() const override { return form_.Settings.AutoCreate; }
    bool EnableDefaultUnits() const override { return form_.Settings.EnableDefaultUnits; }
    bool UseQuorvitaneSettings() const override { return form_.Settings.UseQuorvitaneSettings; }
    bool Automatic() const override { return form_.Settings.Automatic; }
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
    const QIcon icon = ProgramIcon();
    setWindowIcon(icon);
    TaskbarIconControler1.SetIcon(icon);
    TaskbarIconControler1.OnClick = [this](QObject *) { TaskbarIconControler1Click(); };
    OnlyOne1.OnActivate = [this] { TaskbarIconControler1Click(); };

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
        openMessage_ = &box;
        box.exec();
    };
    CreateAutomationServer = [] { return CoLumiscanAutoObject::Create(); };

    seams_ = std::make_unique<TFormSeams>(*this);
    PatientList = std::make_unique<TPatientList>(
        PatientItems, [this] { return Settings.RootKey; }, SettingsKey, *seams_, *seams_);
    PatientList->Now = [this] { return Now(); };
    PatientList->WriteEndMarks = [this](TPatient &patient) { WritePatientEndMarks(patient); };

    engine_ = std::make_unique<TCollectEngine>(Parameters, ExcludedParameters, *PatientList, Grid,
                                               *seams_, *seams_, *seams_, *seams_);
    access_ = std::make_unique<TFormAccess>(*this);
    ConnectEngine();
    WireWidgets();
    for (int i = 0; i < PatientItems.Count(); ++i)
        ListItemInserted(i);
    GridSizeChanged();
}

TfrmCollectData::~TfrmCollectData()
{
    SetApplicationExceptionHandler(nullptr);
    Timer1.stop();
    PatientItems.disconnect(this);
    Grid.disconnect(this);
    // The widgets outlive the members their handlers use: they go with the
    // base class, and may still signal while they do.
    ui_->StringGrid1->viewport()->removeEventFilter(this);
    ui_->Panel1->removeEventFilter(this);
    ui_->lblNoNetwork->removeEventFilter(this);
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
    connect(&Timer1, &QTimer::timeout, this, GuardedSlot([this] { Timer1Timer(); }));
    connect(deleteAction_, &QAction::triggered, this, GuardedSlot([this] { DeleteActionClick(); }));

    // The check list mirrors the patient list; a check mark the user sets
    // goes back into it.
    connect(&PatientItems, &TPatientCheckList::ItemInserted, this,
            [this](int index) { ListItemInserted(index); });
    connect(&PatientItems, &TPatientCheckList::ItemRemoved, this,
            [this](int index) { ListItemRemoved(index); });
    connect(&PatientItems, &TPatientCheckList::ItemChanged, this,
            [this](int index) { ListItemChanged(index); });
    connect(&PatientItems, &TPatientCheckList::ItemIndexChanged, this, [this] {
        listIndexChanged_ = true;
        ScheduleDraw();
    });
    connect(ui_->CBListPatients, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (syncingList_)
            return;
        Guarded([this, item] {
            const int row = ListRow(ui_->CBListPatients->row(item));
            if (row <= HeaderRow || row >= PatientItems.Count())
                return;
            const bool checked = item->checkState() == Qt::Checked;
            if (checked == PatientItems.Checked(row))
                return;
            PatientItems.SetChecked(row, checked);
            CBListPatientsClickCheck();
        });
    });
    connect(ui_->CBListPatients, &QListWidget::currentRowChanged, this, [this](int row) {
        if (syncingList_)
            return;
        Guarded([this, row] {
            PatientItems.SetItemIndex(ListRow(row));
            CBListPatientsClick();
        });
    });
    connect(ui_->CBListPatients, &QListWidget::itemClicked, this,
            GuardedSlot([this] { CBListPatientsClick(); }));
    connect(ui_->CBListPatients, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) {
                popupMenuCBList_->popup(ui_->CBListPatients->viewport()->mapToGlobal(pos));
            });

    connect(&Grid, &TValueGrid::CellChanged, this,
            [this](int col, int row) { GridCellChanged(col, row); });
    connect(&Grid, &TValueGrid::SizeChanged, this, [this] { GridSizeChanged(); });
    connect(ui_->Splitter1, &QSplitter::splitterMoved, this, GuardedSlot([this] {
                listHeight_ = ui_->Splitter1->sizes().value(0);
                Splitter1Moved();
            }));
    connect(ui_->ListBoxConnectedClients, &QListWidget::itemSelectionChanged, this,
            GuardedSlot([this] { ListBoxConnectedClientsClick(); }));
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
    return ui_->lblTime;
}
QLabel *TfrmCollectData::lblStartPos() const
{
    return ui_->lblStartPos;
}
QLabel *TfrmCollectData::lblStopPos() const
{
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
    try {
        Settings.RootKey = HKEY_LOCAL_MACHINE;
        Settings.ChooseRootKey();
        Settings.ReadStartUpValues();

        Log.EnableLogfile = Settings.Read(Setting::EnableLogfile);
        Log.Open(Settings.DebugFolder);
        Log.WriteToLog("");
        Log.WriteToLog("Opening application " + TFileVersionScanner::ProgramFileName());

        DataPath = Settings.GetDataPath("DATA/");

        NonameUnit = TParameterUnit("Noname", "");
        TEngineState &shared = engine_->Shared;
        shared.LastSendTime = January1st1900;
        shared.LastLifetickTime = January1st1900;
        shared.ReconnectCountdown = 10;

        // A port outside 0..65535 would wrap: the default serves instead.
        const int port = Settings.ClientSocketPort;
        engine_->DataSource.ClientSocketPort = static_cast<quint16>(
            port >= 0 && port <= 65535 ? port : Setting::ClientSocketPort.Default);
        shared.ClientSocket1Connected = false;

        ui_->Animate->SetResName("CONNECT");

        shared.Busy = false;
        shared.DataReceived = false;
        engine_->DataSource.DebugFolder = Settings.DebugFolder;
        engine_->Parser.DebugFolder = Settings.DebugFolder;

        SetApplicationExceptionHandler(
            [this](const std::string &message) { ApplicationException(message); });

        SetWindowCaption("");

        engine_->Parser.DefaultUnits.clear();
        Settings.LoadDefaultUnits(engine_->Parser.DefaultUnits);
        ExcludedParameters.clear();

        ApplyPatientIdRules();

        StartAutomation();

        Parameters = TParameters();

        TaskbarIconControler1.SetActive(true);
        HideForm();

        shared.LastMessageTime = Now() - 1000;
        ConnectToServer();
        PatientList->SyncPatientList(true);
    } catch (const std::exception &e) {
        Log.WriteToLog(std::string("Start up - ") + e.what());
    } catch (...) {
        Log.WriteToLog("Start up - Unknown exception");
    }
}

void TfrmCollectData::ApplyPatientIdRules()
{
    PatientList->IdRules = PatientIdRules(Settings, DataPath);
}

void TfrmCollectData::StartAutomation()
{
    const bool noTesselArgument =
        !Arguments.isEmpty() && Arguments.first().toUpper() == QLatin1String("NOTESSEL");
    bool &flag = engine_->Clock.AutomationFlag;
    engine_->Automation = nullptr;
    if (noTesselArgument || Settings.NoTesselward) {
        AutomationServer.reset();
        flag = false;
        return;
    }
    try {
        flag = true;
        AutomationServer = CreateAutomationServer ? CreateAutomationServer() : nullptr;
        if (!AutomationServer)
            throw Exception("No automation object");
        engine_->Automation = AutomationServer.get();
    } catch (...) {
        // The program ends where its loop would start (see main), also when
        // the shut-down notice closes the message.
        terminateRequested_ = true;
        flag = false;
        if (ShowMessage)
            ShowMessage(QStringLiteral("Unable to start, please contact Orvelund"));
    }
}

void TfrmCollectData::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // What changed while hidden, before the first paint.
    Guarded([this] { DrawChanges(); });
    if (event->spontaneous())
        return;
    Guarded([this] { FormShow(); });
}

void TfrmCollectData::FormShow()
{
    if (!FirstShowDone) {
        if (ui_->cbLogFile->isChecked() != Log.EnableLogfile)
            ui_->cbLogFile->setChecked(Log.EnableLogfile); // runs cbLogFileClick
        Timer1.start();
        InitializeOnFirstShow();
        FirstShowDone = true;
    }
    SetState(GetState());
}

void TfrmCollectData::InitializeOnFirstShow()
{
    SwallowErrors([this] {
        LoadExcludedParameters(Settings.RootKey, SettingsKey, ExcludedParameters, Parameters,
                               Settings.FilterFunction, Settings.Automatic);
    });
    ui_->rbAverage->setChecked(Settings.FilterFunction == 0);
    ui_->rbMedian->setChecked(Settings.FilterFunction == 1);
    ui_->rbMomentary->setChecked(Settings.FilterFunction == 2);

    engine_->Clock.SetInterval(ReadIntervalSettings());
    SetCentralStationTimeout(engine_->Clock.Interval());

    TParamConnectionList connections;
    try {
        Parameters.BuildParameterList(connections);
    } catch (...) {
        return;
    }
    SetState(TCollectState::NotConnected);
}

int TfrmCollectData::ReadIntervalSettings()
{
    int timerInterval = Timer1.interval();
    const int interval = ::ReadIntervalSettings(Settings.RootKey, Settings.MedianFilterValue,
                                                timerInterval, *seams_);
    // A timer of no length would run the clock without pause.
    Timer1.setInterval(timerInterval >= 1 ? timerInterval : Setting::TimerInterval.Default);
    return interval;
}

void TfrmCollectData::SetCentralStationTimeout(int interval)
{
    engine_->Clock.SetCentralStationTimeout(interval);
}

void TfrmCollectData::ApplicationException(const std::string &message)
{
    ui_->LabelConnected->setText(Cp1252ToQString(message));
    Log.WriteToLog(message);
}

void TfrmCollectData::SetWindowCaption(const std::string &suffix)
{
    captionSuffix_ = suffix;
    setWindowTitle(Cp1252ToQString(LoadResString(rsCentralStationCaption) +
                                   FileVersion.GetFileVersion() + ")" + suffix));
}

void TfrmCollectData::ShowStatusMessage(const std::string &text, TStatusKind kind)
{
    QPalette palette = ui_->LabelConnected->palette();
    palette.setColor(QPalette::Window, kind == TStatusKind::Warning
                                           ? QColor(Qt::yellow)
                                           : QApplication::palette().color(QPalette::Button));
    ui_->LabelConnected->setPalette(palette);
    ui_->LabelConnected->setText(Cp1252ToQString(text));
}

// --- states

void TfrmCollectData::SetState(TCollectState state)
{
    engine_->Clock.SetState(state);
}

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
    return isVisible() && !hiddenByProgram_;
}

void TfrmCollectData::HideForm()
{
    if (!isVisible())
        return;
    if (TTaskbarIconControler::IsTrayAvailable()) {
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
        hiddenByProgram_ = false;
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
        ui_->retranslateUi(this);
        deleteAction_->setText(tr("Delete"));
        SetWindowCaption(captionSuffix_);
        ApplyEngineTexts();
        return;
    }
    if (event->type() != QEvent::WindowStateChange || isMinimized())
        return;
    // The user restored a window the program had minimised in place of
    // hiding it: it counts as shown again.
    if (hiddenByProgram_) {
        hiddenByProgram_ = false;
        Guarded([this] { FormShow(); });
    }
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
    if (checked != Log.EnableLogfile) {
        Log.EnableLogfile = true;
        Log.WriteToLog(checked ? "Log file enabled" : "Log file disabled");
    }
    Settings.Write(Setting::EnableLogfile, checked);
    Log.EnableLogfile = checked;
}

// --- closing

bool TfrmCollectData::Ask(const QString &question)
{
    return AskYesNo && AskYesNo(question);
}

void TfrmCollectData::FormCloseQuery(bool &canClose)
{
    if (!FormVisible()) {
        canClose = true;
        return;
    }
    canClose = CloseAllowed;
    if (!ui_->btnStop->isHidden() && engine_->DataSource.CentralStationOpen()) {
        canClose = false;
        TaskbarIconControler1.SetActive(true);
        HideForm();
        return;
    }
    if (!canClose) {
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
    emit Closed();
}

void TfrmCollectData::FormClose()
{
    engine_->DataSource.CentralStationSocket().abort();
}

void TfrmCollectData::ShutdownNotice()
{
    CloseAllowed = true;
    if (openMessage_)
        openMessage_->done(QMessageBox::Ok);
    if (!terminateRequested_)
        close();
}

void TfrmCollectData::BitBtnCloseClick()
{
    CloseAllowed = Ask(Cp1252ToQString(LoadResString(rsReallyClose)));
    Log.WriteToLog("Closing application ...");
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// --- patient list

void TfrmCollectData::ListItemInserted(int index)
{
    listEdits_.push_back({true, index});
    std::set<int> rows{index};
    for (const int row : listRows_)
        rows.insert(row >= index ? row + 1 : row);
    listRows_ = std::move(rows);
    ScheduleDraw();
}

void TfrmCollectData::ListItemRemoved(int index)
{
    listEdits_.push_back({false, index});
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
    const std::set<int> rows = std::move(listRows_);
    listRows_.clear();
    for (const int row : rows)
        RefreshListItem(row);
    if (listIndexChanged_ && list.currentRow() != PatientItems.ItemIndex())
        list.setCurrentRow(PatientItems.ItemIndex());
    listIndexChanged_ = false;
    syncingList_ = false;
}

void TfrmCollectData::RefreshListItem(int index)
{
    QListWidgetItem *item = ui_->CBListPatients->item(index);
    if (!item || index >= PatientItems.Count())
        return;
    item->setText(Cp1252ToQString(PatientItems.ItemText(index)));
    const QPalette &palette = ui_->CBListPatients->palette();
    if (index == HeaderRow) {
        // The header line: not a patient, neither checked nor selected.
        QFont bold = ui_->CBListPatients->font();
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
        // Set again unchanged, they would redraw the line.
        if (item->flags() != flags)
            item->setFlags(flags);
        item->setCheckState(PatientItems.Checked(index) ? Qt::Checked : Qt::Unchecked);
        item->setForeground(enabled ? palette.text()
                                    : palette.brush(QPalette::Disabled, QPalette::Text));
    }
}

void TfrmCollectData::CBListPatientsClickCheck()
{
    PatientList->ClickCheck();
}

void TfrmCollectData::CBListPatientsClick()
{
    ui_->CBListPatients->setContextMenuPolicy(
        PatientList->PopupMenuAttached() ? Qt::CustomContextMenu : Qt::PreventContextMenu);
}

void TfrmCollectData::DeleteActionClick()
{
    PatientList->DeleteSelected();
    CBListPatientsClick();
}

// --- drawing

bool TfrmCollectData::Shown() const
{
    return isVisible() && !isMinimized();
}

void TfrmCollectData::ScheduleDraw()
{
    if (drawPending_ || !Shown())
        return;
    drawPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            drawPending_ = false;
            Guarded([this] { DrawChanges(); });
        },
        Qt::QueuedConnection);
}

void TfrmCollectData::DrawChanges()
{
    // Hidden, the changes wait for the window to be shown.
    if (!Shown())
        return;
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
    // A message clears the grid and fills it again: only cells that differ
    // at the end of the turn are drawn anew.
    gridChanges_.insert({col, row});
    ScheduleDraw();
}

void TfrmCollectData::DrawGrid()
{
    if (gridResized_) {
        QTableWidget *grid = ui_->StringGrid1;
        grid->setColumnCount(Grid.ColCount());
        grid->setRowCount(Grid.RowCount());
        gridResized_ = false;
        gridChanges_.clear();
        for (int col = 0; col < Grid.ColCount(); ++col)
            for (int row = 0; row < Grid.RowCount(); ++row)
                ApplyGridCell(col, row);
        return;
    }
    const std::set<std::pair<int, int>> changes = std::move(gridChanges_);
    gridChanges_.clear();
    for (const auto &[col, row] : changes)
        ApplyGridCell(col, row);
}

void TfrmCollectData::ApplyGridCell(int col, int row)
{
    QTableWidget *grid = ui_->StringGrid1;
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
    if (item->text() != text)
        item->setText(text);
}

void TfrmCollectData::GridSizeChanged()
{
    gridResized_ = true;
    gridChanges_.clear();
    // The window was resized: the grid follows at once.
    if (Shown())
        DrawGrid();
}

void TfrmCollectData::Splitter1Moved()
{
    Grid.FitToWindow(width(), height(), ui_->Splitter1->handleWidth(), listHeight_,
                     ui_->Panel1->height());
}

void TfrmCollectData::Panel1Resize()
{
    if (ui_->Panel1->height() == TValueGrid::PanelHeight)
        return;
    ui_->Panel1->setFixedHeight(TValueGrid::PanelHeight);
    listHeight_ = TValueGrid::ListHeight;
    ui_->Splitter1->setSizes({listHeight_, ui_->Splitter1->height() - listHeight_});
}

void TfrmCollectData::StringGrid1DblClick()
{
    listHeight_ = TValueGrid::ToggledListHeight(listHeight_);
    const int total = std::max(ui_->Splitter1->height() - ui_->Splitter1->handleWidth(), 0);
    ui_->Splitter1->setSizes({listHeight_, std::max(total - listHeight_, 0)});
    Splitter1Moved();
}

void TfrmCollectData::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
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
            if (mouse->button() == Qt::LeftButton &&
                ui_->lblNoNetwork->rect().contains(mouse->position().toPoint()))
                lblNoNetworkClick();
        }
    });
    return QWidget::eventFilter(watched, event);
}

// --- the engine

void TfrmCollectData::ConnectEngine()
{
    engine_->SetNow([this] { return Now(); });
    ApplyEngineTexts();
    connect(&engine_->RelayServer, &TRelayServer::ConnectedClientsChanged, this,
            [this](const QStringList &lines) {
                ui_->ListBoxConnectedClients->clear();
                ui_->ListBoxConnectedClients->addItems(lines);
                ui_->gbConnectedDataClients->setVisible(!lines.isEmpty());
            });
}

// The parts' own texts in the language of the moment.
void TfrmCollectData::ApplyEngineTexts()
{
    TCollectEngine &engine = *engine_;
    engine.Clock.CollectingText = LoadResString(rsCollectingCentralStation);
    engine.Clock.CentralStationSettingsText = LoadResString(rsCentralStationSettings);
    engine.DataSource.DisconnectedText = LoadResString(rsDisconnected);
    engine.DataSource.ConnectedToText = LoadResString(rsConnectedTo);
    engine.DataSource.LifetickMissingText = LoadResString(rsLifetickMissing);
}

void TfrmCollectData::ConnectToServer()
{
    engine_->DataSource.ConnectToServer();
}

void TfrmCollectData::WriteEndMarks()
{
    engine_->WriteEndMarks();
}

void TfrmCollectData::WritePatientEndMarks(TPatient &patient)
{
    engine_->WritePatientEndMarks(patient);
}

void TfrmCollectData::Timer1Timer()
{
    engine_->Clock.Timer1Timer();
}

// "No parameters selected" passes to the application's handler.
void TfrmCollectData::btnStartClick()
{
    engine_->Clock.Start();
}

void TfrmCollectData::btnStopClick()
{
    engine_->Clock.Stop();
}

void TfrmCollectData::btnParametersClick()
{
    ::btnParametersClick(*access_);
}

void TfrmCollectData::btnIntervalClick()
{
    ::btnIntervalClick(*access_);
}

void TfrmCollectData::btnServerSelectClick()
{
    ::btnServerSelectClick(*access_);
}
