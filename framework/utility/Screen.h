#pragma once

// The screen's dots per inch: 96 until InitializeScreen has run, and where
// the program has no screen.
int ScreenPixelsPerInch();
// Reads the primary screen's dots per inch; call after the application
// object exists.
void InitializeScreen();
// For tests.
void SetScreenPixelsPerInch(int ppi);

// The primary screen's dots per inch, 0 without a screen. The GUI library
// (framework/gui) defines it, and every binary that links that library has
// it; InitializeScreen asks it where it is present.
extern "C" int QuorvitaneScreenPixelsPerInch(void);
