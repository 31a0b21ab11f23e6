#include "framework/components/TaskbarIcon.h"

#include "framework/utility/CodePage.h"
#include "platform/ApplicationException.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

namespace {

// The desktop's system tray.
class TSystemTrayShell : public ITaskbarShell
{
public:
    QSystemTrayIcon &Tray() { return tray; }

    bool Add(const QIcon &icon, const QString &tip) override
    {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return false;
        tray.setIcon(icon);
        tray.setToolTip(tip);
        tray.show();
        return tray.isVisible();
    }
    bool Modify(const QIcon &icon, const QString &tip) override
    {
        if (!tray.isVisible())
            return false;
        tray.setIcon(icon);
        tray.setToolTip(tip);
        return true;
    }
    bool Delete() override
    {
        tray.hide();
        return true;
    }

private:
    QSystemTrayIcon tray;
};

} // namespace

TTaskbarIconControler::TTaskbarIconControler(QObject *owner, std::unique_ptr<ITaskbarShell> shell)
    : QObject(owner), shell(std::move(shell))
{
    if (!this->shell) {
        auto tray = std::make_unique<TSystemTrayShell>();
        connect(&tray->Tray(), &QSystemTrayIcon::activated, this,
                &TTaskbarIconControler::HandleActivation);
        this->shell = std::move(tray);
    }
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

TTaskbarIconControler::~TTaskbarIconControler()
{
    SetActive(false);
}

QString TTaskbarIconControler::Tip() const
{
    return Cp1252ToQString(hint.substr(0, MaxTipLength));
}

QIcon TTaskbarIconControler::ShownIcon() const
{
    // Without a picture of its own the icon shows the application's.
    return icon.isNull() ? QGuiApplication::windowIcon() : icon;
}

void TTaskbarIconControler::SetActive(bool value)
{
    if (value == active)
        return;
    try {
        if (value) {
            active = shell->Add(ShownIcon(), Tip());
            if (!active)
                throw ETaskbarError("Exception: Could not Add Icon");
        } else {
            active = !shell->Delete();
            if (active)
                throw ETaskbarError("Exception: Could not Delete Icon");
        }
    } catch (const ETaskbarError &) {
        // Active already follows the notification area.
    }
}

void TTaskbarIconControler::SetHint(const std::string &value)
{
    if (value == hint)
        return;
    hint = value;
    Refresh();
}

void TTaskbarIconControler::SetIcon(const QIcon &value)
{
    icon = value;
    Refresh();
}

void TTaskbarIconControler::Refresh()
{
    shell->Modify(ShownIcon(), Tip());
}

bool TTaskbarIconControler::eventFilter(QObject *watched, QEvent *event)
{
    // Qt tells each window of the new application icon, and the
    // application's filter sees it; the icon follows once per window.
    if (event->type() == QEvent::ApplicationWindowIconChange && icon.isNull())
        Refresh();
    return QObject::eventFilter(watched, event);
}

void TTaskbarIconControler::MouseDown(TMouseButton button)
{
    if (OnMouseDown)
        OnMouseDown(this, button, 0, 0, 0);
}

void TTaskbarIconControler::MouseUp(TMouseButton button)
{
    if (OnMouseUp)
        OnMouseUp(this, button, 0, 0, 0);
    if (OnClick)
        OnClick(this);
}

bool TTaskbarIconControler::HandleMouseMessage(int message)
{
    try {
        switch (message) {
        case WM_LBUTTONDOWN:
            MouseDown(mbLeft);
            break;
        case WM_RBUTTONDOWN:
            MouseDown(mbRight);
            break;
        case WM_MBUTTONDOWN:
            MouseDown(mbMiddle);
            break;
        case WM_LBUTTONUP:
            MouseUp(mbLeft);
            break;
        case WM_RBUTTONUP:
            MouseUp(mbRight);
            break;
        case WM_MBUTTONUP:
            MouseUp(mbMiddle);
            break;
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK:
            if (OnDblClk)
                OnDblClk(this);
            break;
        default:
            return false;
        }
    } catch (...) {
        HandleApplicationException();
    }
    return true;
}

void TTaskbarIconControler::HandleActivation(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        HandleMouseMessage(WM_LBUTTONDOWN);
        HandleMouseMessage(WM_LBUTTONUP);
        break;
    case QSystemTrayIcon::Context:
        HandleMouseMessage(WM_RBUTTONDOWN);
        HandleMouseMessage(WM_RBUTTONUP);
        break;
    case QSystemTrayIcon::MiddleClick:
        HandleMouseMessage(WM_MBUTTONDOWN);
        HandleMouseMessage(WM_MBUTTONUP);
        break;
    case QSystemTrayIcon::DoubleClick:
        HandleMouseMessage(WM_LBUTTONDBLCLK);
        break;
    default:
        break;
    }
}

bool TTaskbarIconControler::IsTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}
