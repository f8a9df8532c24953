// The smartphone shell's bars: the title bar across the top and the soft-key bar along the
// bottom. Windows fill the area between them (the work area).
#pragma once

#include "platform/ui/ui_types.h"

namespace handset {

int TitleBarHeight();
int SoftKeyBarHeight();
// Creates the title bar (once) and sets the work area between the two bars.
bool EnsureShellBars();
// Redraws the title bar now, after the foreground window or its text changed.
void RefreshTitleBar();

// Extra smartphone controls: the shell bars and every control class.
bool SHInitExtraControls();

}  // namespace handset
