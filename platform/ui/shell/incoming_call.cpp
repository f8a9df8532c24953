/*
 * Puts a topmost window over the work area while a call rings and gives the focus back when it
 * ends. ShowIncomingCall allocates a CallState, notes who had the focus and hangs the state on the
 * window, where CallProc reads it for each message. A 50 ms timer asks `tick` whether the call
 * goes on; the timer, Back and EndIncomingCall lead to Finish, which takes the state off the
 * window before destroying it, so `ended` runs once and on live state. A window destroyed by other
 * means frees its state in WM_DESTROY without calling `ended`.
 */
#include "platform/ui/shell/incoming_call.h"

#include <memory>

#include "platform/shell/locale.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/shell/shell_metrics.h"
#include "platform/ui/shell/softkey_bar.h"
#include "platform/ui/shell/status_marks.h"
#include "platform/ui/window.h"

namespace handset {
namespace {

constexpr const char* kCallClass = "ShellIncomingCall";
constexpr uintptr_t kTickTimer = 1;
constexpr uint32_t kTickMs = 50;

struct CallTexts {
    const char* language;
    const char* title;
    const char* unknown;
    const char* vibrating;
    const char* silent;
    const char* dismiss;
};
// The first row is the fallback of Texts, so English has to stay on top. The German hint is split
// into two literals because a hex escape takes in each hex digit that follows: without the break
// the c of "ck" would become part of it.
constexpr CallTexts kTexts[] = {
    {"English", "Incoming call", "Unknown number", "Vibrating", "Silent", "Back: dismiss"},
    {"German", "Eingehender Anruf", "Unbekannte Nummer", "Vibriert", "Lautlos",
     "Zur\xC3\xBC"
     "ck: abweisen"},
};

const CallTexts& Texts() {
    const std::string language = UserLanguageName();
    for (const CallTexts& texts : kTexts)
        if (language == texts.language) return texts;
    return kTexts[0];
}

// Owned through the window's GWL_USERDATA until Finish or WM_DESTROY frees it; null there means
// that no call is attached.
struct CallState {
    IncomingCallView view;
    std::function<bool()> tick;
    std::function<void(CallEnd)> ended;
    HWND previousFocus = nullptr;
    HWND previousForeground = nullptr;
    bool finishing = false;
};

CallState* StateOf(HWND window) {
    return reinterpret_cast<CallState*>(GetWindowLongPtr(window, GWL_USERDATA));
}

HFONT MakeFont(int height, bool bold) {
    LOGFONT font;
    font.height = height;
    font.weight = bold ? FW_BOLD : FW_NORMAL;
    return CreateFontIndirect(&font);
}

// A null font means the system font. The old font is selected back before returning, so that
// PaintCall can delete its fonts while the DC no longer holds them.
void DrawLine(HDC dc, const std::string& text, HFONT font, RECT* line) {
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    DrawText(dc, text, line,
             DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, old);
}

void PaintCall(HWND window, const CallState& state) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (!dc) return;
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    const CallTexts& texts = Texts();
    const int width = client.right - client.left, height = client.bottom - client.top;
    const int big = height >= 240 ? 20 : 16;
    // For a client 240 high, starting at 0: big is 20, the title takes y 20 to 46, the number 50
    // to 78, and the mark starts at 78 + 17 = 95.
    HFONT title = MakeFont(big, true), number = MakeFont(big + 2, false);
    RECT line{client.left + 4, client.top + height / 12, client.right - 4,
              client.top + height / 12 + big + 6};
    DrawLine(dc, texts.title, title, &line);
    line.top = line.bottom + 4;
    line.bottom = line.top + big + 8;
    DrawLine(dc, state.view.from.empty() ? texts.unknown : state.view.from, number, &line);
    // The phone as the profile has it: ringing, vibrating, or silent.
    const SoundMark mark = state.view.vibrating ? SoundMark::Vibrate
                           : state.view.ringing ? SoundMark::Loud
                                                : SoundMark::Silent;
    const int scale = width >= 200 ? 4 : 3;
    const int markX = client.left + (width - kSoundMarkWidth * scale) / 2;
    const int markY = line.bottom + height / 14;
    DrawSoundMark(dc, markX, markY, mark, RGB(30, 80, 200), scale);
    RECT caption{client.left + 4, markY + kSoundMarkHeight * scale + 4, client.right - 4,
                 markY + kSoundMarkHeight * scale + 4 + big};
    // Vibrating wins over ringing, as for the mark above. A phone that just rings gets no caption.
    if (state.view.vibrating || !state.view.ringing) {
        DrawLine(dc, state.view.vibrating ? texts.vibrating : texts.silent, nullptr, &caption);
    }
    RECT hint{client.left + 4, client.bottom - big - 4, client.right - 4, client.bottom - 4};
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawLine(dc, texts.dismiss, nullptr, &hint);
    if (title) DeleteObject(static_cast<HGDIOBJ>(title));
    if (number) DeleteObject(static_cast<HGDIOBJ>(number));
    EndPaint(window, &paint);
}

// Once: the window goes, the program beneath gets its focus back, then the caller hears.
void Finish(HWND window, CallEnd how) {
    CallState* state = StateOf(window);
    if (!state || state->finishing) return;
    state->finishing = true;
    KillTimer(window, kTickTimer);
    // From here the state lives to the end of this function, whatever happens to the window.
    // GWL_USERDATA must be cleared before DestroyWindow, or WM_DESTROY would delete the same state
    // a second time.
    std::unique_ptr<CallState> owned(state);
    SetWindowLongPtr(window, GWL_USERDATA, 0);
    DestroyWindow(window);
    // Either window may have gone while the call rang, hence IsWindow. The foreground window is
    // the second choice, for when there was no focus or its window is gone.
    if (owned->previousFocus && IsWindow(owned->previousFocus)) {
        SetFocus(owned->previousFocus);
    } else if (owned->previousForeground && IsWindow(owned->previousForeground)) {
        SetForegroundWindow(owned->previousForeground);
    }
    RefreshTitleBar();
    if (owned->ended) owned->ended(how);
}

LRESULT CallProc(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam) {
    CallState* state = StateOf(window);
    switch (code) {
        case WM_PAINT:
            if (state) {
                PaintCall(window, *state);
                return 0;
            }
            break;
        case WM_TIMER:
            // Finish frees `state`, so nothing may read it afterwards. With an empty `tick` the
            // timer never ends the call.
            if (state && wParam == kTickTimer && state->tick && !state->tick()) {
                Finish(window, CallEnd::Over);
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE) Finish(window, CallEnd::Back);
            return 0;  // every other key is the call's while it rings
        case WM_KEYUP:
        case WM_CHAR:
            return 0;
        case WM_DESTROY:
            // The empty bar was made for this window and goes with it. After Finish the stored
            // pointer is already null, and deleting null does nothing.
            if (HWND bar = SHFindMenuBar(window)) DestroyWindow(bar);
            // Destroyed from outside (the program's end): nothing is called back then.
            delete StateOf(window);
            SetWindowLongPtr(window, GWL_USERDATA, 0);
            return 0;
        default:
            break;
    }
    return DefWindowProc(window, code, wParam, lParam);
}

}  // namespace

const char* CallEndName(CallEnd how) {
    switch (how) {
        case CallEnd::Back:
            return "back";
        case CallEnd::Over:
            return "over";
        case CallEnd::HungUp:
            return "hung_up";
    }
    return "over";
}

HWND ShowIncomingCall(const IncomingCallView& view, std::function<bool()> tick,
                      std::function<void(CallEnd)> ended) {
    if (!EnsureShellBars()) return nullptr;
    WNDCLASS existing;
    if (!GetClassInfo(nullptr, kCallClass, &existing)) {
        WNDCLASS windowClass;
        windowClass.windowProc = CallProc;
        windowClass.className = kCallClass;
        if (!RegisterClass(&windowClass)) return nullptr;
    }
    auto* state = new CallState;
    state->view = view;
    state->tick = std::move(tick);
    state->ended = std::move(ended);
    // Both are read before the new window exists, since showing it below moves them.
    state->previousFocus = GetFocus();
    state->previousForeground = GetForegroundWindow();
    const RECT area = GetWorkArea();
    HWND window = CreateWindowEx(WS_EX_TOPMOST, kCallClass, Texts().title, WS_POPUP, area.left,
                                 area.top, area.right - area.left, area.bottom - area.top, nullptr,
                                 nullptr, nullptr, nullptr);
    if (!window) {
        delete state;
        return nullptr;
    }
    // Attached after creation, so messages sent during CreateWindowEx find no state and CallProc
    // has to cope with null.
    SetWindowLongPtr(window, GWL_USERDATA, reinterpret_cast<intptr_t>(state));
    // An empty soft-key bar over the program's: its keys do nothing while the call rings.
    SHMENUBARINFO bar;
    bar.hwndParent = window;
    bar.dwFlags = SHCMBF_EMPTYBAR;
    SHCreateMenuBar(&bar);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(window);
    SetTimer(window, kTickTimer, kTickMs, nullptr);
    RefreshTitleBar();
    InvalidateRect(window, nullptr, true);
    return window;
}

void EndIncomingCall(HWND call) {
    // Once Finish has run, the window or its state is gone, so a late or repeated hang-up does
    // nothing.
    if (call && IsWindow(call) && StateOf(call)) Finish(call, CallEnd::HungUp);
}

}  // namespace handset
