/*
 * Implements a single-column list view: a window of equal-height rows over a ListViewItems model
 * that holds text, data, state flags and the top row. ListViewProc passes the LVM_ range to
 * ListMessage and handles painting, sizing, focus and keys itself. Operations follow one pattern:
 * change the model, refresh the scroll bar if the count or top moved, invalidate what looks
 * different, then tell the parent. State changes are collected in a vector by the model and sent
 * as LVN_ITEMCHANGED afterwards. Rows are drawn here, or by the parent when the style is
 * LVS_OWNERDRAWFIXED.
 */
#include "platform/ui/controls/listview.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/controls/control_util.h"
#include "platform/ui/controls/listview_items.h"

namespace handset {
namespace {

// Per-window state, attached on WM_CREATE. `rowHeight` is 0 until MeasureRows has run, so code
// that divides by it checks first. `columnWidth` has meaning only while `hasColumn` is true;
// without a column, rows span the client area.
struct ListViewState {
    ListViewItems items;
    HFONT font = nullptr;
    int rowHeight = 0;
    int columnWidth = 0;
    bool hasColumn = false;
    uint32_t extendedStyle = 0;
    bool updatingScroll = false;
};

uint32_t StyleOf(HWND w) {
    return uint32_t(GetWindowLongPtr(w, GWL_STYLE));
}
bool OwnerDrawn(HWND w) {
    return StyleOf(w) & LVS_OWNERDRAWFIXED;
}

int ClientHeight(HWND w) {
    RECT client;
    GetClientRect(w, &client);
    return client.bottom - client.top;
}

// Counts whole rows: a client height of 100 with rows of 30 gives 3. The result is at least 1, so
// paging keys still move in a window shorter than one row, and an unmeasured row height does not
// cause a division by zero.
int VisibleRows(HWND w, const ListViewState& s) {
    return s.rowHeight > 0 ? std::max(ClientHeight(w) / s.rowHeight, 1) : 1;
}

// Asks the parent for the row height of owner-drawn rows; plain rows follow the font.
void MeasureRows(HWND w, ListViewState* s) {
    HDC dc = GetDC(w);
    HFONT old = SelectObject(dc, EffectiveFont(s->font));
    TEXTMETRIC metrics;
    GetTextMetrics(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(w, dc);
    // The font-based height is set first and offered to the parent as the starting value, so a
    // parent that leaves the structure alone gets the plain height. A font height of 16 gives rows
    // of 20.
    s->rowHeight = metrics.height + 4;
    if (!OwnerDrawn(w)) return;
    MEASUREITEMSTRUCT measure;
    measure.ctlType = ODT_LISTVIEW;
    measure.ctlId = uint32_t(GetDlgCtrlID(w));
    measure.itemHeight = uint32_t(s->rowHeight);
    SendMessage(GetParent(w), WM_MEASUREITEM, measure.ctlId, reinterpret_cast<LPARAM>(&measure));
    // A zero reply is ignored, since painting and paging need a positive height.
    if (measure.itemHeight > 0) s->rowHeight = int(measure.itemHeight);
}

// The scroll bar shows while the rows are taller than the client area; the window system
// decides that from the range and page. Showing it resizes the client area, which comes back
// here through WM_SIZE, hence the guard.
void UpdateScrollBar(HWND w, ListViewState* s) {
    if (s->updatingScroll) return;
    s->updatingScroll = true;
    // The count or the client height may have changed since the top was set, so it is handed back
    // to SetTop with the current page size before it is reported as the position.
    s->items.SetTop(s->items.Top(), VisibleRows(w, *s));
    SCROLLINFO info;
    info.mask = SIF_ALL;
    info.min = 0;
    // The range is inclusive, so the maximum is the last index. Ten rows with a page of 4 give a
    // maximum of 9 and, by the usual scroll bar rule, a furthest position of 9 - 4 + 1 = 6. An
    // empty list uses 0.
    info.max = std::max(s->items.Count() - 1, 0);
    info.page = uint32_t(VisibleRows(w, *s));
    info.pos = s->items.Top();
    SetScrollInfo(w, SB_VERT, &info, true);
    s->updatingScroll = false;
}

// Gives a row's place in client coordinates, relative to the top row: with top 5 and height 20,
// row 7 starts at 40. Rows above the top get negative coordinates, and nothing is clipped to the
// client area.
RECT RowRect(HWND w, const ListViewState& s, int index) {
    RECT client;
    GetClientRect(w, &client);
    int top = (index - s.items.Top()) * s.rowHeight;
    int width = s.hasColumn ? s.columnWidth : client.right;
    return RECT{0, top, width, top + s.rowHeight};
}

void InvalidateRow(HWND w, const ListViewState& s, int index) {
    RECT row = RowRect(w, s, index), client;
    GetClientRect(w, &client);
    // RowRect stops at the column width, so the strip is widened to the whole client width.
    row.left = client.left, row.right = client.right;
    InvalidateRect(w, &row, true);
}

// Call this once the model is fully updated: the parent runs its handler inside NotifyParent and
// may query the list. The changes are in the caller's own vector, so such calls do not disturb the
// loop.
void SendStateChanges(HWND w, ListViewState* s, const std::vector<ItemStateChange>& changes) {
    for (const ItemStateChange& change : changes) {
        InvalidateRow(w, *s, change.index);
        NMLISTVIEW note;
        note.iItem = change.index;
        note.uOldState = change.oldState;
        note.uNewState = change.newState;
        note.uChanged = LVIF_STATE;
        note.lParam = change.data;
        NotifyParent(w, LVN_ITEMCHANGED, &note.hdr);
    }
}

void DrawPlainRow(HWND w, const ListViewState& s, HDC dc, int index, const RECT& row) {
    bool selected = s.items.State(index) & LVIS_SELECTED;
    PaintControlBackground(w, dc, row, selected);
    RECT text{row.left + 2, row.top, row.right - 2, row.bottom};
    DrawText(dc, s.items.Text(index), &text,
             DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void DrawOwnerRow(HWND w, const ListViewState& s, HDC dc, int index, const RECT& row) {
    DRAWITEMSTRUCT draw;
    draw.ctlType = ODT_LISTVIEW;
    draw.ctlId = uint32_t(GetDlgCtrlID(w));
    draw.itemId = uint32_t(index);
    draw.itemAction = ODA_DRAWENTIRE;
    uint32_t state = s.items.State(index);
    if (state & LVIS_SELECTED) draw.itemState |= ODS_SELECTED;
    // The focus flag is passed on only while the window has the focus, which is why gaining or
    // losing it repaints the focused row.
    if ((state & LVIS_FOCUSED) && HasFocus(w)) draw.itemState |= ODS_FOCUS;
    draw.hwndItem = w;
    draw.hdc = dc;
    draw.rcItem = row;
    draw.itemData = uintptr_t(s.items.Data(index));
    // SendMessage returns once the parent has drawn, so the structure and device context need to
    // last just for this call.
    SendMessage(GetParent(w), WM_DRAWITEM, draw.ctlId, reinterpret_cast<LPARAM>(&draw));
}

void PaintList(HWND w) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(w, &paint);
    if (!dc) return;
    ListViewState* s = ControlState<ListViewState>(w);
    if (s && s->rowHeight > 0) {
        HFONT old = SelectObject(dc, EffectiveFont(s->font));
        // Starts at the first row touching the damaged area: with top 5, rows of 20 and damage
        // from 45, it is 5 + 45 / 20 = 7. The loop then stops at the first row below the damage.
        int first = s->items.Top() + std::max<int>(paint.paint.top, 0) / s->rowHeight;
        for (int i = first; i < s->items.Count(); ++i) {
            RECT row = RowRect(w, *s, i);
            if (row.top >= paint.paint.bottom) break;
            // Reset for each row, because an owner-drawing parent may have changed the mode or
            // colour on this shared device context.
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            if (OwnerDrawn(w))
                DrawOwnerRow(w, *s, dc, i, row);
            else
                DrawPlainRow(w, *s, dc, i, row);
        }
        SelectObject(dc, old);
    }
    EndPaint(w, &paint);
}

// Compares the top the model settled on, not the one asked for, so a request that changes nothing
// costs no repaint.
void ScrollTo(HWND w, ListViewState* s, int top) {
    int old = s->items.Top();
    s->items.SetTop(top, VisibleRows(w, *s));
    if (s->items.Top() == old) return;
    UpdateScrollBar(w, s);
    InvalidateRect(w, nullptr, true);
}

// Returns false for an invalid index and true otherwise, whether or not the list had to scroll.
bool EnsureVisible(HWND w, ListViewState* s, int index, bool partialOk) {
    if (!s->items.Valid(index)) return false;
    int old = s->items.Top();
    s->items.EnsureVisible(index, s->rowHeight, ClientHeight(w), partialOk);
    int top = s->items.Top();
    // The model has already moved its top, so the old one is put back and the new one goes through
    // ScrollTo. Without this ScrollTo would see no difference and skip both the scroll bar and the
    // repaint.
    s->items.SetTop(old, VisibleRows(w, *s));
    ScrollTo(w, s, top);
    return true;
}

// Selects and focuses the item, scrolls to it, and only then notifies, so the parent's handler
// finds the list in its final position.
void SelectAndShow(HWND w, ListViewState* s, int index) {
    std::vector<ItemStateChange> changes;
    s->items.SetState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED, &changes);
    EnsureVisible(w, s, index, false);
    SendStateChanges(w, s, changes);
}

// Moves from the focused item or, failing that, the selected one; with neither, `current` is -1.
// Each key computes a raw target that may lie outside the list and is clamped at the end: with 10
// items and a page of 4, VK_NEXT from 8 aims at 12 and lands on 9.
bool HandleKey(HWND w, ListViewState* s, uint32_t key) {
    int count = s->items.Count();
    int current = s->items.Next(-1, LVIS_FOCUSED);
    if (current < 0) current = s->items.Next(-1, LVIS_SELECTED);
    int page = VisibleRows(w, *s);
    int target = current;
    switch (key) {
        case VK_UP:
            target = current < 0 ? 0 : current - 1;
            break;
        case VK_DOWN:
            target = current + 1;
            break;
        case VK_PRIOR:
            target = current - page;
            break;
        case VK_NEXT:
            // Without a current item, a page down goes to the last row of the first page: index 3
            // for a page of 4.
            target = current < 0 ? page - 1 : current + page;
            break;
        case VK_HOME:
            target = 0;
            break;
        case VK_END:
            target = count - 1;
            break;
        case VK_RETURN: {
            // The key is still reported as used when there is no item to activate.
            if (current < 0) return true;
            NMITEMACTIVATE note;
            note.iItem = current;
            note.uNewState = s->items.State(current);
            note.lParam = s->items.Data(current);
            NotifyParent(w, LVN_ITEMACTIVATE, &note.hdr);
            return true;
        }
        default:
            return false;
    }
    // Must come before the clamp, whose upper bound would be -1 for an empty list, and std::clamp
    // requires the low bound not to exceed the high one.
    if (count == 0) return true;
    target = std::clamp(target, 0, count - 1);
    // A focused item can be unselected, so pressing Up on the first row still selects it even
    // though the target has not moved.
    if (target != current || !(s->items.State(target) & LVIS_SELECTED)) SelectAndShow(w, s, target);
    return true;
}

// Fields not named in the item's mask are replaced by defaults: zero data, empty text, and a state
// mask of 0 so that `state` has no effect. Returns the index the model chose, or -1 on failure.
LRESULT InsertItem(HWND w, ListViewState* s, const LVITEM* item) {
    if (!item) return -1;
    std::vector<ItemStateChange> changes;
    uint32_t mask = (item->mask & LVIF_STATE) ? item->stateMask : 0;
    LPARAM data = (item->mask & LVIF_PARAM) ? item->lParam : 0;
    std::string text = (item->mask & LVIF_TEXT) && item->pszText ? item->pszText : "";
    int index = s->items.Insert(item->iItem, data, std::move(text), item->state, mask, &changes);
    if (index < 0) return -1;
    UpdateScrollBar(w, s);
    InvalidateRect(w, nullptr, true);
    SendStateChanges(w, s, changes);
    return index;
}

// Returns 1 on success and 0 for an invalid index.
LRESULT DeleteItem(HWND w, ListViewState* s, int index) {
    if (!s->items.Valid(index)) return 0;
    NMLISTVIEW note;
    note.iItem = index;
    note.lParam = s->items.Data(index);
    // Sent before the removal, while the index still names the item, so the parent can use or
    // release what `lParam` refers to.
    NotifyParent(w, LVN_DELETEITEM, &note.hdr);
    s->items.Delete(index);
    UpdateScrollBar(w, s);
    InvalidateRect(w, nullptr, true);
    return 1;
}

LRESULT GetItem(const ListViewState& s, LVITEM* item) {
    if (!item || !s.items.Valid(item->iItem)) return 0;
    if (item->mask & LVIF_PARAM) item->lParam = s.items.Data(item->iItem);
    // The caller receives just the state bits it asked for in `stateMask`.
    if (item->mask & LVIF_STATE) item->state = s.items.State(item->iItem) & item->stateMask;
    if ((item->mask & LVIF_TEXT) && item->pszText && item->cchTextMax > 0) {
        const std::string& text = s.items.Text(item->iItem);
        // Leaves room for the terminator: with cchTextMax 5, "Monday" is copied as "Mond" and a
        // null.
        size_t n = std::min(text.size(), size_t(item->cchTextMax - 1));
        std::memcpy(item->pszText, text.data(), n);
        item->pszText[n] = '\0';
    }
    return 1;
}

// Updates just the parts named in the mask; null text with LVIF_TEXT stores an empty string. The
// row is invalidated here because data or text changes add nothing to `changes`.
LRESULT SetItem(HWND w, ListViewState* s, const LVITEM* item) {
    if (!item || !s->items.Valid(item->iItem)) return 0;
    std::vector<ItemStateChange> changes;
    if (item->mask & LVIF_PARAM) s->items.SetData(item->iItem, item->lParam);
    if (item->mask & LVIF_TEXT) s->items.SetText(item->iItem, item->pszText ? item->pszText : "");
    if (item->mask & LVIF_STATE)
        s->items.SetState(item->iItem, item->state, item->stateMask, &changes);
    InvalidateRow(w, *s, item->iItem);
    SendStateChanges(w, s, changes);
    return 1;
}

// The caller's sort value reaches the comparison unchanged as its third argument. Sorting does not
// alter the number of rows, so the scroll bar needs no update, but any row may now show another
// item.
LRESULT SortItems(HWND w, ListViewState* s, LPARAM sortValue, PFNLVCOMPARE compare) {
    if (!compare) return 0;
    s->items.Sort([&](intptr_t a, intptr_t b) { return compare(a, b, sortValue); });
    InvalidateRect(w, nullptr, true);
    return 1;
}

LRESULT ListMessage(HWND w, ListViewState* s, uint32_t code, WPARAM wParam, LPARAM lParam) {
    switch (code) {
        case LVM_GETITEMCOUNT:
            return s->items.Count();
        case LVM_GETITEM:
            return GetItem(*s, reinterpret_cast<LVITEM*>(lParam));
        case LVM_SETITEM:
            return SetItem(w, s, reinterpret_cast<const LVITEM*>(lParam));
        case LVM_INSERTITEM:
            return InsertItem(w, s, reinterpret_cast<const LVITEM*>(lParam));
        case LVM_DELETEITEM:
            return DeleteItem(w, s, int(wParam));
        // Goes through DeleteItem so that the parent gets LVN_DELETEITEM for each item. Working
        // from the end keeps the indexes of the remaining items unchanged.
        case LVM_DELETEALLITEMS:
            while (s->items.Count() > 0) DeleteItem(w, s, s->items.Count() - 1);
            return 1;
        case LVM_GETNEXTITEM: {
            // Translates the search flags to item states and drops other LVNI_ bits, so
            // directional searches are not told apart.
            uint32_t wanted = uint32_t(lParam) & (LVNI_SELECTED | LVNI_FOCUSED);
            uint32_t state = ((wanted & LVNI_SELECTED) ? LVIS_SELECTED : 0) |
                             ((wanted & LVNI_FOCUSED) ? LVIS_FOCUSED : 0);
            return s->items.Next(int(intptr_t(wParam)), state);
        }
        case LVM_GETITEMRECT: {
            if (!s->items.Valid(int(wParam)) || !lParam) return 0;
            *reinterpret_cast<RECT*>(lParam) = RowRect(w, *s, int(wParam));
            return 1;
        }
        case LVM_ENSUREVISIBLE:
            return EnsureVisible(w, s, int(wParam), lParam != 0);
        case LVM_GETTOPINDEX:
            return s->items.Top();
        case LVM_GETCOUNTPERPAGE:
            return VisibleRows(w, *s);
        case LVM_SETITEMSTATE: {
            const LVITEM* item = reinterpret_cast<const LVITEM*>(lParam);
            if (!item) return 0;
            std::vector<ItemStateChange> changes;
            bool done =
                s->items.SetState(int(intptr_t(wParam)), item->state, item->stateMask, &changes);
            // No separate repaint is needed, as SendStateChanges invalidates the rows whose state
            // changed.
            SendStateChanges(w, s, changes);
            return done;
        }
        case LVM_GETITEMSTATE:
            return s->items.State(int(wParam)) & uint32_t(lParam);
        case LVM_SORTITEMS:
            return SortItems(w, s, LPARAM(wParam), reinterpret_cast<PFNLVCOMPARE>(lParam));
        case LVM_INSERTCOLUMN: {
            if (s->hasColumn || !lParam) return -1;  // one column is all this view shows
            const LVCOLUMN* column = reinterpret_cast<const LVCOLUMN*>(lParam);
            s->hasColumn = true;
            RECT client;
            GetClientRect(w, &client);
            // Without LVCF_WIDTH the column takes the client width of this moment. It is a stored
            // number, so a later resize does not change it.
            s->columnWidth = (column->mask & LVCF_WIDTH) ? column->cx : client.right;
            return 0;
        }
        case LVM_GETCOLUMNWIDTH:
            return wParam == 0 && s->hasColumn ? s->columnWidth : 0;
        case LVM_SETCOLUMNWIDTH: {
            if (wParam != 0 || !s->hasColumn) return 0;
            RECT client;
            GetClientRect(w, &client);
            // LVSCW_AUTOSIZE_USEHEADER makes the column fill the client area; other values are
            // stored as given.
            s->columnWidth = int(lParam) == LVSCW_AUTOSIZE_USEHEADER ? client.right : int(lParam);
            InvalidateRect(w, nullptr, true);
            return 1;
        }
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            uint32_t old = s->extendedStyle;
            // A zero mask means all bits are replaced. Otherwise only masked bits change: an old
            // style of 0x21 with mask 0x20 and value 0 becomes 0x01. The previous style is
            // returned.
            uint32_t mask = wParam ? uint32_t(wParam) : 0xFFFFFFFF;
            s->extendedStyle = (old & ~mask) | (uint32_t(lParam) & mask);
            return old;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return s->extendedStyle;
        default:
            return 0;
    }
}

LRESULT ListViewProc(HWND w, uint32_t code, WPARAM wParam, LPARAM lParam) {
    ListViewState* s = ControlState<ListViewState>(w);
    if (code >= LVM_FIRST && code < LVM_FIRST + 0x100)
        return s ? ListMessage(w, s, code, wParam, lParam) : 0;
    switch (code) {
        case WM_CREATE:
            // The lookup at the top ran before any state was attached, so `s` has to be set again
            // for MeasureRows.
            s = AttachControlState<ListViewState>(w);
            SetWindowLongPtr(w, GWL_STYLE, GetWindowLongPtr(w, GWL_STYLE) | WS_VSCROLL);
            MeasureRows(w, s);
            return 0;
        case WM_DESTROY:
            DetachControlState<ListViewState>(w);
            return 0;
        case WM_PAINT:
            PaintList(w);
            return 0;
        case WM_SIZE:
            // A new height changes the page size, and with it the scroll bar and possibly the top
            // row.
            if (s) UpdateScrollBar(w, s);
            return DefWindowProc(w, code, wParam, lParam);
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
            int focused = s ? s->items.Next(-1, LVIS_FOCUSED) : -1;
            // `focused` can be 0 or more only when `s` is non-null, so the dereference needs no
            // further check.
            if (focused >= 0) InvalidateRow(w, *s, focused);
            return 0;
        }
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        case WM_KEYDOWN:
            if (s) HandleKey(w, s, uint32_t(wParam));
            return 0;
        case WM_VSCROLL:
            // Scroll bar requests are swallowed; the top row follows the keys and
            // LVM_ENSUREVISIBLE instead.
            return 0;
        case WM_SETFONT:
            if (s) {
                s->font = reinterpret_cast<HFONT>(wParam);
                // Measuring comes first, because the page size given to the scroll bar depends on
                // the new row height.
                MeasureRows(w, s);
                UpdateScrollBar(w, s);
            }
            // The low word of lParam is the sender's redraw flag.
            if (LOWORD(uintptr_t(lParam))) InvalidateRect(w, nullptr, true);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(s ? s->font : nullptr);
        default:
            return DefWindowProc(w, code, wParam, lParam);
    }
}

}  // namespace

bool RegisterListViewClass() {
    return RegisterControlClass(WC_LISTVIEW, ListViewProc);
}

}  // namespace handset
