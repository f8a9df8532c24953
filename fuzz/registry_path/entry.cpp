// Fuzz entry: the same bytes as a device path and as a registry path.
//
// The device path is mapped on a temporary handset whose root holds symbolic links that lead
// inside it, out of it, nowhere, and round in a loop. Whatever the path, a mapped host path
// must stay below the root once every link on it is resolved.
//
// The registry path is opened (never created: the fuzzer would fill the database) on a
// registry holding a few keys; an opened key must come with a value name that is the text
// after the path's last backslash.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/helpers.h"
#include "fuzz/support/temp_handset.h"
#include "platform/kernel/device.h"
#include "platform/registry/registry.h"

namespace {

namespace fs = std::filesystem;

void MakeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0) std::abort();
}
void MakeLink(const std::string& target, const std::string& link) {
    if (symlink(target.c_str(), link.c_str()) != 0) std::abort();
}

// The handset's tree, made once: links at the root and one folder down.
const std::string& CanonicalRoot() {
    static const std::string canonical = [] {
        const std::string root = belltide_fuzz::UseTempHandset();
        MakeFolder(root + "/Windows");
        MakeFolder(root + "/sub");
        MakeLink("..", root + "/up");                    // the root's parent: outside
        MakeLink("..", root + "/sub/up");                // the root itself: inside
        MakeLink("/", root + "/out");                    // absolute, outside
        MakeLink("sub", root + "/in");                   // relative, inside
        MakeLink(root + "/sub", root + "/Windows/abs");  // absolute, inside
        MakeLink(root + "/missing/x", root + "/dangling");
        MakeLink("loop", root + "/loop");
        MakeLink("../../..", root + "/sub/far");  // outside, from one folder down
        handset::HKEY key = 0;
        if (handset::RegCreateKey(handset::HKEY_CURRENT_USER, "Software\\Fennwick\\Tickwork2\\A",
                                  &key) != handset::kErrorSuccess) {
            std::abort();
        }
        handset::RegCloseKey(key);
        return fs::canonical(root).string();
    }();
    return canonical;
}

bool IsBelow(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

void CheckMapping(std::string_view devicePath) {
    const std::string& root = CanonicalRoot();
    std::string host;
    if (!handset::MapDevicePath(devicePath, &host)) return;
    if (!IsBelow(host, belltide_fuzz::TempHandsetRoot())) std::abort();
    std::error_code error;
    // Links on the part that exists resolved, the rest taken as written.
    const fs::path resolved = fs::weakly_canonical(host, error);
    if (error) return;  // a name too long for the host: nothing can be opened there either
    if (!IsBelow(resolved.string(), root)) std::abort();
}

void CheckRegistryPath(std::string_view path) {
    size_t offset = 0;
    const handset::HKEY key = belltide::OpenRegistryPath(path, /*create=*/false, &offset);
    if (key == 0) return;
    if (offset == 0 || offset > path.size() || path[offset - 1] != '\\' ||
        path.substr(offset).find('\\') != std::string_view::npos) {
        std::abort();
    }
    if (key < handset::HKEY_CLASSES_ROOT || key > handset::HKEY_USERS) handset::RegCloseKey(key);
}

}  // namespace

int FuzzRegistryPath(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CheckMapping(input);
    CheckRegistryPath(input);
    return 0;
}
