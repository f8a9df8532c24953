/*
 * Takes the path out of a shortcut's text: what follows the first '#', without trailing
 * terminators and without one enclosing pair of quotation marks.
 */
#include "handset/shortcut.h"

namespace handset::cli {

bool ShortcutTarget(const std::string& text, std::string* target) {
    size_t hash = text.find('#');
    if (hash == std::string::npos || hash + 1 >= text.size()) return false;
    std::string rest = text.substr(hash + 1);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n' || rest.back() == '\0')) {
        rest.pop_back();
    }
    // The size check keeps a lone quotation mark from counting as both ends.
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
        rest = rest.substr(1, rest.size() - 2);
    }
    if (rest.empty()) return false;
    *target = rest;
    return true;
}

}  // namespace handset::cli
