#include "collector/support/CommunicationDump.h"

#include "collector/support/PrivateFile.h"
#include "platform/FileReplace.h"

namespace {

bool IsPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

} // namespace

bool WriteMessageDump(const QString &folder, const QString &fileName,
                      const std::vector<std::string> &lines)
{
    // No folder: no dumps (the relative name would land in the working
    // folder).
    if (folder.isEmpty() || !IsPlainFileName(fileName))
        return false;
    // This dump's own, left by a writer killed in the middle; another
    // collector sharing the folder may be writing it right now.
    RemoveLeftTemporaries(
        folder, [&](const QString &name) { return name == fileName; }, DebugFolderTemporaryAge);
    QByteArray bytes;
    for (const std::string &line : lines) {
        bytes.append(line.data(), static_cast<qsizetype>(line.size()));
        bytes.append("\r\n", 2);
    }
    return ReplaceFilePrivately(folder + fileName, bytes);
}
