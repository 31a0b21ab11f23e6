// A binary that links the GUI library gets its message box and screen even
// when only the window-less libraries ask for them.
#include "framework/utility/Screen.h"
#include "framework/utility/UserMessage.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

// Asked for as the window-less libraries ask: a weak reference alone does
// not bring them into the binary.
extern "C" bool QuorvitaneShowMessageBox(const char *text, std::size_t length)
    __attribute__((weak));
extern "C" int QuorvitaneScreenPixelsPerInch(void) __attribute__((weak));

namespace {

TEST(Desktop, LinkingTheGuiLibraryBringsTheMessageBoxAndTheScreen)
{
    // (compared as pointers: a reference to a function is never null)
    ASSERT_TRUE(QuorvitaneShowMessageBox != nullptr);
    ASSERT_TRUE(QuorvitaneScreenPixelsPerInch != nullptr);

    // Offscreen a modal box would wait for a click that never comes.
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    EXPECT_FALSE(QuorvitaneShowMessageBox("Please update", 13));

    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(QuorvitaneScreenPixelsPerInch(),
              static_cast<int>(std::lround(screen->logicalDotsPerInch())));
    SetScreenPixelsPerInch(1);
    InitializeScreen();
    EXPECT_EQ(ScreenPixelsPerInch(), QuorvitaneScreenPixelsPerInch());
}

} // namespace
