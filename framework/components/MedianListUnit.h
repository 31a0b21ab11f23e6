#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// A list that owns its items, objects of any class, and destroys them,
// first to last, when it is emptied or destroyed.
class TMedianList
{
public:
    TMedianList() = default;
    TMedianList(const TMedianList &) = delete;
    TMedianList &operator=(const TMedianList &) = delete;
    ~TMedianList() { FreeItems(); }

    template <class T> T &Add(std::unique_ptr<T> item)
    {
        T &added = *item;
        items_.emplace_back(item.release(), [](void *p) { delete static_cast<T *>(p); });
        return added;
    }

    std::size_t Count() const { return items_.size(); }
    void *Item(std::size_t index) const { return items_.at(index).get(); }

    // Destroys every item, first to last, then empties the list.
    void FreeItems();

private:
    std::vector<std::unique_ptr<void, void (*)(void *)>> items_;
};
