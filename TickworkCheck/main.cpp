// TickworkCheck: started at every boot from the StartUp folder. Starts the switcher of every
// client recorded under the shared registry key with an empty command line, so that each
// client's engine arms its next event again. Exits with 0 when every recorded client's
// switcher was started (or none is recorded); with 1, and the cause on standard error, when
// the clients cannot be read or a switcher could not be started: a boot that re-armed nothing
// must not look like one that did.
#include <sys/statvfs.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/client_paths.h"
#include "platform/kernel/device.h"
#include "platform/kernel/module.h"
#include "platform/kernel/process.h"
#include "platform/kernel/startup.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/thread.h"
#include "platform/registry/registry.h"

namespace {

constexpr int kStartAttempts = 6;
constexpr uint32_t kAttemptPauseMs = 1000;
constexpr int kBootFailed = 1;
constexpr const char* kName = "TickworkCheck.exe";

void Say(const std::string& what, uint32_t error) {
    std::fprintf(stderr, "%s: %s: %s\n", kName, what.c_str(),
                 handset::DescribeFailure(error).c_str());
}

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

bool HandsetIsReadOnly() {
    std::string root;
    struct statvfs fs {};
    return handset::FindDeviceRoot(&root) && statvfs(root.c_str(), &fs) == 0 &&
           (fs.f_flag & ST_RDONLY) != 0;
}

// A missing switcher costs every attempt; the next client is started all the same.
bool StartSwitcher(const std::string& switcherPath) {
    uint32_t error = handset::kErrorSuccess;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (handset::CreateProcess(switcherPath, "")) return true;
        error = handset::GetLastError();
        handset::Sleep(kAttemptPauseMs);
    }
    Say("cannot start " + switcherPath, error);
    return false;
}

// False when the client is recorded but could not be re-armed; a client key without a folder
// is skipped, as one half removed.
bool StartClient(const std::string& name) {
    handset::HKEY key;
    const handset::RegResult opened =
        handset::RegOpenKey(handset::HKEY_CURRENT_USER, belltide::ClientKeyOf(name), &key);
    if (opened != handset::kErrorSuccess) {
        if (opened == handset::kErrorFileNotFound) return true;
        Say("cannot read the client " + name, opened);
        return false;
    }
    std::string folder;
    const bool started =
        !ReadClientFolder(key, &folder) || StartSwitcher(belltide::SwitcherPathOfFolder(folder));
    handset::RegCloseKey(key);
    return started;
}

}  // namespace

int main(int argc, char** argv) {
    if (!handset::StartProgram(kName)) return kBootFailed;
    // The boot starts it without a command line; a person asking for its version starts no
    // switcher.
    if (handset::AnswerVersionRequest(kName, handset::CommandLineFromArgs(argc, argv))) {
        return 0;
    }
    handset::HKEY clients;
    const handset::RegResult opened =
        handset::RegOpenKey(handset::HKEY_CURRENT_USER, belltide::kClientsKey, &clients);
    if (opened == handset::kErrorFileNotFound) return 0;  // no client installed
    if (opened != handset::kErrorSuccess) {
        Say("cannot read the installed clients", opened);
        return kBootFailed;
    }
    bool allStarted = true;
    uint32_t count = 0;
    const handset::RegResult counted = handset::RegQuerySubKeyCount(clients, &count);
    if (counted != handset::kErrorSuccess) {
        Say("cannot count the installed clients", counted);
        allStarted = false;
    }
    // A switcher on a read-only handset can arm nothing: said here once, with the cause,
    // rather than by every switcher started in vain.
    if (count > 0 && HandsetIsReadOnly()) {
        Say("cannot re-arm the installed clients", handset::kErrorWriteProtect);
        handset::RegCloseKey(clients);
        return kBootFailed;
    }
    for (uint32_t index = 0; index < count; ++index) {
        std::string name;
        const handset::RegResult named = handset::RegEnumKey(clients, index, &name);
        if (named == handset::kErrorSuccess) {
            allStarted = StartClient(name) && allStarted;
        } else if (named != handset::kErrorNoMoreItems) {
            Say("cannot read the installed clients", named);
            allStarted = false;
        }
    }
    handset::RegCloseKey(clients);
    return allStarted ? 0 : kBootFailed;
}
