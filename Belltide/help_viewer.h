// The help document in a full-screen modal dialog (template 107) with one soft key (menu 129)
// to close it, shown by the platform's HTML viewer control.
#pragma once

#include <string>

#include "platform/ui/window.h"

namespace belltide {

// Runs the dialog over the owner until it is closed.
void ShowHelp(handset::HWND owner);

// "file://" followed by the application folder and the help file's name (the text table's
// "HELP_FILE", else "help.html"); empty when it would not fit 260 characters.
std::string HelpAddress();

}  // namespace belltide
