// Scroll bars and the window frame, drawn by the window system outside the client area.
#include <algorithm>

#include "platform/ui/ui_internal.h"

namespace handset {
namespace {

// A bar needs both its style bit and a non-zero page smaller than the inclusive range: for 0..99,
// a page of 20 gives 100 > 20 and a bar, while a page of 100 gives none.
bool BarWanted(const Window& w, int bar) {
    const SCROLLINFO& info = w.scroll[bar];
    uint32_t style = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    return (w.style & style) && info.page > 0 && uint32_t(info.max - info.min + 1) > info.page;
}

// The early return means WM_SIZE goes out only on a real change, so a size handler that calls
// SetScrollInfo with the same outcome does not loop. The flag is stored before ClientRectOf runs,
// because that function reads it.
void SetBarShown(Window* w, int bar, bool show) {
    if (w->scrollShown[bar] == show) return;
    w->scrollShown[bar] = show;
    RECT client = ClientRectOf(*w);
    InvalidateScreenArea(VisibleWindowOnScreen(w));
    SendMessage(w, WM_SIZE, 0, MAKELPARAM(uint16_t(client.right), uint16_t(client.bottom)));
}

// The highest position is the last one that still shows a full page: for 0..99 with a page of 20
// it is 99 - 19 = 80. The outer max keeps std::clamp's bounds in order when the page exceeds the
// range.
int32_t ClampPosition(const SCROLLINFO& info) {
    int32_t highest = info.max - std::max<int32_t>(int32_t(info.page) - 1, 0);
    return std::clamp(info.pos, info.min, std::max(info.min, highest));
}

void DrawVerticalBar(HDC dc, const Window& w, const RECT& windowArea) {
    const SCROLLINFO& info = w.scroll[SB_VERT];
    int32_t border = (w.style & WS_BORDER) ? 1 : 0;
    RECT track{windowArea.right - border - GetSystemMetrics(SM_CXVSCROLL), windowArea.top + border,
               windowArea.right - border, windowArea.bottom - border};
    FillRect(dc, &track, GetSysColorBrush(COLOR_SCROLLBAR));
    int32_t span = std::max(info.max - info.min + 1, 1);
    int32_t length = track.bottom - track.top;
    // The thumb covers the same share of the track as the page does of the range, but at least 4
    // pixels. The product is taken in 64 bits so a large range cannot overflow it.
    int32_t thumb = std::max<int32_t>(int32_t(int64_t(length) * info.page / span), 4);
    // Scaling the free track by span - page puts the thumb's end on the track's end at the highest
    // position: with length 100, range 0..99, page 20 and position 80, top is 80 * 80 / 80 = 80.
    int32_t top = track.top + int32_t(int64_t(length - thumb) * (info.pos - info.min) /
                                      std::max<int32_t>(span - int32_t(info.page), 1));
    RECT thumbRect{track.left + 1, top, track.right - 1, std::min(top + thumb, track.bottom)};
    FillRect(dc, &thumbRect, GetSysColorBrush(COLOR_BTNSHADOW));
}

}  // namespace

int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, bool redraw) {
    Window* w = LiveWindow(window);
    if (!w || !info || (bar != SB_VERT && bar != SB_HORZ)) return 0;
    SCROLLINFO& current = w->scroll[bar];
    if (info->mask & SIF_RANGE) {
        current.min = info->min;
        current.max = info->max;
    }
    if (info->mask & SIF_PAGE) current.page = info->page;
    if (info->mask & SIF_POS) current.pos = info->pos;
    // Clamping happens even when only the range or page was given, so a shrunken range pulls the
    // old position back; the returned position can differ from the one requested.
    current.pos = ClampPosition(current);
    SetBarShown(w, bar, BarWanted(*w, bar));
    if (redraw && w->scrollShown[bar]) InvalidateScreenArea(VisibleWindowOnScreen(w));
    return current.pos;
}

bool GetScrollInfo(HWND window, int bar, SCROLLINFO* info) {
    Window* w = LiveWindow(window);
    if (!w || !info || (bar != SB_VERT && bar != SB_HORZ)) return false;
    // The copy below overwrites the caller's mask, so it is saved and put back. The mask does not
    // select fields here: all of them are filled.
    uint32_t mask = info->mask;
    *info = w->scroll[bar];
    info->mask = mask;
    info->size = sizeof(SCROLLINFO);
    return true;
}

bool ShowScrollBar(HWND window, int bar, bool show) {
    Window* w = LiveWindow(window);
    if (!w || (bar != SB_VERT && bar != SB_HORZ)) return false;
    // This bypasses BarWanted, so the choice lasts only until the next SetScrollInfo for this bar
    // decides again.
    SetBarShown(w, bar, show);
    return true;
}

void DrawNonClient(HWND window) {
    Window* w = LiveWindow(window);
    if (!w || (!(w->style & WS_BORDER) && !w->scrollShown[SB_VERT])) return;
    RECT visible = VisibleWindowOnScreen(w);
    HDC dc = CreateWindowDC(nullptr, visible);
    // Edges are laid out from the whole window rectangle, not the visible part, so a side cut off
    // by an ancestor is not redrawn at the cut.
    RECT area = WindowRectOnScreen(w);
    if (w->style & WS_BORDER) {
        HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
        RECT edges[4] = {{area.left, area.top, area.right, area.top + 1},
                         {area.left, area.bottom - 1, area.right, area.bottom},
                         {area.left, area.top, area.left + 1, area.bottom},
                         {area.right - 1, area.top, area.right, area.bottom}};
        for (const RECT& edge : edges) FillRect(dc, &edge, frame);
    }
    if (w->scrollShown[SB_VERT]) DrawVerticalBar(dc, *w, area);
    ReleaseDC(nullptr, dc);
}

}  // namespace handset
