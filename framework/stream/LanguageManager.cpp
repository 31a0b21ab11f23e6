/*
 * Finds, loads and installs a single Qt translation module for a numeric language id (LCID), and
 * tells the application when the language changes. The Languages table maps the id to a
 * three-letter abbreviation, which becomes the module's extension next to the program file. If
 * that exact file does not load, a case-insensitive folder search on the first two letters
 * supplies another file. The loaded bytes and their translator are kept together in the file-scope
 * installed module and are replaced or removed as a pair. The starting language comes from a
 * registry value under the current user, then from the locale environment variables, then from
 * 1033.
 */
#include "framework/stream/LanguageManager.h"

#include "platform/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTranslator>

#include <cstdlib>
#include <memory>

namespace {

// One table row: a numeric language id, the three-letter abbreviation used as the module
// extension, and the matching POSIX locale name.
struct Language
{
    int Lcid;
    const char *Abbreviation;
    const char *Locale; // language_TERRITORY
};

// The first entry of a language is its primary one.
constexpr Language Languages[] = {
    {1033, "ENU", "en_US"}, {2057, "ENG", "en_GB"}, {3081, "ENA", "en_AU"}, {4105, "ENC", "en_CA"},
    {5129, "ENZ", "en_NZ"}, {6153, "ENI", "en_IE"}, {7177, "ENS", "en_ZA"}, {1031, "DEU", "de_DE"},
    {2055, "DES", "de_CH"}, {3079, "DEA", "de_AT"}, {4103, "DEL", "de_LU"}, {1053, "SVE", "sv_SE"},
    {2077, "SVF", "sv_FI"}, {1036, "FRA", "fr_FR"}, {2060, "FRB", "fr_BE"}, {3084, "FRC", "fr_CA"},
    {4108, "FRS", "fr_CH"}, {1043, "NLD", "nl_NL"}, {2067, "NLB", "nl_BE"}, {1030, "DAN", "da_DK"},
    {1044, "NOR", "nb_NO"}, {2068, "NON", "nn_NO"}, {1035, "FIN", "fi_FI"}, {1039, "ISL", "is_IS"},
    {1040, "ITA", "it_IT"}, {2064, "ITS", "it_CH"}, {3082, "ESN", "es_ES"}, {2058, "ESM", "es_MX"},
    {2070, "PTG", "pt_PT"}, {1046, "PTB", "pt_BR"}, {1045, "PLK", "pl_PL"}, {1029, "CSY", "cs_CZ"},
    {1051, "SKY", "sk_SK"}, {1038, "HUN", "hu_HU"}, {1060, "SLV", "sl_SI"}, {1050, "HRV", "hr_HR"},
    {1048, "ROM", "ro_RO"}, {1049, "RUS", "ru_RU"}, {1058, "UKR", "uk_UA"}, {1032, "ELL", "el_GR"},
    {1055, "TRK", "tr_TR"}, {1061, "ETI", "et_EE"}, {1062, "LVI", "lv_LV"}, {1063, "LTH", "lt_LT"},
    {1037, "HEB", "he_IL"}, {1025, "ARA", "ar_SA"}, {1041, "JPN", "ja_JP"}, {1042, "KOR", "ko_KR"},
    {2052, "CHS", "zh_CN"}, {1028, "CHT", "zh_TW"}, {1054, "THA", "th_TH"},
};

// Used when neither the registry nor the environment names a known language, and for the C and
// POSIX locales.
constexpr int DefaultLanguage = 1033;
// A translation file is small; a huge file is not one.
constexpr qint64 MaxModuleSize = 64 * 1024 * 1024;

// The installed module and the bytes it reads from.
struct Module
{
    std::unique_ptr<QByteArray> Data;
    std::unique_ptr<QTranslator> Translator;
};
// Empty until SwapResourceModule runs; it holds at most one module at a time.
Module installed;
// Set by SetProgramFileName; while it is empty, ProgramFileName falls back to the application's
// own path.
QString programFileName;

QString ModuleName(const QString &program, const QString &abbreviation)
{
    // The last dot of the file name, not of a folder.
    const qsizetype slash = program.lastIndexOf('/');
    // With "DEU", "/opt/app/run.exe" gives "/opt/app/run.DEU". In "/opt/app.d/run" the last dot
    // lies in a folder, so the result is "/opt/app.d/run.DEU".
    const qsizetype dot = program.lastIndexOf('.');
    if (dot > slash)
        return program.left(dot + 1) + abbreviation;
    return program + '.' + abbreviation;
}

// Loads a translation file; nothing when it is not one.
Module LoadModule(const QString &fileName)
{
    Module module;
    QFile file(fileName);
    // A missing file, a folder, an unreadable file or a file over the size limit all give an empty
    // module, which callers detect through its Translator.
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly) ||
        file.size() > MaxModuleSize)
        return module;
    auto data = std::make_unique<QByteArray>(file.readAll());
    auto translator = std::make_unique<QTranslator>();
    // The translator is loaded from memory, and those bytes must stay alive while it is in use;
    // that is why data and translator move into the module together.
    if (data->isEmpty() || !translator->load(reinterpret_cast<const uchar *>(data->constData()),
                                             static_cast<int>(data->size())))
        return module;
    module.Data = std::move(data);
    module.Translator = std::move(translator);
    return module;
}

// The first file of the folder matching "Name.XY*" without regard to case,
// so a module is found however its name is written; `abbreviation` gets
// that file's last letter in place of the "*", and the result is the file
// of that name.
QString FindLanguageModuleFile(const QString &program, QString &abbreviation)
{
    // Program "run.exe" with abbreviation "DEU" gives the pattern "run.DE*".
    const QString pattern = QFileInfo(ModuleName(program, abbreviation.left(2) + '*')).fileName();
    QDir folder = QFileInfo(program).absoluteDir();
    folder.setNameFilters({pattern});
    folder.setFilter(QDir::Files | QDir::Hidden);
    folder.setSorting(QDir::Name | QDir::IgnoreCase);
    const QStringList found = folder.entryList();
    if (found.isEmpty())
        return QString();
    // If the first sorted match is "run.des", abbreviation becomes "DEs". The second listing then
    // finds the file of that name whatever its case; when that listing is empty, the name itself
    // is used.
    abbreviation = abbreviation.left(2) + found.first().right(1);
    const QString wanted = QFileInfo(ModuleName(program, abbreviation)).fileName();
    folder.setNameFilters({wanted});
    const QStringList exact = folder.entryList();
    return folder.filePath(exact.isEmpty() ? wanted : exact.first());
}

void RemoveInstalledModule()
{
    if (installed.Translator)
        QCoreApplication::removeTranslator(installed.Translator.get());
    // The translator is removed from the application before it and its bytes are destroyed, so no
    // installed translator is left reading freed memory.
    installed = Module();
}

QTranslator *SwapResourceModule(Module module)
{
    RemoveInstalledModule();
    installed = std::move(module);
    // Called only with a module whose Translator is set, because LoadResourceModule returns
    // earlier otherwise.
    QCoreApplication::installTranslator(installed.Translator.get());
    return installed.Translator.get();
}

} // namespace

std::string TLanguageManager::LanguageAbbreviation(int lcid)
{
    // Linear search where the first row with the id wins. An unknown id gives an empty string,
    // which makes LoadResourceModule return null.
    for (const Language &language : Languages)
        if (language.Lcid == lcid)
            return language.Abbreviation;
    return std::string();
}

int TLanguageManager::LanguageOfLocale(const std::string &locale)
{
    // language[_TERRITORY][.codeset][@modifier]
    const std::string name = locale.substr(0, locale.find_first_of(".@"));
    // "de_AT.UTF-8" becomes "de_AT" and matches 3079 exactly. "de_LI" matches no row, so its
    // language code "de" picks the first de row, 1031.
    if (name.empty() || name == "C" || name == "POSIX")
        return DefaultLanguage;
    for (const Language &language : Languages)
        if (name == language.Locale)
            return language.Lcid;
    const std::string code = name.substr(0, name.find('_'));
    for (const Language &language : Languages) {
        const std::string own = language.Locale;
        if (own.substr(0, own.find('_')) == code)
            return language.Lcid;
    }
    return DefaultLanguage;
}

int TLanguageManager::SystemLanguage()
{
    // Checked in POSIX precedence order; a variable that is set but empty is passed over.
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(variable);
        if (value && *value)
            return LanguageOfLocale(value);
    }
    return DefaultLanguage;
}

int TLanguageManager::GetLanguage(const std::string &key)
{
    // The system language is kept when the key is missing or cannot be opened, when the value is
    // not an integer, or when the registry throws.
    int result = SystemLanguage();
    try {
        TRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        // Another kind of value must not stop the program's start.
        if (registry.OpenKey(key, false) && registry.GetDataType("Language") == rdInteger)
            result = registry.ReadInteger("Language");
    } catch (...) {
    }
    return result;
}

void TLanguageManager::SetLanguage(int lcid)
{
    // Forms are told only when a module was found and installed; on failure the previous module
    // stays in place.
    if (LoadResourceModule(lcid))
        ReinitializeForms();
}

QTranslator *TLanguageManager::LoadResourceModule(int lcid)
{
    const QString program = ProgramFileName();
    QString abbreviation = QString::fromLatin1(LanguageAbbreviation(lcid));
    if (program.isEmpty() || abbreviation.isEmpty())
        return nullptr;
    // The exact name is tried first. The folder search runs only when that fails, and it may
    // replace the abbreviation's last letter.
    Module module = LoadModule(ModuleName(program, abbreviation));
    if (!module.Translator) {
        const QString other = FindLanguageModuleFile(program, abbreviation);
        if (!other.isEmpty())
            module = LoadModule(other);
    }
    if (!module.Translator)
        return nullptr;
    return SwapResourceModule(std::move(module));
}

void TLanguageManager::UnloadResourceModule()
{
    RemoveInstalledModule();
}

void TLanguageManager::ReinitializeForms()
{
    // The widget application hands this on to every open window.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // Sent synchronously to the application object.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(app, &change);
    }
}

void TLanguageManager::SetProgramFileName(const QString &fileName)
{
    programFileName = fileName;
}

QString TLanguageManager::ProgramFileName()
{
    return programFileName.isEmpty() ? QCoreApplication::applicationFilePath() : programFileName;
}
