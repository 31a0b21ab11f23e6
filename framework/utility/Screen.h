#pragma once

// The screen's dots per inch: 96 until InitializeScreen has run, and where
// the application has no screen.
int ScreenPixelsPerInch();
// Reads the primary screen's dots per inch; call after the application
// object exists.
void InitializeScreen();
// For tests.
void SetScreenPixelsPerInch(int ppi);
