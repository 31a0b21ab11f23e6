/*
 * Reads what the collector needs from the MSH, PID, OBR and OBX segments of a result message, and
 * frames lines for relaying. Each reader works on one segment line and keeps no state between
 * calls. A PID line passes through SplitPatientName, CleanPatientId and ResolvePatientId. An OBX
 * line is split once into views before its numeric parts are converted through the Hl7Fields
 * helpers. Texts that name things are cut to MaxNetworkTextLength by the local Cut.
 */
#include "collector/protocol/Hl7Segments.h"

#include "collector/protocol/Hl7Fields.h"

namespace {

// Twelve bytes, each removed by CleanPatientId wherever it stands in the id.
constexpr std::string_view RemovedIdCharacters = " \"*-/:<>?\\^|";

// MLLP framing bytes placed by RelayLine: start block, end block and segment end.
constexpr char StartBlock = 0x0B;
constexpr char EndBlock = 0x1C;
constexpr char SegmentEnd = 0x0D;

// A name text from the network: its size must not depend on the sender.
std::string Cut(std::string_view text)
{
    // substr with a length past the end takes the whole text, so shorter texts are returned
    // unchanged.
    return std::string(text.substr(0, MaxNetworkTextLength));
}

} // namespace

std::string MshVersionId(std::string_view mshLine)
{
    return GetField(mshLine, 12);
}

std::string CleanPatientId(std::string_view pid3)
{
    std::string id;
    id.reserve(pid3.size());
    for (char c : pid3)
        if (RemovedIdCharacters.find(c) == std::string_view::npos)
            id += c;
    return id;
}

TPatientName SplitPatientName(std::string_view pid5)
{
    TPatientName name;
    name.Name = Cut(pid5);
    // A caret marks the "Family^Given" form: "Fam^Giv" gives Family "Fam", Given "Giv" and Name
    // "Giv Fam". Otherwise the first blank splits "Giv Fam Jr" into Given "Giv" and Family "Fam
    // Jr", and Name stays as received.
    if (pid5.find('^') != std::string_view::npos) {
        name.Family = Cut(GetComponent(pid5, 1));
        name.Given = Cut(GetComponent(pid5, 2));
        // The name is cut again because the joined parts may reach twice the limit plus one.
        name.Name = Cut(name.Given + " " + name.Family);
    } else if (const std::size_t space = pid5.find(' '); space != std::string_view::npos) {
        name.Given = Cut(pid5.substr(0, space));
        name.Family = Cut(pid5.substr(space + 1));
    }
    return name;
}

std::string ResolvePatientId(std::string_view cleanedId, const TPatientName &name)
{
    // Only the exact text "MR" is replaced; a longer id that merely starts with it is kept.
    if (!cleanedId.empty() && cleanedId != "MR")
        return std::string(cleanedId);
    if (!name.Family.empty())
        return name.Family;
    if (!name.Given.empty())
        return name.Given;
    return std::string(NoPatientId);
}

TPidPatient ReadPid(std::string_view pidLine)
{
    // Split position 6 is PID-5 and position 4 is PID-3, because the segment name counts as the
    // first part.
    const TPatientName name = SplitPatientName(GetField(pidLine, 6));
    TPidPatient patient;
    patient.Id = ResolvePatientId(CleanPatientId(GetField(pidLine, 4)), name);
    patient.Name = name.Name;
    patient.Given = name.Given;
    patient.Family = name.Family;
    return patient;
}

std::string ObrTimeText(std::string_view obrLine)
{
    return GetField(obrLine, 8);
}

TObxValue ReadObx(std::string_view obxLine, char systemSeparator)
{
    // Fields 1 to 15 as views, found in one pass: every value of a message
    // comes through here.
    constexpr int LastField = 15;
    // Entry 0 is unused so that an index equals the split position; entries past the last field of
    // a short line keep their empty default, so a missing OBX-13 reads as not aperiodic.
    std::string_view fields[LastField + 1];
    std::size_t start = 0;
    for (int n = 1; n <= LastField; ++n) {
        const std::size_t end = obxLine.find('|', start);
        fields[n] = obxLine.substr(start, end == std::string_view::npos ? end : end - start);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    TObxValue obx;
    obx.Numeric = fields[3] == "NM";
    if (!obx.Numeric)
        return obx;

    const std::string_view identifier = fields[4];
    // Component 1 of OBX-3 is the code and component 2 is the label: "0002-4182^HR" gives 147842
    // and "HR".
    obx.Code = ParameterCodeToInt(DelimitedPartView(identifier, 1, '^'));
    obx.Label = Cut(DelimitedPartView(identifier, 2, '^'));
    obx.ValueText = fields[6];
    // Value is written only on success, so a text that is no number leaves it at its default of 0.
    obx.IsNumber = TryObxValueToFloat(obx.ValueText, obx.Value, systemSeparator);

    std::string_view unit = fields[7];
    // Only a unit holding a caret is narrowed to component 2; a plain text is used whole.
    if (unit.find('^') != std::string_view::npos)
        unit = DelimitedPartView(unit, 2, '^');
    obx.UnitGiven = !unit.empty();
    if (obx.UnitGiven)
        obx.Unit = Cut(TrimBlanksAndControls(unit));

    obx.Aperiodic = fields[14] == AperiodicAccess;
    if (obx.Aperiodic)
        obx.TimeText = fields[15];
    return obx;
}

std::string ParameterCaption(std::string_view label, std::string_view valueText,
                             std::string_view unit)
{
    std::string caption;
    // The four extra bytes hold " = " and the blank before the unit: "HR", "72" and "bpm" give "HR
    // = 72 bpm".
    caption.reserve(label.size() + valueText.size() + unit.size() + 4);
    caption.append(label).append(" = ").append(valueText).append(" ").append(unit);
    return caption;
}

std::string RelayLine(std::string_view line, std::size_t index, std::size_t count)
{
    std::string framed;
    framed.reserve(line.size() + 4);
    // The start block goes before the first line only and the end block after the last line only,
    // so a one-line message with count 1 gets both, and a count of 0 gets no end block.
    if (index == 0)
        framed += StartBlock;
    framed.append(line);
    framed += SegmentEnd;
    if (index + 1 == count) {
        framed += EndBlock;
        framed += SegmentEnd;
    }
    return framed;
}
