#pragma once

#include <QString>
#include <string>

class QTranslator;

// Switches the program's texts to a language module: a Qt translation file
// beside the program, named after the program file with the text after its
// last dot replaced by the language's three-letter abbreviation
// (quorvitane-collect.bin -> quorvitane-collect.DEU; a name without a dot
// gets it appended: quorvitane-collect.DEU). Open windows re-read their
// texts when they receive LanguageChange.
class TLanguageManager
{
public:
    TLanguageManager() = delete;

    // "Language" under HKEY_CURRENT_USER\key; the system's language when the
    // value is missing or not an integer.
    static int GetLanguage(const std::string &key);

    // Installs the module of `lcid` and re-reads the open windows.
    static void SetLanguage(int lcid);

    // Finds, loads and installs the module (freeing an earlier one); the
    // installed translation, nullptr when none was found.
    static QTranslator *LoadResourceModule(int lcid);

    // Takes the installed module out: the texts are the program's own again
    // (tests leave the texts as they found them).
    static void UnloadResourceModule();

    // Tells every open window to re-read its texts.
    static void ReinitializeForms();

    // The three-letter abbreviation of a language id (LCID: "ENU" for 1033);
    // empty when unknown.
    static std::string LanguageAbbreviation(int lcid);

    // The language id of a POSIX locale name ("sv_SE.UTF-8" gives
    // 1053); 1033 for "C", "POSIX", an empty or an unknown name.
    static int LanguageOfLocale(const std::string &locale);

    // The language of this process's messages locale (LC_ALL, LC_MESSAGES,
    // LANG).
    static int SystemLanguage();

    // The program file the module name is built from; empty means the
    // running program.
    static void SetProgramFileName(const QString &fileName);
    static QString ProgramFileName();
};
