#include "Belltide/face_font.h"

#include <algorithm>
#include <string>

namespace belltide {

using namespace handset;

LOGFONT FaceFontRequest(std::string_view face, int32_t weight, int32_t height, bool italic) {
    LOGFONT font;
    font.height = height;
    font.weight = weight;
    font.italic = italic ? 1 : 0;
    font.pitchAndFamily = kVariablePitchRoman;
    // A name that does not fit whole is cut at a character boundary, never inside one.
    size_t length = std::min(face.size(), sizeof font.faceName - 1);
    while (length > 0 && length < face.size() && (uint8_t(face[length]) & 0xC0) == 0x80) --length;
    face.copy(font.faceName, length);
    return font;
}

HFONT CreateFaceFont(std::string_view face, int32_t weight, int32_t height, bool italic) {
    const LOGFONT font = FaceFontRequest(face, weight, height, italic);
    return CreateFontIndirect(&font);
}

}  // namespace belltide
