#include "Belltide/face_font.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "common/helpers.h"
#include "platform/kernel/types.h"

namespace belltide {

using namespace handset;

HFONT CreateFaceFont(std::string_view face, int32_t weight, int32_t height, bool italic) {
    const LogicalFont request = FaceFontRequest(face, weight, height, italic);
    LOGFONT font;
    font.height = request.height;
    font.weight = request.weight;
    font.italic = request.italic;
    font.pitchAndFamily = request.pitchAndFamily;
    std::u16string units;
    for (size_t i = 0; i < std::size(request.faceName) && request.faceName[i] != 0; ++i)
        units.push_back(request.faceName[i]);
    const std::string name = Utf16ToUtf8(units);
    // A name that does not fit whole is cut at a character boundary, never inside one.
    size_t length = std::min(name.size(), sizeof font.faceName - 1);
    while (length > 0 && length < name.size() && (uint8_t(name[length]) & 0xC0) == 0x80) --length;
    name.copy(font.faceName, length);
    return CreateFontIndirect(&font);
}

}  // namespace belltide
