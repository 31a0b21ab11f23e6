#pragma once

#include "framework/stream/Identity.h"
#include "framework/stream/PersistIt.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A node of the data browser's tree. An item owns its children; the
// parent link is set when an item is made as a child. Record type -18.
class TBrowseItem : public TPersistIt
{
public:
    TBrowseItem();
    ~TBrowseItem() override;
    TBrowseItem(const TBrowseItem &) = delete;
    TBrowseItem &operator=(const TBrowseItem &) = delete;

    // A new item of the class, owned by Parent (appended to its children);
    // the returned pointer stays valid while Parent keeps it.
    template <class T> static T *CreateChild(TBrowseItem &parent)
    {
        auto item = std::make_unique<T>();
        T *raw = item.get();
        parent.AdoptChild(std::move(item));
        return raw;
    }
    // The class's virtual constructor without a parent.
    virtual std::unique_ptr<TBrowseItem> NewOfSameClass() const;

    const std::string &Text1() const { return text1_; }
    const std::string &Text2() const { return text2_; }
    const std::string &Title() const { return title_; }
    bool IsGroup() const { return isGroup_; }
    const std::string &Text3() const { return text3_; }
    void SetText1(const std::string &value) { text1_ = value; }
    void SetText2(const std::string &value) { text2_ = value; }
    void SetTitle(const std::string &value) { title_ = value; }
    void SetIsGroup(bool value) { isGroup_ = value; }
    void SetText3(const std::string &value) { text3_ = value; }

    TBrowseItem *Parent() const { return parent_; }
    TUniqueParameterInformation &ParameterInfo() { return *parameterInfo_; }
    const TUniqueParameterInformation &ParameterInfo() const { return *parameterInfo_; }
    TUniquePatientInformation &PatientInfo() { return *patientInfo_; }
    const TUniquePatientInformation &PatientInfo() const { return *patientInfo_; }

    std::size_t ChildCount() const { return children_.size(); }
    TBrowseItem *Child(std::size_t index) const { return children_.at(index).get(); }
    // Makes Child the last child of this item, as its parent.
    TBrowseItem *AdoptChild(std::unique_ptr<TBrowseItem> child);
    // Takes a child out of the list; the caller owns it, it has no parent.
    std::unique_ptr<TBrowseItem> RemoveChild(TBrowseItem *child);

    // Same class, then equal fields and identities.
    virtual bool SameAs(const TBrowseItem &other) const;
    // The patient identity, then the parameter identity.
    virtual void WriteProperties(TLumiWriter &writer) const;
    virtual std::string GetCaption() const;
    virtual std::string GetHint() const;
    virtual bool IsWritable() const;
    virtual bool DiskItemQuery1() const;
    virtual bool DiskItemQuery2() const;
    virtual int32_t ImageIndex() const;
    virtual int32_t ItemKind() const;
    virtual bool IsWritableFile() const;

    void AssignTo(TPersistent &dest) const override;
    // Children are appended (their parent link stays as it is); identities
    // replace the item's own; anything else is dropped.
    void AddChild(std::unique_ptr<TObject> child) override;
    std::unique_ptr<TObject> CreateNew() const override;
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    int32_t GetRecordType() const override;
    // One folding of the record type around WriteProperties; no children.
    void Save(TLumiWriter &writer) const override;

private:
    // Moves the children to the end of `to`, the first child last; they
    // are then nobody's children.
    void GiveUpChildren(std::vector<std::unique_ptr<TBrowseItem>> &to);

    std::string text1_;
    std::string text2_;
    std::string title_;
    TBrowseItem *parent_ = nullptr;
    // the item whose children list holds this one (adopted children have
    // no parent link but an owner all the same)
    TBrowseItem *owner_ = nullptr;
    bool isGroup_ = false;
    std::string text3_;
    std::unique_ptr<TUniqueParameterInformation> parameterInfo_;
    std::unique_ptr<TUniquePatientInformation> patientInfo_;
    std::vector<std::unique_ptr<TBrowseItem>> children_;
};

// A browse class: its name and its virtual constructor.
struct TBrowseItemClass
{
    std::string Name;
    std::function<std::unique_ptr<TBrowseItem>()> Create;
};

// Shortens the captions of variables and patients; set by the application.
extern bool OmitPatientText;

// The registry of browse classes, in registration order.
const std::vector<TBrowseItemClass> &BrowseClasses();
void RegisterBrowseClass(TBrowseItemClass itemClass);
template <class T> void RegisterBrowseClass(const std::string &name)
{
    RegisterBrowseClass(TBrowseItemClass{name, [] { return std::make_unique<T>(); }});
}
