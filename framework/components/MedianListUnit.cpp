/*
 * Frees every owned item first to last, then empties the list.
 */
#include "framework/components/MedianListUnit.h"

void TMedianList::FreeItems()
{
    for (auto &item : items_)
        item.reset();
    items_.clear();
}
