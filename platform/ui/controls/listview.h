// The list view ("SysListView32") in report view: one column, no header, single selection,
// rows drawn by the parent (fixed owner-drawn rows) or as plain text.
//
// Owner-drawn rows: at creation and on WM_SETFONT the list sends WM_MEASUREITEM (control type
// ODT_LISTVIEW) to its parent for the row height; on paint it sends WM_DRAWITEM for every row
// in the update area. Up/Down (and Prior/Next/Home/End) move the selection; each state change
// is told with LVN_ITEMCHANGED; the action key sends LVN_ITEMACTIVATE.
#pragma once

#include <cstdint>

#include "platform/ui/window.h"

namespace handset {

inline constexpr const char* WC_LISTVIEW = "SysListView32";

// Styles.
inline constexpr uint32_t LVS_REPORT = 0x0001;
inline constexpr uint32_t LVS_SINGLESEL = 0x0004;
inline constexpr uint32_t LVS_SHOWSELALWAYS = 0x0008;
inline constexpr uint32_t LVS_OWNERDRAWFIXED = 0x0400;
inline constexpr uint32_t LVS_NOCOLUMNHEADER = 0x4000;
// Extended style bit kept for the application; it has no visible effect on this handset.
inline constexpr uint32_t LVS_EX_SHELLROWS = 0x20000000;

// Item fields and states.
inline constexpr uint32_t LVIF_TEXT = 0x0001;
inline constexpr uint32_t LVIF_PARAM = 0x0004;
inline constexpr uint32_t LVIF_STATE = 0x0008;
inline constexpr uint32_t LVIS_FOCUSED = 0x0001;
inline constexpr uint32_t LVIS_SELECTED = 0x0002;
inline constexpr uint32_t LVIS_ALL = 0xFFFF;

inline constexpr uint32_t LVNI_ALL = 0x0000;
inline constexpr uint32_t LVNI_FOCUSED = 0x0001;
inline constexpr uint32_t LVNI_SELECTED = 0x0002;

inline constexpr uint32_t LVCF_FMT = 0x0001;
inline constexpr uint32_t LVCF_WIDTH = 0x0002;
inline constexpr uint32_t LVCF_TEXT = 0x0004;
inline constexpr uint32_t LVCF_SUBITEM = 0x0008;
inline constexpr int LVCFMT_LEFT = 0;

inline constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;  // width of the client area

// Messages.
inline constexpr uint32_t LVM_FIRST = 0x1000;
inline constexpr uint32_t LVM_GETITEMCOUNT = LVM_FIRST + 4;
inline constexpr uint32_t LVM_GETITEM = LVM_FIRST + 5;     // lParam: LVITEM*
inline constexpr uint32_t LVM_SETITEM = LVM_FIRST + 6;     // lParam: const LVITEM*
inline constexpr uint32_t LVM_INSERTITEM = LVM_FIRST + 7;  // lParam: const LVITEM*; index or -1
inline constexpr uint32_t LVM_DELETEITEM = LVM_FIRST + 8;  // wParam: index
inline constexpr uint32_t LVM_DELETEALLITEMS = LVM_FIRST + 9;
inline constexpr uint32_t LVM_GETNEXTITEM = LVM_FIRST + 12;    // wParam: start; lParam: LVNI_*
inline constexpr uint32_t LVM_GETITEMRECT = LVM_FIRST + 14;    // wParam: index; lParam: RECT*
inline constexpr uint32_t LVM_ENSUREVISIBLE = LVM_FIRST + 19;  // wParam: index; lParam: partial ok
inline constexpr uint32_t LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
inline constexpr uint32_t LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;  // wParam: column; lParam: width
inline constexpr uint32_t LVM_GETTOPINDEX = LVM_FIRST + 39;
inline constexpr uint32_t LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;
inline constexpr uint32_t LVM_SETITEMSTATE = LVM_FIRST + 43;  // wParam: index (-1 all); LVITEM*
inline constexpr uint32_t LVM_GETITEMSTATE = LVM_FIRST + 44;  // wParam: index; lParam: mask
inline constexpr uint32_t LVM_SORTITEMS = LVM_FIRST + 48;     // wParam: sort value; lParam: compare
inline constexpr uint32_t LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;  // wParam mask, lParam
inline constexpr uint32_t LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
inline constexpr uint32_t LVM_INSERTCOLUMN = LVM_FIRST + 97;  // wParam: index; lParam: LVCOLUMN*

// Notifications (WM_NOTIFY codes).
inline constexpr uint32_t LVN_FIRST = uint32_t(-100);
inline constexpr uint32_t LVN_ITEMCHANGED = LVN_FIRST - 1;    // NMLISTVIEW
inline constexpr uint32_t LVN_DELETEITEM = LVN_FIRST - 3;     // NMLISTVIEW
inline constexpr uint32_t LVN_ITEMACTIVATE = LVN_FIRST - 14;  // NMITEMACTIVATE

struct LVITEM {
    uint32_t mask = 0;
    int32_t iItem = 0;
    int32_t iSubItem = 0;
    uint32_t state = 0;
    uint32_t stateMask = 0;
    char* pszText = nullptr;  // UTF-8; on LVM_GETITEM a buffer of cchTextMax bytes
    int32_t cchTextMax = 0;
    int32_t iImage = 0;
    LPARAM lParam = 0;
};

struct LVCOLUMN {
    uint32_t mask = 0;
    int32_t fmt = LVCFMT_LEFT;
    int32_t cx = 0;
    const char* pszText = nullptr;
    int32_t cchTextMax = 0;
    int32_t iSubItem = 0;
};

struct NMLISTVIEW {
    NMHDR hdr;
    int32_t iItem = -1;
    int32_t iSubItem = 0;
    uint32_t uNewState = 0;
    uint32_t uOldState = 0;
    uint32_t uChanged = 0;  // LVIF_STATE for a state change
    POINT ptAction;
    LPARAM lParam = 0;
};

struct NMITEMACTIVATE {
    NMHDR hdr;
    int32_t iItem = -1;
    int32_t iSubItem = 0;
    uint32_t uNewState = 0;
    uint32_t uOldState = 0;
    uint32_t uChanged = 0;
    POINT ptAction;
    LPARAM lParam = 0;
    uint32_t uKeyFlags = 0;
};

// Compares the item data of two rows: negative when the first comes first.
using PFNLVCOMPARE = int (*)(LPARAM first, LPARAM second, LPARAM sortValue);

// Registers the class (once per process; later calls succeed without doing anything).
bool RegisterListViewClass();

}  // namespace handset
