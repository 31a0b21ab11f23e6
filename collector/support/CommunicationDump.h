#pragma once

// The message dumps of the debug folder: "CSCommunication.txt" holds the
// last message read from the central station.

#include <QString>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

// Several collectors may write in one debug folder, each replacing its
// files through a temporary for a moment: one this old was left by a writer
// that was killed.
inline constexpr std::chrono::seconds DebugFolderTemporaryAge{60};

// Writes Lines, each ended by CR LF, as 8-bit bytes to Folder + FileName,
// replacing the file as a whole, with mode 0600, and first removes the
// file's temporaries there older than DebugFolderTemporaryAge (a killed
// writer's, found by this name alone). FileName must be a plain
// name inside the folder (no "/" or "\", not "." or "..", no NUL); False
// for such a name, for an empty Folder (dumps are off) or when the file
// cannot be written.
bool WriteMessageDump(const QString &folder, const QString &fileName,
                      const std::vector<std::string> &lines);

class TCommunicationDump
{
public:
    static constexpr const char *FileName = "CSCommunication.txt";

    // Folder ends in "/": the file name is appended to it as it stands.
    explicit TCommunicationDump(QString debugFolder) : debugFolder_(std::move(debugFolder)) {}

    QString FilePath() const { return debugFolder_ + QLatin1String(FileName); }

    // A failure is only reported: the dump is a debugging aid.
    bool Write(const std::vector<std::string> &lines) const
    {
        return WriteMessageDump(debugFolder_, QLatin1String(FileName), lines);
    }

private:
    QString debugFolder_;
};
