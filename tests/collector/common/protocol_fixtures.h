#pragma once

// Frames as the simulator builds them (entry Test^Anna|123456, index 0,
// clock fixed at 2026-03-15 12:00:04), one file per message style.

#include "collector/protocol/MllpFramer.h"
#include "framework/utility/DateTime.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline const std::vector<std::string> &SimulatorFixtureNames()
{
    static const std::vector<std::string> names = {
        "simulator_style0_units.hl7", "simulator_style1_units.hl7",
        "simulator_style0_nounits_aperiodic.hl7", "simulator_style2_units_aperiodic.hl7"};
    return names;
}

inline std::string LoadFixture(const std::string &name)
{
    std::ifstream in(std::string(QUORVITANE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The segments as one MLLP frame, each ended by its carriage return.
inline std::string Frame(const std::vector<std::string> &segments)
{
    std::string frame = "\x0b";
    for (const std::string &s : segments)
        frame += s + "\r";
    return frame + "\x1c\r";
}

// As many senders frame a message: the last segment without its carriage
// return before the end block.
inline std::string BareFrame(const std::vector<std::string> &segments)
{
    std::string frame = Frame(segments);
    frame.erase(frame.size() - 3, 1);
    return frame;
}

// A time of day on the fixtures' date.
inline double At(int hour, int minute, int second)
{
    TDateTimeParts p;
    p.Year = 2026;
    p.Month = 3;
    p.Day = 15;
    p.Hour = hour;
    p.Minute = minute;
    p.Second = second;
    double t = 0;
    TryEncodeDateTime(p, t);
    return t;
}

// Keeps every message a framer cuts.
class TMessageRecorder : public IFramerListener
{
public:
    std::vector<std::vector<std::string>> Messages;
    void Message(const std::vector<std::string> &lines) override { Messages.push_back(lines); }
};
