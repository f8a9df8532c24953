// The HTML viewer control ("DISPLAYCLASS"): shows a local HTML document named by a file://
// address ("file://\Program Files\Sched\help.html", a device path after the two slashes),
// laid out with the viewer's own style sheet; Up/Down scroll a line, Prior/Next a page.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/window.h"

namespace handset {

inline constexpr const char* WC_HTML = "DISPLAYCLASS";

// Once per process before the control is created; later calls succeed at once.
bool InitHTMLControl(HINSTANCE instance);

inline constexpr uint32_t DTM_NAVIGATE = WM_USER + 120;        // lParam: the address (UTF-8)
inline constexpr uint32_t DTM_DOCUMENTHEIGHT = WM_USER + 121;  // laid-out height in pixels
inline constexpr uint32_t DTM_SCROLLPOS = WM_USER + 122;       // the first pixel row shown

// The device path an address names: "file://" (any case) followed by the path. False for
// other schemes.
bool DevicePathOfAddress(const std::string& address, std::string* devicePath);

}  // namespace handset
