/*
 * Converts text between UTF-8 and UTF-16 and between UTF-16 units and their little-endian bytes.
 * Both UTF directions pass through single code points: one helper reads a code point from UTF-8,
 * another writes one as UTF-8, and the surrogate arithmetic sits in the two public loops. The byte
 * functions only split or join units, so UTF-16LE bytes become UTF-8 in two steps, by way of a
 * u16string. No state is kept between calls.
 */
#include "platform/kernel/utf16.h"

namespace handset {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Decodes one code point; a malformed byte becomes U+FFFD and decoding resumes after it.
char32_t DecodeUtf8(std::string_view s, size_t* i) {
    unsigned char c = static_cast<unsigned char>(s[*i]);
    // The lead byte's high bits give the number of continuation bytes: 110xxxxx one, 1110xxxx two,
    // 11110xxx three. A stray continuation byte such as 0x82 matches none and gets -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra == 0) {
        ++*i;
        return c;
    }
    // A sequence cut off by the end of the text fails here, before the loop could read past it. E2
    // 82 at the end gives two U+FFFD, one for each byte.
    if (extra < 0 || *i + extra >= s.size()) {
        ++*i;
        return kReplacement;
    }
    char32_t cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char d = static_cast<unsigned char>(s[*i + k]);
        // Only the lead byte is consumed, so the byte that broke the sequence is decoded afresh:
        // C3 41 gives U+FFFD and then 'A'.
        if ((d & 0xC0) != 0x80) {
            ++*i;
            return kReplacement;
        }
        cp = (cp << 6) | (d & 0x3F);
    }
    *i += extra + 1;
    return cp;
}

void AppendUtf8(std::string* out, char32_t cp) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

template <typename Bytes>
void AppendUnits(std::u16string_view units, Bytes* bytes) {
    bytes->reserve(bytes->size() + 2 * units.size());
    for (char16_t unit : units) {
        bytes->push_back(static_cast<typename Bytes::value_type>(unit & 0xFF));
        bytes->push_back(static_cast<typename Bytes::value_type>(unit >> 8));
    }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input: no byte yields more than one unit, and four-byte characters yield two.
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = DecodeUtf8(utf8, &i);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            // U+1F600 leaves 0xF600 here; its upper ten bits give D83D, its lower ten DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(cp > 0x10FFFF ? u'\uFFFD' : static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (IsHighSurrogate(cp) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            // The low surrogate was used up with the high one; without this step it would come out
            // again as U+FFFD.
            ++i;
        } else if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
            cp = kReplacement;
        }
        AppendUtf8(&out, cp);
    }
    return out;
}

size_t Utf16Length(std::string_view utf8) {
    return Utf8ToUtf16(utf8).size();
}

std::u16string DecodeUtf16Le(const uint8_t* bytes, size_t size, Utf16End end) {
    std::u16string units;
    const size_t count = size / 2;
    units.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Joining single bytes makes the result independent of the host's byte order and of the
        // buffer's alignment.
        const char16_t unit = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (unit == 0 && end == Utf16End::FirstZero) break;
        units.push_back(unit);
    }
    return units;
}

std::u16string DecodeUtf16Le(std::string_view bytes, Utf16End end) {
    return DecodeUtf16Le(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), end);
}

std::string Utf16LeToUtf8(const uint8_t* bytes, size_t size, Utf16End end) {
    return Utf16ToUtf8(DecodeUtf16Le(bytes, size, end));
}

std::string Utf16LeToUtf8(std::string_view bytes, Utf16End end) {
    return Utf16ToUtf8(DecodeUtf16Le(bytes, end));
}

void AppendUtf16Le(std::u16string_view units, std::string* bytes) {
    AppendUnits(units, bytes);
}

void AppendUtf16Le(std::u16string_view units, std::vector<uint8_t>* bytes) {
    AppendUnits(units, bytes);
}

}  // namespace handset
