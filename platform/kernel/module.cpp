// Programs and libraries: own device paths and loading libraries by device path.
#include "platform/kernel/module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/kernel/device.h"
#include "platform/kernel/kept_object.h"
#include "platform/kernel/types.h"

namespace handset {
namespace {

bool ReadProgramFile(std::string* hostPath) {
    std::string buffer(4096, '\0');
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    buffer.resize(static_cast<size_t>(length));
    *hostPath = buffer;
    return true;
}

// The descriptors libraries were loaded from, by handle. The loader names a library by the
// descriptor's path ("/proc/self/fd/N"), so each descriptor stays open while its library is
// loaded: the name keeps naming that file, and no other file can take the number and be taken
// for the loaded one.
// The lock is held across the load and the unload, whose hooks may load other libraries.
struct LoadedFiles {
    std::recursive_mutex mutex;
    std::map<ModuleHandle, std::vector<int>> byHandle;
};

LoadedFiles& TheLoadedFiles() {
    static LoadedFiles* files = MakeKeptObject<LoadedFiles>();  // freed at exit, too
    return *files;
}

constexpr std::string_view kDescriptorPrefix = "/proc/self/fd/";

std::string DescriptorPath(int fd) {
    return std::string(kDescriptorPrefix) + std::to_string(fd);
}

// The descriptor in a loader's name for a library, -1 when it names none.
int DescriptorOfName(std::string_view name) {
    if (!name.starts_with(kDescriptorPrefix)) return -1;
    int fd = 0;
    name.remove_prefix(kDescriptorPrefix.size());
    if (name.empty() || name.size() > 9) return -1;
    for (char c : name) {
        if (c < '0' || c > '9') return -1;
        fd = fd * 10 + (c - '0');
    }
    return fd;
}

// The name the loader keeps for a library, which is the path of the first descriptor it was
// loaded from.
std::string LoaderName(ModuleHandle module) {
    link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
        return std::string();
    }
    return map->l_name;
}

}  // namespace

ModuleHandle LoadLibrary(std::string_view devicePath) {
    // Opened once beneath the root (a FIFO is never waited on) and loaded from that
    // descriptor: the file checked is the file loaded, whatever its name comes to name.
    const int fd = OpenDeviceFile(devicePath, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    return LoadLibraryFromDescriptor(fd);
}

ModuleHandle LoadLibraryFromDescriptor(int fd) {
    if (fd < 0) {
        SetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool folder = S_ISDIR(info.st_mode);
        ::close(fd);
        SetLastError(folder ? kErrorAccessDenied : kErrorNotPlainFile);
        return nullptr;
    }
    LoadedFiles& files = TheLoadedFiles();
    std::lock_guard<std::recursive_mutex> guard(files.mutex);
    // RTLD_LOCAL: each library keeps its own symbols, as a phone's libraries do; the handle
    // is counted, so loading the same file twice needs two FreeLibrary calls.
    ModuleHandle module = dlopen(DescriptorPath(fd).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        ::close(fd);
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    files.byHandle[module].push_back(fd);
    return module;
}

void* GetProcAddress(ModuleHandle module, const char* exportName) {
    if (module == nullptr || exportName == nullptr) {
        SetLastError(module == nullptr ? kErrorInvalidHandle : kErrorInvalidParameter);
        return nullptr;
    }
    dlerror();
    void* address = dlsym(module, exportName);
    if (address == nullptr) SetLastError(kErrorFileNotFound);
    return address;
}

bool FreeLibrary(ModuleHandle module) {
    if (module == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    LoadedFiles& files = TheLoadedFiles();
    std::lock_guard<std::recursive_mutex> guard(files.mutex);
    const std::string name = LoaderName(module);
    if (dlclose(module) != 0) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    auto found = files.byHandle.find(module);
    if (found == files.byHandle.end()) return true;  // loaded by another copy of this code
    std::vector<int>& fds = found->second;
    // Still loaded (another load of it, or a library the loader keeps): the descriptor in its
    // name stays; otherwise every descriptor it was loaded from goes.
    ModuleHandle still = name.empty() ? nullptr : dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (still != nullptr) {
        dlclose(still);
        const int named = DescriptorOfName(name);
        for (auto it = fds.rbegin(); it != fds.rend(); ++it) {
            if (*it != named) {
                ::close(*it);
                fds.erase(std::next(it).base());
                break;
            }
        }
        return true;
    }
    for (int fd : fds) ::close(fd);
    files.byHandle.erase(found);
    return true;
}

bool GetProgramPath(std::string* devicePath) {
    std::string hostPath;
    return ReadProgramFile(&hostPath) && HostToDevicePath(hostPath, devicePath);
}

bool GetModulePathOfAddress(const void* address, std::string* devicePath) {
    Dl_info info;
    void* extra = nullptr;
    if (address == nullptr || dladdr1(address, &info, &extra, RTLD_DL_LINKMAP) == 0) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    const auto* map = static_cast<const link_map*>(extra);
    // The program itself has no name in the loader's list; its file is /proc/self/exe.
    if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0') {
        return GetProgramPath(devicePath);
    }
    const int fd = DescriptorOfName(map->l_name);
    if (fd < 0) return HostToDevicePath(map->l_name, devicePath);
    // Loaded from a descriptor: the file's path is where the descriptor's file is now. A
    // library replaced since (an upgrade renames the new file over it) is the file at its old
    // place, which the kernel marks as deleted.
    char buffer[4096];
    const ssize_t length = readlink(map->l_name, buffer, sizeof buffer - 1);
    struct stat file;
    if (length <= 0 || fstat(fd, &file) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    std::string hostPath(buffer, static_cast<size_t>(length));
    constexpr std::string_view kDeleted = " (deleted)";
    if (file.st_nlink == 0 && std::string_view(hostPath).ends_with(kDeleted)) {
        hostPath.resize(hostPath.size() - kDeleted.size());
    }
    // The kernel's name has no link in it below the root; the file's own name is not looked
    // up again (it may name another file by now), only its folder is mapped.
    const size_t slash = hostPath.find_last_of('/');
    std::string folder;
    if (slash == std::string::npos ||
        !HostToDevicePath(slash == 0 ? std::string("/") : hostPath.substr(0, slash), &folder)) {
        return false;
    }
    *devicePath = (folder == "\\" ? folder : folder + "\\") + hostPath.substr(slash + 1);
    return true;
}

std::string CommandLineFromArgs(int argc, char** argv) {
    if (argc < 2 || argv == nullptr || argv[1] == nullptr) return std::string();
    // Started by the handset there is exactly one argument. Started by hand from a host
    // shell the words arrive split, so they are joined the way they were typed.
    std::string commandLine = argv[1];
    for (int i = 2; i < argc && argv[i] != nullptr; ++i) {
        commandLine += ' ';
        commandLine += argv[i];
    }
    return commandLine;
}

}  // namespace handset
