// Fonts as drawing objects, text metrics, and text drawing and measuring.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/ui/font.h"
#include "platform/ui/ui_internal.h"

namespace handset {
namespace {

// Turns UTF-8 text into pixels on a device context's target, and measures it by summing glyph
// advances. The public calls resolve the context's font to a face, decode the text to code points,
// then measure or draw. DrawText puts a layout stage in between, which strips mnemonics, splits,
// wraps and shortens, and hands finished lines to the line painter. Positions stay in context
// coordinates until that painter adds the context's origin, whereas the clip passed to it is
// already in target coordinates. A context with no font selected uses a system font cached by
// height.
const std::u32string kEllipsis = U"...";

// Alignment, DT_CALCRECT and the ellipsis test read the stored width, so code that changes text
// must measure it again.
struct Line {
    std::u32string text;
    int32_t width = 0;
};

// The pointer is borrowed from the Font, which owns the face, so it is good only while that font
// lives.
FontFace* FaceOf(HDC dc) {
    if (!dc) return nullptr;
    HFONT font = dc->font ? dc->font : SystemFont();
    return font ? font->face.get() : nullptr;
}

int32_t Measure(FontFace& face, std::u32string_view text) {
    int32_t width = 0;
    for (char32_t c : text) width += face.Advance(c);
    return width;
}

// '&' marks the next character as a mnemonic; "&&" is a literal ampersand.
std::u32string StripPrefixes(const std::u32string& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Skipping one ampersand and copying what follows covers both cases: "&File" gives "File"
        // and "A&&B" gives "A&B". The copied character is not examined again, so "&&&X" gives
        // "&X". A lone ampersand at the end is dropped.
        if (text[i] == U'&' && i + 1 < text.size())
            ++i;
        else if (text[i] == U'&')
            continue;
        out.push_back(text[i]);
    }
    return out;
}

// Cuts characters until text and dots fit together. With 8-pixel letters, 4-pixel dots and
// maxWidth 50, four letters stay (32 + 12 = 44), since five would need 52. If the dots alone are
// too wide, they are still returned, so the result can exceed maxWidth.
Line Shortened(FontFace& face, std::u32string text, int32_t maxWidth) {
    int32_t ellipsis = Measure(face, kEllipsis);
    while (!text.empty() && Measure(face, text) + ellipsis > maxWidth) text.pop_back();
    while (!text.empty() && text.back() == U' ') text.pop_back();
    text += kEllipsis;
    return Line{text, Measure(face, text)};
}

// Greedy wrapping at spaces. With 10-pixel characters and maxWidth 80, "one two three" becomes
// "one two" (70) and "three", because all three words need 130. Empty words are skipped, so runs
// of spaces shrink to one and leading spaces vanish.
void WrapParagraph(FontFace& face, const std::u32string& paragraph, int32_t maxWidth,
                   std::vector<Line>* lines) {
    std::u32string line;
    size_t start = 0;
    while (start < paragraph.size()) {
        size_t end = paragraph.find(U' ', start);
        if (end == std::u32string::npos) end = paragraph.size();
        std::u32string word = paragraph.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        std::u32string candidate = line.empty() ? word : line + U" " + word;
        // The first word of a line is accepted at any width. Without that test an overlong word
        // would emit an empty line before itself.
        if (line.empty() || Measure(face, candidate) <= maxWidth) {
            line = std::move(candidate);
        } else {
            lines->push_back(Line{line, Measure(face, line)});
            line = std::move(word);
        }
    }
    // Also runs for an empty paragraph, which keeps blank lines in the layout.
    lines->push_back(Line{line, Measure(face, line)});
}

// Prefixes go first so that removed ampersands do not count towards any width. The result holds at
// least one line, even for empty text.
std::vector<Line> LayOut(FontFace& face, std::u32string text, uint32_t format, int32_t maxWidth) {
    if (!(format & DT_NOPREFIX)) text = StripPrefixes(text);
    for (char32_t& c : text) {
        if (c == U'\t') c = U' ';
    }
    text.erase(std::remove(text.begin(), text.end(), U'\r'), text.end());
    std::vector<Line> lines;
    if (format & DT_SINGLELINE) {
        // Line breaks vanish without a space in their place: "a\nb" becomes "ab".
        text.erase(std::remove(text.begin(), text.end(), U'\n'), text.end());
        lines.push_back(Line{text, Measure(face, text)});
    } else {
        size_t start = 0;
        // Yields one more paragraph than there are newlines, so "a\n" gives "a" and an empty one.
        // There start equals the text's size, which substr accepts.
        for (;;) {
            size_t end = text.find(U'\n', start);
            std::u32string paragraph =
                text.substr(start, end == std::u32string::npos ? end : end - start);
            if (format & DT_WORDBREAK)
                WrapParagraph(face, paragraph, maxWidth, &lines);
            else
                lines.push_back(Line{paragraph, Measure(face, paragraph)});
            if (end == std::u32string::npos) break;
            start = end + 1;
        }
    }
    // Runs after wrapping, so with DT_WORDBREAK it can only shorten lines made of a single
    // overlong word.
    if (format & DT_END_ELLIPSIS) {
        for (Line& line : lines) {
            if (line.width > maxWidth) line = Shortened(face, line.text, maxWidth);
        }
    }
    return lines;
}

// x and y are the glyph's top-left on the target. Only the overlap of glyph box and clip is
// visited, and columns get no further bounds check, so clip must lie within the target.
void BlendGlyph(HDC dc, const Glyph& glyph, int32_t x, int32_t y, uint32_t colour,
                const RECT& clip) {
    uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    int32_t y0 = std::max(y, clip.top), y1 = std::min(y + glyph.height, clip.bottom);
    int32_t x0 = std::max(x, clip.left), x1 = std::min(x + glyph.width, clip.right);
    for (int32_t ty = y0; ty < y1; ++ty) {
        // Coverage rows are packed with one byte per pixel: the fourth row of an 8-wide glyph
        // starts at byte 24.
        const uint8_t* cover = glyph.coverage.data() + size_t(ty - y) * size_t(glyph.width);
        uint32_t* out = dc->target->Row(ty);
        for (int32_t tx = x0; tx < x1; ++tx) {
            uint32_t a = cover[tx - x];
            if (a == 0) continue;
            if (a == 255) {
                out[tx] = colour;
                continue;
            }
            uint32_t d = out[tx], inv = 255 - a;
            // The weights a and inv add up to 255, so no channel can overflow into its neighbour.
            // Red 200 over 100 at coverage 51 gives (200 * 51 + 100 * 204) / 255 = 120.
            uint32_t nr = (r * a + ((d >> 16) & 0xFF) * inv) / 255;
            uint32_t ng = (g * a + ((d >> 8) & 0xFF) * inv) / 255;
            uint32_t nb = (b * a + (d & 0xFF) * inv) / 255;
            out[tx] = (nr << 16) | (ng << 8) | nb;
        }
    }
}

// Draws one line with its top-left at x, y (context coordinates), clipped to clip (target).
void DrawLineOfText(HDC dc, FontFace& face, std::u32string_view text, int32_t x, int32_t y,
                    const RECT& clip) {
    // A COLORREF holds red in its low byte, while BlendGlyph takes red from bits 16 to 23.
    uint32_t colour = PixelFromColour(dc->textColour);
    int32_t penX = x + dc->origin.x;
    // y is the top of the line, but glyph.top counts upwards from the baseline. With the top at
    // 20, ascent 12 and glyph.top 9, the glyph starts at row 23.
    int32_t baseline = y + dc->origin.y + face.ascent;
    // The whole background is filled before the first glyph; filling per glyph could erase parts
    // of a neighbour that overhang.
    if (dc->bkMode == OPAQUE) {
        RECT box{penX, y + dc->origin.y, penX + Measure(face, text),
                 y + dc->origin.y + face.height};
        RECT area;
        if (IntersectRect(&area, &box, &clip)) {
            uint32_t pixel = PixelFromColour(dc->bkColour);
            for (int32_t ty = area.top; ty < area.bottom; ++ty) {
                std::fill(dc->target->Row(ty) + area.left, dc->target->Row(ty) + area.right, pixel);
            }
        }
    }
    for (char32_t c : text) {
        const Glyph& glyph = face.GlyphFor(c);
        if (glyph.width > 0)
            BlendGlyph(dc, glyph, penX + glyph.left, baseline - glyph.top, colour, clip);
        penX += glyph.advance;
    }
    if (dc->onScreen) MarkScreenDirty();
}

int32_t LineLeft(const RECT& rect, int32_t width, uint32_t format) {
    if (format & DT_CENTER) return rect.left + (rect.right - rect.left - width) / 2;
    if (format & DT_RIGHT) return rect.right - width;
    return rect.left;
}

}  // namespace

HFONT SystemFont() {
    // By screen size, for a screen opened later. Stock fonts live as long as the process, so
    // their table is never destroyed.
    static auto& fonts = *new std::map<int32_t, Font*>;
    int32_t height = SystemFontHeight();
    // The first lookup of a height inserts a null slot, filled through this reference. If creation
    // fails the slot stays null and the next call tries again.
    Font*& font = fonts[height];
    if (!font) {
        LOGFONT record;
        record.height = height;
        record.weight = FW_NORMAL;
        std::strcpy(record.faceName, "System");
        font = CreateFontIndirect(&record);
        if (font) font->stock = true;
    }
    return font;
}

// The face is opened before the Font is allocated, so a failure leaves nothing to free. The record
// is copied because GetFontInfo and GetTextMetrics read it back later.
HFONT CreateFontIndirect(const LOGFONT* record) {
    if (!record) return nullptr;
    auto face = FontFace::Open(*record);
    if (!face) return nullptr;
    auto* font = new Font;
    font->record = *record;
    font->face = std::move(face);
    return font;
}

bool GetFontInfo(HFONT font, LOGFONT* out) {
    if (!font || !out) return false;
    *out = font->record;
    return true;
}

bool GetFontFile(HFONT font, std::string* path, std::string* family) {
    if (!font || !font->face) return false;
    if (path) *path = font->face->file;
    if (family) *family = font->face->family;
    return true;
}

bool GetTextMetrics(HDC dc, TEXTMETRIC* metrics) {
    FontFace* face = FaceOf(dc);
    if (!face || !metrics) return false;
    // Same choice as in FaceOf, repeated because weight, italic and pitch come from the font's
    // record, not its face. It cannot be null once FaceOf has succeeded.
    HFONT font = dc->font ? dc->font : SystemFont();
    *metrics = TEXTMETRIC{};
    metrics->height = face->height;
    metrics->ascent = face->ascent;
    metrics->descent = face->descent;
    metrics->aveCharWidth = face->aveCharWidth;
    metrics->maxCharWidth = face->maxCharWidth;
    metrics->weight = font->record.weight ? font->record.weight : FW_NORMAL;
    metrics->italic = font->record.italic;
    metrics->pitchAndFamily = font->record.pitchAndFamily;
    return true;
}

// Measures the text as one line: ampersands and newlines get no special treatment. Empty text has
// width 0 but the full line height.
bool GetTextExtentPoint32(HDC dc, std::string_view text, SIZE* size) {
    FontFace* face = FaceOf(dc);
    if (!face || !size) return false;
    *size = SIZE{Measure(*face, DecodeUtf8(text)), face->height};
    return true;
}

bool ExtTextOut(HDC dc, int32_t x, int32_t y, const RECT* clip, std::string_view text) {
    FontFace* face = FaceOf(dc);
    if (!face) return false;
    RECT area = dc->clip;
    if (clip) {
        RECT mapped = *clip;
        OffsetRect(&mapped, dc->origin.x, dc->origin.y);
        // The caller's rectangle can only narrow the context's clip. With no overlap the area
        // becomes empty and nothing is painted.
        IntersectRect(&area, &area, &mapped);
    }
    DrawLineOfText(dc, *face, DecodeUtf8(text), x, y, area);
    return true;
}

bool TextOut(HDC dc, int32_t x, int32_t y, std::string_view text) {
    return ExtTextOut(dc, x, y, nullptr, text);
}

// Returns the height of all lines, or 0 on failure. With DT_CALCRECT it only resizes rect: three
// 16-pixel lines, the widest 75, at 10, 20 give right 85 and bottom 68.
int DrawText(HDC dc, std::string_view text, RECT* rect, uint32_t format) {
    FontFace* face = FaceOf(dc);
    if (!face || !rect) return 0;
    int32_t maxWidth = rect->right - rect->left;
    std::vector<Line> lines = LayOut(*face, DecodeUtf8(text), format, maxWidth);
    int32_t lineHeight = face->height;
    int32_t total = lineHeight * int32_t(lines.size());
    if (format & DT_CALCRECT) {
        int32_t widest = 0;
        for (const Line& line : lines) widest = std::max(widest, line.width);
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }
    int32_t y = rect->top;
    // Vertical alignment applies to single lines only. A 16-pixel line centred between 0 and 40
    // starts at 12.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - lineHeight;
    }
    RECT clip = dc->clip;
    // DT_NOCLIP lets text run outside rect, but the context's own clip still applies.
    if (!(format & DT_NOCLIP)) {
        RECT mapped = *rect;
        OffsetRect(&mapped, dc->origin.x, dc->origin.y);
        IntersectRect(&clip, &clip, &mapped);
    }
    for (const Line& line : lines) {
        DrawLineOfText(dc, *face, line.text, LineLeft(*rect, line.width, format), y, clip);
        y += lineHeight;
    }
    return total;
}

int DrawText(HDC dc, const char* text, int length, RECT* rect, uint32_t format) {
    if (!text) return 0;
    std::string_view view =
        length < 0 ? std::string_view(text) : std::string_view(text, size_t(length));
    return DrawText(dc, view, rect, format);
}

}  // namespace handset
