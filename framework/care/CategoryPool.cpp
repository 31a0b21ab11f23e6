/*
 * Creates the category pool, seeding its visualizer list with one default visualizer.
 */
#include "framework/care/CategoryPool.h"

#include "framework/care/CareEvents.h"

TCategoryPool::TCategoryPool(QObject *owner) : QObject(owner)
{
    Visualizers.push_back(std::make_unique<TDefaultCategoryVisualizer>());
}

TCategoryPool::~TCategoryPool() = default;
