#pragma once

#include "collector/model/PatientFile.h"

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

namespace Ui {
class TfrmNewPatient;
}
class TAnnouncementLabel;

// The small status window that announces each new patient folder for five
// seconds: the view of the PATIENT file work, which it attaches itself to.
class TfrmNewPatient : public QWidget, public INewPatientView
{
    Q_OBJECT

public:
    static constexpr int ShowTimeMs = 5000;

    // `files` outlive the window.
    explicit TfrmNewPatient(TPatientFiles &files, QWidget *parent = nullptr);
    ~TfrmNewPatient() override;

    // Shows the window with the patient's "Created: " text, then makes the
    // folder and its PATIENT file. False when the folder could not be made;
    // other failures raise.
    bool CreatePatient(const std::string &id, const std::string &given, const std::string &family,
                       const std::string &folder);
    // Why the last CreatePatient gave False.
    const std::string &LastCreateError() const { return files_.LastError(); }
    TPatientFiles &Files() const { return files_; }
    // Puts new names into the folder's PATIENT file, keeping the old one as
    // "Backup.Bak"; False when the patient is registered or a step failed.
    bool UpdatePatientNames(const std::string &id, const std::string &given,
                            const std::string &family, const std::string &folder);

    TAnnouncementLabel *LblStatus() const;
    QTimer Timer1;

    // The message box of a failed rename; a plain box by default.
    std::function<void(const std::string &text)> MessageBox;

    // What the folder work shows.
    void Announce(const std::string &text) override;
    void ShowMessage(const std::string &text) override;
    void Beep() override;

public slots:
    void Timer1Timer();

protected:
    void changeEvent(QEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmNewPatient> ui_;
    TPatientFiles &files_;
};
