/*
 * Stores the pixels per inch, which InitializeScreen sets from the registered query; an answer of
 * zero or less becomes 96.
 */
#include "framework/utility/Screen.h"

namespace {
int g_ppi = 96;
TScreenPixelsPerInch g_ask = nullptr;
} // namespace

int ScreenPixelsPerInch()
{
    return g_ppi;
}

void SetScreenPixelsPerInch(int ppi)
{
    g_ppi = ppi > 0 ? ppi : 96;
}

void RegisterScreenPixelsPerInch(TScreenPixelsPerInch ask)
{
    g_ask = ask;
}

void InitializeScreen()
{
    SetScreenPixelsPerInch(g_ask ? g_ask() : 96);
}
