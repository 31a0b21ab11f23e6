// The GUI library's message box and screen reach the window-less libraries
// once a program registers them.
#include "framework/gui/Desktop.h"
#include "framework/utility/Screen.h"
#include "framework/utility/UserMessage.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {

TEST(Desktop, RegisteredTheScreenAndMessageBoxServeTheFramework)
{
    // Offscreen a modal box would wait for a click that never comes.
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    EXPECT_FALSE(DesktopMessageBox("Please update"));

    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(DesktopPixelsPerInch(), static_cast<int>(std::lround(screen->logicalDotsPerInch())));

    // Unregistered, the framework goes by 96 dots per inch.
    RegisterScreenPixelsPerInch(nullptr);
    SetScreenPixelsPerInch(1);
    InitializeScreen();
    EXPECT_EQ(ScreenPixelsPerInch(), 96);

    RegisterDesktop();
    SetScreenPixelsPerInch(1);
    InitializeScreen();
    EXPECT_EQ(ScreenPixelsPerInch(), DesktopPixelsPerInch());

    // The box refuses offscreen: the text goes to the error output instead,
    // and nothing waits.
    ShowUserMessage("Please update");
    RegisterMessageBox(nullptr);
    RegisterScreenPixelsPerInch(nullptr);
}

} // namespace
