// Device contexts, object selection, stock objects and the system colours.
#include <array>

#include "platform/ui/ui_internal.h"

namespace handset {
namespace {

// Creates and frees the contexts that windows, the whole screen and memory bitmaps are drawn
// through, and tracks which fonts, pens, brushes and bitmaps they use. A new context starts with a
// default font, pen and brush; SelectObject exchanges them and keeps a selection count in each
// object. DeleteObject goes by that count, so a caller selects another object, or deletes the
// context, before deleting its own. ReleaseDC marks the screen dirty, so that a later
// PresentScreen shows what was drawn.
constexpr std::array<COLORREF, COLOR_COUNT> kSystemColours = {
    RGB(212, 208, 200),  // scroll bar
    RGB(58, 110, 165),   // background (desktop)
    RGB(10, 36, 106),    // active caption
    RGB(212, 208, 200),  // inactive caption
    RGB(255, 255, 255),  // menu
    RGB(255, 255, 255),  // window
    RGB(0, 0, 0),        // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(255, 255, 255),  // caption text
    RGB(212, 208, 200),  // active border
    RGB(212, 208, 200),  // inactive border
    RGB(128, 128, 128),  // app workspace
    RGB(49, 106, 197),   // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(212, 208, 200),  // button face
    RGB(128, 128, 128),  // button shadow
    RGB(128, 128, 128),  // gray text
    RGB(0, 0, 0),        // button text
};

// The stock mark makes DeleteObject refuse the object, so shared pens and brushes outlive any
// caller that tries to delete them.
template <typename T>
T* MakeStock(T* object) {
    object->stock = true;
    return object;
}

Brush* StockBrush(COLORREF colour, bool hollow = false) {
    auto* brush = MakeStock(new Brush);
    brush->colour = colour;
    brush->hollow = hollow;
    return brush;
}

Pen* StockPen(COLORREF colour, int style) {
    auto* pen = MakeStock(new Pen);
    pen->colour = colour;
    pen->style = style;
    return pen;
}

// Each slot of a context that refers to an object adds one to its count. An object selected in two
// contexts stands at 2 and can be deleted only after both let go.
void Hold(GdiObject* object) {
    if (object) ++object->selections;
}
void Let(GdiObject* object) {
    if (object && object->selections > 0) --object->selections;
}

// A null object changes nothing and just returns the current one. Holding before letting go keeps
// the count above zero when the same object is selected again: 1, 2, 1.
template <typename T>
T* Swap(T** slot, T* object) {
    T* previous = *slot;
    if (object) {
        Hold(object);
        Let(previous);
        *slot = object;
    }
    return previous;
}

// The clip is in target coordinates and is cut to the surface here, because the fill and copy
// loops write rows without checking bounds again. On a 240 wide surface, a clip from 200 to 300
// becomes 200 to 240. The three holds are paired with those DeleteDC lets go.
HDC NewContext(Surface* target, POINT origin, const RECT& clip) {
    auto* dc = new DeviceContext;
    dc->target = target;
    dc->origin = origin;
    RECT bounds{0, 0, target->width, target->height};
    IntersectRect(&dc->clip, &clip, &bounds);
    dc->font = SystemFont();
    dc->pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
    dc->brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    Hold(dc->font);
    Hold(dc->pen);
    Hold(dc->brush);
    return dc;
}

}  // namespace

// The number is the index into the table, so the order of the entries must match the stock
// constants. The objects are made on the first call and shared from then on; the font is answered
// separately, and other numbers outside 0 to 8 give null.
HGDIOBJ GetStockObject(int which) {
    static const std::array<GdiObject*, 9> objects = {StockBrush(RGB(255, 255, 255)),
                                                      StockBrush(RGB(192, 192, 192)),
                                                      StockBrush(RGB(128, 128, 128)),
                                                      StockBrush(RGB(64, 64, 64)),
                                                      StockBrush(RGB(0, 0, 0)),
                                                      StockBrush(0, true),
                                                      StockPen(RGB(255, 255, 255), PS_SOLID),
                                                      StockPen(RGB(0, 0, 0), PS_SOLID),
                                                      StockPen(0, PS_NULL)};
    if (which == SYSTEM_FONT) return SystemFont();
    if (which < 0 || which >= int(objects.size())) return nullptr;
    return objects[size_t(which)];
}

// An index out of range gives 0, which is also black, so the result alone does not reveal a bad
// index.
COLORREF GetSysColor(int index) {
    if (index < 0 || index >= COLOR_COUNT) return 0;
    return kSystemColours[size_t(index)];
}

// One stock brush per system colour is made on the first call. Callers share them and need not
// delete them.
HBRUSH GetSysColorBrush(int index) {
    static const auto brushes = [] {
        std::array<Brush*, COLOR_COUNT> all{};
        for (int i = 0; i < COLOR_COUNT; ++i)
            all[size_t(i)] = StockBrush(kSystemColours[size_t(i)]);
        return all;
    }();
    if (index < 0 || index >= COLOR_COUNT) return nullptr;
    return brushes[size_t(index)];
}

// The origin turns client coordinates into screen ones, while the clip is already in screen
// coordinates. Without a window the origin is 0, 0.
HDC CreateWindowDC(HWND window, const RECT& clipOnScreen) {
    POINT origin = window ? ClientOriginOnScreen(window) : POINT{};
    HDC dc = NewContext(ActiveScreenSurface(), origin, clipOnScreen);
    dc->window = window;
    dc->onScreen = true;
    return dc;
}

HDC GetDC(HWND window) {
    if (!window) {
        Surface* screen = ActiveScreenSurface();
        return CreateWindowDC(nullptr, RECT{0, 0, screen->width, screen->height});
    }
    if (!LiveWindow(window)) return nullptr;
    return CreateWindowDC(window, VisibleClientOnScreen(window));
}

// The dirty mark is set here because lines, fills and single pixels do not set it themselves. The
// flag has to be read before DeleteDC frees the context.
int ReleaseDC(HWND, HDC dc) {
    if (!dc) return 0;
    if (dc->onScreen) MarkScreenDirty();
    DeleteDC(dc);
    return 1;
}

// Until a bitmap is selected, the context draws on a 1 x 1 surface of its own.
HDC CreateCompatibleDC(HDC) {
    Surface single;
    single.width = 1;
    single.height = 1;
    single.pixels.assign(1, 0);
    HDC dc = NewContext(&single, POINT{}, RECT{0, 0, 1, 1});
    dc->own = std::move(single);
    // NewContext pointed the target at the local surface, which dies on return, so it must be
    // moved to the context's own copy.
    dc->target = &dc->own;
    dc->memory = true;
    return dc;
}

// Letting go of the selections is what makes the caller's objects deletable again; the objects
// themselves are not freed.
bool DeleteDC(HDC dc) {
    if (!dc) return false;
    Let(dc->font);
    Let(dc->pen);
    Let(dc->brush);
    Let(dc->bitmap);
    delete dc;
    return true;
}

// Without a context the answers describe the screen. For a memory context the width and height are
// those of its selected bitmap.
int GetDeviceCaps(HDC dc, int index) {
    Surface* target = dc ? dc->target : ActiveScreenSurface();
    switch (index) {
        case HORZRES:
            return target->width;
        case VERTRES:
            return target->height;
        case BITSPIXEL:
            return 24;
        // Sized so a dialog template laid out for the phone fits the screen's width.
        case LOGPIXELSX:
        case LOGPIXELSY:
            // Gives 88 at the default width of 240 and 176 at 480. Multiplying first keeps the
            // fraction until the final division: 320 gives 117.
            return 88 * ActiveScreenSurface()->width / kDefaultScreenWidth;
        default:
            return 0;
    }
}

HFONT SelectObject(HDC dc, HFONT font) {
    return dc ? Swap(&dc->font, font) : nullptr;
}
HPEN SelectObject(HDC dc, HPEN pen) {
    return dc ? Swap(&dc->pen, pen) : nullptr;
}
HBRUSH SelectObject(HDC dc, HBRUSH brush) {
    return dc ? Swap(&dc->brush, brush) : nullptr;
}

// Works on memory contexts only. Target and clip move to the bitmap's pixels, which the context
// refers to without copying; the selection count keeps DeleteObject from freeing them. Null is
// refused, so a bitmap leaves the context only when another replaces it or the context is deleted.
HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
    if (!dc || !dc->memory || !bitmap) return nullptr;
    HBITMAP previous = Swap(&dc->bitmap, bitmap);
    dc->target = &bitmap->surface;
    dc->clip = RECT{0, 0, bitmap->surface.width, bitmap->surface.height};
    return previous;
}

// The casts rely on kind naming the object's real type.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!object) return nullptr;
    switch (object->kind) {
        case OBJ_FONT:
            return SelectObject(dc, static_cast<HFONT>(object));
        case OBJ_PEN:
            return SelectObject(dc, static_cast<HPEN>(object));
        case OBJ_BRUSH:
            return SelectObject(dc, static_cast<HBRUSH>(object));
        case OBJ_BITMAP:
            return SelectObject(dc, static_cast<HBITMAP>(object));
        default:
            return nullptr;
    }
}

HGDIOBJ GetCurrentObject(HDC dc, int kind) {
    if (!dc) return nullptr;
    switch (kind) {
        case OBJ_FONT:
            return dc->font;
        case OBJ_PEN:
            return dc->pen;
        case OBJ_BRUSH:
            return dc->brush;
        case OBJ_BITMAP:
            return dc->bitmap;
        default:
            return nullptr;
    }
}

// Returns false and leaves the object alive while it is stock or still selected somewhere.
bool DeleteObject(HGDIOBJ object) {
    if (!object || object->stock || object->selections > 0) return false;
    delete object;
    return true;
}

// Styles other than dash and null become solid. The width is raised to at least 1, since DrawLine
// plots width pixels per step and would draw nothing at 0.
HPEN CreatePen(int style, int width, COLORREF colour) {
    auto* pen = new Pen;
    pen->style = (style == PS_DASH || style == PS_NULL) ? style : PS_SOLID;
    pen->width = width < 1 ? 1 : width;
    pen->colour = colour;
    return pen;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    auto* brush = new Brush;
    brush->colour = colour;
    return brush;
}

// Sets the field that the member pointer names and returns its old value, which the caller can
// pass back later to restore it. A null context gives zero.
template <typename T>
T SwapValue(HDC dc, T DeviceContext::*field, T value) {
    if (!dc) return T{};
    T previous = dc->*field;
    dc->*field = value;
    return previous;
}

COLORREF SetTextColor(HDC dc, COLORREF c) {
    return SwapValue(dc, &DeviceContext::textColour, c);
}
COLORREF GetTextColor(HDC dc) {
    return dc ? dc->textColour : 0;
}
COLORREF SetBkColor(HDC dc, COLORREF c) {
    return SwapValue(dc, &DeviceContext::bkColour, c);
}
COLORREF GetBkColor(HDC dc) {
    return dc ? dc->bkColour : 0;
}
// An unknown mode is refused with 0 and leaves the current one in place.
int SetBkMode(HDC dc, int mode) {
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return SwapValue(dc, &DeviceContext::bkMode, mode);
}
int GetBkMode(HDC dc) {
    return dc ? dc->bkMode : 0;
}

}  // namespace handset
