// The new-patient window: it announces each new PATIENT file for five
// seconds from the first announcement, and hands failures to its caller.

#include "collector/model/PatientFile.h"
#include "collector/ui/AnnouncementLabel.h"
#include "collector/ui/NewPatient.h"
#include "framework/utility/Exception.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh temporary directory as its root, a patient-files object whose
// registration ini lies inside it, and a new form. The form's message box is redirected into
// Messages, so nothing modal appears and tests can check what would have been shown.
class NewPatientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, so no test writes outside a temporary
        // directory.
        ASSERT_TRUE(Dir.isValid());
        // The trailing slash matters because every path is built by plain string addition, as in
        // Root + "DATA/7/".
        Root = Dir.path().toStdString() + "/";
        Files.SetRegistrationIniFile(Root + "QWDDATA.INI");
        // Files is pointed at the ini before the form is built from it.
        Form = std::make_unique<TfrmNewPatient>(Files);
        Form->MessageBox = [this](const std::string &text) { Messages.push_back(text); };
    }

    // The folder must end with a slash. An unreadable or missing file gives an empty array, so a
    // size check fails cleanly instead of crashing.
    QByteArray ReadPatient(const std::string &folder) const
    {
        QFile file(QString::fromStdString(folder + "Patient"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Members are destroyed in reverse order, so Form and Files go before Dir deletes the
    // directory.
    QTemporaryDir Dir;
    TPatientFiles Files;
    std::string Root;
    std::unique_ptr<TfrmNewPatient> Form;
    std::vector<std::string> Messages;
};

} // namespace

TEST_F(NewPatientTest, TheWindowIsPlacedAndStyledAsDesigned)
{
    EXPECT_EQ(Form->windowTitle(), "New Patient");
    EXPECT_EQ(Form->geometry(), QRect(200, 220, 656, 67));
    EXPECT_FALSE(Form->isVisible());
    EXPECT_FALSE(Form->Timer1.isActive());
    EXPECT_EQ(Form->Timer1.interval(), 5000);
    QLabel &label = *Form->LblStatus();
    EXPECT_EQ(label.alignment(), Qt::AlignCenter);
    Form->show();
    // Both colours are read after show().
    EXPECT_EQ(label.palette().color(QPalette::Window), QColor(0, 255, 255));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(128, 128, 0));
    // The label fills the form's whole client area.
    EXPECT_EQ(label.geometry(), Form->rect());
}

// A window as wide as the text of a long name kept a backing store of
// hundreds of megabytes for the rest of the run.
TEST_F(NewPatientTest, ALongAnnouncementKeepsTheWindowsSize)
{
    // The same name is used as given and family name, so the announcement runs past 62000
    // characters.
    const std::string name(31000, 'n');
    EXPECT_TRUE(Form->CreatePatient("7", name, name, Root + "DATA/7/"));
    // Lets pending layout and resize events run before the size is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->size(), QSize(656, 67));
    // The label keeps the full text. Only its drawing is shortened.
    EXPECT_EQ(Form->LblStatus()->text().toStdString(),
              CreatedPatientText("7", name, name, Root + "DATA/7/"));
}

// A folder too long for the window is drawn shortened in its middle, and
// only the folder: "Created: ", the id and the names stay whole. The label
// keeps the announcement as its text and its tooltip.
TEST_F(NewPatientTest, OnlyTheFolderIsShortenedInItsMiddle)
{
    const std::string checkout = Root + "quorvitane-checkout/of-a-user-with-a-long-name/";
    struct Case
    {
        const char *what;
        std::string id, given, family, folder;
        bool shortened;
    } cases[] = {
        {"a folder that fits", "1", "A", "B", Root + "D/1/", false},
        {"an ordinary checkout", "0822", "Eva", "Holm",
         checkout + std::string(60, 'x') + "/demo/qwd/DATA/0822/", true},
    };
    // One form serves both cases, so the second creation replaces the first announcement.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Form->CreatePatient(c.id, c.given, c.family, c.folder));
        QCoreApplication::processEvents();
        EXPECT_EQ(Form->size(), QSize(656, 67));
        TAnnouncementLabel &label = *Form->LblStatus();
        const QString text = QString::fromStdString("Created: " + c.id + " (" + c.given + " " +
                                                    c.family + ") - " + c.folder);
        EXPECT_EQ(label.text(), text);
        EXPECT_EQ(label.toolTip(), text);

        // ShownText is what is drawn. text() and toolTip() keep the whole announcement.
        const QString shown = label.ShownText();
        const QFontMetrics metrics = label.fontMetrics();
        // Whatever is drawn must fit the label's content width, shortened or not.
        EXPECT_LE(metrics.horizontalAdvance(shown), label.contentsRect().width());
        if (!c.shortened) {
            EXPECT_EQ(shown, text);
            continue;
        }
        // Guards that the second case really overflows, or the shortening checks below would prove
        // nothing.
        ASSERT_GT(metrics.horizontalAdvance(text), label.contentsRect().width());
        const QString head =
            QString::fromStdString("Created: " + c.id + " (" + c.given + " " + c.family + ") - ");
        // The head plus the folder's first character shows that the id and names are whole and
        // that the cut falls inside the folder.
        EXPECT_TRUE(shown.startsWith(head + QString::fromStdString(c.folder.substr(0, 1))))
            << shown.toStdString();
        EXPECT_TRUE(shown.endsWith("DATA/0822/")) << shown.toStdString();
        // Either the single ellipsis character or three dots counts as the mark of the cut.
        EXPECT_TRUE(shown.contains(QChar(0x2026)) || shown.contains("...")) << shown.toStdString();
    }
}

// Names too long to leave room for the folder are cut at the end, never at
// the start.
TEST_F(NewPatientTest, AnAnnouncementWhoseNamesDoNotFitIsCutAtItsEnd)
{
    const QFont font("Sans", 12);
    const QFontMetrics metrics(font);
    const QString names(200, 'n');
    const QString text = "Created: 7 (" + names + " " + names + ") - /d/7/";
    // Shortened is static, so it is tested with a fixed font and a 300-pixel width, apart from any
    // window. The 400 'n's leave no room for the folder.
    const QString shown = TAnnouncementLabel::Shortened(text, metrics, 300);
    EXPECT_TRUE(shown.startsWith("Created: 7 (nnn")) << shown.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(shown), 300);
    // Not an announcement: cut at the end as well.
    EXPECT_TRUE(TAnnouncementLabel::Shortened(names + names, metrics, 300).startsWith("nnn"));
    // Text that already fits is returned unchanged.
    EXPECT_EQ(TAnnouncementLabel::Shortened("Created: 7 (A B) - /d/", metrics, 300),
              "Created: 7 (A B) - /d/");
}

TEST_F(NewPatientTest, CreationAnnouncesThePatientAndWritesItsFile)
{
    const std::string folder = Root + "DATA/12345678901234/";
    // The id is passed with spaces around it. The label keeps them ("Created:  12345678901234
    // (Anna Test)"), but the file holds the id without its leading space, cut to its first 11
    // characters and followed by a zero byte.
    EXPECT_TRUE(Form->CreatePatient(" 12345678901234 ", "Anna", "Test", folder));
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(Form->Timer1.isActive());
    EXPECT_EQ(Form->LblStatus()->text().toStdString(),
              "Created:  12345678901234  (Anna Test) - " + folder);
    const QByteArray bytes = ReadPatient(folder);
    ASSERT_EQ(bytes.size(), 271);
    EXPECT_EQ(bytes.mid(44, 12), QByteArray("12345678901", 11) + QByteArray(1, '\0'));
}

TEST_F(NewPatientTest, ALaterCreationReplacesTheTextButNotTheFiveSeconds)
{
    ASSERT_TRUE(Form->CreatePatient("1", "A", "One", Root + "DATA/1/"));
    // Some of the five seconds pass, however slowly the machine runs.
    QElapsedTimer timer;
    timer.start();
    // Polls in 20 ms steps until at least 200 ms of the 5000 have passed. The 30-second cap keeps
    // a stalled timer from hanging the run, and the assertion after the loop catches that case.
    while (Form->Timer1.remainingTime() > 4800 && timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    const int left = Form->Timer1.remainingTime();
    ASSERT_LE(left, 4800);
    ASSERT_TRUE(Form->CreatePatient("2", "B", "Two", Root + "DATA/2/"));
    EXPECT_TRUE(Form->LblStatus()->text().startsWith("Created: 2 (B Two)"));
    // If the second creation had restarted the timer, the remaining time would be back near 5000
    // and above left.
    EXPECT_LE(Form->Timer1.remainingTime(), left) << "not started again";

    // Calls the timeout handler directly rather than waiting five seconds. It hides the form and
    // stops the timer.
    Form->Timer1Timer();
    EXPECT_FALSE(Form->isVisible());
    EXPECT_FALSE(Form->Timer1.isActive());
}

TEST_F(NewPatientTest, AFolderThatCannotBeMadeRaisesAfterTheAnnouncement)
{
    // The relative folder cannot be created. The exception comes only after the window has shown
    // the announcement.
    EXPECT_THROW(Form->CreatePatient("1", "A", "B", "no/such/root/"), Exception);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(Form->LblStatus()->text().startsWith("Created: 1 (A B)"));
}

TEST_F(NewPatientTest, ANameUpdateKeepsTheIdAndTheOldFile)
{
    const std::string folder = Root + "DATA/77/";
    ASSERT_TRUE(Form->CreatePatient("77", "Anna", "Test", folder));
    const QByteArray before = ReadPatient(folder);
    EXPECT_TRUE(Form->UpdatePatientNames("77", "Anna", "Married", folder));
    const QByteArray after = ReadPatient(folder);
    ASSERT_EQ(after.size(), 271);
    // The new family name is written from byte 2. Everything from byte 44 on stays as it was.
    EXPECT_EQ(after.mid(2, 7), QByteArray("Married"));
    EXPECT_EQ(after.mid(44), before.mid(44));
    // The file as it was before the update is kept as Backup.Bak.
    QFile backup(QString::fromStdString(folder + "Backup.Bak"));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), before);
    // A successful update shows no message.
    EXPECT_TRUE(Messages.empty());
}
