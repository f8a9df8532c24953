// Programs and libraries: own device paths and loading libraries by device path.
#include "platform/kernel/module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/kernel/device.h"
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

}  // namespace

ModuleHandle LoadLibrary(std::string_view devicePath) {
    std::string hostPath;
    if (!MapDevicePath(devicePath, &hostPath)) return nullptr;
    struct stat info;
    if (stat(hostPath.c_str(), &info) != 0) {
        SetLastErrorFromErrno(errno);
        return nullptr;
    }
    // RTLD_LOCAL: each library keeps its own symbols, as a phone's libraries do; the handle
    // is counted, so loading the same path twice needs two FreeLibrary calls.
    ModuleHandle module = dlopen(hostPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        SetLastError(S_ISREG(info.st_mode) ? kErrorInvalidParameter : kErrorAccessDenied);
        return nullptr;
    }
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
    if (module == nullptr || dlclose(module) != 0) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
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
    return HostToDevicePath(map->l_name, devicePath);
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
