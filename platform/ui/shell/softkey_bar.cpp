/*
 * Draws the two labels at the bottom of the screen and turns the soft keys into commands for the
 * window they belong to. SHCreateMenuBar makes a bar window, gives it a BarState and records it as
 * a property of the parent, where SHFindMenuBar looks it up. SoftKeyFilter catches F1 and F2,
 * finds the bar and sends it the key; PressKey then posts the item's WM_COMMAND to the parent,
 * running the popup menu first if the key has one. The bar owns its menu and state and frees both
 * in WM_DESTROY.
 */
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

struct SoftKey {
    uint32_t id = 0;        // 0 for a popup key
    HMENU popup = nullptr;  // the menu the key opens, if any
    std::string caption;
    bool disabledByBar = false;  // TB_ENABLEBUTTON
};

// The menu is the truth for captions and states (programs change it directly); the keys are
// read from it again before each use.
struct BarState {
    HWND parent = nullptr;
    HMENU menu = nullptr;
    // Key 0 is the left one (F1) and key 1 the right (F2); the number is also the item's position
    // in the menu.
    SoftKey keys[2];
};

BarState* StateOf(HWND bar) {
    return reinterpret_cast<BarState*>(GetWindowLongPtr(bar, GWL_USERDATA));
}

// Two switches have to agree: the bar's own disabledByBar and the gray state of the menu item. The
// failure value is ruled out first, since its bits are not a state.
bool KeyEnabled(const BarState& s, int key) {
    const SoftKey& k = s.keys[key];
    if (k.caption.empty() || k.disabledByBar) return false;
    uint32_t state = GetMenuState(s.menu, uint32_t(key), MF_BYPOSITION);
    return state != kMenuFailed && !(state & (MF_GRAYED | MF_DISABLED));
}

// disabledByBar has no counterpart in the menu, so it survives the reading until the item itself
// is gone and the key is reset.
void ReadKeys(BarState* s) {
    for (int key = 0; key < 2; ++key) {
        SoftKey& k = s->keys[key];
        if (key >= GetMenuItemCount(s->menu)) {
            k = SoftKey{};
            continue;
        }
        k.popup = GetSubMenu(s->menu, key);
        uint32_t id = GetMenuItemID(s->menu, key);
        k.id = k.popup || id == kMenuFailed ? 0 : id;
        k.caption = GetMenuString(s->menu, uint32_t(key), MF_BYPOSITION);
    }
}

// A popup key carries id 0, so looking for 0 finds the first captioned key with that id. Keys
// without a caption are never found.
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
    // On a bar 176 wide the dividing line is at 88 and the captions get 2 to 86 and 90 to 174.
    int middle = client.right / 2;
    MoveToEx(dc, middle, client.top + 3, nullptr);
    LineTo(dc, middle, client.bottom - 3);
    SelectObject(dc, oldPen);
    if (s) {
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));
        SetBkMode(dc, TRANSPARENT);
        for (int key = 0; key < 2; ++key) {
            RECT half{key == 0 ? 2 : middle + 2, client.top + 1,
                      key == 0 ? middle - 2 : client.right - 2, client.bottom};
            SetTextColor(dc, GetSysColor(KeyEnabled(*s, key) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
            DrawText(dc, s->keys[key].caption, &half,
                     DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        }
        SelectObject(dc, oldFont);
    }
    EndPaint(bar, &paint);
}

void PressKey(HWND bar, int key) {
    BarState* s = StateOf(bar);
    if (!s || !KeyEnabled(*s, key)) return;
    const SoftKey& k = s->keys[key];
    if (k.popup) {
        uint32_t id = TrackSoftKeyMenu(k.popup, s->parent);
        if (id != 0 && id != kMenuFailed)
            PostMessage(s->parent, WM_COMMAND, MAKEWPARAM(uint16_t(id), 0), 0);
        return;
    }
    // Posted rather than sent, so the parent handles the command after the key message is
    // finished. Only the low 16 bits of the id travel: 0x18001 would arrive as 0x8001.
    PostMessage(s->parent, WM_COMMAND, MAKEWPARAM(uint16_t(k.id), 0), 0);
}

LRESULT SetButtonInfo(HWND bar, BarState* s, uint32_t id, const TBBUTTONINFO* info) {
    int key = info ? KeyForCommand(*s, id) : -1;
    if (key < 0) return 0;
    if ((info->dwMask & TBIF_TEXT) && info->pszText) {
        // The caption goes to the menu too, or the next ReadKeys would bring the old one back.
        s->keys[key].caption = info->pszText;
        SetMenuItemText(s->menu, uint32_t(key), MF_BYPOSITION, info->pszText);
    }
    // Of the state bits only TBSTATE_ENABLED counts here. The menu item's own gray state is left
    // alone.
    if (info->dwMask & TBIF_STATE) s->keys[key].disabledByBar = !(info->fsState & TBSTATE_ENABLED);
    InvalidateRect(bar, nullptr, true);
    return 1;
}

LRESULT GetButtonInfo(BarState* s, uint32_t id, TBBUTTONINFO* info) {
    int key = info ? KeyForCommand(*s, id) : -1;
    // 0 is a valid key index, so failure has to be -1, unlike in SetButtonInfo.
    if (key < 0) return -1;
    if ((info->dwMask & TBIF_TEXT) && info->pszText && info->cchText > 0) {
        // cchText counts the terminator: with 5, a caption of 7 bytes is cut to 4 and the closing
        // zero.
        size_t n = std::min(s->keys[key].caption.size(), size_t(info->cchText - 1));
        std::memcpy(info->pszText, s->keys[key].caption.data(), n);
        info->pszText[n] = '\0';
    }
    // The joint state, so a key grayed in the menu reads as disabled even if the bar did not
    // disable it.
    if (info->dwMask & TBIF_STATE) info->fsState = KeyEnabled(*s, key) ? TBSTATE_ENABLED : 0;
    return key;
}

void Unhook(BarState* s, HWND bar) {
    if (!s->parent || !IsWindow(s->parent)) return;
    // A later bar for the same parent overwrites the property, and the end of this one must not
    // remove that entry.
    if (GetProp(s->parent, kBarProp) == bar) RemoveProp(s->parent, kBarProp);
}

LRESULT BarProc(HWND bar, uint32_t code, WPARAM wParam, LPARAM lParam) {
    // Null during creation and after WM_DESTROY, which is why the cases below test it.
    BarState* s = StateOf(bar);
    if (s) ReadKeys(s);
    switch (code) {
        case WM_PAINT:
            PaintBar(bar);
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_F1 || wParam == VK_F2) PressKey(bar, wParam == VK_F1 ? 0 : 1);
            return 0;
        case SHCMBM_GETMENU:
            return reinterpret_cast<LRESULT>(s ? s->menu : nullptr);
        case SHCMBM_GETSUBMENU: {
            int key = s ? KeyForCommand(*s, uint32_t(lParam)) : -1;
            return reinterpret_cast<LRESULT>(key >= 0 ? s->keys[key].popup : nullptr);
        }
        case TB_SETBUTTONINFO:
            return s ? SetButtonInfo(bar, s, uint32_t(wParam),
                                     reinterpret_cast<const TBBUTTONINFO*>(lParam))
                     : 0;
        case TB_GETBUTTONINFO:
            return s ? GetButtonInfo(s, uint32_t(wParam), reinterpret_cast<TBBUTTONINFO*>(lParam))
                     : -1;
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
        default:
            return DefWindowProc(bar, code, wParam, lParam);
    }
}

// Releases match as well, so that the filter swallows both halves of a press; only the press acts.
bool IsSoftKey(const MSG& message) {
    return (message.code == WM_KEYDOWN || message.code == WM_KEYUP) &&
           (message.wParam == VK_F1 || message.wParam == VK_F2);
}

// The foreground window's bar, else the nearest one above the window the key was meant for.
HWND BarForKey(const MSG& message) {
    if (HWND top = GetForegroundWindow()) {
        if (HWND bar = SHFindMenuBar(top)) return bar;
    }
    for (HWND w = MessageWindow(message); w; w = GetParent(w)) {
        if (HWND bar = SHFindMenuBar(w)) return bar;
    }
    return nullptr;
}

bool SoftKeyFilter(const MSG& message) {
    // While a popup menu runs, the keys are left to its loop.
    if (!IsSoftKey(message) || ActiveSoftKeyMenu()) return false;
    HWND bar = BarForKey(message);
    if (!bar) return false;  // a window without a bar hears its soft keys itself
    if (message.code == WM_KEYDOWN) SendMessage(bar, WM_KEYDOWN, message.wParam, message.lParam);
    return true;
}

bool RegisterBarClass() {
    WNDCLASS existing;
    if (GetClassInfo(nullptr, kBarClass, &existing)) return true;
    WNDCLASS windowClass;
    windowClass.windowProc = BarProc;
    windowClass.className = kBarClass;
    return RegisterClass(&windowClass);
}

// With SHCMBF_MENUHANDLE the caller's menu is used as it is, not copied, and the bar becomes its
// owner.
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
        // This also destroys a menu the caller passed in; on the earlier failures it stays with
        // the caller.
        DestroyMenu(menu);
        return false;
    }
    BarState* s = new BarState();
    s->parent = info->hwndParent;
    s->menu = menu;
    ReadKeys(s);
    SetWindowLongPtr(bar, GWL_USERDATA, reinterpret_cast<intptr_t>(s));
    SetMenuWatcher(menu, bar);
    SetProp(info->hwndParent, kBarProp, bar);
    info->hwndMB = bar;
    RefreshTitleBar();
    return true;
}

HWND SHFindMenuBar(HWND parent) {
    HWND bar = static_cast<HWND>(GetProp(parent, kBarProp));
    // A stored handle whose window is gone counts as no bar.
    return bar && IsWindow(bar) ? bar : nullptr;
}

bool GetSoftKey(HWND bar, int key, std::string* caption, bool* enabled) {
    BarState* s = IsWindow(bar) ? StateOf(bar) : nullptr;
    if (!s || key < 0 || key > 1) return false;
    // The menu may have changed since the bar's last message, so the keys are read again. Either
    // output pointer may be null.
    ReadKeys(s);
    if (caption) *caption = s->keys[key].caption;
    if (enabled) *enabled = KeyEnabled(*s, key);
    return true;
}

void InstallSoftKeyFilter() {
    // Until this runs, nothing here routes F1 and F2 to a bar.
    SetKeyFilter(&SoftKeyFilter);
}

}  // namespace handset
