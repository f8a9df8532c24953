// The title bar: the foreground window's text on the caption colour, across the top, and on a
// handset the phone's clock at its right with the active profile's mark beside it. It is a
// shell hook window, so it hears when the foreground window or a top-level title changes; the
// clock and the profile are looked at before every frame, so a switch shows in the next one.
// The shell's first start-up also routes the soft keys and puts message boxes on the screen.
#include <algorithm>
#include <string>

#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"
#include "platform/shell/locale.h"
#include "platform/shell/sound_profiles.h"
#include "platform/ui/controls/common_controls.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/shell/screen_message_box.h"
#include "platform/ui/shell/shell_metrics.h"
#include "platform/ui/shell/softkey_bar.h"
#include "platform/ui/shell/status_marks.h"
#include "platform/ui/window.h"

namespace handset {
namespace {

constexpr const char* kTitleBarClass = "ShellTitleBar";
HWND gTitleBar = nullptr;
std::string gShownTitle;

// What the status area shows; painting draws these, the frame watcher renews them. Only a
// program on a handset has a phone clock and profile to show.
struct Status {
    bool onHandset = false;
    bool stampKnown = false;
    uint64_t stamp = 0;  // the registry's, when the profile and the picture were read
    std::string picture;
    std::string clock;
    SoundMark mark = SoundMark::None;
};
Status gStatus;

// The locale's time without its seconds: "h:mm tt", "HH:mm".
std::string ClockPicture() {
    std::string picture = TimePicture();
    for (size_t at = picture.find('s'); at != std::string::npos; at = picture.find('s')) {
        size_t end = picture.find_first_not_of('s', at);
        if (end == std::string::npos) end = picture.size();
        size_t begin = at;
        if (begin > 0 && (picture[begin - 1] == ':' || picture[begin - 1] == '.')) --begin;
        picture.erase(begin, end - begin);
    }
    return picture;
}

SoundMark ActiveProfileMark() {
    std::string name;
    if (!ReadActiveProfileName(&name)) return SoundMark::None;
    SoundSettings sound;
    std::string ignored;
    (void)ReadSoundSettings(name, &sound, &ignored);  // a profile without settings: the defaults
    return MarkOfProfile(name, sound.ringVolume, sound.vibrate);
}

// True when what the status area shows has changed.
bool RenewStatus() {
    if (!gStatus.onHandset) return false;
    bool changed = false;
    uint64_t stamp = 0;
    if (SettingsChangeStamp(&stamp) && (!gStatus.stampKnown || stamp != gStatus.stamp)) {
        gStatus.stamp = stamp;
        gStatus.stampKnown = true;
        gStatus.picture = ClockPicture();
        SoundMark mark = ActiveProfileMark();
        changed = mark != gStatus.mark;
        gStatus.mark = mark;
    }
    std::string clock = FormatTime(GetLocalTime(), gStatus.picture);
    changed = changed || clock != gStatus.clock;
    gStatus.clock = std::move(clock);
    return changed;
}

void WatchStatus() {
    if (gTitleBar && RenewStatus()) InvalidateRect(gTitleBar, nullptr, true);
}

// Draws the clock and the mark at the right; the left edge of what they took.
int PaintStatus(HDC dc, const RECT& client) {
    if (!gStatus.onHandset || gStatus.clock.empty()) return client.right;
    SIZE clock{};
    GetTextExtentPoint32(dc, gStatus.clock, &clock);
    RECT text{client.right - 4 - clock.cx, client.top, client.right - 4, client.bottom};
    DrawText(dc, gStatus.clock, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (gStatus.mark == SoundMark::None) return text.left - 4;
    const int x = text.left - 4 - kSoundMarkWidth;
    const int y = client.top + (client.bottom - client.top - kSoundMarkHeight) / 2;
    DrawSoundMark(dc, x, y, gStatus.mark, GetSysColor(COLOR_CAPTIONTEXT));
    return x - 4;
}

int SystemFontHeight() {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    TEXTMETRIC metrics;
    GetTextMetrics(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return std::max(metrics.height, 10);
}

std::string ForegroundTitle() {
    HWND top = GetForegroundWindow();
    if (!top) top = GetActiveWindow();
    return top ? GetWindowText(top) : std::string();
}

void PaintTitle(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (!dc) return;
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_ACTIVECAPTION));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    RECT text{client.left + 4, client.top, PaintStatus(dc, client), client.bottom};
    gShownTitle = ForegroundTitle();
    DrawText(dc, gShownTitle, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, old);
    EndPaint(window, &paint);
}

LRESULT TitleBarProc(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam) {
    switch (code) {
        case WM_PAINT:
            PaintTitle(window);
            return 0;
        case WM_HANDSET_SHELLNOTIFY:
            // Drawn at once rather than left invalid: a program that empties its queue
            // without dispatching (a clean-up after its window went) must not find paints.
            if (ForegroundTitle() != gShownTitle) RefreshTitleBar();
            return 0;
        case WM_DESTROY:
            gTitleBar = nullptr;
            return 0;
        default:
            return DefWindowProc(window, code, wParam, lParam);
    }
}

}  // namespace

int TitleBarHeight() {
    return SystemFontHeight() + 6;
}
int SoftKeyBarHeight() {
    return SystemFontHeight() + 8;
}

bool EnsureShellBars() {
    if (gTitleBar && IsWindow(gTitleBar)) return true;
    WNDCLASS existing;
    if (!GetClassInfo(nullptr, kTitleBarClass, &existing)) {
        WNDCLASS windowClass;
        windowClass.windowProc = TitleBarProc;
        windowClass.className = kTitleBarClass;
        if (!RegisterClass(&windowClass)) return false;
    }
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    gTitleBar =
        CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kTitleBarClass, "", WS_POPUP | WS_VISIBLE,
                       0, 0, width, TitleBarHeight(), nullptr, nullptr, nullptr, nullptr);
    if (!gTitleBar) return false;
    std::string root;
    gStatus = Status{};
    gStatus.onHandset = FindDeviceRoot(&root);
    RenewStatus();
    AddFrameWatcher(&WatchStatus);
    RegisterShellHookWindow(gTitleBar);
    InstallSoftKeyFilter();
    SetWorkArea(RECT{0, TitleBarHeight(), width, height - SoftKeyBarHeight()});
    return true;
}

void RefreshTitleBar() {
    if (!gTitleBar) return;
    InvalidateRect(gTitleBar, nullptr, true);
    UpdateWindow(gTitleBar);
}

// A program that starts the shell has a screen to show its message boxes on. Only the first
// start-up installs them, so a presenter the program chose afterwards stays its own.
bool SHInitExtraControls() {
    static bool boxesInstalled = false;
    if (!boxesInstalled) {
        InstallScreenMessageBoxes();
        boxesInstalled = true;
    }
    return EnsureShellBars() && RegisterAllControlClasses();
}

}  // namespace handset
