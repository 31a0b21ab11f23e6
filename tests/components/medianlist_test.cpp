/*
 * Checks that TMedianList owns items of unrelated types through unique_ptr. It destroys them first
 * to last when it is destroyed or when FreeItems is called. FreeItems leaves the list empty and
 * usable, and Item checks its index.
 */
#include "framework/components/MedianListUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Adds its name to a shared log when destroyed, so the order in which the list frees items can be
// observed.
struct Tracked
{
    Tracked(std::vector<std::string> &log, std::string name) : log(log), name(std::move(name)) {}
    ~Tracked() { log.push_back(name); }
    std::vector<std::string> &log;
    std::string name;
};

// Has no relation to Tracked, showing the list takes items of any type.
struct OtherKind
{
    explicit OtherKind(int &destroyed) : destroyed(destroyed) {}
    ~OtherKind() { ++destroyed; }
    int &destroyed;
};

TEST(MedianListTest, FreesEveryItemFirstToLast)
{
    std::vector<std::string> log;
    int others = 0;
    {
        TMedianList list;
        list.Add(std::make_unique<Tracked>(log, "a"));
        list.Add(std::make_unique<OtherKind>(others));
        Tracked &c = list.Add(std::make_unique<Tracked>(log, "c"));
        EXPECT_EQ(list.Count(), 3u);
        // Add returns a reference to the stored object, so its address equals Item(2).
        EXPECT_EQ(list.Item(2), &c);
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(others, 1);
}

TEST(MedianListTest, FreeItemsEmptiesTheListForReuse)
{
    std::vector<std::string> log;
    TMedianList list;
    list.Add(std::make_unique<Tracked>(log, "x"));
    list.FreeItems();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(log, std::vector<std::string>{"x"});
    list.Add(std::make_unique<Tracked>(log, "y"));
    EXPECT_EQ(list.Count(), 1u);
    // After refilling, Count is 1, so index 1 is past the end and throws.
    EXPECT_THROW(list.Item(1), std::out_of_range);
}

} // namespace
