// Focus, activation and the foreground window, and the shell's hook windows that hear of it.
#include <algorithm>
#include <vector>

#include "platform/ui/ui_internal.h"

namespace handset {
namespace {

// Tracks the focus window, the active top-level window and the list of shell hooks, each in a
// function-local static shared by the whole program. SetFocus first activates the window's top
// level when needed, and SetActiveWindow ends by telling the hooks. Handlers may change this state
// while a message is being sent, so it is read again after sends.
std::vector<HWND>& ShellHookWindows() {
    static std::vector<HWND> hooks;
    return hooks;
}

}  // namespace

bool RegisterShellHookWindow(HWND window) {
    if (!LiveWindow(window)) return false;
    auto& hooks = ShellHookWindows();
    if (std::find(hooks.begin(), hooks.end(), window) == hooks.end()) hooks.push_back(window);
    return true;
}

bool DeregisterShellHookWindow(HWND window) {
    auto& hooks = ShellHookWindows();
    auto before = hooks.size();
    hooks.erase(std::remove(hooks.begin(), hooks.end(), window), hooks.end());
    return hooks.size() != before;
}

void NotifyShell(WPARAM what, HWND window) {
    // A copy: a hook may register or go away while it is told.
    for (HWND hook : std::vector<HWND>(ShellHookWindows())) {
        // An earlier hook may have destroyed this one, which the copy still lists.
        if (LiveWindow(hook))
            SendMessage(hook, WM_HANDSET_SHELLNOTIFY, what, reinterpret_cast<LPARAM>(window));
    }
}

HWND& FocusWindowSlot() {
    static HWND focus = nullptr;
    return focus;
}

HWND& ActiveWindowSlot() {
    static HWND active = nullptr;
    return active;
}

HWND SetActiveWindow(HWND window) {
    HWND top = TopLevelOf(LiveWindow(window));
    HWND previous = ActiveWindowSlot();
    if (!top || top == previous) return previous;
    // Stored before any message goes out, so a handler asking for the active window already gets
    // the new one.
    ActiveWindowSlot() = top;
    if (LiveWindow(previous)) {
        SendMessage(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0),
                    reinterpret_cast<LPARAM>(top));
    }
    if (LiveWindow(top) && ActiveWindowSlot() == top) {
        SendMessage(top, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(previous));
    }
    // Asks again instead of passing top, since a handler may have activated another window or
    // destroyed this one.
    NotifyShell(HSHELL_WINDOWACTIVATED, GetActiveWindow());
    return LiveWindow(previous);
}

HWND GetActiveWindow() {
    return LiveWindow(ActiveWindowSlot());
}

HWND SetFocus(HWND window) {
    HWND previous = LiveWindow(FocusWindowSlot());
    // Null passes and clears the focus; a dead handle leaves it unchanged.
    if (window && !LiveWindow(window)) return nullptr;
    if (window == previous) return previous;
    if (window && TopLevelOf(window) != GetActiveWindow()) {
        SetActiveWindow(window);
        // Activation may have moved the focus itself; the caller's choice still wins.
        previous = LiveWindow(FocusWindowSlot());
        if (window == previous) return previous;
    }
    // Set before WM_KILLFOCUS so that a nested SetFocus wins. If focus goes from A to B and A's
    // handler picks C, B is sent WM_KILLFOCUS, C WM_SETFOCUS, and the check below skips B's.
    FocusWindowSlot() = window;
    if (previous) SendMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window && LiveWindow(window) && FocusWindowSlot() == window) {
        SendMessage(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    }
    return previous;
}

HWND GetFocus() {
    return LiveWindow(FocusWindowSlot());
}

bool SetForegroundWindow(HWND window) {
    HWND top = TopLevelOf(LiveWindow(window));
    if (!top) return false;
    BringWindowToTop(top);
    SetActiveWindow(top);
    return true;
}

HWND GetForegroundWindow() {
    return GetActiveWindow();
}

// A destroyed window loses the focus and the activation without messages to it.
void ForgetWindowFocus(HWND window) {
    // No successor is chosen: a cleared slot stays null until a later SetFocus or SetActiveWindow.
    if (FocusWindowSlot() == window) FocusWindowSlot() = nullptr;
    if (ActiveWindowSlot() == window) ActiveWindowSlot() = nullptr;
    DeregisterShellHookWindow(window);
}

}  // namespace handset
