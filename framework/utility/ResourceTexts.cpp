/*
 * Holds the English text of each number in a table sorted by number and finds it by binary search.
 * LoadResString passes that text through Qt's translator, with the number as disambiguation, and
 * converts the answer back to Windows-1252. The 61000 range comes first in the table because it
 * sorts below the string-table numbers.
 */
#include "framework/utility/ResourceTexts.h"

#include "framework/utility/CodePage.h"

#include <QByteArray>
#include <QCoreApplication>
#include <algorithm>
#include <iterator>

namespace {

// One table entry: the number and its English text in Windows-1252.
struct TResourceText
{
    int Id;
    const char *English;
};

// Sorted by number.
const TResourceText Table[] = {
    {rsHintY, "Y = "},
    {rsHintX, "X = "},
    {rsInfiniteAtX, "Infinite at X = "},
    {rsStdDevY, "Y = %0:4.4g "},
    {rsStdDevSEM, "+- %3:4.4g (SEM)"},
    {rsStdDevSD, "+- %2:4.4g (SD)"},
    {rsStdDevNExtra, "n = %4:d + (%5:d)"},
    {rsStdDevN, "n = %4:d"},
    {rsStdDevX, "X = %1:s"},
    {rsUnderDetectionLimit, "UNDER  DETECTION LIMIT"},
    {rsAboveLinearityInterval, "ABOVE LINEARITY INTERVAL"},
    {rsVialIdIs, "Vial id = "},
    {rsVialIdFormat, "Vial ID: %0:s"},
    {rsVideoFrom, "Video from %s"},
    {rsHours, "Hours"},
    {rsKalvexOnline, "Kalvex Online"},
    {rsKalvexDatabase, "Kalvex Database"},
    {rsVideo, "Video"},
    {rsEvents, "Events"},
    {rsEventsFormat, "Events %s %s"},
    {rsUnknownVersion, "Unknown version"},
    {rsCollectingCentralStation, "Collecting Central Station Data"},
    {rsCentralStationSettings, "Central Station Settings"},
    {rsMoreValues, "More values"},
    {rsAllParametersCollected, "All parameters transmitted will be collected."},
    {rsCheckToSetupFromMonitor, "Check to conduct parameter setup from the Monitor."},
    {rsClickForLongName, "Click to see long name for another parameter"},
    {rsNoGuaranteeMonitor, "guarantee that the Monitor can present the data requested"},
    {rsUncheckToSetupIndividually, "Uncheck to setup parameters individually, however there is no"},
    {rsSecondsDot, " seconds."},
    {rsShortestAllowedInterval, "Shortest allowed interval is "},
    {rsReallyClose, "Do you really want to close"},
    {rsDisconnected, "Disconnected"},
    {rsConnectedTo, "Connected to "},
    {rsLifetickMissing, "Expected lifetick is missing"},
    {rsCentralStationCaption, "Central Station Data Client (Ver. "},
    {rsFromFile, "From File: %s"},
    {rsCreated, "Created"},
    {rsCalculated, "Calculated"},
    {rsNoOfPoints, "No of Points: %d"},
    {rsMaximumValue, "Maximum Value: %g"},
    {rsMinimumValue, "Minimum Value: %g"},
    {rsAverage, "Average: %g"},
    {rsAreaUnderCurve, "Area Under Curve (AUC): %g %s*hours"},
    {rsFirstTime, "First Time: %s"},
    {rsLastTime, "Last Time: %s"},
    {rsMovedLater, "The series is moved %d days %s later"},
    {rsMovedEarlier, "The series is moved %d days %s earlier"},
    {rsNoOffset, "The series has no offset"},
    {rsTotalInterval, "Total Interval: %s"},
    {rsAxisFontName, "Arial"},
    {rsSpanDays, "%d days"},
    {rsSpanDay, "%d day"},
    {rsSpanHours, "%d hours"},
    {rsSpanMinutes, "%d minutes"},
    {rsSpanSeconds, "%d seconds"},
    {rsDaysHMS, "%d days %.2d:%.2d:%.2d"},
    {rsDaysHM, "%d days %.2d:%.2d"},
    {rsDaysHours, "%d days %.2d hours"},
    {rsPatient, "Patient: %s"},
    {rsParameter, "Parameter: %s %s"},
    {rsUnit, "Unit: %s"},
    {rsMeasurementPlace, "Measurement Place: %s"},
    {rsFromRegisteredPatient, "From Registered Patient No: %d"},
    {rsDayLabel, "day"},
    {rsElapsedDays, "days"},
    {rsElapsedSeconds, "Seconds"},
    {rsElapsedMinutes, "Minutes"},
    {rsElapsedHours, "Hours"},
    {rsTimeSpanH, "h"},
    {rsTimeSpanDays, "days"},
    {rsTimeSpanMin, "min"},
    {rsTimeSpanS, "s"},
};

} // namespace

const char *ResourceTextEnglish(int id)
{
    const auto end = std::end(Table);
    // lower_bound relies on the table being in ascending Id order, so an entry out of order makes
    // lookups miss. It yields the first entry whose Id is not below id; for example, 61002 lands
    // on rsInfiniteAtX.
    const auto it = std::lower_bound(std::begin(Table), end, id,
                                     [](const TResourceText &t, int key) { return t.Id < key; });
    // Past the end, or landing on a larger number, means the number is unknown: 64812 lands on
    // 64816 and gives nullptr.
    if (it == end || it->Id != id)
        return nullptr;
    // The text lives in static storage for the whole program run.
    return it->English;
}

std::string LoadResString(int id)
{
    const char *english = ResourceTextEnglish(id);
    if (!english)
        return {};
    // the translator takes UTF-8 source texts
    const QByteArray source = Cp1252ToQString(english).toUtf8();
    // The decimal number serves as disambiguation, so texts with the same English, such as rsHours
    // and rsElapsedHours ("Hours"), can be translated separately.
    const QByteArray number = QByteArray::number(id);
    // Without a translation the translator answers the source text, so the result is then the
    // English text converted back to Windows-1252.
    return QStringToCp1252(
        QCoreApplication::translate("ResourceTexts", source.constData(), number.constData()));
}
