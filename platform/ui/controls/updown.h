// The up-down control ("msctls_updown32"). With a list box as buddy it is the smartphone
// spinner: the arrow keys pressed on the list (left and right when horizontal) move the list's
// selection, wrapping with UDS_WRAP, and the list's parent hears LBN_SELCHANGE.
#pragma once

#include <cstdint>

#include "platform/ui/window.h"

namespace handset {

inline constexpr const char* UPDOWN_CLASS = "msctls_updown32";
inline constexpr uint32_t UDS_WRAP = 0x0001;
inline constexpr uint32_t UDS_SETBUDDYINT = 0x0002;
inline constexpr uint32_t UDS_ALIGNRIGHT = 0x0004;
inline constexpr uint32_t UDS_ALIGNLEFT = 0x0008;
inline constexpr uint32_t UDS_AUTOBUDDY = 0x0010;  // the sibling created just before
inline constexpr uint32_t UDS_ARROWKEYS = 0x0020;
inline constexpr uint32_t UDS_HORZ = 0x0040;
inline constexpr uint32_t UDS_NOTHOUSANDS = 0x0080;
inline constexpr uint32_t UDS_EXPANDABLE = 0x0200;  // accepted; the list is not expanded

inline constexpr uint32_t UDM_SETBUDDY = WM_USER + 105;  // wParam: HWND; returns the old buddy
inline constexpr uint32_t UDM_GETBUDDY = WM_USER + 106;
inline constexpr uint32_t UDM_SETRANGE32 = WM_USER + 111;  // wParam: low, lParam: high
inline constexpr uint32_t UDM_GETRANGE32 = WM_USER + 112;  // wParam, lParam: int32_t*
inline constexpr uint32_t UDM_SETPOS32 = WM_USER + 113;    // lParam: position
inline constexpr uint32_t UDM_GETPOS32 = WM_USER + 114;

inline constexpr uint32_t UDN_DELTAPOS = uint32_t(-722);  // NMUPDOWN; non-zero answer refuses

struct NMUPDOWN {
    NMHDR hdr;
    int32_t iPos = 0;
    int32_t iDelta = 0;
};

bool RegisterUpDownClass();

}  // namespace handset
