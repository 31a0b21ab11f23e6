/*
 * Puts one icon in the notification area through a shell interface and turns Qt's tray activations
 * into mouse events. Unless a shell is passed in, the constructor builds a system-tray shell and
 * connects its activated signal to HandleActivation. HandleActivation replays the matching down/up
 * or double-click messages through HandleMouseMessage, which calls the OnMouseDown, OnMouseUp,
 * OnClick and OnDblClk callbacks. SetActive adds or deletes the icon through the shell; SetHint
 * and SetIcon send their change with Refresh. An application-wide event filter refreshes the icon
 * when the application icon changes and no icon of its own is set.
 */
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
    QSystemTrayIcon &Tray() { return tray_; }

    // Add fails when there is no tray; otherwise it succeeds only if the icon really became
    // visible after show.
    bool Add(const QIcon &icon, const QString &tip) override
    {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return false;
        tray_.setIcon(icon);
        tray_.setToolTip(tip);
        tray_.show();
        return tray_.isVisible();
    }
    // Only a shown icon accepts changes; while inactive the hint and icon are kept in the
    // controller and go out with the next Add.
    bool Modify(const QIcon &icon, const QString &tip) override
    {
        if (!tray_.isVisible())
            return false;
        tray_.setIcon(icon);
        tray_.setToolTip(tip);
        return true;
    }
    // Delete always reports success, so SetActive(false) always leaves Active false.
    bool Delete() override
    {
        tray_.hide();
        return true;
    }

private:
    QSystemTrayIcon tray_;
};

} // namespace

TTaskbarIconControler::TTaskbarIconControler(QObject *owner, std::unique_ptr<ITaskbarShell> shell)
    : QObject(owner), shell_(std::move(shell))
{
    // The activated signal is connected only for the default shell; with an injected shell, the
    // caller drives HandleActivation or HandleMouseMessage itself.
    if (!shell_) {
        auto tray = std::make_unique<TSystemTrayShell>();
        connect(&tray->Tray(), &QSystemTrayIcon::activated, this,
                &TTaskbarIconControler::HandleActivation);
        shell_ = std::move(tray);
    }
    // The filter sits on the application object so eventFilter sees ApplicationWindowIconChange;
    // if no application exists yet, none is installed and icon changes are not followed.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

TTaskbarIconControler::~TTaskbarIconControler()
{
    // Removes the icon if it is active; otherwise SetActive returns at once.
    SetActive(false);
}

QString TTaskbarIconControler::Tip() const
{
    // The 8-bit hint is cut before conversion, e.g. a 100-byte hint keeps its first 63 bytes; a
    // shorter hint is kept whole.
    return Cp1252ToQString(hint_.substr(0, MaxTipLength));
}

QIcon TTaskbarIconControler::ShownIcon() const
{
    // Without a picture of its own the icon shows the application's.
    return icon_.isNull() ? QGuiApplication::windowIcon() : icon_;
}

void TTaskbarIconControler::SetActive(bool value)
{
    // Setting the current state again does nothing, so the shell never gets a duplicate Add or
    // Delete.
    if (value == active_)
        return;
    try {
        if (value) {
            // active_ is set before the throw, so a refused Add leaves it false; the throw only
            // jumps to the empty handler.
            active_ = shell_->Add(ShownIcon(), Tip());
            if (!active_)
                throw ETaskbarError("Exception: Could not Add Icon");
        } else {
            // Delete's answer is inverted: a refused Delete leaves active_ true.
            active_ = !shell_->Delete();
            if (active_)
                throw ETaskbarError("Exception: Could not Delete Icon");
        }
    } catch (const ETaskbarError &) {
        // Active already follows the notification area.
    }
}

void TTaskbarIconControler::SetHint(const std::string &value)
{
    // An equal hint skips Refresh, so the shell gets no needless Modify.
    if (value == hint_)
        return;
    hint_ = value;
    Refresh();
}

void TTaskbarIconControler::SetIcon(const QIcon &value)
{
    // Icons are not compared, so every SetIcon sends a Modify.
    icon_ = value;
    Refresh();
}

void TTaskbarIconControler::Refresh()
{
    shell_->Modify(ShownIcon(), Tip());
}

bool TTaskbarIconControler::eventFilter(QObject *watched, QEvent *event)
{
    // Qt tells each window of the new application icon, and the
    // application's filter sees it; the icon follows once per window.
    if (event->type() == QEvent::ApplicationWindowIconChange && icon_.isNull())
        Refresh();
    // The event is passed on, never consumed, so the windows still get their own notice.
    return QObject::eventFilter(watched, event);
}

void TTaskbarIconControler::MouseDown(TMouseButton button)
{
    // The shift state and position are always 0, since a tray activation carries neither.
    if (OnMouseDown)
        OnMouseDown(this, button, 0, 0, 0);
}

void TTaskbarIconControler::MouseUp(TMouseButton button)
{
    // OnClick follows the up message of any button, so a right or middle click fires it too.
    if (OnMouseUp)
        OnMouseUp(this, button, 0, 0, 0);
    if (OnClick)
        OnClick(this);
}

bool TTaskbarIconControler::HandleMouseMessage(int message)
{
    // Exceptions from the callbacks go to HandleApplicationException, and the message still counts
    // as handled.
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
            // Unknown messages call no callback and answer false.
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
        // Down comes before up, so OnMouseDown runs before OnMouseUp and OnClick.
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
        // A double click sends only the double-click message, so it fires OnDblClk but not
        // OnClick.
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
