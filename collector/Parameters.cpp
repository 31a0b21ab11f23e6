/*
 * Holds the table of parameters, each with a code, a label, a unit and a selection flag. It also
 * provides connection entries that link a name to a code, used for lists such as the excluded
 * parameters. Selection and lookups walk the table linearly, matching on code or label. Numeric
 * text is parsed so that either a point or a comma is accepted as the decimal separator.
 */
#include "collector/Parameters.h"

#include <QLocale>
#include <charconv>
#include <cmath>
#include <typeinfo>

// The long name starts out equal to the label.
TParameter::TParameter(int code, const std::string &label, const std::string &unit)
    : LongName(label), Code(code), Label(label), Unit(unit)
{
}

TParamAndIndexConnection::TParamAndIndexConnection(int code, const std::string &name,
                                                   const std::string &longName)
    : Code(code), Name(name), LongName(longName)
{
}

void TParamAndIndexConnection::AssignTo(TParamAndIndexConnection &dest) const
{
    dest.Code = Code;
    dest.LongName = LongName;
    dest.Name = Name;
}

bool TParamAndIndexConnection::IsEqual(const TParamAndIndexConnection &other) const
{
    // Only the dynamic type and Name are compared; Code and LongName do not count.
    return typeid(*this) == typeid(other) && Name == other.Name;
}

bool TParameters::ContainsCode(int code) const
{
    for (const auto &p : FItems)
        if (p->Code == code)
            return true;
    return false;
}

TParameter &TParameters::Add(std::unique_ptr<TParameter> parameter)
{
    FItems.push_back(std::move(parameter));
    return *FItems.back();
}

void TParameters::SelectAllParameters()
{
    for (auto &p : FItems)
        p->Selected = true;
}

// Only the first item with the entry's code changes; an unknown code changes nothing.
void TParameters::SetParameterSelected(const TParamAndIndexConnection &entry, bool selected)
{
    for (auto &p : FItems) {
        if (p->Code == entry.Code) {
            p->Selected = selected;
            return;
        }
    }
}

void TParameters::FindParameterLongName(const std::string &text, std::string &result) const
{
    // The label is matched as a substring of text, and the last match wins. When nothing matches,
    // result keeps its earlier value.
    for (const auto &p : FItems)
        if (text.find(p->Label) != std::string::npos)
            result = p->LongName;
}

void TParameters::BuildParameterList(TParamConnectionList &list) const
{
    // Appends without clearing list; the label serves as both name and long name.
    for (const auto &p : FItems)
        list.push_back(std::make_unique<TParamAndIndexConnection>(p->Code, p->Label, p->Label));
}

bool IsParameterExcluded(const TParamConnectionList &excluded, const std::string &label)
{
    // Matches by Name only, so an entry excludes a parameter whose label equals that name.
    for (const auto &e : excluded)
        if (e->Name == label)
            return true;
    return false;
}

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Sign, digits with at most one separator, optional exponent; blanks around
// are allowed. Anything else is not a number.
bool ParseDecimal(const std::string &text, char separator, double &value)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    std::string plain;
    plain.reserve(end - begin);
    std::size_t i = begin;
    // Blanks are trimmed first. For "  -12,5e3 " with ',' as separator, plain becomes "-12.5e3",
    // which gives -12500.
    if (i < end && (text[i] == '+' || text[i] == '-'))
        plain += text[i++];
    bool digits = false, point = false;
    for (; i < end; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            plain += c;
        } else if (c == separator && !point) {
            point = true;
            plain += '.';
        } else {
            // A second separator stops the scan, and the later i != end check then rejects the
            // text; "1,2,3" fails this way.
            break;
        }
    }
    if (!digits)
        return false;
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < end && (text[i] == '+' || text[i] == '-'))
            plain += text[i++];
        bool expDigits = false;
        for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
            expDigits = true;
            plain += text[i];
        }
        if (!expDigits)
            return false;
    }
    if (i != end)
        return false;
    const char *first = plain.data();
    // The '+' is skipped because std::from_chars does not accept a leading plus sign.
    if (*first == '+')
        ++first;
    const auto [ptr, ec] = std::from_chars(first, plain.data() + plain.size(), value);
    // Overflow is reported by from_chars as an error, so out-of-range text also fails.
    return ec == std::errc() && ptr == plain.data() + plain.size() && std::isfinite(value);
}

} // namespace

double StrToFloatAnySeparator(const std::string &text, char decimalSeparator)
{
    const char other = decimalSeparator == '.' ? ',' : '.';
    std::string s = text;
    // Only the first foreign separator is replaced. With ',' as separator, "3.5" becomes "3,5" and
    // gives 3.5. "1.234,5" becomes "1,234,5", which has two separators and gives 0.0.
    const std::size_t pos = s.find(other);
    if (pos != std::string::npos)
        s[pos] = decimalSeparator;
    double value = 0;
    // A failure returns 0.0, which cannot be told apart from a parsed zero.
    return ParseDecimal(s, decimalSeparator, value) ? value : 0.0;
}

double StrToFloatAnySeparator(const std::string &text)
{
    const QString point = QLocale::system().decimalPoint();
    // Any system decimal point other than a comma is treated as '.'.
    const char separator = point == QLatin1String(",") ? ',' : '.';
    return StrToFloatAnySeparator(text, separator);
}
