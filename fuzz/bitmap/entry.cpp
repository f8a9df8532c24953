// Fuzz entry: the window system's BMP reader. A picture it accepts must have the header's
// size, and every pixel must be what an independent reading of the file's rows gives.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/ui/gdi.h"

namespace {

uint32_t U16(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}
uint32_t U32(const uint8_t* p) {
    return U16(p) | (U16(p + 2) << 16);
}

// 0x00RRGGBB of pixel (x, y), y counted from the top, read straight from the file's bytes;
// false where the file has no such pixel (a palette index past the palette).
bool ExpectedPixel(const uint8_t* data, int32_t x, int32_t y, uint32_t* pixel) {
    const uint32_t pixelOffset = U32(data + 10);
    const uint32_t headerSize = U32(data + 14);
    const int32_t width = int32_t(U32(data + 18));
    const int32_t height = int32_t(U32(data + 22));
    const uint32_t bits = U16(data + 28);
    const int64_t rows = height < 0 ? -int64_t(height) : height;
    const uint64_t rowBytes = ((uint64_t(width) * bits + 31) / 32) * 4;
    const uint64_t fileRow = height < 0 ? uint64_t(y) : uint64_t(rows - 1 - y);
    const uint8_t* row = data + pixelOffset + fileRow * rowBytes;
    if (bits == 24 || bits == 32) {
        const uint8_t* p = row + uint64_t(x) * (bits / 8);
        *pixel = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        return true;
    }
    const uint64_t bitIndex = uint64_t(x) * bits;
    const uint32_t byte = row[bitIndex / 8];
    const uint32_t index = (byte >> (8 - bits - bitIndex % 8)) & ((1u << bits) - 1);
    const uint32_t declared = U32(data + 46);
    const uint32_t colours = declared ? declared : (1u << bits);
    if (index >= colours) return false;
    const uint8_t* entry = data + 14 + headerSize + index * 4;
    *pixel = (uint32_t(entry[2]) << 16) | (uint32_t(entry[1]) << 8) | entry[0];
    return true;
}

}  // namespace

int FuzzBitmap(const uint8_t* data, size_t size) {
    handset::HBITMAP bitmap = handset::LoadBitmapFromBmp(data, size);
    if (bitmap == nullptr) return 0;
    handset::BITMAP info;
    if (!handset::GetBitmapInfo(bitmap, &info) || size < 54) std::abort();
    const int32_t width = int32_t(U32(data + 18));
    const int32_t height = int32_t(U32(data + 22));
    if (info.width != width || info.height != (height < 0 ? -height : height)) std::abort();
    const auto* pixels = static_cast<const uint32_t*>(info.bits);
    for (int32_t y = 0; y < info.height; ++y) {
        for (int32_t x = 0; x < info.width; ++x) {
            uint32_t expected = 0;
            // A pixel the file cannot give means the whole picture should have been refused.
            if (!ExpectedPixel(data, x, y, &expected)) std::abort();
            if ((pixels[size_t(y) * size_t(info.width) + x] & 0xFFFFFF) != expected) std::abort();
        }
    }
    handset::DeleteObject(bitmap);
    return 0;
}
