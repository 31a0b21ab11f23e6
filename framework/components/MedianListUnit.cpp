#include "framework/components/MedianListUnit.h"

void TMedianList::FreeItems()
{
    for (auto &item : items)
        item.reset();
    items.clear();
}
