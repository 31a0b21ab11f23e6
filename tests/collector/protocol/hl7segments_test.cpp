/*
 * Checks how single HL7 segments become patient and observation data: cleaning and splitting PID
 * ids and names, reading OBX codes, values, units and the aperiodic flag, and rebuilding MLLP
 * frames from lines for relaying. FixtureLines runs a stored fixture through TMllpFramer into a
 * TMessageRecorder, so the segment tests start from the same lines the framer hands on. The
 * simulator tests then check each fixture line by line against tables of expected values.
 */
#include "collector/protocol/Hl7Fields.h"
#include "collector/protocol/Hl7Segments.h"
#include "collector/protocol/MllpFramer.h"

#include "tests/collector/common/protocol_fixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Frames one fixture and returns the lines of its first message. The test fails unless there is
// exactly one message, and with none the list is empty.
std::vector<std::string> FixtureLines(const std::string &name)
{
    TMllpFramer framer;
    TMessageRecorder recorder;
    framer.Read(LoadFixture(name), recorder);
    const std::vector<std::vector<std::string>> &messages = recorder.Messages;
    EXPECT_EQ(messages.size(), 1u) << name;
    return messages.empty() ? std::vector<std::string>{} : messages.front();
}

// One expected row per OBX line, in the fixture's order. UnitGiven tells an absent unit from a
// given one, and Aperiodic tells whether the line carries its own time.
struct TExpectedObx
{
    std::int32_t Code;
    std::string Label;
    double Value;
    std::string Unit;
    bool UnitGiven;
    bool Aperiodic;
};

} // namespace

TEST(Hl7Segments, PatientIdLosesTheTwelveCharacters)
{
    // Twelve characters are removed: space, double quote, star, hyphen, slash, colon, both angle
    // brackets, question mark, backslash, caret and bar. Because carets go too, components run
    // together, while NUL, point and 0xFF are kept.
    EXPECT_EQ(CleanPatientId("A-12 34/5"), "A12345");
    EXPECT_EQ(CleanPatientId(" \"*-/:<>?\\^|"), "");
    EXPECT_EQ(CleanPatientId("123^456^^^MR"), "123456MR");
    EXPECT_EQ(CleanPatientId("a\0.\xff"s), "a\0.\xff"s);
}

TEST(Hl7Segments, NameSplit)
{
    const std::string longFamily(300, 'x');
    // With a caret the text is read as family^given, and any further components are ignored.
    // Without a caret it splits at the first space, with the given name before it and the family
    // name after it. Name is given, space, family, or the whole text when it is one word, and
    // every result is cut to 255 characters.
    const struct
    {
        std::string Pid5;
        std::string Name, Given, Family;
    } cases[] = {
        {"Doe^John", "John Doe", "John", "Doe"},
        {"Doe^John^III", "John Doe", "John", "Doe"},
        {"John Doe", "John Doe", "John", "Doe"},
        {"Anna van Test", "Anna van Test", "Anna", "van Test"},
        {"Single", "Single", "", ""},
        {"", "", "", ""},
        {"^", " ", "", ""},
        {"Doe^", " Doe", "", "Doe"},
        {" Doe", " Doe", "", "Doe"},
        {"G " + longFamily, ("G " + longFamily).substr(0, 255), "G", longFamily.substr(0, 255)},
        {longFamily + "^" + longFamily, longFamily.substr(0, 255), longFamily.substr(0, 255),
         longFamily.substr(0, 255)},
    };
    for (const auto &c : cases) {
        const TPatientName name = SplitPatientName(c.Pid5);
        EXPECT_EQ(name.Name, c.Name) << c.Pid5;
        EXPECT_EQ(name.Given, c.Given) << c.Pid5;
        EXPECT_EQ(name.Family, c.Family) << c.Pid5;
    }
}

TEST(Hl7Segments, MissingIdsFallBackToTheNames)
{
    // The id is the cleaned PID-3 unless it is empty or exactly MR after cleaning. In that case
    // the family name is used, then the given name, and KVLNULL when all of them are empty. The MR
    // check is case-sensitive, so mr is kept.
    const struct
    {
        std::string Line;
        std::string Id, Name;
    } cases[] = {
        {"PID|||A-12 34/5||Doe^John", "A12345", "John Doe"},
        {"PID|||MR||Doe^John", "Doe", "John Doe"},
        {"PID|||M-R||Doe^John", "Doe", "John Doe"}, // MR only after cleaning
        {"PID|||mr||Doe^John", "mr", "John Doe"},
        {"PID|||||^John", "John", "John "},
        {"PID|||MR||John", "KVLNULL", "John"},
        {"PID|||||", "KVLNULL", ""},
        {"PID", "KVLNULL", ""},
        {"PID|||  ||John Doe", "Doe", "John Doe"},
    };
    for (const auto &c : cases) {
        const TPidPatient patient = ReadPid(c.Line);
        EXPECT_EQ(patient.Id, c.Id) << c.Line;
        EXPECT_EQ(patient.Name, c.Name) << c.Line;
    }
}

TEST(Hl7Segments, UnitsTakeComponentTwoAndAreTrimmed)
{
    // The unit is the second component of OBX-6, or the whole field when it has no caret, trimmed
    // at both ends. UnitGiven is false when the field is missing or that component is empty, but a
    // blank unit still counts as given.
    const struct
    {
        std::string Line;
        std::string Unit;
        bool UnitGiven;
    } cases[] = {
        {"OBX||NM|1^X|0|1|bpm", "bpm", true},
        {"OBX||NM|1^X|0|1|0004-0aa0^bpm^MDIL", "bpm", true},
        {"OBX||NM|1^X|0|1|0004-0aa0^^MDIL", "", false},
        {"OBX||NM|1^X|0|1| mmHg\t|", "mmHg", true},
        {"OBX||NM|1^X|0|1|^ kg ^", "kg", true},
        {"OBX||NM|1^X|0|1| ", "", true}, // a blank unit is a unit given
        {"OBX||NM|1^X|0|1", "", false},
        {"OBX||NM|1^X|0|1|\xff\xb0"
         "C\0"s,
         "\xff\xb0"
         "C",
         true},
    };
    for (const auto &c : cases) {
        const TObxValue obx = ReadObx(c.Line);
        EXPECT_EQ(obx.Unit, c.Unit) << c.Line;
        EXPECT_EQ(obx.UnitGiven, c.UnitGiven) << c.Line;
    }
}

TEST(Hl7Segments, OnlyNumericObservationsAreRead)
{
    // The value type in the third part must be exactly NM. Otherwise Numeric is false and the
    // label stays empty. An NM line with empty fields still counts, with code -1 and value 0.
    for (const std::string line :
         {"OBX||ST|1^X|0|1|bpm", "OBX||nm|1^X|0|1", "OBX||NM |1^X|0|1", "OBX|NM|1^X", "OBX"}) {
        const TObxValue obx = ReadObx(line);
        EXPECT_FALSE(obx.Numeric) << line;
        EXPECT_TRUE(obx.Label.empty()) << line;
    }
    const TObxValue obx = ReadObx("OBX||NM||||");
    EXPECT_TRUE(obx.Numeric);
    EXPECT_EQ(obx.Code, -1);
    EXPECT_EQ(obx.Value, 0);
}

TEST(Hl7Segments, AperiodicFlagAndTime)
{
    // Only the exact upper-case APERIODIC marks a value as aperiodic. Its own time, taken from the
    // part after the marker, is kept only then, and it stays empty when that part is missing.
    TObxValue obx = ReadObx("OBX||NM|124^C.O.^SDN|0|5.8|l/min|||||F||APERIODIC|20260315115904");
    EXPECT_TRUE(obx.Aperiodic);
    EXPECT_EQ(obx.TimeText, "20260315115904");
    obx = ReadObx("OBX||NM|124^C.O.^SDN|0|5.8|l/min|||||F||aperiodic|20260315115904");
    EXPECT_FALSE(obx.Aperiodic);
    EXPECT_TRUE(obx.TimeText.empty());
    obx = ReadObx("OBX||NM|124^C.O.^SDN|0|5.8|l/min|||||F||APERIODIC");
    EXPECT_TRUE(obx.Aperiodic);
    EXPECT_TRUE(obx.TimeText.empty());
}

TEST(Hl7Segments, SimulatorHeaderPatientAndObservationTime)
{
    for (const std::string &name : SimulatorFixtureNames()) {
        const std::vector<std::string> lines = FixtureLines(name);
        // Every simulator fixture opens with MSH, PID, PV1 and OBR in that order. The OBR time
        // equals the tenth MSH part. The bed is the third component of PV1's fourth part, with its
        // subcomponents still joined by ampersands.
        ASSERT_GE(lines.size(), 4u) << name;
        EXPECT_EQ(GetSegmentType(lines[0]), 0);
        EXPECT_EQ(MshVersionId(lines[0]), SupportedHl7Version) << name;
        EXPECT_EQ(GetField(lines[0], 10), "20260315120004");

        EXPECT_EQ(GetSegmentType(lines[1]), 1);
        const TPidPatient patient = ReadPid(lines[1]);
        EXPECT_EQ(patient.Id, "123456");
        EXPECT_EQ(patient.Name, "Anna Test") << name;
        EXPECT_EQ(patient.Given, "Anna");
        EXPECT_EQ(patient.Family, "Test");

        EXPECT_EQ(GetSegmentType(lines[2]), 2);
        EXPECT_EQ(GetComponent(GetField(lines[2], 4), 3), "Bed 1&1&1");

        EXPECT_EQ(GetSegmentType(lines[3]), 3);
        EXPECT_EQ(ObrTimeText(lines[3]), "20260315120004");
    }
    EXPECT_EQ(MshVersionId("MSH|^~\\&|||||||ORU|1|P|2.3.1"), "2.3.1");
}

TEST(Hl7Segments, SimulatorObservationsWithUnits)
{
    const std::vector<TExpectedObx> expected = {
        {92, "RR", 30, "bpm", true, false},
        {44, "PULSE", 80, "bpm", true, false},
        {1204, "inAGT", 23.3, "%", true, false},
        {1200, "etAGT", 21.3, "%", true, false},
        {147842, "HR", 60, "bpm", true, false},
        {0x2e014, "Tblood", 37.0,
         "\xb0"
         "C",
         true, false},
        {0x2513c, "TV", 1.40, "l", true, false},
        {65, "ABP S", 119, "mmHg", true, false},
        {66, "ABP D", 1, "mmHg", true, false},
        {67, "ABP M", 40, "mmHg", true, false},
        {0x24a49, "UVPs", 195.0, "mmHg", true, false},
        {0x24a4a, "UVPd", 20.0, "mmHg", true, false},
        {0x24a4b, "UVPm", 55.0, "mmHg", true, false},
        {124, "C.O.", 5.8, "l/min", true, true},
        {1412, "UrpH", 8.35, "", false, true},
        {0x040106ac, "Patm", 870, "mbar", true, true},
        {0x2f093, "Weight", 62.4, "kg", true, true},
        {89, "NBP S", 116, "mmHg", true, true},
        {90, "NBP D", 80, "mmHg", true, true},
        {91, "NBP M", 95, "mmHg", true, true},
        {1025, "P5 S", 200.0, "mmHg", true, true},
        {1026, "P5 D", 100.0, "mmHg", true, true},
        {1027, "P5 M", 150.0, "mmHg", true, true},
    };
    const std::vector<std::string> lines = FixtureLines("simulator_style2_units_aperiodic.hl7");
    // The OBX lines follow the four header lines one to one with the expected rows, so the counts
    // must match exactly.
    ASSERT_EQ(lines.size(), 4 + expected.size());
    // A map size equal to the row count shows that no code appears on two lines.
    std::map<std::int32_t, int> codes;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string &line = lines[4 + i];
        const TExpectedObx &want = expected[i];
        EXPECT_EQ(GetSegmentType(line), 4);
        const TObxValue obx = ReadObx(line);
        EXPECT_TRUE(obx.Numeric) << line;
        EXPECT_EQ(obx.Code, want.Code) << line;
        EXPECT_EQ(obx.Label, want.Label) << line;
        EXPECT_DOUBLE_EQ(obx.Value, want.Value) << line;
        EXPECT_EQ(obx.Unit, want.Unit) << line;
        EXPECT_EQ(obx.UnitGiven, want.UnitGiven) << line;
        EXPECT_EQ(obx.Aperiodic, want.Aperiodic) << line;
        EXPECT_EQ(obx.TimeText, want.Aperiodic ? "20260315115904" : "") << line;
        ++codes[obx.Code];
    }
    // Every parameter keeps a code of its own.
    EXPECT_EQ(codes.size(), expected.size());
    // The caption is label, equals sign, value and unit separated by single spaces, so an empty
    // unit leaves a trailing space.
    EXPECT_EQ(ParameterCaption("HR", "60", "bpm"), "HR = 60 bpm");
    EXPECT_EQ(ParameterCaption("UrpH", "8.35", ""), "UrpH = 8.35 ");
}

TEST(Hl7Segments, SimulatorObservationsWithoutUnitsAskForDefaultUnits)
{
    const std::vector<std::string> lines = FixtureLines("simulator_style0_nounits_aperiodic.hl7");
    ASSERT_EQ(lines.size(), 4u + 23u);
    // Each line after the four header lines must be numeric, have no unit and carry a code other
    // than -1.
    for (std::size_t i = 4; i < lines.size(); ++i) {
        const TObxValue obx = ReadObx(lines[i]);
        EXPECT_TRUE(obx.Numeric) << lines[i];
        EXPECT_FALSE(obx.UnitGiven) << lines[i];
        EXPECT_EQ(obx.Unit, "") << lines[i];
        EXPECT_NE(obx.Code, -1) << lines[i];
    }
    // Style 0 sends the SDN weight (row 15) and its UVP rows.
    EXPECT_EQ(ReadObx(lines[4 + 10]).Label, "UVP S");
    EXPECT_EQ(ReadObx(lines[4 + 14]).Code, 460);
}

TEST(Hl7Segments, RelayLinesRebuildTheFrame)
{
    // The first line gets the 0x0B start byte in front, every line ends in a carriage return, and
    // the last line gets the 0x1C 0x0D end block. A frame of one line gets both, even when that
    // line is empty.
    EXPECT_EQ(RelayLine("MSH|x", 0, 1), "\x0bMSH|x\r\x1c\r");
    EXPECT_EQ(RelayLine("MSH|x", 0, 3), "\x0bMSH|x\r");
    EXPECT_EQ(RelayLine("PID|y", 1, 3), "PID|y\r");
    EXPECT_EQ(RelayLine("OBX|z", 2, 3), "OBX|z\r\x1c\r");
    EXPECT_EQ(RelayLine("", 0, 1), "\x0b\r\x1c\r");

    // Relaying the lines of a frame gives back the frame itself.
    for (const std::string &name : SimulatorFixtureNames()) {
        const std::vector<std::string> lines = FixtureLines(name);
        std::string relayed;
        for (std::size_t i = 0; i < lines.size(); ++i)
            relayed += RelayLine(lines[i], i, lines.size());
        EXPECT_EQ(relayed, LoadFixture(name)) << name;
    }
}
