#pragma once

#include "collector/protocol/Hl7Time.h"

#include <QObject>
#include <memory>
#include <string>
#include <vector>

// A patient of the check list. Texts are 8-bit.
class TPatient
{
public:
    TPatient() = default;
    TPatient(const std::string &given, const std::string &family, const std::string &id,
             const std::string &stamp, int seq, bool checked);

    int Seq = -1;      // registry value number it was read from; -1 from a message
    std::string Stamp; // last time active, "yyyymmddhhnnss"
    std::string Given;
    std::string Family;
    std::string Id;
    bool Checked = false; // the check mark as last recorded
};

std::unique_ptr<TPatient> ClonePatient(const TPatient &patient);

// The settings that shape ids and folders.
struct TPatientIdRules
{
    bool FilterMR = false;
    int PatientIDReduction = 0; // 0 none, 1 keep the first, 2 the last NrOfChars
    int NrOfChars = 10;
    std::string DataPath; // ends with "/"
    bool Compatibility = false;
};

std::string FilterPatientId(const std::string &id, const TPatientIdRules &rules);
// The patient's folder under the data path, ending with "/".
std::string PatientFolder(const std::string &id, const TPatientIdRules &rules);
// The id written into a new PATIENT file.
std::string FormatPatientId(const std::string &id, bool compatibility);

// A folder name made from network text that always stays one element below
// its parent: "/", "\", "%", control bytes (byte 0 among them) and DEL
// become "%" and two hex digits, a name of dots alone has every dot
// encoded, and an empty name becomes "%". Ordinary ids stay as they are, and
// two different ids never share a name.
std::string SafePathElement(const std::string &name);

// Caret part N (from 0) of a registry entry; empty when there are fewer
// parts; the last part is cut to 255 characters.
std::string CaretPart(const std::string &text, int n);

// The check list of patients: item 0 is the header line "Patients", every
// other item owns its patient. Items keep the order they were added in. A
// disabled item (no message in this run yet) stays selectable; the view
// shows it greyed and lets no one change its check mark.
class TPatientCheckList : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *HeaderText = "Patients";

    explicit TPatientCheckList(QObject *parent = nullptr);
    ~TPatientCheckList() override;

    int Count() const { return static_cast<int>(items_.size()); }
    const std::string &ItemText(int index) const { return Item(index).Text; }
    bool Checked(int index) const { return Item(index).Checked; }
    bool ItemEnabled(int index) const { return Item(index).Enabled; }
    // Nullptr for the header line.
    TPatient *Patient(int index) const { return Item(index).Patient.get(); }

    void SetItemText(int index, const std::string &text);
    void SetChecked(int index, bool checked);
    void SetItemEnabled(int index, bool enabled);
    void DisablePatients();

    int AddPatient(const std::string &text, std::unique_ptr<TPatient> patient, bool checked,
                   bool enabled);
    void Delete(int index); // never the header

    int ItemIndex() const { return itemIndex_; } // the selected item, -1 none
    void SetItemIndex(int index);

    // First item from 1 whose patient has exactly this id, else -1. When
    // found, nameChanged := given or family differ from the stored names.
    int FindPatient(const std::string &id, const std::string &given, const std::string &family,
                    bool &nameChanged) const;
    int IndexOfId(const std::string &id) const;

signals:
    void ItemInserted(int index);
    void ItemRemoved(int index);
    void ItemChanged(int index);
    void ItemIndexChanged(int index);

private:
    struct TItem
    {
        std::string Text;
        bool Checked = false;
        bool Enabled = true;
        std::unique_ptr<TPatient> Patient;
    };
    const TItem &Item(int index) const { return items_.at(static_cast<std::size_t>(index)); }
    TItem &Item(int index) { return items_.at(static_cast<std::size_t>(index)); }

    std::vector<TItem> items_;
    int itemIndex_ = -1;
};
