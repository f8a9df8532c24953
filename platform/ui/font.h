// Faces for the window system's fonts: fontconfig finds the file (through the handset's own
// substitution table first), FreeType renders it at a cell or em height; glyphs are cached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ui/gdi.h"

namespace handset {

struct Glyph {
    int32_t advance = 0;  // pixels
    int32_t left = 0;     // from the pen position to the first column
    int32_t top = 0;      // from the baseline up to the first row
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> coverage;  // width * height, 0..255
};

class FontFace {
  public:
    ~FontFace();
    // Resolves and opens the face a font record asks for; none when nothing can be loaded.
    static std::shared_ptr<FontFace> Open(const LOGFONT& record);
    const Glyph& GlyphFor(char32_t codepoint);
    int32_t Advance(char32_t codepoint) { return GlyphFor(codepoint).advance; }

    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t height = 0;  // ascent + descent
    int32_t aveCharWidth = 0;
    int32_t maxCharWidth = 0;
    std::string file;
    std::string family;

  private:
    struct Native;
    std::unique_ptr<Native> native_;
    std::vector<Glyph> ascii_;  // index = codepoint, filled on first use
    std::vector<bool> asciiReady_;
    std::unordered_map<char32_t, Glyph> other_;
};

// The system font's cell height for the current screen.
int32_t SystemFontHeight();

// UTF-8 to code points; a malformed byte becomes U+FFFD.
std::u32string DecodeUtf8(std::string_view text);

}  // namespace handset
