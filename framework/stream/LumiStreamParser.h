#pragma once

#include "framework/stream/PersistIt.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TLumiReader;
class TLumiWriter;
class TStream;

// Prototypes that make the object for a record type met in a file. The
// first prototype whose record type matches wins; a hit moves it one place
// forward about once per thousand hits (never past a prototype of the same
// record type), so often read classes drift to the front.
class TPrototypeRegistry
{
public:
    // Uniform numbers in [0, 1); the program's random source by default.
    using TRandom = std::function<double()>;

    TPrototypeRegistry();
    void SetRandom(TRandom random);

    // Appends a prototype; the registry owns it from then on. A null
    // prototype is ignored.
    void Register(std::unique_ptr<TObject> prototype);
    // A new object of the first prototype answering RecordType, or null.
    std::unique_ptr<TObject> CreateByRecordType(int32_t recordType);

    std::size_t Count() const { return prototypes_.size(); }
    const TObject *Prototype(std::size_t index) const { return prototypes_.at(index).get(); }
    // Whether a prototype of this class is registered.
    bool Holds(const std::string &className) const;

private:
    std::vector<std::unique_ptr<TObject>> prototypes_;
    TRandom random_;
};

// The program-wide registry the framework's start-up fills.
TPrototypeRegistry &PrototypeRegistry();

// Called with each object created while reading; the handler may replace
// the object.
using TLumiObjectCreatedEvent =
    std::function<void(TObject *sender, std::unique_ptr<TObject> &newObject)>;

// Reads persisted objects back and assembles them as their foldings end: a
// finished object goes to its parent's AddChild, a finished top-level
// object to Results.
//
// The generic reader (Parse, ReadRecord): a record whose type is 0 or less
// is a folding that opens a new object of the prototype registry, which
// becomes the current object; a positive record type is a record of the
// current object (its ReadTag), never a new object, so a point's group 22
// stays a record of its serie. Records no object takes are skipped. A
// folding's end closes the object only at the depth where it was opened:
// a file without checksums reports the end of every group, and a ReadTag
// may open a folding of its own (a help line's 159) and leave it to the
// reader's loop.
class TLumiStreamParser : public TObject, public IPersistIT
{
public:
    TLumiStreamParser();
    ~TLumiStreamParser() override;
    TLumiStreamParser(const TLumiStreamParser &) = delete;
    TLumiStreamParser &operator=(const TLumiStreamParser &) = delete;

    static void RegisterPrototype(std::unique_ptr<TObject> prototype);
    static std::unique_ptr<TObject> CreateByRecordType(int32_t recordType);

    TLumiReader &Reader() { return *reader_; }
    TLumiWriter &Writer() { return *writer_; }
    // The registry new objects come from; null (the default) is the
    // program-wide one. Not owned.
    void SetRegistry(TPrototypeRegistry *registry) { registry_ = registry; }

    // Clears the parser, then reads the whole stream with its own reader;
    // Results then hold the top-level objects in file order. True when no
    // checksum failed. The reader's errors pass to the caller; what was
    // read before stays in Results.
    bool Parse(TStream &stream);
    // One record of a reader that parses with a handler of its own; that
    // reader's folding ends must reach FoldingEnded.
    void ReadRecord(int32_t recordType, TLumiReader &reader);

    // Opens an object whose folding the reader has just entered: it is
    // pushed on the object stack and becomes the current object.
    void PushObject(std::unique_ptr<TObject> object, const TLumiReader &reader);
    void PushObject(std::unique_ptr<TObject> object) { PushObject(std::move(object), *reader_); }
    // Opens an object owned elsewhere whose folding the reader has just
    // entered: what is read inside it goes to it, and when its folding ends
    // it stays with its owner (no parent's AddChild, not in Results).
    void PushBorrowed(TObject &object, const TLumiReader &reader);
    // Drops the current interface, frees the stack and the results.
    void Clear();
    // The reader's folding-end call.
    void FoldingEnded(TLumiReader &sender, uint8_t storedChecksum, bool checksumOK);

    std::size_t Depth() const { return stack_.size(); }
    IPersistIT *CurrentInterface() const { return current_; }
    // The object on top of the stack, or null.
    TObject *CurrentObject() const { return stack_.empty() ? nullptr : stack_.back().Raw; }
    std::vector<std::unique_ptr<TObject>> Results;
    TLumiObjectCreatedEvent OnObjectCreated;
    std::string Description;

    // IPersistIT: record type -1; tag 2019 is the description.
    void AddChild(std::unique_ptr<TObject> child) override;
    void EndRead() override;
    std::unique_ptr<TObject> CreateNew() const override;
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    int32_t GetRecordType() const override;
    void Save(TLumiWriter &writer) const override;

private:
    struct TOpenObject
    {
        // Null for the borrowed object at the bottom.
        std::unique_ptr<TObject> Object;
        TObject *Raw = nullptr;
        // The reader's depth inside the object's folding.
        int Depth = 0;
    };
    TPrototypeRegistry &Registry() const;

    std::unique_ptr<TLumiReader> reader_;
    std::unique_ptr<TLumiWriter> writer_;
    std::vector<TOpenObject> stack_;
    IPersistIT *current_ = nullptr;
    TPrototypeRegistry *registry_ = nullptr;
};
