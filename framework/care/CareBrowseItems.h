#pragma once

// The data-browser items of care-event content: a file of care events with
// its categories, and a group of manual entries with its entries. Unlike
// the browse kinds they answer record types of their own and are
// prototypes, so that a stream holding their foldings makes them again;
// they are not browse classes.

#include "framework/browser/BrowseKinds.h"

#include <cstdint>
#include <memory>
#include <string>

// Record type -20.
class TCareEventFile : public TGroup
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    // "Care".
    std::string GetCaption() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
    int32_t GetRecordType() const override;
};

// One category of a care-event file. Record type -19.
class TCareEventCategory : public TPartOfFileVariable
{
public:
    int32_t CategoryValue() const { return categoryValue_; }
    void SetCategoryValue(int32_t value) { categoryValue_ = value; }

    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    // "Kategori XXX", whatever the item holds.
    std::string GetCaption() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
    int32_t GetRecordType() const override;
    // The disc item's copy, then CategoryValue into another category item.
    void AssignTo(TPersistent &dest) const override;

private:
    int32_t categoryValue_ = 0;
};

// Record type -22.
class TManualEntries : public TGroup
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    // "Care".
    std::string GetCaption() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
    int32_t GetRecordType() const override;
};

// Record type -21.
class TManualEntry : public TPartOfFileVariable
{
public:
    std::unique_ptr<TBrowseItem> NewOfSameClass() const override;
    // "Inmatning X", whatever the item holds.
    std::string GetCaption() const override;
    int32_t ImageIndex() const override;
    int32_t ItemKind() const override;
    int32_t GetRecordType() const override;
};
