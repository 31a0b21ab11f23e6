/*
 * Compares labels ignoring the case of ASCII letters only, and indexes a default-unit list for
 * hashed look-ups. Assign and Add pass each pair to Index, which fills a set of label-and-unit
 * keys and a map from each upper-cased label to the first unit given for it.
 */
#include "collector/support/ParameterUnit.h"

#include <utility>

namespace {

char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

bool SameText(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    return true;
}

const std::string &TDefaultUnits::Key(const std::string &label, const std::string *unit) const
{
    // key_ is reused, so each caller must use the returned reference before the next Key call.
    key_.clear();
    if (unit) {
        // Label and unit told apart whatever they hold.
        key_ += std::to_string(label.size());
        key_ += ':';
    }
    for (char c : label)
        key_ += Upper(c);
    if (unit)
        key_ += *unit;
    return key_;
}

void TDefaultUnits::Assign(TParameterUnitList units)
{
    list_ = std::move(units);
    firstUnit_.clear();
    pairs_.clear();
    for (const TParameterUnit &pair : list_)
        Index(pair);
}

void TDefaultUnits::Add(const std::string &label, const std::string &unit)
{
    list_.emplace_back(label, unit);
    Index(list_.back());
}

void TDefaultUnits::Index(const TParameterUnit &pair)
{
    pairs_.insert(Key(pair.Label, &pair.Unit));
    // emplace leaves an existing key alone, so the first pair for a label keeps its unit, as
    // UnitOf returns it.
    firstUnit_.emplace(Key(pair.Label, nullptr), pair.Unit);
}

std::string TDefaultUnits::UnitOf(const std::string &label) const
{
    const auto it = firstUnit_.find(Key(label, nullptr));
    return it == firstUnit_.end() ? std::string() : it->second;
}

bool TDefaultUnits::Contains(const std::string &label, const std::string &unit) const
{
    return pairs_.count(Key(label, &unit)) > 0;
}

TParameterUnit::TParameterUnit(std::string label, std::string unit)
    : Label(std::move(label)), Unit(std::move(unit))
{
}

bool TParameterUnit::SameLabel(const std::string &label) const
{
    return SameText(Label, label);
}

bool TParameterUnit::SameLabelAndUnit(const TParameterUnit &other) const
{
    return SameText(Label, other.Label) && Unit == other.Unit;
}
