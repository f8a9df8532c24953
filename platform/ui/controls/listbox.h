// The one-line list box ("listbox") that, with an up-down control as its buddy, makes the
// smartphone spinner: it shows the selected item; the buddy moves the selection.
#pragma once

#include <cstdint>

namespace handset {

inline constexpr const char* WC_LISTBOX = "listbox";
inline constexpr uint32_t LBS_NOTIFY = 0x0001;
inline constexpr uint32_t LBS_NOINTEGRALHEIGHT = 0x0100;

inline constexpr int LB_ERR = -1;
inline constexpr uint32_t LB_ADDSTRING = 0x0180;     // lParam: const char*; returns the index
inline constexpr uint32_t LB_INSERTSTRING = 0x0181;  // wParam: index (-1 appends)
inline constexpr uint32_t LB_DELETESTRING = 0x0182;
inline constexpr uint32_t LB_RESETCONTENT = 0x0184;
inline constexpr uint32_t LB_SETCURSEL = 0x0186;  // wParam: index, -1 for none
inline constexpr uint32_t LB_GETCURSEL = 0x0188;
inline constexpr uint32_t LB_GETTEXT = 0x0189;  // wParam: index; lParam: char* buffer
inline constexpr uint32_t LB_GETTEXTLEN = 0x018A;
inline constexpr uint32_t LB_GETCOUNT = 0x018B;
inline constexpr uint32_t LB_GETITEMDATA = 0x0199;
inline constexpr uint32_t LB_SETITEMDATA = 0x019A;  // wParam: index; lParam: value

inline constexpr uint16_t LBN_SELCHANGE = 1;

bool RegisterListBoxClass();

}  // namespace handset
