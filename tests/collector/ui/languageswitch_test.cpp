#include "framework/stream/LanguageManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

namespace {

// A form that re-reads its caption when the language changes.
class Form : public QLabel
{
public:
    Form() { Retranslate(); }
    int Rereads = 0;

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange) {
            ++Rereads;
            Retranslate();
        }
        QLabel::changeEvent(event);
    }

private:
    void Retranslate()
    {
        setText(
            QCoreApplication::translate("ResourceTexts", "Do you really want to close", "64807"));
    }
};

// The program's own texts again afterwards: the tests after this one in the
// same process read them.
class LanguageSwitchTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        TLanguageManager::UnloadResourceModule();
        TLanguageManager::SetProgramFileName(QString());
    }
};

TEST_F(LanguageSwitchTest, OpenFormsReReadTheirTextsOnEachSwitch)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The language modules of the stream tests.
    const QString modules = QStringLiteral(QUORVITANE_SOURCE_DIR "/tests/stream/data/languages/");
    const QString program = dir.path() + "/quorvitane-collect";
    ASSERT_TRUE(QFile::copy(modules + "DEU.qm", program + ".DEU"));
    ASSERT_TRUE(QFile::copy(modules + "ENG.qm", program + ".ENG"));
    TLanguageManager::SetProgramFileName(program);

    Form form;
    form.show();
    TLanguageManager::SetLanguage(1031);
    QCoreApplication::processEvents();
    EXPECT_GE(form.Rereads, 1);
    EXPECT_EQ(form.text(), QString::fromUtf8("Wollen Sie wirklich schließen"));

    const int before = form.Rereads;
    TLanguageManager::SetLanguage(2057);
    QCoreApplication::processEvents();
    EXPECT_GT(form.Rereads, before);
    EXPECT_EQ(form.text(), "Do you really wish to close");

    // No module for the language: the form keeps its texts.
    const int after = form.Rereads;
    TLanguageManager::SetLanguage(1036);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.Rereads, after);
    EXPECT_EQ(form.text(), "Do you really wish to close");
}

} // namespace
