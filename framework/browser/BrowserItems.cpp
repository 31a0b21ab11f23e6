/*
 * Implements the base data-browser item, a tree node that owns its children through unique_ptr and
 * keeps both a parent and an owner link, plus patient and parameter information objects made in
 * the constructor. AdoptChild sets both links, while AddChild, used when reading, sets only the
 * owner and also accepts replacement information objects. The destructor frees a whole subtree
 * from an explicit list instead of by recursion, then unhooks the item from its owner's list. Save
 * wraps WriteProperties in a folding of the record type, and kinds are listed through
 * RegisterBrowseClass in a static list that BrowseClasses returns.
 */
#include "framework/browser/BrowserItems.h"

#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiWriter.h"

#include <algorithm>
#include <typeinfo>

bool OmitPatientText = false;

namespace {

std::vector<TBrowseItemClass> &Registry()
{
    // A function-local static is built on first use, so registering from another file's static
    // initialisation still finds a constructed list.
    static std::vector<TBrowseItemClass> registry;
    return registry;
}

} // namespace

TBrowseItem::TBrowseItem()
    : parameterInfo_(std::make_unique<TUniqueParameterInformation>()),
      patientInfo_(std::make_unique<TUniquePatientInformation>())
{
}

TBrowseItem::~TBrowseItem()
{
    // The whole subtree goes with its root, first child first. Each item
    // gives up its children before it is freed, so that a tree read from a
    // file, however deep, is freed in this loop.
    std::vector<std::unique_ptr<TBrowseItem>> pending;
    // Children come back in reverse order, so popping from the back frees the first child first.
    GiveUpChildren(pending);
    while (!pending.empty()) {
        std::unique_ptr<TBrowseItem> item = std::move(pending.back());
        pending.pop_back();
        // GiveUpChildren cleared owner_ on every item in pending, so their destructors skip the
        // sibling search below.
        item->GiveUpChildren(pending);
    }
    // an item freed on its own leaves the list that holds it
    if (owner_) {
        auto &siblings = owner_->children_;
        const auto it = std::find_if(siblings.begin(), siblings.end(),
                                     [this](const auto &c) { return c.get() == this; });
        if (it != siblings.end()) {
            // release comes before erase so that the owner's unique_ptr does not delete this
            // object again while its destructor is running.
            it->release();
            siblings.erase(it);
        }
    }
}

void TBrowseItem::GiveUpChildren(std::vector<std::unique_ptr<TBrowseItem>> &to)
{
    // last first, so that the first child is the next one taken from the end
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        (*it)->owner_ = nullptr;
        (*it)->parent_ = nullptr;
        to.push_back(std::move(*it));
    }
    children_.clear();
}

std::unique_ptr<TBrowseItem> TBrowseItem::NewOfSameClass() const
{
    return std::make_unique<TBrowseItem>();
}

TBrowseItem *TBrowseItem::AdoptChild(std::unique_ptr<TBrowseItem> child)
{
    if (!child)
        return nullptr;
    if (child.get() == this) {
        child.release(); // never its own child, and not freed by it either
        return nullptr;
    }
    TBrowseItem *raw = child.get();
    raw->parent_ = this;
    raw->owner_ = this;
    children_.push_back(std::move(child));
    return raw;
}

std::unique_ptr<TBrowseItem> TBrowseItem::RemoveChild(TBrowseItem *child)
{
    const auto it = std::find_if(children_.begin(), children_.end(),
                                 [child](const auto &c) { return c.get() == child; });
    // A pointer that is not a direct child gives null and leaves the tree unchanged.
    if (it == children_.end())
        return nullptr;
    std::unique_ptr<TBrowseItem> taken = std::move(*it);
    children_.erase(it);
    taken->owner_ = nullptr;
    // AddChild can leave the parent link pointing elsewhere, so it is cleared only when it points
    // here.
    if (taken->parent_ == this)
        taken->parent_ = nullptr;
    return taken;
}

bool TBrowseItem::SameAs(const TBrowseItem &other) const
{
    // Exact class match, so a subclass instance never equals a base instance even with equal
    // fields.
    if (typeid(*this) != typeid(other))
        return false;
    return title_ == other.title_ && isGroup_ == other.isGroup_ && text2_ == other.text2_ &&
           text1_ == other.text1_ && patientInfo_->Equals(*other.patientInfo_) &&
           parameterInfo_->Equals(*other.parameterInfo_) && text3_ == other.text3_;
}

void TBrowseItem::WriteProperties(TLumiWriter &writer) const
{
    patientInfo_->Save(writer);
    parameterInfo_->Save(writer);
}

std::string TBrowseItem::GetCaption() const
{
    return {};
}

std::string TBrowseItem::GetHint() const
{
    return {};
}

bool TBrowseItem::IsWritable() const
{
    return false;
}

bool TBrowseItem::DiskItemQuery1() const
{
    return false;
}

bool TBrowseItem::DiskItemQuery2() const
{
    return false;
}

int32_t TBrowseItem::ImageIndex() const
{
    return 0;
}

int32_t TBrowseItem::ItemKind() const
{
    return 0;
}

bool TBrowseItem::IsWritableFile() const
{
    return false;
}

void TBrowseItem::AssignTo(TPersistent &dest) const
{
    // A destination that is not a browse item falls back to the inherited assignment.
    auto *target = dynamic_cast<TBrowseItem *>(&dest);
    if (!target) {
        TPersistIt::AssignTo(dest);
        return;
    }
    target->SetTitle(title_);
    target->SetIsGroup(isGroup_);
    target->SetText2(text2_);
    target->SetText1(text1_);
    // The information is copied into the destination's own objects, which it keeps owning.
    target->patientInfo_->Assign(*patientInfo_);
    target->parameterInfo_->Assign(*parameterInfo_);
    target->SetText3(text3_);
}

void TBrowseItem::AddChild(std::unique_ptr<TObject> child)
{
    // Any child that matches none of these three types is freed when child goes out of scope.
    if (auto *item = dynamic_cast<TBrowseItem *>(child.get())) {
        child.release();
        if (item == this)
            return; // never its own child, and not freed by it either
        // adopted as read: the parent link stays as it is
        item->owner_ = this;
        children_.emplace_back(item);
        return;
    }
    if (auto *patient = dynamic_cast<TUniquePatientInformation *>(child.get())) {
        child.release();
        // reset frees the information object made by the constructor or by an earlier read.
        patientInfo_.reset(patient);
        return;
    }
    if (auto *parameter = dynamic_cast<TUniqueParameterInformation *>(child.get())) {
        child.release();
        parameterInfo_.reset(parameter);
        return;
    }
}

std::unique_ptr<TObject> TBrowseItem::CreateNew() const
{
    // The reader gets an object of the same kind as this one.
    return NewOfSameClass();
}

void TBrowseItem::ReadTag(int32_t, TLumiReader &reader)
{
    // The base kind has no tagged properties, so every tag is skipped.
    reader.Skip();
}

int32_t TBrowseItem::GetRecordType() const
{
    return -18;
}

void TBrowseItem::Save(TLumiWriter &writer) const
{
    writer.BeginFolding(GetRecordType());
    WriteProperties(writer);
    writer.EndFolding();
}

const std::vector<TBrowseItemClass> &BrowseClasses()
{
    return Registry();
}

void RegisterBrowseClass(TBrowseItemClass itemClass)
{
    // Entries without a Create function are ignored.
    if (itemClass.Create)
        Registry().push_back(std::move(itemClass));
}
