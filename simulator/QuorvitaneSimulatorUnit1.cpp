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

QChar DisplayChar(unsigned char byte)
{
    if (byte < 0x20 && byte != '\t')
        return QChar(static_cast<char16_t>(kControlPictures + byte));
    return QChar(Cp1252ToUnicode(byte));
}

} // namespace

TForm1::TForm1(quint16 port, QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::TForm1>())
{
    m_ui->setupUi(this);
    move(195, 130);
    m_simulator = new TSimulator(port, this);
    m_simulator->setObjectName(QStringLiteral("Simulator"));
    m_fileVersionScanner = new TFileVersionScanner(this);
    m_fileVersionScanner->setObjectName(QStringLiteral("FileVersionScanner1"));
    m_openDialog = new QFileDialog(this);
    m_openDialog->setObjectName(QStringLiteral("OpenDialog1"));
    m_openDialog->setFileMode(QFileDialog::ExistingFile);
    m_chooseFile = [this] {
        if (m_openDialog->exec() != QDialog::Accepted)
            return QString();
        return m_openDialog->selectedFiles().value(0);
    };

    m_messageTypes = new QButtonGroup(this);
    m_messageTypes->addButton(m_ui->rbPDSCompatible, THL7MessageBuilder::msPDSCompatible);
    m_messageTypes->addButton(m_ui->rbEMFC, THL7MessageBuilder::msEMFC);
    m_messageTypes->addButton(m_ui->rbMDIL, THL7MessageBuilder::msMDIL);

    // The two panels keep their heights; the controls take what is left.
    m_ui->Splitter1->setStretchFactor(0, 1);
    m_ui->Splitter1->setStretchFactor(1, 0);
    m_ui->Splitter2->setStretchFactor(0, 1);
    m_ui->Splitter2->setStretchFactor(1, 0);
    m_ui->Splitter1->setSizes({height() - 384, 384});
    m_ui->Splitter2->setSizes({height() - 384 - 120, 120});

    std::vector<std::string> patients(std::begin(kTestPatients), std::end(kTestPatients));
    m_simulator->SetPatients(std::move(patients));
    m_simulator->SetInterval(m_ui->SpinEditSendingInterval->value());

    connect(m_simulator, &TSimulator::StateChanged, this, ReportingSlot([this] { ShowState(); }));
    connect(m_simulator, &TSimulator::PatientsChanged, this,
            ReportingSlot([this] { ShowPatients(); }));
    connect(m_simulator, &TSimulator::FileChanged, this, ReportingSlot([this] { ShowFile(); }));
    // A file of many lines logs each of them: the memo is redrawn once they
    // are all in.
    m_logRefresh = new QTimer(this);
    m_logRefresh->setSingleShot(true);
    m_logRefresh->setInterval(0);
    connect(m_logRefresh, &QTimer::timeout, this, ReportingSlot([this] { ShowLog(); }));
    connect(m_simulator, &TSimulator::LogChanged, m_logRefresh, [this] { m_logRefresh->start(); });

    connect(m_ui->Button1, &QPushButton::clicked, this, ReportingSlot([this] { Button1Click(); }));
    connect(m_ui->btnApplyTime, &QPushButton::clicked, this,
            ReportingSlot([this] { btnApplyTimeClick(); }));
    connect(m_ui->sbtnDisable, &QToolButton::clicked, this,
            ReportingSlot([this] { sbtnDisableClick(); }));
    connect(m_ui->btnDeletePatient, &QPushButton::clicked, this,
            ReportingSlot([this] { btnDeletePatientClick(); }));
    connect(m_ui->btnSendFile, &QPushButton::clicked, this,
            ReportingSlot([this] { btnSendFileClick(); }));
    connect(m_ui->btnSend, &QPushButton::clicked, this, ReportingSlot([this] { btnSendClick(); }));
    connect(m_ui->btnClearFile, &QPushButton::clicked, this,
            ReportingSlot([this] { btnClearFileClick(); }));
    connect(m_ui->SpinEditSendingInterval, &QSpinBox::valueChanged, this,
            ReportingSlot([this](int value) { m_simulator->SetInterval(value); }));
    connect(m_messageTypes, &QButtonGroup::idClicked, this,
            ReportingSlot([this](int id) { m_simulator->Builder().SetMessageStyle(id); }));
    connect(m_ui->cbIncludeAPeriodicParameters, &QCheckBox::toggled, this,
            ReportingSlot(
                [this](bool on) { m_simulator->Builder().SetIncludeAperiodicParameters(on); }));
    connect(m_ui->cbExcludeParameterUnits, &QCheckBox::toggled, this,
            ReportingSlot([this](bool on) { m_simulator->SetExcludeParameterUnits(on); }));
    connect(m_ui->Memo1, &QPlainTextEdit::textChanged, this,
            ReportingSlot([this] { Memo1Changed(); }));
    // The combo box holds the focus and passes its keys to the inner edit by
    // a direct call, which no filter on the edit sees: watch the combo box.
    m_ui->cbPatientName->installEventFilter(this);

    ShowPatients();
    ShowLog();
    // The server opens as the window is loaded, before FormCreate.
    m_simulator->SetServerActive(true);
    ShowState();
    FormCreate();
}

TForm1::~TForm1()
{
    // The children go after this body: none may call back into a form
    // whose controls are half gone.
    m_simulator->disconnect(this);
    m_simulator->disconnect(m_logRefresh);
    m_ui->Memo1->disconnect(this);
    m_ui->cbPatientName->removeEventFilter(this);
    SetUnhandledExceptionHandler(nullptr);
}

void TForm1::FormCreate()
{
    m_simulator->ResetCountdown();
    setWindowTitle(QStringLiteral("Quorvitane Simulator (Ver. ") +
                   Cp1252ToQString(m_fileVersionScanner->GetFileVersion()) + QStringLiteral(")"));
    SetUnhandledExceptionHandler([this](const std::string &message) { ShowException(message); });
}

void TForm1::Button1Click()
{
    m_simulator->ClientConnect();
}

void TForm1::btnApplyTimeClick()
{
    m_simulator->ApplyInterval();
}

void TForm1::sbtnDisableClick()
{
    // Down afterwards: open; up: close. A server that cannot open leaves the
    // button up (ShowState follows the server).
    m_simulator->SetServerActive(m_ui->sbtnDisable->isChecked());
    ShowState();
}

void TForm1::cbPatientNameKeyUp(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    const QString text = m_ui->cbPatientName->currentText();
    if (!text.isEmpty())
        m_simulator->AddPatient(QStringToCp1252(text));
}

void TForm1::btnDeletePatientClick()
{
    m_simulator->DeletePatient(SelectedPatient());
}

void TForm1::btnSendFileClick()
{
    if (!m_simulator->FileLines().empty()) {
        m_simulator->ClearFile();
        m_simulator->SetSendFileVisible(false);
        return;
    }
    const QString path = m_chooseFile ? m_chooseFile() : QString();
    if (path.isEmpty())
        return;
    m_simulator->LoadFile(path);
}

void TForm1::btnSendClick()
{
    m_simulator->SendFile();
}

void TForm1::btnClearFileClick()
{
    m_simulator->ClearFile();
}

void TForm1::ShowException(const std::string &message)
{
    m_simulator->ShowException(message);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->cbPatientName && event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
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
    const QComboBox *combo = m_ui->cbPatientName;
    const int index = combo->currentIndex();
    // Text typed over the selection leaves nothing selected.
    if (index < 0 || combo->currentText() != combo->itemText(index))
        return -1;
    return index;
}

void TForm1::ShowState()
{
    m_ui->LabelStatus->setText(Cp1252ToQString(m_simulator->StatusText()));
    m_ui->Button1->setText(Cp1252ToQString(m_simulator->ConnectCaption()));
    m_ui->lblTimerSeconds->setText(Cp1252ToQString(m_simulator->TimerSecondsText()));
    const bool active = m_simulator->ServerActive();
    m_ui->sbtnDisable->setChecked(active);
    m_ui->sbtnDisable->setText(active ? QStringLiteral("Disable") : QStringLiteral("Enable"));
}

void TForm1::ShowPatients()
{
    QComboBox *combo = m_ui->cbPatientName;
    const QString text = combo->currentText();
    const bool first = combo->count() == 0;
    const QSignalBlocker block(combo);
    combo->clear();
    for (const std::string &entry : m_simulator->Patients())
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
    m_ui->btnSend->setVisible(m_simulator->SendFileVisible());
    QStringList lines;
    for (const std::string &line : m_simulator->FileLines())
        lines.append(FileLineDisplayText(line));
    const QString text = lines.join(QLatin1Char('\n'));
    if (text == m_ui->Memo1->document()->toRawText())
        return;
    m_showingFile = true;
    m_ui->Memo1->setPlainText(text);
    m_showingFile = false;
}

void TForm1::Memo1Changed()
{
    if (m_showingFile)
        return;
    // Typed into the memo: its lines are now the file. The raw text keeps
    // characters that the plain text would change (no-break spaces).
    const QString raw = m_ui->Memo1->document()->toRawText();
    std::vector<std::string> lines;
    QString line;
    for (const QChar c : raw) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == QLatin1Char('\n')) {
            lines.push_back(FileLineFromDisplayText(line));
            line.clear();
        } else {
            line.append(c);
        }
    }
    if (!line.isEmpty())
        lines.push_back(FileLineFromDisplayText(line));
    m_showingFile = true;
    m_simulator->SetFileLines(std::move(lines));
    m_showingFile = false;
}

void TForm1::ShowLog()
{
    QStringList blocks;
    for (const std::string &entry : m_simulator->Log())
        blocks.append(LogDisplayText(entry));
    m_ui->Memo2->setPlainText(blocks.join(QLatin1Char('\n')));
    QScrollBar *bar = m_ui->Memo2->verticalScrollBar();
    bar->setValue(bar->maximum());
}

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
    text.reserve(static_cast<qsizetype>(entry.size() + entry.size() / 32));
    for (const unsigned char byte : entry) {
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
