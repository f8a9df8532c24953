#include "platform/ui/shell/softkey_bar.h"

#include <cstring>
#include <string>

#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell/popup_menu.h"
#include "platform/ui/shell/shell_metrics.h"

namespace handset {
namespace {

constexpr const char* kBarClass = "menu_worker";
constexpr const char* kBarProp = "SoftKeyBar.Window";
constexpr const char* kParentPrevProcProp = "SoftKeyBar.ParentProc";
constexpr uintptr_t kLookTimer = 1;

struct SoftKey {
    uint32_t id = 0;          // 0 for a popup key
    HMENU popup = nullptr;    // the menu the key opens, if any
    std::string caption;
    bool disabledByBar = false;  // TB_ENABLEBUTTON
};

struct BarState {
    HWND parent = nullptr;
    HMENU menu = nullptr;
    SoftKey keys[2];
    std::string shown;  // what was last drawn, to notice changes made through the menu
};

BarState* StateOf(HWND bar) { return reinterpret_cast<BarState*>(GetWindowLongPtr(bar, GWL_USERDATA)); }

bool KeyEnabled(const BarState& s, int key) {
    const SoftKey& k = s.keys[key];
    if (k.caption.empty() || k.disabledByBar) return false;
    uint32_t state = GetMenuState(s.menu, uint32_t(key), MF_BYPOSITION);
    return state != kMenuFailed && !(state & (MF_GRAYED | MF_DISABLED));
}

std::string Look(const BarState& s) {
    return s.keys[0].caption + '\n' + s.keys[1].caption + char('0' + KeyEnabled(s, 0)) +
           char('0' + KeyEnabled(s, 1));
}

void ReadKeys(BarState* s) {
    for (int key = 0; key < 2; ++key) {
        SoftKey& k = s->keys[key];
        if (key >= GetMenuItemCount(s->menu)) continue;
        k.popup = GetSubMenu(s->menu, key);
        uint32_t id = GetMenuItemID(s->menu, key);
        k.id = k.popup || id == kMenuFailed ? 0 : id;
        k.caption = GetMenuString(s->menu, uint32_t(key), MF_BYPOSITION);
    }
}

int KeyForCommand(const BarState& s, uint32_t id) {
    for (int key = 0; key < 2; ++key)
        if (!s.keys[key].caption.empty() && s.keys[key].id == id) return key;
    return -1;
}

void PaintBar(HWND bar) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(bar, &paint);
    if (!dc) return;
    BarState* s = StateOf(bar);
    RECT client;
    GetClientRect(bar, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    MoveToEx(dc, client.left, client.top, nullptr);
    LineTo(dc, client.right, client.top);
    int middle = client.right / 2;
    MoveToEx(dc, middle, client.top + 3, nullptr);
    LineTo(dc, middle, client.bottom - 3);
    SelectObject(dc, oldPen);
    if (s) {
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));
        SetBkMode(dc, TRANSPARENT);
        for (int key = 0; key < 2; ++key) {
            RECT half{key == 0 ? 2 : middle + 2, client.top + 1, key == 0 ? middle - 2 : client.right - 2,
                      client.bottom};
            SetTextColor(dc, GetSysColor(KeyEnabled(*s, key) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
            DrawText(dc, s->keys[key].caption, &half,
                     DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        }
        SelectObject(dc, oldFont);
        s->shown = Look(*s);
    }
    EndPaint(bar, &paint);
}

void PressKey(HWND bar, int key) {
    BarState* s = StateOf(bar);
    if (!s || !KeyEnabled(*s, key)) return;
    const SoftKey& k = s->keys[key];
    if (k.popup) {
        uint32_t id = TrackSoftKeyMenu(k.popup, s->parent);
        if (id != 0 && id != kMenuFailed) PostMessage(s->parent, WM_COMMAND, MAKEWPARAM(uint16_t(id), 0), 0);
        return;
    }
    PostMessage(s->parent, WM_COMMAND, MAKEWPARAM(uint16_t(k.id), 0), 0);
}

LRESULT SetButtonInfo(HWND bar, BarState* s, uint32_t id, const TBBUTTONINFO* info) {
    int key = info ? KeyForCommand(*s, id) : -1;
    if (key < 0) return 0;
    if ((info->dwMask & TBIF_TEXT) && info->pszText) {
        s->keys[key].caption = info->pszText;
        SetMenuItemText(s->menu, uint32_t(key), MF_BYPOSITION, info->pszText);
    }
    if (info->dwMask & TBIF_STATE) s->keys[key].disabledByBar = !(info->fsState & TBSTATE_ENABLED);
    InvalidateRect(bar, nullptr, true);
    return 1;
}

LRESULT GetButtonInfo(BarState* s, uint32_t id, TBBUTTONINFO* info) {
    int key = info ? KeyForCommand(*s, id) : -1;
    if (key < 0) return -1;
    if ((info->dwMask & TBIF_TEXT) && info->pszText && info->cchText > 0) {
        size_t n = std::min(s->keys[key].caption.size(), size_t(info->cchText - 1));
        std::memcpy(info->pszText, s->keys[key].caption.data(), n);
        info->pszText[n] = '\0';
    }
    if (info->dwMask & TBIF_STATE) info->fsState = KeyEnabled(*s, key) ? TBSTATE_ENABLED : 0;
    return key;
}

void Unhook(BarState* s, HWND bar) {
    if (!s->parent || !IsWindow(s->parent)) return;
    if (GetProp(s->parent, kBarProp) == bar) RemoveProp(s->parent, kBarProp);
}

LRESULT BarProc(HWND bar, uint32_t code, WPARAM wParam, LPARAM lParam) {
    BarState* s = StateOf(bar);
    switch (code) {
        case WM_PAINT: PaintBar(bar); return 0;
        case WM_TIMER:
            if (s && Look(*s) != s->shown) InvalidateRect(bar, nullptr, true);
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_F1 || wParam == VK_F2) PressKey(bar, wParam == VK_F1 ? 0 : 1);
            return 0;
        case SHCMBM_GETMENU: return reinterpret_cast<LRESULT>(s ? s->menu : nullptr);
        case SHCMBM_GETSUBMENU: {
            int key = s ? KeyForCommand(*s, uint32_t(lParam)) : -1;
            return reinterpret_cast<LRESULT>(key >= 0 ? s->keys[key].popup : nullptr);
        }
        case TB_SETBUTTONINFO:
            return s ? SetButtonInfo(bar, s, uint32_t(wParam), reinterpret_cast<const TBBUTTONINFO*>(lParam)) : 0;
        case TB_GETBUTTONINFO:
            return s ? GetButtonInfo(s, uint32_t(wParam), reinterpret_cast<TBBUTTONINFO*>(lParam)) : -1;
        case TB_ENABLEBUTTON: {
            int key = s ? KeyForCommand(*s, uint32_t(wParam)) : -1;
            if (key < 0) return 0;
            s->keys[key].disabledByBar = lParam == 0;
            InvalidateRect(bar, nullptr, true);
            return 1;
        }
        case WM_DESTROY:
            if (s) {
                Unhook(s, bar);
                DestroyMenu(s->menu);
                delete s;
                SetWindowLongPtr(bar, GWL_USERDATA, 0);
            }
            return 0;
        default: return DefWindowProc(bar, code, wParam, lParam);
    }
}

// The parent hears the soft keys first (its controls hand them up); the bar acts on them.
LRESULT ParentHook(HWND parent, uint32_t code, WPARAM wParam, LPARAM lParam) {
    WNDPROC previous = reinterpret_cast<WNDPROC>(GetProp(parent, kParentPrevProcProp));
    HWND bar = static_cast<HWND>(GetProp(parent, kBarProp));
    if (code == WM_KEYDOWN && (wParam == VK_F1 || wParam == VK_F2) && bar && IsWindow(bar)) {
        SendMessage(bar, code, wParam, lParam);
        return 0;
    }
    return previous ? CallWindowProc(previous, parent, code, wParam, lParam)
                    : DefWindowProc(parent, code, wParam, lParam);
}

bool RegisterBarClass() {
    WNDCLASS existing;
    if (GetClassInfo(nullptr, kBarClass, &existing)) return true;
    WNDCLASS windowClass;
    windowClass.windowProc = BarProc;
    windowClass.className = kBarClass;
    return RegisterClass(&windowClass);
}

HMENU MenuFor(const SHMENUBARINFO& info) {
    if (info.dwFlags & SHCMBF_MENUHANDLE) return info.menu;
    if (info.dwFlags & SHCMBF_EMPTYBAR) return CreateMenu();
    return LoadMenu(info.hInstRes, int(info.nToolBarId));
}

}  // namespace

bool SHCreateMenuBar(SHMENUBARINFO* info) {
    if (!info || !info->hwndParent || !IsWindow(info->hwndParent)) return false;
    if (!EnsureShellBars() || !RegisterBarClass()) return false;
    HMENU menu = MenuFor(*info);
    if (!IsMenu(menu)) return false;
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    uint32_t style = WS_POPUP | ((info->dwFlags & SHCMBF_HIDDEN) ? 0 : WS_VISIBLE);
    HWND bar = CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kBarClass, "", style, 0,
                              height - SoftKeyBarHeight(), width, SoftKeyBarHeight(),
                              info->hwndParent, nullptr, info->hInstRes, nullptr);
    if (!bar) {
        DestroyMenu(menu);
        return false;
    }
    BarState* s = new BarState();
    s->parent = info->hwndParent;
    s->menu = menu;
    ReadKeys(s);
    SetWindowLongPtr(bar, GWL_USERDATA, reinterpret_cast<intptr_t>(s));
    SetTimer(bar, kLookTimer, 200, nullptr);
    if (!GetProp(info->hwndParent, kParentPrevProcProp)) {
        intptr_t previous = SetWindowLongPtr(info->hwndParent, GWL_WNDPROC, reinterpret_cast<intptr_t>(&ParentHook));
        SetProp(info->hwndParent, kParentPrevProcProp, reinterpret_cast<void*>(previous));
    }
    SetProp(info->hwndParent, kBarProp, bar);
    info->hwndMB = bar;
    RefreshTitleBar();
    return true;
}

HWND SHFindMenuBar(HWND parent) {
    HWND bar = static_cast<HWND>(GetProp(parent, kBarProp));
    return bar && IsWindow(bar) ? bar : nullptr;
}

bool GetSoftKey(HWND bar, int key, std::string* caption, bool* enabled) {
    BarState* s = IsWindow(bar) ? StateOf(bar) : nullptr;
    if (!s || key < 0 || key > 1) return false;
    if (caption) *caption = s->keys[key].caption;
    if (enabled) *enabled = KeyEnabled(*s, key);
    return true;
}

}  // namespace handset
