// Test entry point shared by every test binary: a private settings folder
// so no test ever touches the real settings, and the Qt application object
// that sockets, timers and widgets need.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#ifdef QUORVITANE_TEST_GUI
#include <QApplication>
#endif

// The framework's initialisation, present in binaries that link it.
extern "C" void QuorvitaneInitializeFramework(void) __attribute__((weak));

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir settingsDir(QDir::tempPath() + "/quorvitane-test-XXXXXX");
    if (!settingsDir.isValid())
        return 2;
    setenv("QUORVITANE_REGISTRY_DIR", settingsDir.path().toLocal8Bit().constData(), 1);

#ifdef QUORVITANE_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    if (QuorvitaneInitializeFramework)
        QuorvitaneInitializeFramework();
    return RUN_ALL_TESTS();
}
