#pragma once

#include "framework/utility/Exception.h"

#include <QDBusConnection>
#include <memory>
#include <string>

// Where the data product's automation object lives on the session bus.
inline constexpr char LumiscanService[] = "com.orvelund.Tesselward";
inline constexpr char LumiscanObjectPath[] = "/LumiscanAutoObject";
inline constexpr char LumiscanInterface[] = "com.orvelund.Lumiscan.AutoObject";
// A hung data product must not freeze collection for long.
inline constexpr int LumiscanCallTimeoutMs = 2000;

// A call to the automation object or its creation that failed.
class EOleSysError : public Exception
{
public:
    using Exception::Exception;
};

// The four calls the collector makes to the data product. Texts are 8-bit;
// times are day counts since 30 December 1899. Each call raises
// EOleSysError when the data product reports a failure or does not answer.
class ILumiscanAutoObject
{
public:
    virtual ~ILumiscanAutoObject() = default;
    virtual void NotifyDataChanged() = 0;
    virtual void NotifyState(int id, int state) = 0;
    virtual void NotifyValue(const std::string &patientId, const std::string &label,
                             const std::string &unit, double time, double value) = 0;
    virtual void NotifyEndMark(int id, const std::string &label, const std::string &unit,
                               double time, int code) = 0;
};

// Creates the data product's automation object: asks the bus to start the
// service when it is not running (as a registered server is started) and
// raises EOleSysError when it is then not on the bus.
class CoLumiscanAutoObject
{
public:
    static std::unique_ptr<ILumiscanAutoObject> Create();
    static std::unique_ptr<ILumiscanAutoObject> Create(const QDBusConnection &bus);
};
