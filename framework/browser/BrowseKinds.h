#pragma once

#include "framework/browser/BrowserItems.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The kinds of data-browser item. Every kind answers record type -18 and
// saves only its two identities; its own fields live as long as the item
// and are copied by AssignTo (through the setters) and, where they take
// part in equality, compared by SameAs. A kind's SameAs needs the other
// item to be of exactly its class.
//
// Captions, hints and images are what the tree view shows; ItemKind is a
// number per kind that the browser tells kinds apart by.

// Data that has no file of its own.
class TVirtualData : public TBrowseItem
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
};

class TCreatedData : public TVirtualData
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
};

class TPastedData : public TVirtualData
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
};

class TImportedData : public TVirtualData
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
};

// A parameter computed from others. CalcText compares without regard to
// letter case.
class TCalculatedParameter : public TVirtualData
{
public:
    const std::string &CalcText() const { return calcText_; }
    int32_t CalcValue() const { return calcValue_; }
    void SetCalcText(const std::string &value) { calcText_ = value; }
    void SetCalcValue(int32_t value) { calcValue_ = value; }

    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    bool SameAs(const TBrowseItem &other) const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
    void AssignTo(TPersistent &dest) const override;

private:
    std::string calcText_;
    int32_t calcValue_ = 0;
};

// An item with a place on disc: the folder Path, which ends with "/", and
// for a file its FileName within that folder (the file is Path +
// FileName). DisplayName is the name the captions of variables and
// patients begin with. Caption empty, image 0, kind 0.
class TDiscBrowseItem : public TBrowseItem
{
public:
    const std::string &DiscText1() const { return discText1_; }
    const std::string &DisplayName() const { return displayName_; }
    const std::string &DiscText2() const { return discText2_; }
    const std::string &DiscText3() const { return discText3_; }
    const std::string &FileName() const { return fileName_; }
    const std::string &DiscText4() const { return discText4_; }
    const std::string &Path() const { return path_; }
    void SetDiscText1(const std::string &value) { discText1_ = value; }
    void SetDisplayName(const std::string &value) { displayName_ = value; }
    void SetDiscText2(const std::string &value) { discText2_ = value; }
    void SetDiscText3(const std::string &value) { discText3_ = value; }
    void SetFileName(const std::string &value) { fileName_ = value; }
    void SetDiscText4(const std::string &value) { discText4_ = value; }
    void SetPath(const std::string &value) { path_ = value; }

    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    // The seven strings, then the item's own fields and identities.
    bool SameAs(const TBrowseItem &other) const override;
    // The seven strings when Dest is a disc item, then the base fields.
    void AssignTo(TPersistent &dest) const override;

protected:
    // FileName without its extension (from the last "." of the name on).
    std::string FileNameWithoutExtension() const;

private:
    std::string discText1_;
    std::string displayName_;
    std::string discText2_;
    std::string discText3_;
    std::string fileName_;
    std::string discText4_;
    std::string path_;
};

// A measured variable. Caption: DisplayName, the patient (unless
// OmitPatientText), the parameter's key, extra name and place. Hint: the
// caption, after "[Registered Patient n]" for a registered patient.
class TVariable : public TDiscBrowseItem
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    std::string GetCaption() const override;
    std::string GetHint() const override;
    // 7 when writable, else 8.
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;

protected:
    std::string VariableCaption() const;
};

// A variable that is a file of its own; writable while the file exists
// and is not read-only.
class TSingleFileVariable : public TVariable
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
    bool IsWritable() const override;
    bool DiskItemQuery1() const override;
    bool DiskItemQuery2() const override;
};

// A variable that is a part of a file (a vial, a serie in a plot, a care
// event category...).
class TPartOfFileVariable : public TVariable
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
};

// A variable spread over several files. FileNames is copied but takes no
// part in SameAs.
class TMultipleFileVariable : public TVariable
{
public:
    std::vector<std::string> FileNames;

    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
    // Dest's FileNames become a copy of these.
    void AssignTo(TPersistent &dest) const override;
};

// An item with children: the constructor sets IsGroup. Caption empty,
// image 5, kind 1.
class TGroup : public TDiscBrowseItem
{
public:
    TGroup();
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
};

// A folder on disc: the caption is the folder's own name; writable while
// the folder exists and is not read-only.
class TFolder : public TGroup
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    std::string GetCaption() const override;
    int32_t ItemKind() const override;
    bool IsWritable() const override;
    bool DiskItemQuery1() const override;
    bool DiskItemQuery2() const override;
};

class TTopFolder : public TGroup
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    int32_t ItemKind() const override;
};

class TOnlinePatients : public TTopFolder
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    std::string GetCaption() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
};

class TKalvexDataBase : public TTopFolder
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    std::string GetCaption() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
};

class TPatientLocation : public TGroup
{
public:
    bool LocationFlag() const { return locationFlag_; }
    const std::string &LocationName() const { return locationName_; }
    void SetLocationFlag(bool value) { locationFlag_ = value; }
    void SetLocationName(const std::string &value) { locationName_ = value; }

    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    bool SameAs(const TBrowseItem &other) const override;
    std::string GetCaption() const override;
    // 3 with LocationFlag, else 39.
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
    void AssignTo(TPersistent &dest) const override;

private:
    bool locationFlag_ = false;
    std::string locationName_;
};

class TMonitorDataGroup : public TGroup
{
public:
    const std::string &DataName() const { return dataName_; }
    const std::string &DataText() const { return dataText_; }
    const std::string &DataDetail() const { return dataDetail_; }
    void SetDataName(const std::string &value) { dataName_ = value; }
    void SetDataText(const std::string &value) { dataText_ = value; }
    void SetDataDetail(const std::string &value) { dataDetail_ = value; }

    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    bool SameAs(const TBrowseItem &other) const override;
    // DataName (DataDetail).
    std::string GetCaption() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
    void AssignTo(TPersistent &dest) const override;

private:
    std::string dataName_;
    std::string dataText_;
    std::string dataDetail_;
};

class TDrugDoseGroup : public TGroup
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    std::string GetCaption() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
};

namespace browse {

// The browse item of a patient. In a namespace of its own: the collector
// has a patient class of the same name in the same program.
class TPatient : public TGroup
{
public:
    uint8_t PatientFlag() const { return patientFlag_; }
    const std::string &CaptionText() const { return captionText_; }
    // Empty unless the patient is registered.
    std::string RegisteredText() const;
    // Bit 0: a marked image; bit 1: its second form.
    uint8_t ImageFlags() const { return imageFlags_; }
    void SetPatientFlag(uint8_t value) { patientFlag_ = value; }
    void SetCaptionText(const std::string &value) { captionText_ = value; }
    void SetRegisteredText(const std::string &value) { registeredText_ = value; }
    void SetImageFlags(uint8_t value) { imageFlags_ = value; }

    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    // CaptionText, the registered number, PatientFlag and RegisteredText.
    bool SameAs(const TBrowseItem &other) const override;
    // CaptionText when set; else DisplayName alone with OmitPatientText;
    // else "[registered text]   DisplayName PatientText" or
    // "DisplayName PatientText", trimmed.
    std::string GetCaption() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
    void AssignTo(TPersistent &dest) const override;

private:
    uint8_t patientFlag_ = 0;
    std::string captionText_;
    std::string registeredText_;
    uint8_t imageFlags_ = 0;
};

} // namespace browse

class TParameterGroup : public TGroup
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    int32_t ItemKind() const override;
};

class TCatheter : public TParameterGroup
{
public:
    int32_t CatheterValue() const { return catheterValue_; }
    void SetCatheterValue(int32_t value) { catheterValue_ = value; }

    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    bool SameAs(const TBrowseItem &other) const override;
    int32_t ImageIndex() const override;
    void AssignTo(TPersistent &dest) const override;

private:
    int32_t catheterValue_ = 0;
};

// Caption: the parameter name. Hint: the parameter's key with the
// captions of the parent and its parent when the parent is a disc item,
// else the variable caption for a registered patient.
class TMicrodialysisData : public TPartOfFileVariable
{
public:
    int32_t DataValue() const { return dataValue_; }
    void SetDataValue(int32_t value) { dataValue_ = value; }

    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    bool SameAs(const TBrowseItem &other) const override;
    std::string GetCaption() const override;
    std::string GetHint() const override;
    int32_t ItemKind() const override;
    void AssignTo(TPersistent &dest) const override;

private:
    int32_t dataValue_ = 0;
};

class TKalvexEventSerie : public TPartOfFileVariable
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    std::string GetCaption() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
};

class TExternalParameter : public TPartOfFileVariable
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    std::string GetCaption() const override;
    int32_t ItemKind() const override;
};

class TSavedSeriesInPlot : public TPartOfFileVariable
{
public:
    uint8_t SerieFlag() const { return serieFlag_; }
    int32_t SerieValue() const { return serieValue_; }
    void SetSerieFlag(uint8_t value) { serieFlag_ = value; }
    void SetSerieValue(int32_t value) { serieValue_ = value; }

    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    bool SameAs(const TBrowseItem &other) const override;
    std::string GetCaption() const override;
    int32_t ItemKind() const override;
    bool IsWritableFile() const override;
    void AssignTo(TPersistent &dest) const override;

private:
    uint8_t serieFlag_ = 0;
    int32_t serieValue_ = 0;
};

class TSavedCommentInPlot : public TPartOfFileVariable
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    std::string GetCaption() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
    bool IsWritableFile() const override;
};

// A saved plot: a file that holds series, so a group as well.
class TSavedPlot : public TSingleFileVariable
{
public:
    TSavedPlot();
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    std::string GetCaption() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
};

class TSavedSerie : public TSingleFileVariable
{
public:
    uint8_t SerieFlag() const { return serieFlag_; }
    void SetSerieFlag(uint8_t value) { serieFlag_ = value; }

    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    bool SameAs(const TBrowseItem &other) const override;
    std::string GetCaption() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
    bool IsWritableFile() const override;
    void AssignTo(TPersistent &dest) const override;

private:
    uint8_t serieFlag_ = 0;
};

// A file of events: captioned "Events" for a known patient or name, else
// by its file name.
class TSingleEventSerie : public TSingleFileVariable
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    std::string GetCaption() const override;
    std::string GetHint() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
    bool IsWritableFile() const override;
};

class TImageFile : public TSingleFileVariable
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    std::string GetCaption() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
    bool IsWritableFile() const override;
};

// Caption: DoseName, with DoseText in round brackets when set; Title when
// both are empty.
class TDrugDoseVariable : public TSingleFileVariable
{
public:
    const std::string &DoseText() const { return doseText_; }
    const std::string &DoseName() const { return doseName_; }
    void SetDoseText(const std::string &value) { doseText_ = value; }
    void SetDoseName(const std::string &value) { doseName_ = value; }

    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    bool SameAs(const TBrowseItem &other) const override;
    std::string GetCaption() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
    void AssignTo(TPersistent &dest) const override;

private:
    std::string doseText_;
    std::string doseName_;
};

// A file of no known kind, shown with the image FileImage (copied, not
// compared).
class TUnknownFile : public TSingleFileVariable
{
public:
    int32_t FileImage() const { return fileImage_; }
    void SetFileImage(int32_t value) { fileImage_ = value; }

    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    std::string GetCaption() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
    void AssignTo(TPersistent &dest) const override;

private:
    int32_t fileImage_ = 11;
};

class TRichTextFile : public TSingleFileVariable
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    std::string GetCaption() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
    bool IsWritableFile() const override;
};

// A video: the constructor names its parameter "Video" (in the language in
// force), which is the caption.
class TVideoVariable : public TMultipleFileVariable
{
public:
    TVideoVariable();
    const std::string &VideoText() const { return videoText_; }
    void SetVideoText(const std::string &value) { videoText_ = value; }

    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    bool SameAs(const TBrowseItem &other) const override;
    std::string GetCaption() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
    void AssignTo(TPersistent &dest) const override;

private:
    std::string videoText_;
};

// Registers the 34 kinds above in the browser's order; only the first call
// does.
void InitializeBrowserItems();
