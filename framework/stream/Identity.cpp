/*
 * Implements two identity records, one for a measured parameter and one for a patient, and the
 * colour-and-rectangle base of plot glyphs. Each identity record's Save opens a folding with its
 * record type, writes every field under a fixed tag and closes it. ReadTag takes one tag at a time
 * back into the matching field and skips any other tag, so the tag numbers must stay the same on
 * both sides. Parameter strings pass through TrimControls on every set, whether from code, from
 * AssignTo or from the stream.
 */
#include "framework/stream/Identity.h"

#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiWriter.h"

std::string TrimControls(const std::string &text)
{
    // Copies the view that TrimmedControls returns; the view points into text, which is still
    // alive here.
    return std::string(TrimmedControls(text));
}

std::string_view TrimmedControls(std::string_view text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    // Bytes are compared as unsigned so that UTF-8 bytes of 128 and above, which are negative as
    // signed char, are kept rather than trimmed.
    while (first < last && static_cast<unsigned char>(text[first]) <= 32)
        ++first;
    // The last > first bound stops an all-control string such as "\t " at first == last, so an
    // empty view is returned.
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32)
        --last;
    return text.substr(first, last - first);
}

// --- TUniqueParameterInformation

void TUniqueParameterInformation::SetKey(const std::string &value)
{
    key_ = TrimControls(value);
}

void TUniqueParameterInformation::SetMeasurementPlace(const std::string &value)
{
    measurementPlace_ = TrimControls(value);
}

void TUniqueParameterInformation::SetParameterID(const std::string &value)
{
    parameterID_ = TrimControls(value);
}

void TUniqueParameterInformation::SetParameterName(const std::string &value)
{
    parameterName_ = TrimControls(value);
    // Setting the name overwrites the key, so a key set earlier is lost; a different key must be
    // set after the name. AssignTo does this, and so does a stream in Save's order, where tag 2028
    // follows 2025.
    key_ = parameterName_;
}

void TUniqueParameterInformation::SetParamExtraName(const std::string &value)
{
    paramExtraName_ = TrimControls(value);
}

bool TUniqueParameterInformation::Equals(const TUniqueParameterInformation &other) const
{
    // An id counts only when this side's id is not empty; with two empty ids the names decide.
    // Equal ids skip the name check, while differing ids fall back to it, so ids "A" and "B" with
    // equal names still compare equal.
    const bool sameId = !parameterID_.empty() && parameterID_ == other.parameterID_;
    if (!sameId && parameterName_ != other.parameterName_)
        return false;
    return measurementPlace_ == other.measurementPlace_ && paramExtraName_ == other.paramExtraName_;
}

void TUniqueParameterInformation::AssignTo(TPersistent &dest) const
{
    // A destination of any other type is handed to the base AssignTo.
    auto *target = dynamic_cast<TUniqueParameterInformation *>(&dest);
    if (!target) {
        TPersistent::AssignTo(dest);
        return;
    }
    target->SetParameterID(parameterID_);
    // The name is copied after the id and the key is copied last, because SetParameterName
    // overwrites the key.
    target->SetParameterName(parameterName_);
    target->SetMeasurementPlace(measurementPlace_);
    target->SetParamExtraName(paramExtraName_);
    target->SetKey(key_);
}

void TUniqueParameterInformation::AddChild(std::unique_ptr<TObject>) {}

void TUniqueParameterInformation::EndRead() {}

std::unique_ptr<TObject> TUniqueParameterInformation::CreateNew() const
{
    return std::make_unique<TUniqueParameterInformation>();
}

void TUniqueParameterInformation::ReadTag(int32_t tag, TLumiReader &reader)
{
    std::string text;
    // Tags 2024 to 2028 match those Save writes; any other tag is skipped rather than read into a
    // field.
    switch (tag) {
    case 2024:
        reader.ReadString(text);
        SetParameterID(text);
        break;
    case 2025:
        reader.ReadString(text);
        SetParameterName(text);
        break;
    case 2026:
        reader.ReadString(text);
        SetMeasurementPlace(text);
        break;
    case 2027:
        reader.ReadString(text);
        SetParamExtraName(text);
        break;
    case 2028:
        reader.ReadString(text);
        SetKey(text);
        break;
    default:
        reader.Skip();
    }
}

int32_t TUniqueParameterInformation::GetRecordType() const
{
    return -24;
}

void TUniqueParameterInformation::Save(TLumiWriter &writer) const
{
    // Uses the same -24 that GetRecordType returns.
    writer.BeginFolding(-24);
    writer.WriteString(2024, parameterID_);
    writer.WriteString(2025, parameterName_);
    writer.WriteString(2026, measurementPlace_);
    writer.WriteString(2027, paramExtraName_);
    writer.WriteString(2028, key_);
    writer.EndFolding();
}

// --- TUniquePatientInformation

bool TUniquePatientInformation::Equals(const TUniquePatientInformation &other) const
{
    // Compares the raw byte, so records with Registered 1 and 2 are unequal even though Save
    // writes both as true.
    return Registered == other.Registered && RegisteredNumber == other.RegisteredNumber &&
           PatientText == other.PatientText;
}

void TUniquePatientInformation::AssignTo(TPersistent &dest) const
{
    auto *target = dynamic_cast<TUniquePatientInformation *>(&dest);
    if (!target) {
        TPersistent::AssignTo(dest);
        return;
    }
    target->Registered = Registered;
    target->RegisteredNumber = RegisteredNumber;
    target->PatientText = PatientText;
}

void TUniquePatientInformation::AddChild(std::unique_ptr<TObject>) {}

void TUniquePatientInformation::EndRead() {}

std::unique_ptr<TObject> TUniquePatientInformation::CreateNew() const
{
    return std::make_unique<TUniquePatientInformation>();
}

void TUniquePatientInformation::ReadTag(int32_t tag, TLumiReader &reader)
{
    switch (tag) {
    case 2021:
        Registered = reader.ReadBool();
        break;
    case 2022:
        RegisteredNumber = reader.ReadInt();
        break;
    case 2023:
        reader.ReadString(PatientText);
        break;
    default:
        reader.Skip();
    }
}

int32_t TUniquePatientInformation::GetRecordType() const
{
    return -23;
}

void TUniquePatientInformation::Save(TLumiWriter &writer) const
{
    writer.BeginFolding(-23);
    writer.WriteBool(2021, Registered != 0);
    writer.WriteInt(2022, RegisteredNumber);
    writer.WriteString(2023, PatientText);
    writer.EndFolding();
}

// --- TGlyph

void TGlyph::AssignTo(TPersistent &dest) const
{
    auto *target = dynamic_cast<TGlyph *>(&dest);
    if (!target) {
        TPersistIt::AssignTo(dest);
        return;
    }
    // The colour goes through the virtual SetColor and GetColor, so a descendant's overrides take
    // part.
    target->SetColor(GetColor());
    target->Left = Left;
    target->Top = Top;
    target->Width = Width;
    target->Height = Height;
    // The bounds are read back and set again after the four fields are copied. When Left + Width
    // overflows, the clamped sum shrinks Width: Left 10 with Width INT32_MAX gives Right INT32_MAX
    // and then Width INT32_MAX - 10.
    TRect bounds;
    GetBounds(bounds);
    target->SetBounds(bounds);
}

void TGlyph::ReadTag(int32_t tag, TLumiReader &reader)
{
    if (tag == 16 || tag == 86 || tag == 109)
        SetColor(reader.ReadInt());
    else
        TPersistIt::ReadTag(tag, reader);
}

void TGlyph::SetColor(TColor value)
{
    if (value != color_)
        color_ = value;
}

TColor TGlyph::GetColor() const
{
    return color_;
}

TObject *TGlyph::HitTest(TPoint, bool &)
{
    return nullptr;
}

void TGlyph::Paint() {}

void TGlyph::GlyphHook(TObject *) {}

void TGlyph::GetBounds(TRect &rect) const
{
    // in 64 bits: a width read from a file may be any Int32
    auto sum = [](int32_t a, int32_t b) {
        const int64_t s = int64_t(a) + b;
        // Clamps to the Int32 range: Left 2,000,000,000 with Width 500,000,000 gives Right
        // INT32_MAX rather than a wrapped negative value.
        return static_cast<int32_t>(s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : s);
    };
    rect = TRect{Left, Top, sum(Left, Width), sum(Top, Height)};
}

void TGlyph::SetBounds(const TRect &rect)
{
    auto diff = [](int32_t a, int32_t b) {
        const int64_t d = int64_t(a) - b;
        // The same clamp applies to a difference: Right INT32_MIN with Left 1 gives Width
        // INT32_MIN.
        return static_cast<int32_t>(d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : d);
    };
    Left = rect.Left;
    Top = rect.Top;
    Width = diff(rect.Right, rect.Left);
    Height = diff(rect.Bottom, rect.Top);
}

void InitializeKVLClass(TPrototypeRegistry &registry)
{
    registry.Register(std::make_unique<TUniquePatientInformation>());
    registry.Register(std::make_unique<TUniqueParameterInformation>());
}
