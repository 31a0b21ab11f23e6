/*
 * Tests the 34 browse kinds that InitializeBrowserItems registers. It covers their order in the
 * registry, caption, hint, image, kind number, group and writability answers, their saved form,
 * and how Assign and SameAs treat each field of their own. KindNames holds the kinds in
 * registration order, and Kinds() cuts BrowseClasses() to that many, so classes that other tests
 * register are left out. SetCommon and SetOwn fill fields chosen by dynamic_cast. The fixture
 * makes a real folder and file for the disc kinds' file tests, and resets the global
 * OmitPatientText around each test.
 */
#include "framework/browser/BrowseKinds.h"
#include "tests/stream/persist_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <typeinfo>

using namespace persist_test;

namespace {

// In the order the registry holds them. Positions matter: index 17 is the browse TPatient, and the
// answers table follows this order.
const char *const KindNames[] = {
    "TVirtualData",
    "TCreatedData",
    "TPastedData",
    "TImportedData",
    "TDiscBrowseItem",
    "TVariable",
    "TSingleFileVariable",
    "TPartOfFileVariable",
    "TMultipleFileVariable",
    "TGroup",
    "TFolder",
    "TTopFolder",
    "TOnlinePatients",
    "TKalvexDataBase",
    "TPatientLocation",
    "TMonitorDataGroup",
    "TDrugDoseGroup",
    "TPatient",
    "TParameterGroup",
    "TCatheter",
    "TMicrodialysisData",
    "TKalvexEventSerie",
    "TExternalParameter",
    "TSavedSeriesInPlot",
    "TSavedCommentInPlot",
    "TSavedPlot",
    "TSavedSerie",
    "TSingleEventSerie",
    "TVideoVariable",
    "TImageFile",
    "TDrugDoseVariable",
    "TUnknownFile",
    "TRichTextFile",
    "TCalculatedParameter",
};
// 34 kinds; the static_assert on the answers table checks against this count.
constexpr std::size_t KindCount = std::size(KindNames);

// The registered kinds (tests may register classes of their own after
// them).
std::vector<TBrowseItemClass> Kinds()
{
    // Called every time; RegistryHoldsTheKindsInOrder checks that repeated calls add nothing.
    InitializeBrowserItems();
    const std::vector<TBrowseItemClass> &all = BrowseClasses();
    // std::min keeps the slice inside the vector when fewer classes are registered; the tests'
    // size assertions then report the shortfall.
    return {all.begin(), all.begin() + std::min(all.size(), KindCount)};
}

// Fields every kind has: title, identities and, on disc items, a name and
// a place.
void SetCommon(TBrowseItem &item, const std::string &folder)
{
    // These texts make up the captions in the answers table. For example "D P HR xy" is the
    // display name, patient, parameter name, extra name and place.
    item.SetTitle("T");
    item.PatientInfo().PatientText = "P";
    item.ParameterInfo().SetParameterName("HR");
    item.ParameterInfo().SetParamExtraName("x");
    item.ParameterInfo().SetMeasurementPlace("y");
    // Only disc items get a name and the fixture's folder, so their file tests look at the real
    // "f.ext".
    if (auto *disc = dynamic_cast<TDiscBrowseItem *>(&item)) {
        disc->SetDisplayName("D");
        disc->SetPath(folder);
        disc->SetFileName("f.ext");
    }
}

// Every field of the item's own kind and its ancestors, none left at its
// default.
void SetOwn(TBrowseItem &item)
{
    // Every value differs from its default, so CopiesAreTheSame catches any own field that Assign
    // leaves out or SameAs misses.
    item.SetText1("t1");
    item.SetText2("t2");
    item.SetText3("t3");
    item.PatientInfo().Registered = 1;
    item.PatientInfo().RegisteredNumber = 2;
    if (auto *i = dynamic_cast<TDiscBrowseItem *>(&item)) {
        i->SetDiscText1("d1");
        i->SetDiscText2("d2");
        i->SetDiscText3("d3");
        i->SetDiscText4("d4");
    }
    // Only TMultipleFileVariable has a public list of names; it is assigned directly.
    if (auto *i = dynamic_cast<TMultipleFileVariable *>(&item))
        i->FileNames = {"a.avi", "b.avi"};
    if (auto *i = dynamic_cast<TPatientLocation *>(&item)) {
        i->SetLocationFlag(true);
        i->SetLocationName("Ward 3");
    }
    if (auto *i = dynamic_cast<TMonitorDataGroup *>(&item)) {
        i->SetDataName("M1");
        i->SetDataText("text");
        i->SetDataDetail("B4");
    }
    if (auto *i = dynamic_cast<browse::TPatient *>(&item)) {
        i->SetPatientFlag(5);
        i->SetCaptionText("Doe");
        i->SetRegisteredText("R7");
        i->SetImageFlags(3);
    }
    if (auto *i = dynamic_cast<TCatheter *>(&item))
        i->SetCatheterValue(6);
    if (auto *i = dynamic_cast<TMicrodialysisData *>(&item))
        i->SetDataValue(7);
    if (auto *i = dynamic_cast<TSavedSeriesInPlot *>(&item)) {
        i->SetSerieFlag(8);
        i->SetSerieValue(9);
    }
    if (auto *i = dynamic_cast<TSavedSerie *>(&item))
        i->SetSerieFlag(10);
    if (auto *i = dynamic_cast<TVideoVariable *>(&item))
        i->SetVideoText("clip");
    if (auto *i = dynamic_cast<TDrugDoseVariable *>(&item)) {
        i->SetDoseText("5 IE");
        i->SetDoseName("Insulin");
    }
    if (auto *i = dynamic_cast<TUnknownFile *>(&item))
        i->SetFileImage(40);
    if (auto *i = dynamic_cast<TCalculatedParameter *>(&item)) {
        i->SetCalcText("a+b");
        i->SetCalcValue(11);
    }
}

// A folder "Bed 4" holding the file "f.ext", both writable by their owner.
class BrowseKindsOnDisc : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // folder_ ends in "/" and contains a blank ("Bed 4"), which TFolder's caption must keep.
        // mkdir fails the test if the folder already exists.
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path().toStdString() + "/Bed 4/";
        ASSERT_EQ(::mkdir(folder_.c_str(), 0755), 0);
        // The file needs content only to exist; its permission bits are changed by the tests.
        std::ofstream(folder_ + "f.ext") << "data";
        // A global that changes captions and hints, so it is reset before and after each test.
        OmitPatientText = false;
    }
    void TearDown() override
    {
        // so the folder can be removed again
        ::chmod(folder_.c_str(), 0755);
        // Reset as well after the test, so a failing test cannot pass its setting on to the next
        // one.
        OmitPatientText = false;
    }

    // Removes the folder and its file when the fixture is destroyed, which needs the folder's
    // write bit back.
    QTemporaryDir dir_;
    std::string folder_;
};

using BrowseKindsTexts = BrowseKindsOnDisc;

} // namespace

TEST(BrowseKinds, RegistryHoldsTheKindsInOrder)
{
    const std::vector<TBrowseItemClass> kinds = Kinds();
    ASSERT_EQ(kinds.size(), KindCount);
    for (std::size_t i = 0; i < KindCount; ++i) {
        EXPECT_EQ(kinds[i].Name, KindNames[i]) << i;
        // Each kind must make its own class through all three routes: the registry's Create,
        // NewOfSameClass and the stream's CreateNew.
        std::unique_ptr<TBrowseItem> item = kinds[i].Create();
        std::unique_ptr<TBrowseItem> again = item->NewOfSameClass();
        std::unique_ptr<TObject> fromStream = item->CreateNew();
        EXPECT_EQ(typeid(*again), typeid(*item)) << KindNames[i];
        EXPECT_EQ(typeid(*fromStream), typeid(*item)) << KindNames[i];
        // All kinds share the record type -18 of the base item.
        EXPECT_EQ(item->GetRecordType(), -18) << KindNames[i];
    }
    // the browse patient is not the collector's
    EXPECT_NE(dynamic_cast<browse::TPatient *>(kinds[17].Create().get()), nullptr);

    // A second initialisation must not register the kinds again.
    const std::size_t count = BrowseClasses().size();
    InitializeBrowserItems();
    EXPECT_EQ(BrowseClasses().size(), count);
}

// Every kind with the common fields set, its folder and file on disc.
TEST_F(BrowseKindsOnDisc, EveryKindAnswers)
{
    // One row per kind in KindNames order. For example TFolder's caption "Bed 4" is the last part
    // of its path, TUnknownFile's caption keeps the extension "f.ext" while TSavedPlot's drops it
    // to "f", and TMonitorDataGroup shows " ()" because its own name and detail are empty.
    const struct
    {
        const char *Caption;
        const char *Hint;
        int32_t Image;
        int32_t Kind;
        bool Group;
        bool Writable;
        bool WritableFile;
        bool Disk; // both disk-item queries
    } answers[] = {
        {"", "", 0, 0, false, false, false, false},                    // TVirtualData
        {"", "", 0, 0, false, false, false, false},                    // TCreatedData
        {"", "", 0, 0, false, false, false, false},                    // TPastedData
        {"", "", 0, 0, false, false, false, false},                    // TImportedData
        {"", "", 0, 0, false, false, false, false},                    // TDiscBrowseItem
        {"D P HR xy", "D P HR xy", 8, 8, false, false, false, false},  // TVariable
        {"D P HR xy", "D P HR xy", 7, 11, false, true, false, true},   // TSingleFile
        {"D P HR xy", "D P HR xy", 8, 10, false, false, false, false}, // TPartOfFile
        {"D P HR xy", "D P HR xy", 8, 9, false, false, false, false},  // TMultipleFile
        {"", "", 5, 1, true, false, false, false},                     // TGroup
        {"Bed 4", "", 5, 8, true, true, false, true},                  // TFolder
        {"", "", 5, 6, true, false, false, false},                     // TTopFolder
        {"Kalvex Online", "", 0, 4, true, false, false, false},        // TOnlinePatients
        {"Kalvex Database", "", 0, 5, true, false, false, false},      // TKalvexDataBase
        {"", "", 39, 10, true, false, false, false},                   // TPatientLocation
        {" ()", "", 24, 5, true, false, false, false},                 // TMonitorDataGroup
        {"T", "", 25, 5, true, false, false, false},                   // TDrugDoseGroup
        {"D P", "", 1, 7, true, false, false, false},                  // TPatient
        {"", "", 5, 2, true, false, false, false},                     // TParameterGroup
        {"", "", 16, 2, true, false, false, false},                    // TCatheter
        {"HR", "", 8, 15, false, false, false, false},                 // TMicrodialysis
        {"T", "T", 9, 3, false, false, false, false},                  // TKalvexEventSerie
        {"HR", "HR", 8, 12, false, false, false, false},               // TExternalParameter
        {"T", "T", 8, 13, false, false, false, false},                 // TSavedSeriesInPlot
        {"T", "T", 17, 14, false, false, false, false},                // TSavedCommentInPlot
        {"f", "f", 10, 14, true, true, false, true},                   // TSavedPlot
        {"f", "f", 7, 13, false, true, true, true},                    // TSavedSerie
        {"Events", "Events D P", 9, 3, false, true, true, true},       // TSingleEventSerie
        {"HR", "HR", 12, 4, false, false, false, false},               // TVideoVariable
        {"f", "f", 38, 17, false, true, true, true},                   // TImageFile
        {"T", "T", 8, 15, false, true, false, true},                   // TDrugDoseVariable
        {"f.ext", "f.ext", 11, 100, false, true, false, true},         // TUnknownFile
        {"f", "f", 17, 16, false, true, true, true},                   // TRichTextFile
        {"", "", 13, 20, false, false, false, false},                  // TCalculatedParam
    };
    // Keeps the table in step with KindNames when a kind is added.
    static_assert(std::size(answers) == KindCount);
    const std::vector<TBrowseItemClass> kinds = Kinds();
    ASSERT_EQ(kinds.size(), KindCount);
    for (std::size_t i = 0; i < KindCount; ++i) {
        const auto &a = answers[i];
        std::unique_ptr<TBrowseItem> item = kinds[i].Create();
        SetCommon(*item, folder_);
        const char *name = KindNames[i];
        EXPECT_EQ(item->GetCaption(), a.Caption) << name;
        EXPECT_EQ(item->GetHint(), a.Hint) << name;
        EXPECT_EQ(item->ImageIndex(), a.Image) << name;
        EXPECT_EQ(item->ItemKind(), a.Kind) << name;
        EXPECT_EQ(item->IsGroup(), a.Group) << name;
        EXPECT_EQ(item->IsWritable(), a.Writable) << name;
        EXPECT_EQ(item->IsWritableFile(), a.WritableFile) << name;
        EXPECT_EQ(item->DiskItemQuery1(), a.Disk) << name;
        EXPECT_EQ(item->DiskItemQuery2(), a.Disk) << name;
    }
}

// Read-only is the permission bits, whoever runs the tests (root too).
TEST_F(BrowseKindsOnDisc, FileTestsFollowThePermissionBits)
{
    // TSavedSerie stands for the file kinds and TFolder for the folder; both start writable,
    // because SetUp made them with the owner's write bit.
    const std::string file = folder_ + "f.ext";
    TSavedSerie serie;
    serie.SetPath(folder_);
    serie.SetFileName("f.ext");
    TFolder folder;
    folder.SetPath(folder_);
    TFolder folderWithoutSlash;
    // The same folder given without its closing "/" must answer the same.
    folderWithoutSlash.SetPath(folder_.substr(0, folder_.size() - 1));
    EXPECT_TRUE(serie.IsWritable());
    EXPECT_TRUE(serie.IsWritableFile());
    EXPECT_TRUE(folder.IsWritable());
    EXPECT_TRUE(folderWithoutSlash.IsWritable());

    // 0444 and 0555 remove all write bits; the answers must turn false even for a user who could
    // write anyway.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
    EXPECT_FALSE(serie.IsWritable());
    EXPECT_FALSE(serie.IsWritableFile());
    // Writability does not change the image: 7 stays, as in the answers table.
    EXPECT_EQ(serie.ImageIndex(), 7); // the kind fixes its image
    EXPECT_FALSE(folder.IsWritable());
    EXPECT_FALSE(folderWithoutSlash.IsWritable());

    // the owner's bit is the attribute: others' bits do not count
    ASSERT_EQ(::chmod(file.c_str(), 0022), 0);
    EXPECT_FALSE(serie.IsWritableFile());
    ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
    EXPECT_TRUE(serie.IsWritableFile());

    const struct
    {
        const char *Name;
        std::string Path;
        std::string FileName;
    } missing[] = {
        {"no such file", folder_, "g.ext"},
        {"no such folder", folder_ + "none/", "f.ext"},
        {"no name at all", "", ""},
        {"a name with a zero byte", folder_, std::string("f.ext\0x", 7)},
    };
    for (const auto &m : missing) {
        TSavedSerie s;
        s.SetPath(m.Path);
        s.SetFileName(m.FileName);
        EXPECT_FALSE(s.IsWritable()) << m.Name;
        EXPECT_FALSE(s.IsWritableFile()) << m.Name;
        EXPECT_EQ(s.ImageIndex(), 7) << m.Name;
    }
    // A folder path that does not exist is not writable.
    TFolder gone;
    gone.SetPath(folder_ + "none/");
    EXPECT_FALSE(gone.IsWritable());
}

TEST_F(BrowseKindsTexts, VariableCaptionAndHint)
{
    TPartOfFileVariable variable;
    SetCommon(variable, folder_);
    EXPECT_EQ(variable.GetCaption(), "D P HR xy");
    EXPECT_EQ(variable.GetHint(), "D P HR xy");
    variable.PatientInfo().Registered = 1;
    variable.PatientInfo().RegisteredNumber = 4;
    // A registered patient adds "[Registered Patient 4]" before the hint but not the caption.
    // OmitPatientText then takes the patient text "P" out of both.
    EXPECT_EQ(variable.GetHint(), "[Registered Patient 4]D P HR xy");
    OmitPatientText = true;
    EXPECT_EQ(variable.GetCaption(), "D HR xy");
    EXPECT_EQ(variable.GetHint(), "[Registered Patient 4]D HR xy");

    // the hint follows a kind's own caption
    TKalvexEventSerie events;
    events.SetTitle("Sepsis");
    events.PatientInfo().Registered = 1;
    events.PatientInfo().RegisteredNumber = 1;
    // The hint follows the kind's own caption, here its title, behind the registered prefix.
    EXPECT_EQ(events.GetHint(), "[Registered Patient 1]Sepsis");

    TVariable plain;
    EXPECT_EQ(plain.GetCaption(), "  "); // the blanks stand without texts
    EXPECT_EQ(plain.ImageIndex(), 8);
}

// One row per rule. A registered patient with a registered text is shown as "[R7]" and three
// blanks before the rest. A missing text, or a patient that is not registered, gives the plain "A1
// 123". An empty display name is trimmed to "123". OmitPatientText leaves the display name alone,
// and a caption text of the patient's own replaces the whole caption.
TEST_F(BrowseKindsTexts, PatientCaption)
{
    const struct
    {
        const char *Name;
        const char *CaptionText;
        bool Omit;
        uint8_t Registered;
        const char *RegisteredText;
        const char *DisplayName;
        const char *Expected;
    } cases[] = {
        {"plain", "", false, 0, "", "A1", "A1 123"},
        {"registered", "", false, 1, "R7", "A1", "[R7]   A1 123"},
        {"registered without text", "", false, 1, "", "A1", "A1 123"},
        {"text of an unregistered patient", "", false, 0, "R7", "A1", "A1 123"},
        {"trimmed", "", false, 0, "", "", "123"},
        {"omitting the patient", "", true, 1, "R7", "A1", "A1"},
        {"its own caption", "Doe, J", true, 1, "R7", "A1", "Doe, J"},
    };
    for (const auto &c : cases) {
        browse::TPatient patient;
        patient.SetCaptionText(c.CaptionText);
        patient.SetDisplayName(c.DisplayName);
        patient.SetRegisteredText(c.RegisteredText);
        patient.PatientInfo().Registered = c.Registered;
        patient.PatientInfo().PatientText = "123";
        OmitPatientText = c.Omit;
        EXPECT_EQ(patient.GetCaption(), c.Expected) << c.Name;
    }
}

// Read from the table: flags 1 with numbers 1, 2, 3 give 18, 20, 22, and flags 3 give 19, 21, 23.
// Other numbers give 1 for flags 1 and 2 for flags 3. Flags 2 alone give 1, and a registered text
// gives 3 whatever the flags and number.
TEST(BrowseKinds, PatientImage)
{
    const struct
    {
        uint8_t Flags;
        int32_t Number;
        const char *RegisteredText; // set on a registered patient
        int32_t Expected;
    } cases[] = {
        {0, 2, "", 1},  {2, 1, "", 1},   {0, 1, "R7", 1}, {1, 1, "", 18},
        {1, 2, "", 20}, {1, 3, "", 22},  {1, 4, "", 1},   {1, 0, "", 1},
        {3, 1, "", 19}, {3, 2, "", 21},  {3, 3, "", 23},  {3, 0, "", 2},
        {3, -1, "", 2}, {1, 2, "R7", 3}, {3, 2, "R7", 3}, {3, 9, "R7", 3},
    };
    for (const auto &c : cases) {
        browse::TPatient patient;
        patient.SetImageFlags(c.Flags);
        patient.PatientInfo().Registered = 1;
        patient.PatientInfo().RegisteredNumber = c.Number;
        patient.SetRegisteredText(c.RegisteredText);
        EXPECT_EQ(patient.ImageIndex(), c.Expected)
            << int(c.Flags) << " " << c.Number << " " << c.RegisteredText;
    }
    // the registered text counts only while registered
    browse::TPatient unregistered;
    unregistered.SetImageFlags(1);
    unregistered.PatientInfo().RegisteredNumber = 2;
    unregistered.SetRegisteredText("R7");
    // Not registered, so the text "R7" is ignored and flags 1 with number 2 give 20 rather than 3.
    EXPECT_EQ(unregistered.ImageIndex(), 20);
}

TEST_F(BrowseKindsTexts, MicrodialysisHint)
{
    TPatientLocation ward;
    ward.SetLocationName("Ward 3");
    TDrugDoseGroup *catheter = TBrowseItem::CreateChild<TDrugDoseGroup>(ward);
    catheter->SetTitle("Cath A");
    TMicrodialysisData *vial = TBrowseItem::CreateChild<TMicrodialysisData>(*catheter);
    SetCommon(*vial, folder_);
    vial->ParameterInfo().SetParameterName("Glucose");
    EXPECT_EQ(vial->GetCaption(), "Glucose");
    // The hint is the parameter name, then the parent's title, then the ward's location name.
    // Registration does not change it below a disc item.
    EXPECT_EQ(vial->GetHint(), "Glucose Cath A Ward 3");
    // below a disc item the place replaces the registered caption
    vial->PatientInfo().Registered = 1;
    EXPECT_EQ(vial->GetHint(), "Glucose Cath A Ward 3");

    TDrugDoseGroup top;
    top.SetTitle("Cath B");
    TMicrodialysisData *single = TBrowseItem::CreateChild<TMicrodialysisData>(top);
    single->ParameterInfo().SetParameterName("Lactate");
    // Without a ward above the catheter, the hint ends with the catheter's title.
    EXPECT_EQ(single->GetHint(), "Lactate Cath B");

    TBrowseItem notOnDisc;
    TMicrodialysisData *loose = TBrowseItem::CreateChild<TMicrodialysisData>(notOnDisc);
    SetCommon(*loose, folder_);
    // Under an item that is not a disc item the hint is empty until the patient is registered; it
    // then shows the full variable text.
    EXPECT_EQ(loose->GetHint(), "");
    loose->PatientInfo().Registered = 1;
    EXPECT_EQ(loose->GetHint(), "D P HR xy");
}

TEST(BrowseKinds, EventAndDoseCaptions)
{
    TSingleEventSerie events;
    events.SetFileName("events.evt");
    // With no display name and no patient text the caption is the file name without its extension.
    // Either text turns it into "Events", and the hint adds both after "Events", each behind a
    // blank.
    EXPECT_EQ(events.GetCaption(), "events");
    EXPECT_EQ(events.GetHint(), "Events  ");
    events.SetDisplayName("D");
    EXPECT_EQ(events.GetCaption(), "Events");
    events.SetDisplayName("");
    events.PatientInfo().PatientText = "P";
    EXPECT_EQ(events.GetCaption(), "Events");
    EXPECT_EQ(events.GetHint(), "Events  P");

    const struct
    {
        const char *Name;
        const char *Text;
        const char *Expected;
    } doses[] = {
        {"Insulin", "5 IE", "Insulin (5 IE)"},
        {"Insulin", "", "Insulin"},
        {"", "5 IE", " (5 IE)"},
        {"", "", "Title"},
    };
    // The caption is name and "(text)" when both are set, only the name without a text, " (text)"
    // without a name, and the title when both are empty.
    for (const auto &d : doses) {
        TDrugDoseVariable dose;
        dose.SetTitle("Title");
        dose.SetDoseName(d.Name);
        dose.SetDoseText(d.Text);
        EXPECT_EQ(dose.GetCaption(), d.Expected) << d.Name << "/" << d.Text;
    }
}

TEST(BrowseKinds, FileNameWithoutExtensionAndFolderCaption)
{
    const struct
    {
        const char *FileName;
        const char *Expected;
    } files[] = {
        {"plot.1.dat", "plot.1"},       {"plot", "plot"}, {"plot.", "plot"}, {".dat", ""}, {"", ""},
        {"old.v2/plot", "old.v2/plot"},
    };
    // Only the part after the last dot is dropped ("plot.1.dat" gives "plot.1", ".dat" gives "").
    // A dot in a folder before "/" is not an extension, so "old.v2/plot" stays whole.
    for (const auto &f : files) {
        TSavedPlot plot;
        plot.SetFileName(f.FileName);
        EXPECT_EQ(plot.GetCaption(), f.Expected) << f.FileName;
        TRichTextFile text;
        text.SetFileName(f.FileName);
        EXPECT_EQ(text.GetCaption(), f.Expected) << f.FileName;
    }

    const struct
    {
        const char *Path;
        const char *Expected;
    } folders[] = {
        {"/data/P1/", "P1"},
        {"/data/P1", "P1"}, // without the closing "/" still the folder's own
                            // name
        {"P1/", "P1"},
        {"P1", "P1"},
        {"/", ""},
        {"", ""},
    };
    // The caption is the last part of the path, with or without the closing "/". "/" and "" give
    // an empty caption.
    for (const auto &f : folders) {
        TFolder folder;
        folder.SetPath(f.Path);
        EXPECT_EQ(folder.GetCaption(), f.Expected) << f.Path;
    }
}

TEST(BrowseKinds, OwnCaptionsAndDefaults)
{
    TMonitorDataGroup monitor;
    monitor.SetDataName("M1");
    monitor.SetDataDetail("B4");
    EXPECT_EQ(monitor.GetCaption(), "M1 (B4)");

    TPatientLocation location;
    location.SetLocationName("ICU");
    location.SetLocationFlag(true);
    EXPECT_EQ(location.GetCaption(), "ICU");
    // With the location flag set the image is 3; the answers table shows 39 without it.
    EXPECT_EQ(location.ImageIndex(), 3);

    TVideoVariable video;
    // A new TVideoVariable starts with the parameter name "Video", which is also its caption.
    EXPECT_EQ(video.ParameterInfo().ParameterName(), "Video");
    EXPECT_EQ(video.GetCaption(), "Video");
    TUnknownFile unknown;
    EXPECT_EQ(unknown.ImageIndex(), 11);
}

// Saving writes the folding of -18 with the two identities, whatever the
// kind holds.
TEST(BrowseKinds, SaveWritesOnlyTheIdentities)
{
    // Even with every own field set by SetOwn, the saved bytes hold only -18, the identities' byte
    // count and the two identities.
    for (const TBrowseItemClass &kind : Kinds()) {
        std::unique_ptr<TBrowseItem> item = kind.Create();
        SetCommon(*item, "/data/");
        SetOwn(*item);
        const Bytes patient = Written([&](TLumiWriter &w) { item->PatientInfo().Save(w); });
        const Bytes parameter = Written([&](TLumiWriter &w) { item->ParameterInfo().Save(w); });
        Bytes expected;
        Int(expected, -18);
        Int(expected, static_cast<int32_t>(patient.size() + parameter.size()));
        expected.insert(expected.end(), patient.begin(), patient.end());
        expected.insert(expected.end(), parameter.begin(), parameter.end());
        EXPECT_EQ(Written([&](TLumiWriter &w) { item->Save(w); }), expected) << kind.Name;
    }
}

// A copy is made as a data set makes it: the class's constructor and
// Assign.
TEST(BrowseKinds, CopiesAreTheSame)
{
    for (const TBrowseItemClass &kind : Kinds()) {
        std::unique_ptr<TBrowseItem> item = kind.Create();
        SetCommon(*item, "/data/");
        SetOwn(*item);
        std::unique_ptr<TBrowseItem> copy = item->NewOfSameClass();
        // The fresh copy must differ, which proves SetOwn changed fields that SameAs compares.
        // After Assign the two must match both ways and show the same caption, hint and image.
        EXPECT_FALSE(copy->SameAs(*item)) << kind.Name;
        copy->Assign(*item);
        EXPECT_TRUE(copy->SameAs(*item)) << kind.Name;
        EXPECT_TRUE(item->SameAs(*copy)) << kind.Name;
        EXPECT_EQ(copy->GetCaption(), item->GetCaption()) << kind.Name;
        EXPECT_EQ(copy->GetHint(), item->GetHint()) << kind.Name;
        EXPECT_EQ(copy->ImageIndex(), item->ImageIndex()) << kind.Name;
    }
}

// Each own field: copied by Assign, and whether SameAs looks at it.
TEST(BrowseKinds, OwnFieldsInAssignAndSameAs)
{
    using Make = std::function<std::unique_ptr<TBrowseItem>()>;
    using Change = std::function<void(TBrowseItem &)>;
    using Read = std::function<std::string(const TBrowseItem &)>;
    // Compared marks whether SameAs looks at a field. FileNames, ImageFlags and FileImage are not
    // compared, but Assign still copies them.
    const struct
    {
        const char *Name;
        Make New;
        Change Set;
        Read Get;
        bool Compared;
    } fields[] = {
#define FIELD(T, NAME, SET, GET, COMPARED)                                                         \
    {NAME, [] { return std::unique_ptr<TBrowseItem>(std::make_unique<T>()); },                     \
     [](TBrowseItem &i) { dynamic_cast<T &>(i).SET; },                                             \
     [](const TBrowseItem &i) {                                                                    \
         const T &x = dynamic_cast<const T &>(i);                                                  \
         return testing::PrintToString(x.GET);                                                     \
     },                                                                                            \
     COMPARED}
        FIELD(TDiscBrowseItem, "DiscText1", SetDiscText1("x"), DiscText1(), true),
        FIELD(TDiscBrowseItem, "DisplayName", SetDisplayName("x"), DisplayName(), true),
        FIELD(TDiscBrowseItem, "DiscText2", SetDiscText2("x"), DiscText2(), true),
        FIELD(TDiscBrowseItem, "DiscText3", SetDiscText3("x"), DiscText3(), true),
        FIELD(TDiscBrowseItem, "FileName", SetFileName("x"), FileName(), true),
        FIELD(TDiscBrowseItem, "DiscText4", SetDiscText4("x"), DiscText4(), true),
        FIELD(TDiscBrowseItem, "Path", SetPath("x/"), Path(), true),
        FIELD(TMultipleFileVariable, "FileNames", FileNames.assign(2, "a"), FileNames, false),
        FIELD(TPatientLocation, "LocationFlag", SetLocationFlag(true), LocationFlag(), true),
        FIELD(TPatientLocation, "LocationName", SetLocationName("x"), LocationName(), true),
        FIELD(TMonitorDataGroup, "DataName", SetDataName("x"), DataName(), true),
        FIELD(TMonitorDataGroup, "DataText", SetDataText("x"), DataText(), true),
        FIELD(TMonitorDataGroup, "DataDetail", SetDataDetail("x"), DataDetail(), true),
        FIELD(browse::TPatient, "PatientFlag", SetPatientFlag(1), PatientFlag(), true),
        FIELD(browse::TPatient, "CaptionText", SetCaptionText("x"), CaptionText(), true),
        FIELD(browse::TPatient, "ImageFlags", SetImageFlags(3), ImageFlags(), false),
        FIELD(TCatheter, "CatheterValue", SetCatheterValue(1), CatheterValue(), true),
        FIELD(TMicrodialysisData, "DataValue", SetDataValue(1), DataValue(), true),
        FIELD(TSavedSeriesInPlot, "SerieFlag", SetSerieFlag(1), SerieFlag(), true),
        FIELD(TSavedSeriesInPlot, "SerieValue", SetSerieValue(1), SerieValue(), true),
        FIELD(TSavedSerie, "SerieFlag", SetSerieFlag(1), SerieFlag(), true),
        FIELD(TVideoVariable, "VideoText", SetVideoText("x"), VideoText(), true),
        FIELD(TDrugDoseVariable, "DoseText", SetDoseText("x"), DoseText(), true),
        FIELD(TDrugDoseVariable, "DoseName", SetDoseName("x"), DoseName(), true),
        FIELD(TUnknownFile, "FileImage", SetFileImage(40), FileImage(), false),
        FIELD(TCalculatedParameter, "CalcText", SetCalcText("x"), CalcText(), true),
        FIELD(TCalculatedParameter, "CalcValue", SetCalcValue(1), CalcValue(), true),
#undef FIELD
    };
    for (const auto &f : fields) {
        std::unique_ptr<TBrowseItem> changed = f.New();
        std::unique_ptr<TBrowseItem> fresh = f.New();
        f.Set(*changed);
        // Values are compared as printed strings, so fields of any type fit the same row. This
        // assertion proves the setter actually changed the field.
        ASSERT_NE(f.Get(*changed), f.Get(*fresh)) << f.Name;
        // Checked in both directions: a compared field makes the items differ, and an uncompared
        // one leaves them the same.
        EXPECT_EQ(changed->SameAs(*fresh), !f.Compared) << f.Name;
        EXPECT_EQ(fresh->SameAs(*changed), !f.Compared) << f.Name;
        fresh->Assign(*changed);
        EXPECT_EQ(f.Get(*fresh), f.Get(*changed)) << f.Name;
        EXPECT_TRUE(fresh->SameAs(*changed)) << f.Name;
    }
}

TEST(BrowseKinds, SameAsAndAssignSpecialCases)
{
    // calculation texts compare without regard to letter case
    TCalculatedParameter lower, upper;
    lower.SetCalcText("hr*2");
    upper.SetCalcText("HR*2");
    // Calculation texts are compared without regard to letter case, but the calculated value still
    // counts.
    EXPECT_TRUE(lower.SameAs(upper));
    upper.SetCalcValue(1);
    EXPECT_FALSE(lower.SameAs(upper));

    // the registered text counts only while registered, in SameAs and in
    // copies
    browse::TPatient a, b;
    a.SetRegisteredText("R7");
    EXPECT_TRUE(a.SameAs(b));
    b.Assign(a);
    b.PatientInfo().Registered = 1;
    // b was assigned from an unregistered a, so the registered text was not copied; it appears
    // only after a is registered and assigned again.
    EXPECT_EQ(b.RegisteredText(), "");
    a.PatientInfo().Registered = 1;
    EXPECT_FALSE(a.SameAs(b));
    b.Assign(a);
    EXPECT_EQ(b.RegisteredText(), "R7");
    EXPECT_TRUE(a.SameAs(b));

    // a list of files is replaced, not added to
    TMultipleFileVariable files, target;
    files.FileNames = {"a", "b"};
    target.FileNames = {"old"};
    target.Assign(files);
    EXPECT_EQ(target.FileNames, (std::vector<std::string>{"a", "b"}));

    // between kinds only the common part is copied, and they never match
    browse::TPatient patient;
    patient.SetDisplayName("A1");
    patient.SetCaptionText("Doe");
    patient.SetTitle("T");
    TFolder folder;
    // Only the part the two kinds share is copied, here the display name and title. Items of
    // different kinds never count as the same, in either direction.
    folder.Assign(patient);
    EXPECT_EQ(folder.DisplayName(), "A1");
    EXPECT_EQ(folder.Title(), "T");
    EXPECT_FALSE(folder.SameAs(patient));
    EXPECT_FALSE(patient.SameAs(folder));
    TGroup group;
    group.Assign(folder);
    EXPECT_FALSE(group.SameAs(folder));
    EXPECT_FALSE(folder.SameAs(group));

    // the calculated parameter copies its base first, then its own
    TCalculatedParameter calculated;
    calculated.SetCalcText("x");
    calculated.SetTitle("T");
    TCalculatedParameter copy;
    copy.Assign(calculated);
    // The copy matches both its base fields (the title) and its own (the calculation text).
    EXPECT_TRUE(copy.SameAs(calculated));
}
