// PNG encoding and decoding of surfaces in memory.
#include <png.h>

#include <cstring>

#include "platform/screen/screen.h"

namespace handset {
namespace {

// libpng hands over the encoded bytes piece by piece; the io pointer is the caller's string.
void AppendToString(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// Must be passed all the same: given a null flush function, libpng may fall back to its stdio one,
// which would treat the string as a FILE.
void FlushNothing(png_structp) {}

struct ReadCursor {
    std::string_view data;
    size_t offset = 0;
};

void ReadFromView(png_structp png, png_bytep data, png_size_t length) {
    auto* cursor = static_cast<ReadCursor*>(png_get_io_ptr(png));
    // png_error does not return: it jumps to the setjmp in DecodePng, so the copy below runs only
    // when enough bytes remain.
    if (cursor->offset + length > cursor->data.size()) png_error(png, "truncated");
    std::memcpy(data, cursor->data.data() + cursor->offset, length);
    cursor->offset += length;
}

}  // namespace

bool EncodePng(const Surface& surface, std::string* out) {
    if (!out || surface.width <= 0 || surface.height <= 0) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Catches the failure of either create call, as info stays null when png is null.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Built before setjmp, so that a jump back there does not skip its destructor.
    std::vector<png_byte> row(size_t(surface.width) * 3);
    out->clear();
    // An error in any libpng call below lands here. By then out may hold part of an image, so its
    // contents count only when the result is true.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, AppendToString, FlushNothing);
    png_set_IHDR(png, info, png_uint_32(surface.width), png_uint_32(surface.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < surface.height; ++y) {
        const uint32_t* pixels = surface.Row(y);
        for (int32_t x = 0; x < surface.width; ++x) {
            // Pixels are 0xRRGGBB in a uint32_t; the top byte is not written.
            row[size_t(x) * 3] = png_byte(pixels[x] >> 16);
            row[size_t(x) * 3 + 1] = png_byte(pixels[x] >> 8);
            row[size_t(x) * 3 + 2] = png_byte(pixels[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool DecodePng(std::string_view data, Surface* surface) {
    // Only looks at the signature. The cursor still starts at 0, because libpng reads those 8
    // bytes again itself.
    if (!surface || data.size() < 8 ||
        png_sig_cmp(reinterpret_cast<png_const_bytep>(data.data()), 0, 8)) {
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    ReadCursor cursor{data, 0};
    std::vector<png_byte> row;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &cursor, ReadFromView);
    png_read_info(png, info);
    // The loop below reads each row once, which suits only an image stored in a single pass.
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_error(png, "interlaced");
    // These four turn palette, grey, 16-bit and alpha images into 8-bit RGB. png_read_update_info
    // must follow them, so that the row size checked below is the converted one.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    auto width = int32_t(png_get_image_width(png, info));
    auto height = int32_t(png_get_image_height(png, info));
    // Checked before the surface is touched. The limit keeps the pixels to at most 8192 * 8192 * 4
    // bytes, and the row size must match the buffer that png_read_row fills.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192 ||
        png_get_rowbytes(png, info) != size_t(width) * 3) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    surface->width = width;
    surface->height = height;
    // Rows not yet read stay black if a later one fails; the surface has already been resized by
    // then.
    surface->pixels.assign(size_t(width) * size_t(height), 0);
    row.resize(size_t(width) * 3);
    for (int32_t y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        uint32_t* out = surface->Row(y);
        for (int32_t x = 0; x < width; ++x) {
            out[x] = (uint32_t(row[size_t(x) * 3]) << 16) |
                     (uint32_t(row[size_t(x) * 3 + 1]) << 8) | row[size_t(x) * 3 + 2];
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace handset
