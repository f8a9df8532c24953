// 24-bit bitmaps, BMP files and icons.
#include <cstring>

#include "platform/ui/ui_internal.h"

namespace handset {
namespace {

// Largest width or height accepted for a bitmap, made here or read from a file. It also keeps the
// size sums for a BMP small: 8192 pixels at 32 bits over 8192 rows is 256 MB.
constexpr int32_t kMaxBitmapSide = 8192;

// BMP numbers are little-endian, and putting them together byte by byte works at any alignment,
// such as the 32-bit width at offset 18.
uint32_t Read16(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}
uint32_t Read32(const uint8_t* p) {
    return Read16(p) | (Read16(p + 2) << 16);
}

// Values as they stand in the file. ReadHeader checks size, depth and compression, but
// paletteCount is checked in ReadPalette and pixelOffset in LoadBitmapFromBmp.
struct BmpHeader {
    uint32_t pixelOffset = 0;
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;  // negative: rows top-down
    uint32_t bits = 0;
    uint32_t compression = 0;
    uint32_t paletteCount = 0;
};

bool ReadHeader(const uint8_t* data, size_t size, BmpHeader* h) {
    // 54 bytes are the 14-byte file header and the smallest info header taken, 40 bytes, so the
    // fixed offsets read below lie inside the data.
    if (size < 54 || data[0] != 'B' || data[1] != 'M') return false;
    h->pixelOffset = Read32(data + 10);
    h->headerSize = Read32(data + 14);
    if (h->headerSize < 40 || 14 + size_t(h->headerSize) > size) return false;
    h->width = int32_t(Read32(data + 18));
    h->height = int32_t(Read32(data + 22));
    h->bits = Read16(data + 28);
    h->compression = Read32(data + 30);
    h->paletteCount = Read32(data + 46);
    bool bitsOk = h->bits == 1 || h->bits == 4 || h->bits == 8 || h->bits == 24 || h->bits == 32;
    // Uncompressed, or 32-bit with the usual channel masks.
    bool compressionOk = h->compression == 0 || (h->compression == 3 && h->bits == 32);
    // Widened before the sign is turned, because the lowest 32-bit height has no positive
    // counterpart in 32 bits.
    int64_t rows = h->height < 0 ? -int64_t(h->height) : h->height;
    return bitsOk && compressionOk && h->width > 0 && h->width <= kMaxBitmapSide && rows > 0 &&
           rows <= kMaxBitmapSide;
}

// Appends the colour table as 0x00RRGGBB values; false when the table is too long or runs past the
// data.
bool ReadPalette(const uint8_t* data, size_t size, const BmpHeader& h,
                 std::vector<uint32_t>* palette) {
    // Deeper pixels carry their own colour, so the palette stays empty.
    if (h.bits > 8) return true;
    // A count of zero stands for the full table: 16 entries at 4 bits.
    uint32_t count = h.paletteCount ? h.paletteCount : (1u << h.bits);
    if (count > 256) return false;
    size_t start = 14 + size_t(h.headerSize);
    if (start + size_t(count) * 4 > size) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = data + start + size_t(i) * 4;
        palette->push_back((uint32_t(entry[2]) << 16) | (uint32_t(entry[1]) << 8) | entry[0]);
    }
    return true;
}

// Reads one pixel as 0x00RRGGBB; the fourth byte of a 32-bit pixel is dropped. `ok` is only ever
// cleared here, so the caller sets it to true first.
uint32_t PixelAt(const uint8_t* row, int32_t x, uint32_t bits, const std::vector<uint32_t>& palette,
                 bool* ok) {
    if (bits == 24 || bits == 32) {
        const uint8_t* p = row + size_t(x) * (bits / 8);
        return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
    uint32_t perByte = 8 / bits;
    uint32_t byte = row[size_t(x) / perByte];
    // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 is in byte 1 with shift 8 - 4
    // * 2 = 0, the low half.
    uint32_t shift = 8 - bits * (uint32_t(x) % perByte + 1);
    uint32_t index = (byte >> shift) & ((1u << bits) - 1);
    // A file may list fewer colours than its depth can index, so the index is checked against the
    // real table.
    if (index >= palette.size()) {
        *ok = false;
        return 0;
    }
    return palette[index];
}

}  // namespace

// The caller owns the result and frees it with DeleteObject; null when a side is out of range.
HBITMAP CreateBitmap(int32_t width, int32_t height, COLORREF fill) {
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide)
        return nullptr;
    auto* bitmap = new Bitmap;
    bitmap->surface.width = width;
    bitmap->surface.height = height;
    bitmap->surface.pixels.assign(size_t(width) * size_t(height), PixelFromColour(fill));
    return bitmap;
}

// The DC plays no part, as the pixel layout is the same for any target.
HBITMAP CreateCompatibleBitmap(HDC, int32_t width, int32_t height) {
    return CreateBitmap(width, height, RGB(0, 0, 0));
}

HBITMAP LoadBitmapFromBmp(const uint8_t* data, size_t size) {
    BmpHeader h;
    std::vector<uint32_t> palette;
    if (!data || !ReadHeader(data, size, &h) || !ReadPalette(data, size, h, &palette))
        return nullptr;
    bool topDown = h.height < 0;
    // Cannot overflow, since ReadHeader has limited the height to kMaxBitmapSide either way.
    int32_t rows = topDown ? -h.height : h.height;
    // Rows are padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, which takes 4 words
    // or 16 bytes.
    size_t stride = ((size_t(h.width) * h.bits + 31) / 32) * 4;
    // The offset is tested first so that the subtraction cannot wrap below zero.
    if (h.pixelOffset > size || stride * size_t(rows) > size - h.pixelOffset) return nullptr;
    HBITMAP bitmap = CreateBitmap(h.width, rows, 0);
    bool ok = true;
    for (int32_t y = 0; y < rows && ok; ++y) {
        // Bottom-up files store the last row first: with 3 rows, y = 0 reads stored row 2.
        const uint8_t* source = data + h.pixelOffset + stride * size_t(topDown ? y : rows - 1 - y);
        uint32_t* out = bitmap->surface.Row(y);
        for (int32_t x = 0; x < h.width && ok; ++x)
            out[x] = PixelAt(source, x, h.bits, palette, &ok);
    }
    // One bad palette index rejects the whole picture rather than returning it half filled.
    if (!ok) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

bool GetBitmapInfo(HBITMAP bitmap, BITMAP* info) {
    if (!bitmap || !info) return false;
    *info = BITMAP{};
    info->width = bitmap->surface.width;
    info->height = bitmap->surface.height;
    // Four bytes a pixel with no padding, whatever depth the file had.
    info->widthBytes = bitmap->surface.width * 4;
    // Points into the bitmap's own pixels, so it is valid only while the bitmap lives.
    info->bits = bitmap->surface.pixels.data();
    return true;
}

bool GetBitmapSize(HBITMAP bitmap, SIZE* size) {
    if (!bitmap || !size) return false;
    *size = SIZE{bitmap->surface.width, bitmap->surface.height};
    return true;
}

bool DrawBitmap(HDC dest, int32_t x, int32_t y, HBITMAP bitmap) {
    if (!dest || !bitmap) return false;
    HDC source = CreateCompatibleDC(dest);
    SelectObject(source, bitmap);
    bool done =
        BitBlt(dest, x, y, bitmap->surface.width, bitmap->surface.height, source, 0, 0, SRCCOPY);
    DeleteDC(source);
    return done;
}

// Scales the whole bitmap to width by height, leaving out pixels of the transparent colour.
bool DrawBitmapTransparent(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height,
                           HBITMAP bitmap, COLORREF transparent) {
    if (!dest || !bitmap) return false;
    HDC source = CreateCompatibleDC(dest);
    SelectObject(source, bitmap);
    bool done = TransparentBlt(dest, x, y, width, height, source, 0, 0, bitmap->surface.width,
                               bitmap->surface.height, transparent);
    DeleteDC(source);
    return done;
}

// The icon takes the bitmap over: DestroyIcon deletes it, so the caller must neither delete it nor
// give it to a second icon.
HICON CreateIconFromBitmap(HBITMAP bitmap, COLORREF transparent) {
    if (!bitmap) return nullptr;
    return new Icon{bitmap, transparent};
}

bool DrawIcon(HDC dc, int32_t x, int32_t y, HICON icon) {
    if (!icon) return false;
    return DrawBitmapTransparent(dc, x, y, icon->bitmap->surface.width,
                                 icon->bitmap->surface.height, icon->bitmap, icon->transparent);
}

bool GetIconSize(HICON icon, SIZE* size) {
    return icon && GetBitmapSize(icon->bitmap, size);
}

bool DestroyIcon(HICON icon) {
    if (!icon) return false;
    DeleteObject(icon->bitmap);
    delete icon;
    return true;
}

}  // namespace handset
