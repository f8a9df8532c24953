// Helpers for the window system's tests: memory canvases and ink boxes.
#pragma once

#include <cstring>

#include "platform/ui/display.h"
#include "platform/ui/gdi.h"

namespace handset::testing {

// A white bitmap selected into a memory context.
struct Canvas {
    Canvas(int32_t width, int32_t height) {
        bitmap = CreateBitmap(width, height, RGB(255, 255, 255));
        dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bitmap);
    }
    ~Canvas() {
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    HBITMAP bitmap;
    HDC dc;
};

// The bounding box of pixels that differ from the background; empty when none do.
inline RECT InkBox(HDC dc, int32_t width, int32_t height, COLORREF background) {
    RECT box{width, height, 0, 0};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (GetPixel(dc, x, y) == background) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    if (box.right <= box.left) return RECT{};
    return box;
}

inline HFONT MakeFont(const char* face, int32_t height, int weight = FW_NORMAL,
                      bool italic = false) {
    LOGFONT record;
    record.height = height;
    record.weight = weight;
    record.italic = italic ? 1 : 0;
    record.pitchAndFamily = 0x12;
    std::strncpy(record.faceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&record);
}

}  // namespace handset::testing
