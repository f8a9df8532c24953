// TickworkCheck: started at every boot from the StartUp folder. Starts the switcher of every
// client recorded under the shared registry key with an empty command line, so that each
// client's engine arms its next event again. Always exits with 0.
#include <array>
#include <cstdint>
#include <string>

#include "common/client_paths.h"
#include "platform/kernel/module.h"
#include "platform/kernel/process.h"
#include "platform/kernel/startup.h"
#include "platform/kernel/thread.h"
#include "platform/registry/registry.h"

namespace {

constexpr int kStartAttempts = 6;
constexpr uint32_t kAttemptPauseMs = 1000;

// The folder is stored without a terminator; a zero-filled buffer supplies one.
bool ReadClientFolder(handset::HKEY key, std::string* folder) {
    std::array<char16_t, 512> buffer{};  // 1024 bytes
    uint32_t type = 0;
    uint32_t size = sizeof(buffer) - sizeof(char16_t);
    if (handset::RegQueryValue(key, belltide::kClientFolderValue, &type, buffer.data(), &size) !=
        handset::kErrorSuccess) {
        return false;
    }
    *folder = handset::Utf16ToUtf8(std::u16string_view(buffer.data()));
    return !folder->empty();
}

// A missing switcher costs every attempt; the next client is started all the same.
void StartSwitcher(const std::string& switcherPath) {
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (handset::CreateProcess(switcherPath, "")) return;
        handset::Sleep(kAttemptPauseMs);
    }
}

void StartClient(const std::string& name) {
    handset::HKEY key;
    if (handset::RegOpenKey(handset::HKEY_CURRENT_USER, belltide::ClientKeyOf(name), &key) !=
        handset::kErrorSuccess) {
        return;
    }
    std::string folder;
    if (ReadClientFolder(key, &folder)) StartSwitcher(belltide::SwitcherPathOfFolder(folder));
    handset::RegCloseKey(key);
}

}  // namespace

int main(int argc, char** argv) {
    // The boot program's exit code is always 0; the cause is on standard error.
    if (!handset::StartProgram("TickworkCheck.exe")) return 0;
    // The boot starts it without a command line; a person asking for its version starts no
    // switcher.
    if (handset::AnswerVersionRequest("TickworkCheck.exe",
                                      handset::CommandLineFromArgs(argc, argv))) {
        return 0;
    }
    handset::HKEY clients;
    if (handset::RegOpenKey(handset::HKEY_CURRENT_USER, belltide::kClientsKey, &clients) !=
        handset::kErrorSuccess) {
        return 0;
    }
    uint32_t count = 0;
    if (handset::RegQuerySubKeyCount(clients, &count) == handset::kErrorSuccess) {
        for (uint32_t index = 0; index < count; ++index) {
            std::string name;
            if (handset::RegEnumKey(clients, index, &name) != handset::kErrorSuccess) continue;
            StartClient(name);
        }
    }
    handset::RegCloseKey(clients);
    return 0;
}
