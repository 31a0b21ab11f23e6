// quorvitane-monitor-reader [--counts | --parameters] [--] FILE...
//
// Reads each monitor data file through the save-file component's loader
// (TSaveItNew::LoadFile, the reading the data product's programs do) and
// says what it holds:
//   FILE: patient ID (NAME), P parameters, V values, E end marks
// With --parameters, a line per parameter follows each file's line:
//     NAME (UNIT): V values, last Y at TIME
// With --counts, one line per file for scripts: V, a tab and FILE.
// --help (or -h) prints the usage and exits with 0.
//
// Nothing is written to the files. A file that cannot be read, or is no
// monitor data file, is named on standard error with the reason ("no such
// file", "not a monitor data file", ...), and the exit code is 1; wrong
// arguments (an unknown option, --counts with --parameters, no file) give 2.
#include "framework/plot/LineSerie.h"
#include "framework/save/FrameworkInit.h"
#include "framework/save/SaveITNew.h"
#include "framework/utility/CodePage.h"
#include "framework/utility/DateTime.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <exception>

namespace {

enum class TOutput { Summary, Parameters, Counts };

const char *const Usage =
    "Usage: quorvitane-monitor-reader [--counts | --parameters] [--] FILE...\n"
    "Says what each monitor data file holds: its patient and its numbers of\n"
    "parameters, values and end marks.\n"
    "  --parameters  a line per parameter too, with its last value\n"
    "  --counts      one line per file for scripts: the values, a tab, the file\n"
    "  -h, --help    this text\n"
    "Exit code: 0 when every file was read, 1 when one could not be, 2 for\n"
    "wrong arguments.\n";

struct TFileSummary
{
    std::string PatientID, PatientName;
    size_t Parameters = 0, Values = 0, EndMarks = 0;
};

QString Text(const std::string &text)
{
    return Cp1252ToQString(text);
}

const TKVLDataSet *PointsOf(const TParameterSerie &definition)
{
    return definition.Serie() ? definition.Serie()->DataSet() : nullptr;
}

TFileSummary Summarize(const TSaveItNew &save)
{
    TFileSummary summary;
    for (const std::unique_ptr<TObject> &object : save.Objects()) {
        if (const auto *info = dynamic_cast<const TMonitorInfo *>(object.get())) {
            summary.PatientID = info->PatientID;
            summary.PatientName = info->PatientName;
        } else if (const auto *definition = dynamic_cast<const TParameterSerie *>(object.get())) {
            ++summary.Parameters;
            if (const TKVLDataSet *points = PointsOf(*definition)) {
                summary.Values += points->Count();
                summary.EndMarks += points->ControlPoints().size();
            }
        }
    }
    return summary;
}

void PrintParameters(const TSaveItNew &save, QTextStream &out)
{
    for (const std::unique_ptr<TObject> &object : save.Objects()) {
        const auto *definition = dynamic_cast<const TParameterSerie *>(object.get());
        if (!definition)
            continue;
        const TKVLDataSet *points = PointsOf(*definition);
        const size_t count = points ? points->Count() : 0;
        out << "    " << Text(definition->ParameterInfo().ParameterName()) << " ("
            << Text(definition->UnitName) << "): " << count << (count == 1 ? " value" : " values");
        if (count > 0) {
            const TXYPoint &last = *points->Items(count - 1);
            out << ", last " << last.YValue << " at " << Text(DateTimeText(last.XValue));
        }
        out << '\n';
    }
}

// Whether the file begins as the family's save files do: their first
// record holds the header words, in 8-bit or 2-byte characters.
bool LooksLikeASaveFile(QFile &file)
{
    const QByteArray start = file.read(512);
    const QByteArray words = "Orvelund Save File Header";
    QByteArray wide;
    for (const char c : words)
        wide.append(c).append('\0');
    return start.contains(words) || start.contains(wide);
}

// Why the file cannot be read at all, or empty when it can be opened.
QString Unreadable(const QString &name, bool &saveFile)
{
    const QFileInfo info(name);
    if (!info.exists())
        return "no such file";
    if (info.isDir())
        return "a folder, not a monitor data file";
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    saveFile = LooksLikeASaveFile(file);
    return {};
}

// False when the file could not be read as a monitor data file.
bool Report(const QString &file, TOutput output, QTextStream &out, QTextStream &err)
{
    bool saveFile = false;
    if (const QString why = Unreadable(file, saveFile); !why.isEmpty()) {
        err << file << ": " << why << '\n';
        return false;
    }
    TSaveItNew save;
    save.IsReadOnly = true;
    save.FileName = file;
    try {
        save.LoadFile();
    } catch (const std::exception &e) {
        if (saveFile)
            err << file << ": damaged: " << Text(e.what()) << '\n';
        else
            err << file << ": not a monitor data file\n";
        return false;
    }
    if (save.FileType != ftMonitorData) {
        err << file << ": not a monitor data file\n";
        return false;
    }
    const TFileSummary summary = Summarize(save);
    if (output == TOutput::Counts) {
        out << summary.Values << '\t' << file << '\n';
        return true;
    }
    out << file << ": patient " << Text(summary.PatientID) << " (" << Text(summary.PatientName)
        << "), " << summary.Parameters << " parameters, " << summary.Values << " values, "
        << summary.EndMarks << " end marks\n";
    if (output == TOutput::Parameters)
        PrintParameters(save, out);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    InitializeFramework();
    QTextStream out(stdout);
    QTextStream err(stderr);

    TOutput output = TOutput::Summary;
    QString outputOption;
    QStringList files;
    bool options = true;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (const QString &argument : arguments) {
        if (!options || !argument.startsWith('-') || argument == "-") {
            files << argument;
        } else if (argument == "--") {
            options = false;
        } else if (argument == "--help" || argument == "-h") {
            out << Usage;
            return 0;
        } else if (argument == "--counts" || argument == "--parameters") {
            if (!outputOption.isEmpty() && outputOption != argument) {
                err << outputOption << " and " << argument << " exclude each other\n" << Usage;
                return 2;
            }
            outputOption = argument;
            output = argument == "--counts" ? TOutput::Counts : TOutput::Parameters;
        } else {
            err << "Unknown option " << argument << '\n' << Usage;
            return 2;
        }
    }
    if (files.isEmpty()) {
        err << "No file given.\n" << Usage;
        return 2;
    }

    bool allRead = true;
    for (const QString &file : files) {
        allRead = Report(file, output, out, err) && allRead;
        out.flush();
    }
    return allRead ? 0 : 1;
}
