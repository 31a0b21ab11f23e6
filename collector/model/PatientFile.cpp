#include "collector/model/PatientFile.h"

#include "framework/utility/KVLFunc.h"

#include "collector/model/QwdIni.h"
#include "framework/utility/CodePage.h"
#include "framework/utility/Exception.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

const char *const PatientFileName = "Patient";
const char *const PatientBackupName = "Backup.Bak";

namespace {

QString Path(const std::string &path)
{
    return Cp1252ToQString(path);
}

std::string WithSeparator(const std::string &folder)
{
    if (folder.empty() || folder.back() == '/')
        return folder;
    return folder + '/';
}

void WriteAll(QSaveFile &file, const QByteArray &bytes)
{
    if (file.write(bytes) != bytes.size())
        throw Exception("Cannot write file \"" + QStringToCp1252(file.fileName()) + "\". " +
                        QStringToCp1252(file.errorString()));
}

// QSaveFile::commit() misses a short write that happens while it flushes its
// buffer, so the buffer is flushed and checked first. The reason is taken
// before cancelling, which would replace it by its own.
bool Commit(QSaveFile &file, std::string *reason = nullptr)
{
    errno = 0;
    const bool flushed = file.flush();
    const int error = errno;
    if (!flushed || file.error() != QFileDevice::NoError) {
        // The file's own text may only say "Unknown error".
        if (reason)
            *reason = error != 0 ? std::string(std::strerror(error))
                                 : QStringToCp1252(file.errorString());
        file.cancelWriting();
        return false;
    }
    if (file.commit())
        return true;
    if (reason)
        *reason = QStringToCp1252(file.errorString());
    return false;
}

void CommitOrRaise(QSaveFile &file)
{
    std::string reason;
    if (!Commit(file, &reason))
        throw Exception("Cannot write file \"" + QStringToCp1252(file.fileName()) + "\". " +
                        reason);
}

// Makes the folder with its missing parents; the reason the system gives
// when it cannot (a name too long for the file system among them).
bool MakeFolder(const std::string &folder, std::string &reason)
{
    if (CreateDirectoryPath(folder))
        return true;
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const QByteArray name = QFile::encodeName(Path(path));
    if (::mkdir(name.constData(), 0777) == 0)
        return true;
    const int error = errno;
    if (error == EEXIST && QFileInfo(Path(path)).isDir())
        return true;
    reason = "Cannot create folder \"" + folder + "\". " + std::strerror(error);
    return false;
}

// Copies the file in blocks; the first block gets the two name fields as far
// as it reaches.
bool CopyWithNames(QFile &source, QSaveFile &dest, const std::string &familyField,
                   const std::string &givenField)
{
    constexpr qint64 BlockSize = 65536;
    bool first = true;
    for (;;) {
        QByteArray block = source.read(BlockSize);
        if (source.error() != QFileDevice::NoError)
            return false;
        if (block.isEmpty())
            return true;
        if (first) {
            for (std::size_t i = 0; i < familyField.size(); ++i)
                if (PatientFamilyOffset + i < static_cast<std::size_t>(block.size()))
                    block[static_cast<qsizetype>(PatientFamilyOffset + i)] = familyField[i];
            for (std::size_t i = 0; i < givenField.size(); ++i)
                if (PatientGivenOffset + i < static_cast<std::size_t>(block.size()))
                    block[static_cast<qsizetype>(PatientGivenOffset + i)] = givenField[i];
            first = false;
        }
        if (dest.write(block) != block.size())
            return false;
    }
}

// The old file under the backup name, while it also stays in place: a hard
// link, or a copy where the file system has none.
bool MakeBackup(const std::string &patient, const std::string &backup)
{
    const QByteArray from = QFile::encodeName(Path(patient));
    const QByteArray to = QFile::encodeName(Path(backup));
    if (::link(from.constData(), to.constData()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    QFile source(Path(patient));
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QSaveFile copy(Path(backup));
    if (!copy.open(QIODevice::WriteOnly))
        return false;
    if (!CopyWithNames(source, copy, {}, {}))
        return false;
    return Commit(copy);
}

} // namespace

std::string PatientTemplate()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(collector);
        return true;
    }();
    (void)registered;
    QFile file(QStringLiteral(":/collector/DEFAULT"));
    if (!file.open(QIODevice::ReadOnly))
        throw Exception("Exception: Resource DEFAULT not found");
    const QByteArray bytes = file.readAll();
    if (static_cast<std::size_t>(bytes.size()) != PatientFileSize)
        throw Exception("Exception: Resource DEFAULT is damaged");
    return bytes.toStdString();
}

std::string CopyToCharArray(const std::string &s, int n)
{
    if (n < 0)
        return {};
    std::string result(static_cast<std::size_t>(n) + 1, '\0');
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) && i < s.size(); ++i)
        result[i] = s[i];
    return result;
}

std::string BuildPatientRecord(const std::string &templateBytes, const std::string &id,
                               const std::string &given, const std::string &family)
{
    if (templateBytes.size() != PatientFileSize)
        throw Exception("Exception: Resource DEFAULT is damaged");
    std::string record = templateBytes.substr(0, PatientFamilyOffset);
    record += CopyToCharArray(family, PatientNameChars);
    record += CopyToCharArray(given, PatientNameChars);
    record += CopyToCharArray(TrimControls(id), PatientIdChars);
    record += templateBytes.substr(PatientTemplateTailOffset);
    return record;
}

std::string FindFileNoCase(const std::string &folder, const std::string &name)
{
    const std::string dir = WithSeparator(folder);
    const QString wanted = Path(name);
    if (QFileInfo::exists(Path(dir + name)))
        return dir + name;
    const QDir qdir(Path(dir.empty() ? std::string(".") : dir));
    const QStringList entries = qdir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries)
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return dir + QStringToCp1252(entry);
    return dir + name;
}

bool PatientFileExists(const std::string &folder)
{
    // Asked at every message: the name as the collector writes it takes one
    // look; only where it is missing are the folder's names compared.
    struct stat st;
    if (stat(QFile::encodeName(Path(WithSeparator(folder) + PatientFileName)).constData(), &st) ==
        0)
        return S_ISREG(st.st_mode);
    const QFileInfo info(Path(FindFileNoCase(folder, PatientFileName)));
    return info.exists() && info.isFile();
}

std::string CreatedPatientText(const std::string &id, const std::string &given,
                               const std::string &family, const std::string &folder)
{
    return "Created: " + id + " (" + given + " " + family + ") - " + folder;
}

TPatientFiles::TPatientFiles() : TPatientFiles(QStringToCp1252(DefaultQwdIniFile())) {}

TPatientFiles::TPatientFiles(std::string registrationIniFile)
    : registrationIniFile_(std::move(registrationIniFile))
{
}

bool TPatientFiles::CreatePatient(const std::string &id, const std::string &given,
                                  const std::string &family, const std::string &folder)
{
    if (View)
        View->Announce(CreatedPatientText(id, given, family, folder));
    lastError_.clear();
    if (!MakeFolder(folder, lastError_))
        return false;
    const std::string record = BuildPatientRecord(PatientTemplate(), id, given, family);
    // Written beside and renamed into place: a failed write leaves no short
    // PATIENT file that would pass for a complete one.
    QSaveFile file(Path(FindFileNoCase(folder, PatientFileName)));
    if (!file.open(QIODevice::WriteOnly))
        throw Exception("Cannot create file \"" + QStringToCp1252(file.fileName()) + "\". " +
                        QStringToCp1252(file.errorString()));
    WriteAll(file, QByteArray(record.data(), static_cast<qsizetype>(record.size())));
    CommitOrRaise(file);
    return true;
}

bool TPatientFiles::UpdatePatientNames(const std::string &, const std::string &given,
                                       const std::string &family, const std::string &folder)
{
    if (IsPatientRegistered(TIniFile::Load(registrationIniFile_), folder))
        return false;

    const std::string dir = WithSeparator(folder);
    const std::string patient = FindFileNoCase(dir, PatientFileName);
    const std::string familyField = CopyToCharArray(family, PatientNameChars);
    const std::string givenField = CopyToCharArray(given, PatientNameChars);

    // The new file first, beside the old one; nothing is touched until it is
    // complete.
    // A read-only file would refuse to be replaced.
    const QFileInfo info(Path(patient));
    if (info.isFile() && !info.isWritable())
        QFile::setPermissions(Path(patient), info.permissions() | QFileDevice::WriteOwner);

    QFile source(Path(patient));
    QSaveFile dest(Path(patient));
    const bool written = QFileInfo(source).isFile() && source.open(QIODevice::ReadOnly) &&
                         dest.open(QIODevice::WriteOnly) &&
                         CopyWithNames(source, dest, familyField, givenField) && dest.flush() &&
                         dest.error() == QFileDevice::NoError;
    source.close();
    if (!written) {
        dest.cancelWriting();
        if (!QFileInfo(Path(patient)).isFile() && View)
            View->ShowMessage("Unable to rename " + dir + PatientFileName + ". => " + dir +
                              "Backup");
        return false;
    }

    const std::string oldBackup = FindFileNoCase(dir, PatientBackupName);
    if (QFileInfo::exists(Path(oldBackup)) && !QFile::remove(Path(oldBackup)) && View)
        View->Beep();
    if (QFileInfo::exists(Path(FindFileNoCase(dir, PatientBackupName))) ||
        !MakeBackup(patient, dir + PatientBackupName)) {
        dest.cancelWriting();
        if (View)
            View->ShowMessage("Unable to rename " + dir + PatientFileName + ". => " + dir +
                              "Backup");
        return false;
    }
    // Replaces the old file in one step: "Patient" is never missing.
    return Commit(dest);
}

bool TPatientFiles::CreatePatient(const std::string &id, const std::string &given,
                                  const std::string &family, const std::string &folder,
                                  std::string &error)
{
    const bool created = CreatePatient(id, given, family, folder);
    if (!created)
        error = LastError();
    return created;
}

bool TPatientFiles::PatientFileExists(const std::string &folder) const
{
    // More folders than a unit has patients: past it they are made anew.
    constexpr std::size_t KeptNames = 4096;
    auto name = encodedNames_.find(folder);
    if (name == encodedNames_.end()) {
        if (encodedNames_.size() >= KeptNames)
            encodedNames_.clear();
        name =
            encodedNames_
                .emplace(folder, QFile::encodeName(Path(WithSeparator(folder) + PatientFileName)))
                .first;
    }
    struct stat st;
    if (stat(name->second.constData(), &st) == 0)
        return S_ISREG(st.st_mode);
    // Missing under the name the collector writes: the folder's names are
    // compared.
    return ::PatientFileExists(folder);
}
