// Drawing on the handset's 24-bit framebuffer: device contexts, pens, brushes, system colours,
// stock objects, fonts and text, lines, rectangles and bitmaps.
//
// Text is UTF-8. Coordinates are device-context coordinates (a window's client area for a
// window's context, the bitmap for a memory context).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/display.h"
#include "platform/ui/ui_types.h"

namespace handset {

// ---- Device contexts ----
HDC GetDC(HWND window);  // the window's client area; none = the whole screen
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);  // a memory context; select a bitmap into it to draw there
bool DeleteDC(HDC dc);

// GetDeviceCaps.
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
int GetDeviceCaps(HDC dc, int index);

// ---- Objects ----
// Selecting returns the previously selected object of the same kind. Deleting a selected or a
// stock object is refused.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HFONT SelectObject(HDC dc, HFONT font);
HPEN SelectObject(HDC dc, HPEN pen);
HBRUSH SelectObject(HDC dc, HBRUSH brush);
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);  // memory contexts only
bool DeleteObject(HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, int kind);
inline constexpr int OBJ_PEN = 1;
inline constexpr int OBJ_BRUSH = 2;
inline constexpr int OBJ_FONT = 6;
inline constexpr int OBJ_BITMAP = 7;

inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int SYSTEM_FONT = 13;
HGDIOBJ GetStockObject(int which);

inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;  // 3 pixels on, 3 off, width 1
inline constexpr int PS_NULL = 5;
HPEN CreatePen(int style, int width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);

// ---- System colours ----
inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_COUNT = 19;
COLORREF GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);  // a stock brush; never delete it

// ---- Context state ----
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
COLORREF SetTextColor(HDC dc, COLORREF colour);  // return the previous value
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);

// ---- Lines and areas ----
bool MoveToEx(HDC dc, int32_t x, int32_t y, POINT* previous);
bool LineTo(HDC dc, int32_t x, int32_t y);  // with the selected pen; the end point is not drawn
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
bool Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);  // pen + brush
COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF colour);
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
COLORREF GetPixel(HDC dc, int32_t x, int32_t y);  // CLR_INVALID outside the surface

// ---- Fonts and text ----
inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_BOLD = 700;
inline constexpr int LF_FACESIZE = 32;

// height > 0: the cell height in pixels (ascent + descent); height < 0: the em height;
// 0: the system font's height. A face the handset lacks is substituted.
struct LOGFONT {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    char faceName[LF_FACESIZE] = {};
};

struct TEXTMETRIC {
    int32_t height = 0;  // ascent + descent
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t internalLeading = 0;
    int32_t externalLeading = 0;
    int32_t aveCharWidth = 0;
    int32_t maxCharWidth = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t pitchAndFamily = 0;
};

HFONT CreateFontIndirect(const LOGFONT* font);  // none when no font at all can be loaded
bool GetFontInfo(HFONT font, LOGFONT* out);     // as created
// The file the font was resolved to and its family, e.g. ".../DejaVuSansCondensed-Bold.ttf".
bool GetFontFile(HFONT font, std::string* path, std::string* family);
bool GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
bool GetTextExtentPoint32(HDC dc, std::string_view text, SIZE* size);
// Draws one line with its top-left at x, y; the background is filled in OPAQUE mode.
bool ExtTextOut(HDC dc, int32_t x, int32_t y, const RECT* clip, std::string_view text);
bool TextOut(HDC dc, int32_t x, int32_t y, std::string_view text);

inline constexpr uint32_t DT_TOP = 0x0000;
inline constexpr uint32_t DT_LEFT = 0x0000;
inline constexpr uint32_t DT_CENTER = 0x0001;
inline constexpr uint32_t DT_RIGHT = 0x0002;
inline constexpr uint32_t DT_VCENTER = 0x0004;  // single line only
inline constexpr uint32_t DT_BOTTOM = 0x0008;   // single line only
inline constexpr uint32_t DT_WORDBREAK = 0x0010;
inline constexpr uint32_t DT_SINGLELINE = 0x0020;
inline constexpr uint32_t DT_EXPANDTABS = 0x0040;
inline constexpr uint32_t DT_NOCLIP = 0x0100;
inline constexpr uint32_t DT_CALCRECT = 0x0400;  // measure only: sets right and bottom
inline constexpr uint32_t DT_NOPREFIX = 0x0800;  // '&' is always drawn as it stands
inline constexpr uint32_t DT_END_ELLIPSIS = 0x8000;
// Returns the height of the text drawn (or measured); 0 on failure. A negative length means
// up to the terminating zero (the view form takes its size).
int DrawText(HDC dc, std::string_view text, RECT* rect, uint32_t format);
int DrawText(HDC dc, const char* text, int length, RECT* rect, uint32_t format);

// ---- Bitmaps (24-bit) ----
struct BITMAP {
    int32_t type = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t widthBytes = 0;
    uint16_t planes = 1;
    uint16_t bitsPixel = 24;
    void* bits = nullptr;
};
HBITMAP CreateBitmap(int32_t width, int32_t height, COLORREF fill);
HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height);
// A Windows BMP file's bytes (1, 4, 8, 24 or 32 bits per pixel, uncompressed, bottom-up or
// top-down); none when the data is not such a file.
HBITMAP LoadBitmapFromBmp(const uint8_t* data, size_t size);
bool GetBitmapInfo(HBITMAP bitmap, BITMAP* info);
bool GetBitmapSize(HBITMAP bitmap, SIZE* size);

inline constexpr uint32_t SRCCOPY = 0x00CC0020;
bool BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
            int32_t sourceX, int32_t sourceY, uint32_t rop);
bool StretchBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
                int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                uint32_t rop);
// Copies the source rectangle, scaled to the destination size when they differ (nearest
// pixel), leaving every destination pixel whose source is the transparent colour untouched.
bool TransparentBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
                    int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                    COLORREF transparent);
// Convenience without a memory context.
bool DrawBitmap(HDC dest, int32_t x, int32_t y, HBITMAP bitmap);
bool DrawBitmapTransparent(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height,
                           HBITMAP bitmap, COLORREF transparent);

// Icons: a bitmap with its transparent colour.
HICON CreateIconFromBitmap(HBITMAP bitmap, COLORREF transparent);  // takes the bitmap
bool DrawIcon(HDC dc, int32_t x, int32_t y, HICON icon);
bool GetIconSize(HICON icon, SIZE* size);
bool DestroyIcon(HICON icon);

// ---- The records behind the object handles ----
// Programs only pass the handles on; the window system fills and reads the fields.
class FontFace;

struct GdiObject {
    explicit GdiObject(int kind) : kind(kind) {}
    virtual ~GdiObject() = default;
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    int kind;
    bool stock = false;
    int selections = 0;  // device contexts that hold it selected
};

struct Pen : GdiObject {
    Pen() : GdiObject(OBJ_PEN) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF colour = 0;
};

struct Brush : GdiObject {
    Brush() : GdiObject(OBJ_BRUSH) {}
    bool hollow = false;
    COLORREF colour = 0;
};

struct Font : GdiObject {
    Font() : GdiObject(OBJ_FONT) {}
    LOGFONT record;
    std::shared_ptr<FontFace> face;
};

struct Bitmap : GdiObject {
    Bitmap() : GdiObject(OBJ_BITMAP) {}
    Surface surface;
};

}  // namespace handset
