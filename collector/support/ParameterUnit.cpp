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
