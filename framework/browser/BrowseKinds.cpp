/*
 * Gives each kind of browse tree item its behaviour: caption and hint, an image index, an item
 * kind number, and for classes with fields of their own the comparison and the copy.
 * NewOfSameClass makes an empty item of the object's own class. AssignTo copies a class's fields
 * when the destination has that class and then passes on to the base class, and SameAs checks the
 * other item's class and fields before asking the base class, so a whole chain of classes is
 * copied or compared. InitializeBrowserItems registers each class under its name once.
 */
#include "framework/browser/BrowseKinds.h"

#include "framework/stream/Identity.h"
#include "framework/utility/Format.h"
#include "framework/utility/ResourceTexts.h"
#include "platform/Paths.h"

#include <sys/stat.h>

namespace {

// The read-only attribute is the owner's write bit: the permission bits
// answer the same for root as for the owner, which access() would not.
bool ExistsAndIsNotReadOnly(const std::string &name)
{
    // An empty name is refused, and so is one with an embedded NUL, since c_str() would cut it
    // short and stat would test another path.
    if (name.empty() || name.find('\0') != std::string::npos)
        return false;
    struct stat info
    {
    };
    if (::stat(name.c_str(), &info) != 0)
        return false;
    // Example: mode 0644 gives true, 0444 gives false.
    return (info.st_mode & S_IWUSR) != 0;
}

std::string UpperCase(std::string text)
{
    // Only ASCII a to z change; other bytes, those above 127 included, are kept, so such letters
    // still compare case-sensitively.
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace

// --- data without a file

std::unique_ptr<TBrowseItem> TVirtualData::NewOfSameClass() const
{
    return std::make_unique<TVirtualData>();
}

std::unique_ptr<TBrowseItem> TCreatedData::NewOfSameClass() const
{
    return std::make_unique<TCreatedData>();
}

std::unique_ptr<TBrowseItem> TPastedData::NewOfSameClass() const
{
    return std::make_unique<TPastedData>();
}

std::unique_ptr<TBrowseItem> TImportedData::NewOfSameClass() const
{
    return std::make_unique<TImportedData>();
}

std::unique_ptr<TBrowseItem> TCalculatedParameter::NewOfSameClass() const
{
    return std::make_unique<TCalculatedParameter>();
}

bool TCalculatedParameter::SameAs(const TBrowseItem &other) const
{
    const auto *o = dynamic_cast<const TCalculatedParameter *>(&other);
    // The text is compared without ASCII case, so "abs(x)" matches "ABS(X)"; the value must match
    // exactly. The cast also succeeds for a class derived from this one.
    return o && calcValue_ == o->calcValue_ && UpperCase(calcText_) == UpperCase(o->calcText_) &&
           TVirtualData::SameAs(other);
}

int32_t TCalculatedParameter::ImageIndex() const
{
    return 13;
}

int32_t TCalculatedParameter::ItemKind() const
{
    return 20;
}

void TCalculatedParameter::AssignTo(TPersistent &dest) const
{
    // Here the base class copies first and this class's fields after, the reverse of most AssignTo
    // methods in this file.
    TVirtualData::AssignTo(dest);
    // If dest is of another class only the base part is copied.
    if (auto *d = dynamic_cast<TCalculatedParameter *>(&dest)) {
        d->SetCalcValue(calcValue_);
        d->SetCalcText(calcText_);
    }
}

// --- disc items

std::unique_ptr<TBrowseItem> TDiscBrowseItem::NewOfSameClass() const
{
    return std::make_unique<TDiscBrowseItem>();
}

bool TDiscBrowseItem::SameAs(const TBrowseItem &other) const
{
    const auto *o = dynamic_cast<const TDiscBrowseItem *>(&other);
    // Every disc field is compared as an exact string before the base comparison runs.
    return o && discText1_ == o->discText1_ && displayName_ == o->displayName_ &&
           discText2_ == o->discText2_ && discText3_ == o->discText3_ &&
           fileName_ == o->fileName_ && discText4_ == o->discText4_ && path_ == o->path_ &&
           TBrowseItem::SameAs(other);
}

void TDiscBrowseItem::AssignTo(TPersistent &dest) const
{
    if (auto *d = dynamic_cast<TDiscBrowseItem *>(&dest)) {
        d->SetDiscText1(discText1_);
        d->SetDisplayName(displayName_);
        d->SetDiscText2(discText2_);
        d->SetDiscText3(discText3_);
        d->SetDiscText4(discText4_);
        d->SetPath(path_);
        d->SetFileName(fileName_);
    }
    TBrowseItem::AssignTo(dest);
}

std::string TDiscBrowseItem::FileNameWithoutExtension() const
{
    // the extension starts at the last "." after the last "/"
    const auto dot = fileName_.find_last_of("./");
    // Examples: "dir/file.txt" gives "dir/file"; "a.b/file" finds the "/" last and comes back
    // whole; ".hidden" gives an empty string. Any path before the name is kept.
    if (dot == std::string::npos || fileName_[dot] != '.')
        return fileName_;
    return fileName_.substr(0, dot);
}

// --- variables

std::unique_ptr<TBrowseItem> TVariable::NewOfSameClass() const
{
    return std::make_unique<TVariable>();
}

std::string TVariable::VariableCaption() const
{
    // The pieces are joined as they are: display name "A", patient text "P", key "K", extra name
    // "E" and place "M" give "A P K EM"; with OmitPatientText the patient text and its blank drop
    // out.
    std::string caption = DisplayName() + " ";
    if (!OmitPatientText)
        caption += PatientInfo().PatientText + " ";
    const TUniqueParameterInformation &parameter = ParameterInfo();
    return caption + parameter.Key() + " " + parameter.ParamExtraName() +
           parameter.MeasurementPlace();
}

std::string TVariable::GetCaption() const
{
    return VariableCaption();
}

std::string TVariable::GetHint() const
{
    const std::string caption = GetCaption();
    // An unregistered patient's hint is the caption alone.
    if (!PatientInfo().Registered)
        return caption;
    // The prefix is followed by the caption with no blank between: number 2 gives "[Registered
    // Patient 2]" and then the caption.
    return "[Registered Patient " + std::to_string(PatientInfo().RegisteredNumber) + "]" + caption;
}

int32_t TVariable::ImageIndex() const
{
    // Calls the virtual IsWritable, so subclasses that override it change the image too; those
    // that override ImageIndex bypass this.
    return IsWritable() ? 7 : 8;
}

int32_t TVariable::ItemKind() const
{
    return 8;
}

std::unique_ptr<TBrowseItem> TSingleFileVariable::NewOfSameClass() const
{
    return std::make_unique<TSingleFileVariable>();
}

int32_t TSingleFileVariable::ImageIndex() const
{
    return 7;
}

int32_t TSingleFileVariable::ItemKind() const
{
    return 11;
}

bool TSingleFileVariable::IsWritable() const
{
    // Path and file name are joined with no delimiter put between them.
    return ExistsAndIsNotReadOnly(Path() + FileName());
}

bool TSingleFileVariable::DiskItemQuery1() const
{
    return true;
}

bool TSingleFileVariable::DiskItemQuery2() const
{
    return true;
}

std::unique_ptr<TBrowseItem> TPartOfFileVariable::NewOfSameClass() const
{
    return std::make_unique<TPartOfFileVariable>();
}

int32_t TPartOfFileVariable::ImageIndex() const
{
    return 8;
}

int32_t TPartOfFileVariable::ItemKind() const
{
    return 10;
}

std::unique_ptr<TBrowseItem> TMultipleFileVariable::NewOfSameClass() const
{
    return std::make_unique<TMultipleFileVariable>();
}

int32_t TMultipleFileVariable::ImageIndex() const
{
    return 8;
}

int32_t TMultipleFileVariable::ItemKind() const
{
    return 9;
}

void TMultipleFileVariable::AssignTo(TPersistent &dest) const
{
    // The whole list of file names is assigned before the variable's own fields.
    if (auto *d = dynamic_cast<TMultipleFileVariable *>(&dest))
        d->FileNames = FileNames;
    TVariable::AssignTo(dest);
}

// --- groups

TGroup::TGroup()
{
    // Marked as a group at construction, as TSavedPlot also is.
    SetIsGroup(true);
}

std::unique_ptr<TBrowseItem> TGroup::NewOfSameClass() const
{
    return std::make_unique<TGroup>();
}

int32_t TGroup::ImageIndex() const
{
    return 5;
}

int32_t TGroup::ItemKind() const
{
    return 1;
}

std::unique_ptr<TBrowseItem> TFolder::NewOfSameClass() const
{
    return std::make_unique<TFolder>();
}

// For example both "/data/p1" and "/data/p1/" give "p1".
std::string TFolder::GetCaption() const
{
    // a Path without its closing "/" still names the folder itself, not
    // the folder it lies in
    return ExtractFileName(ExtractFileDir(IncludeTrailingPathDelimiter(Path())));
}

int32_t TFolder::ItemKind() const
{
    // ItemKind values are not unique: 3, 4, 5, 8, 10, 13, 14 and 15 each belong to more than one
    // class in this file.
    return 8;
}

bool TFolder::IsWritable() const
{
    // Tests the folder path itself, with no file name added.
    return ExistsAndIsNotReadOnly(Path());
}

bool TFolder::DiskItemQuery1() const
{
    return true;
}

bool TFolder::DiskItemQuery2() const
{
    return true;
}

std::unique_ptr<TBrowseItem> TTopFolder::NewOfSameClass() const
{
    return std::make_unique<TTopFolder>();
}

int32_t TTopFolder::ItemKind() const
{
    return 6;
}

std::unique_ptr<TBrowseItem> TOnlinePatients::NewOfSameClass() const
{
    return std::make_unique<TOnlinePatients>();
}

std::string TOnlinePatients::GetCaption() const
{
    return LoadResString(rsKalvexOnline);
}

int32_t TOnlinePatients::ImageIndex() const
{
    return 0;
}

int32_t TOnlinePatients::ItemKind() const
{
    return 4;
}

std::unique_ptr<TBrowseItem> TKalvexDataBase::NewOfSameClass() const
{
    return std::make_unique<TKalvexDataBase>();
}

std::string TKalvexDataBase::GetCaption() const
{
    return LoadResString(rsKalvexDatabase);
}

int32_t TKalvexDataBase::ImageIndex() const
{
    return 0;
}

int32_t TKalvexDataBase::ItemKind() const
{
    return 5;
}

std::unique_ptr<TBrowseItem> TPatientLocation::NewOfSameClass() const
{
    return std::make_unique<TPatientLocation>();
}

bool TPatientLocation::SameAs(const TBrowseItem &other) const
{
    const auto *o = dynamic_cast<const TPatientLocation *>(&other);
    return o && locationName_ == o->locationName_ && locationFlag_ == o->locationFlag_ &&
           TGroup::SameAs(other);
}

std::string TPatientLocation::GetCaption() const
{
    return locationName_;
}

int32_t TPatientLocation::ImageIndex() const
{
    return locationFlag_ ? 3 : 39;
}

int32_t TPatientLocation::ItemKind() const
{
    return 10;
}

void TPatientLocation::AssignTo(TPersistent &dest) const
{
    if (auto *d = dynamic_cast<TPatientLocation *>(&dest)) {
        d->SetLocationName(locationName_);
        d->SetLocationFlag(locationFlag_);
    }
    TGroup::AssignTo(dest);
}

std::unique_ptr<TBrowseItem> TMonitorDataGroup::NewOfSameClass() const
{
    return std::make_unique<TMonitorDataGroup>();
}

bool TMonitorDataGroup::SameAs(const TBrowseItem &other) const
{
    const auto *o = dynamic_cast<const TMonitorDataGroup *>(&other);
    return o && dataText_ == o->dataText_ && dataName_ == o->dataName_ &&
           dataDetail_ == o->dataDetail_ && TGroup::SameAs(other);
}

std::string TMonitorDataGroup::GetCaption() const
{
    // An empty detail still gives the brackets: name "N" with no detail shows "N ()".
    return dataName_ + " (" + dataDetail_ + ")";
}

int32_t TMonitorDataGroup::ImageIndex() const
{
    return 24;
}

int32_t TMonitorDataGroup::ItemKind() const
{
    return 5;
}

void TMonitorDataGroup::AssignTo(TPersistent &dest) const
{
    if (auto *d = dynamic_cast<TMonitorDataGroup *>(&dest)) {
        d->SetDataText(dataText_);
        d->SetDataName(dataName_);
        d->SetDataDetail(dataDetail_);
    }
    TGroup::AssignTo(dest);
}

std::unique_ptr<TBrowseItem> TDrugDoseGroup::NewOfSameClass() const
{
    return std::make_unique<TDrugDoseGroup>();
}

std::string TDrugDoseGroup::GetCaption() const
{
    return Title();
}

int32_t TDrugDoseGroup::ImageIndex() const
{
    return 25;
}

int32_t TDrugDoseGroup::ItemKind() const
{
    return 5;
}

namespace browse {

std::string TPatient::RegisteredText() const
{
    // The stored text counts only while the patient is registered; SameAs and AssignTo go through
    // this, so an unregistered source compares and copies as empty.
    return PatientInfo().Registered ? registeredText_ : std::string();
}

std::unique_ptr<TBrowseItem> TPatient::NewOfSameClass() const
{
    return std::make_unique<TPatient>();
}

bool TPatient::SameAs(const TBrowseItem &other) const
{
    const auto *o = dynamic_cast<const TPatient *>(&other);
    return o && captionText_ == o->captionText_ &&
           PatientInfo().RegisteredNumber == o->PatientInfo().RegisteredNumber &&
           patientFlag_ == o->patientFlag_ && RegisteredText() == o->RegisteredText() &&
           TGroup::SameAs(other);
}

std::string TPatient::GetCaption() const
{
    // A set caption text wins over everything; next, OmitPatientText leaves only the display name.
    if (!captionText_.empty())
        return captionText_;
    if (OmitPatientText)
        return DisplayName();
    const std::string registered = RegisteredText();
    const std::string named = DisplayName() + " " + PatientInfo().PatientText;
    // Three blanks part the bracketed registered text from the name.
    if (!registered.empty())
        return TrimControls("[" + registered + "]   " + named);
    return TrimControls(named);
}

int32_t TPatient::ImageIndex() const
{
    // Bit 0 clear gives 1 before anything else is looked at; a registered text gives 3; otherwise
    // registered numbers 1 to 3 pick a pair of images and bit 1 picks the second of the pair.
    // Example: flags 3, number 2, no registered text gives 21.
    if ((imageFlags_ & 1) == 0)
        return 1;
    if (!RegisteredText().empty())
        return 3;
    const bool second = (imageFlags_ & 2) != 0;
    switch (PatientInfo().RegisteredNumber) {
    case 1:
        return second ? 19 : 18;
    case 2:
        return second ? 21 : 20;
    case 3:
        return second ? 23 : 22;
    default:
        return second ? 2 : 1;
    }
}

int32_t TPatient::ItemKind() const
{
    return 7;
}

void TPatient::AssignTo(TPersistent &dest) const
{
    if (auto *d = dynamic_cast<TPatient *>(&dest)) {
        d->SetCaptionText(captionText_);
        d->SetImageFlags(imageFlags_);
        d->SetPatientFlag(patientFlag_);
        // Copies through RegisteredText(), so the destination gets an empty text when this patient
        // is not registered.
        d->SetRegisteredText(RegisteredText());
    }
    TGroup::AssignTo(dest);
}

} // namespace browse

std::unique_ptr<TBrowseItem> TParameterGroup::NewOfSameClass() const
{
    return std::make_unique<TParameterGroup>();
}

int32_t TParameterGroup::ItemKind() const
{
    return 2;
}

std::unique_ptr<TBrowseItem> TCatheter::NewOfSameClass() const
{
    return std::make_unique<TCatheter>();
}

bool TCatheter::SameAs(const TBrowseItem &other) const
{
    const auto *o = dynamic_cast<const TCatheter *>(&other);
    return o && catheterValue_ == o->catheterValue_ && TParameterGroup::SameAs(other);
}

int32_t TCatheter::ImageIndex() const
{
    return 16;
}

void TCatheter::AssignTo(TPersistent &dest) const
{
    if (auto *d = dynamic_cast<TCatheter *>(&dest))
        d->SetCatheterValue(catheterValue_);
    TParameterGroup::AssignTo(dest);
}

// --- parts of files

std::unique_ptr<TBrowseItem> TMicrodialysisData::NewOfSameClass() const
{
    return std::make_unique<TMicrodialysisData>();
}

bool TMicrodialysisData::SameAs(const TBrowseItem &other) const
{
    const auto *o = dynamic_cast<const TMicrodialysisData *>(&other);
    return o && dataValue_ == o->dataValue_ && TPartOfFileVariable::SameAs(other);
}

std::string TMicrodialysisData::GetCaption() const
{
    return ParameterInfo().ParameterName();
}

std::string TMicrodialysisData::GetHint() const
{
    // Stays empty for an unregistered patient unless the item sits below a disc item.
    std::string hint;
    if (PatientInfo().Registered)
        hint = VariableCaption();
    // below a disc item the place in the tree tells more than the patient
    if (const auto *parent = dynamic_cast<const TDiscBrowseItem *>(Parent())) {
        // Replaces any caption set above: key "K" under disc item "D" under "F" gives "K D F";
        // without a grandparent it is "K D".
        hint = ParameterInfo().Key() + " " + parent->GetCaption();
        if (const TBrowseItem *grandparent = parent->Parent())
            hint += " " + grandparent->GetCaption();
    }
    return hint;
}

int32_t TMicrodialysisData::ItemKind() const
{
    return 15;
}

void TMicrodialysisData::AssignTo(TPersistent &dest) const
{
    if (auto *d = dynamic_cast<TMicrodialysisData *>(&dest))
        d->SetDataValue(dataValue_);
    TPartOfFileVariable::AssignTo(dest);
}

std::unique_ptr<TBrowseItem> TKalvexEventSerie::NewOfSameClass() const
{
    return std::make_unique<TKalvexEventSerie>();
}

std::string TKalvexEventSerie::GetCaption() const
{
    return Title();
}

int32_t TKalvexEventSerie::ImageIndex() const
{
    return 9;
}

int32_t TKalvexEventSerie::ItemKind() const
{
    return 3;
}

std::unique_ptr<TBrowseItem> TExternalParameter::NewOfSameClass() const
{
    return std::make_unique<TExternalParameter>();
}

std::string TExternalParameter::GetCaption() const
{
    return ParameterInfo().Key();
}

int32_t TExternalParameter::ItemKind() const
{
    return 12;
}

std::unique_ptr<TBrowseItem> TSavedSeriesInPlot::NewOfSameClass() const
{
    return std::make_unique<TSavedSeriesInPlot>();
}

bool TSavedSeriesInPlot::SameAs(const TBrowseItem &other) const
{
    const auto *o = dynamic_cast<const TSavedSeriesInPlot *>(&other);
    return o && serieFlag_ == o->serieFlag_ && serieValue_ == o->serieValue_ &&
           TPartOfFileVariable::SameAs(other);
}

std::string TSavedSeriesInPlot::GetCaption() const
{
    return Title();
}

int32_t TSavedSeriesInPlot::ItemKind() const
{
    return 13;
}

bool TSavedSeriesInPlot::IsWritableFile() const
{
    // Always false for a series kept inside a saved plot.
    return false;
}

void TSavedSeriesInPlot::AssignTo(TPersistent &dest) const
{
    if (auto *d = dynamic_cast<TSavedSeriesInPlot *>(&dest)) {
        d->SetSerieFlag(serieFlag_);
        d->SetSerieValue(serieValue_);
    }
    TPartOfFileVariable::AssignTo(dest);
}

std::unique_ptr<TBrowseItem> TSavedCommentInPlot::NewOfSameClass() const
{
    return std::make_unique<TSavedCommentInPlot>();
}

std::string TSavedCommentInPlot::GetCaption() const
{
    return Title();
}

int32_t TSavedCommentInPlot::ImageIndex() const
{
    return 17;
}

int32_t TSavedCommentInPlot::ItemKind() const
{
    return 14;
}

bool TSavedCommentInPlot::IsWritableFile() const
{
    return false;
}

// --- files of their own

TSavedPlot::TSavedPlot()
{
    // A file item that is also a group.
    SetIsGroup(true);
}

std::unique_ptr<TBrowseItem> TSavedPlot::NewOfSameClass() const
{
    return std::make_unique<TSavedPlot>();
}

std::string TSavedPlot::GetCaption() const
{
    return FileNameWithoutExtension();
}

int32_t TSavedPlot::ImageIndex() const
{
    return 10;
}

int32_t TSavedPlot::ItemKind() const
{
    return 14;
}

std::unique_ptr<TBrowseItem> TSavedSerie::NewOfSameClass() const
{
    return std::make_unique<TSavedSerie>();
}

bool TSavedSerie::SameAs(const TBrowseItem &other) const
{
    const auto *o = dynamic_cast<const TSavedSerie *>(&other);
    return o && serieFlag_ == o->serieFlag_ && TSingleFileVariable::SameAs(other);
}

std::string TSavedSerie::GetCaption() const
{
    return FileNameWithoutExtension();
}

int32_t TSavedSerie::ImageIndex() const
{
    return 7;
}

int32_t TSavedSerie::ItemKind() const
{
    return 13;
}

bool TSavedSerie::IsWritableFile() const
{
    return ExistsAndIsNotReadOnly(Path() + FileName());
}

void TSavedSerie::AssignTo(TPersistent &dest) const
{
    if (auto *d = dynamic_cast<TSavedSerie *>(&dest))
        d->SetSerieFlag(serieFlag_);
    TSingleFileVariable::AssignTo(dest);
}

std::unique_ptr<TBrowseItem> TSingleEventSerie::NewOfSameClass() const
{
    return std::make_unique<TSingleEventSerie>();
}

std::string TSingleEventSerie::GetCaption() const
{
    // When patient text and display name are both empty the file name without extension is shown;
    // otherwise the resource text for events.
    if (!(PatientInfo().PatientText + DisplayName()).empty())
        return LoadResString(rsEvents);
    return FileNameWithoutExtension();
}

std::string TSingleEventSerie::GetHint() const
{
    return Format(LoadResString(rsEventsFormat), {DisplayName(), PatientInfo().PatientText});
}

int32_t TSingleEventSerie::ImageIndex() const
{
    return 9;
}

int32_t TSingleEventSerie::ItemKind() const
{
    return 3;
}

bool TSingleEventSerie::IsWritableFile() const
{
    return ExistsAndIsNotReadOnly(Path() + FileName());
}

std::unique_ptr<TBrowseItem> TImageFile::NewOfSameClass() const
{
    return std::make_unique<TImageFile>();
}

std::string TImageFile::GetCaption() const
{
    return FileNameWithoutExtension();
}

int32_t TImageFile::ImageIndex() const
{
    return 38;
}

int32_t TImageFile::ItemKind() const
{
    return 17;
}

bool TImageFile::IsWritableFile() const
{
    return ExistsAndIsNotReadOnly(Path() + FileName());
}

std::unique_ptr<TBrowseItem> TDrugDoseVariable::NewOfSameClass() const
{
    return std::make_unique<TDrugDoseVariable>();
}

bool TDrugDoseVariable::SameAs(const TBrowseItem &other) const
{
    const auto *o = dynamic_cast<const TDrugDoseVariable *>(&other);
    return o && doseName_ == o->doseName_ && doseText_ == o->doseText_ &&
           TSingleFileVariable::SameAs(other);
}

std::string TDrugDoseVariable::GetCaption() const
{
    std::string caption = doseName_;
    // Example: name "N" and text "T" give "N (T)"; an empty name with text "T" gives " (T)", which
    // is not empty, so Title() is used only when both are empty.
    if (!doseText_.empty())
        caption += " (" + doseText_ + ")";
    return caption.empty() ? Title() : caption;
}

int32_t TDrugDoseVariable::ImageIndex() const
{
    return 8;
}

int32_t TDrugDoseVariable::ItemKind() const
{
    return 15;
}

void TDrugDoseVariable::AssignTo(TPersistent &dest) const
{
    if (auto *d = dynamic_cast<TDrugDoseVariable *>(&dest)) {
        d->SetDoseName(doseName_);
        d->SetDoseText(doseText_);
    }
    TSingleFileVariable::AssignTo(dest);
}

std::unique_ptr<TBrowseItem> TUnknownFile::NewOfSameClass() const
{
    return std::make_unique<TUnknownFile>();
}

std::string TUnknownFile::GetCaption() const
{
    return FileName();
}

int32_t TUnknownFile::ImageIndex() const
{
    // The image is whatever SetFileImage stored, not a fixed index.
    return fileImage_;
}

int32_t TUnknownFile::ItemKind() const
{
    return 100;
}

void TUnknownFile::AssignTo(TPersistent &dest) const
{
    if (auto *d = dynamic_cast<TUnknownFile *>(&dest))
        d->SetFileImage(fileImage_);
    TSingleFileVariable::AssignTo(dest);
}

std::unique_ptr<TBrowseItem> TRichTextFile::NewOfSameClass() const
{
    return std::make_unique<TRichTextFile>();
}

std::string TRichTextFile::GetCaption() const
{
    return FileNameWithoutExtension();
}

int32_t TRichTextFile::ImageIndex() const
{
    return 17;
}

int32_t TRichTextFile::ItemKind() const
{
    return 16;
}

bool TRichTextFile::IsWritableFile() const
{
    return ExistsAndIsNotReadOnly(Path() + FileName());
}

TVideoVariable::TVideoVariable()
{
    // Each video variable starts with its parameter name taken from the resource text; its caption
    // shows the key, not this name.
    ParameterInfo().SetParameterName(LoadResString(rsVideo));
}

std::unique_ptr<TBrowseItem> TVideoVariable::NewOfSameClass() const
{
    return std::make_unique<TVideoVariable>();
}

bool TVideoVariable::SameAs(const TBrowseItem &other) const
{
    const auto *o = dynamic_cast<const TVideoVariable *>(&other);
    return o && videoText_ == o->videoText_ && TMultipleFileVariable::SameAs(other);
}

std::string TVideoVariable::GetCaption() const
{
    return ParameterInfo().Key();
}

int32_t TVideoVariable::ImageIndex() const
{
    return 12;
}

int32_t TVideoVariable::ItemKind() const
{
    return 4;
}

void TVideoVariable::AssignTo(TPersistent &dest) const
{
    if (auto *d = dynamic_cast<TVideoVariable *>(&dest))
        d->SetVideoText(videoText_);
    TMultipleFileVariable::AssignTo(dest);
}

void InitializeBrowserItems()
{
    // once per program
    static bool done = false;
    // The static flag makes repeat calls return at once; only the first call registers the classes
    // below.
    if (done)
        return;
    done = true;
    RegisterBrowseClass<TVirtualData>("TVirtualData");
    RegisterBrowseClass<TCreatedData>("TCreatedData");
    RegisterBrowseClass<TPastedData>("TPastedData");
    RegisterBrowseClass<TImportedData>("TImportedData");
    RegisterBrowseClass<TDiscBrowseItem>("TDiscBrowseItem");
    RegisterBrowseClass<TVariable>("TVariable");
    RegisterBrowseClass<TSingleFileVariable>("TSingleFileVariable");
    RegisterBrowseClass<TPartOfFileVariable>("TPartOfFileVariable");
    RegisterBrowseClass<TMultipleFileVariable>("TMultipleFileVariable");
    RegisterBrowseClass<TGroup>("TGroup");
    RegisterBrowseClass<TFolder>("TFolder");
    RegisterBrowseClass<TTopFolder>("TTopFolder");
    RegisterBrowseClass<TOnlinePatients>("TOnlinePatients");
    RegisterBrowseClass<TKalvexDataBase>("TKalvexDataBase");
    RegisterBrowseClass<TPatientLocation>("TPatientLocation");
    RegisterBrowseClass<TMonitorDataGroup>("TMonitorDataGroup");
    RegisterBrowseClass<TDrugDoseGroup>("TDrugDoseGroup");
    // Registered as "TPatient", without its namespace.
    RegisterBrowseClass<browse::TPatient>("TPatient");
    RegisterBrowseClass<TParameterGroup>("TParameterGroup");
    RegisterBrowseClass<TCatheter>("TCatheter");
    RegisterBrowseClass<TMicrodialysisData>("TMicrodialysisData");
    RegisterBrowseClass<TKalvexEventSerie>("TKalvexEventSerie");
    RegisterBrowseClass<TExternalParameter>("TExternalParameter");
    RegisterBrowseClass<TSavedSeriesInPlot>("TSavedSeriesInPlot");
    RegisterBrowseClass<TSavedCommentInPlot>("TSavedCommentInPlot");
    RegisterBrowseClass<TSavedPlot>("TSavedPlot");
    RegisterBrowseClass<TSavedSerie>("TSavedSerie");
    RegisterBrowseClass<TSingleEventSerie>("TSingleEventSerie");
    RegisterBrowseClass<TVideoVariable>("TVideoVariable");
    RegisterBrowseClass<TImageFile>("TImageFile");
    RegisterBrowseClass<TDrugDoseVariable>("TDrugDoseVariable");
    RegisterBrowseClass<TUnknownFile>("TUnknownFile");
    RegisterBrowseClass<TRichTextFile>("TRichTextFile");
    RegisterBrowseClass<TCalculatedParameter>("TCalculatedParameter");
}
