#pragma once

#include <cstdint>

// Enumerations shared across the framework; the values are stored in files.

// The kinds of save file; stored as an Int32.
enum TKVLFileType : int32_t {
    ftUnknown,
    ftData,
    ftTemplate,
    ftAllData,
    ftAllTemplate,
    ftSaveSinglePlot,
    ftScreenAndMemory,
    ftSingleSerie,
    ftMonitorData,
    ftSingleEventSerie,
    ftVideoFileController,
    ftSingleTSerie,
    ftSingleTYYSerie,
    ftSingleTHistogramSerie,
    ftDrugDoseSerie
};

static_assert(ftMonitorData == 8 && ftVideoFileController == 10 && ftDrugDoseSerie == 14,
              "file types are stored by number");

// A serie's point marker.
enum TPointMarker : uint8_t {
    pmNone,
    pmCube,
    pmTriangle,
    pmCircle,
    pmStar,
    pmTopTriangle,
    pmPlus,
    pmX,
    pmDiamond
};

// The quality of an analyser value. Held as the byte read from a file:
// values past arString are kept as they are.
enum TAnalyseResult : uint8_t {
    arNormal,
    arUnderDetectionLimit,
    arOverLinearityInterval,
    arBelowReportableRange,
    arAboveReportableRange,
    arOutsideReportableRange,
    arUndefined,
    arString
};

static_assert(pmDiamond == 8 && arString == 7, "stored by number");
