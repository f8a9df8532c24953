// Value types and handles shared by the window system, drawing, menus and resources.
#pragma once

#include <cstdint>

namespace handset {

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using COLORREF = uint32_t;  // 0x00BBGGRR, as RGB() builds it

struct POINT {
    int32_t x = 0;
    int32_t y = 0;
    friend constexpr bool operator==(const POINT&, const POINT&) = default;
};

struct SIZE {
    int32_t cx = 0;
    int32_t cy = 0;
    friend constexpr bool operator==(const SIZE&, const SIZE&) = default;
};

// Right and bottom edges are exclusive.
struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    friend constexpr bool operator==(const RECT&, const RECT&) = default;
};

// Opaque handles. Each names an object of the window system; a destroyed window's handle
// stays harmless (every call checks it and fails).
struct Window;
struct Menu;
struct GdiObject;
struct Font;
struct Pen;
struct Brush;
struct Bitmap;
struct Icon;
struct DeviceContext;
struct ResourceModule;

using HWND = Window*;
using HMENU = Menu*;
using HGDIOBJ = GdiObject*;
using HFONT = Font*;
using HPEN = Pen*;
using HBRUSH = Brush*;
using HBITMAP = Bitmap*;
using HICON = Icon*;
using HDC = DeviceContext*;
using HINSTANCE = const ResourceModule*;

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) {
    return uint8_t(c & 0xFF);
}
constexpr uint8_t GetGValue(COLORREF c) {
    return uint8_t((c >> 8) & 0xFF);
}
constexpr uint8_t GetBValue(COLORREF c) {
    return uint8_t((c >> 16) & 0xFF);
}

constexpr uint16_t LOWORD(uintptr_t v) {
    return uint16_t(v & 0xFFFF);
}
constexpr uint16_t HIWORD(uintptr_t v) {
    return uint16_t((v >> 16) & 0xFFFF);
}
constexpr LPARAM MAKELPARAM(uint16_t low, uint16_t high) {
    return LPARAM(uint32_t(low) | (uint32_t(high) << 16));
}
constexpr WPARAM MAKEWPARAM(uint16_t low, uint16_t high) {
    return WPARAM(uint32_t(low) | (uint32_t(high) << 16));
}

// Rectangle helpers.
bool SetRect(RECT* rect, int32_t left, int32_t top, int32_t right, int32_t bottom);
bool SetRectEmpty(RECT* rect);
bool IsRectEmpty(const RECT* rect);
bool OffsetRect(RECT* rect, int32_t dx, int32_t dy);
bool InflateRect(RECT* rect, int32_t dx, int32_t dy);
// False (and an empty result) when the rectangles do not overlap.
bool IntersectRect(RECT* result, const RECT* a, const RECT* b);
// Bounding rectangle; an empty operand is ignored.
bool UnionRect(RECT* result, const RECT* a, const RECT* b);
bool PtInRect(const RECT* rect, POINT point);

}  // namespace handset
