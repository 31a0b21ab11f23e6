#pragma once

#include "framework/utility/Exception.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <string>

// Raised (and caught) when the notification area refuses the icon.
class ETaskbarError : public Exception
{
public:
    using Exception::Exception;
};

enum TMouseButton { mbLeft, mbRight, mbMiddle };
using TShiftState = unsigned; // no shift keys: 0

// What the component tells the notification area: add, change or remove
// its icon. Each answers whether the notification area accepted it.
class ITaskbarShell
{
public:
    virtual ~ITaskbarShell() = default;
    virtual bool Add(const QIcon &icon, const QString &tip) = 0;
    virtual bool Modify(const QIcon &icon, const QString &tip) = 0;
    virtual bool Delete() = 0;
};

// One icon with a tool tip in the notification area, its mouse actions as
// events.
class TTaskbarIconControler : public QObject
{
public:
    // The windowing mouse messages the events follow.
    enum MouseMessage {
        WM_LBUTTONDOWN = 513,
        WM_LBUTTONUP = 514,
        WM_LBUTTONDBLCLK = 515,
        WM_RBUTTONDOWN = 516,
        WM_RBUTTONUP = 517,
        WM_RBUTTONDBLCLK = 518,
        WM_MBUTTONDOWN = 519,
        WM_MBUTTONUP = 520,
        WM_MBUTTONDBLCLK = 521,
    };
    static constexpr std::size_t MaxTipLength = 63;

    // `shell` defaults to the desktop's system tray.
    explicit TTaskbarIconControler(QObject *owner = nullptr,
                                   std::unique_ptr<ITaskbarShell> shell = nullptr);
    ~TTaskbarIconControler() override;

    std::string About() const
    {
        return "Project: Tessel (Tesselward, Tesselbench)  Version: 1.1.0.44";
    }
    void SetAbout(const std::string &) {}

    bool Active() const { return active_; }
    // Adds or removes the icon; a refusal leaves Active as the notification
    // area has it, and is not reported.
    void SetActive(bool value);

    const std::string &Hint() const { return hint_; }
    void SetHint(const std::string &value);

    const QIcon &Icon() const { return icon_; }
    void SetIcon(const QIcon &value);

    // Sends the current icon and tip as a change; the answer is ignored.
    void Refresh();

    // A mouse message of the icon; false when it is none of the table's.
    bool HandleMouseMessage(int message);
    // Qt reports one activation after the button is released, not the down
    // and up messages: a trigger (left click) gives left down, up and click,
    // the context request (right button) and a middle click likewise for
    // their buttons, a double click the double-click event.
    void HandleActivation(QSystemTrayIcon::ActivationReason reason);

    // Whether this desktop has a notification area at all. Without one the
    // icon never becomes active; a window that would hide behind it must
    // minimise instead, so the program never runs with neither.
    static bool IsTrayAvailable();

    std::function<void(QObject *sender)> OnClick;
    std::function<void(QObject *sender)> OnDblClk;
    std::function<void(QObject *sender, TMouseButton, TShiftState, int x, int y)> OnMouseDown;
    std::function<void(QObject *sender, TMouseButton, TShiftState, int x, int y)> OnMouseUp;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString Tip() const;
    QIcon ShownIcon() const;
    void MouseDown(TMouseButton button);
    void MouseUp(TMouseButton button);

    std::unique_ptr<ITaskbarShell> shell_;
    std::string hint_;
    QIcon icon_;
    bool active_ = false;
};
