// Font faces through fontconfig and FreeType.
#include "platform/ui/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/ui/display.h"

namespace handset {
namespace {

// Turns a font record into a loaded, sized FreeType face and serves rendered glyphs from it. Open
// maps the face name through the substitution table, lets fontconfig pick a file, and returns the
// shared face for that file, index and height, loading it only on a cache miss. It does so under
// one mutex that covers the process-wide face map. GlyphFor then renders a code point on first
// request and keeps the result with the face. DecodeUtf8 stands apart and yields code points of
// the kind GlyphFor takes.
struct Substitution {
    const char* face;
    const char* family;
    bool condensed;
};

// Faces the phone's programs name that the handset does not have. fontconfig alone would
// give the regular-width DejaVu Sans for a condensed face unless the width is asked for.
constexpr Substitution kSubstitutions[] = {
    {"Segoe Condensed", "DejaVu Sans Condensed", true},
    {"Segoe UI", "DejaVu Sans", false},
    {"Tahoma", "DejaVu Sans", false},
    {"MS Shell Dlg", "DejaVu Sans", false},
    {"MS Shell Dlg 2", "DejaVu Sans", false},
    {"MS Sans Serif", "DejaVu Sans", false},
    {"System", "DejaVu Sans", false},
    {"Arial", "DejaVu Sans", false},
    {"Courier New", "DejaVu Sans Mono", false},
    {"Times New Roman", "DejaVu Serif", false},
    {"", "DejaVu Sans", false},
};

// The lengths must agree before the case-blind comparison, so "tahoma" finds "Tahoma" while "MS
// Shell Dlg" cannot stop at the "MS Shell Dlg 2" entry. The comparison is bounded by the view's
// size because a view need not end in a zero.
const Substitution* FindSubstitution(std::string_view face) {
    for (const Substitution& s : kSubstitutions) {
        if (face.size() == strlen(s.face) && strncasecmp(face.data(), s.face, face.size()) == 0) {
            return &s;
        }
    }
    return nullptr;
}

std::mutex& CacheMutex() {
    static std::mutex mutex;
    return mutex;
}

// Initialised once, on first use. A failed start is remembered as null, and every later Open then
// returns no face.
FT_Library Library() {
    static FT_Library library = [] {
        FT_Library created = nullptr;
        if (FT_Init_FreeType(&created) != 0) return static_cast<FT_Library>(nullptr);
        return created;
    }();
    return library;
}

struct Resolved {
    std::string file;
    int index = 0;
    std::string family;
};

// A name without a substitution goes to fontconfig as it stands; the matcher returns the nearest
// installed font, so an unknown name normally still resolves.
bool ResolveFace(std::string_view faceName, bool bold, bool italic, Resolved* out) {
    const Substitution* substitution = FindSubstitution(faceName);
    std::string family = substitution ? substitution->family : std::string(faceName);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (substitution && substitution->condensed) {
        FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_SEMICONDENSED);
    }
    // Both substitutions must run before FcFontMatch: the first applies the configured aliases,
    // the second fills in the properties left unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* file = nullptr;
    FcChar8* name = nullptr;
    bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
    if (found) {
        // The string belongs to the match pattern, so it is copied before that pattern is
        // destroyed.
        out->file = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(match, FC_INDEX, 0, &out->index);
        if (FcPatternGetString(match, FC_FULLNAME, 0, &name) == FcResultMatch) {
            out->family = reinterpret_cast<const char*>(name);
        }
    }
    FcPatternDestroy(match);
    return found;
}

using FaceKey = std::tuple<std::string, int, int32_t>;

// Weight and slant are absent from the key because they have already decided the file. Nothing
// here erases an entry, so a cached face outlives the fonts that use it.
std::map<FaceKey, std::shared_ptr<FontFace>>& Faces() {
    static std::map<FaceKey, std::shared_ptr<FontFace>> faces;
    return faces;
}

// Converts 26.6 fixed point to the nearest whole pixel: 100 (1.56 pixels) gives 132 >> 6 = 2,
// while 95 (1.48) gives 127 >> 6 = 1.
int32_t RoundPixels(FT_Pos value) {
    return int32_t((value + 32) >> 6);
}

}  // namespace

struct FontFace::Native {
    FT_Face face = nullptr;
};

// Defined here because Native is incomplete in the header. Either pointer may be null when Open
// gives up halfway.
FontFace::~FontFace() {
    if (native_ && native_->face) FT_Done_Face(native_->face);
}

int32_t SystemFontHeight() {
    return ScreenSurface()->width >= kDefaultScreenWidth ? 16 : 13;
}

std::shared_ptr<FontFace> FontFace::Open(const LOGFONT& record) {
    std::string faceName(record.faceName, strnlen(record.faceName, LF_FACESIZE));
    // Zero is replaced before the key is built, so a default-height request shares its entry with
    // an explicit request for the same height.
    int32_t height = record.height == 0 ? SystemFontHeight() : record.height;
    std::lock_guard lock(CacheMutex());
    Resolved resolved;
    if (!Library() || !ResolveFace(faceName, record.weight >= 600, record.italic != 0, &resolved)) {
        return nullptr;
    }
    FaceKey key{resolved.file, resolved.index, height};
    auto& faces = Faces();
    if (auto it = faces.find(key); it != faces.end()) return it->second;

    auto font = std::shared_ptr<FontFace>(new FontFace);
    font->native_ = std::make_unique<Native>();
    // A reference into the owning object: once FreeType has stored the face there, any early
    // return below releases it through the destructor.
    FT_Face& face = font->native_->face;
    if (FT_New_Face(Library(), resolved.file.c_str(), resolved.index, &face) != 0) return nullptr;
    // A positive height is the cell (ascent + descent); a negative one the em square.
    FT_Size_RequestRec request{};
    request.type = height > 0 ? FT_SIZE_REQUEST_TYPE_CELL : FT_SIZE_REQUEST_TYPE_NOMINAL;
    // Sizes are in 1/64 pixel, so 16 pixels become 1024. The width stays zero, which makes
    // FreeType scale horizontally by the vertical factor.
    request.height = FT_Long(std::abs(height)) * 64;
    if (FT_Request_Size(face, &request) != 0) return nullptr;
    FT_Fixed yScale = face->size->metrics.y_scale;
    FT_Fixed xScale = face->size->metrics.x_scale;
    font->ascent = RoundPixels(FT_MulFix(face->ascender, yScale));
    int32_t descent = RoundPixels(FT_MulFix(-face->descender, yScale));
    // A cell request keeps its exact height and the descent takes the remainder: with height 16
    // and an ascent of 13, descent is 3 even if it rounds to 4 by itself.
    font->height = height > 0 ? height : font->ascent + descent;
    font->descent = font->height - font->ascent;
    font->maxCharWidth = RoundPixels(FT_MulFix(face->max_advance_width, xScale));
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    font->file = resolved.file;
    font->family = resolved.family;
    // The ASCII tables must be sized before the average width is worked out, since its fallback
    // calls Advance and so indexes them.
    font->ascii_.resize(128);
    font->asciiReady_.assign(128, false);
    font->aveCharWidth = os2 && os2->xAvgCharWidth > 0
                             ? RoundPixels(FT_MulFix(os2->xAvgCharWidth, xScale))
                             : font->Advance(U'x');
    // Only a fully prepared face is cached; a failed load is tried afresh next time.
    faces.emplace(key, font);
    return font;
}

// The returned reference stays valid as long as the face: the ASCII table is not resized after
// Open, and an unordered_map does not move its elements when it grows.
const Glyph& FontFace::GlyphFor(char32_t codepoint) {
    Glyph* slot = nullptr;
    if (codepoint < 128) {
        if (asciiReady_[codepoint]) return ascii_[codepoint];
        slot = &ascii_[codepoint];
        // Marked before rendering, so a glyph that fails to load stays cached as an empty one with
        // zero advance and is not retried.
        asciiReady_[codepoint] = true;
    } else {
        auto [it, inserted] = other_.try_emplace(codepoint);
        if (!inserted) return it->second;
        slot = &it->second;
    }
    FT_Face face = native_->face;
    if (FT_Load_Char(face, codepoint, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return *slot;
    FT_GlyphSlot g = face->glyph;
    slot->advance = RoundPixels(g->advance.x);
    slot->left = g->bitmap_left;
    slot->top = g->bitmap_top;
    slot->width = int32_t(g->bitmap.width);
    slot->height = int32_t(g->bitmap.rows);
    slot->coverage.resize(size_t(slot->width) * size_t(slot->height));
    for (int32_t y = 0; y < slot->height; ++y) {
        // Rows are pitch bytes apart in FreeType's bitmap but packed in coverage: with width 5 and
        // pitch 8, row 2 is read at 16 and written at 10. The copy is needed because the next load
        // reuses the glyph slot.
        const uint8_t* row = g->bitmap.buffer + y * g->bitmap.pitch;
        std::copy(row, row + slot->width, slot->coverage.begin() + y * slot->width);
    }
    return *slot;
}

std::u32string DecodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto byte = uint8_t(text[i]);
        int extra = byte < 0x80           ? 0
                    : (byte >> 5) == 0x6  ? 1
                    : (byte >> 4) == 0xE  ? 2
                    : (byte >> 3) == 0x1E ? 3
                                          : -1;
        if (extra < 0 || i + size_t(extra) >= text.size()) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three
        // continuation bytes. For C3 A9, 3 shifted left by six, plus 0x29, gives U+00E9.
        char32_t cp = extra == 0 ? byte : byte & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            auto next = uint8_t(text[i + size_t(k)]);
            if ((next & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        if (!ok) {
            out.push_back(U'\uFFFD');
            // Only the lead byte is skipped, so the byte that broke the sequence is decoded in its
            // own right: C3 41 gives U+FFFD and then "A".
            ++i;
            continue;
        }
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    return out;
}

}  // namespace handset
