// quorvitane-monitor-reader [--counts | --parameters] FILE...
//
// Reads each monitor data file through the save-file component's loader
// (TSaveItNew::LoadFile, the reading the data product's programs do) and
// says what it holds:
//   FILE: patient ID (NAME), P parameters, V values, E end marks
// With --parameters, a line per parameter follows each file's line:
//     NAME (UNIT): V values, last Y at TIME
// With --counts, one line per file for scripts: V, a tab and FILE.
//
// Nothing is written to the files. A file that cannot be read, or is no
// monitor data file, is named on standard error with the reason, and the
// exit code is 1; wrong arguments give 2.
#include "framework/plot/LineSerie.h"
#include "framework/save/FrameworkInit.h"
#include "framework/save/SaveITNew.h"
#include "framework/utility/CodePage.h"
#include "framework/utility/DateTime.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <exception>

namespace {

enum class TOutput { Summary, Parameters, Counts };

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

// False when the file could not be read as a monitor data file.
bool Report(const QString &file, TOutput output, QTextStream &out, QTextStream &err)
{
    TSaveItNew save;
    save.IsReadOnly = true;
    save.FileName = file;
    try {
        save.LoadFile();
    } catch (const std::exception &e) {
        err << file << ": " << Text(e.what()) << '\n';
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
    QStringList files;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (const QString &argument : arguments) {
        if (argument == "--counts")
            output = TOutput::Counts;
        else if (argument == "--parameters")
            output = TOutput::Parameters;
        else if (argument.startsWith("--")) {
            err << "Unknown option " << argument << '\n';
            return 2;
        } else
            files << argument;
    }
    if (files.isEmpty()) {
        err << "Usage: quorvitane-monitor-reader [--counts | --parameters] FILE...\n";
        return 2;
    }

    bool allRead = true;
    for (const QString &file : files) {
        allRead = Report(file, output, out, err) && allRead;
        out.flush();
    }
    return allRead ? 0 : 1;
}
