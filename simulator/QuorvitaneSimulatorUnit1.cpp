/*
 * The simulator's main window creates the TSimulator, forwards each control's action to it, and
 * redraws its labels, patient list, file memo and log whenever the simulator signals a change.
 * Every slot and the combo box's key filter report exceptions instead of letting them reach Qt.
 * FormCreate points the unhandled-exception handler at this window, and the destructor clears it.
 * The simulator holds 8-bit Windows-1252 texts; they are converted for display, with control bytes
 * shown as Unicode control pictures that map back to the same bytes when the memo is edited.
 * showingFile_ keeps the memo and the simulator's file lines from feeding each other in a loop.
 */
#include "simulator/QuorvitaneSimulatorUnit1.h"

#include "framework/components/FileVersionScanner.h"
#include "framework/utility/CodePage.h"
#include "simulator/ExceptionRoute.h"
#include "ui_QuorvitaneSimulatorUnit1.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>

namespace {

// Made-up test patients, "Family^Given|Id".
const char *const kTestPatients[] = {
    "Test^Anna|123456",
    "Berg^Lars|200417",
    "Holm^Eva|310822",
};

// C0 controls show as the Unicode control pictures U+2400..U+241F.
constexpr char16_t kControlPictures = 0x2400;

// Bytes below 0x20 other than tab become control pictures, so 0x0D shows as U+240D;
// FileLineFromDisplayText maps them back.
QChar DisplayChar(unsigned char byte)
{
    if (byte < 0x20 && byte != '\t')
        return QChar(static_cast<char16_t>(kControlPictures + byte));
    return QChar(Cp1252ToUnicode(byte));
}

} // namespace

TForm1::TForm1(quint16 port, QWidget *parent) : QWidget(parent), ui_(std::make_unique<Ui::TForm1>())
{
    ui_->setupUi(this);
    move(195, 130);
    simulator_ = new TSimulator(port, this);
    simulator_->setObjectName(QStringLiteral("Simulator"));
    fileVersionScanner_ = new TFileVersionScanner(this);
    fileVersionScanner_->setObjectName(QStringLiteral("FileVersionScanner1"));
    openDialog_ = new QFileDialog(this);
    openDialog_->setObjectName(QStringLiteral("OpenDialog1"));
    openDialog_->setFileMode(QFileDialog::ExistingFile);
    // Returns "" when the dialog is cancelled, which btnSendFileClick takes as no file chosen.
    chooseFile_ = [this] {
        if (openDialog_->exec() != QDialog::Accepted)
            return QString();
        return openDialog_->selectedFiles().value(0);
    };

    // The button ids are the builder's style values, so idClicked hands the style straight to
    // SetMessageStyle.
    messageTypes_ = new QButtonGroup(this);
    messageTypes_->addButton(ui_->rbPDSCompatible, THL7MessageBuilder::msPDSCompatible);
    messageTypes_->addButton(ui_->rbEMFC, THL7MessageBuilder::msEMFC);
    messageTypes_->addButton(ui_->rbMDIL, THL7MessageBuilder::msMDIL);

    // The two panels keep their heights; the controls take what is left.
    ui_->Splitter1->setStretchFactor(0, 1);
    ui_->Splitter1->setStretchFactor(1, 0);
    ui_->Splitter2->setStretchFactor(0, 1);
    ui_->Splitter2->setStretchFactor(1, 0);
    ui_->Splitter1->setSizes({height() - 384, 384});
    ui_->Splitter2->setSizes({height() - 384 - 120, 120});

    std::vector<std::string> patients(std::begin(kTestPatients), std::end(kTestPatients));
    simulator_->SetPatients(std::move(patients));
    // The spin box's starting value is passed directly; valueChanged covers only later changes.
    simulator_->SetInterval(ui_->SpinEditSendingInterval->value());

    connect(simulator_, &TSimulator::StateChanged, this, ReportingSlot([this] { ShowState(); }));
    connect(simulator_, &TSimulator::PatientsChanged, this,
            ReportingSlot([this] { ShowPatients(); }));
    connect(simulator_, &TSimulator::FileChanged, this, ReportingSlot([this] { ShowFile(); }));
    // A file of many lines logs each of them: the memo is redrawn once they
    // are all in.
    logRefresh_ = new QTimer(this);
    // Single-shot with zero delay: every LogChanged before control returns to the event loop
    // restarts the same timer, so ShowLog runs once.
    logRefresh_->setSingleShot(true);
    logRefresh_->setInterval(0);
    connect(logRefresh_, &QTimer::timeout, this, ReportingSlot([this] { ShowLog(); }));
    connect(simulator_, &TSimulator::LogChanged, logRefresh_, [this] { logRefresh_->start(); });

    connect(ui_->Button1, &QPushButton::clicked, this, ReportingSlot([this] { Button1Click(); }));
    connect(ui_->btnApplyTime, &QPushButton::clicked, this,
            ReportingSlot([this] { btnApplyTimeClick(); }));
    connect(ui_->sbtnDisable, &QToolButton::clicked, this,
            ReportingSlot([this] { sbtnDisableClick(); }));
    connect(ui_->btnDeletePatient, &QPushButton::clicked, this,
            ReportingSlot([this] { btnDeletePatientClick(); }));
    connect(ui_->btnSendFile, &QPushButton::clicked, this,
            ReportingSlot([this] { btnSendFileClick(); }));
    connect(ui_->btnSend, &QPushButton::clicked, this, ReportingSlot([this] { btnSendClick(); }));
    connect(ui_->btnClearFile, &QPushButton::clicked, this,
            ReportingSlot([this] { btnClearFileClick(); }));
    connect(ui_->SpinEditSendingInterval, &QSpinBox::valueChanged, this,
            ReportingSlot([this](int value) { simulator_->SetInterval(value); }));
    connect(messageTypes_, &QButtonGroup::idClicked, this,
            ReportingSlot([this](int id) { simulator_->Builder().SetMessageStyle(id); }));
    connect(ui_->cbIncludeAPeriodicParameters, &QCheckBox::toggled, this,
            ReportingSlot(
                [this](bool on) { simulator_->Builder().SetIncludeAperiodicParameters(on); }));
    connect(ui_->cbExcludeParameterUnits, &QCheckBox::toggled, this,
            ReportingSlot([this](bool on) { simulator_->SetExcludeParameterUnits(on); }));
    connect(ui_->Memo1, &QPlainTextEdit::textChanged, this,
            ReportingSlot([this] { Memo1Changed(); }));
    // The combo box holds the focus and passes its keys to the inner edit by
    // a direct call, which no filter on the edit sees: watch the combo box.
    ui_->cbPatientName->installEventFilter(this);

    ShowPatients();
    ShowLog();
    // The server opens as the window is loaded, before FormCreate.
    simulator_->SetServerActive(true);
    // Read back after opening, so the labels show whether the server actually opened.
    ShowState();
    FormCreate();
}

TForm1::~TForm1()
{
    // The children go after this body: none may call back into a form
    // whose controls are half gone.
    simulator_->disconnect(this);
    simulator_->disconnect(logRefresh_);
    ui_->Memo1->disconnect(this);
    ui_->cbPatientName->removeEventFilter(this);
    // The handler captures this; clearing it sends later exceptions to qWarning instead.
    SetUnhandledExceptionHandler(nullptr);
}

void TForm1::FormCreate()
{
    simulator_->ResetCountdown();
    setWindowTitle(QStringLiteral("Quorvitane Simulator (Ver. ") +
                   Cp1252ToQString(fileVersionScanner_->GetFileVersion()) + QStringLiteral(")"));
    // Exceptions reported before this point go to qWarning.
    SetUnhandledExceptionHandler([this](const std::string &message) { ShowException(message); });
}

void TForm1::Button1Click()
{
    simulator_->ClientConnect();
}

void TForm1::btnApplyTimeClick()
{
    simulator_->ApplyInterval();
}

void TForm1::sbtnDisableClick()
{
    // Down afterwards: open; up: close. A server that cannot open leaves the
    // button up (ShowState follows the server).
    simulator_->SetServerActive(ui_->sbtnDisable->isChecked());
    ShowState();
}

void TForm1::cbPatientNameKeyUp(int key)
{
    // Only Return or Enter adds the typed text, converted to Windows-1252; empty text adds
    // nothing.
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    const QString text = ui_->cbPatientName->currentText();
    if (!text.isEmpty())
        simulator_->AddPatient(QStringToCp1252(text));
}

void TForm1::btnDeletePatientClick()
{
    // -1 when no list item is selected.
    simulator_->DeletePatient(SelectedPatient());
}

void TForm1::btnSendFileClick()
{
    // The button toggles: with a file loaded, it clears the file and hides Send instead of
    // choosing another.
    if (!simulator_->FileLines().empty()) {
        simulator_->ClearFile();
        simulator_->SetSendFileVisible(false);
        return;
    }
    // With no chooser set, or a cancelled dialog, nothing is loaded.
    const QString path = chooseFile_ ? chooseFile_() : QString();
    if (path.isEmpty())
        return;
    simulator_->LoadFile(path);
}

void TForm1::btnSendClick()
{
    simulator_->SendFile();
}

void TForm1::btnClearFileClick()
{
    simulator_->ClearFile();
}

void TForm1::ShowException(const std::string &message)
{
    simulator_->ShowException(message);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui_->cbPatientName && event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Auto-repeat releases are skipped, so holding Enter adds the name once; the exception is
        // reported here so that the event still goes on to the base filter and the combo box.
        if (!key->isAutoRepeat()) {
            try {
                cbPatientNameKeyUp(key->key());
            } catch (...) {
                ReportCurrentException();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

int TForm1::SelectedPatient() const
{
    const QComboBox *combo = ui_->cbPatientName;
    const int index = combo->currentIndex();
    // Text typed over the selection leaves nothing selected.
    if (index < 0 || combo->currentText() != combo->itemText(index))
        return -1;
    return index;
}

void TForm1::ShowState()
{
    ui_->LabelStatus->setText(Cp1252ToQString(simulator_->StatusText()));
    ui_->Button1->setText(Cp1252ToQString(simulator_->ConnectCaption()));
    ui_->lblTimerSeconds->setText(Cp1252ToQString(simulator_->TimerSecondsText()));
    const bool active = simulator_->ServerActive();
    // The checked state mirrors the server's actual state, not the click.
    ui_->sbtnDisable->setChecked(active);
    ui_->sbtnDisable->setText(active ? QStringLiteral("Disable") : QStringLiteral("Enable"));
}

void TForm1::ShowPatients()
{
    QComboBox *combo = ui_->cbPatientName;
    const QString text = combo->currentText();
    // The first fill selects item 0 (none for an empty list); later fills keep the edit text as
    // typed and select the item equal to it, case included, or none.
    const bool first = combo->count() == 0;
    // Blocked so that clearing and refilling emit no index or text changes while the list is
    // rebuilt.
    const QSignalBlocker block(combo);
    combo->clear();
    for (const std::string &entry : simulator_->Patients())
        combo->addItem(Cp1252ToQString(entry));
    if (first) {
        combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
        return;
    }
    // The edit text stays as the user left it.
    combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
    combo->setEditText(text);
}

void TForm1::ShowFile()
{
    ui_->btnSend->setVisible(simulator_->SendFileVisible());
    QStringList lines;
    for (const std::string &line : simulator_->FileLines())
        lines.append(FileLineDisplayText(line));
    const QString text = lines.join(QLatin1Char('\n'));
    // Unchanged text leaves the memo alone; setPlainText would reset its cursor and undo history
    // and emit textChanged.
    if (text == ui_->Memo1->document()->toRawText())
        return;
    // Marks the change as the program's own, so Memo1Changed does not read it back as typed lines.
    showingFile_ = true;
    ui_->Memo1->setPlainText(text);
    showingFile_ = false;
}

void TForm1::Memo1Changed()
{
    if (showingFile_)
        return;
    // Typed into the memo: its lines are now the file. The raw text keeps
    // characters that the plain text would change (no-break spaces).
    const QString raw = ui_->Memo1->document()->toRawText();
    std::vector<std::string> lines;
    QString line;
    for (const QChar c : raw) {
        // QTextDocument separates blocks with U+2029 in its raw text; line separators and newlines
        // also end a line.
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == QLatin1Char('\n')) {
            lines.push_back(FileLineFromDisplayText(line));
            line.clear();
        } else {
            line.append(c);
        }
    }
    // A last line is kept only when it has text: "A", separator, "B" gives two lines, and an empty
    // memo gives none.
    if (!line.isEmpty())
        lines.push_back(FileLineFromDisplayText(line));
    // Any ShowFile that SetFileLines triggers can then change the memo without Memo1Changed
    // feeding it back again.
    showingFile_ = true;
    simulator_->SetFileLines(std::move(lines));
    showingFile_ = false;
}

void TForm1::ShowLog()
{
    QStringList blocks;
    for (const std::string &entry : simulator_->Log())
        blocks.append(LogDisplayText(entry));
    ui_->Memo2->setPlainText(blocks.join(QLatin1Char('\n')));
    QScrollBar *bar = ui_->Memo2->verticalScrollBar();
    // Scrolled to the end so the newest entry shows.
    bar->setValue(bar->maximum());
}

// One character per byte, through DisplayChar.
QString TForm1::FileLineDisplayText(const std::string &line)
{
    QString text;
    text.reserve(static_cast<qsizetype>(line.size()));
    for (const unsigned char byte : line)
        text.append(DisplayChar(byte));
    return text;
}

std::string TForm1::FileLineFromDisplayText(const QString &text)
{
    std::string line;
    line.reserve(static_cast<size_t>(text.size()));
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // Control pictures U+2400..U+241F become bytes 0x00..0x1F, so U+240D gives 0x0D; any other
        // character is converted to Windows-1252 on its own.
        if (unit >= kControlPictures && unit < kControlPictures + 0x20)
            line.push_back(static_cast<char>(unit - kControlPictures));
        else
            line += QStringToCp1252(QString(c));
    }
    return line;
}

QString TForm1::LogDisplayText(const std::string &entry)
{
    // One paragraph per entry, each segment on a line of its own and the
    // frame bytes named, as MLLP traces are usually read.
    QString text;
    // Reserves a little extra room for the names of the frame bytes.
    text.reserve(static_cast<qsizetype>(entry.size() + entry.size() / 32));
    for (const unsigned char byte : entry) {
        // CR ends a segment with a line separator, which keeps the entry one paragraph while the
        // entries are joined by newlines; other control bytes show as two upper-case hex digits,
        // so 0x0A shows as "<0A>".
        if (byte == '\r')
            text.append(QChar::LineSeparator);
        else if (byte == 0x0B)
            text.append(QLatin1String("<VT>"));
        else if (byte == 0x1C)
            text.append(QLatin1String("<FS>"));
        else if (byte < 0x20 && byte != '\t')
            text.append(QStringLiteral("<%1>").arg(byte, 2, 16, QLatin1Char('0')).toUpper());
        else
            text.append(QChar(Cp1252ToUnicode(byte)));
    }
    return text;
}
