#pragma once

#include "collector/model/PatientFolders.h"
#include "collector/model/Patients.h"
#include "collector/protocol/Hl7Time.h"
#include "collector/support/CollectLog.h"
#include "collector/support/Settings.h"
#include "platform/Registry.h"

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The patient list's life beyond the check list: the registry values
// "Patient1" ... "PatientN" (given^family^id^stamp^checked) merged with the
// check list, expiry one day after a patient was last active, and what the
// check list's events do.
// The settings' FilterMR, PatientIDReduction, NrOfChars and naming mode,
// with the data path fixed at start-up.
TPatientIdRules PatientIdRules(const TSettings &settings, const std::string &dataPath);

class TPatientList
{
public:
    // The list lives in the settings key under the settings' current root,
    // which can change while running. A patient checked by hand gets its
    // folder through `folders`; one whose folder cannot be made is said in
    // `log`; `now` stamps and expires the patients.
    TPatientList(TPatientCheckList &list, const TSettings &settings, IPatientFolders &folders,
                 ICollectLog &log, TNowFunction now);
    // Writes a list still waiting for the end of the turn (unless writes
    // ended).
    ~TPatientList();
    TPatientList(const TPatientList &) = delete;
    TPatientList &operator=(const TPatientList &) = delete;

    TPatientCheckList &CheckList() const { return list_; }

    const TNowFunction Now;
    TPatientIdRules IdRules;

    // End marks of this one patient, just unchecked (storage). The one
    // callback: the storage is made after this list, from it.
    std::function<void(TPatient &patient)> WriteEndMarks;

    // Now minus the stamp is more than a day; an unreadable stamp reads as
    // now and never expires.
    bool IsPatientExpired(const TPatient &patient) const;
    void TouchPatient(TPatient &patient) const;

    // The registry value of a patient: given^family^id^stamp^checked.
    static std::string EntryText(const TPatient &patient);

    // When a merge's list goes to the settings file: at once, or once at the
    // end of the event loop's turn for every merge of that turn (a burst of
    // new patients then costs one rewrite). Until then a merge takes the
    // list it would read from the file from the one waiting.
    enum class TListWrite { Now, EndOfTurn };

    // Merges the registry list into the check list, then rewrites it; any
    // failure ends it silently.
    void SyncPatientList(bool applyChecks, TListWrite write = TListWrite::Now);
    // Rewrites the registry list from the check list.
    void SavePatientList();
    TDateTime LastListSave() const { return lastListSave_; }
    // Writes a list still waiting for the end of the turn.
    void FlushPatientList();
    bool PatientListWaiting() const { return waiting_.has_value(); }
    // Another collector holds the data folder, and shares the settings
    // file: from now on nothing is written, neither the list (a waiting
    // one goes unwritten) nor a PATIENT file.
    void EndWrites();

    // A patient met in a message for the first time: shown as id + ", " +
    // the name as the message carries it, checked when AutoCreate is on,
    // stamped now.
    int AddMessagePatient(const std::string &id, const std::string &shownName,
                          const std::string &given, const std::string &family, bool autoCreate);
    // After its PATIENT file took the new names.
    void RenamePatient(int index, const std::string &given, const std::string &family);

    // A check mark changed.
    void ClickCheck();
    // The "Delete" popup menu belongs to the list while the selected item
    // is disabled.
    bool PopupMenuAttached() const;
    // Removes the selected item when it is disabled; saves the list when any
    // item but the header was selected.
    void DeleteSelected();

private:
    // The list to write: the check list's patients in order.
    std::vector<std::string> EntryTexts() const;
    void Write(std::vector<std::string> texts, TListWrite write);
    // A patient checked by hand whose folder holds no PATIENT file.
    void CreatePatient(const TPatient &patient, const std::string &folder);

    TPatientCheckList &list_;
    IPatientFolders &folders_;
    ICollectLog &log_;
    const TSettings &settings_;
    TDateTime lastListSave_ = 0;
    // The list a merge left for the end of the turn, and the root it goes
    // under.
    std::optional<std::vector<std::string>> waiting_;
    HKEY waitingRoot_ = HKEY_CURRENT_USER;
    bool flushPosted_ = false;
    bool writesEnded_ = false;
    // The end of the turn's call goes with the list.
    QObject turnEnd_;
};
