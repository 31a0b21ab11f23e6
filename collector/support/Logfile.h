#pragma once

#include "collector/support/CollectLog.h"

#include <chrono>
#include <string>
#include <vector>

// File name of the log in the debug folder.
inline constexpr char LogFileName[] = "Quorvitane Logfile.txt";

// The collector's short log: a list of lines in memory, written back to the
// log file after every line, so the file always holds the latest lines. The
// file is the user's alone (0600): it names patients.
class TLogFile : public ICollectLog
{
public:
    static constexpr std::size_t MaxLines = 200;
    // Several collectors may write in one log folder, each replacing its
    // files through a temporary for a moment: one this old was left by a
    // writer that was killed.
    static constexpr std::chrono::seconds LeftTemporaryAge{60};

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
    // the next call saves again.
    void WriteToLog(const std::string &message) noexcept override;
    // The run's last line, when another collector may write the same file:
    // the file is read again first, so that its lines stay, and nothing is
    // logged after it.
    void WriteLastLine(const std::string &message) noexcept;

    // Lines as the system's short date, a blank and its long time.
    static std::string DateTimeText();

    bool EnableLogfile = false;
    std::string FileName = LogFileName;
    std::vector<std::string> Lines;

private:
    void Load();
    void Save() const;
};
