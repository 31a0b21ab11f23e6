#pragma once

#include <functional>
#include <string>

// Messages that the framework shows to the user (texts found in files,
// checksum errors). A program with a screen shows a message box with an OK
// button; without one (tests, offscreen) the text goes to the error output.
// Tests install a recorder.
using TUserMessageHandler = std::function<void(const std::string &text)>;

// Replaces the handler; an empty one restores the default.
void SetUserMessageHandler(TUserMessageHandler handler);
// The text is 8-bit (Windows-1252).
void ShowUserMessage(const std::string &text);

// The default handler's message box: shows the 8-bit text and answers true,
// or answers false where no box can be shown. A program with windows
// registers the GUI library's box at start-up (RegisterDesktop); without
// one every message goes to the error output. Null unregisters.
using TMessageBox = bool (*)(const std::string &text);
void RegisterMessageBox(TMessageBox box);
