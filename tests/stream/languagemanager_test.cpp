/*
 * Tests that the language manager finds a translation module beside the program file, named after
 * it with a language abbreviation as suffix, and installs it so QCoreApplication::translate
 * returns its texts and LanguageChange events reach the application. Each fixture test points the
 * manager at a program path inside a fresh temporary folder, copies prepared .qm modules there and
 * counts LanguageChange events with an application-wide event filter. TearDown removes the filter
 * and unloads the module, so every test starts from the untranslated texts. Two more tests check
 * the table from language identifiers to abbreviations and locale names, and how the stored
 * language value is read with the locale as fallback.
 */
#include "framework/stream/LanguageManager.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTranslator>

#include <cstdlib>

namespace {

// The source text. With no module installed, translate returns it unchanged, so it is what the
// unload checks compare against.
const char *const CloseQuestion = "Do you really want to close";

QString Translated()
{
    // The lookup hits only when the module holds this text under the ResourceTexts context with
    // the same disambiguation string as the third argument.
    return QCoreApplication::translate("ResourceTexts", CloseQuestion, "64807");
}

// Counts the LanguageChange events the application receives.
class LanguageChangeCounter : public QObject
{
public:
    int Count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange)
            ++Count;
        // Returning false lets every event go on to its receiver; the filter only counts.
        return false;
    }
};

// A program file in a folder of its own, with language modules beside it.
class LanguageManagerTest : public ::testing::Test
{
protected:
    // Each test gets its own empty folder, so a module copied by one test is never found by
    // another. The program file itself is never created; only its path is handed to the manager.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        program_ = dir_.path() + "/quorvitane-collect";
        TLanguageManager::SetProgramFileName(program_);
        QCoreApplication::instance()->installEventFilter(&counter_);
    }
    void TearDown() override
    {
        // The filter points at counter_, which dies with the fixture, so it must be removed before
        // the application could call it again.
        QCoreApplication::instance()->removeEventFilter(&counter_);
        // The next test starts from the program's own texts.
        TLanguageManager::UnloadResourceModule();
        // Clearing the path stops later tests from looking in a folder that QTemporaryDir deletes.
        TLanguageManager::SetProgramFileName(QString());
    }

    void AddModule(const QString &source, const QString &name)
    {
        // QFile::copy does not overwrite an existing file, so copying onto the same target twice
        // fails the assert. The source is a prepared module in the test data folder.
        ASSERT_TRUE(QFile::copy(QUORVITANE_TEST_DATA_DIR "/languages/" + source + ".qm",
                                dir_.path() + "/" + name));
    }

    QTemporaryDir dir_;
    QString program_;
    LanguageChangeCounter counter_;
};

TEST_F(LanguageManagerTest, LoadsTheModuleNamedAfterTheProgram)
{
    AddModule("DEU", "quorvitane-collect.DEU");
    // SetLanguage both finds and installs the module. 1031 leads to the DEU suffix, as the
    // abbreviation table test below confirms.
    TLanguageManager::SetLanguage(1031);
    EXPECT_EQ(Translated(), QString::fromUtf8("Wollen Sie wirklich schließen"));
    // At least one rather than exactly one, so the check does not depend on how many events
    // installing a translator raises.
    EXPECT_GE(counter_.Count, 1);

    TLanguageManager::UnloadResourceModule();
    EXPECT_EQ(Translated(), CloseQuestion);
}

TEST_F(LanguageManagerTest, TheLastDotOfTheFileNameIsReplaced)
{
    struct Case
    {
        QString folder, programName, moduleName;
    } cases[] = {
        {"plain", "quorvitane-collect", "quorvitane-collect.DEU"},
        {"dotted", "quorvitane-collect.exe", "quorvitane-collect.DEU"},
        {"folder.d", "quorvitane-collect", "quorvitane-collect.DEU"},
        {"two", "quorvitane.collect.bin", "quorvitane.collect.DEU"},
    };
    // A name without a dot gets the suffix appended. A name with dots has only the part after its
    // last dot replaced, so a.b.bin gives a.b.DEU. A dot in the folder name is never taken for the
    // file's last dot.
    for (const Case &c : cases) {
        ASSERT_TRUE(QDir(dir_.path()).mkpath(c.folder));
        // Each case has its own subfolder, so an earlier case's module cannot satisfy a later one.
        AddModule("DEU", c.folder + "/" + c.moduleName);
        TLanguageManager::SetProgramFileName(dir_.path() + "/" + c.folder + "/" + c.programName);
        // Non-null means a module was found and loaded; the program name is streamed so a failing
        // case can be told apart.
        EXPECT_NE(TLanguageManager::LoadResourceModule(1031), nullptr)
            << c.programName.toStdString();
    }
}

TEST_F(LanguageManagerTest, AnotherModuleOfTheSameLanguageServes)
{
    // Only an .ENG module exists, while 1033's own abbreviation is ENU. The load still succeeds by
    // taking another module of the same language, whose text then appears.
    AddModule("ENG", "quorvitane-collect.ENG");
    EXPECT_NE(TLanguageManager::LoadResourceModule(1033), nullptr); // ENU, then EN*
    EXPECT_EQ(Translated(), "Do you really wish to close");

    // Found without regard to case.
    QFile::remove(program_ + ".ENG");
    AddModule("DEU", "quorvitane-collect.deu");
    // This load replaces the English module, so the German text shows that the lowercase deu file
    // was found.
    EXPECT_NE(TLanguageManager::LoadResourceModule(1031), nullptr);
    EXPECT_EQ(Translated(), QString::fromUtf8("Wollen Sie wirklich schließen"));
}

TEST_F(LanguageManagerTest, ASecondLanguageReplacesTheFirst)
{
    AddModule("DEU", "quorvitane-collect.DEU");
    AddModule("ENG", "quorvitane-collect.ENU");
    TLanguageManager::SetLanguage(1031);
    // Counted after the first switch, so only events from the second one are compared.
    const int before = counter_.Count;
    TLanguageManager::SetLanguage(1033);
    EXPECT_EQ(Translated(), "Do you really wish to close");
    EXPECT_GT(counter_.Count, before);
}

TEST_F(LanguageManagerTest, NoModuleChangesNothing)
{
    AddModule("DEU", "quorvitane-collect.DEU");
    TLanguageManager::SetLanguage(1031);
    const int before = counter_.Count;
    // A file with the SVE suffix that holds no valid translation. 1053, which the table maps to
    // SVE, therefore finds a module it cannot load.
    QFile damaged(program_ + ".SVE");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a translation");
    damaged.close();
    struct Case
    {
        int lcid;
        const char *why;
    } cases[] = {{1053, "damaged module"}, {1036, "no module"}, {9999, "unknown language"}};
    // Whatever the reason for failing, the German module stays installed and no LanguageChange is
    // raised, as the count check after the loop shows.
    for (const Case &c : cases) {
        TLanguageManager::SetLanguage(c.lcid);
        EXPECT_EQ(Translated(), QString::fromUtf8("Wollen Sie wirklich schließen")) << c.why;
    }
    EXPECT_EQ(counter_.Count, before);
}

TEST(LanguageTableTest, AbbreviationsAndLocales)
{
    struct Abbreviation
    {
        int lcid;
        const char *text;
    } abbreviations[] = {{1033, "ENU"}, {2057, "ENG"}, {1031, "DEU"}, {1053, "SVE"},
                         {1043, "NLD"}, {0, ""},       {-1, ""}};
    for (const auto &a : abbreviations)
        EXPECT_EQ(TLanguageManager::LanguageAbbreviation(a.lcid), a.text) << a.lcid;

    struct Locale
    {
        const char *name;
        int lcid;
    } locales[] = {{"", 1033},      {"C", 1033},           {"POSIX", 1033},       {"C.UTF-8", 1033},
                   {"en_US", 1033}, {"en_GB.UTF-8", 2057}, {"de_DE.UTF-8", 1031}, {"de_CH", 2055},
                   {"de", 1031},    {"de_BE", 1031},       {"sv_SE@euro", 1053},  {"xx_YY", 1033}};
    // Names match by language and region where the table has the pair: en_GB gives 2057 and de_CH
    // gives 2055. Otherwise they match by language alone, so de_BE gives 1031. Encoding and @
    // suffixes are ignored, and empty, C, POSIX and unknown names give 1033.
    for (const auto &l : locales)
        EXPECT_EQ(TLanguageManager::LanguageOfLocale(l.name), l.lcid) << l.name;
}

// GetLanguage returns the integer Language value under the key in the user's root. Otherwise it
// returns the language of the locale, here sv_SE set through LC_ALL, which maps to 1053.
TEST(LanguageRegistryTest, TheLanguageValueOrTheSystemLanguage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string saved = std::getenv("QUORVITANE_REGISTRY_DIR");
    // The registry is pointed at the temporary folder through the environment for the length of
    // the test; the old value is put back at the end.
    setenv("QUORVITANE_REGISTRY_DIR", QFile::encodeName(dir.path()).constData(), 1);
    const char *lcAll = std::getenv("LC_ALL");
    const std::string savedLcAll = lcAll ? lcAll : "";
    setenv("LC_ALL", "sv_SE.UTF-8", 1);

    const std::string key = "Software\\Orvelund\\Tesselward\\2.0\\General";
    EXPECT_EQ(TLanguageManager::GetLanguage(key), 1053); // no key
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(key, true));
    EXPECT_EQ(TLanguageManager::GetLanguage(key), 1053); // no value
    registry.WriteInteger("Language", 1031);
    EXPECT_EQ(TLanguageManager::GetLanguage(key), 1031);
    registry.WriteString("Language", "German"); // must not stop the start
    // A string value falls back to the locale just as a missing one does.
    EXPECT_EQ(TLanguageManager::GetLanguage(key), 1053);
    // SetRootKey moves the same TRegistry to the machine root, so the key must be opened again
    // there before writing.
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(key, true));
    registry.WriteInteger("Language", 1036);
    EXPECT_EQ(TLanguageManager::GetLanguage(key), 1053); // only the user's value counts

    // LC_ALL is unset again when it was unset before, so later tests see the original locale.
    if (lcAll)
        setenv("LC_ALL", savedLcAll.c_str(), 1);
    else
        unsetenv("LC_ALL");
    setenv("QUORVITANE_REGISTRY_DIR", saved.c_str(), 1);
}

} // namespace
