// The unit's start-up: one prototype of each care-event class.
#include "framework/care/CareBrowseItems.h"
#include "framework/care/CareEvents.h"
#include "framework/care/CategorySeries.h"

void InitializeCareEvents(TPrototypeRegistry &registry)
{
    // the first prototype of a record type wins: TSimpleCareEvent answers
    // every event of type 0, and no treatment target is ever read
    registry.Register(std::make_unique<TCareEventSet>());
    registry.Register(std::make_unique<TCategory>());
    registry.Register(std::make_unique<TValueCategory>());
    registry.Register(std::make_unique<TOptionItem>());
    registry.Register(std::make_unique<TCompositeOption>());
    registry.Register(std::make_unique<TSymbolCategoryVisualizer>());
    registry.Register(std::make_unique<TSimpleCareEvent>());
    registry.Register(std::make_unique<TValueCareEvent>());
    registry.Register(std::make_unique<TCustomValueCareEvent>());
    registry.Register(std::make_unique<TTextEvent>());
    registry.Register(std::make_unique<TTextCategoryVisualizer>());
    registry.Register(std::make_unique<TCategorySeries>(nullptr));
    registry.Register(std::make_unique<TCategoryPoint>(0, 0));
    registry.Register(std::make_unique<TCompositeCategoryPoint>(0, 0));
    registry.Register(std::make_unique<TCustomCategoryPoint>(0, 0));
    registry.Register(std::make_unique<TCareEventFile>());
    registry.Register(std::make_unique<TCareEventCategory>());
    registry.Register(std::make_unique<TManualEntries>());
    registry.Register(std::make_unique<TManualEntry>());
    registry.Register(std::make_unique<TTreatmentTarget>());
}
