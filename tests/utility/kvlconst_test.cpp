/*
 * Checks the registry path strings filled in before main(), how SetUpKVLConst builds the
 * application path from a title, and how ClearKVLConst empties both.
 */
#include "framework/utility/KVLConst.h"

#include <gtest/gtest.h>

namespace {

TEST(KVLConst, IsSetUpBeforeMainWithTheProgramsDefaultTitle)
{
    EXPECT_EQ(KVLRegistryRoot, "\\SOFTWARE\\Orvelund\\");
    // Before main() no title was set: the program file's name stands in.
    EXPECT_EQ(KVLApplicationRegistryPath, "\\SOFTWARE\\Orvelund\\utility_tests");
}

TEST(KVLConst, TakesTheTitleAsItStandsWhenSetUp)
{
    // Restored at the end so later tests still see the start-up values.
    const std::string root = KVLRegistryRoot;
    const std::string path = KVLApplicationRegistryPath;

    SetUpKVLConst("Quorvitane Data Input Module");
    EXPECT_EQ(KVLApplicationRegistryPath, "\\SOFTWARE\\Orvelund\\Quorvitane Data Input Module");
    SetUpKVLConst("");
    EXPECT_EQ(KVLApplicationRegistryPath, KVLRegistryRoot);
    ClearKVLConst();
    EXPECT_TRUE(KVLRegistryRoot.empty());
    EXPECT_TRUE(KVLApplicationRegistryPath.empty());

    KVLRegistryRoot = root;
    KVLApplicationRegistryPath = path;
}

} // namespace
