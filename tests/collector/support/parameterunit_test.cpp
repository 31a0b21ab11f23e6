#include "collector/support/ParameterUnit.h"

#include <gtest/gtest.h>

namespace {

TEST(ParameterUnitTest, LabelsCompareWithoutCaseUnitsExactly)
{
    const TParameterUnit hr("HR", "bpm");
    struct Case
    {
        TParameterUnit other;
        bool sameLabel, sameLabelAndUnit;
    } cases[] = {
        {{"HR", "bpm"}, true, true}, {{"hr", "bpm"}, true, true},    {{"hr", "BPM"}, true, false},
        {{"HR", ""}, true, false},   {{"HRV", "bpm"}, false, false}, {{"", "bpm"}, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(hr.SameLabel(c.other.Label), c.sameLabel) << c.other.Label;
        EXPECT_EQ(hr.SameLabelAndUnit(c.other), c.sameLabelAndUnit)
            << c.other.Label << "/" << c.other.Unit;
    }
    const TParameterUnit noname("Noname", "");
    EXPECT_TRUE(noname.SameLabelAndUnit({"NONAME", ""}));
}

} // namespace
