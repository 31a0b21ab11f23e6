#include "framework/utility/Screen.h"

// Absent (null) in a binary without the GUI library.
extern "C" int QuorvitaneScreenPixelsPerInch(void) __attribute__((weak));

namespace {
int g_ppi = 96;
}

int ScreenPixelsPerInch()
{
    return g_ppi;
}

void SetScreenPixelsPerInch(int ppi)
{
    g_ppi = ppi > 0 ? ppi : 96;
}

void InitializeScreen()
{
    SetScreenPixelsPerInch(QuorvitaneScreenPixelsPerInch ? QuorvitaneScreenPixelsPerInch() : 96);
}
