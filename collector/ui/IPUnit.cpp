/*
 * Backs the server settings dialog and moves its values between the registry and the running
 * program. LoadHostSettings reads a THostSettings from the settings under the main form's root
 * key, SetValues puts it into the controls, Values reads it back, and ApplyHostSettings writes it
 * and hands the live values to the main form before reconnecting. Radio choices live in
 * QButtonGroups whose ids follow the order the buttons were added, so an id doubles as the item
 * index. Setting a radio button from code does not run its click handler, so some setters and the
 * show event call the handlers themselves.
 */
#include "collector/ui/IPUnit.h"

#include "collector/engine/CollectEngine.h"
#include "collector/program/CollectFormAccess.h"
#include "collector/support/Settings.h"
#include "framework/utility/CodePage.h"
#include "platform/ApplicationException.h"
#include "ui_IPUnit.h"

#include <QButtonGroup>
#include <QEvent>
#include <QShowEvent>
#include <QStyle>
#include <algorithm>

// Set and cleared by TOpenDialog in the settings button handlers while the dialog exists;
// btnServerSelectClick returns at once while it is set.
TfrmHost *frmHost = nullptr;

namespace {

// A radio group's item index: -1 when no item is selected.
int ItemIndex(const QButtonGroup *group)
{
    // Ids are the order in which MakeGroup added the buttons, so the checked id is the item's
    // position; checkedId gives -1 when none is checked.
    return group->checkedId();
}

// As a radio group takes an index: out of range it clamps to -1 (none) or
// the last item.
void SetItemIndex(QButtonGroup *group, int index)
{
    // With three buttons, 5 becomes 2 and -7 becomes -1; with no buttons every index becomes -1.
    const int count = static_cast<int>(group->buttons().size());
    index = std::clamp(index, -1, count - 1);
    if (index < 0) {
        // An exclusive group keeps one button checked, so exclusivity is lifted while all are
        // unchecked and put back afterwards.
        group->setExclusive(false);
        for (QAbstractButton *b : group->buttons())
            b->setChecked(false);
        group->setExclusive(true);
        return;
    }
    // Ids equal positions, so after clamping the index names an existing button.
    group->button(index)->setChecked(true);
}

QButtonGroup *MakeGroup(QObject *owner, std::initializer_list<QAbstractButton *> items)
{
    auto *group = new QButtonGroup(owner); // owned by the dialog
    int id = 0;
    for (QAbstractButton *b : items)
        group->addButton(b, id++);
    return group;
}

} // namespace

THostSettings LoadHostSettings(TCollectFormAccess &form)
{
    const TSettings settings(form.RootKey());
    THostSettings v;
    v.SettingsRootKey = form.RootKey();
    v.Autohide = settings.Read(Setting::AutoHide);
    v.Autostart = settings.Read(Setting::AutoStart);
    v.CreatePatientAutomatically = settings.Read(Setting::AutoCreate);
    v.FilterMR = settings.Read(Setting::FilterMR);
    // Kept to 8 bits as the dialog's radio group holds it.
    v.PatientIDReduction = static_cast<std::uint8_t>(settings.Read(Setting::PatientIDReduction));
    v.NrOfChars = settings.Read(Setting::NrOfChars);
    TEngineState &shared = form.Engine().Shared;
    shared.DataSourceIsCentralStation = settings.ReadDataSourceIsCentralStation();
    // Without "IsAddress" the address field is the one shown.
    bool isAddress = true;
    std::string address;
    settings.ReadServerAddress(isAddress, address);
    // The dialog gets the value just placed in the shared state.
    v.DataSourceIsCentralStation = shared.DataSourceIsCentralStation;
    v.UseAddress = isAddress;
    // Only one of the two fields is filled; the other stays empty in the result.
    if (isAddress)
        v.IPAddress = address;
    else
        v.HostName = address;
    // Stored as its negation: NoTesselward true means communication is off.
    v.TesselwardCommunication = !settings.Read(Setting::NoTesselward);
    v.EnableDefaultUnits = settings.Read(Setting::EnableDefaultUnits);
    return v;
}

void ApplyHostSettings(const THostSettings &v, TCollectFormAccess &form)
{
    if (v.SettingsRootKey != form.RootKey()) {
        // "HKEY" always lives under HKEY_LOCAL_MACHINE, where the start-up
        // looks for it.
        form.SetRootKey(HKEY_LOCAL_MACHINE);
        TSettings::WriteRootKeyChoice(v.SettingsRootKey);
        form.SetRootKey(v.SettingsRootKey);
    }
    // Opened after any root switch, so the values go under the root chosen in the dialog.
    TSettings settings(form.RootKey());
    // AutoHide, AutoStart and NoTesselward count from the next start on.
    settings.Write(Setting::AutoHide, v.Autohide);
    settings.Write(Setting::AutoStart, v.Autostart);
    settings.Write(Setting::AutoCreate, v.CreatePatientAutomatically);
    settings.Write(Setting::FilterMR, v.FilterMR);
    // The form gets FilterMR as read back after the write, not straight from v.
    form.SetFilterMR(settings.Read(Setting::FilterMR));
    settings.Write(Setting::NoTesselward, !v.TesselwardCommunication);
    form.SetEnableDefaultUnits(v.EnableDefaultUnits);
    settings.Write(Setting::EnableDefaultUnits, v.EnableDefaultUnits);
    settings.Write(Setting::PatientIDReduction, v.PatientIDReduction);
    settings.Write(Setting::NrOfChars, v.NrOfChars);
    settings.Write(Setting::DataSourceIsCentralStation, v.DataSourceIsCentralStation);
    form.SetAutoCreate(v.CreatePatientAutomatically);
    TDataSource &links = form.Engine().DataSource;
    // The links are closed before the new server address is written and reconnected only after it,
    // so the reconnect follows the write.
    links.CloseLinks();
    if (v.UseAddress)
        settings.WriteServerAddress(true, v.IPAddress);
    else
        settings.WriteServerAddress(false, v.HostName);
    links.ConnectToServer();
    form.SetPatientIDReduction(v.PatientIDReduction);
    form.SetNrOfChars(v.NrOfChars);
}

TfrmHost::TfrmHost(QWidget *parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmHost>())
{
    ui_->setupUi(this);
    // Button order fixes the ids: central station 0, Tesselward computer 1; IP address 0, network
    // name 1; reduction none 0, first 1, last 2; current user 0, local machine 1. Every getter
    // below depends on these.
    dataSource_ = MakeGroup(this, {ui_->rbCentralStation, ui_->rbTesselwardComputer});
    use_ = MakeGroup(this, {ui_->rbIPAddress, ui_->rbNetworkName});
    reduction_ =
        MakeGroup(this, {ui_->rbReductionNone, ui_->rbReductionFirst, ui_->rbReductionLast});
    origin_ = MakeGroup(this, {ui_->rbCurrentUser, ui_->rbLocalMachine});

    ui_->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui_->BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    // Only user clicks reach these handlers; dataSource_ and origin_ have none, since nothing in
    // the dialog reacts to them.
    connect(use_, &QButtonGroup::idClicked, this, GuardedSlot([this] { rgUseClick(); }));
    connect(reduction_, &QButtonGroup::idClicked, this,
            GuardedSlot([this] { rgPatientIDReductionClick(); }));
    connect(ui_->btnAdvanced, &QPushButton::clicked, this,
            GuardedSlot([this] { btnAdvancedClick(); }));
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmHost::~TfrmHost() = default;

std::string TfrmHost::IPAddress() const
{
    std::string text = QStringToCp1252(ui_->EditAddress->text());
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

void TfrmHost::SetIPAddress(const std::string &address)
{
    ui_->EditAddress->setText(Cp1252ToQString(address));
}

std::string TfrmHost::HostName() const
{
    return QStringToCp1252(ui_->EditName->text());
}

void TfrmHost::SetHostName(const std::string &name)
{
    ui_->EditName->setText(Cp1252ToQString(name));
}

bool TfrmHost::UseAddress() const
{
    // No selection (-1) reads as false, the same as the network name.
    return ItemIndex(use_) == 0;
}

void TfrmHost::SetUseAddress(bool useAddress)
{
    SetItemIndex(use_, useAddress ? 0 : 1);
    // setChecked does not emit idClicked, so the address and name panels are switched here by
    // hand.
    rgUseClick();
}

bool TfrmHost::DataSourceIsCentralStation() const
{
    return ItemIndex(dataSource_) == 0;
}

void TfrmHost::SetDataSourceIsCentralStation(bool centralStation)
{
    SetItemIndex(dataSource_, centralStation ? 0 : 1);
}

bool TfrmHost::Autostart() const
{
    return ui_->cbAutostart->isChecked();
}
void TfrmHost::SetAutostart(bool value)
{
    ui_->cbAutostart->setChecked(value);
}
bool TfrmHost::Autohide() const
{
    return ui_->cbAutohide->isChecked();
}
void TfrmHost::SetAutohide(bool value)
{
    ui_->cbAutohide->setChecked(value);
}
bool TfrmHost::CreatePatientAutomatically() const
{
    return ui_->cbCreatePatientAutomatically->isChecked();
}
void TfrmHost::SetCreatePatientAutomatically(bool value)
{
    ui_->cbCreatePatientAutomatically->setChecked(value);
}
bool TfrmHost::FilterMR() const
{
    return ui_->cbFilterrMRfromPatientID->isChecked();
}
void TfrmHost::SetFilterMR(bool value)
{
    ui_->cbFilterrMRfromPatientID->setChecked(value);
}
bool TfrmHost::EnableDefaultUnits() const
{
    return ui_->cbEnableDefaultUnits->isChecked();
}
void TfrmHost::SetEnableDefaultUnits(bool value)
{
    ui_->cbEnableDefaultUnits->setChecked(value);
}
bool TfrmHost::TesselwardCommunication() const
{
    return ui_->cbTesselwardCommunication->isChecked();
}
void TfrmHost::SetTesselwardCommunication(bool value)
{
    ui_->cbTesselwardCommunication->setChecked(value);
}

std::uint8_t TfrmHost::PatientIDReduction() const
{
    // No selection (-1) reads as 255, as an 8-bit index does.
    return static_cast<std::uint8_t>(ItemIndex(reduction_));
}

// Out of range clamps: the 255 that PatientIDReduction returns for no selection comes back as 2,
// the last item. The number-of-characters controls are not updated here; FormShow does that.
void TfrmHost::SetPatientIDReduction(int index)
{
    SetItemIndex(reduction_, index);
}

int TfrmHost::NrOfChars() const
{
    return ui_->spinEditNrOfCharacters->value();
}

void TfrmHost::SetNrOfChars(int count)
{
    ui_->spinEditNrOfCharacters->setValue(count);
}

HKEY TfrmHost::SettingsRootKey() const
{
    // Any index but 1, no selection included, means HKEY_CURRENT_USER.
    return ItemIndex(origin_) == 1 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

void TfrmHost::SetSettingsRootKey(HKEY root)
{
    SetItemIndex(origin_, root == HKEY_LOCAL_MACHINE ? 1 : 0);
}

void TfrmHost::ShowAdvanced(bool show)
{
    // Only the width changes: 750 pixels shows the advanced part, 486 hides it, and the height is
    // kept.
    resize(show ? 750 : 486, height());
}

THostSettings TfrmHost::Values() const
{
    THostSettings v;
    v.SettingsRootKey = SettingsRootKey();
    v.Autohide = Autohide();
    v.Autostart = Autostart();
    v.CreatePatientAutomatically = CreatePatientAutomatically();
    v.FilterMR = FilterMR();
    v.PatientIDReduction = PatientIDReduction();
    v.NrOfChars = NrOfChars();
    v.DataSourceIsCentralStation = DataSourceIsCentralStation();
    v.UseAddress = UseAddress();
    v.IPAddress = IPAddress();
    v.HostName = HostName();
    v.TesselwardCommunication = TesselwardCommunication();
    v.EnableDefaultUnits = EnableDefaultUnits();
    return v;
}

void TfrmHost::SetValues(const THostSettings &v)
{
    // The root key goes first and SetUseAddress before the text, so the matching panel is already
    // visible; only the field UseAddress names is written, the other edit keeps what it held.
    SetSettingsRootKey(v.SettingsRootKey);
    SetAutohide(v.Autohide);
    SetAutostart(v.Autostart);
    SetCreatePatientAutomatically(v.CreatePatientAutomatically);
    SetFilterMR(v.FilterMR);
    SetPatientIDReduction(v.PatientIDReduction);
    SetNrOfChars(v.NrOfChars);
    SetDataSourceIsCentralStation(v.DataSourceIsCentralStation);
    SetUseAddress(v.UseAddress);
    if (v.UseAddress)
        SetIPAddress(v.IPAddress);
    else
        SetHostName(v.HostName);
    // Each load starts with the advanced part collapsed.
    ShowAdvanced(false);
    SetTesselwardCommunication(v.TesselwardCommunication);
    SetEnableDefaultUnits(v.EnableDefaultUnits);
}

void TfrmHost::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore; only shows from show() or
    // exec() rerun FormShow.
    if (!event->spontaneous())
        Guarded([this] { FormShow(); });
}

void TfrmHost::FormShow()
{
    // Brings the number-of-characters controls in line with the reduction that SetValues set
    // without running the click handler.
    rgPatientIDReductionClick();
}

void TfrmHost::rgUseClick()
{
    switch (ItemIndex(use_)) {
    case 0:
        ui_->pnlIPAddress->setVisible(true);
        ui_->pnlIPName->setVisible(false);
        break;
    case 1:
        ui_->pnlIPAddress->setVisible(false);
        ui_->pnlIPName->setVisible(true);
        break;
    // With no selection both panels keep their current visibility.
    default:
        break;
    }
}

void TfrmHost::rgPatientIDReductionClick()
{
    // Enabled for First (1) and Last (2); None (0) and no selection (-1) disable both controls.
    const bool enabled = ItemIndex(reduction_) >= 1;
    ui_->gbNrOfCharacters->setEnabled(enabled);
    ui_->spinEditNrOfCharacters->setEnabled(enabled);
}

void TfrmHost::btnAdvancedClick()
{
    // Toggles by the current width: 486 is below 500, so it widens to 750; at 750 it narrows back
    // to 486.
    ShowAdvanced(width() < 500);
}

void TfrmHost::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // retranslateUi resets texts only, so checked states survive the language change.
        ui_->retranslateUi(this);
    }
}
