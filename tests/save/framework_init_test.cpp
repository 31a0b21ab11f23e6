/*
 * Checks that framework initialisation fills the prototype registry, the browse and serie class
 * lists and some global settings in a fixed order, and that running it again adds nothing.
 */
#include "framework/browser/BrowserItems.h"
#include "framework/plot/Series.h"
#include "framework/save/FrameworkInit.h"
#include "framework/stream/LumiStreamParser.h"
#include "framework/utility/DateTime.h"
#include "framework/utility/KVLObjGr.h"
#include "framework/utility/Screen.h"

#include <gtest/gtest.h>

// The test entry point has run the initialisation already.
TEST(FrameworkInit, FillsTheRegistriesInUnitOrder)
{
    const TPrototypeRegistry &registry = PrototypeRegistry();
    // The assert stops the test before indexes 0 and 1 are read from a registry that is too short.
    ASSERT_GE(registry.Count(), 3u);
    EXPECT_EQ(registry.Prototype(0)->ClassName(), "TUniquePatientInformation");
    EXPECT_EQ(registry.Prototype(1)->ClassName(), "TUniqueParameterInformation");
    EXPECT_TRUE(registry.Holds("TXYPoint"));
    EXPECT_EQ(AxisFontName, "Arial");
    EXPECT_EQ(TwoDigitYearCenturyWindow(), 50);
    EXPECT_GT(ScreenPixelsPerInch(), 0);
    // If the size differs the test stops, so the first and last names are only checked on a list
    // of the expected length.
    ASSERT_EQ(BrowseClasses().size(), 34u);
    EXPECT_EQ(BrowseClasses().front().Name, "TVirtualData");
    EXPECT_EQ(BrowseClasses().back().Name, "TCalculatedParameter");
    ASSERT_EQ(SerieClasses().size(), 9u);
    EXPECT_EQ(SerieClasses().front().Name, "TSerie");
    EXPECT_EQ(SerieClasses().back().Name, "TPelloraDataSeries");

    // a second call changes nothing
    const std::size_t count = registry.Count();
    // The count is taken first, so a second registering pass would show up as growth.
    InitializeFramework();
    EXPECT_EQ(registry.Count(), count);
    EXPECT_EQ(SerieClasses().size(), 9u);
}
