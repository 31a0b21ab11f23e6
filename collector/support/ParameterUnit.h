#pragma once

#include <string>
#include <vector>

// A label and the unit its values are given in; the default-unit list is
// made of them.
class TParameterUnit
{
public:
    TParameterUnit() = default;
    TParameterUnit(std::string label, std::string unit);

    // The label equals `label`, ignoring case.
    bool SameLabel(const std::string &label) const;
    // Labels equal ignoring case, units equal exactly.
    bool SameLabelAndUnit(const TParameterUnit &other) const;

    std::string Label;
    std::string Unit;
};

using TParameterUnitList = std::vector<TParameterUnit>;

// Text comparison ignoring the case of the letters A to Z only.
bool SameText(const std::string &a, const std::string &b);
