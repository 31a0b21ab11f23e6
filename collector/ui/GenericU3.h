#pragma once

#include "platform/Registry.h"

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfrmSetCollectInterval;
}

// The seconds field holds 0 or 30: anything above 1 becomes 30.
int SnapSeconds(int seconds);
// "Central Station timeout = " + the timeout of `seconds` + " seconds".
QString CentralStationTimeoutText(int seconds);
// "Shortest allowed interval is " + minimum + " seconds.".
QString ShortestIntervalText(int minimum);

// "Set Collect Interval".
class TfrmSetCollectInterval : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSetCollectInterval(QWidget *parent = nullptr);
    ~TfrmSetCollectInterval() override;

    Ui::TfrmSetCollectInterval &Form() { return *ui_; }

    // Set by the caller before the dialog is shown.
    int Interval = 0;
    // What OK checks against and changes, and where "Set As Default" writes.
    int MinimumInterval = 0;
    HKEY RootKey = HKEY_CURRENT_USER;
    int ResultInterval = 0;
    bool ResultUseCentralStation = false;

    void SetUseCentralStationSettings(bool value);
    void FormShow();
    void cbUseQuorvitaneSettingsClick();
    void seditHoursChange();
    void seditSecondsChange();
    void SetCentralStationTimeoutLabel(int seconds);
    void btnOKClick();
    void btnCancelClick();
    void btnSetAsDefaultClick();

    // The interval the spin edits show, in seconds.
    int FieldsInterval() const;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmSetCollectInterval> ui_;
    bool inSetUse_ = false;
};

// The open dialog, or nothing.
extern TfrmSetCollectInterval *frmSetCollectInterval;
