// The handset's one UTF-16 codec. Device text is UTF-8 in memory; files and registry values
// hold UTF-16LE. Every conversion between the two goes through here, with one policy:
//   - a trailing odd byte is no unit and is dropped;
//   - a lone surrogate (a high one not followed by a low one, or a low one on its own)
//     becomes U+FFFD in UTF-8, and the unit after it is decoded on its own;
//   - malformed UTF-8 becomes U+FFFD, one per byte that starts no character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace handset {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// Number of UTF-16 code units the UTF-8 text takes (buffer limits are counted in these).
size_t Utf16Length(std::string_view utf8);

// Where the text of UTF-16LE bytes ends: after the last whole unit, or before the first zero
// unit (the string's terminator) when there is one.
enum class Utf16End { LastUnit, FirstZero };

// The whole units of UTF-16LE bytes, up to `end`.
std::u16string DecodeUtf16Le(const uint8_t* bytes, size_t size, Utf16End end = Utf16End::LastUnit);
std::u16string DecodeUtf16Le(std::string_view bytes, Utf16End end = Utf16End::LastUnit);
// The same text as UTF-8.
std::string Utf16LeToUtf8(const uint8_t* bytes, size_t size, Utf16End end = Utf16End::LastUnit);
std::string Utf16LeToUtf8(std::string_view bytes, Utf16End end = Utf16End::LastUnit);

// Appends the units as UTF-16LE bytes (no terminator).
void AppendUtf16Le(std::u16string_view units, std::string* bytes);
void AppendUtf16Le(std::u16string_view units, std::vector<uint8_t>* bytes);

}  // namespace handset
