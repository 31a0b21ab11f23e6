/*
 * Gives four browse item classes their fixed answers. Each NewOfSameClass builds a default object
 * of its own class, so a copy made through it keeps the concrete type. Captions, image indexes,
 * item kinds and record types are constants that do not depend on the item's state. The two groups
 * share caption, image index and kind, as do the category and the entry, so within each pair only
 * the class and the record type tell them apart.
 */
#include "framework/care/CareBrowseItems.h"

std::unique_ptr<TBrowseItem> TCareEventFile::NewOfSameClass() const
{
    return std::make_unique<TCareEventFile>();
}

std::string TCareEventFile::GetCaption() const
{
    return "Care";
}

int32_t TCareEventFile::ImageIndex() const
{
    return 41;
}

int32_t TCareEventFile::ItemKind() const
{
    return 10;
}

int32_t TCareEventFile::GetRecordType() const
{
    return -20;
}

std::unique_ptr<TBrowseItem> TCareEventCategory::NewOfSameClass() const
{
    return std::make_unique<TCareEventCategory>();
}

std::string TCareEventCategory::GetCaption() const
{
    return "Kategori XXX";
}

int32_t TCareEventCategory::ImageIndex() const
{
    return 8;
}

int32_t TCareEventCategory::ItemKind() const
{
    return 1;
}

int32_t TCareEventCategory::GetRecordType() const
{
    return -19;
}

void TCareEventCategory::AssignTo(TPersistent &dest) const
{
    // The base copy runs first; CategoryValue follows only when the destination is itself a
    // category item, and any other destination gets just what the base copy gives it.
    TPartOfFileVariable::AssignTo(dest);
    if (auto *target = dynamic_cast<TCareEventCategory *>(&dest))
        target->SetCategoryValue(categoryValue_);
}

std::unique_ptr<TBrowseItem> TManualEntries::NewOfSameClass() const
{
    return std::make_unique<TManualEntries>();
}

std::string TManualEntries::GetCaption() const
{
    return "Care";
}

int32_t TManualEntries::ImageIndex() const
{
    return 41;
}

int32_t TManualEntries::ItemKind() const
{
    return 10;
}

int32_t TManualEntries::GetRecordType() const
{
    return -22;
}

std::unique_ptr<TBrowseItem> TManualEntry::NewOfSameClass() const
{
    return std::make_unique<TManualEntry>();
}

std::string TManualEntry::GetCaption() const
{
    return "Inmatning X";
}

int32_t TManualEntry::ImageIndex() const
{
    return 8;
}

int32_t TManualEntry::ItemKind() const
{
    return 1;
}

int32_t TManualEntry::GetRecordType() const
{
    return -21;
}
