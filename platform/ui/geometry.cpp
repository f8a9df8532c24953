// Rectangle helpers.
#include <algorithm>

#include "platform/ui/ui_types.h"

namespace handset {

// Builds, moves, combines and tests rectangles whose right and bottom edges lie just outside the
// area. The functions keep no state, and those that write a rectangle return false on a null
// pointer. Intersection and union rely on IsRectEmpty to decide what counts as having no area.
bool SetRect(RECT* rect, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!rect) return false;
    *rect = RECT{left, top, right, bottom};
    return true;
}

bool SetRectEmpty(RECT* rect) {
    return SetRect(rect, 0, 0, 0, 0);
}

// Null and inverted rectangles count as empty too, such as the {3, 3, 1, 1} that InflateRect makes
// of {0, 0, 4, 4} with -3.
bool IsRectEmpty(const RECT* rect) {
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

bool OffsetRect(RECT* rect, int32_t dx, int32_t dy) {
    if (!rect) return false;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return true;
}

bool InflateRect(RECT* rect, int32_t dx, int32_t dy) {
    if (!rect) return false;
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return true;
}

bool IntersectRect(RECT* result, const RECT* a, const RECT* b) {
    if (!result || !a || !b) return false;
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    // Rectangles that only touch do not intersect: right edge 10 against left edge 10 leaves zero
    // width.
    if (IsRectEmpty(&r)) {
        SetRectEmpty(result);
        return false;
    }
    *result = r;
    return true;
}

bool UnionRect(RECT* result, const RECT* a, const RECT* b) {
    if (!result || !a || !b) return false;
    if (IsRectEmpty(a) && IsRectEmpty(b)) {
        SetRectEmpty(result);
        return false;
    }
    // An empty rectangle adds nothing, so its position must not stretch the union.
    if (IsRectEmpty(a)) {
        *result = *b;
        return true;
    }
    if (IsRectEmpty(b)) {
        *result = *a;
        return true;
    }
    *result = RECT{std::min(a->left, b->left), std::min(a->top, b->top),
                   std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
    return true;
}

bool PtInRect(const RECT* rect, POINT point) {
    return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
           point.y < rect->bottom;
}

}  // namespace handset
