#include "TickworkSetup/setup_steps.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/client_paths.h"
#include "common/helpers.h"
#include "platform/kernel/files.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/utf16.h"
#include "platform/kernel/version.h"
#include "platform/notify/notify.h"
#include "platform/registry/registry.h"
#include "platform/shell/message_box.h"
#include "platform/shell/profile_switch.h"
#include "platform/shell/shell.h"
#include "platform/shell/shortcut.h"

namespace belltide::setup {

namespace {

constexpr size_t kRemovalLineLimit = 259;

// The most significant half of the fixed file version, or `fallback` when it cannot be read.
uint32_t MajorMinorVersion(const std::string& path, uint32_t fallback) {
    uint32_t size = handset::GetFileVersionInfoSize(path);
    if (size == 0) return fallback;
    std::vector<uint8_t> block(size);
    const handset::FixedFileInfo* fixed = nullptr;
    if (!handset::GetFileVersionInfo(path, size, block.data()) ||
        !handset::QueryFixedFileInfo(block.data(), size, &fixed)) {
        return fallback;
    }
    return fixed->fileVersionMS;
}

bool InstalledIsNewer(uint32_t installed, uint32_t packaged) {
    const uint32_t installedMajor = installed >> 16, packagedMajor = packaged >> 16;
    return installedMajor > packagedMajor ||
           (installedMajor == packagedMajor && (installed & 0xFFFF) > (packaged & 0xFFFF));
}

bool OwnedBy(const handset::NotificationInfo& info, const std::string& switcherPath) {
    return info.trigger != nullptr && info.trigger->application != nullptr &&
           info.trigger->application[0] != '\0' &&
           std::string_view(info.trigger->application).find(switcherPath) != std::string_view::npos;
}

std::vector<uint32_t> AllNotificationHandles() {
    uint32_t count = 0;
    if (!handset::GetNotificationHandles(nullptr, 0, &count) || count == 0) return {};
    std::vector<uint32_t> handles(count);
    if (!handset::GetNotificationHandles(handles.data(), count, &count)) return {};
    handles.resize(count);
    return handles;
}

std::vector<std::u16string> ReadRemovalList(const std::string& path) {
    std::string bytes;
    if (!handset::ReadWholeFile(path, &bytes)) return {};
    return RemovalListLines(bytes);
}

}  // namespace

SharedPaths GetSharedPaths() {
    SharedPaths paths;
    // The folders the shell names always have a path.
    (void)handset::GetSpecialFolderPath(handset::kFolderPrograms, &paths.programs);
    std::string startUp;
    (void)handset::GetSpecialFolderPath(handset::kFolderStartUp, &startUp);
    paths.sharedFolder = paths.programs + "\\Fennwick\\Shared";
    paths.sharedProgram = paths.sharedFolder + "\\TickworkCheck.exe";
    paths.shortcut = startUp + "\\TickworkCheck.lnk";
    return paths;
}

bool WriteClientKey(const std::string& installFolder) {
    const std::string key = ClientKeyOf(ClientNameOfFolder(installFolder));
    const std::string path = "HKEY_CURRENT_USER\\" + key + "\\" + kClientFolderValue;
    const std::u16string value =
        handset::Utf8ToUtf16(installFolder);  // stored without a terminator
    return WriteRegistryValue(path, handset::REG_SZ, value.data(),
                              static_cast<uint32_t>(value.size() * sizeof(char16_t)));
}

bool InstallSharedProgram(const std::string& installFolder) {
    const SharedPaths paths = GetSharedPaths();
    const std::string packaged = installFolder + "\\TickworkCheck.exe";
    if (FileExists(paths.sharedProgram)) {
        const uint32_t installed = MajorMinorVersion(paths.sharedProgram, 0);
        if (InstalledIsNewer(installed, MajorMinorVersion(packaged, 0xFFFFFFFF))) return true;
    } else {
        CreateFolderTree(paths.sharedFolder);
    }
    return handset::CopyFile(packaged, paths.sharedProgram, false);
}

bool CreateStartUpShortcut() {
    const SharedPaths paths = GetSharedPaths();
    // Whole and on the disk, or the one before: a boot must never find an empty shortcut.
    return handset::WriteWholeFile(paths.shortcut, handset::ShortcutText(paths.sharedProgram));
}

void ShowError(void* window, std::string_view text) {
    handset::MessageBox(window, text, "Error", handset::kMbOk | handset::kMbIconError);
}

void ClearClientNotifications(const std::string& installFolder) {
    const std::string switcher = SwitcherPathOfFolder(installFolder);
    for (uint32_t handle : AllNotificationHandles()) {
        uint32_t needed = 0;
        // The sizing call fails by design: `needed` is what it tells.
        (void)handset::GetNotification(handle, 0, &needed, nullptr);
        if (needed == 0) continue;
        std::vector<uint8_t> buffer(needed);
        if (!handset::GetNotification(handle, needed, &needed, buffer.data())) continue;
        if (OwnedBy(*reinterpret_cast<const handset::NotificationInfo*>(buffer.data()), switcher)) {
            (void)handset::ClearNotification(handle);  // the removal goes on past what stays
        }
    }
}

void DeleteTemporaryFiles(const std::string& installFolder) {
    std::vector<std::string> names;
    if (!handset::FindFiles(installFolder, "*.tmp", &names)) return;
    // The removal goes on past what cannot be removed: the rest is still taken away.
    for (const std::string& name : names) (void)handset::DeleteFile(installFolder + "\\" + name);
}

void DeleteClientKey(const std::string& installFolder) {
    const std::string client = ClientNameOfFolder(installFolder);
    // An empty name would name the key of every client.
    if (client.empty()) return;
    // The removal goes on past what cannot be removed: the rest is still taken away.
    (void)handset::RegDeleteKey(handset::HKEY_CURRENT_USER, ClientKeyOf(client));
    // The profile utility's record of the client's last switch, named by the switcher's folder.
    const bool slashed = !installFolder.empty() && installFolder.back() == '\\';
    (void)handset::ForgetAppliedSwitch(slashed ? installFolder : installFolder + "\\");
}

std::vector<std::u16string> RemovalListLines(std::string_view bytes) {
    std::vector<std::u16string> lines;
    std::u16string line;
    for (char16_t unit : handset::DecodeUtf16Le(bytes.substr(std::min<size_t>(2, bytes.size())))) {
        line.push_back(unit);
        if (unit == u'\n') {
            lines.push_back(std::move(line));
            line.clear();
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

bool RemovalListKey(std::u16string line, std::string* key) {
    while (!line.empty() && (line.back() == u'\r' || line.back() == u'\n')) line.pop_back();
    // A line too long for the list's line buffer would otherwise be cut into pieces, each
    // naming some other key (perhaps a parent of many); such a line is skipped whole.
    if (line.empty() || line.size() > kRemovalLineLimit) return false;
    std::string text = handset::Utf16ToUtf8(line);
    size_t start = text.find_first_not_of('\\');
    if (start == std::string::npos) return false;  // never the root itself
    *key = text.substr(start);
    return true;
}

void DeleteKeysOfRemovalList(const std::string& installFolder) {
    for (const std::u16string& line : ReadRemovalList(installFolder + "\\registry.dat")) {
        std::string key;
        if (RemovalListKey(line, &key))
            (void)handset::RegDeleteKey(handset::HKEY_CURRENT_USER, key);
    }
}

bool LastClientRemoved() {
    handset::HKEY clients;
    if (handset::RegOpenKey(handset::HKEY_CURRENT_USER, kClientsKey, &clients) !=
        handset::kErrorSuccess) {
        return false;
    }
    uint32_t count = 0;
    const bool counted = handset::RegQuerySubKeyCount(clients, &count) == handset::kErrorSuccess;
    handset::RegCloseKey(clients);
    return counted && count == 0;
}

void RemoveSharedParts() {
    const SharedPaths paths = GetSharedPaths();
    // The removal goes on past what cannot be removed: the rest is still taken away.
    (void)handset::DeleteFile(paths.shortcut);
    (void)handset::DeleteFile(paths.sharedProgram);
    (void)handset::RemoveFolder(paths.sharedFolder);
    (void)handset::RemoveFolder(paths.programs + "\\Fennwick");
    (void)handset::RegDeleteKey(handset::HKEY_CURRENT_USER, kClientsKey);
}

void RemoveCompanyKeyIfEmpty() {
    handset::HKEY company;
    if (handset::RegOpenKey(handset::HKEY_CURRENT_USER, kCompanyKey, &company) !=
        handset::kErrorSuccess) {
        return;
    }
    uint32_t count = 1;
    (void)handset::RegQuerySubKeyCount(company, &count);  // unread, the key is kept
    handset::RegCloseKey(company);
    if (count == 0) {
        handset::Sleep(0);
        (void)handset::RegDeleteKey(handset::HKEY_CURRENT_USER, kCompanyKey);
    }
}

}  // namespace belltide::setup
