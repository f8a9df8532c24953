/*
 * Finds a keyed value by scanning the line in place, first for the key and then for the value's
 * end, and either measures or copies it without allocating.
 */
#include "common/parameters.h"

#include <cstddef>

namespace belltide {

namespace {

size_t LengthOf(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

bool StartsWith(const char16_t* text, const char16_t* key, size_t keyLength) {
    for (size_t i = 0; i < keyLength; ++i) {
        if (text[i] != key[i]) return false;  // also stops at text's terminator
    }
    return true;
}

// The first occurrence of the key at the start of the line or right after a space.
const char16_t* FindKey(const char16_t* line, const char16_t* key, size_t keyLength) {
    for (const char16_t* at = line;; ++at) {
        // The test for the line's start comes first, so at[-1] is never read before the string.
        if ((at == line || at[-1] == u' ') && StartsWith(at, key, keyLength)) return at;
        if (*at == 0) return nullptr;
    }
}

}  // namespace

bool GetParameter(const char16_t* commandLine, const char16_t* key, char16_t* destination,
                  uint16_t* capacity) {
    if (!commandLine || !key || !capacity) return false;
    const size_t keyLength = LengthOf(key);
    const char16_t* at = FindKey(commandLine, key, keyLength);
    if (!at) return false;
    const char16_t* value = at + keyLength;
    char16_t stop = u' ';
    if (*value == u'"') {
        ++value;
        stop = u'"';
    }
    size_t length = 0;
    while (value[length] != 0 && value[length] != stop) ++length;

    // The cap keeps the cast from wrapping: a value of 65,535 units would need 65,536, which 16
    // bits hold as 0.
    const size_t wanted = length + 1 < 0xFFFF ? length + 1 : 0xFFFF;
    if (!destination) {
        *capacity = static_cast<uint16_t>(wanted);
        return true;
    }
    // With capacity 3, the value abc wants 4 units, so n is 3 and "ab" plus the terminator is
    // written.
    const size_t n = wanted < *capacity ? wanted : *capacity;
    // Must come before the writes below, because n - 1 would wrap round for zero.
    if (n == 0) return true;
    for (size_t i = 0; i + 1 < n; ++i) destination[i] = value[i];
    destination[n - 1] = 0;
    *capacity = static_cast<uint16_t>(n);
    return true;
}

}  // namespace belltide
