#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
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

// The default-unit list read at start-up, with the parse's two questions
// answered by hashed look-ups that compare as the pairs do.
class TDefaultUnits
{
public:
    void Assign(TParameterUnitList units);
    void Add(const std::string &label, const std::string &unit);
    const TParameterUnitList &List() const { return list_; }
    // The unit of the first pair whose label equals `label` ignoring case;
    // empty when none.
    std::string UnitOf(const std::string &label) const;
    // A pair has this label (ignoring case) with exactly this unit.
    bool Contains(const std::string &label, const std::string &unit) const;

private:
    void Index(const TParameterUnit &pair);
    // The label upper-cased, and behind it the unit when `unit` is given,
    // in key_ (its memory used again: asked for at every value).
    const std::string &Key(const std::string &label, const std::string *unit) const;

    mutable std::string key_;
    TParameterUnitList list_;
    std::unordered_map<std::string, std::string> firstUnit_;
    std::unordered_set<std::string> pairs_;
};
