/*
 * Builds object trees from a record stream: a registry of prototypes creates an object for each
 * record type of zero or below, and TLumiStreamParser keeps a stack of open objects while
 * TLumiReader parses. ReadRecord opens a folding for each new object and pushes the object with
 * the reader's depth. Positive record types are tags handed to the top object's ReadTag. When the
 * reader ends a folding, FoldingEnded finishes the top object and gives it to the object below
 * through AddChild, or to Results at the bottom. The parser also acts as a persistable object of
 * record type -1.
 */
#include "framework/stream/LumiStreamParser.h"

#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiWriter.h"
#include "framework/utility/Random.h"

TPrototypeRegistry::TPrototypeRegistry() : random_(RandomDouble) {}

void TPrototypeRegistry::SetRandom(TRandom random)
{
    // An empty function restores the default, so random_ is never empty.
    random_ = random ? std::move(random) : TRandom(RandomDouble);
}

void TPrototypeRegistry::Register(std::unique_ptr<TObject> prototype)
{
    if (prototype)
        prototypes_.push_back(std::move(prototype));
}

// A linear search; on a hit, when random_() exceeds 0.999, the prototype moves one place forward,
// so often-requested types drift toward the front.
std::unique_ptr<TObject> TPrototypeRegistry::CreateByRecordType(int32_t recordType)
{
    for (std::size_t i = 0; i < prototypes_.size(); ++i) {
        IPersistIT *persist = AsPersistIT(prototypes_[i].get());
        if (!persist || persist->GetRecordType() != recordType)
            continue;
        std::unique_ptr<TObject> result = persist->CreateNew();
        if (i > 0 && random_() > 0.999)
            std::swap(prototypes_[i], prototypes_[i - 1]);
        return result;
    }
    return nullptr;
}

bool TPrototypeRegistry::Holds(const std::string &className) const
{
    for (const auto &p : prototypes_)
        if (p->ClassName() == className)
            return true;
    return false;
}

TPrototypeRegistry &PrototypeRegistry()
{
    // Created on first use and used by every parser that has no registry of its own.
    static TPrototypeRegistry registry;
    return registry;
}

TLumiStreamParser::TLumiStreamParser()
    : reader_(std::make_unique<TLumiReader>()), writer_(std::make_unique<TLumiWriter>())
{
    writer_->SetUseChecksum(true);
    reader_->SetOnFoldingEnd(
        [this](TLumiReader &sender, uint8_t stored, bool ok) { FoldingEnded(sender, stored, ok); });
}

TLumiStreamParser::~TLumiStreamParser()
{
    Clear();
}

void TLumiStreamParser::RegisterPrototype(std::unique_ptr<TObject> prototype)
{
    // This and the static creation below go to the shared registry even when a parser has its own;
    // ReadRecord goes through Registry() instead.
    PrototypeRegistry().Register(std::move(prototype));
}

std::unique_ptr<TObject> TLumiStreamParser::CreateByRecordType(int32_t recordType)
{
    return PrototypeRegistry().CreateByRecordType(recordType);
}

TPrototypeRegistry &TLumiStreamParser::Registry() const
{
    return registry_ ? *registry_ : PrototypeRegistry();
}

bool TLumiStreamParser::Parse(TStream &stream)
{
    Clear();
    return reader_->Parse(stream,
                          [this](int32_t type, TLumiReader &reader) { ReadRecord(type, reader); });
}

void TLumiStreamParser::ReadRecord(int32_t recordType, TLumiReader &reader)
{
    // Positive types are tags of the open object; with no open object the value is skipped.
    if (recordType > 0) {
        if (current_)
            current_->ReadTag(recordType, reader);
        else
            reader.Skip();
        return;
    }
    std::unique_ptr<TObject> object = Registry().CreateByRecordType(recordType);
    // OnObjectCreated sees each created object before its folding is read.
    if (object && OnObjectCreated)
        OnObjectCreated(this, object);
    if (!object) {
        // no class reads it: the folding is passed over whole
        reader.Skip();
        return;
    }
    // asked before the folding is entered, so that a refused object leaves
    // the stream where it was
    if (!AsPersistIT(object.get()))
        throw Exception("Exception:Could not get Interface. daiu873");
    // PushObject records the reader's depth after this folding has opened, which FoldingEnded
    // later compares against.
    reader.BeginFolding(recordType);
    reader.SetCurrentObject(object.get());
    PushObject(std::move(object), reader);
}

void TLumiStreamParser::PushObject(std::unique_ptr<TObject> object, const TLumiReader &reader)
{
    if (!object)
        return;
    IPersistIT *persist = AsPersistIT(object.get());
    if (!persist)
        throw Exception("Exception:Could not get Interface. daiu873");
    current_ = persist;
    TObject *raw = object.get();
    stack_.push_back(TOpenObject{std::move(object), raw, reader.Depth()});
}

void TLumiStreamParser::PushBorrowed(TObject &object, const TLumiReader &reader)
{
    IPersistIT *persist = AsPersistIT(&object);
    if (!persist)
        throw Exception("Exception:Could not get Interface. daiu873");
    current_ = persist;
    // A borrowed object has no owning pointer, so FoldingEnded never passes it to a parent or to
    // Results.
    stack_.push_back(TOpenObject{nullptr, &object, reader.Depth()});
}

void TLumiStreamParser::Clear()
{
    current_ = nullptr;
    // Popping destroys owned objects; borrowed ones stay with their owners.
    while (!stack_.empty())
        stack_.pop_back();
    Results.clear();
}

void TLumiStreamParser::FoldingEnded(TLumiReader &sender, uint8_t, bool)
{
    if (stack_.empty()) {
        current_ = nullptr;
        return;
    }
    // a folding or group inside the current object's own folding
    if (sender.Depth() >= stack_.back().Depth)
        return;
    // Reached only when the depth has fallen below the object's own: for an object opened at depth
    // 2, an inner group closing leaves depth 2 and returns above, while its own folding closing
    // leaves depth 1 and lands here.
    if (current_)
        current_->EndRead();
    std::unique_ptr<TObject> finished = std::move(stack_.back().Object);
    stack_.pop_back();
    if (!stack_.empty()) {
        current_ = AsPersistIT(stack_.back().Raw);
        if (!current_)
            throw Exception("Exception:Could not get Interface. daiu873");
        // a borrowed object stays with its owner
        if (finished)
            current_->AddChild(std::move(finished));
    } else {
        if (finished)
            Results.push_back(std::move(finished));
        current_ = nullptr;
    }
}

void TLumiStreamParser::AddChild(std::unique_ptr<TObject>) {}

void TLumiStreamParser::EndRead() {}

std::unique_ptr<TObject> TLumiStreamParser::CreateNew() const
{
    return std::make_unique<TLumiStreamParser>();
}

void TLumiStreamParser::ReadTag(int32_t tag, TLumiReader &reader)
{
    // Tag 2019 is read into Description; every other tag is skipped.
    if (tag == 2019)
        reader.ReadString(Description);
    else
        reader.Skip();
}

int32_t TLumiStreamParser::GetRecordType() const
{
    // A registered prototype of this class would make record type -1 create a new parser.
    return -1;
}

void TLumiStreamParser::Save(TLumiWriter &) const {}
