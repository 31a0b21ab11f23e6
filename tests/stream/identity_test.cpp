/*
 * Checks the identity objects: TUniqueParameterInformation trimming, key, equality, assignment,
 * exact saved bytes and reading back; TUniquePatientInformation saving and comparing; and TGlyph
 * colour tags and bounds. Saved output is compared with bytes built by the Int and Str helpers,
 * and files are read back with ReadObjects through a registry filled by InitializeKVLClass, which
 * maps folding -24 and -23 to the parameter and patient classes.
 */
#include "framework/stream/Identity.h"
#include "tests/stream/persist_support.h"

#include <gtest/gtest.h>

using namespace persist_test;

namespace {

// A registry filled by InitializeKVLClass, so ReadObjects can create objects from their record
// types.
TPrototypeRegistry IdentityRegistry()
{
    TPrototypeRegistry registry;
    InitializeKVLClass(registry);
    return registry;
}

// Sets the four identity fields and leaves the key unset, so the key follows the name.
TUniqueParameterInformation Parameter(const std::string &id, const std::string &name,
                                      const std::string &place, const std::string &extra)
{
    TUniqueParameterInformation p;
    p.SetParameterID(id);
    p.SetParameterName(name);
    p.SetMeasurementPlace(place);
    p.SetParamExtraName(extra);
    return p;
}

} // namespace

// The key follows the name until SetKey sets its own value, and a later SetParameterName takes the
// key back to the name.
TEST(ParameterIdentity, TrimsAndFollowsTheName)
{
    TUniqueParameterInformation p;
    p.SetParameterName("  HR ");
    EXPECT_EQ(p.ParameterName(), "HR");
    EXPECT_EQ(p.Key(), "HR");
    // every byte of code 32 or less goes, high bytes stay
    p.SetMeasurementPlace(std::string("\t\x01 Arm\xE9\r\n"));
    EXPECT_EQ(p.MeasurementPlace(), "Arm\xE9");
    p.SetKey(" Heart rate ");
    EXPECT_EQ(p.Key(), "Heart rate");
    p.SetParameterName("HR2");
    EXPECT_EQ(p.Key(), "HR2");
    p.SetParamExtraName(std::string(3, ' '));
    EXPECT_EQ(p.ParamExtraName(), "");
}

TEST(ParameterIdentity, ComparesByIdOrName)
{
    // Equal when the IDs or the names match, but place and extra must match as well; an empty ID
    // does not stop a match by name, and names are compared with case.
    const struct
    {
        const char *Name;
        TUniqueParameterInformation A, B;
        bool Equal;
    } cases[] = {
        {"same id, other name", Parameter("1", "HR", "p", "x"), Parameter("1", "Puls", "p", "x"),
         true},
        {"other id, same name", Parameter("1", "HR", "p", "x"), Parameter("2", "HR", "p", "x"),
         true},
        {"same id, other place", Parameter("1", "HR", "p", "x"), Parameter("1", "HR", "q", "x"),
         false},
        {"same id, other extra", Parameter("1", "HR", "p", "x"), Parameter("1", "HR", "p", "y"),
         false},
        {"no ids, same rest", Parameter("", "HR", "p", "x"), Parameter("", "HR", "p", "x"), true},
        {"no ids, other name", Parameter("", "HR", "p", "x"), Parameter("", "Hr", "p", "x"), false},
        {"empty id against id", Parameter("", "HR", "p", "x"), Parameter("7", "HR", "p", "x"),
         true},
        {"other ids, other names", Parameter("1", "HR", "p", "x"), Parameter("2", "SpO2", "p", "x"),
         false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.A.Equals(c.B), c.Equal) << c.Name;
}

TEST(ParameterIdentity, KeyTakesNoPartInEquality)
{
    // Two parameters that differ only in the key still compare equal.
    TUniqueParameterInformation a = Parameter("", "HR", "", "");
    TUniqueParameterInformation b = Parameter("", "HR", "", "");
    b.SetKey("other");
    EXPECT_TRUE(a.Equals(b));
}

TEST(ParameterIdentity, AssignsFieldsThenKey)
{
    TUniqueParameterInformation source = Parameter("7", "HR", "arm", "left");
    source.SetKey("Heart rate");
    TUniqueParameterInformation dest;
    dest.Assign(source);
    EXPECT_EQ(dest.ParameterID(), "7");
    EXPECT_EQ(dest.ParameterName(), "HR");
    EXPECT_EQ(dest.MeasurementPlace(), "arm");
    EXPECT_EQ(dest.ParamExtraName(), "left");
    EXPECT_EQ(dest.Key(), "Heart rate");

    TUniquePatientInformation patient;
    try {
        // Assigning a parameter to a patient throws EConvertError naming both classes.
        patient.Assign(source);
        FAIL() << "no conversion error";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(),
                  "Cannot assign a TUniqueParameterInformation to a TUniquePatientInformation");
    }
}

// Folding -24 holds the content length, then tagged strings 2024 to 2028 for ID, name, place,
// extra and key, in that order; the empty extra is still written.
TEST(ParameterIdentity, SavesItsFoldingByteExact)
{
    TUniqueParameterInformation p = Parameter("12", "HR", "arm", "");
    p.SetKey("Heart rate");
    Bytes expected;
    Int(expected, -24);
    Bytes content;
    Str(content, 2024, "12");
    Str(content, 2025, "HR");
    Str(content, 2026, "arm");
    Str(content, 2027, "");
    Str(content, 2028, "Heart rate");
    // The length counts only the content bytes after it.
    Int(expected, static_cast<int32_t>(content.size()));
    expected.insert(expected.end(), content.begin(), content.end());
    EXPECT_EQ(Written([&](TLumiWriter &w) { p.Save(w); }), expected);
}

TEST(ParameterIdentity, ReadsTheKeyAfterTheName)
{
    TPrototypeRegistry registry = IdentityRegistry();
    // the order of 2025 and 2028 decides the key
    const struct
    {
        bool KeyLast;
        const char *Key;
    } cases[] = {{true, "Heart rate"}, {false, "HR"}};
    for (const auto &c : cases) {
        const Bytes file = File([&](TLumiWriter &w) {
            w.BeginFolding(-24);
            if (!c.KeyLast)
                w.WriteString(2028, "Heart rate");
            w.WriteString(2025, "HR");
            w.WriteInt(3000, 5); // unknown: skipped
            if (c.KeyLast)
                w.WriteString(2028, "Heart rate");
            w.EndFolding();
        });
        ReadResult read = ReadObjects(file, registry);
        // The file's checksums must hold even with the unknown tag in it.
        EXPECT_TRUE(read.ChecksumsOK);
        ASSERT_EQ(read.Objects.size(), 1u);
        auto *p = dynamic_cast<TUniqueParameterInformation *>(read.Objects[0].get());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->ParameterName(), "HR");
        // When the key comes before the name, reading the name resets the key to "HR".
        EXPECT_EQ(p->Key(), c.Key);
    }
}

TEST(ParameterIdentity, RoundTrips)
{
    TPrototypeRegistry registry = IdentityRegistry();
    TUniqueParameterInformation p = Parameter("0401", "ABP", "radial", "sys");
    p.SetKey("Arterial pressure");
    ReadResult read = ReadObjects(File([&](TLumiWriter &w) { p.Save(w); }), registry);
    ASSERT_EQ(read.Objects.size(), 1u);
    auto *q = dynamic_cast<TUniqueParameterInformation *>(read.Objects[0].get());
    ASSERT_NE(q, nullptr);
    // The read-back copy compares equal and keeps the key and the leading zero of its ID.
    EXPECT_TRUE(q->Equals(p));
    EXPECT_EQ(q->Key(), "Arterial pressure");
    EXPECT_EQ(q->ParameterID(), "0401");
}

TEST(PatientIdentity, SavesComparesAndRoundTrips)
{
    TUniquePatientInformation patient;
    patient.Registered = 1;
    patient.RegisteredNumber = 4711;
    patient.PatientText = "Doe, J\xE4n";

    Bytes expected;
    Int(expected, -23);
    Bytes content;
    // Tag 2021 with length 1 and one byte holding 1, then tag 2022 with length 4 and the number,
    // then the text as a string.
    Int(content, 2021);
    Int(content, 1);
    content.push_back(1);
    Int(content, 2022);
    Int(content, 4);
    Int(content, 4711);
    Str(content, 2023, "Doe, J\xE4n");
    Int(expected, static_cast<int32_t>(content.size()));
    expected.insert(expected.end(), content.begin(), content.end());
    EXPECT_EQ(Written([&](TLumiWriter &w) { patient.Save(w); }), expected);

    TPrototypeRegistry registry = IdentityRegistry();
    ReadResult read = ReadObjects(File([&](TLumiWriter &w) { patient.Save(w); }), registry);
    ASSERT_EQ(read.Objects.size(), 1u);
    auto *back = dynamic_cast<TUniquePatientInformation *>(read.Objects[0].get());
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->Equals(patient));

    TUniquePatientInformation other;
    other.Assign(patient);
    EXPECT_TRUE(other.Equals(patient));
    // Patient text is compared with case, so the lowercase copy is not equal.
    other.PatientText = "doe, j\xE4n";
    EXPECT_FALSE(other.Equals(patient));
}

TEST(Glyph, ReadsItsColourTags)
{
    const struct
    {
        int32_t Tag;
        TColor Colour;
    } cases[] = {{16, 255}, {86, 255}, {109, 255}, {87, 0}};
    for (const auto &c : cases) {
        TGlyph glyph;
        const Bytes file = File([&](TLumiWriter &w) { w.WriteInt(c.Tag, 255); });
        TMemoryStream stream(file);
        TLumiReader reader;
        // Parse calls the lambda once per tag, and the glyph reads only the tags it knows.
        reader.Parse(stream, [&](int32_t type, TLumiReader &r) { glyph.ReadTag(type, r); });
        EXPECT_EQ(glyph.GetColor(), c.Colour) << c.Tag;
    }
}

TEST(Glyph, AssignsColourAndBounds)
{
    TGlyph a;
    a.SetColor(0x123456);
    a.SetBounds(TRect{10, 20, 110, 70});
    // Width and height are derived from the rectangle: 110 − 10 = 100 and 70 − 20 = 50.
    EXPECT_EQ(a.Width, 100);
    EXPECT_EQ(a.Height, 50);
    TRect r;
    a.GetBounds(r);
    EXPECT_EQ(r, (TRect{10, 20, 110, 70}));
    TGlyph b;
    b.Assign(a);
    EXPECT_EQ(b.GetColor(), 0x123456);
    b.GetBounds(r);
    EXPECT_EQ(r, (TRect{10, 20, 110, 70}));
    bool flag = true;
    // A plain glyph hits nothing: HitTest gives null and leaves the flag true.
    EXPECT_EQ(b.HitTest(TPoint{15, 25}, flag), nullptr);
    EXPECT_TRUE(flag);
    // A plain glyph has no record type, so asking for one throws.
    EXPECT_THROW(b.GetRecordType(), Exception);
    // extreme bounds from a file: no overflow
    b.Left = INT32_MAX;
    b.Width = INT32_MAX;
    b.GetBounds(r);
    // Left plus width would pass INT32_MAX, so Right is held at INT32_MAX.
    EXPECT_EQ(r.Right, INT32_MAX);
}
