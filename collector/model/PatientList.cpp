#include "collector/model/PatientList.h"

#include "collector/model/PatientFile.h"
#include "collector/support/Swallow.h"

#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr long long MsPerDay = 86400000;

std::string EntryText(const TPatient &p)
{
    return p.Given + "^" + p.Family + "^" + p.Id + "^" + p.Stamp + "^" + (p.Checked ? "1" : "0");
}

std::vector<std::string> PatientEntryNames(const TRegistry &registry)
{
    std::vector<std::string> names;
    for (const std::string &name : registry.GetValueNames())
        if (TPatientList::IsPatientEntryName(name))
            names.push_back(name);
    return names;
}

} // namespace

TPatientList::TPatientList(TPatientCheckList &list, const TSettings &settings,
                           IPatientFolders &folders, ICollectLog &log, TNowFunction now)
    : Now(std::move(now)), list_(list), folders_(folders), log_(log), settings_(settings)
{
}

TPatientIdRules PatientIdRules(const TSettings &settings, const std::string &dataPath)
{
    return TPatientIdRules{settings.FilterMR, settings.PatientIDReduction, settings.NrOfChars,
                           dataPath, settings.Compatibility};
}

bool TPatientList::IsPatientExpired(const TPatient &patient) const
{
    const TDateTime now = Now();
    return MillisecondsBetween(now, HL7ToDateTime(patient.Stamp, now)) > MsPerDay;
}

void TPatientList::TouchPatient(TPatient &patient) const
{
    patient.Stamp = DateTimeToHL7(Now());
}

bool TPatientList::IsPatientEntryName(const std::string &name)
{
    // Value names compare without regard to case, as the registry's do.
    static const std::string prefix = "patient"; // Setting::Patient
    if (name.size() <= prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

void TPatientList::WritePatientEntry(const TPatient &patient, TRegistry &registry, int n)
{
    SwallowErrors(
        [&] { registry.WriteString(Setting::Patient(std::to_string(n)), EntryText(patient)); });
}

void TPatientList::RewriteEntries(TRegistry &registry)
{
    for (const std::string &name : PatientEntryNames(registry))
        registry.DeleteValue(name);
    for (int i = 1; i < list_.Count(); ++i)
        WritePatientEntry(*list_.Patient(i), registry, i);
}

void TPatientList::SyncPatientList(bool applyChecks)
{
    SwallowErrors([&] {
        TRegistry registry;
        if (!settings_.OpenKey(registry, true))
            return;
        // The whole list in one rewrite of the settings file.
        registry.BeginUpdate();

        std::vector<std::unique_ptr<TPatient>> entries;
        int seq = 1;
        for (const std::string &name : PatientEntryNames(registry)) {
            const std::string text = registry.ReadString(name);
            entries.push_back(std::make_unique<TPatient>(CaretPart(text, 0), CaretPart(text, 1),
                                                         CaretPart(text, 2), CaretPart(text, 3),
                                                         seq++, CaretPart(text, 4) == "1"));
        }

        // Patients collected now stay fresh; an unchecked one that the
        // registry still holds as checked is kept for one more day.
        for (int i = 1; i < list_.Count(); ++i) {
            TPatient &item = *list_.Patient(i);
            for (auto &entry : entries) {
                if (entry->Id != item.Id)
                    continue;
                if (list_.ItemEnabled(i) && list_.Checked(i)) {
                    item.Stamp = DateTimeToHL7(Now());
                    break;
                }
                if (list_.ItemEnabled(i) && entry->Checked)
                    TouchPatient(*entry);
            }
        }

        for (auto &entry : entries) {
            if (IsPatientExpired(*entry)) {
                const int index = list_.IndexOfId(entry->Id);
                if (index > 0)
                    list_.Delete(index);
            } else if (list_.IndexOfId(entry->Id) < 0) {
                list_.AddPatient(entry->Id + ", " + entry->Given + " " + entry->Family,
                                 ClonePatient(*entry), applyChecks && entry->Checked, false);
            }
        }

        RewriteEntries(registry);
        registry.EndUpdate();
        lastListSave_ = Now();
    });
}

void TPatientList::SavePatientList()
{
    TRegistry registry;
    if (!settings_.OpenKey(registry, true))
        return;
    registry.BeginUpdate();
    RewriteEntries(registry);
    registry.EndUpdate();
    lastListSave_ = Now();
}

int TPatientList::AddMessagePatient(const std::string &id, const std::string &shownName,
                                    const std::string &given, const std::string &family,
                                    bool autoCreate)
{
    return list_.AddPatient(
        id + ", " + shownName,
        std::make_unique<TPatient>(given, family, id, DateTimeToHL7(Now()), -1, autoCreate),
        autoCreate, true);
}

void TPatientList::RenamePatient(int index, const std::string &given, const std::string &family)
{
    TPatient *patient = list_.Patient(index);
    if (!patient)
        return;
    patient->Given = given;
    patient->Family = family;
    list_.SetItemText(index, patient->Id + ", " + given + " " + family);
}

void TPatientList::ClickCheck()
{
    SwallowErrors([&] {
        for (int i = 1; i < list_.Count(); ++i) {
            TPatient &patient = *list_.Patient(i);
            if (!list_.Checked(i) && patient.Checked) {
                if (WriteEndMarks)
                    WriteEndMarks(patient);
            } else if (list_.Checked(i)) {
                const std::string folder = PatientFolder(patient.Id, IdRules);
                if (!folders_.PatientFileExists(folder))
                    CreatePatient(patient, folder);
            }
            patient.Checked = list_.Checked(i);
        }
    });
    SyncPatientList(false);
}

void TPatientList::CreatePatient(const TPatient &patient, const std::string &folder)
{
    const std::string id = FormatPatientId(patient.Id, IdRules.Compatibility);
    std::string error;
    try {
        if (!folders_.CreatePatient(id, patient.Given, patient.Family, folder, error))
            log_.WriteToLog("Patient " + id + " not stored: " + error);
    } catch (const std::exception &e) {
        log_.WriteToLog("Patient " + id + " not stored: " + e.what());
        throw;
    }
}

bool TPatientList::PopupMenuAttached() const
{
    const int index = list_.ItemIndex();
    return index >= 0 && !list_.ItemEnabled(index);
}

void TPatientList::DeleteSelected()
{
    const int index = list_.ItemIndex();
    if (index > 0 && !list_.ItemEnabled(index))
        list_.Delete(index);
    if (index > 0)
        SavePatientList();
}
