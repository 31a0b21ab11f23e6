#pragma once

#include <string>

// The program's numbered texts, which a language module may replace.
//
// Numbers 64800 to 65535 are the program's string-table numbers. Texts the
// program shows as replaceable but that have no string-table number of their
// own are numbered from 61000 upwards (61000 to 61999 is reserved for them).
enum TResourceTextId : int {
    // string table
    rsAllParametersCollected = 64800,
    rsCheckToSetupFromMonitor = 64801,
    rsClickForLongName = 64802,
    rsNoGuaranteeMonitor = 64803,
    rsUncheckToSetupIndividually = 64804,
    rsSecondsDot = 64805,
    rsShortestAllowedInterval = 64806,
    rsReallyClose = 64807,
    rsDisconnected = 64808,
    rsConnectedTo = 64809,
    rsLifetickMissing = 64810,
    rsCentralStationCaption = 64811,
    rsFromFile = 64816,
    rsCreated = 64817,
    rsCalculated = 64818,
    rsNoOfPoints = 64819,
    rsMaximumValue = 64820,
    rsMinimumValue = 64821,
    rsAverage = 64822,
    rsAreaUnderCurve = 64823,
    rsFirstTime = 64824,
    rsLastTime = 64825,
    rsMovedLater = 64826,
    rsMovedEarlier = 64827,
    rsNoOffset = 64828,
    rsTotalInterval = 64829,
    rsAxisFontName = 64830,
    rsSpanDays = 64835,
    rsSpanDay = 64836,
    rsSpanHours = 64837,
    rsSpanMinutes = 64838,
    rsSpanSeconds = 64839,
    rsDaysHMS = 64840,
    rsDaysHM = 64841,
    rsDaysHours = 64842,
    rsPatient = 64843,
    rsParameter = 64844,
    rsUnit = 64845,
    rsMeasurementPlace = 64846,
    rsFromRegisteredPatient = 64847,
    rsDayLabel = 64849,
    rsElapsedDays = 64850,
    rsElapsedSeconds = 64851,
    rsElapsedMinutes = 64852,
    rsElapsedHours = 64853,
    rsTimeSpanH = 65304,
    rsTimeSpanDays = 65305,
    rsTimeSpanMin = 65306,
    rsTimeSpanS = 65307,

    // replaceable texts without a string-table number
    rsHintY = 61000,
    rsHintX = 61001,
    rsInfiniteAtX = 61002,
    rsStdDevY = 61003,
    rsStdDevSEM = 61004,
    rsStdDevSD = 61005,
    rsStdDevNExtra = 61006,
    rsStdDevN = 61007,
    rsStdDevX = 61008,
    rsUnderDetectionLimit = 61009,
    rsAboveLinearityInterval = 61010,
    rsVialIdIs = 61011,
    rsVialIdFormat = 61012,
    rsVideoFrom = 61013,
    rsHours = 61014,
    rsKalvexOnline = 61015,
    rsKalvexDatabase = 61016,
    rsVideo = 61017,
    rsEvents = 61018,
    rsEventsFormat = 61019,
    rsUnknownVersion = 61020,
    rsCollectingCentralStation = 61021,
    rsCentralStationSettings = 61022,
    rsMoreValues = 61023,
};

// The English text of a number, as the table holds it (Windows-1252);
// nullptr for an unknown number.
const char *ResourceTextEnglish(int id);

// The text of a number in the language in force: the English text passed
// through the translator (context "ResourceTexts", the number in decimal
// as disambiguation). An unknown number gives an empty text.
std::string LoadResString(int id);
