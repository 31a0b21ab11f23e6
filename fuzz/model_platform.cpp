// What the plot model asks of the screen and the user, answered without a
// window system: the fuzz targets link Qt's core only.
#include "framework/utility/Screen.h"
#include "framework/utility/UserMessage.h"

int ScreenPixelsPerInch()
{
    return 96;
}

void ShowUserMessage(const std::string &) {}
