#pragma once

// The care-event model: a category groups the events that may be recorded
// for one kind of care (its event set), options describe its choices, a
// visualizer draws the mark of an event on a plot, treatment targets are
// attached to it. Every class is a persisted object, stored as one folding
// of its record type and read back through the prototype registry.
//
// Ownership: an event set owns its events and a composite option its
// options. A category refers to its event set, visualizer and treatment
// targets, and an option to its sub-category, without owning what the
// application hands it; what they adopt while being read (AddChild) they
// own and free, also when a later one read replaces it.

#include "framework/stream/LumiStreamParser.h"
#include "framework/stream/PersistIt.h"
#include "framework/utility/Canvas.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TCategory;
class TCompositeOption;

// Option numbers 0..255.
using TOptionSet = std::bitset<256>;

// --- options

// One choice of a category. Record type of its own only in its kinds.
class TAbstractOptionItem : public TPersistIt
{
public:
    // The composite that holds it, or null.
    TCompositeOption *Parent = nullptr;
    std::string Text2002;
    std::string Text2001;

    // Strings 2001 and 2002.
    virtual void WriteData(TLumiWriter &writer) const;
    // Nothing is copied to another option; any other class is an error.
    void AssignTo(TPersistent &dest) const override;
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    // One folding of the record type around WriteData.
    void Save(TLumiWriter &writer) const override;
};

// An option that may lead to a sub-category. Record type -9.
class TOptionItem : public TAbstractOptionItem
{
public:
    TOptionItem();
    ~TOptionItem() override;

    TCategory *SubCategory() const { return subCategory_; }
    // A reference: the option does not free it.
    void SetSubCategory(TCategory *category);

    // The strings, then the sub-category's folding when there is one.
    void WriteData(TLumiWriter &writer) const override;
    // A category read becomes the sub-category, owned by the option.
    void AddChild(std::unique_ptr<TObject> child) override;
    std::unique_ptr<TObject> CreateNew() const override;
    int32_t GetRecordType() const override { return -9; }

private:
    TCategory *subCategory_ = nullptr;
    std::unique_ptr<TCategory> ownedSubCategory_;
};

// Options of their own, in order. Record type -14.
class TCompositeOption : public TAbstractOptionItem
{
public:
    TCompositeOption();
    // Frees the options without recursion, however deep they nest.
    ~TCompositeOption() override;
    TCompositeOption(const TCompositeOption &) = delete;
    TCompositeOption &operator=(const TCompositeOption &) = delete;

    std::vector<std::unique_ptr<TAbstractOptionItem>> Options;

    // The strings, then the folding of each option.
    void WriteData(TLumiWriter &writer) const override;
    // An option is appended, with this composite as its parent.
    void AddChild(std::unique_ptr<TObject> child) override;
    std::unique_ptr<TObject> CreateNew() const override;
    int32_t GetRecordType() const override { return -14; }
};

// --- visualizers

// Draws the mark of an option of a category point.
class TAbstractCategoryVisualizer : public TPersistIt
{
public:
    virtual void WriteData(TLumiWriter &writer) const;
    // The mark of option Index with its centre or corner at (X, Y).
    virtual void Draw(int32_t index, TCanvas &canvas, int32_t x, int32_t y, int32_t size,
                      TColor color) const = 0;
    // Nothing is copied to another visualizer; any other class is an error.
    void AssignTo(TPersistent &dest) const override;
    void Save(TLumiWriter &writer) const override;
};

// The option number, centred on the point. Record type -16; not a
// prototype, so a file's folding of it reads back as nothing.
class TDefaultCategoryVisualizer : public TAbstractCategoryVisualizer
{
public:
    void Draw(int32_t index, TCanvas &canvas, int32_t x, int32_t y, int32_t size,
              TColor color) const override;
    std::unique_ptr<TObject> CreateNew() const override;
    int32_t GetRecordType() const override { return -16; }
};

// A small circle, whatever the option. Record type -15.
class TSymbolCategoryVisualizer : public TAbstractCategoryVisualizer
{
public:
    void Draw(int32_t index, TCanvas &canvas, int32_t x, int32_t y, int32_t size,
              TColor color) const override;
    std::unique_ptr<TObject> CreateNew() const override;
    int32_t GetRecordType() const override { return -15; }
};

// A text per option (record 2014 each), drawn from the point on in a font
// of Size. Record type -12.
class TTextCategoryVisualizer : public TAbstractCategoryVisualizer
{
public:
    std::vector<std::string> Texts;

    void WriteData(TLumiWriter &writer) const override;
    // Raises the list's index error for an Index outside Texts.
    void Draw(int32_t index, TCanvas &canvas, int32_t x, int32_t y, int32_t size,
              TColor color) const override;
    // Texts as a whole into another text visualizer.
    void AssignTo(TPersistent &dest) const override;
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    std::unique_ptr<TObject> CreateNew() const override;
    int32_t GetRecordType() const override { return -12; }
};

// --- care events

// One event that may be recorded. Text2013 is what point hints show.
class TAbstractCareEvent : public TPersistIt
{
public:
    std::string Text2012;
    std::string Text2013;

    // Strings 2012 and 2013.
    virtual void WriteData(TLumiWriter &writer) const;
    // The same class and equal fields.
    virtual bool SameAs(const TAbstractCareEvent &other) const;
    // A new event of the same class, by its plain constructor.
    virtual std::unique_ptr<TAbstractCareEvent> NewOfSameClass() const = 0;

    // The texts into another care event; any other class is left as it is.
    void AssignTo(TPersistent &dest) const override;
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    std::unique_ptr<TObject> CreateNew() const override;
    void Save(TLumiWriter &writer) const override;
};

// Record type 0; the first prototype of that type, so every event of type
// 0 reads back as one.
class TSimpleCareEvent : public TAbstractCareEvent
{
public:
    std::unique_ptr<TAbstractCareEvent> NewOfSameClass() const override;
    int32_t GetRecordType() const override { return 0; }
};

// An event with a value, which no record carries. Record type 0.
class TValueCareEvent : public TAbstractCareEvent
{
public:
    double Value = 0;

    bool SameAs(const TAbstractCareEvent &other) const override;
    std::unique_ptr<TAbstractCareEvent> NewOfSameClass() const override;
    void AssignTo(TPersistent &dest) const override;
    int32_t GetRecordType() const override { return 0; }
};

// Record type -5.
class TCustomValueCareEvent : public TValueCareEvent
{
public:
    std::unique_ptr<TAbstractCareEvent> NewOfSameClass() const override;
    int32_t GetRecordType() const override { return -5; }
};

// An event with a text, which no record carries. Record type 0.
class TTextEvent : public TAbstractCareEvent
{
public:
    std::string EventText;

    bool SameAs(const TAbstractCareEvent &other) const override;
    std::unique_ptr<TAbstractCareEvent> NewOfSameClass() const override;
    void AssignTo(TPersistent &dest) const override;
    int32_t GetRecordType() const override { return 0; }
};

// The events of a category; an event's position is the option index that
// category points store. Record type -7.
class TCareEventSet : public TPersistIt
{
public:
    std::vector<std::unique_ptr<TAbstractCareEvent>> Events;

    // Appends a copy of every event to another set (its own events stay);
    // onto itself nothing changes; any other class is an error.
    void AssignTo(TPersistent &dest) const override;
    // A care event is appended; anything else is freed.
    void AddChild(std::unique_ptr<TObject> child) override;
    std::unique_ptr<TObject> CreateNew() const override;
    int32_t GetRecordType() const override { return -7; }
    // Folding -7 holding the folding of every event.
    void Save(TLumiWriter &writer) const override;
};

// --- treatment targets

// What a treatment aims at. Record type 0 (an event's type comes first, so
// none is read from a file); writes nothing.
class TTreatmentTarget : public TPersistent, public IPersistIT
{
public:
    std::string TargetText;

    // The same class and an equal text.
    virtual bool SameAs(const TTreatmentTarget &other) const;
    // The text into another target; any other class is left as it is.
    void AssignTo(TPersistent &dest) const override;

    void AddChild(std::unique_ptr<TObject> child) override;
    void EndRead() override;
    std::unique_ptr<TObject> CreateNew() const override;
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    int32_t GetRecordType() const override { return 0; }
    void Save(TLumiWriter &writer) const override;
};

// --- categories

// The events that may be recorded for one kind of care. Record type -6.
class TCategory : public TPersistIt
{
public:
    // The event set is referenced when given.
    explicit TCategory(TCareEventSet *eventSet = nullptr);
    ~TCategory() override;
    TCategory(const TCategory &) = delete;
    TCategory &operator=(const TCategory &) = delete;

    // The virtual constructor.
    virtual std::unique_ptr<TCategory> NewOfSameClass(TCareEventSet *eventSet) const;

    int32_t ExtraValue = 0; // copied only
    std::string Text2006;
    std::string Text2007;
    bool MultipleOptions = false; // no record carries it
    bool Flag2009 = false;
    // Referenced; the ones read with the category are also owned by it.
    std::vector<TTreatmentTarget *> TreatmentTargets;

    TCareEventSet *EventSet() const { return eventSet_; }
    // References: the category does not free them.
    void SetEventSet(TCareEventSet *eventSet);
    TAbstractCategoryVisualizer *Visualizer() const { return visualizer_; }
    void SetVisualizer(TAbstractCategoryVisualizer *visualizer);

    // Strings 2006, 2007, Boolean 2009, the event set's and the
    // visualizer's foldings when present, each target's (empty) Save.
    virtual void WriteData(TLumiWriter &writer) const;
    // Equal fields, event sets of events SameAs at each index, and targets
    // that each find an equal one in the other's (of the same count).
    virtual bool SameAs(const TCategory &other) const;
    // The hint text of the event at Index; empty when there is none.
    std::string GetEventText(int32_t index) const;
    // The mark of one category point: a dot at (X, Y), then the option's
    // mark, or with MultipleOptions the mark of every option of Options
    // side by side, Size apart. Without a visualizer only the dot.
    void DrawOption(int32_t index, const TOptionSet &options, TCanvas &canvas, int32_t x, int32_t y,
                    int32_t size, TColor color) const;

    // The fields, not the event set, visualizer or targets; any class
    // but a category is an error.
    void AssignTo(TPersistent &dest) const override;
    // An event set, a visualizer or a target read inside the category; it
    // is owned by the category from then on. Anything else is freed.
    void AddChild(std::unique_ptr<TObject> child) override;
    std::unique_ptr<TObject> CreateNew() const override;
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    int32_t GetRecordType() const override { return -6; }
    void Save(TLumiWriter &writer) const override;

private:
    TCareEventSet *eventSet_ = nullptr;
    TAbstractCategoryVisualizer *visualizer_ = nullptr;
    std::unique_ptr<TCareEventSet> ownedEventSet_;
    std::unique_ptr<TAbstractCategoryVisualizer> ownedVisualizer_;
    std::vector<std::unique_ptr<TTreatmentTarget>> ownedTargets_;
};

// A category with a value text and number, which no record carries.
// Record type -8.
class TValueCategory : public TCategory
{
public:
    using TCategory::TCategory;

    std::string ValueText;
    int32_t ValueNumber = 0;

    std::unique_ptr<TCategory> NewOfSameClass(TCareEventSet *eventSet) const override;
    // Another value category with the same value text and number, then the
    // category's test.
    bool SameAs(const TCategory &other) const override;
    void AssignTo(TPersistent &dest) const override;
    int32_t GetRecordType() const override { return -8; }
};

// Registers the care-event prototypes with the registry, in the unit's
// order. After the points.
void InitializeCareEvents(TPrototypeRegistry &registry);
