// How a client is recorded and how its files are named from its folder.
//
// The installer hooks record every installed client below HKEY_CURRENT_USER\kClientsKey, one
// subkey a client named after its folder, whose value "Path" holds the folder; the boot program
// and the handset's installer read them there.
//
// The engine, the installer hooks and the boot program all derive the switcher the same way:
// the folder, a backslash, the folder's own name, and "Util.exe"
// (\Program Files\Belltide -> \Program Files\Belltide\BelltideUtil.exe).
#pragma once

#include <string>
#include <string_view>

namespace belltide {

// The company's key and, below it, the key of the installed clients (both under
// HKEY_CURRENT_USER).
inline constexpr char kCompanyKey[] = "Software\\Fennwick";
inline constexpr char kClientsKey[] = "Software\\Fennwick\\Tickwork2";
// The value of a client's key that holds its folder (UTF-16, stored without a terminator).
inline constexpr char kClientFolderValue[] = "Path";

// The engine library every client folder holds beside its schedule; whoever saves the schedule
// loads it from there and asks it to re-arm.
inline constexpr char kEngineLibraryFile[] = "Belltide.dll";

// The key of one client, by the name ClientNameOfFolder gives it.
inline std::string ClientKeyOf(std::string_view clientName) {
    return std::string(kClientsKey) + "\\" + std::string(clientName);
}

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
