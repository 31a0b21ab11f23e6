/*
 * Answers the running program's file version from a text the program registered at start-up, kept
 * in one static slot shared by all scanners. QueryFileVersion returns that text only for the
 * program's own file, compared by canonical path, and only under the registered language and code
 * page; in every other case, or with nothing registered, it yields "Unknown version". File names
 * cross between Qt strings and std::string through code page 1252.
 */
#include "framework/components/FileVersionScanner.h"

#include "framework/utility/CodePage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <optional>

namespace {

struct TVersionResource
{
    std::string FileVersion;
    std::string LangCodePage;
};

std::optional<TVersionResource> &ProgramResource()
{
    // A function-local static: registering or clearing through any caller affects every scanner.
    static std::optional<TVersionResource> resource;
    return resource;
}

const char *const kUnknownVersion = "Unknown version";
const char *const kAbout = "Project: Tessel (Tesselward, Tesselbench)  Version: 1.1.0.44";

QString CanonicalPath(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

TFileVersionScanner::TFileVersionScanner(QObject *owner) : QObject(owner) {}

std::string TFileVersionScanner::GetFileVersion() const
{
    return QueryFileVersion(ProgramFileName(), "040904E4");
}

std::string TFileVersionScanner::QueryFileVersion(const std::string &fileName,
                                                  const std::string &langCodePage) const
{
    std::string result = kUnknownVersion;
    const auto &resource = ProgramResource();
    if (!resource || fileName.empty())
        return result;
    // Only the running program's file carries the resource.
    const QString file = CanonicalPath(Cp1252ToQString(fileName));
    // canonicalFilePath is empty for a missing file, so a missing name fails here instead of
    // matching.
    if (file.isEmpty() || file != CanonicalPath(Cp1252ToQString(ProgramFileName())))
        return result;
    // The language and code page are hexadecimal digits: any case matches.
    if (QString::fromLatin1(langCodePage.c_str())
            .compare(QString::fromLatin1(resource->LangCodePage.c_str()), Qt::CaseInsensitive) != 0)
        return result;
    return resource->FileVersion;
}

std::string TFileVersionScanner::About() const
{
    return kAbout;
}

QString TFileVersionScanner::AboutText() const
{
    return Cp1252ToQString(kAbout);
}

void TFileVersionScanner::RegisterProgramVersion(const std::string &fileVersion,
                                                 const std::string &langCodePage)
{
    ProgramResource() = TVersionResource{fileVersion, langCodePage};
}

void TFileVersionScanner::ClearProgramVersion()
{
    ProgramResource().reset();
}

std::string TFileVersionScanner::ProgramFileName()
{
    if (QCoreApplication::instance() != nullptr)
        return QStringToCp1252(QCoreApplication::applicationFilePath());
    // Without an application object, the program's path comes from the target of the
    // /proc/self/exe link.
    return QStringToCp1252(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
}
