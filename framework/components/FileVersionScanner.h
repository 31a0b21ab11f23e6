#pragma once

#include <QObject>
#include <QString>
#include <string>

// Reads the file-version text of the running program. A program's version
// is compiled into it: each program hands it to RegisterProgramVersion() at
// start-up (see QUORVITANE_REGISTER_FILE_VERSION); a program that does not
// answers "Unknown version".
class TFileVersionScanner : public QObject
{
    Q_OBJECT
    // Fixed text; a value stored with a form is ignored.
    Q_PROPERTY(QString About READ AboutText WRITE SetAboutText)

public:
    explicit TFileVersionScanner(QObject *owner = nullptr);

    // The running program's FileVersion under US English, code page 1252
    // ("040904E4").
    std::string GetFileVersion() const;
    // The FileVersion text of a file under a language and code page given as
    // 8 hexadecimal digits; "Unknown version" when the file has none.
    std::string QueryFileVersion(const std::string &fileName,
                                 const std::string &langCodePage) const;

    std::string About() const;
    QString AboutText() const;
    void SetAboutText(const QString &) {}

    // The running program's version resource: one FileVersion text under one
    // language and code page. Registering again replaces it.
    static void RegisterProgramVersion(const std::string &fileVersion,
                                       const std::string &langCodePage = "040904E4");
    static void ClearProgramVersion();
    // The running program's full file name, as GetFileVersion queries it.
    static std::string ProgramFileName();
};

// Expanded once in a program's main(): registers the version compiled into
// that program's target, if any.
#ifdef QUORVITANE_FILE_VERSION
#define QUORVITANE_REGISTER_FILE_VERSION()                                                         \
    TFileVersionScanner::RegisterProgramVersion(QUORVITANE_FILE_VERSION)
#else
#define QUORVITANE_REGISTER_FILE_VERSION() ((void)0)
#endif
