// How a client's files are named from its folder. The engine, the installer hooks and the
// boot program all derive the switcher the same way: the folder, a backslash, the folder's
// own name, and "Util.exe" (\Program Files\Belltide -> \Program Files\Belltide\BelltideUtil.exe).
#pragma once

#include <string>
#include <string_view>

namespace belltide {

// The part of the folder after its last backslash (the whole text when it has none);
// a trailing backslash is ignored.
inline std::string ClientNameOfFolder(std::string_view folder) {
    if (!folder.empty() && folder.back() == '\\') folder.remove_suffix(1);
    size_t slash = folder.find_last_of('\\');
    return std::string(slash == std::string_view::npos ? folder : folder.substr(slash + 1));
}

// The client's switcher program; the folder may end in a backslash or not.
inline std::string SwitcherPathOfFolder(std::string_view folder) {
    if (!folder.empty() && folder.back() == '\\') folder.remove_suffix(1);
    return std::string(folder) + "\\" + ClientNameOfFolder(folder) + "Util.exe";
}

}  // namespace belltide
