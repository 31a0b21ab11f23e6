#pragma once

#include "collector/support/CollectLog.h"
#include "collector/support/CommunicationDump.h"

#include <chrono>
#include <string>
#include <sys/stat.h>
#include <vector>

// File name of the log in the debug folder.
inline constexpr char LogFileName[] = "Quorvitane Logfile.txt";

// The collector's short log: a list of lines in memory, written back to the
// log file after every line, so the file always holds the latest lines. The
// file is the user's alone (0600): it names patients.
//
// Collectors sharing a debug folder share the log: before a save, a file
// that is not as this log last read or saved it (another writer renamed
// its own in place) is read again, and the lines this one has not saved yet
// are added to it. Two limits stay: nothing locks the file, so two saves in
// the same instant can still drop a line; and a repeat folds with the last
// lines whoever wrote them.
class TLogFile : public ICollectLog
{
public:
    static constexpr std::size_t MaxLines = 200;
    static constexpr std::chrono::seconds LeftTemporaryAge = DebugFolderTemporaryAge;

    // Start-up: names the file in `debugFolder` (ending in "/"), creates the
    // folder when missing, removes the temporaries of the log and of
    // "CSCommunication.txt" there older than LeftTemporaryAge, and loads the
    // list from the file. A failure, a missing file on the first run among
    // them, is itself logged as "Error: " + its message.
    void Open(const std::string &debugFolder);
    // Start-up without a folder fit for the log: the lines stay in memory,
    // and no file is read or written.
    void OpenWithoutFile();

    // Adds `message` and saves the file; nothing while EnableLogfile is off.
    // A run of equal messages folds into its first line, "..." and the
    // latest. Never raises: a failed save leaves the line in the list and
    // the next call saves again; a file that cannot be read again keeps the
    // list as it is.
    void WriteToLog(const std::string &message) noexcept override;
    // The run's last line, when another collector may write the same file:
    // its lines stay, as at every line, and nothing is logged after it.
    void WriteLastLine(const std::string &message) noexcept;

    // Lines as the system's short date, a blank and its long time.
    static std::string DateTimeText();

    bool EnableLogfile = false;
    std::string FileName = LogFileName;
    std::vector<std::string> Lines;

private:
    // The file as a stat of its name shows it: a save renames a new file
    // into place, so another writer's save changes the inode.
    struct TStamp
    {
        enum class TState { Unknown, Missing, Present };
        TState State = TState::Unknown;
        struct stat Info
        {
        };
    };
    // A line added since the last save, with its message for the fold.
    struct TUnsaved
    {
        std::string Line;
        std::string Message;
    };

    static bool Same(const TStamp &a, const TStamp &b);
    static TStamp StampOfName(const std::string &fileName);
    std::vector<std::string> Read(TStamp &stamp) const;
    void Add(std::string line, const std::string &message);
    void FollowOtherWriters();
    void Save();

    TStamp stamp_;
    std::vector<TUnsaved> unsaved_;
};
