#include "collector/ui/CollectApplication.h"

#include "framework/gui/ApplicationTitle.h"
#include "framework/gui/Desktop.h"
#include "platform/ApplicationException.h"

TCollectApplication::TCollectApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName("quorvitane-collect");
    // The title, not a display name: Qt would append that to every caption.
    SetApplicationTitle(QString::fromLatin1(Title));
    // The form hides behind the tray icon and the new-patient window comes
    // and goes: only closing the main form ends the program.
    setQuitOnLastWindowClosed(false);
    // The framework's messages and line widths go by this screen.
    RegisterDesktop();
}

bool TCollectApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleApplicationException();
        return false;
    }
}
