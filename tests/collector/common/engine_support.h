/*
 * Reads a saved monitor data file back into plain structs, and empties the patient list kept in
 * the settings so each test starts from a known state. ReadMonitorFile loads the file through a
 * new save component and walks its objects in order. A monitor-info object fills the file's names.
 * Each parameter series becomes one definition holding its data points and the times of its
 * record-delimiter control points. ClearPatientEntries removes only the values that TSettings
 * recognises as patient entries and leaves other settings alone.
 */
#pragma once

// A monitor data file read back with a fresh save-file component, as plain
// values a test compares.

#include "collector/support/Settings.h"
#include "framework/plot/DataSet.h"
#include "framework/plot/LineSerie.h"
#include "framework/points/PointsU.h"
#include "framework/save/MonitorFile.h"
#include "framework/save/SaveITNew.h"
#include "framework/utility/CodePage.h"
#include "platform/Registry.h"

#include <string>
#include <utility>
#include <vector>

struct TReadDefinition
{
    int Index = 0;
    std::string Name;
    std::string Unit;
    std::vector<std::pair<double, double>> Values; // time, value
    std::vector<double> EndMarks;                  // times
};

struct TReadFile
{
    std::string MonitorName;
    std::string PatientID;
    std::vector<TReadDefinition> Definitions;
};

inline TReadFile ReadMonitorFile(const std::string &path)
{
    TSaveItNew save;
    save.FileName = Cp1252ToQString(path);
    save.LoadFile();
    TReadFile file;
    // Objects are visited in the save component's order, so Definitions keep the file's order. A
    // second info object would overwrite the names taken from the first.
    for (const auto &object : save.Objects()) {
        if (auto *info = dynamic_cast<TMonitorInfo *>(object.get())) {
            file.MonitorName = info->MonitorName;
            file.PatientID = info->PatientID;
        } else if (auto *p = dynamic_cast<TParameterSerie *>(object.get())) {
            TReadDefinition d;
            d.Index = p->Index;
            d.Name = p->ParameterInfo().ParameterName();
            d.Unit = p->UnitName;
            // A series without a plot series still yields a definition, with no values and no end
            // marks.
            if (p->Serie()) {
                const TKVLDataSet &set = *p->Serie()->DataSet();
                for (size_t i = 0; i < set.Count(); ++i)
                    d.Values.emplace_back(set.Items(i)->XValue, set.Items(i)->YValue);
                // Only record-delimiter control points count as end marks; any other control point
                // is skipped.
                for (const auto &mark : set.ControlPoints())
                    if (dynamic_cast<TRecordDelimiterPoint *>(mark.get()))
                        d.EndMarks.push_back(mark->XValue);
            }
            file.Definitions.push_back(std::move(d));
        }
    }
    return file;
}

// The registry folder is shared by the whole test binary: each test starts
// with no patient list.
inline void ClearPatientEntries()
{
    TRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    // A key that cannot be opened leaves nothing to clear.
    if (!registry.OpenKey(SettingsKey, false))
        return;
    for (const std::string &name : registry.GetValueNames())
        if (TSettings::IsPatientEntryName(name))
            registry.DeleteValue(name);
}
