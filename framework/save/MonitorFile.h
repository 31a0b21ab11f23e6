#pragma once

#include "framework/stream/Identity.h"
#include "framework/utility/Persistent.h"

#include <cstdint>
#include <memory>
#include <string>

class TLumiReader;
class TSerie;

// The monitor identity of a monitor data file (folding 200).
class TMonitorInfo : public TObject
{
public:
    std::string MonitorName;  // 201
    std::string MonitorLabel; // 202
    std::string PatientID;    // 203
    std::string PatientName;  // 204

    // Reads 201 to 204; every other record is skipped.
    void ReadTag(int32_t tag, TLumiReader &reader);
};

// One parameter definition of a monitor data file (folding 210), with the
// values read for it.
class TParameterSerie : public TPersistent
{
public:
    TParameterSerie();
    ~TParameterSerie() override;
    TParameterSerie(const TParameterSerie &) = delete;
    TParameterSerie &operator=(const TParameterSerie &) = delete;

    uint16_t Index = 0;   // 211
    std::string UnitName; // 215

    // The values; made when the first value is read.
    TSerie *Serie() const { return serie_.get(); }
    void SetSerie(std::unique_ptr<TSerie> serie);
    // 212 name, 213 place, 214 extra name, 216 id.
    TUniqueParameterInformation &ParameterInfo() const { return *parameterInfo_; }

    // Copies Index, the identity and UnitName. The values stay with this
    // object: a copy has none (its own are freed), so the two never share.
    void AssignTo(TPersistent &dest) const override;

    // Reads 211 to 216 (the identity through its trimming setters); every
    // other record is skipped.
    void ReadTag(int32_t tag, TLumiReader &reader);

private:
    std::unique_ptr<TSerie> serie_;
    std::unique_ptr<TUniqueParameterInformation> parameterInfo_;
};
