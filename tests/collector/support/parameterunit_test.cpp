/*
 * Checks how parameter labels and units compare, and that the hashed default-unit lookup answers
 * as a plain walk over the same pairs. The first test fixes the comparison rules: labels match
 * without case, units match exactly. The second fills a TDefaultUnits from a pair list plus one
 * added pair. For every label asked, it compares UnitOf with FindDefaultUnit over the same list,
 * and Contains with any_of over SameLabelAndUnit.
 */
#include "collector/support/ParameterUnit.h"

#include "collector/support/Settings.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

TEST(ParameterUnitTest, LabelsCompareWithoutCaseUnitsExactly)
{
    const TParameterUnit hr("HR", "bpm");
    // Each case says whether the label matches HR alone and with its unit: hr/BPM matches the
    // label but not the unit, HR with an empty unit also fails the unit, and HRV or an empty label
    // fail both.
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
    // An empty unit on both sides counts as equal, while the labels still match across case.
    const TParameterUnit noname("Noname", "");
    EXPECT_TRUE(noname.SameLabelAndUnit({"NONAME", ""}));
}

// The hashed list answers what a walk over the pairs with the comparisons
// above answers: the first pair's unit, case folded for A to Z only.
TEST(ParameterUnitTest, DefaultUnitsAnswerAsTheWalkOverThePairs)
{
    // Two labels differ only in case, so the first one's unit must win. The labels with a colon
    // and with an embedded zero byte check that lookups take the whole label, bytes after the
    // colon or the zero included.
    const TParameterUnitList pairs{{"hr", "first"},
                                   {"HR", "second"},
                                   {"\xE9t", "e"},
                                   {"Temp", "\xB0"
                                            "C"},
                                   {"SpO2", ""},
                                   {"", "none"},
                                   {"a:b", "c"},
                                   {std::string("n\0l", 3), "z"}};
    TDefaultUnits units;
    units.Assign(pairs);
    units.Add("RR", "rpm");
    // all holds the same pairs in the same order as units, with Add's pair last, so the walk and
    // the hashed list see one list.
    TParameterUnitList all = pairs;
    all.emplace_back("RR", "rpm");
    // The labels asked are case variants, labels differing only in bytes outside A to Z, prefixes
    // of a:b, the empty label and the absent X.
    const std::string labels[] = {"HR",
                                  "hr",
                                  "Hr",
                                  "\xE9t",
                                  "\xC9T",
                                  "\xE9T",
                                  "TEMP",
                                  "spo2",
                                  "",
                                  "a",
                                  "a:",
                                  "a:b",
                                  std::string("N\0L", 3),
                                  "RR",
                                  "rr",
                                  "X"};
    const std::string unitsAsked[] = {"first",
                                      "second",
                                      "FIRST",
                                      "e",
                                      "\xB0"
                                      "C",
                                      "",
                                      "none",
                                      "c",
                                      "b:c",
                                      "z",
                                      "rpm"};
    for (const std::string &label : labels) {
        std::string walked;
        // walked starts empty each time, so for an absent label UnitOf is compared against the
        // empty result of the walk.
        FindDefaultUnit(all, label, walked);
        EXPECT_EQ(units.UnitOf(label), walked) << label;
        for (const std::string &unit : unitsAsked) {
            const bool found = std::any_of(all.begin(), all.end(), [&](const TParameterUnit &p) {
                return p.SameLabelAndUnit({label, unit});
            });
            EXPECT_EQ(units.Contains(label, unit), found) << label << " / " << unit;
        }
    }
}

} // namespace
