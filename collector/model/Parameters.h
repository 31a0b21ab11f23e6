#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

// One parameter code seen in this run. Texts are 8-bit as received.
class TParameter
{
public:
    TParameter(int code, const std::string &label, const std::string &unit);
    virtual ~TParameter() = default;

    std::string LongName; // the label at creation
    bool Selected = false;
    int Code = 0;
    std::string Label;
    std::string Unit; // of the first value
};

// A parameter by code and label, as the selection dialog and the excluded
// list carry it.
class TParamAndIndexConnection
{
public:
    TParamAndIndexConnection() = default;
    TParamAndIndexConnection(int code, const std::string &name, const std::string &longName);
    virtual ~TParamAndIndexConnection() = default;

    void AssignTo(TParamAndIndexConnection &dest) const;
    // Same class and the same Name (case-sensitive).
    virtual bool IsEqual(const TParamAndIndexConnection &other) const;

    int Code = 0;
    std::string Name;
    std::string LongName;
};

using TParamConnectionList = std::vector<std::unique_ptr<TParamAndIndexConnection>>;

// The run's table of parameters: it only grows, in the order codes arrive.
class TParameters
{
public:
    int Count() const { return static_cast<int>(items_.size()); }
    TParameter &Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }

    bool ContainsCode(int code) const;
    TParameter &Add(std::unique_ptr<TParameter> parameter);

    void SelectAllParameters();
    // The first parameter of the entry's code takes `selected`.
    void SetParameterSelected(const TParamAndIndexConnection &entry, bool selected);
    // Every parameter whose label occurs in `text` sets `result` to its long
    // name, so the last such parameter wins; with none `result` is kept.
    void FindParameterLongName(const std::string &text, std::string &result) const;
    // One entry per parameter in table order: Name and LongName its label.
    void BuildParameterList(TParamConnectionList &list) const;

private:
    std::vector<std::unique_ptr<TParameter>> items_;
    std::unordered_set<int> codes_;
};

// True when an entry has exactly this Name (case-sensitive).
bool IsParameterExcluded(const TParamConnectionList &excluded, const std::string &label);

// Frees every item and the list itself, leaving nothing behind.
template <class List> void FreeObjectList(std::unique_ptr<List> &list)
{
    list.reset();
}

// A decimal number with "." or "," as separator: the first occurrence of the
// separator that is not `decimalSeparator` becomes it; a text that is not a
// number (or not a finite one) gives 0.
double StrToFloatAnySeparator(const std::string &text, char decimalSeparator);
// The same with the system's decimal separator.
double StrToFloatAnySeparator(const std::string &text);
