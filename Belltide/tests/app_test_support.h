// Support for the application's building-block tests: a fresh handset per test and small
// files written into it.
#pragma once

#include <string>

#include "testing/temp_handset.h"

namespace belltide::testing {

using handset::testing::TempHandset;

// UTF-16LE bytes of a text, with or without the byte-order mark in front.
inline std::string Utf16LeBytes(const std::u16string& text, bool withMark = true) {
    std::string bytes;
    if (withMark) bytes += "\xFF\xFE";
    for (char16_t unit : text) {
        bytes.push_back(char(unit & 0xFF));
        bytes.push_back(char(unit >> 8));
    }
    return bytes;
}

}  // namespace belltide::testing
