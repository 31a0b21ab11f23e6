/*
 * Keeps the run's parameter table with a set of its codes beside the list, and the code-and-label
 * entries used for selection and exclusion. Lookups by label are linear scans, and numbers are
 * read by the HL7 value reader.
 */
#include "collector/model/Parameters.h"

#include "collector/protocol/Hl7Fields.h"

#include <QLocale>
#include <typeinfo>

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
    // The dynamic types are compared, so an entry of a derived class never equals a base entry
    // with the same Name.
    return typeid(*this) == typeid(other) && Name == other.Name;
}

bool TParameters::ContainsCode(int code) const
{
    return codes_.count(code) > 0;
}

TParameter &TParameters::Add(std::unique_ptr<TParameter> parameter)
{
    // The set only answers ContainsCode; a repeated code leaves one set member but a second table
    // entry.
    codes_.insert(parameter->Code);
    items_.push_back(std::move(parameter));
    return *items_.back();
}

void TParameters::SelectAllParameters()
{
    for (auto &p : items_)
        p->Selected = true;
}

void TParameters::SetParameterSelected(const TParamAndIndexConnection &entry, bool selected)
{
    for (auto &p : items_) {
        if (p->Code == entry.Code) {
            p->Selected = selected;
            return;
        }
    }
}

void TParameters::FindParameterLongName(const std::string &text, std::string &result) const
{
    for (const auto &p : items_)
        if (text.find(p->Label) != std::string::npos)
            result = p->LongName;
}

void TParameters::BuildParameterList(TParamConnectionList &list) const
{
    for (const auto &p : items_)
        list.push_back(std::make_unique<TParamAndIndexConnection>(p->Code, p->Label, p->Label));
}

bool IsParameterExcluded(const TParamConnectionList &excluded, const std::string &label)
{
    for (const auto &e : excluded)
        if (e->Name == label)
            return true;
    return false;
}

double StrToFloatAnySeparator(const std::string &text, char decimalSeparator)
{
    // One reading of numbers for the parser and the table.
    return ObxValueToFloat(text, decimalSeparator);
}

double StrToFloatAnySeparator(const std::string &text)
{
    const QString point = QLocale::system().decimalPoint();
    // Every separator the locale reports other than "," is read as ".".
    const char separator = point == QLatin1String(",") ? ',' : '.';
    return StrToFloatAnySeparator(text, separator);
}
