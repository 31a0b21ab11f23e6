#pragma once

#include "framework/utility/Persistent.h"

#include <cstdint>
#include <memory>

class TLumiReader;
class TLumiWriter;

// The interface of every object stored in a save file. Objects live by
// ownership (lists, parents); the interface counts no references. An
// object "answers" the interface when dynamic_cast finds it.
class IPersistIT
{
public:
    virtual ~IPersistIT() = default;
    // Takes ownership of a child read inside this object's folding.
    virtual void AddChild(std::unique_ptr<TObject> child) = 0;
    // This object's folding has been read completely.
    virtual void EndRead() = 0;
    // A new, empty object of the implementing class (null when the class
    // makes none).
    virtual std::unique_ptr<TObject> CreateNew() const = 0;
    // Reads one tagged record; the record must be consumed whole.
    virtual void ReadTag(int32_t tag, TLumiReader &reader) = 0;
    virtual int32_t GetRecordType() const = 0;
    virtual void Save(TLumiWriter &writer) const = 0;
};

// Base of persisted objects, with neutral defaults: unknown tags are
// skipped, children are not kept (they are freed), nothing is written.
class TPersistIt : public TPersistent, public IPersistIT
{
public:
    void AddChild(std::unique_ptr<TObject> child) override;
    void EndRead() override;
    std::unique_ptr<TObject> CreateNew() const override;
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    // Raises: every class that is stored must name its record type.
    int32_t GetRecordType() const override;
    void Save(TLumiWriter &writer) const override;
};

// The object as IPersistIT, or null.
inline IPersistIT *AsPersistIT(TObject *object)
{
    return dynamic_cast<IPersistIT *>(object);
}
