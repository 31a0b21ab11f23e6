#pragma once

#include <string>

// What a program with a screen adds to the window-less libraries: the
// message box of user messages and the screen's dots per inch.

// Registers both with framework/utility; call before InitializeFramework.
void RegisterDesktop();

// Shows the 8-bit text in a modal box and answers true; false without
// widgets or on the offscreen platform, where no one could click it.
bool DesktopMessageBox(const std::string &text);
// The primary screen's dots per inch, 0 without a screen.
int DesktopPixelsPerInch();
