/*
 * Both overloads pass the byte array as a view of its bytes, with mode 0600, to the platform's
 * atomic file replacement and return its result.
 */
#include "collector/support/PrivateFile.h"

#include "platform/FileReplace.h"

bool ReplaceFilePrivately(const QString &fileName, const QByteArray &bytes)
{
    return ReplaceFileAtomically(
        fileName, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
        0600);
}

bool ReplaceFilePrivately(const QString &fileName, const QByteArray &bytes, struct stat &written)
{
    return ReplaceFileAtomically(
        fileName, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), 0600,
        written);
}
