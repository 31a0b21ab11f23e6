/*
 * Keeps the check list and the registry's "PatientN" values in step: SyncPatientList reads the
 * values (or the list still waiting), refreshes stamps, drops expired items, adds missing ones and
 * writes the check list back. Writes go out at once or through one queued call on turnEnd_ at the
 * end of the event loop's turn, with the root captured when the merge ran. Check-mark clicks write
 * end marks or create PATIENT files through the folders. After EndWrites neither the list nor a
 * PATIENT file is written again.
 */
#include "collector/model/PatientList.h"

#include "collector/model/PatientFile.h"
#include "collector/support/Swallow.h"

#include <exception>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// One day in milliseconds; a patient expires only when strictly more than this has passed since
// its stamp.
constexpr long long MsPerDay = 86400000;

} // namespace

TPatientList::TPatientList(TPatientCheckList &list, const TSettings &settings,
                           IPatientFolders &folders, ICollectLog &log, TNowFunction now)
    : Now(std::move(now)), list_(list), folders_(folders), log_(log), settings_(settings)
{
}

TPatientList::~TPatientList()
{
    // A merge deferred to the end of the turn would otherwise be lost, because the queued call is
    // tied to turnEnd_, which is destroyed with this object.
    FlushPatientList();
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

std::string TPatientList::EntryText(const TPatient &p)
{
    return p.Given + "^" + p.Family + "^" + p.Id + "^" + p.Stamp + "^" + (p.Checked ? "1" : "0");
}

std::vector<std::string> TPatientList::EntryTexts() const
{
    std::vector<std::string> texts;
    // Reserves one slot more than needed; the loop starts at 1 to skip the header item, which has
    // no patient.
    texts.reserve(static_cast<std::size_t>(list_.Count()));
    for (int i = 1; i < list_.Count(); ++i)
        texts.push_back(EntryText(*list_.Patient(i)));
    return texts;
}

void TPatientList::SyncPatientList(bool applyChecks, TListWrite write)
{
    // Any exception ends the merge with the check list as far as it got. When the registry cannot
    // be read, nothing is changed or written.
    SwallowErrors([&] {
        std::vector<std::string> texts;
        // A list waiting for the end of the turn is newer than the settings file, so it is merged
        // instead.
        if (waiting_)
            texts = *waiting_;
        else if (!settings_.ReadPatientEntries(texts))
            return;

        std::vector<std::unique_ptr<TPatient>> entries;
        entries.reserve(texts.size());
        // The entries of each id, in their order.
        std::unordered_map<std::string, std::vector<TPatient *>> entriesOfId;
        // Entries are numbered from 1 in reading order, as the "PatientN" values are.
        int seq = 1;
        for (const std::string &text : texts) {
            entries.push_back(std::make_unique<TPatient>(CaretPart(text, 0), CaretPart(text, 1),
                                                         CaretPart(text, 2), CaretPart(text, 3),
                                                         seq++, CaretPart(text, 4) == "1"));
            // The pointers stay valid while entries grows, because each TPatient lives in its own
            // unique_ptr.
            entriesOfId[entries.back()->Id].push_back(entries.back().get());
        }

        // Patients collected now stay fresh; an unchecked one that the
        // registry still holds as checked is kept for one more day.
        for (int i = 1; i < list_.Count(); ++i) {
            TPatient &item = *list_.Patient(i);
            const auto same = entriesOfId.find(item.Id);
            // Items whose id the registry lacks, and disabled items (no message in this run), are
            // left alone.
            if (same == entriesOfId.end() || !list_.ItemEnabled(i))
                continue;
            if (list_.Checked(i)) {
                // The item's own stamp is refreshed; EntryTexts later writes the item, so the
                // registry gets this stamp.
                item.Stamp = DateTimeToHL7(Now());
                continue;
            }
            // Only the registry entries are touched, not the item, so an entry recorded as checked
            // survives the expiry pass below.
            for (TPatient *entry : same->second)
                if (entry->Checked)
                    TouchPatient(*entry);
        }

        // How many items each id has, kept as items go and come.
        std::unordered_map<std::string, int> items;
        for (int i = 1; i < list_.Count(); ++i)
            ++items[list_.Patient(i)->Id];
        for (auto &entry : entries) {
            int &count = items[entry->Id];
            // Each expired entry removes at most one item of its id, the first one IndexOfId
            // finds.
            if (IsPatientExpired(*entry)) {
                if (count > 0) {
                    list_.Delete(list_.IndexOfId(entry->Id));
                    --count;
                }
            } else if (count == 0) {
                list_.AddPatient(entry->Id + ", " + entry->Given + " " + entry->Family,
                                 ClonePatient(*entry), applyChecks && entry->Checked, false);
                ++count;
            }
        }

        // The written list is built from the check list, so entries that were not added and
        // expired items drop out of the registry.
        Write(EntryTexts(), write);
    });
}

void TPatientList::SavePatientList()
{
    Write(EntryTexts(), TListWrite::Now);
}

void TPatientList::Write(std::vector<std::string> texts, TListWrite write)
{
    if (writesEnded_)
        return;
    if (write == TListWrite::Now) {
        // An immediate write replaces any waiting list. lastListSave_ is set only when the write
        // succeeds.
        waiting_.reset();
        if (settings_.WritePatientEntries(texts))
            lastListSave_ = Now();
        return;
    }
    waiting_ = std::move(texts);
    // The settings' root can change before the flush, so the root in force now is kept with the
    // list.
    waitingRoot_ = settings_.RootKey;
    // For a deferred write, the save time is the time of the merge, not of the flush.
    lastListSave_ = Now();
    // At most one flush is queued per turn; later merges only replace waiting_.
    if (flushPosted_)
        return;
    flushPosted_ = true;
    QMetaObject::invokeMethod(
        &turnEnd_,
        [this] {
            flushPosted_ = false;
            FlushPatientList();
        },
        Qt::QueuedConnection);
}

void TPatientList::FlushPatientList()
{
    if (!waiting_ || writesEnded_)
        return;
    // waiting_ is emptied before writing, so a failed write drops the list and is not retried.
    const std::vector<std::string> texts = std::move(*waiting_);
    waiting_.reset();
    SwallowErrors([&] { TSettings(waitingRoot_).WritePatientEntries(texts); });
}

void TPatientList::EndWrites()
{
    writesEnded_ = true;
    // A flush already queued then finds nothing to write.
    waiting_.reset();
}

int TPatientList::AddMessagePatient(const std::string &id, const std::string &shownName,
                                    const std::string &given, const std::string &family,
                                    bool autoCreate)
{
    // Seq -1 marks a patient taken from a message. The item starts enabled and is checked when
    // autoCreate is set.
    return list_.AddPatient(
        id + ", " + shownName,
        std::make_unique<TPatient>(given, family, id, DateTimeToHL7(Now()), -1, autoCreate),
        autoCreate, true);
}

void TPatientList::RenamePatient(int index, const std::string &given, const std::string &family)
{
    TPatient *patient = list_.Patient(index);
    // Index 0, the header, has no patient. An index out of range throws from the check list.
    if (!patient)
        return;
    patient->Given = given;
    patient->Family = family;
    // The item shows the stored names, no longer the name as the message carried it.
    list_.SetItemText(index, patient->Id + ", " + given + " " + family);
}

void TPatientList::ClickCheck()
{
    SwallowErrors([&] {
        for (int i = 1; i < list_.Count(); ++i) {
            TPatient &patient = *list_.Patient(i);
            // patient.Checked holds the mark as last recorded. A mark just removed writes end
            // marks; any checked item gets a PATIENT file when its folder lacks one.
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
    // Unrecorded checks are not reapplied during this merge, and the list is written at once.
    SyncPatientList(false);
}

void TPatientList::CreatePatient(const TPatient &patient, const std::string &folder)
{
    if (writesEnded_)
        return;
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
    // The header is enabled, so it never attaches the menu.
    return index >= 0 && !list_.ItemEnabled(index);
}

void TPatientList::DeleteSelected()
{
    const int index = list_.ItemIndex();
    if (index > 0 && !list_.ItemEnabled(index))
        list_.Delete(index);
    // The list is saved even when the selected item was enabled and nothing was deleted.
    if (index > 0)
        SavePatientList();
}
