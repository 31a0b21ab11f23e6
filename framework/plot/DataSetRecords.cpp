// The data set's records inside its serie's folding.
#include "framework/plot/DataSet.h"

#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiWriter.h"
#include "framework/stream/RawFields.h"

#include <cstring>
#include <typeinfo>

namespace {

// Writes the low four bits as four boolean records, firstTag for bit 0 up to firstTag+3 for bit 3.
// For example, flags 5 with firstTag 71 writes 71 true, 72 false, 73 true and 74 false; higher
// bits are not stored.
void WriteFlagBits(TLumiWriter &writer, int32_t firstTag, uint8_t flags)
{
    for (int bit = 0; bit < 4; ++bit)
        writer.WriteBool(firstTag + bit, (flags & (1u << bit)) != 0);
}

// The four strings go to tags 64, 212, 214 and 213; ReadTag maps each tag back to the matching
// setter.
void WriteIdentity(TLumiWriter &writer, const TUniqueParameterInformation &info)
{
    writer.WriteString(64, info.ParameterID());
    writer.WriteString(212, info.ParameterName());
    writer.WriteString(214, info.ParamExtraName());
    writer.WriteString(213, info.MeasurementPlace());
}

// True only when all four strings are empty, so an identity holding nothing is not written.
bool IsEmpty(const TUniqueParameterInformation &info)
{
    return info.ParameterID().empty() && info.ParameterName().empty() &&
           info.ParamExtraName().empty() && info.MeasurementPlace().empty();
}

} // namespace

void TKVLDataSet::Write(TLumiWriter &writer) const
{
    // The external key is written first, and only when set.
    if (!ExternalKey.empty())
        writer.WriteString(2037, ExternalKey);
    writer.WriteString(11, caption_);
    WriteFlagBits(writer, 71, flags_);
    WriteFlagBits(writer, 75, flags2_);
    writer.WriteBool(79, keepOrdinals_);
    writer.WriteDouble(17, xOffset_);
    writer.WriteDouble(18, yOffset_);
    // The sync position is written only when SyncSet is true; reading either record 36 or 66 sets
    // SyncSet again.
    if (SyncSet) {
        writer.WriteDouble(36, SyncX);
        writer.WriteInt(66, SyncIndex);
    }
    if (browseItem_) {
        WriteIdentity(writer, browseItem_->ParameterInfo());
        writer.WriteString(39, GetXUnit());
        writer.WriteString(40, GetYUnit());
    } else {
        // What a file's records put into ParameterInfo and the base units
        // (there is no browse item after reading) would otherwise be lost
        // when the serie is saved again; both units go together, as with a
        // browse item.
        if (parameterInfo_ && !IsEmpty(*parameterInfo_))
            WriteIdentity(writer, *parameterInfo_);
        if (!baseXUnit_.empty() || !baseYUnit_.empty()) {
            writer.WriteString(39, baseXUnit_);
            writer.WriteString(40, baseYUnit_);
        }
    }
    if (!points_.empty()) {
        bool allPlain = true;
        for (const auto &p : points_) {
            const TXYPoint &point = *p;
            // The compact group is used only when every point's dynamic type is exactly TXYPoint;
            // a single derived point makes every point save itself instead.
            if (typeid(point) != typeid(TXYPoint)) {
                allPlain = false;
                break;
            }
        }
        if (allPlain) {
            // Group 14 holds a raw int 20, then the X, Y and ordinal of each point in list order.
            writer.BeginGroup(14);
            WriteRawInt(writer, 20);
            for (const auto &p : points_) {
                WriteRawDouble(writer, p->XValue);
                WriteRawDouble(writer, p->YValue);
                WriteRawInt(writer, p->OrdinalNo);
            }
            writer.EndGroup();
        } else {
            for (const auto &p : points_)
                p->Save(writer);
        }
    }
    // Of the control points, only TRecordDelimiterPoint ones are written.
    for (const auto &p : controlPoints_)
        if (dynamic_cast<const TRecordDelimiterPoint *>(p.get()))
            p->Save(writer);
}

bool TKVLDataSet::ReadTag(int32_t tag, TLumiReader &reader)
{
    // the identity that records 64 and 212 to 214 fill: the browse item's,
    // else ParameterInfo, else none (the record is skipped)
    auto identity = [this]() -> TUniqueParameterInformation * {
        if (browseItem_)
            return &browseItem_->ParameterInfo();
        return parameterInfo_.get();
    };
    // With no identity to fill, the value is skipped so the reader still moves past the record.
    auto setIdentity = [&](void (TUniqueParameterInformation::*setter)(const std::string &)) {
        TUniqueParameterInformation *info = identity();
        if (!info) {
            reader.Skip();
            return;
        }
        const std::string text = reader.ReadString();
        (info->*setter)(text);
    };
    // The tag picks the bit: tag 73 with firstTag 71 gives 1<<2 = 4. True sets that bit in current
    // and false clears it; the other bits keep their current values, so bits absent from the file
    // keep their defaults.
    auto setFlag = [&](uint8_t current, int32_t firstTag, auto apply) {
        const uint8_t bit = static_cast<uint8_t>(1u << (tag - firstTag));
        const bool on = reader.ReadBool() != 0;
        apply(static_cast<uint8_t>(on ? current | bit : current & ~bit));
    };
    switch (tag) {
    case 17:
        SetXOffset(reader.ReadDouble());
        return true;
    case 18:
        SetYOffset(reader.ReadDouble());
        return true;
    case 36:
        SyncSet = true;
        SyncX = reader.ReadDouble();
        return true;
    case 66:
        SyncSet = true;
        SyncIndex = reader.ReadInt();
        return true;
    // Records 39 and 40 set the base units, which Write writes back when there is no browse item.
    case 39:
        SetBaseXUnit(reader.ReadString());
        return true;
    case 40:
        SetBaseYUnit(reader.ReadString());
        return true;
    case 64:
        setIdentity(&TUniqueParameterInformation::SetParameterID);
        return true;
    case 212:
        setIdentity(&TUniqueParameterInformation::SetParameterName);
        return true;
    case 213:
        setIdentity(&TUniqueParameterInformation::SetMeasurementPlace);
        return true;
    case 214:
        setIdentity(&TUniqueParameterInformation::SetParamExtraName);
        return true;
    case 71:
    case 72:
    case 73:
    case 74:
        setFlag(flags_, 71, [this](uint8_t v) { SetFlags(v); });
        return true;
    case 75:
    case 76:
    case 77:
    case 78:
        setFlag(flags2_, 75, [this](uint8_t v) { SetFlags2(v); });
        return true;
    case 79:
        SetKeepOrdinals(reader.ReadBool() != 0);
        return true;
    case 2037:
        ExternalKey = reader.ReadString();
        return true;
    // Nothing is read here, so the caller must deal with the record itself.
    default:
        return false;
    }
}
