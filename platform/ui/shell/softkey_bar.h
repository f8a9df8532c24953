// The soft-key bar built from a menu: the menu's first item is the left soft key (F1), its
// second the right soft key (F2); an item that is a popup opens as a menu above the bar.
// Commands arrive at the bar's parent as WM_COMMAND with the id (posted). A grayed item is
// drawn gray and does nothing.
//
// Captions of the keys change with TB_SETBUTTONINFO by command id (id 0 names a popup key);
// popup items change through the menu that SHCMBM_GETMENU returns (EnableMenuItem,
// SetMenuItemText, by command).
#pragma once

#include <cstdint>

#include "platform/ui/menu.h"
#include "platform/ui/window.h"

namespace handset {

inline constexpr uint32_t SHCMBF_EMPTYBAR = 0x0001;
inline constexpr uint32_t SHCMBF_HIDDEN = 0x0002;
inline constexpr uint32_t SHCMBF_HMENU = 0x0010;       // nToolBarId names a menu resource
inline constexpr uint32_t SHCMBF_MENUHANDLE = 0x1000;  // the bar takes `menu` (this handset's)

struct SHMENUBARINFO {
    uint32_t cbSize = sizeof(SHMENUBARINFO);
    HWND hwndParent = nullptr;
    uint32_t dwFlags = 0;
    uint32_t nToolBarId = 0;
    HINSTANCE hInstRes = nullptr;
    int32_t nBmpId = 0;
    int32_t cBmpImages = 0;
    HWND hwndMB = nullptr;  // out: the bar
    COLORREF clrBk = 0;
    HMENU menu = nullptr;  // with SHCMBF_MENUHANDLE
};

bool SHCreateMenuBar(SHMENUBARINFO* info);
HWND SHFindMenuBar(HWND parent);  // the bar made for the window, none if it has none

inline constexpr uint32_t SHCMBM_GETMENU = WM_USER + 402;     // the bar's menu (HMENU)
inline constexpr uint32_t SHCMBM_GETSUBMENU = WM_USER + 401;  // lParam: command id of a key

inline constexpr uint32_t TB_ENABLEBUTTON = WM_USER + 1;    // wParam: command; lParam: enable
inline constexpr uint32_t TB_SETBUTTONINFO = WM_USER + 64;  // wParam: command; TBBUTTONINFO*
inline constexpr uint32_t TB_GETBUTTONINFO = WM_USER + 63;
inline constexpr uint32_t TBIF_TEXT = 0x0002;
inline constexpr uint32_t TBIF_STATE = 0x0004;
inline constexpr uint8_t TBSTATE_ENABLED = 0x04;

struct TBBUTTONINFO {
    uint32_t cbSize = sizeof(TBBUTTONINFO);
    uint32_t dwMask = 0;
    int32_t idCommand = 0;
    uint8_t fsState = 0;
    char* pszText = nullptr;  // UTF-8
    int32_t cchText = 0;
};

// The caption a key shows now (0 left, 1 right), and whether it would act.
bool GetSoftKey(HWND bar, int key, std::string* caption, bool* enabled);

// Sends F1 and F2 from the message loop to the foreground window's bar, whatever control has
// the focus (the bar's open popup menu keeps them while it is open). The shell's start-up
// installs it; a second call changes nothing.
void InstallSoftKeyFilter();

}  // namespace handset
