/*
 * Implements storing, copying, comparing and drawing for the care-event model. Apart from the
 * treatment target, whose Save writes nothing, each Save writes one folding: BeginFolding with a
 * record type, the object's data, then EndFolding. Nested objects, such as an option's
 * sub-category, a category's event set and visualizer, or a set's events, therefore appear as
 * foldings inside their holder's. Reading goes the other way. ReadTag takes each class's own
 * numbered strings and Booleans and hands any other tag to TPersistIt, while AddChild receives
 * nested objects already built and keeps those of the kinds it wants through TakeAs.
 */
#include "framework/care/CareEvents.h"

#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiWriter.h"

#include <algorithm>
#include <typeinfo>

namespace {

// The object as T, taken out of its owner; null (and the object left where
// it was) when it is not one.
template <class T> std::unique_ptr<T> TakeAs(std::unique_ptr<TObject> &object)
{
    // dynamic_cast both tests the class and gives the pointer as T. When it fails, the caller's
    // pointer still owns the object, so in AddChild the object is freed when the by-value
    // parameter goes out of scope.
    auto *as = dynamic_cast<T *>(object.get());
    if (!as)
        return nullptr;
    // The object is released only once the cast has succeeded. The new owner is built from the
    // cast pointer, which can differ from the TObject address under multiple inheritance, so the
    // object is later deleted through T.
    object.release();
    return std::unique_ptr<T>(as);
}

} // namespace

// --- options

void TAbstractOptionItem::WriteData(TLumiWriter &writer) const
{
    // Written in tag order 2001, then 2002; ReadTag picks them up by tag, so it does not depend on
    // that order.
    writer.WriteString(2001, Text2001);
    writer.WriteString(2002, Text2002);
}

void TAbstractOptionItem::AssignTo(TPersistent &dest) const
{
    if (!dynamic_cast<TAbstractOptionItem *>(&dest))
        AssignError(dest);
}

void TAbstractOptionItem::ReadTag(int32_t tag, TLumiReader &reader)
{
    // Any tag other than these two goes to TPersistIt::ReadTag.
    switch (tag) {
    case 2001:
        Text2001 = reader.ReadString();
        return;
    case 2002:
        Text2002 = reader.ReadString();
        return;
    default:
        TPersistIt::ReadTag(tag, reader);
    }
}

void TAbstractOptionItem::Save(TLumiWriter &writer) const
{
    // asked first: a class without a record type writes nothing
    const int32_t recordType = GetRecordType();
    // The folding brackets WriteData, so the nested foldings a subclass writes there, a
    // sub-category or inner options, are read back as children of this option.
    writer.BeginFolding(recordType);
    WriteData(writer);
    writer.EndFolding();
}

TOptionItem::TOptionItem() = default;
TOptionItem::~TOptionItem() = default;

void TOptionItem::SetSubCategory(TCategory *category)
{
    subCategory_ = category;
    // The owned sub-category is kept only when it is the one being set again; any other value,
    // null included, frees what AddChild adopted. For example, after reading,
    // SetSubCategory(SubCategory()) keeps it, and SetSubCategory(nullptr) frees it.
    if (ownedSubCategory_.get() != category)
        ownedSubCategory_.reset();
}

void TOptionItem::WriteData(TLumiWriter &writer) const
{
    // The sub-category's folding is nested inside the option's folding, where reading hands it to
    // AddChild as the new owned sub-category.
    TAbstractOptionItem::WriteData(writer);
    if (subCategory_)
        subCategory_->Save(writer);
}

void TOptionItem::AddChild(std::unique_ptr<TObject> child)
{
    // A second category read replaces the first, which the assignment frees. Anything that is not
    // a category stays in child and is freed on return.
    if (std::unique_ptr<TCategory> category = TakeAs<TCategory>(child)) {
        subCategory_ = category.get();
        ownedSubCategory_ = std::move(category);
    }
}

std::unique_ptr<TObject> TOptionItem::CreateNew() const
{
    return std::make_unique<TOptionItem>();
}

TCompositeOption::TCompositeOption() = default;

TCompositeOption::~TCompositeOption()
{
    // A nested composite gives up its options before it is freed, so that
    // a nesting read from a file, however deep, is freed in this loop.
    std::vector<std::unique_ptr<TAbstractOptionItem>> pending = std::move(Options);
    while (!pending.empty()) {
        std::unique_ptr<TAbstractOptionItem> option = std::move(pending.back());
        pending.pop_back();
        // Each composite taken off the stack hands its options over to pending. It is then freed
        // at the end of this pass with Options empty, so its own destructor has nothing to walk.
        // Other options are freed directly.
        if (auto *composite = dynamic_cast<TCompositeOption *>(option.get())) {
            for (auto &inner : composite->Options)
                pending.push_back(std::move(inner));
            composite->Options.clear();
        }
    }
}

void TCompositeOption::WriteData(TLumiWriter &writer) const
{
    TAbstractOptionItem::WriteData(writer);
    // Null entries are skipped. The rest are written in list order, which AddChild restores by
    // appending.
    for (const auto &option : Options)
        if (option)
            option->Save(writer);
}

void TCompositeOption::AddChild(std::unique_ptr<TObject> child)
{
    // Parent is set before the option is stored. Anything that is not an option is freed on
    // return.
    if (std::unique_ptr<TAbstractOptionItem> option = TakeAs<TAbstractOptionItem>(child)) {
        option->Parent = this;
        Options.push_back(std::move(option));
    }
}

std::unique_ptr<TObject> TCompositeOption::CreateNew() const
{
    return std::make_unique<TCompositeOption>();
}

// --- visualizers

void TAbstractCategoryVisualizer::WriteData(TLumiWriter &) const {}

void TAbstractCategoryVisualizer::AssignTo(TPersistent &dest) const
{
    // Only the class is checked; no field is copied.
    if (!dynamic_cast<TAbstractCategoryVisualizer *>(&dest))
        AssignError(dest);
}

void TAbstractCategoryVisualizer::Save(TLumiWriter &writer) const
{
    const int32_t recordType = GetRecordType();
    // This is the same folding as for the options; the abstract visualizer's own WriteData adds
    // nothing.
    writer.BeginFolding(recordType);
    WriteData(writer);
    writer.EndFolding();
}

void TDefaultCategoryVisualizer::Draw(int32_t index, TCanvas &canvas, int32_t x, int32_t y, int32_t,
                                      TColor color) const
{
    const std::string text = std::to_string(index);
    canvas.Font.Color = color;
    canvas.Brush.Style = TBrushStyle::bsClear;
    // Half the text extent is taken off both coordinates so the number is centred. For example,
    // index 7 measuring 8 by 14 at (100, 50) is drawn at (96, 43). The arithmetic is done in 64
    // bits before Px.
    const TSize extent = canvas.TextExtent(text);
    canvas.TextOut(Px(int64_t(x) - extent.Width / 2), Px(int64_t(y) - extent.Height / 2), text);
    // The brush is set back to solid afterwards, whatever it was before the call.
    canvas.Brush.Style = TBrushStyle::bsSolid;
}

std::unique_ptr<TObject> TDefaultCategoryVisualizer::CreateNew() const
{
    return std::make_unique<TDefaultCategoryVisualizer>();
}

void TSymbolCategoryVisualizer::Draw(int32_t, TCanvas &canvas, int32_t x, int32_t y, int32_t,
                                     TColor color) const
{
    canvas.Pen.Color = color;
    // Draws a 6 by 6 box around the point with corner ellipses of 9, wider than the box itself. At
    // (20, 30) it spans (17, 27) to (23, 33). Only the pen colour is set; index and size are not
    // used.
    canvas.RoundRect(Px(int64_t(x) - 3), Px(int64_t(y) - 3), Px(int64_t(x) + 3), Px(int64_t(y) + 3),
                     9, 9);
}

std::unique_ptr<TObject> TSymbolCategoryVisualizer::CreateNew() const
{
    return std::make_unique<TSymbolCategoryVisualizer>();
}

void TTextCategoryVisualizer::WriteData(TLumiWriter &writer) const
{
    // One 2014 record is written per text, in list order. ReadTag appends each one, so a text
    // keeps its index through a stream.
    for (const std::string &text : Texts)
        writer.WriteString(2014, text);
}

void TTextCategoryVisualizer::Draw(int32_t index, TCanvas &canvas, int32_t x, int32_t y,
                                   int32_t size, TColor color) const
{
    // Any index outside 0 to Texts.size()-1, negatives included, throws before anything is drawn.
    if (index < 0 || static_cast<std::size_t>(index) >= Texts.size())
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    // a negative size is a cell height; the most negative one has no
    // positive counterpart
    canvas.Font.Size = size == INT32_MIN ? INT32_MAX : -size;
    canvas.Font.Height = 0;
    canvas.Font.Color = color;
    canvas.Brush.Style = TBrushStyle::bsClear;
    // Unlike the default visualizer, no extent is measured and no shift is applied. For example,
    // Size 12 gives Font.Size -12, and Size -12 gives 12.
    canvas.TextOut(x, y, Texts[static_cast<std::size_t>(index)]);
    canvas.Brush.Style = TBrushStyle::bsSolid;
}

void TTextCategoryVisualizer::AssignTo(TPersistent &dest) const
{
    TAbstractCategoryVisualizer::AssignTo(dest);
    // The base check raises for anything that is not a visualizer. For a text visualizer, Texts is
    // replaced, not appended to.
    if (auto *target = dynamic_cast<TTextCategoryVisualizer *>(&dest))
        target->Texts = Texts;
}

void TTextCategoryVisualizer::ReadTag(int32_t tag, TLumiReader &reader)
{
    // Each 2014 record appends, so the list grows in stream order from the empty list that
    // CreateNew gives.
    if (tag == 2014)
        Texts.push_back(reader.ReadString());
    else
        TPersistIt::ReadTag(tag, reader);
}

std::unique_ptr<TObject> TTextCategoryVisualizer::CreateNew() const
{
    return std::make_unique<TTextCategoryVisualizer>();
}

// --- care events

void TAbstractCareEvent::WriteData(TLumiWriter &writer) const
{
    writer.WriteString(2012, Text2012);
    writer.WriteString(2013, Text2013);
}

bool TAbstractCareEvent::SameAs(const TAbstractCareEvent &other) const
{
    // typeid compares the dynamic classes, so a TValueCareEvent never equals a
    // TCustomValueCareEvent, even with equal fields.
    return typeid(*this) == typeid(other) && Text2012 == other.Text2012 &&
           Text2013 == other.Text2013;
}

void TAbstractCareEvent::AssignTo(TPersistent &dest) const
{
    // A destination that is not a care event is left as it is and raises no error, unlike the
    // options and visualizers.
    if (auto *target = dynamic_cast<TAbstractCareEvent *>(&dest)) {
        target->Text2012 = Text2012;
        target->Text2013 = Text2013;
    }
}

void TAbstractCareEvent::ReadTag(int32_t tag, TLumiReader &reader)
{
    switch (tag) {
    case 2012:
        Text2012 = reader.ReadString();
        return;
    case 2013:
        Text2013 = reader.ReadString();
        return;
    default:
        TPersistIt::ReadTag(tag, reader);
    }
}

std::unique_ptr<TObject> TAbstractCareEvent::CreateNew() const
{
    // Both ways of making a new event go through NewOfSameClass, so each subclass has one virtual
    // constructor to override.
    return NewOfSameClass();
}

void TAbstractCareEvent::Save(TLumiWriter &writer) const
{
    const int32_t recordType = GetRecordType();
    writer.BeginFolding(recordType);
    WriteData(writer);
    writer.EndFolding();
}

std::unique_ptr<TAbstractCareEvent> TSimpleCareEvent::NewOfSameClass() const
{
    return std::make_unique<TSimpleCareEvent>();
}

bool TValueCareEvent::SameAs(const TAbstractCareEvent &other) const
{
    // The static_cast holds because the base test has already found the same dynamic class, and &&
    // stops before the cast otherwise.
    return TAbstractCareEvent::SameAs(other) &&
           Value == static_cast<const TValueCareEvent &>(other).Value;
}

std::unique_ptr<TAbstractCareEvent> TValueCareEvent::NewOfSameClass() const
{
    return std::make_unique<TValueCareEvent>();
}

void TValueCareEvent::AssignTo(TPersistent &dest) const
{
    TAbstractCareEvent::AssignTo(dest);
    // Value goes only to another value event; the texts go to any care event.
    if (auto *target = dynamic_cast<TValueCareEvent *>(&dest))
        target->Value = Value;
}

std::unique_ptr<TAbstractCareEvent> TCustomValueCareEvent::NewOfSameClass() const
{
    return std::make_unique<TCustomValueCareEvent>();
}

bool TTextEvent::SameAs(const TAbstractCareEvent &other) const
{
    // As in TValueCareEvent::SameAs, the class is checked before the cast.
    return TAbstractCareEvent::SameAs(other) &&
           EventText == static_cast<const TTextEvent &>(other).EventText;
}

std::unique_ptr<TAbstractCareEvent> TTextEvent::NewOfSameClass() const
{
    return std::make_unique<TTextEvent>();
}

void TTextEvent::AssignTo(TPersistent &dest) const
{
    TAbstractCareEvent::AssignTo(dest);
    if (auto *target = dynamic_cast<TTextEvent *>(&dest))
        target->EventText = EventText;
}

// --- event sets

void TCareEventSet::AssignTo(TPersistent &dest) const
{
    auto *target = dynamic_cast<TCareEventSet *>(&dest);
    if (!target) {
        AssignError(dest);
        return;
    }
    // onto itself: appending while walking its own list would never end
    if (target == this)
        return;
    // Null entries are skipped. Each copy is made by the event's own NewOfSameClass and filled by
    // Assign, so it keeps its class. The target's existing events stay in front, so 2 there plus 3
    // here give 5.
    for (const auto &event : Events) {
        if (!event)
            continue;
        std::unique_ptr<TAbstractCareEvent> copy = event->NewOfSameClass();
        copy->Assign(*event);
        target->Events.push_back(std::move(copy));
    }
}

void TCareEventSet::AddChild(std::unique_ptr<TObject> child)
{
    // Anything that is not a care event is freed on return.
    if (std::unique_ptr<TAbstractCareEvent> event = TakeAs<TAbstractCareEvent>(child))
        Events.push_back(std::move(event));
}

std::unique_ptr<TObject> TCareEventSet::CreateNew() const
{
    return std::make_unique<TCareEventSet>();
}

void TCareEventSet::Save(TLumiWriter &writer) const
{
    // -7 is written directly rather than asked of GetRecordType. Each event's folding is nested
    // inside it, and null events are left out.
    writer.BeginFolding(-7);
    for (const auto &event : Events)
        if (event)
            event->Save(writer);
    writer.EndFolding();
}

// --- treatment targets

bool TTreatmentTarget::SameAs(const TTreatmentTarget &other) const
{
    // Because typeid compares dynamic classes, a subclass never equals a plain target.
    return typeid(*this) == typeid(other) && TargetText == other.TargetText;
}

void TTreatmentTarget::AssignTo(TPersistent &dest) const
{
    if (auto *target = dynamic_cast<TTreatmentTarget *>(&dest))
        target->TargetText = TargetText;
}

void TTreatmentTarget::AddChild(std::unique_ptr<TObject>) {}

void TTreatmentTarget::EndRead() {}

std::unique_ptr<TObject> TTreatmentTarget::CreateNew() const
{
    return std::make_unique<TTreatmentTarget>();
}

void TTreatmentTarget::ReadTag(int32_t, TLumiReader &reader)
{
    // Every tag is skipped, so reading never sets TargetText. Together with the empty Save, this
    // means a target's text does not come back from a stream.
    reader.Skip();
}

void TTreatmentTarget::Save(TLumiWriter &) const {}

// --- categories

TCategory::TCategory(TCareEventSet *eventSet) : eventSet_(eventSet) {}

TCategory::~TCategory() = default;

std::unique_ptr<TCategory> TCategory::NewOfSameClass(TCareEventSet *eventSet) const
{
    // The event set is only referenced; the new category owns nothing.
    return std::make_unique<TCategory>(eventSet);
}

void TCategory::SetEventSet(TCareEventSet *eventSet)
{
    eventSet_ = eventSet;
    // This follows the same rule as the option's sub-category: a set adopted while reading is kept
    // only if it is the one being set again, and otherwise it is freed.
    if (ownedEventSet_.get() != eventSet)
        ownedEventSet_.reset();
}

void TCategory::SetVisualizer(TAbstractCategoryVisualizer *visualizer)
{
    visualizer_ = visualizer;
    // The visualizer follows the same keep-or-free rule as the event set.
    if (ownedVisualizer_.get() != visualizer)
        ownedVisualizer_.reset();
}

void TCategory::WriteData(TLumiWriter &writer) const
{
    // ReadTag reads the strings and the flag back. The nested event set and visualizer foldings
    // come back through AddChild, and the targets' Save adds nothing.
    writer.WriteString(2006, Text2006);
    writer.WriteString(2007, Text2007);
    writer.WriteBool(2009, Flag2009);
    if (eventSet_)
        eventSet_->Save(writer);
    if (visualizer_)
        visualizer_->Save(writer);
    for (const TTreatmentTarget *target : TreatmentTargets)
        if (target)
            target->Save(writer);
}

bool TCategory::SameAs(const TCategory &other) const
{
    // ExtraValue and the visualizer take no part in the comparison.
    if (Text2006 != other.Text2006 || Text2007 != other.Text2007 ||
        MultipleOptions != other.MultipleOptions || Flag2009 != other.Flag2009)
        return false;
    // a category without an event set has no events
    static const std::vector<std::unique_ptr<TAbstractCareEvent>> none;
    const auto &mine = eventSet_ ? eventSet_->Events : none;
    const auto &theirs = other.eventSet_ ? other.eventSet_->Events : none;
    if (mine.size() != theirs.size())
        return false;
    for (std::size_t i = 0; i < mine.size(); ++i) {
        // A null entry matches only a null entry at the same index.
        if (!mine[i] || !theirs[i]) {
            if (mine[i] != theirs[i])
                return false;
        } else if (!mine[i]->SameAs(*theirs[i])) {
            return false;
        }
    }
    // every target finds an equal one, not necessarily its own
    if (TreatmentTargets.size() != other.TreatmentTargets.size())
        return false;
    for (const TTreatmentTarget *target : TreatmentTargets) {
        bool found = false;
        for (auto it = other.TreatmentTargets.rbegin(); it != other.TreatmentTargets.rend(); ++it) {
            // When both are present, SameAs decides; otherwise pointers are compared, so two nulls
            // match. The search starts from the last of theirs and stops at the first match.
            if (target && *it ? target->SameAs(**it) : target == *it) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

std::string TCategory::GetEventText(int32_t index) const
{
    // an option index from a file may name no event of the set
    if (!eventSet_ || index < 0 || static_cast<std::size_t>(index) >= eventSet_->Events.size())
        return {};
    const auto &event = eventSet_->Events[static_cast<std::size_t>(index)];
    // A null event at a valid index also gives empty text.
    return event ? event->Text2013 : std::string();
}

void TCategory::DrawOption(int32_t index, const TOptionSet &options, TCanvas &canvas, int32_t x,
                           int32_t y, int32_t size, TColor color) const
{
    canvas.Pen.Color = color;
    // The dot is drawn first, from (X-1, Y-1) to (X+1, Y+1) in 64-bit arithmetic. It is the only
    // mark drawn when there is no visualizer.
    canvas.Ellipse(Px(int64_t(x) - 1), Px(int64_t(y) - 1), Px(int64_t(x) + 1), Px(int64_t(y) + 1));
    // a category read from a file may have no visualizer: the default
    // visualizer is written but never read back
    if (!visualizer_)
        return;
    if (!MultipleOptions) {
        visualizer_->Draw(index, canvas, x, y, size, color);
        return;
    }
    // With MultipleOptions, Index is not used: every set bit of Options, lowest first, is drawn
    // Size further right. For example, bits 2 and 5 with X 10 and Size 12 draw option 2 at 10 and
    // option 5 at 22.
    int64_t at = x;
    for (int32_t option = 0; option < 256; ++option) {
        if (!options.test(static_cast<std::size_t>(option)))
            continue;
        visualizer_->Draw(option, canvas, Px(at), y, size, color);
        at += size;
    }
}

void TCategory::AssignTo(TPersistent &dest) const
{
    auto *target = dynamic_cast<TCategory *>(&dest);
    if (!target) {
        AssignError(dest);
        // The return after AssignError leaves a destination of another class untouched.
        return;
    }
    target->ExtraValue = ExtraValue;
    target->Text2006 = Text2006;
    target->Text2007 = Text2007;
    target->MultipleOptions = MultipleOptions;
    target->Flag2009 = Flag2009;
}

void TCategory::AddChild(std::unique_ptr<TObject> child)
{
    // Children are checked in this order: event set, visualizer, target. A later event set or
    // visualizer replaces the earlier one, and the assignment frees the one adopted before.
    // Targets accumulate, each appended both as a reference and as an owned object.
    if (std::unique_ptr<TCareEventSet> set = TakeAs<TCareEventSet>(child)) {
        eventSet_ = set.get();
        ownedEventSet_ = std::move(set);
    } else if (std::unique_ptr<TAbstractCategoryVisualizer> visualizer =
                   TakeAs<TAbstractCategoryVisualizer>(child)) {
        visualizer_ = visualizer.get();
        ownedVisualizer_ = std::move(visualizer);
    } else if (std::unique_ptr<TTreatmentTarget> target = TakeAs<TTreatmentTarget>(child)) {
        TreatmentTargets.push_back(target.get());
        ownedTargets_.push_back(std::move(target));
    }
}

std::unique_ptr<TObject> TCategory::CreateNew() const
{
    // The event set is null so that a category being read gets its set from the nested folding
    // through AddChild.
    return NewOfSameClass(nullptr);
}

void TCategory::ReadTag(int32_t tag, TLumiReader &reader)
{
    switch (tag) {
    case 2006:
        Text2006 = reader.ReadString();
        return;
    case 2007:
        Text2007 = reader.ReadString();
        return;
    case 2009:
        // Any nonzero value read counts as true.
        Flag2009 = reader.ReadBool() != 0;
        return;
    default:
        TPersistIt::ReadTag(tag, reader);
    }
}

void TCategory::Save(TLumiWriter &writer) const
{
    const int32_t recordType = GetRecordType();
    writer.BeginFolding(recordType);
    WriteData(writer);
    writer.EndFolding();
}

std::unique_ptr<TCategory> TValueCategory::NewOfSameClass(TCareEventSet *eventSet) const
{
    return std::make_unique<TValueCategory>(eventSet);
}

bool TValueCategory::SameAs(const TCategory &other) const
{
    const auto *o = dynamic_cast<const TValueCategory *>(&other);
    // dynamic_cast, not typeid, so a subclass of TValueCategory also passes this check. The value
    // fields are compared before the base test.
    return o && ValueNumber == o->ValueNumber && ValueText == o->ValueText &&
           TCategory::SameAs(other);
}

void TValueCategory::AssignTo(TPersistent &dest) const
{
    TCategory::AssignTo(dest);
    // The value fields go only to another value category; the base fields go to any category.
    if (auto *target = dynamic_cast<TValueCategory *>(&dest)) {
        target->ValueText = ValueText;
        target->ValueNumber = ValueNumber;
    }
}
