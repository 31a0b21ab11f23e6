/*
 * Shows the announcement window for new patient folders. It registers itself as the view of the
 * TPatientFiles it is given, passes patient creation and renaming on to that object, and shows
 * each announced text for ShowTimeMs before hiding again. Message boxes go through the replaceable
 * MessageBox function.
 */
#include "collector/ui/NewPatient.h"

#include "collector/ui/AnnouncementLabel.h"
#include "framework/gui/ApplicationTitle.h"
#include "framework/utility/CodePage.h"
#include "ui_NewPatient.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>

TfrmNewPatient::TfrmNewPatient(TPatientFiles &files, QWidget *parent)
    : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::TfrmNewPatient>()), files_(files)
{
    ui_->setupUi(this);
    // Its place on the screen: the form description only sets its size.
    move(200, 220);
    // The timer repeats, but Timer1Timer stops it at its first timeout, so each announcement hides
    // once.
    Timer1.setInterval(ShowTimeMs);
    Timer1.setSingleShot(false);
    Timer1.setTimerType(Qt::PreciseTimer);
    connect(&Timer1, &QTimer::timeout, this, &TfrmNewPatient::Timer1Timer);

    // A plain information box by default; callers may replace it, and ShowMessage does nothing
    // when it is emptied.
    MessageBox = [this](const std::string &text) {
        QMessageBox::information(this, ApplicationTitle(), Cp1252ToQString(text));
    };
    files_.View = this;
}

TfrmNewPatient::~TfrmNewPatient()
{
    // Another view may have attached itself since; only this window's own registration is cleared.
    if (files_.View == this)
        files_.View = nullptr;
}

void TfrmNewPatient::ShowMessage(const std::string &text)
{
    if (MessageBox)
        MessageBox(text);
}

void TfrmNewPatient::Beep()
{
    QApplication::beep();
}

TAnnouncementLabel *TfrmNewPatient::LblStatus() const
{
    return ui_->LblStatus;
}

void TfrmNewPatient::Announce(const std::string &text)
{
    // Enabling a running timer does not restart its five seconds.
    if (!Timer1.isActive())
        Timer1.start();
    // The text as announced; the label draws it shortened when it must,
    // and the tooltip shows it whole.
    const QString announced = Cp1252ToQString(text);
    ui_->LblStatus->setText(announced);
    ui_->LblStatus->setToolTip(announced);
    show();
    raise();
}

bool TfrmNewPatient::CreatePatient(const std::string &id, const std::string &given,
                                   const std::string &family, const std::string &folder)
{
    return files_.CreatePatient(id, given, family, folder);
}

bool TfrmNewPatient::UpdatePatientNames(const std::string &id, const std::string &given,
                                        const std::string &family, const std::string &folder)
{
    return files_.UpdatePatientNames(id, given, family, folder);
}

void TfrmNewPatient::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        const QString text = ui_->LblStatus->text();
        ui_->retranslateUi(this);
        // retranslateUi resets the label to its form text, so the current announcement is put
        // back.
        ui_->LblStatus->setText(text);
    }
}

void TfrmNewPatient::Timer1Timer()
{
    Timer1.stop();
    hide();
}
