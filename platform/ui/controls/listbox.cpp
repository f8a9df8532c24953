/*
 * Implements a list control that holds many strings but draws just the selected one on a single
 * line. ListBoxProc sends the LB_ range of messages to ListMessage, whose helpers change the items
 * and the selected index and request a repaint. Both live in a ListBoxState attached on WM_CREATE
 * and detached on WM_DESTROY. The selection moves by message, not by key, and no notification is
 * sent to the parent.
 */
#include "platform/ui/controls/listbox.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/controls/control_util.h"

namespace handset {
namespace {

struct ListBoxItem {
    std::string text;
    LPARAM data = 0;
};

// `selected` is either an index into `items` or LB_ERR, and each operation that adds or removes
// items has to keep it so.
struct ListBoxState {
    HFONT font = nullptr;
    std::vector<ListBoxItem> items;
    int selected = LB_ERR;
};

// WPARAM is unsigned, so -1 turns into a huge number and fails this one comparison. That is why
// callers can pass LB_ERR or an empty selection without a separate test for negatives.
bool ValidIndex(const ListBoxState& s, WPARAM index) {
    return index < s.items.size();
}

void PaintListBox(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (!dc) return;
    ListBoxState* state = ControlState<ListBoxState>(window);
    RECT client;
    GetClientRect(window, &client);
    PaintControlBackground(window, dc, client, HasFocus(window));
    // Set after the background call, so whatever that does to the text colour cannot replace the
    // grey.
    if (!IsWindowEnabled(window)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    if (state && ValidIndex(*state, WPARAM(state->selected))) {
        HFONT old = SelectObject(dc, EffectiveFont(state->font));
        RECT text{client.left + 2, client.top, client.right - 1, client.bottom};
        DrawText(dc, state->items[state->selected].text, &text,
                 DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        SelectObject(dc, old);
    }
    EndPaint(window, &paint);
}

// Appends for -1 or an index past the end, and returns the index actually used. Null text is
// stored as an empty string.
LRESULT InsertString(HWND window, ListBoxState* s, WPARAM at, const char* text) {
    size_t index = (at == WPARAM(-1) || at > s->items.size()) ? s->items.size() : at;
    s->items.insert(s->items.begin() + index, ListBoxItem{text ? text : "", 0});
    // Keeps the same item selected. With item 1 selected, an insert at 1 pushes it to 2, so the
    // selection becomes 2; an insert at 2 leaves it alone. LB_ERR is below any index and never
    // moves.
    if (s->selected >= int(index)) ++s->selected;
    InvalidateRect(window, nullptr, true);
    return LRESULT(index);
}

// Returns the number of items left. Deleting the selected item clears the selection, while
// deleting an earlier one shifts it down: with 3 selected, removing 1 gives 2.
LRESULT DeleteString(HWND window, ListBoxState* s, WPARAM index) {
    if (!ValidIndex(*s, index)) return LB_ERR;
    s->items.erase(s->items.begin() + index);
    if (s->selected == int(index))
        s->selected = LB_ERR;
    else if (s->selected > int(index))
        --s->selected;
    InvalidateRect(window, nullptr, true);
    return LRESULT(s->items.size());
}

// An invalid index, including -1, clears the selection. The repaint is skipped when nothing
// changes.
LRESULT SetCurrent(HWND window, ListBoxState* s, WPARAM index) {
    int wanted = ValidIndex(*s, index) ? int(index) : LB_ERR;
    if (wanted != s->selected) {
        s->selected = wanted;
        InvalidateRect(window, nullptr, true);
    }
    // Clearing the selection answers LB_ERR, as does an index past the end.
    return wanted;
}

LRESULT ListMessage(HWND window, ListBoxState* s, uint32_t code, WPARAM wParam, LPARAM lParam) {
    switch (code) {
        case LB_ADDSTRING:
            return InsertString(window, s, WPARAM(-1), reinterpret_cast<const char*>(lParam));
        case LB_INSERTSTRING:
            return InsertString(window, s, wParam, reinterpret_cast<const char*>(lParam));
        case LB_DELETESTRING:
            return DeleteString(window, s, wParam);
        case LB_RESETCONTENT:
            // The selection must be reset along with the items, or it would point into an empty
            // list.
            s->items.clear();
            s->selected = LB_ERR;
            InvalidateRect(window, nullptr, true);
            return 0;
        case LB_SETCURSEL:
            return SetCurrent(window, s, wParam);
        case LB_GETCURSEL:
            return s->selected;
        case LB_GETCOUNT:
            return LRESULT(s->items.size());
        case LB_GETTEXTLEN:
            return ValidIndex(*s, wParam) ? LRESULT(s->items[wParam].text.size()) : LB_ERR;
        case LB_GETTEXT:
            if (!ValidIndex(*s, wParam) || !lParam) return LB_ERR;
            // Copies the terminating null as well, so the caller's buffer needs LB_GETTEXTLEN plus
            // one byte; the returned length leaves the null out.
            std::memcpy(reinterpret_cast<char*>(lParam), s->items[wParam].text.c_str(),
                        s->items[wParam].text.size() + 1);
            return LRESULT(s->items[wParam].text.size());
        case LB_GETITEMDATA:
            // LB_ERR is also what an item whose data is -1 returns, so the result alone cannot
            // tell the two apart.
            return ValidIndex(*s, wParam) ? s->items[wParam].data : LB_ERR;
        case LB_SETITEMDATA:
            if (!ValidIndex(*s, wParam)) return LB_ERR;
            s->items[wParam].data = lParam;
            return 0;
        default:
            return LB_ERR;
    }
}

LRESULT ListBoxProc(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam) {
    ListBoxState* state = ControlState<ListBoxState>(window);
    // Messages in this range never reach DefWindowProc; those ListMessage does not know, and any
    // sent without state, answer LB_ERR.
    if (code >= LB_ADDSTRING && code <= LB_SETITEMDATA)
        return state ? ListMessage(window, state, code, wParam, lParam) : LB_ERR;
    switch (code) {
        case WM_CREATE:
            AttachControlState<ListBoxState>(window);
            return 0;
        case WM_DESTROY:
            DetachControlState<ListBoxState>(window);
            return 0;
        case WM_PAINT:
            PaintListBox(window);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE:
            InvalidateRect(window, nullptr, true);
            return 0;
        case WM_SETFONT:
            if (state) state->font = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(uintptr_t(lParam))) InvalidateRect(window, nullptr, true);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(state ? state->font : nullptr);
        case WM_KEYDOWN:
            // Keys are swallowed, leaving the selection to LB_SETCURSEL and the messages that edit
            // the list.
            return 0;
        default:
            return DefWindowProc(window, code, wParam, lParam);
    }
}

}  // namespace

bool RegisterListBoxClass() {
    return RegisterControlClass(WC_LISTBOX, ListBoxProc);
}

}  // namespace handset
