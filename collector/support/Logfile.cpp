#include "collector/support/Logfile.h"

#include "collector/support/PrivateFile.h"
#include "collector/support/Swallow.h"
#include "framework/utility/CodePage.h"
#include "framework/utility/Exception.h"
#include "platform/FileReplace.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <cerrno>
#include <sys/stat.h>

namespace {

// A log is a few hundred lines; anything far larger is not ours to load.
constexpr qint64 MaxLoadSize = 16 * 1024 * 1024;

QString Native(const std::string &path)
{
    return Cp1252ToQString(path);
}

bool Contains(const std::string &line, const std::string &message)
{
    return !message.empty() && line.find(message) != std::string::npos;
}

} // namespace

std::string TLogFile::DateTimeText()
{
    const QLocale locale = QLocale::system();
    // The long time format without its time zone, as the regional settings
    // give the time of day.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove('t');
    timeFormat = timeFormat.trimmed();
    const QDateTime now = QDateTime::currentDateTime();
    return QStringToCp1252(locale.toString(now.date(), QLocale::ShortFormat) + ' ' +
                           locale.toString(now.time(), timeFormat));
}

void TLogFile::Open(const std::string &debugFolder)
{
    try {
        // Named first: a folder that cannot be made leaves the log without
        // its file, not writing one by its bare name in the working folder.
        FileName = debugFolder + ExtractFileName(FileName);
        const QString folder = Native(debugFolder);
        if (!QDir(folder).exists() && !QDir().mkpath(folder))
            throw Exception("Unable to create directory " + debugFolder);
        // By their names only: the folder may hold the user's own files,
        // and the patients' dumps lose theirs when they are next written.
        const QString logName = Native(ExtractFileName(FileName));
        const QString dumpName = QLatin1String(TCommunicationDump::FileName);
        RemoveLeftTemporaries(
            folder, [&](const QString &name) { return name == logName || name == dumpName; },
            LeftTemporaryAge);
        Lines = Read(stamp_);
        unsaved_.clear();
    } catch (const std::exception &e) {
        WriteToLog(std::string("Error: ") + e.what());
    }
}

bool TLogFile::Same(const TStamp &a, const TStamp &b)
{
    if (a.State != b.State || a.State == TStamp::TState::Unknown)
        return false;
    return a.State == TStamp::TState::Missing ||
           (a.Info.st_dev == b.Info.st_dev && a.Info.st_ino == b.Info.st_ino &&
            a.Info.st_size == b.Info.st_size && a.Info.st_mtim.tv_sec == b.Info.st_mtim.tv_sec &&
            a.Info.st_mtim.tv_nsec == b.Info.st_mtim.tv_nsec);
}

TLogFile::TStamp TLogFile::StampOfName(const std::string &fileName)
{
    TStamp stamp;
    if (::stat(QFile::encodeName(Native(fileName)).constData(), &stamp.Info) == 0)
        stamp.State = TStamp::TState::Present;
    else if (errno == ENOENT || errno == ENOTDIR)
        stamp.State = TStamp::TState::Missing;
    return stamp;
}

std::vector<std::string> TLogFile::Read(TStamp &stamp) const
{
    QFile file(Native(FileName));
    if (!file.open(QIODevice::ReadOnly)) {
        stamp = StampOfName(FileName);
        throw Exception("Cannot open file \"" + FileName + "\". " +
                        QStringToCp1252(file.errorString()));
    }
    // Taken before the read: a change meanwhile shows at the next save.
    stamp = TStamp();
    if (::fstat(file.handle(), &stamp.Info) == 0)
        stamp.State = TStamp::TState::Present;
    if (file.size() > MaxLoadSize)
        throw Exception("File \"" + FileName + "\" is too large");
    const QByteArray bytes = file.read(MaxLoadSize);
    if (file.error() != QFileDevice::NoError)
        throw Exception("Cannot read file \"" + FileName + "\". " +
                        QStringToCp1252(file.errorString()));

    // Lines end in CR LF, CR or LF; a final line end adds no empty line.
    std::vector<std::string> lines;
    std::string line;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

void TLogFile::OpenWithoutFile()
{
    FileName.clear();
}

void TLogFile::FollowOtherWriters()
{
    // One stat when the file is as this log left it.
    const TStamp now = StampOfName(FileName);
    if (now.State == TStamp::TState::Unknown || Same(now, stamp_))
        return;
    TStamp read;
    std::vector<std::string> lines;
    try {
        lines = Read(read);
    } catch (...) {
        // Gone or unreadable: the lines in memory are saved over it.
        return;
    }
    Lines = std::move(lines);
    stamp_ = read;
    for (const TUnsaved &unsaved : unsaved_)
        Add(unsaved.Line, unsaved.Message);
}

void TLogFile::Save()
{
    if (FileName.empty())
        return;
    QByteArray bytes;
    for (const std::string &line : Lines) {
        bytes.append(line.data(), static_cast<qsizetype>(line.size()));
        bytes.append("\r\n", 2);
    }
    TStamp written;
    if (!ReplaceFilePrivately(Native(FileName), bytes, written.Info))
        return;
    written.State = TStamp::TState::Present;
    stamp_ = written;
    unsaved_.clear();
}

void TLogFile::WriteLastLine(const std::string &message) noexcept
{
    WriteToLog(message);
    EnableLogfile = false;
}

void TLogFile::Add(std::string line, const std::string &message)
{
    if (Lines.size() < 2) {
        Lines.push_back(std::move(line));
    } else {
        std::string &last = Lines.back();
        const std::string &prev = Lines[Lines.size() - 2];
        if (Contains(last, message) && Contains(prev, message)) {
            last = "...";
            Lines.push_back(std::move(line));
        } else if (Contains(last, message) && prev.find("...") != std::string::npos) {
            last = std::move(line);
        } else {
            Lines.push_back(std::move(line));
        }
    }
    // One line per call: a file edited to hold more shrinks slowly.
    if (Lines.size() > MaxLines)
        Lines.erase(Lines.begin());
}

void TLogFile::WriteToLog(const std::string &message) noexcept
{
    if (!EnableLogfile)
        return;
    // A line that cannot be saved stays in the list; the next line saves it.
    SwallowErrors([&] {
        std::string line = DateTimeText() + ": " + message;
        if (!FileName.empty()) {
            FollowOtherWriters();
            // A log that cannot be saved for longer merges only its latest.
            if (unsaved_.size() == MaxLines)
                unsaved_.erase(unsaved_.begin());
            unsaved_.push_back({line, message});
        }
        Add(std::move(line), message);
        Save();
    });
}
