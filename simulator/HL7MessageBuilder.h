#pragma once

#include <QDateTime>
#include <functional>
#include <string>

// Builds the simulator's HL7 2.3 result messages (MSH, PID, PV1, OBR and the
// numeric OBX segments of the built-in parameter table), MLLP-framed. Texts
// are 8-bit (Windows-1252) bytes. The builder keeps no state between
// messages beyond its settings.
class THL7MessageBuilder
{
public:
    // Local date and time; read twice per message.
    using TClock = std::function<QDateTime()>;

    enum TMessageStyle { msPDSCompatible = 0, msEMFC = 1, msMDIL = 2 };

    THL7MessageBuilder();
    explicit THL7MessageBuilder(TClock clock);

    void SetClock(TClock clock);
    void SetMessageStyle(int style) { style_ = style; }
    int MessageStyle() const { return style_; }
    void SetIncludeAperiodicParameters(bool include) { includeAperiodic_ = include; }
    bool IncludeAperiodicParameters() const { return includeAperiodic_; }

    // One framed message for the test-patient entry "Family^Given|Id" at the
    // 0-based list index.
    std::string BuildMessage(const std::string &entry, int index, bool includeUnits) const;

    static std::string BuildOBX(const std::string &code, const std::string &subId,
                                const std::string &value, const std::string &units,
                                const std::string &access, const std::string &time, bool final);
    static std::string BuildPID(const std::string &id, const std::string &name);
    static std::string BuildPV1(const std::string &bed, const std::string &bedSubField,
                                const std::string &bedNumber);
    static std::string BuildOBR(const std::string &timeStamp);
    static std::string FieldSeparators(int count);
    static std::string GetPart(std::string text, int n, char separator);
    static std::string ItemPart(const std::string &text, int n);
    static std::string NamePart(const std::string &text, int n);
    static void FrameMessage(std::string &message);
    // "yyyymmddhhnnss" of a local date and time.
    static std::string TimeStamp(const QDateTime &time);

private:
    TClock clock_;
    int style_ = msPDSCompatible;
    bool includeAperiodic_ = false;
};
