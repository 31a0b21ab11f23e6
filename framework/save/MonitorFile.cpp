/*
 * Reads the identity records of a monitor data file and its parameter definitions into objects.
 * TMonitorInfo::ReadTag and TParameterSerie::ReadTag each dispatch on the record number and skip
 * any record they do not know. TParameterSerie owns both its value serie and its parameter
 * identity.
 */
#include "framework/save/MonitorFile.h"

#include "framework/plot/LineSerie.h"
#include "framework/stream/LumiReader.h"

void TMonitorInfo::ReadTag(int32_t tag, TLumiReader &reader)
{
    switch (tag) {
    case 201:
        MonitorName = reader.ReadString();
        break;
    case 202:
        MonitorLabel = reader.ReadString();
        break;
    case 203:
        PatientID = reader.ReadString();
        break;
    case 204:
        PatientName = reader.ReadString();
        break;
    // Unknown records are skipped, not rejected, so a folding may carry records this code does not
    // read.
    default:
        reader.Skip();
    }
}

// The identity exists from construction on, so ParameterInfo(), ReadTag and AssignTo dereference
// it without a check.
TParameterSerie::TParameterSerie() : parameterInfo_(std::make_unique<TUniqueParameterInformation>())
{
}

TParameterSerie::~TParameterSerie() = default;

void TParameterSerie::SetSerie(std::unique_ptr<TSerie> serie)
{
    serie_ = std::move(serie);
}

void TParameterSerie::AssignTo(TPersistent &dest) const
{
    auto *target = dynamic_cast<TParameterSerie *>(&dest);
    if (!target) {
        // A target of another class goes to the base class's copying.
        TPersistent::AssignTo(dest);
        return;
    }
    target->Index = Index;
    // Sharing the serie would leave two owners of one set of points.
    target->serie_.reset();
    target->parameterInfo_->Assign(*parameterInfo_);
    target->UnitName = UnitName;
}

void TParameterSerie::ReadTag(int32_t tag, TLumiReader &reader)
{
    switch (tag) {
    case 211:
        // The integer is cast to uint16_t, so values outside 0 to 65535 wrap; for example, 65537
        // becomes 1.
        Index = static_cast<uint16_t>(reader.ReadInt());
        break;
    case 212:
        parameterInfo_->SetParameterName(reader.ReadString());
        break;
    case 213:
        parameterInfo_->SetMeasurementPlace(reader.ReadString());
        break;
    case 214:
        parameterInfo_->SetParamExtraName(reader.ReadString());
        break;
    case 215:
        UnitName = reader.ReadString();
        break;
    case 216:
        parameterInfo_->SetParameterID(reader.ReadString());
        break;
    default:
        reader.Skip();
    }
}
