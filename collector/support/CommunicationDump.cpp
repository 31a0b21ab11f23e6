#include "collector/support/CommunicationDump.h"

#include <QSaveFile>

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
    if (!IsPlainFileName(fileName))
        return false;
    QByteArray bytes;
    for (const std::string &line : lines) {
        bytes.append(line.data(), static_cast<qsizetype>(line.size()));
        bytes.append("\r\n", 2);
    }
    // Written aside and renamed, so a failed write leaves the last dump whole.
    QSaveFile file(folder + fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
