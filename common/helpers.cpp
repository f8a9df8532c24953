// Registry and file helpers shared by the deliverables.
#include "common/helpers.h"

#include <string>

#include "platform/kernel/device.h"
#include "platform/kernel/files.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/types.h"

namespace belltide {
namespace {

using handset::HKEY;

constexpr int kWriteAttempts = 5;
constexpr uint32_t kWriteRetryMs = 500;

struct Root {
    std::string_view name;
    HKEY key;
};
constexpr Root kRoots[] = {
    {"HKEY_LOCAL_MACHINE", handset::HKEY_LOCAL_MACHINE},
    {"HKEY_CLASSES_ROOT", handset::HKEY_CLASSES_ROOT},
    {"HKEY_USERS", handset::HKEY_USERS},
    {"HKEY_CURRENT_USER", handset::HKEY_CURRENT_USER},
};

// The whole text before the first backslash must be a root's name: a prefix or an
// extension of one ("HKEY_CURRENT", "HKEY_CURRENT_USERX") names none.
bool FindRoot(std::string_view name, HKEY* key) {
    for (const Root& root : kRoots) {
        if (root.name == name) {
            *key = root.key;
            return true;
        }
    }
    return false;
}

bool WriteOnce(std::string_view path, uint32_t type, const void* data, uint32_t size) {
    size_t valueName = 0;
    const HKEY key = OpenRegistryPath(path, /*create=*/true, &valueName);
    if (key == 0) return false;
    const handset::RegResult result =
        handset::RegSetValue(key, path.substr(valueName), type, data, size);
    handset::RegCloseKey(key);
    handset::SetLastError(result);
    return result == handset::kErrorSuccess;
}

bool IsFolder(std::string_view devicePath) {
    handset::FileAttributes attributes;
    return handset::GetFileAttributes(devicePath, &attributes) && attributes.isFolder;
}

}  // namespace

HKEY OpenRegistryPath(std::string_view path, bool create, size_t* valueNameOffset) {
    const size_t rootEnd = path.find('\\');
    HKEY root = 0;
    if (!FindRoot(path.substr(0, rootEnd), &root) || rootEnd == std::string_view::npos) {
        handset::SetLastError(handset::kErrorFileNotFound);
        return 0;
    }
    const std::string_view rest = path.substr(rootEnd + 1);
    const size_t lastSlash = rest.rfind('\\');
    if (lastSlash == std::string_view::npos) {  // the value belongs to the root key
        if (valueNameOffset) *valueNameOffset = rootEnd + 1;
        return root;
    }
    HKEY key = 0;
    const std::string_view keyPath = rest.substr(0, lastSlash);
    const handset::RegResult result = create ? handset::RegCreateKey(root, keyPath, &key)
                                             : handset::RegOpenKey(root, keyPath, &key);
    if (result != handset::kErrorSuccess) {
        handset::SetLastError(result);
        return 0;
    }
    if (valueNameOffset) *valueNameOffset = rootEnd + 1 + lastSlash + 1;
    return key;
}

bool WriteRegistryValue(std::string_view path, uint32_t type, const void* data, uint32_t size) {
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        if (WriteOnce(path, type, data, size)) return true;
        const uint32_t error = handset::GetLastError();
        handset::Sleep(kWriteRetryMs);
        handset::SetLastError(error);  // the sleep must not hide why the write failed
    }
    return false;
}

bool FileExists(std::string_view devicePath) {
    if (devicePath.empty()) return false;
    handset::FileAttributes attributes;
    return handset::GetFileAttributes(devicePath, &attributes) && !attributes.isFolder;
}

bool CreateFolderTree(std::string_view devicePath) {
    std::string folder(devicePath);
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    // A path the handset refuses creates nothing, not even the parents it names.
    std::string host;
    if (!handset::MapDevicePath(folder, &host)) return false;
    if (handset::CreateFolder(folder) || IsFolder(folder)) return true;
    const size_t cut = folder.rfind('\\');
    if (cut == std::string::npos) return false;
    (void)CreateFolderTree(folder.substr(0, cut));  // its own failure shows in the retry below
    return handset::CreateFolder(folder) || IsFolder(folder);
}

}  // namespace belltide
