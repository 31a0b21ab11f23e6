#pragma once

#include "framework/stream/PersistIt.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TLumiReader;
class TLumiWriter;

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

// Assembles nested persisted objects as their foldings end: a finished
// object goes to its parent's AddChild, a finished top-level object to
// Results.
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

    // Opens an object whose folding the reader has just entered: it is
    // pushed on the object stack and becomes the current object.
    void PushObject(std::unique_ptr<TObject> object);
    // Drops the current interface, frees the stack and the results.
    void Clear();
    // The reader's folding-end call.
    void FoldingEnded(TLumiReader &sender, uint8_t storedChecksum, bool checksumOK);

    std::size_t Depth() const { return stack_.size(); }
    IPersistIT *CurrentInterface() const { return current_; }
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
    std::unique_ptr<TLumiReader> reader_;
    std::unique_ptr<TLumiWriter> writer_;
    std::vector<std::unique_ptr<TObject>> stack_;
    IPersistIT *current_ = nullptr;
};
