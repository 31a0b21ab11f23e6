/*
 * Holds the patient record, the rules that turn an id into a filtered id, a folder name and the id
 * written to a PATIENT file, and the caret split of registry entries. TPatientCheckList owns its
 * items in a vector with item 0 as a fixed header and tells every insert, removal, change and
 * selection move through its signals. Indexes are checked by vector::at, so a bad index throws
 * before any signal is sent.
 */
#include "collector/model/Patients.h"

#include <cstdio>

TPatient::TPatient(const std::string &given, const std::string &family, const std::string &id,
                   const std::string &stamp, int seq, bool checked)
    : Seq(seq), Stamp(stamp), Given(given), Family(family), Id(id), Checked(checked)
{
}

std::unique_ptr<TPatient> ClonePatient(const TPatient &patient)
{
    // A plain copy: every field, Seq included, is kept.
    return std::make_unique<TPatient>(patient);
}

std::string FilterPatientId(const std::string &id, const TPatientIdRules &rules)
{
    std::string result = id;
    // The "MR" suffix is cut only from ids longer than two characters: "12345MR" gives "12345",
    // while "MR" stays.
    if (rules.FilterMR && result.size() > 2 && result.compare(result.size() - 2, 2, "MR") == 0)
        result.resize(result.size() - 2);
    // Reduction applies only to ids still longer than 10. With NrOfChars 10, "123456789012" gives
    // "1234567890" in mode 1 and "3456789012" in mode 2. A negative NrOfChars counts as 0 and
    // gives an empty id; other modes keep the id.
    if (result.size() > 10) {
        const std::size_t n = rules.NrOfChars < 0 ? 0 : static_cast<std::size_t>(rules.NrOfChars);
        if (rules.PatientIDReduction == 1)
            result = result.substr(0, n);
        else if (rules.PatientIDReduction == 2)
            result = n >= result.size() ? result : result.substr(result.size() - n);
    }
    return result;
}

std::string PatientFolder(const std::string &id, const TPatientIdRules &rules)
{
    const std::string clean = FilterPatientId(id, rules);
    std::string element = clean;
    if (rules.Compatibility)
        element = clean.substr(0, 8) + ".$" + (clean.size() > 8 ? clean.substr(8, 2) : "");
    return rules.DataPath + SafePathElement(element) + "/";
}

std::string FormatPatientId(const std::string &id, bool compatibility)
{
    // "1234567890" gives "123456-7890". Characters past the tenth are dropped, and ids of 6 or
    // fewer characters or with a dash are kept.
    if (compatibility && id.find('-') == std::string::npos && id.size() > 6)
        return id.substr(0, 6) + "-" + id.substr(6, 4);
    return id;
}

std::string SafePathElement(const std::string &name)
{
    if (name.empty())
        return "%";
    // Only a name made of dots alone has its dots encoded: "." gives "%2E" and ".." gives
    // "%2E%2E", while "a.b" stays. Bytes from 0x80 up are kept.
    const bool onlyDots = name.find_first_not_of('.') == std::string::npos;
    std::string result;
    result.reserve(name.size());
    for (const char c : name) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '/' || c == '\\' || c == '%' || (onlyDots && c == '.')) {
            char hex[4];
            // The four bytes hold "%", two uppercase hex digits and the closing zero.
            std::snprintf(hex, sizeof hex, "%%%02X", b);
            result += hex;
        } else {
            result += c;
        }
    }
    return result;
}

std::string CaretPart(const std::string &text, int n)
{
    if (n < 0)
        return {};
    std::size_t begin = 0;
    for (int i = 0; i < n; ++i) {
        const std::size_t caret = text.find('^', begin);
        // n parts need n carets: "a^b" has no part 2.
        if (caret == std::string::npos)
            return {};
        begin = caret + 1;
    }
    const std::size_t end = text.find('^', begin);
    // Only the last part is capped at 255 characters; "a^b" with n 1 gives "b".
    if (end == std::string::npos)
        return text.substr(begin, 255);
    return text.substr(begin, end - begin);
}

TPatientCheckList::TPatientCheckList(QObject *parent) : QObject(parent)
{
    // Item 0 is unchecked, enabled and has no patient; Delete and SetChecked keep it so.
    items_.push_back({HeaderText, false, true, nullptr});
}

TPatientCheckList::~TPatientCheckList() = default;

void TPatientCheckList::SetItemText(int index, const std::string &text)
{
    // at() throws for a bad index before the signal is sent.
    Item(index).Text = text;
    emit ItemChanged(index);
}

void TPatientCheckList::SetChecked(int index, bool checked)
{
    if (index == 0)
        return;
    Item(index).Checked = checked;
    emit ItemChanged(index);
}

void TPatientCheckList::SetItemEnabled(int index, bool enabled)
{
    // Every message enables its patient's item: only a change is told.
    if (Item(index).Enabled == enabled)
        return;
    Item(index).Enabled = enabled;
    emit ItemChanged(index);
}

void TPatientCheckList::DisablePatients()
{
    for (int i = 1; i < Count(); ++i)
        SetItemEnabled(i, false);
}

int TPatientCheckList::AddPatient(const std::string &text, std::unique_ptr<TPatient> patient,
                                  bool checked, bool enabled)
{
    items_.push_back({text, checked, enabled, std::move(patient)});
    // The new item is always the last, so its index is Count() - 1.
    const int index = Count() - 1;
    emit ItemInserted(index);
    return index;
}

void TPatientCheckList::Delete(int index)
{
    if (index <= 0 || index >= Count())
        return;
    items_.erase(items_.begin() + index);
    emit ItemRemoved(index);
    // Keeps the selection on the same item: a deleted selection becomes none, and a later one
    // moves down by one.
    if (itemIndex_ == index)
        SetItemIndex(-1);
    else if (itemIndex_ > index)
        SetItemIndex(itemIndex_ - 1);
}

void TPatientCheckList::SetItemIndex(int index)
{
    // Any index out of range means no selection. The signal is sent only on a change.
    if (index < -1 || index >= Count())
        index = -1;
    if (index == itemIndex_)
        return;
    itemIndex_ = index;
    emit ItemIndexChanged(index);
}

int TPatientCheckList::FindPatient(const std::string &id, const std::string &given,
                                   const std::string &family, bool &nameChanged) const
{
    const int index = IndexOfId(id);
    // When the id is not found, nameChanged is left as the caller set it.
    if (index > 0) {
        const TPatient &p = *Patient(index);
        nameChanged = p.Given != given || p.Family != family;
    }
    return index;
}

int TPatientCheckList::IndexOfId(const std::string &id) const
{
    for (int i = 1; i < Count(); ++i)
        if (Patient(i) && Patient(i)->Id == id)
            return i;
    return -1;
}
