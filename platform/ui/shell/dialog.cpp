/*
 * Runs modal dialogs built from templates. DialogBoxIndirectParam creates the window and its
 * controls, disables the owner, sends WM_INITDIALOG and pumps messages until EndDialog marks the
 * state as ended or the window is gone. A DialogState attached to the window as a property is what
 * EndDialog, DefDlgProc and the key handling share. A form taller than its window scrolls by
 * moving its controls, and the scroll position follows the focus as the up and down keys move it.
 */
#include "platform/ui/shell/dialog.h"

#include <algorithm>
#include <vector>

#include "platform/kernel/thread.h"
#include "platform/ui/controls/checkbox.h"
#include "platform/ui/controls/common_controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/shell/shell_metrics.h"

namespace handset {
namespace {

constexpr const char* kStateProp = "Dialog.State";

// One per running dialog, on the stack of DialogBoxIndirectParam. The window holds a bare pointer
// to it, so the window has to be destroyed before that function returns.
struct DialogState {
    DLGPROC procedure = nullptr;
    // Shared by the dialog and its controls, so it is deleted only after they are gone.
    HFONT font = nullptr;
    bool ended = false;
    intptr_t result = 0;
    int offset = 0;  // pixels the form is scrolled up
};

// Null for a window that is not a dialog, and for messages that arrive during CreateWindowEx,
// before the property is set.
DialogState* StateOf(HWND dialog) {
    return static_cast<DialogState*>(GetProp(dialog, kStateProp));
}

// Gives the position in client coordinates as scrolled now; add the state's offset for the place
// in the unscrolled form.
RECT ChildRect(HWND dialog, HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    POINT corner{r.left, r.top};
    ScreenToClient(dialog, &corner);
    return RECT{corner.x, corner.y, corner.x + (r.right - r.left), corner.y + (r.bottom - r.top)};
}

int ClientHeight(HWND dialog) {
    RECT client;
    GetClientRect(dialog, &client);
    return client.bottom;
}

// The form's full height: the lowest visible control, measured from the unscrolled top.
int ContentHeight(HWND dialog, const DialogState& s) {
    int bottom = 0;
    // With the form scrolled up by 30, a control whose bottom is now at 170 counts as 200, so the
    // height does not change while scrolling.
    for (HWND child : GetChildren(dialog))
        if (GetWindowLongPtr(child, GWL_STYLE) & WS_VISIBLE)
            bottom = std::max<int>(bottom, ChildRect(dialog, child).bottom + s.offset);
    return bottom + 2;
}

// The bar shows (for a dialog with WS_VSCROLL) while the form is taller than the dialog.
void UpdateScrollBar(HWND dialog, const DialogState& s) {
    SCROLLINFO info;
    info.mask = SIF_ALL;
    // The maximum is the last position inside the range, hence the -1. Content of 300 in a client
    // of 200 gives 299 with a page of 200, which lets the bar reach 100, the same limit as in
    // ScrollTo. The second operand keeps the current offset in range when controls have been
    // hidden.
    info.max = std::max(ContentHeight(dialog, s), s.offset + ClientHeight(dialog)) - 1;
    info.page = uint32_t(std::max(ClientHeight(dialog), 1));
    info.pos = s.offset;
    SetScrollInfo(dialog, SB_VERT, &info, true);
}

// Callers may pass any offset, even one past the end; the clamp brings it into range.
void ScrollTo(HWND dialog, DialogState* s, int offset) {
    int most = std::max(0, ContentHeight(dialog, *s) - ClientHeight(dialog));
    offset = std::clamp(offset, 0, most);
    int delta = offset - s->offset;
    if (delta != 0) {
        for (HWND child : GetChildren(dialog)) {
            RECT r = ChildRect(dialog, child);
            // Controls move against the offset: going from 0 to 40 lifts each by 40. They move
            // without repainting, and the single InvalidateRect below redraws the form once.
            MoveWindow(child, r.left, r.top - delta, r.right - r.left, r.bottom - r.top, false);
        }
        s->offset = offset;
        InvalidateRect(dialog, nullptr, true);
    }
    // Done even when nothing moved, as the content height may have changed.
    UpdateScrollBar(dialog, *s);
}

bool TakesFocus(HWND child) {
    // Reads the control's own style bit, so it also works while the dialog is still hidden, as
    // when the first tab stop is chosen.
    uint32_t style = uint32_t(GetWindowLongPtr(child, GWL_STYLE));
    return (style & WS_TABSTOP) && (style & WS_VISIBLE) && IsWindowEnabled(child);
}

// The control with its label: the visible control created just before it, when that one
// does not take the focus itself and ends above it.
RECT RectWithLabel(HWND dialog, HWND control) {
    RECT r = ChildRect(dialog, control);
    std::vector<HWND> children = GetChildren(dialog);
    auto it = std::find(children.begin(), children.end(), control);
    // Walks back over hidden controls and judges only the nearest visible one.
    for (; it != children.begin();) {
        HWND before = *--it;
        if (!(GetWindowLongPtr(before, GWL_STYLE) & WS_VISIBLE)) continue;
        if (TakesFocus(before)) break;
        RECT label = ChildRect(dialog, before);
        // An overlap of up to two pixels still counts as above.
        if (label.bottom <= r.top + 2) r.top = std::min(r.top, label.top);
        break;
    }
    return r;
}

// Leaves two pixels of room. In a client of 200, a bottom at 230 with offset 0 scrolls to 32,
// which puts the bottom at 198; a top at -10 with offset 50 scrolls to 38, which puts it at 2.
void ScrollIntoView(HWND dialog, DialogState* s, HWND control) {
    RECT r = RectWithLabel(dialog, control);
    int height = ClientHeight(dialog);
    if (r.bottom > height)
        ScrollTo(dialog, s, s->offset + r.bottom - height + 2);
    else if (r.top < 0)
        ScrollTo(dialog, s, s->offset + r.top - 2);
}

// The focus may be in a window nested inside a control; this climbs to the dialog's direct child,
// or to null when there is none.
HWND ChildHolding(HWND dialog, HWND focus) {
    while (focus && GetParent(focus) != dialog) focus = GetParent(focus);
    return focus;
}

void MoveFocus(HWND dialog, DialogState* s, HWND focus, int direction) {
    std::vector<HWND> stops;
    for (HWND child : GetChildren(dialog))
        if (TakesFocus(child)) stops.push_back(child);
    if (stops.empty()) return;
    auto it = std::find(stops.begin(), stops.end(), ChildHolding(dialog, focus));
    // With the focus on no tab stop the index is -1, and the clamp below sends both directions to
    // the first stop.
    int index = it == stops.end() ? -1 : int(it - stops.begin());
    // The focus does not wrap round: past either end the clamp returns the same index.
    int next = std::clamp(index + direction, 0, int(stops.size()) - 1);
    if (next == index) {
        // At either end the form shows its very top or bottom.
        ScrollTo(dialog, s, direction < 0 ? 0 : ContentHeight(dialog, *s));
        return;
    }
    SetFocus(stops[next]);
    // The first stop scrolls fully to the top, so that anything above it is shown too.
    if (next == 0)
        ScrollTo(dialog, s, 0);
    else
        ScrollIntoView(dialog, s, stops[next]);
}

HWND FirstTabStop(HWND dialog) {
    for (HWND child : GetChildren(dialog))
        if (TakesFocus(child)) return child;
    return nullptr;
}

bool RegisterDialogClass() {
    WNDCLASS existing;
    if (GetClassInfo(nullptr, WC_DIALOG, &existing)) return true;
    WNDCLASS windowClass;
    windowClass.windowProc = DefDlgProc;
    windowClass.background = GetSysColorBrush(COLOR_WINDOW);
    windowClass.className = WC_DIALOG;
    return RegisterClass(&windowClass);
}

RECT PixelsOf(int16_t x, int16_t y, int16_t cx, int16_t cy, SIZE base) {
    return DialogUnitsToPixels(RECT{x, y, x + cx, y + cy}, base);
}

bool CreateItems(HWND dialog, const DialogTemplate& t, SIZE base, HFONT font) {
    for (const DialogItemTemplate& item : t.items) {
        RECT r = PixelsOf(item.x, item.y, item.cx, item.cy, base);
        HWND control = CreateWindowEx(
            item.exStyle, item.className, item.text, item.style | WS_CHILD | WS_VISIBLE, r.left,
            r.top, r.right - r.left, r.bottom - r.top, dialog,
            reinterpret_cast<HMENU>(uintptr_t(item.id)), nullptr, nullptr);
        // Controls made so far are left in place; the caller destroys the dialog and them with it.
        if (!control) return false;
        SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    }
    return true;
}

HWND CreateDialogWindow(const DialogTemplate& t, HWND owner, DLGPROC procedure, DialogState* s) {
    LOGFONT record;
    if (DialogFontRecord(t.fontName, t.pointSize, &record)) s->font = CreateFontIndirect(&record);
    // Measured with the same font name and size as the text, so the layout grows with the letters.
    SIZE base = DialogBaseUnits(t.fontName, t.pointSize);
    RECT r = PixelsOf(t.x, t.y, t.cx, t.cy, base);
    RECT area = GetWorkArea();
    // Without WS_VISIBLE the dialog stays hidden until WM_INITDIALOG has been handled. The
    // template's position counts from the corner of the work area.
    uint32_t style = (t.style & ~(WS_CHILD | WS_VISIBLE)) | WS_POPUP;
    HWND dialog =
        CreateWindowEx(t.exStyle, WC_DIALOG, t.title, style, area.left + r.left, area.top + r.top,
                       r.right - r.left, r.bottom - r.top, owner, nullptr, nullptr, nullptr);
    if (!dialog) return nullptr;
    s->procedure = procedure;
    // From here on DefDlgProc finds the state, so the procedure can get messages, WM_SETFONT among
    // them, before WM_INITDIALOG.
    SetProp(dialog, kStateProp, s);
    SetWindowLongPtr(dialog, DWL_DLGPROC, reinterpret_cast<intptr_t>(procedure));
    if (s->font) SendMessage(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(s->font), 0);
    if (!CreateItems(dialog, t, base, s->font)) {
        // The font stays in the state, and the caller deletes it.
        DestroyWindow(dialog);
        return nullptr;
    }
    return dialog;
}

void RunModalLoop(HWND dialog, DialogState* s) {
    MSG message;
    while (!s->ended && IsWindow(dialog)) {
        if (!GetMessage(&message, nullptr, 0, 0)) {
            PostQuitMessage(int(message.wParam));  // the program's own loop ends on it
            break;
        }
        // Comes before TranslateMessage so that an Escape used by the dialog does not also produce
        // a WM_CHAR.
        if (IsDialogMessage(dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

}  // namespace

intptr_t DialogBoxIndirectParam(HINSTANCE, const DialogTemplate* t, HWND owner, DLGPROC procedure,
                                LPARAM initParam) {
    if (!t || !procedure || !RegisterDialogClass()) return -1;
    EnsureShellBars();
    RegisterAllControlClasses();
    DialogState state;
    HWND dialog = CreateDialogWindow(*t, owner, procedure, &state);
    if (!dialog) {
        if (state.font) DeleteObject(reinterpret_cast<HGDIOBJ>(state.font));
        return -1;
    }
    // Remembered so that an owner that was already disabled, say by another dialog, stays disabled
    // afterwards.
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (owner) EnableWindow(owner, false);
    HWND first = FirstTabStop(dialog);
    // A nonzero answer asks for the focus to go to the first tab stop; a procedure that has set
    // the focus itself answers 0.
    LRESULT focusDefault =
        SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam);
    // The procedure may call EndDialog during WM_INITDIALOG; the dialog is then never shown and
    // its result is returned straight away.
    if (!state.ended && IsWindow(dialog)) {
        ShowWindow(dialog, SW_SHOW);
        SetForegroundWindow(dialog);
        if (focusDefault && first) SetFocus(first);
        UpdateScrollBar(dialog, state);
        RefreshTitleBar();
        RunModalLoop(dialog, &state);
    }
    // Enabled before the dialog is destroyed, since a disabled window cannot take over the
    // activation.
    if (owner && ownerWasEnabled) EnableWindow(owner, true);
    if (IsWindow(dialog)) DestroyWindow(dialog);
    if (state.font) DeleteObject(reinterpret_cast<HGDIOBJ>(state.font));
    if (owner && IsWindow(owner)) SetForegroundWindow(owner);
    RefreshTitleBar();
    // Stays 0 when the loop ended by a quit message or by the window's destruction without
    // EndDialog; -1 is what a failed creation returns.
    return state.result;
}

intptr_t DialogBoxParam(HINSTANCE instance, int templateId, HWND owner, DLGPROC procedure,
                        LPARAM initParam) {
    return DialogBoxIndirectParam(instance, FindDialogTemplate(instance, templateId), owner,
                                  procedure, initParam);
}

// Only marks the state: the window lives until the modal loop sees the mark, so the procedure can
// go on using it after this call. The last result set before then is the one returned.
bool EndDialog(HWND dialog, intptr_t result) {
    DialogState* s = IsWindow(dialog) ? StateOf(dialog) : nullptr;
    if (!s) return false;
    s->ended = true;
    s->result = result;
    return true;
}

LRESULT DefDlgProc(HWND dialog, uint32_t code, WPARAM wParam, LPARAM lParam) {
    DialogState* s = StateOf(dialog);
    if (s && s->procedure) {
        // Cleared for each message so that an old result is not returned. A message the procedure
        // sends to its own dialog clears it too, so the procedure should set its result last.
        SetWindowLongPtr(dialog, DWL_MSGRESULT, 0);
        intptr_t answer = s->procedure(dialog, code, wParam, lParam);
        // Here the answer itself is the result, as it decides the default focus.
        if (code == WM_INITDIALOG) return answer;
        // Nonzero means handled, and the caller gets what the procedure stored in DWL_MSGRESULT.
        // Zero goes on to the default handling below.
        if (answer) return GetWindowLongPtr(dialog, DWL_MSGRESULT);
    }
    switch (code) {
        // wParam asks for a return to the top, lParam for a fresh scroll bar after controls were
        // shown, hidden or moved.
        case DM_RESETSCROLL:
            if (!s) return 0;
            if (wParam) ScrollTo(dialog, s, 0);
            if (lParam) UpdateScrollBar(dialog, *s);
            return 0;
        case WM_DESTROY:
            RemoveProp(dialog, kStateProp);
            return 0;
        default:
            return DefWindowProc(dialog, code, wParam, lParam);
    }
}

bool IsDialogMessage(HWND dialog, MSG* message) {
    if (!message || message->code != WM_KEYDOWN) return false;
    HWND target = MessageWindow(*message);
    if (!target || (target != dialog && !IsChild(dialog, target))) return false;
    DialogState* s = StateOf(dialog);
    if (!s) return false;
    uint32_t key = uint32_t(message->wParam);
    // The focused control says which keys it wants for itself; when the dialog itself is the
    // target there is nobody to ask.
    LRESULT wants = target != dialog ? SendMessage(target, WM_GETDLGCODE, key, 0) : 0;
    if (key == VK_UP || key == VK_DOWN) {
        // False hands the key back to the loop, which dispatches it to the control.
        if (wants & (DLGC_WANTARROWS | DLGC_WANTALLKEYS)) return false;
        MoveFocus(dialog, s, target, key == VK_UP ? -1 : +1);
        return true;
    }
    if (key == VK_ESCAPE && !(wants & DLGC_WANTALLKEYS)) {
        // Sent whether or not the form has a cancel button; the dialog closes only if the
        // procedure answers with EndDialog.
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        return true;
    }
    return false;
}

int DialogScrollOffset(HWND dialog) {
    DialogState* s = StateOf(dialog);
    return s ? s->offset : 0;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, uint32_t code, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    // A missing control gives 0, which cannot be told from a control that answered 0;
    // IsDlgButtonChecked likewise reports it as unchecked.
    return item ? SendMessage(item, code, wParam, lParam) : 0;
}

bool SetDlgItemText(HWND dialog, int id, const char* text) {
    HWND item = GetDlgItem(dialog, id);
    return item && SetWindowText(item, text);
}

std::string GetDlgItemText(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item ? GetWindowText(item) : std::string();
}

bool CheckDlgButton(HWND dialog, int id, int check) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return false;
    SendMessage(item, BM_SETCHECK, WPARAM(check), 0);
    return true;
}

int IsDlgButtonChecked(HWND dialog, int id) {
    return int(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

bool SHInitDialog(SHINITDLGINFO* info) {
    if (!info || !IsWindow(info->hDlg)) return false;
    if (!EnsureShellBars()) return false;
    if (info->dwFlags & (SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN)) {
        RECT area = GetWorkArea();
        // Without a menu bar the dialog also covers the strip of the soft key bar. The flag
        // matters only together with one of the sizing flags.
        if (info->dwFlags & SHIDIF_FULLSCREENNOMENUBAR) area.bottom += SoftKeyBarHeight();
        MoveWindow(info->hDlg, area.left, area.top, area.right - area.left, area.bottom - area.top,
                   true);
    }
    return true;
}

}  // namespace handset
