/*
 * Neutral defaults for persisted objects: children are discarded, unknown tags are skipped so the
 * reader stays on the next record, and asking for a record type raises.
 */
#include "framework/stream/PersistIt.h"

#include "framework/stream/LumiReader.h"

void TPersistIt::AddChild(std::unique_ptr<TObject>) {}

void TPersistIt::EndRead() {}

std::unique_ptr<TObject> TPersistIt::CreateNew() const
{
    return nullptr;
}

void TPersistIt::ReadTag(int32_t, TLumiReader &reader)
{
    reader.Skip();
}

int32_t TPersistIt::GetRecordType() const
{
    throw Exception("Exception:RecordType not implemented for this class. jhdsa783241");
}

void TPersistIt::Save(TLumiWriter &) const {}
