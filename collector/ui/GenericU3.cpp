/*
 * Runs the "Set Collect Interval" dialog. The caller sets Interval, MinimumInterval and RootKey
 * before showing it; each show made by the application splits Interval into the hour, minute and
 * second spin boxes, and every edit refreshes the Central Station timeout label. OK checks the
 * fields against the minimum and leaves the result in ResultInterval and ResultUseCentralStation.
 * "Set As Default" writes the fields to the settings and keeps the dialog open, and the check box
 * locks the fields.
 */
#include "collector/ui/GenericU3.h"

#include "collector/engine/CollectionClock.h" // CentralStationTimeoutFor
#include "collector/support/Settings.h"
#include "framework/gui/ApplicationTitle.h"
#include "platform/ApplicationException.h"
#include "ui_GenericU3.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPalette>
#include <QShowEvent>

TfrmSetCollectInterval *frmSetCollectInterval = nullptr;

int SnapSeconds(int seconds)
{
    // Examples: 0 and 1 give 0, 2 and 59 give 30, negatives give 0.
    return seconds > 1 ? 30 : 0;
}

QString CentralStationTimeoutText(int seconds)
{
    return QCoreApplication::translate("TfrmSetCollectInterval", "Central Station timeout = ") +
           QString::number(CentralStationTimeoutFor(seconds)) +
           QCoreApplication::translate("TfrmSetCollectInterval", " seconds");
}

QString ShortestIntervalText(int minimum)
{
    return QCoreApplication::translate("ResourceTexts", "Shortest allowed interval is ", "64806") +
           QString::number(minimum) +
           QCoreApplication::translate("ResourceTexts", " seconds.", "64805");
}

TfrmSetCollectInterval::TfrmSetCollectInterval(QWidget *parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmSetCollectInterval>())
{
    ui_->setupUi(this);
    setFixedSize(size());
    // Without auto-fill the group box would not paint the Window colour
    // SetUseCentralStationSettings puts in its palette.
    ui_->gbNewCollectInterval->setAutoFillBackground(true);

    connect(ui_->cbUseQuorvitaneSettings, &QCheckBox::toggled, this,
            GuardedSlot([this] { cbUseQuorvitaneSettingsClick(); }));
    connect(ui_->seditHours, &QSpinBox::valueChanged, this,
            GuardedSlot([this] { seditHoursChange(); }));
    connect(ui_->seditMinutes, &QSpinBox::valueChanged, this,
            GuardedSlot([this] { seditHoursChange(); }));
    connect(ui_->seditSeconds, &QSpinBox::valueChanged, this,
            GuardedSlot([this] { seditSecondsChange(); }));
    connect(ui_->btnOK, &QPushButton::clicked, this, GuardedSlot([this] { btnOKClick(); }));
    connect(ui_->btnCancel, &QPushButton::clicked, this, GuardedSlot([this] { btnCancelClick(); }));
    connect(ui_->btnSetAsDefault, &QPushButton::clicked, this,
            GuardedSlot([this] { btnSetAsDefaultClick(); }));
}

TfrmSetCollectInterval::~TfrmSetCollectInterval() = default;

void TfrmSetCollectInterval::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only shows made by the application refill the fields, not those sent by the window system,
    // such as restoring a minimised window.
    if (!event->spontaneous())
        Guarded([this] { FormShow(); });
}

int TfrmSetCollectInterval::FieldsInterval() const
{
    // Example: 1 h, 2 min, 30 s gives 30 + 120 + 3600 = 3750.
    return ui_->seditSeconds->value() + 60 * ui_->seditMinutes->value() +
           3600 * ui_->seditHours->value();
}

void TfrmSetCollectInterval::SetUseCentralStationSettings(bool value)
{
    // Checking the box runs its handler, which comes back here.
    if (!inSetUse_) {
        // The flag is up during setChecked, so the nested call through the box's handler skips
        // this block and only applies the states below.
        inSetUse_ = true;
        ui_->cbUseQuorvitaneSettings->setChecked(value);
        inSetUse_ = false;
    }
    ui_->gbNewCollectInterval->setEnabled(!value);
    ui_->seditHours->setEnabled(!value);
    ui_->seditMinutes->setEnabled(!value);
    ui_->seditSeconds->setEnabled(!value);
    QPalette palette = ui_->gbNewCollectInterval->palette();
    const QPalette system = QApplication::palette();
    if (value) {
        // The desktop's grey text: the style's disabled text would vanish on
        // silver.
        const QColor grey(0x80, 0x80, 0x80);
        palette.setColor(QPalette::WindowText, grey);
        palette.setColor(QPalette::Text, grey);
        palette.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    } else {
        // Unchecked, the group box returns to the application palette's active colours, with the
        // button colour as background.
        palette.setColor(QPalette::WindowText,
                         system.color(QPalette::Active, QPalette::WindowText));
        palette.setColor(QPalette::Text, system.color(QPalette::Active, QPalette::Text));
        palette.setColor(QPalette::Window, system.color(QPalette::Active, QPalette::Button));
    }
    ui_->gbNewCollectInterval->setPalette(palette);
}

void TfrmSetCollectInterval::FormShow()
{
    // Hours wrap at 24: an Interval of 90000 s shows 1:00:00, though the label below still uses
    // the full 90000.
    ui_->seditHours->setValue((Interval / 3600) % 24);
    ui_->seditMinutes->setValue((Interval / 60) % 60);
    ui_->seditSeconds->setValue(Interval % 60);
    SetCentralStationTimeoutLabel(Interval);
}

void TfrmSetCollectInterval::cbUseQuorvitaneSettingsClick()
{
    SetUseCentralStationSettings(ui_->cbUseQuorvitaneSettings->isChecked());
}

void TfrmSetCollectInterval::seditSecondsChange()
{
    // Setting a snapped value that differs emits valueChanged again; the nested call sees 30 or 0,
    // which snaps to itself, so it stops there. Example: typing 45 becomes 30.
    ui_->seditSeconds->setValue(SnapSeconds(ui_->seditSeconds->value()));
    seditHoursChange();
}

void TfrmSetCollectInterval::seditHoursChange()
{
    SetCentralStationTimeoutLabel(FieldsInterval());
}

void TfrmSetCollectInterval::SetCentralStationTimeoutLabel(int seconds)
{
    ui_->lblTimeout->setText(CentralStationTimeoutText(seconds));
}

void TfrmSetCollectInterval::btnOKClick()
{
    const int n = FieldsInterval();
    // An interval of 0 would leave the clock without a step.
    const int minimum = MinimumInterval > 1 ? MinimumInterval : 1;
    // Example: with MinimumInterval 0 the minimum is 1, so all fields at 0 shows the message and
    // keeps the dialog open.
    if (minimum > n) {
        QMessageBox::information(this, ApplicationTitle(), ShortestIntervalText(minimum));
        return;
    }
    ResultInterval = n;
    ResultUseCentralStation = ui_->cbUseQuorvitaneSettings->isChecked();
    accept();
}

void TfrmSetCollectInterval::btnCancelClick()
{
    reject();
}

void TfrmSetCollectInterval::btnSetAsDefaultClick()
{
    TSettings settings(RootKey);
    // Writes what the fields show without checking the minimum.
    settings.Write(Setting::Interval, FieldsInterval());
    settings.Write(Setting::UseQuorvitaneSettings, ui_->cbUseQuorvitaneSettings->isChecked());
}

void TfrmSetCollectInterval::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
        // The timeout label is set in code, so it is rebuilt in the new language.
        seditHoursChange();
    }
}
