/*
 * Checks the HL7 frames THL7MessageBuilder builds, byte for byte and field by field. Each builder
 * gets its clock from Readings, so its time stamps are fixed. Expected frames are spelled out with
 * Join, and built frames are taken apart with CutFrames and Field from FrameCutter.h. A
 * parameterised suite covers the three message styles with and without units and aperiodic rows.
 * The plain tests pin how an entry is split, which clock reading each time stamp uses, and the
 * static helpers that split text and lay out OBX rows.
 */
#include "simulator/HL7MessageBuilder.h"

#include "tests/simulator/FrameCutter.h"

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <ostream>

namespace {

// A clock that answers the given readings in turn, then repeats the last.
THL7MessageBuilder::TClock Readings(std::initializer_list<QDateTime> times)
{
    // The queue is held by shared_ptr, so every copy of the returned clock shares it and the
    // readings advance whichever copy is called; every call here passes at least one reading,
    // since front() is read on each call.
    auto queue = std::make_shared<std::deque<QDateTime>>(times);
    return [queue] {
        const QDateTime t = queue->front();
        // The last reading is never popped, so once one entry remains, every later call repeats
        // it.
        if (queue->size() > 1)
            queue->pop_front();
        return t;
    };
}

// Written as 20260314092653, the stamp in kMSH and kOBR.
const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 26, 53));

const std::string kMSH = "MSH|^~\\&|||||||ORU|20260314092653|P|2.3";
const std::string kOBR = "OBR|||||||20260314092653";
// PV1 for entry index 0; the bed number is index + 1.
const std::string kPV1 = "PV1||I|^^Bed 1&1&1";

// Rows 1 to 10, with units.
const std::initializer_list<std::string> kCommonWithUnits = {
    "OBX||NM|92^RR^SDN|0|30|bpm",
    "OBX||NM|44^PULSE^SDN|0|80|bpm",
    "OBX||NM|1204^inAGT^SDN|1|23.3|%",
    "OBX||NM|1200^etAGT^SDN|1|21.3|%",
    "OBX||NM|0002-4182^HR^MDIL|0|60|0004-0aa0^bpm^MDIL|||||F",
    "OBX||NM|0002-e014^Tblood^MDIL|0|37.0|0004-17a0^\xB0"
    "C^MDIL|||||F",
    "OBX||NM|0002-513c^TV^MDIL|4|1.40|0004-0640^l^MDIL|||||F",
    "OBX||NM|65^ABP S^SDN|0|119|mmHg",
    "OBX||NM|66^ABP D^SDN|0|1|mmHg",
    "OBX||NM|67^ABP M^SDN|0|40|mmHg",
};

// style is the builder's message style as an int, and the case names pair 0 with PDS, 1 with EMFC
// and 2 with MDIL; name also becomes the test-name suffix.
struct TMessageCase
{
    const char *name;
    int style;
    bool units;
    bool aperiodic;
    std::string expected;
};

// Frames segments the way the builder does: VT first, CR after each segment, then FS CR, which is
// exactly what CutFrames splits again.
std::string Join(std::initializer_list<std::initializer_list<std::string>> parts)
{
    std::string s = "\x0B";
    for (const auto &part : parts)
        for (const std::string &segment : part)
            s += segment + "\r";
    return s + "\x1C\r";
}

// Observation time of the aperiodic rows: kNow less one minute, 09:26:53 becoming 09:25:53.
const std::string kOT = "20260314092553";

// Expected frames for entry "Test^Anna|123456" at index 0. Style 0 writes the name as "Anna Test"
// and SDN UVP rows, while styles 1 and 2 write "Test^Anna" and MDIL UVP rows. Without units, SDN
// rows drop the unit field and MDIL rows keep the unit code with empty text. In kCommonWithUnits,
// "\xB0" "C" is split because a hex escape would otherwise take the following C as another hex
// digit.
const std::vector<TMessageCase> kMessageCases = {
    {"PdsUnits", 0, true, false,
     Join({{kMSH, "PID|||123456||Anna Test", kPV1, kOBR},
           kCommonWithUnits,
           {"OBX||NM|1105^UVP S^SDN|1|126.7|mmHg", "OBX||NM|1106^UVP D^SDN|1|56.7|mmHg",
            "OBX||NM|1107^UVP M^SDN|1|91.7|mmHg"}})},
    {"EmfcUnits", 1, true, false,
     Join({{kMSH, "PID|||123456||Test^Anna", kPV1, kOBR},
           kCommonWithUnits,
           {"OBX||NM|0002-4a49^UVPs^MDIL|4|195.0|0004-0f20^mmHg^MDIL|||||F",
            "OBX||NM|0002-4a4a^UVPd^MDIL|4|20.0|0004-0f20^mmHg^MDIL|||||F",
            "OBX||NM|0002-4a4b^UVPm^MDIL|4|55.0|0004-0f20^mmHg^MDIL|||||F"}})},
    {"PdsNoUnitsAperiodic", 0, false, true,
     Join({{kMSH,
            "PID|||123456||Anna Test",
            kPV1,
            kOBR,
            "OBX||NM|92^RR^SDN|0|30",
            "OBX||NM|44^PULSE^SDN|0|80",
            "OBX||NM|1204^inAGT^SDN|1|23.3",
            "OBX||NM|1200^etAGT^SDN|1|21.3",
            "OBX||NM|0002-4182^HR^MDIL|0|60|0004-0aa0^^MDIL|||||F",
            "OBX||NM|0002-e014^Tblood^MDIL|0|37.0|0004-17a0^^MDIL|||||F",
            "OBX||NM|0002-513c^TV^MDIL|4|1.40|0004-0640^^MDIL|||||F",
            "OBX||NM|65^ABP S^SDN|0|119",
            "OBX||NM|66^ABP D^SDN|0|1",
            "OBX||NM|67^ABP M^SDN|0|40",
            "OBX||NM|1105^UVP S^SDN|1|126.7",
            "OBX||NM|1106^UVP D^SDN|1|56.7",
            "OBX||NM|1107^UVP M^SDN|1|91.7",
            "OBX||NM|124^C.O.^SDN|0|5.8||||||F||APERIODIC|" + kOT,
            "OBX||NM|460^Weight^SDN|1|155.0||||||F||APERIODIC|" + kOT,
            "OBX||NM|1412^UrpH^SDN|1|8.35||||||F||APERIODIC|" + kOT,
            "OBX||NM|0401-06ac^Patm^MDIL|4|870|0004-0f72^^MDIL|||||F||APERIODIC|" + kOT,
            "OBX||NM|89^NBP S^SDN|0|116||||||F||APERIODIC|" + kOT,
            "OBX||NM|90^NBP D^SDN|0|80||||||F||APERIODIC|" + kOT,
            "OBX||NM|91^NBP M^SDN|0|95||||||F||APERIODIC|" + kOT,
            "OBX||NM|1025^P5 S^SDN|1|200.0||||||F||APERIODIC|" + kOT,
            "OBX||NM|1026^P5 D^SDN|1|100.0||||||F||APERIODIC|" + kOT,
            "OBX||NM|1027^P5 M^SDN|1|150.0||||||F||APERIODIC|" + kOT}})},
    {"MdilUnitsAperiodic", 2, true, true,
     Join({{kMSH, "PID|||123456||Test^Anna", kPV1, kOBR},
           kCommonWithUnits,
           {"OBX||NM|0002-4a49^UVPs^MDIL|4|195.0|0004-0f20^mmHg^MDIL|||||F",
            "OBX||NM|0002-4a4a^UVPd^MDIL|4|20.0|0004-0f20^mmHg^MDIL|||||F",
            "OBX||NM|0002-4a4b^UVPm^MDIL|4|55.0|0004-0f20^mmHg^MDIL|||||F",
            "OBX||NM|124^C.O.^SDN|0|5.8|l/min|||||F||APERIODIC|" + kOT,
            "OBX||NM|1412^UrpH^SDN|1|8.35||||||F||APERIODIC|" + kOT,
            "OBX||NM|0401-06ac^Patm^MDIL|4|870|0004-0f72^mbar^MDIL|||||F||APERIODIC|" + kOT,
            "OBX||NM|0002-f093^Weight^MDIL|4|62.4|0004-06c3^kg^MDIL|||||F||APERIODIC|" + kOT,
            "OBX||NM|89^NBP S^SDN|0|116|mmHg|||||F||APERIODIC|" + kOT,
            "OBX||NM|90^NBP D^SDN|0|80|mmHg|||||F||APERIODIC|" + kOT,
            "OBX||NM|91^NBP M^SDN|0|95|mmHg|||||F||APERIODIC|" + kOT,
            "OBX||NM|1025^P5 S^SDN|1|200.0|mmHg|||||F||APERIODIC|" + kOT,
            "OBX||NM|1026^P5 D^SDN|1|100.0|mmHg|||||F||APERIODIC|" + kOT,
            "OBX||NM|1027^P5 M^SDN|1|150.0|mmHg|||||F||APERIODIC|" + kOT}})},
};

class MessageBuilderCases : public ::testing::TestWithParam<TMessageCase>
{
};

TEST_P(MessageBuilderCases, BuildsTheMessageByteForByte)
{
    const TMessageCase &c = GetParam();
    // One reading is enough: the clock repeats it for the message stamps and for the aperiodic
    // time.
    THL7MessageBuilder builder(Readings({kNow}));
    builder.SetMessageStyle(c.style);
    builder.SetIncludeAperiodicParameters(c.aperiodic);
    EXPECT_EQ(builder.BuildMessage("Test^Anna|123456", 0, c.units), c.expected);
}

// A case prints as its name, in test names and failures alike.
void PrintTo(const TMessageCase &c, std::ostream *out)
{
    *out << c.name;
}

// Turns each case's name into the test-name suffix, as in
// Styles/MessageBuilderCases.BuildsTheMessageByteForByte/PdsUnits; gtest accepts only letters,
// digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Styles, MessageBuilderCases, ::testing::ValuesIn(kMessageCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MessageBuilder, StylesOneAndTwoBuildTheSameMessage)
{
    for (bool units : {false, true})
        for (bool aperiodic : {false, true}) {
            THL7MessageBuilder emfc(Readings({kNow}));
            THL7MessageBuilder mdil(Readings({kNow}));
            emfc.SetMessageStyle(THL7MessageBuilder::msEMFC);
            mdil.SetMessageStyle(THL7MessageBuilder::msMDIL);
            emfc.SetIncludeAperiodicParameters(aperiodic);
            mdil.SetIncludeAperiodicParameters(aperiodic);
            // Index 2 puts bed 3 in PV1; all four combinations of units and aperiodic rows must
            // give identical bytes for both styles.
            EXPECT_EQ(emfc.BuildMessage("Test^Anna|1", 2, units),
                      mdil.BuildMessage("Test^Anna|1", 2, units));
        }
}

TEST(MessageBuilder, EveryStyleSendsTwentyThreeObxWithAperiodicParameters)
{
    for (int style : {0, 1, 2}) {
        THL7MessageBuilder builder(Readings({kNow}));
        builder.SetMessageStyle(style);
        builder.SetIncludeAperiodicParameters(true);
        // Exactly one frame and no bytes after it means the built message is a single complete
        // frame.
        const TCutFrames frames = CutFrames(builder.BuildMessage("Test^Anna|123456", 0, true));
        ASSERT_EQ(frames.messages.size(), 1u);
        EXPECT_TRUE(frames.rest.empty());
        int obx = 0;
        for (const std::string &line : frames.messages[0])
            obx += line.compare(0, 3, "OBX") == 0;
        // 10 common rows, 3 UVP rows and 10 aperiodic rows make 23, as in the expected frames
        // above.
        EXPECT_EQ(obx, 23) << "style " << style;
    }
}

TEST(MessageBuilder, TakesTheTwoTimeStampsFromTwoClockReadings)
{
    // The second reading lies past midnight of the year's end, minus a minute.
    THL7MessageBuilder builder(Readings({QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)),
                                         QDateTime(QDate(2027, 1, 1), QTime(0, 0, 30, 999))}));
    // Aperiodic rows carry the second reading, so they must be on for the last line to have a
    // field 14.
    builder.SetIncludeAperiodicParameters(true);
    const TCutFrames frames = CutFrames(builder.BuildMessage("A^B|1", 0, true));
    ASSERT_EQ(frames.messages.size(), 1u);
    const auto &lines = frames.messages[0];
    // MSH-10 and OBR-7 take the first reading. The last OBX's field 14 takes the second reading
    // less a minute: 00:00:30.999 on 1 January less 60 seconds is 23:59:30.999 the day before,
    // written to the second as 20261231235930.
    EXPECT_EQ(Field(lines[0], 10), "20261231235959");
    EXPECT_EQ(Field(lines[3], 7), "20261231235959");
    EXPECT_EQ(Field(lines.back(), 14), "20261231235930");
}

struct TEntryCase
{
    std::string entry;
    int index;
    int style;
    std::string pid;
    std::string pv1;
};

TEST(MessageBuilder, SplitsTheEntryIntoIdAndNames)
{
    // An entry reads Family^Given|Id. Style 0 writes "Given Family", so an empty given name leaves
    // a leading space; style 1 writes "Family^Given". Only the first two name parts and the first
    // two items count. The bed is index + 1 with no overflow, so index 2147483647 gives bed
    // 2147483648.
    const TEntryCase cases[] = {
        {"Test^Anna|123456", 4, 0, "PID|||123456||Anna Test", "PV1||I|^^Bed 5&1&5"},
        {"Test^Anna", 0, 0, "PID|||||Anna Test", "PV1||I|^^Bed 1&1&1"},
        {"Test|9", 0, 0, "PID|||9|| Test", "PV1||I|^^Bed 1&1&1"},
        {"Test|9", 0, 1, "PID|||9||Test^", "PV1||I|^^Bed 1&1&1"},
        {"", 0, 0, "PID||||| ", "PV1||I|^^Bed 1&1&1"},
        {"A^B^C|1|2", 11, 1, "PID|||1||A^B", "PV1||I|^^Bed 12&1&12"},
        {"A^B|1", 2147483647, 0, "PID|||1||B A", "PV1||I|^^Bed 2147483648&1&2147483648"},
    };
    for (const TEntryCase &c : cases) {
        THL7MessageBuilder builder(Readings({kNow}));
        builder.SetMessageStyle(c.style);
        const TCutFrames frames = CutFrames(builder.BuildMessage(c.entry, c.index, true));
        ASSERT_EQ(frames.messages.size(), 1u) << c.entry;
        EXPECT_EQ(frames.messages[0][1], c.pid) << c.entry;
        EXPECT_EQ(frames.messages[0][2], c.pv1) << c.entry;
    }
}

TEST(MessageBuilder, GetPartFollowsItsCountingRules)
{
    struct
    {
        std::string text;
        int n;
        std::string part;
    } cases[] = {
        {"a|b|c", 1, "a"}, {"a|b|c", 2, "b"}, {"a|b|c", 3, "c"}, {"a|b|c", 4, ""},
        {"abc", 1, "abc"}, {"abc", 2, ""},    {"a|b", 0, ""},    {"a|b", -3, ""},
        {"|b", 1, ""},     {"a|", 2, ""},     {"", 1, ""},
    };
    // ItemPart counts '|'-separated items from 1. An n of 0, a negative n or one past the last
    // item gives an empty string, and an empty item before or after a separator reads as empty.
    for (const auto &c : cases)
        EXPECT_EQ(THL7MessageBuilder::ItemPart(c.text, c.n), c.part) << c.text << " " << c.n;
    // NamePart takes the second '^'-separated part here; FieldSeparators(n) is n '|' characters,
    // and nothing when n is zero or negative.
    EXPECT_EQ(THL7MessageBuilder::NamePart("Test^Anna", 2), "Anna");
    EXPECT_EQ(THL7MessageBuilder::FieldSeparators(0), "");
    EXPECT_EQ(THL7MessageBuilder::FieldSeparators(-1), "");
    EXPECT_EQ(THL7MessageBuilder::FieldSeparators(3), "|||");
}

TEST(MessageBuilder, BuildOBXEndsAtTheLastFieldItNeeds)
{
    using B = THL7MessageBuilder;
    // Fields after the value are written only up to the last one that is set: the unit is field 6,
    // status F is field 11, and the 5th and 6th arguments are fields 13 and 14. Setting field 13
    // or 14 brings F with it even when the last argument is false.
    EXPECT_EQ(B::BuildOBX("1", "0", "5", "", "", "", false), "OBX||NM|1|0|5\r");
    EXPECT_EQ(B::BuildOBX("1", "0", "5", "u", "", "", false), "OBX||NM|1|0|5|u\r");
    EXPECT_EQ(B::BuildOBX("1", "0", "5", "", "", "", true), "OBX||NM|1|0|5||||||F\r");
    EXPECT_EQ(B::BuildOBX("1", "0", "5", "", "X", "", false), "OBX||NM|1|0|5||||||F||X\r");
    EXPECT_EQ(B::BuildOBX("1", "0", "5", "", "", "T", false), "OBX||NM|1|0|5||||||F|||T\r");
}

} // namespace
