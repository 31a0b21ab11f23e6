#pragma once

#include "platform/Registry.h"

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

class QButtonGroup;
class TCollectFormAccess;
namespace Ui {
class TfrmHost;
}

// What the server settings dialog shows and edits.
struct THostSettings
{
    HKEY SettingsRootKey = HKEY_CURRENT_USER;
    bool Autohide = false;
    bool Autostart = false;
    bool CreatePatientAutomatically = false;
    bool FilterMR = false;
    std::uint8_t PatientIDReduction = 0;
    int NrOfChars = 10;
    bool DataSourceIsCentralStation = true;
    bool UseAddress = true;
    std::string IPAddress;
    std::string HostName;
    bool TesselwardCommunication = true;
    bool EnableDefaultUnits = false;
};

// The dialog's values from the registry under the main form's root; also
// refreshes the main form's data source from it.
THostSettings LoadHostSettings(TCollectFormAccess &form);
// OK: writes the values (under the new root when the origin changed,
// "HKEY" under HKEY_LOCAL_MACHINE), hands the running ones to the main
// form and reconnects.
void ApplyHostSettings(const THostSettings &values, TCollectFormAccess &form);

// "Select Data Server".
class TfrmHost : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmHost(QWidget *parent = nullptr);
    ~TfrmHost() override;

    Ui::TfrmHost &Form() { return *ui_; }

    // The properties over the controls.
    std::string IPAddress() const; // without blanks
    void SetIPAddress(const std::string &address);
    std::string HostName() const;
    void SetHostName(const std::string &name);
    bool UseAddress() const;
    void SetUseAddress(bool useAddress);
    bool DataSourceIsCentralStation() const;
    void SetDataSourceIsCentralStation(bool centralStation);
    bool Autostart() const;
    void SetAutostart(bool value);
    bool Autohide() const;
    void SetAutohide(bool value);
    bool CreatePatientAutomatically() const;
    void SetCreatePatientAutomatically(bool value);
    bool FilterMR() const;
    void SetFilterMR(bool value);
    bool EnableDefaultUnits() const;
    void SetEnableDefaultUnits(bool value);
    bool TesselwardCommunication() const;
    void SetTesselwardCommunication(bool value);
    std::uint8_t PatientIDReduction() const;
    void SetPatientIDReduction(int index);
    int NrOfChars() const;
    void SetNrOfChars(int count);
    HKEY SettingsRootKey() const;
    void SetSettingsRootKey(HKEY root);
    void ShowAdvanced(bool show);

    THostSettings Values() const;
    void SetValues(const THostSettings &values);

    void FormShow();
    void rgUseClick();
    void rgPatientIDReductionClick();
    void btnAdvancedClick();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmHost> ui_;
    QButtonGroup *dataSource_;
    QButtonGroup *use_;
    QButtonGroup *reduction_;
    QButtonGroup *origin_;
};

// The open dialog, or nothing.
extern TfrmHost *frmHost;
