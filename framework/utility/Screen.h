#pragma once

// The screen's dots per inch: 96 until InitializeScreen has run, and where
// the program has no screen.
int ScreenPixelsPerInch();
// Asks the registered screen (96 without one); call after the application
// object exists.
void InitializeScreen();
// For tests.
void SetScreenPixelsPerInch(int ppi);

// Where InitializeScreen asks for the primary screen's dots per inch (0
// without a screen): a program with windows registers the GUI library's at
// start-up (RegisterDesktop). Null unregisters.
using TScreenPixelsPerInch = int (*)();
void RegisterScreenPixelsPerInch(TScreenPixelsPerInch ask);
