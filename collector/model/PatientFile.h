#pragma once

#include "collector/model/PatientFolders.h"
#include "framework/stream/Identity.h" // TrimControls

#include <QByteArray>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>

// The PATIENT file by which the data product knows a patient: 271 bytes,
// made from the compiled-in template "DEFAULT". Bytes 0-1 and 56-270 are the
// template's; the family name (at 2), the given name (at 23) and the id (at
// 44) are zero-terminated fields cut to 20, 20 and 11 characters.
constexpr std::size_t PatientFileSize = 271;
constexpr std::size_t PatientFamilyOffset = 2;
constexpr std::size_t PatientGivenOffset = 23;
constexpr std::size_t PatientIdOffset = 44;
constexpr std::size_t PatientTemplateTailOffset = 56;
constexpr int PatientNameChars = 20;
constexpr int PatientIdChars = 11;

extern const char *const PatientFileName;   // "Patient"
extern const char *const PatientBackupName; // "Backup.Bak"

// The 271 template bytes; raises Exception when the resource is missing.
std::string PatientTemplate();

// n + 1 bytes: the first n characters of s, zero bytes after its end, and a
// closing zero byte.
std::string CopyToCharArray(const std::string &s, int n);
// The PATIENT record of a new patient built on the given template.
std::string BuildPatientRecord(const std::string &templateBytes, const std::string &id,
                               const std::string &given, const std::string &family);

// Folders end with "/". File names are matched without regard to case, as
// the data product's own platform does: the path of the existing entry of
// that name, or folder + name when there is none.
std::string FindFileNoCase(const std::string &folder, const std::string &name);
// The folder holds a PATIENT file (any case, a file and not a folder).
bool PatientFileExists(const std::string &folder);

// The text announcing a new patient, the id as passed (untrimmed).
std::string CreatedPatientText(const std::string &id, const std::string &given,
                               const std::string &family, const std::string &folder);

// Creates and updates PATIENT files, the patient folders of the patient
// list and the parser. Texts and paths are 8-bit.
class TPatientFiles : public IPatientFolders
{
public:
    // The data product's "QWDDATA.INI" by default.
    TPatientFiles();
    explicit TPatientFiles(std::string registrationIniFile);

    // Announces the patient (View), makes the folder and writes a new
    // PATIENT file. False when the folder could not be made, with the
    // system's reason in LastError(); other failures raise Exception with
    // theirs. The file appears whole or not at all.
    bool CreatePatient(const std::string &id, const std::string &given, const std::string &family,
                       const std::string &folder);

    // Puts the two names into the existing PATIENT file, keeping the old one
    // as "Backup.Bak"; the id stays. False, and the file unchanged, when the
    // patient is registered with the data product or any step fails. The new
    // file is written beside the old one and replaces it in one step, so
    // "Patient" is never missing or short.
    bool UpdatePatientNames(const std::string &id, const std::string &given,
                            const std::string &family, const std::string &folder) override;

    // The same as the patient list and the parser ask it.
    bool CreatePatient(const std::string &id, const std::string &given, const std::string &family,
                       const std::string &folder, std::string &error) override;
    bool PatientFileExists(const std::string &folder) const override;

    const std::string &RegistrationIniFile() const { return registrationIniFile_; }
    // Tests name another registration list.
    void SetRegistrationIniFile(std::string file) { registrationIniFile_ = std::move(file); }
    // Why the last CreatePatient gave False.
    const std::string &LastError() const { return lastError_; }

    // The new-patient window, not owned; without one nothing is shown.
    INewPatientView *View = nullptr;

private:
    // Each folder's PATIENT file name as the system takes it, made once: it
    // is asked for at every message.
    mutable std::unordered_map<std::string, QByteArray> encodedNames_;
    std::string registrationIniFile_;
    std::string lastError_;
};
