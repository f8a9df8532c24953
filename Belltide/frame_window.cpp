// The main window: its class, its procedure, the soft-key bar from menu 102 with localized
// captions, and the menu state that follows the list's selection.
#include <string>
#include <string_view>

#include "Belltide/frame.h"
#include "Belltide/help_viewer.h"
#include "Belltide/list_view_ex.h"
#include "Belltide/resources/app_resources.h"
#include "Belltide/text_keys.h"
#include "Belltide/text_table.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/shell/softkey_bar.h"

namespace belltide {
namespace {

using namespace handset;

// Must run after the bar exists. A missing button is not reported, since the result of SendMessage
// is dropped.
void SetKeyCaption(HWND bar, uint16_t command, std::string_view key) {
    std::string text = Texts().Lookup(key);
    TBBUTTONINFO info;
    info.dwMask = TBIF_TEXT;
    // The structure takes a writable pointer, so the caption sits in a local string; it only has
    // to live until SendMessage returns.
    info.pszText = text.data();
    SendMessage(bar, TB_SETBUTTONINFO, command, reinterpret_cast<LPARAM>(&info));
}

void SetItemCaption(HMENU menu, uint16_t command, std::string_view key) {
    SetMenuItemText(menu, command, MF_BYCOMMAND, Texts().Lookup(key).c_str());
}

// Only the low word, the command id, picks the case. An id not listed here goes on to
// DefWindowProc with both parameters unchanged.
LRESULT OnCommand(HWND window, WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
        case kCmdNew:
            CommandNew();
            break;
        case kCmdEdit:
            CommandEdit();
            break;
        case kCmdDelete:
            CommandDelete();
            break;
        case kCmdToggle:
            CommandToggle();
            break;
        case kCmdAbout:
            CommandAbout();
            break;
        case kCmdHelp:
            ShowHelp(window);
            break;
        case kCmdExit:
            CommandExit();
            break;
        case kCmdRefreshMenu:
            RefreshMenuState();
            break;
        default:
            return DefWindowProc(window, WM_COMMAND, wParam, lParam);
    }
    return 0;
}

void OnActivate(WPARAM wParam) {
    // On deactivation the focus is on its way to another window, so it must not be pulled back.
    if (LOWORD(wParam) == WA_INACTIVE) return;
    HWND list = ScheduleList().list();
    // The list can still be null here: the main window is created visible, and so may be
    // activated, before InitInstance creates the list.
    if (!list || !IsWindowEnabled(list)) return;
    SetFocus(list);
    RefreshMenuState();
}

// Undoes what CreateMenuBar set up and ends the loop that BelltideMain runs. The watch is stopped
// first, while the window handle is still valid.
void OnDestroy(HWND window) {
    AppFrame& frame = Frame();
    StopWatchingForSecondInstance(window);
    if (frame.menuBar) DestroyWindow(frame.menuBar);
    frame.menuBar = nullptr;
    frame.softKeyMenu = nullptr;  // went with the bar
    // Cleared only on a match: when creation fails inside WM_CREATE, frame.mainWindow has not been
    // assigned yet.
    if (frame.mainWindow == window) frame.mainWindow = nullptr;
    PostQuitMessage(0);
}

}  // namespace

// Needs Frame().instance and Frame().classIcon already set, and must succeed before CreateWindowEx
// is called with the same class name.
bool RegisterMainWindowClass(const std::string& className) {
    WNDCLASS windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.windowProc = &MainWindowProc;
    windowClass.instance = Frame().instance;
    windowClass.icon = Frame().classIcon;
    windowClass.background = reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.className = className.c_str();
    return RegisterClass(&windowClass);
}

LRESULT MainWindowProc(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam) {
    switch (code) {
        case WM_CREATE:
            // Returning -1 makes CreateWindowEx give back null, so CreateMainWindow and then
            // InitInstance fail and no window is left without its soft keys.
            return CreateMenuBar(window) ? 0 : -1;
        case WM_DESTROY:
            OnDestroy(window);
            return 0;
        case WM_ACTIVATE:
            OnActivate(wParam);
            return 0;
        case WM_COMMAND:
            return OnCommand(window, wParam, lParam);
        case WM_TIMER:
            // Each handler answers whether the timer was its own. The second is asked only when
            // the first declines, and a timer that neither claims gets the default handling.
            if (HandleInstanceTimer(window, wParam) || HandleArmingTimer(window, wParam)) return 0;
            break;
        case kFrontRequestMessage:
            HandleFrontRequest(window);
            return 0;
        case kScheduleChangedMessage:
            // A ScheduleChange has already read the file under the lock before it sets this flag.
            // Reloading in the middle of its command would replace frame.schedule and free the
            // entries that the command may be working on.
            if (!Frame().changing) ReloadChangedSchedule();
            return 0;
        default:
            break;
    }
    return DefWindowProc(window, code, wParam, lParam);
}

// Runs inside WM_CREATE, so it uses the window passed in and not frame.mainWindow, which is still
// null at that point.
bool CreateMenuBar(HWND window) {
    AppFrame& frame = Frame();
    SHMENUBARINFO info;
    info.hwndParent = window;
    info.dwFlags = SHCMBF_HMENU;
    info.nToolBarId = kMainMenuId;
    info.hInstRes = frame.instance;
    if (!SHCreateMenuBar(&info)) return false;
    // Stored before the menu is asked for, so that OnDestroy can destroy the bar even if the next
    // step fails.
    frame.menuBar = info.hwndMB;
    frame.softKeyMenu = reinterpret_cast<HMENU>(SendMessage(frame.menuBar, SHCMBM_GETMENU, 0, 0));
    if (!frame.softKeyMenu) return false;
    SetKeyCaption(frame.menuBar, kCmdNew, keys::kBtnNew);
    SetKeyCaption(frame.menuBar, 0, keys::kBtnMenu);
    SetItemCaption(frame.softKeyMenu, kCmdDelete, keys::kMenuDelete);
    // Only a starting caption: RefreshMenuState replaces it as soon as an entry is selected.
    SetItemCaption(frame.softKeyMenu, kCmdToggle, keys::kMenuDisable);
    SetItemCaption(frame.softKeyMenu, kCmdAbout, keys::kMenuAbout);
    SetItemCaption(frame.softKeyMenu, kCmdHelp, keys::kMenuHelp);
    SetItemCaption(frame.softKeyMenu, kCmdExit, keys::kMenuExit);
    return true;
}

// Brings the delete and toggle items in line with the selected row. It has to be called after each
// change of selection or of the entry's enabled flag, because the menu does not follow the list by
// itself.
void RefreshMenuState() {
    HMENU menu = Frame().softKeyMenu;
    // There is no menu before the bar is made or after OnDestroy, and IsMenu also catches a handle
    // whose menu has gone.
    if (!menu || !IsMenu(menu)) return;
    ListViewEx& list = ScheduleList();
    int selected = list.SelectedRow();
    // With three rows and none selected, SelectedRow gives -1 and both items are greyed.
    if (list.RowCount() > 0 && selected >= 0) {
        EnableMenuItem(menu, kCmdDelete, MF_BYCOMMAND | MF_ENABLED);
        EnableMenuItem(menu, kCmdToggle, MF_BYCOMMAND | MF_ENABLED);
        // The caption names what the command will do, not the present state: an enabled entry
        // shows the disable text, a disabled one the activate text.
        if (StorageItem* entry = list.EntryAt(selected))
            SetItemCaption(menu, kCmdToggle,
                           entry->enabled ? keys::kMenuDisable : keys::kMenuActivate);
    } else {
        EnableMenuItem(menu, kCmdDelete, MF_BYCOMMAND | MF_GRAYED);
        EnableMenuItem(menu, kCmdToggle, MF_BYCOMMAND | MF_GRAYED);
    }
}

}  // namespace belltide
