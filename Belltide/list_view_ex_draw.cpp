// The schedule list's two hooks: the parent's (rows drawn and measured, size changes, the
// list view's notifications turned into commands) and the list view's (the empty-list hint).
#include <algorithm>

#include "Belltide/list_view_ex.h"
#include "Belltide/profile_catalogue.h"
#include "Belltide/resources/app_resources.h"
#include "Belltide/text_keys.h"
#include "Belltide/text_table.h"
#include "common/occurrence.h"
#include "common/storage_list.h"
#include "platform/ui/controls/listview.h"

namespace belltide {
namespace {

using namespace handset;

// DT_NOPREFIX draws an ampersand in a text as itself, and DT_END_ELLIPSIS shortens a line that is
// too long for its rectangle.
constexpr uint32_t kLineFormat = DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX | DT_END_ELLIPSIS;

ListViewEx* ObjectOf(HWND window) {
    return static_cast<ListViewEx*>(GetProp(window, kListViewExProp));
}

// A null bitmap, or one whose size can't be read, gives 0 by 0, which DrawPicture takes as nothing
// to draw.
SIZE BitmapSize(HBITMAP bitmap) {
    SIZE size;
    if (!bitmap || !GetBitmapSize(bitmap, &size)) return SIZE{0, 0};
    return size;
}

}  // namespace

// Being static, the hook finds its control through the window property. Without one it can only
// fall back to DefWindowProc, because the previous procedure is kept in the object. A case that
// breaks goes on to that previous procedure; one that returns ends the message here or leaves the
// forwarding to its handler.
LRESULT ListViewEx::ParentHook(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam) {
    ListViewEx* self = ObjectOf(window);
    if (!self) return DefWindowProc(window, code, wParam, lParam);
    WNDPROC previous = self->parentPrevProc_;
    switch (code) {
        case WM_SIZE:
            return self->OnParentSize(window, wParam, lParam);
        case WM_DRAWITEM: {
            auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (!draw || draw->ctlType != ODT_LISTVIEW || draw->ctlId != kListControlId) break;
            self->DrawRow(*draw);
            return 1;
        }
        case WM_MEASUREITEM: {
            auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            if (!measure || measure->ctlType != ODT_LISTVIEW || measure->ctlId != kListControlId)
                break;
            measure->itemHeight = uint32_t(self->rowHeight_);
            return 1;
        }
        case WM_NOTIFY:
            return self->OnNotify(window, wParam, lParam);
        case WM_COMMAND:
            // The queued refresh is being handled: a later change needs one of its own.
            if (LOWORD(wParam) == kCmdRefreshMenu) self->refreshQueued_ = false;
            break;
        default:
            break;
    }
    return CallWindowProc(previous, window, code, wParam, lParam);
}

LRESULT ListViewEx::OnParentSize(HWND window, WPARAM wParam, LPARAM lParam) {
    uint16_t width = LOWORD(uintptr_t(lParam)), height = HIWORD(uintptr_t(lParam));
    // A size beyond the screen is passed on without being noted, so the next usable size is still
    // compared with the last good one.
    if (width > GetSystemMetrics(SM_CXSCREEN) || height > GetSystemMetrics(SM_CYSCREEN))
        return CallWindowProc(parentPrevProc_, window, WM_SIZE, wParam, lParam);
    bool changed = width != lastWidth_ || height != lastHeight_;
    // The first size is only recorded: both remembered values start at 0, and the list is moved
    // only when a later size differs.
    if (lastWidth_ != 0 && lastHeight_ != 0 && changed && list_) {
        RECT frame;
        GetWindowRect(parent_, &frame);
        int frameWidth = frame.right - frame.left;
        MoveWindow(list_, 0, 0, frameWidth, frame.bottom - frame.top, false);
        // Measured after the move, since the answer depends on the new height. With rows of 25,
        // ten rows need 250: in a client height of 240 they overflow and the column takes the
        // client width, which leaves out a scroll bar; in 260 they fit and it takes the whole
        // frame width.
        SetColumnWidth(RowCount() * rowHeight_ > ListClientHeight() ? ListClientWidth()
                                                                    : frameWidth);
        int selected = SelectedRow();
        // A lower list could leave the selected row out of view.
        if (selected >= 0) SendMessage(list_, LVM_ENSUREVISIBLE, WPARAM(selected), 0);
        InvalidateRect(list_, nullptr, true);
        SendMessage(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, kShellListStyle, kShellListStyle);
    }
    lastWidth_ = width;
    lastHeight_ = height;
    return 0;
}

LRESULT ListViewEx::OnNotify(HWND window, WPARAM wParam, LPARAM lParam) {
    auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == kListControlId) {
        if (header->code == LVN_ITEMACTIVATE) {
            // Sent, so the edit command has been handled before the notification returns; the
            // previous procedure doesn't see this notification.
            SendMessage(parent_, WM_COMMAND, MAKEWPARAM(kCmdEdit, 0), 0);
            return 0;
        }
        // Posted: the menu is refreshed once the list view has finished moving the selection.
        // One refresh waiting in the queue reads the state as it is when it runs, so a change
        // while one waits posts no other: a list filled row by row, each row selected, would
        // otherwise leave a refresh queued for every row.
        if (header->code == LVN_ITEMCHANGED &&
            reinterpret_cast<const NMLISTVIEW*>(lParam)->uChanged == LVIF_STATE &&
            !refreshQueued_) {
            // The flag takes the result of the post: if posting fails it stays false and the next
            // state change tries again.
            refreshQueued_ = PostMessage(parent_, WM_COMMAND, MAKEWPARAM(kCmdRefreshMenu, 0), 0);
        }
    }
    return CallWindowProc(parentPrevProc_, window, WM_NOTIFY, wParam, lParam);
}

void ListViewEx::DrawRow(const DRAWITEMSTRUCT& draw) {
    LVITEM item;
    item.mask = LVIF_PARAM | LVIF_STATE;
    item.iItem = int32_t(draw.itemId);
    item.stateMask = LVIS_ALL;
    // The row's entry travels as the item's lParam; a row without one is left undrawn.
    if (!SendMessage(list_, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)) || !item.lParam)
        return;
    StorageItem& entry = *reinterpret_cast<StorageItem*>(item.lParam);
    if (entry.owner() && !entry.owner()->AcceptForDisplay(entry)) return;
    bool outdated = IsOutdated(entry);
    bool selected = item.state & LVIS_SELECTED;
    HDC dc = draw.hdc;
    const RECT& row = draw.rcItem;
    HPEN previousPen;
    if (selected) {
        FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        // The pen that was in the device context is kept and selected back at the end, so the
        // control's own pen doesn't stay selected in a context it was only lent.
        previousPen = SelectObject(dc, selectedPen_);
    } else {
        SetTextColor(dc, GetSysColor(entry.enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        previousPen = SelectObject(dc, normalPen_);
    }
    // The separator lies on the row's last pixel line, as a rectangle's bottom is exclusive;
    // LineTo likewise stops short of its end point.
    MoveToEx(dc, row.left + 1, row.bottom - 1, nullptr);
    LineTo(dc, row.right, row.bottom - 1);
    int pictureSpace = DrawPicture(dc, row, selected, entry);
    int indicatorSpace = DrawIndicators(dc, row, entry);
    DrawTexts(dc, row, row.left + 4 + pictureSpace, row.right - indicatorSpace, entry, outdated);
    SelectObject(dc, previousPen);
}

// Draws the entry's picture at the left and returns the width it takes from the text, or 0 when
// there is none, so the text then moves left.
int ListViewEx::DrawPicture(HDC dc, const RECT& row, bool selected, StorageItem& entry) {
    app::Bitmap* picture = selected ? entry.SelectedBitmap() : entry.Bitmap();
    HBITMAP bitmap = PictureOf(picture);
    SIZE size = BitmapSize(bitmap);
    if (size.cx <= 0 || size.cy <= 0) return 0;
    int margin = highResolution_ ? 2 : 1;
    // A picture taller than the row starts above it: (25 - 28) / 2 = -1.
    DrawBitmapTransparent(dc, row.left + margin + 1, row.top + (rowHeight_ - size.cy) / 2, size.cx,
                          size.cy, bitmap, kTransparentColour);
    // A picture 28 wide at low resolution gives 28 + 2 * 1 + 1 = 31, and DrawRow starts the text 4
    // further on, at row.left + 35.
    return size.cx + 2 * margin + 1;
}

// Places up to two indicators at the right edge, the first centred in the upper half and the
// second mirrored in the lower. In a row of 50 with indicators 12 high, (25 - 12) / 2 = 6 puts
// them 6 and 50 - 12 - 6 - 1 = 31 below the top.
int ListViewEx::DrawIndicators(HDC dc, const RECT& row, StorageItem& entry) {
    app::Size size = entry.IndicatorSize();
    int margin = highResolution_ ? 2 : 1;
    int drawnWidth = 0;
    for (int index = 0; index < 2; ++index) {
        app::Bitmap* indicator = entry.IndicatorBitmap(index);
        HBITMAP bitmap = PictureOf(indicator);
        if (!bitmap) continue;
        int x = row.right - size.width - margin;
        int y = index == 0 ? row.top + (rowHeight_ / 2 - size.height) / 2
                           : row.bottom - size.height - (rowHeight_ / 2 - size.height) / 2 - 1;
        if (DrawBitmapTransparent(dc, x, y, size.width, size.height, bitmap, kTransparentColour))
            drawnWidth = std::max(drawnWidth, size.width);
    }
    // Space is reserved only for what was really drawn: 12 wide gives 14, none gives 0 and leaves
    // the text the full width.
    return drawnWidth > 0 ? drawnWidth + 2 : 0;
}

void ListViewEx::DrawTexts(HDC dc, const RECT& row, int textLeft, int textRight, StorageItem& entry,
                           bool outdated) {
    std::string first = entry.ListPrefix();
    std::string second = entry.DateText();
    HFONT previous;
    // Without a date text the first text has the whole row, centred both ways; otherwise the two
    // share it, split at half the row height.
    if (second.empty()) {
        previous = SelectObject(dc, entry.enabled ? smallFont_ : italicFont_);
        RECT line{textLeft, row.top, textRight, row.bottom};
        DrawText(dc, first, &line, kLineFormat | DT_CENTER | DT_VCENTER);
    } else {
        previous = SelectObject(dc, entry.enabled && !outdated ? boldFont_ : italicFont_);
        RECT top{textLeft, row.top + 1, textRight, row.top + rowHeight_ / 2};
        DrawText(dc, first, &top, kLineFormat | DT_LEFT | DT_TOP);
        // The result is ignored on purpose: the font to restore is the one returned by the first
        // selection, while this call returns one of the control's own.
        SelectObject(dc, smallFont_);
        RECT bottom{textLeft, row.top + rowHeight_ / 2 + 1, textRight, row.bottom - 1};
        DrawText(dc, second, &bottom, kLineFormat | DT_LEFT | DT_TOP);
    }
    SelectObject(dc, previous);
}

// The hint goes first, and its BeginPaint validates the list's update region before the list view
// gets the same WM_PAINT. When PaintHint returns early for an undefined text, the region is still
// there for the list view to paint.
LRESULT ListViewEx::ListHook(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam) {
    ListViewEx* self = ObjectOf(window);
    if (!self) return DefWindowProc(window, code, wParam, lParam);
    if (code == WM_PAINT && self->RowCount() <= 0) self->PaintHint();
    return CallWindowProc(self->listPrevProc_, window, code, wParam, lParam);
}

void ListViewEx::PaintHint() {
    const std::string& hint = Texts().Lookup(keys::kHintMainScreen);
    if (hint == kUndefinedText) return;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(list_, &paint);
    if (!dc) return;
    int oldMode = SetBkMode(dc, TRANSPARENT);
    RECT area;
    GetClientRect(list_, &area);
    area.left = 10;
    area.right -= 10;
    // Saved because DT_CALCRECT draws nothing and overwrites the rectangle with the size of the
    // wrapped text.
    int right = area.right, bottom = area.bottom;
    DrawText(dc, hint, &area, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
    // Centres the measured text. In a client area of 240 by 200, right is 230; a text 100 by 40 is
    // measured as 10..110 and 0..40. Left becomes 120 / 2 + 10 = 70, right 110 + 60 = 170, top 80
    // and bottom 120.
    area.left = (right - area.right) / 2 + 10;
    area.right = area.right + (right - area.right) / 2;
    area.top = (bottom - area.bottom) / 2;
    area.bottom = area.bottom + area.top;
    DrawText(dc, hint, &area, DT_WORDBREAK | DT_CENTER);
    SetBkMode(dc, oldMode);
    EndPaint(list_, &paint);
}

}  // namespace belltide
