#pragma once

// The patients' folders in the data product's tree, as the patient list and
// the parser make and check them; the PATIENT files (PatientFile.h)
// implement it, tests a fake.

#include <string>

class IPatientFolders
{
public:
    virtual ~IPatientFolders() = default;
    // A new folder and PATIENT file: id (formatted), given, family, folder.
    // False with the reason in `error`, or an exception, when the folder or
    // the file could not be made.
    virtual bool CreatePatient(const std::string &id, const std::string &given,
                               const std::string &family, const std::string &folder,
                               std::string &error) = 0;
    // The PATIENT file takes the names a message gave; False when it did not.
    virtual bool UpdatePatientNames(const std::string &id, const std::string &given,
                                    const std::string &family, const std::string &folder) = 0;
    virtual bool PatientFileExists(const std::string &folder) const = 0;
};

// What the folder work shows: the new-patient window implements it.
class INewPatientView
{
public:
    virtual ~INewPatientView() = default;
    // "Created: " and the patient, for a few seconds.
    virtual void Announce(const std::string &text) = 0;
    // A message box with an OK button.
    virtual void ShowMessage(const std::string &text) = 0;
    virtual void Beep() = 0;
};
