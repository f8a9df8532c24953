// Fuzz entry: the UTF-16 codec over arbitrary bytes, read once as UTF-16LE and once as UTF-8.
// Decoding keeps every whole unit and stops at the first zero only when asked; the UTF-8 it
// gives is always well-formed and, read back, gives the same units but for lone surrogates,
// each one U+FFFD; encoding gives back the bytes it decoded.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support/utf8_check.h"
#include "platform/kernel/utf16.h"

namespace {

bool IsSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

void CheckUtf16Le(std::string_view bytes) {
    const std::u16string all = handset::DecodeUtf16Le(bytes);
    if (all.size() != bytes.size() / 2) std::abort();
    std::string encoded;
    handset::AppendUtf16Le(all, &encoded);
    if (encoded != bytes.substr(0, bytes.size() & ~size_t{1})) std::abort();

    const std::u16string text = handset::DecodeUtf16Le(bytes, handset::Utf16End::FirstZero);
    if (text != std::u16string_view(all).substr(0, all.find(u'\0'))) std::abort();

    const std::string utf8 = handset::Utf16LeToUtf8(bytes);
    if (!belltide_fuzz::IsWellFormedUtf8(utf8)) std::abort();
    if (utf8 != handset::Utf16ToUtf8(all)) std::abort();
    // Read back, every unit is what it was, but a lone surrogate, which is U+FFFD now.
    const std::u16string back = handset::Utf8ToUtf16(utf8);
    if (handset::Utf16Length(utf8) != back.size() || back.size() != all.size()) std::abort();
    for (size_t i = 0; i < all.size(); ++i) {
        if (back[i] != all[i] && !(IsSurrogate(all[i]) && back[i] == u'\uFFFD')) std::abort();
    }
}

void CheckUtf8(std::string_view bytes) {
    const std::u16string units = handset::Utf8ToUtf16(bytes);
    if (units.size() > bytes.size()) std::abort();
    const std::string utf8 = handset::Utf16ToUtf8(units);
    if (!belltide_fuzz::IsWellFormedUtf8(utf8)) std::abort();
    if (belltide_fuzz::IsWellFormedUtf8(bytes) && utf8 != bytes) std::abort();
    std::string encoded;
    handset::AppendUtf16Le(units, &encoded);
    if (handset::DecodeUtf16Le(encoded) != units) std::abort();
}

}  // namespace

int FuzzUtf16(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckUtf16Le(bytes);
    CheckUtf8(bytes);
    return 0;
}
