// Lines, rectangles, pixels and copies between device contexts.
#include <algorithm>
#include <cstdlib>

#include "platform/ui/ui_internal.h"

namespace handset {
namespace {

// Draws lines, rectangles and single pixels, and copies pixels between contexts. Callers give
// coordinates relative to the context; they are shifted by its origin and cut to its clip before
// anything is written to the target surface. The clip must lie inside that surface, since the
// writing loops rely on it for their bounds. Lines and pixels are tested one by one in PlotTarget,
// while fills and copies clip their whole rectangle once through TargetArea.
constexpr int kDashOn = 3;
// Steps 0 to 2 of a dashed line are drawn, 3 to 5 are skipped, and step 6 draws again.
constexpr int kDashPeriod = 6;

// Clips a context rectangle to the context and maps it onto the target.
bool TargetArea(HDC dc, const RECT& area, RECT* onTarget) {
    RECT mapped = area;
    OffsetRect(&mapped, dc->origin.x, dc->origin.y);
    // False means nothing is left to draw. With an origin of 10, 40 a rectangle starting at 5, 5
    // maps to 15, 45 before the clip cuts it.
    return IntersectRect(onTarget, &mapped, &dc->clip);
}

// Expects a rectangle from TargetArea, as it checks no bounds itself. Right and bottom are
// excluded.
void FillTarget(HDC dc, const RECT& onTarget, uint32_t pixel) {
    for (int32_t y = onTarget.top; y < onTarget.bottom; ++y) {
        uint32_t* row = dc->target->Row(y);
        std::fill(row + onTarget.left, row + onTarget.right, pixel);
    }
}

void PlotTarget(HDC dc, int32_t x, int32_t y, uint32_t pixel) {
    x += dc->origin.x;
    y += dc->origin.y;
    if (x < dc->clip.left || x >= dc->clip.right || y < dc->clip.top || y >= dc->clip.bottom)
        return;
    dc->target->Row(y)[x] = pixel;
}

// Bresenham from (x0, y0) to (x1, y1), the end point left out.
void DrawLine(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Pen& pen) {
    uint32_t pixel = PixelFromColour(pen.colour);
    // dy is kept negative, so one error term serves both axes. From 0, 0 to 3, 1: dx is 3, dy is
    // -1, the error starts at 2, and the pixels drawn are (0, 0), (1, 0) and (2, 1).
    int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int32_t error = dx + dy;
    for (int step = 0; x0 != x1 || y0 != y1; ++step) {
        if (pen.style != PS_DASH || step % kDashPeriod < kDashOn) {
            for (int w = 0; w < pen.width; ++w) {
                // Width grows downwards on flat and diagonal lines and to the right on steep ones,
                // not evenly around the line: a level line at y 10 with width 3 covers rows 10 to
                // 12.
                if (dx >= -dy)
                    PlotTarget(dc, x0, y0 + w, pixel);
                else
                    PlotTarget(dc, x0 + w, y0, pixel);
            }
        }
        // Taken once before both tests, because the first may change the error. When both pass,
        // the step is diagonal.
        int32_t twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += sx;
        }
        if (twice <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

// Source pixel lookup for a copy; false outside the source surface.
bool SourcePixel(HDC source, int32_t x, int32_t y, uint32_t* pixel) {
    // Checked against the whole surface, not the clip, so pixels outside the clip can still be
    // read.
    x += source->origin.x;
    y += source->origin.y;
    if (x < 0 || y < 0 || x >= source->target->width || y >= source->target->height) return false;
    *pixel = source->target->Row(y)[x];
    return true;
}

// Scales by picking the nearest earlier source pixel, without blending. A destination clipped away
// entirely still counts as success, and pixels that fall outside the source leave the destination
// as it was.
bool Copy(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
          int32_t sy, int32_t sw, int32_t sh, bool keyed, uint32_t key) {
    if (!dest || !source || width <= 0 || height <= 0 || sw <= 0 || sh <= 0) return false;
    RECT onTarget;
    if (!TargetArea(dest, RECT{x, y, x + width, y + height}, &onTarget)) return true;
    for (int32_t ty = onTarget.top; ty < onTarget.bottom; ++ty) {
        // Counted from the unclipped top, so clipping cuts the picture without shifting or
        // rescaling it.
        int32_t row = ty - dest->origin.y - y;  // [0, height)
        // With 10 source rows stretched over 20, row 7 reads source row 3. The 64-bit product
        // keeps large sizes from overflowing.
        int32_t fromY = sy + int32_t(int64_t(row) * sh / height);
        uint32_t* out = dest->target->Row(ty);
        for (int32_t tx = onTarget.left; tx < onTarget.right; ++tx) {
            int32_t column = tx - dest->origin.x - x;  // [0, width)
            int32_t fromX = sx + int32_t(int64_t(column) * sw / width);
            uint32_t pixel;
            if (!SourcePixel(source, fromX, fromY, &pixel)) continue;
            if (keyed && pixel == key) continue;
            out[tx] = pixel;
        }
    }
    if (dest->onScreen) MarkScreenDirty();
    return true;
}

}  // namespace

bool MoveToEx(HDC dc, int32_t x, int32_t y, POINT* previous) {
    if (!dc) return false;
    if (previous) *previous = dc->position;
    dc->position = POINT{x, y};
    return true;
}

// The position moves even when the pen draws nothing. The end pixel is left out, and a following
// LineTo starts by drawing it.
bool LineTo(HDC dc, int32_t x, int32_t y) {
    if (!dc) return false;
    if (dc->pen && dc->pen->style != PS_NULL) {
        DrawLine(dc, dc->position.x, dc->position.y, x, y, *dc->pen);
    }
    dc->position = POINT{x, y};
    return true;
}

// A hollow brush or a fully clipped rectangle still returns 1; 0 means a missing argument.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!dc || !rect || !brush) return 0;
    if (brush->hollow) return 1;
    RECT onTarget;
    if (TargetArea(dc, *rect, &onTarget)) FillTarget(dc, onTarget, PixelFromColour(brush->colour));
    return 1;
}

bool Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!dc || right <= left || bottom <= top) return false;
    bool outline = dc->pen && dc->pen->style != PS_NULL;
    RECT inside{left, top, right, bottom};
    // The fill leaves a one pixel border for the outline: 0, 0, 10, 5 is filled from 1, 1 up to
    // but not including 9, 4. It has to come first, as a wider pen draws over part of it.
    if (outline) InflateRect(&inside, -1, -1);
    if (dc->brush) FillRect(dc, &inside, dc->brush);
    if (outline) {
        const Pen& pen = *dc->pen;
        // Each side omits its end point, which the next side draws as its start, so the four lines
        // close the frame with its corners at right - 1 and bottom - 1.
        DrawLine(dc, left, top, right - 1, top, pen);
        DrawLine(dc, right - 1, top, right - 1, bottom - 1, pen);
        DrawLine(dc, right - 1, bottom - 1, left, bottom - 1, pen);
        DrawLine(dc, left, bottom - 1, left, top, pen);
    }
    return true;
}

// Returns the colour even when the clip kept the pixel from being written.
COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF colour) {
    if (!dc) return CLR_INVALID;
    PlotTarget(dc, x, y, PixelFromColour(colour));
    return colour;
}

COLORREF GetPixel(HDC dc, int32_t x, int32_t y) {
    if (!dc) return CLR_INVALID;
    uint32_t pixel;
    if (!SourcePixel(dc, x, y, &pixel)) return CLR_INVALID;
    return ColourFromPixel(pixel);
}

// Equal source and destination sizes reduce the scaling in Copy to one pixel for one.
bool BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
            int32_t sourceX, int32_t sourceY, uint32_t) {
    return Copy(dest, x, y, width, height, source, sourceX, sourceY, width, height, false, 0);
}

bool StretchBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
                int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                uint32_t) {
    return Copy(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight,
                false, 0);
}

bool TransparentBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
                    int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                    COLORREF transparent) {
    // The key must be in the surface's 0x00RRGGBB layout to compare with stored pixels. Only exact
    // matches are skipped; a shade one step off is copied.
    return Copy(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight,
                true, PixelFromColour(transparent));
}

}  // namespace handset
