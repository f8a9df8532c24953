// The steps of the installer hooks, one function each.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/types.h"

namespace belltide::setup {

struct SharedPaths {
    std::string programs;       // "\Program Files"
    std::string sharedFolder;   // "\Program Files\Fennwick\Shared"
    std::string sharedProgram;  // "...\Shared\TickworkCheck.exe"
    std::string shortcut;       // "\Windows\StartUp\TickworkCheck.lnk"
};
SharedPaths GetSharedPaths();

// Installation.
bool WriteClientKey(const std::string& installFolder);
bool InstallSharedProgram(const std::string& installFolder);
bool CreateStartUpShortcut();
void ShowError(void* window, std::string_view text);

// Removal; every step is attempted whatever the others did.
void ClearClientNotifications(const std::string& installFolder);
void DeleteTemporaryFiles(const std::string& installFolder);
// The client's key, and the record of its last applied switch.
void DeleteClientKey(const std::string& installFolder);
void DeleteKeysOfRemovalList(const std::string& installFolder);
// The removal list's lines: UTF-16LE units after the first (the byte-order mark), each line
// with its line feed; a last line without one counts too.
std::vector<std::u16string> RemovalListLines(std::string_view bytes);
// The key below HKEY_CURRENT_USER that one line names, its line break and leading backslashes
// dropped; false for a line that names none (empty, only backslashes, or longer than 259).
bool RemovalListKey(std::u16string line, std::string* key);
bool LastClientRemoved();
void RemoveSharedParts();
void RemoveCompanyKeyIfEmpty();

}  // namespace belltide::setup
