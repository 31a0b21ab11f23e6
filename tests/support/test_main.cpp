// Test entry point shared by every test binary: a private settings folder
// so no test ever touches the real settings, a private working folder so
// nothing a test writes by a relative name lands in the working copy, and
// the Qt application object that sockets, timers and widgets need.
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
    // Removed with everything in it when the tests end.
    QTemporaryDir scratch(QDir::tempPath() + "/quorvitane-test-XXXXXX");
    if (!scratch.isValid())
        return 2;
    const QString settings = scratch.filePath("registry");
    const QString working = scratch.filePath("work");
    if (!QDir().mkdir(settings) || !QDir().mkdir(working) || !QDir::setCurrent(working))
        return 2;
    setenv("QUORVITANE_REGISTRY_DIR", settings.toLocal8Bit().constData(), 1);

#ifdef QUORVITANE_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    if (QuorvitaneInitializeFramework)
        QuorvitaneInitializeFramework();
    return RUN_ALL_TESTS();
}
