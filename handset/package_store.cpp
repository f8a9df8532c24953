#include "handset/package_store.h"

#include <filesystem>
#include <system_error>

#include "TickworkSetup/setup_hooks.h"
#include "platform/kernel/device.h"
#include "platform/kernel/files.h"
#include "platform/kernel/module.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"

namespace handset::cli {

namespace {

namespace fs = std::filesystem;

constexpr char kAppsKey[] = "Software\\Apps";
constexpr char kSetupLibraryName[] = "TickworkSetup.dll";
constexpr char kSetupFolder[] = "\\Windows\\AppMgr";

struct SetupHooks {
    ModuleHandle module = nullptr;
    InstallInitHook installInit = nullptr;
    InstallExitHook installExit = nullptr;
    UninstallInitHook uninstallInit = nullptr;
    UninstallExitHook uninstallExit = nullptr;

    ~SetupHooks() {
        if (module != nullptr) FreeLibrary(module);
    }
};

bool LoadSetupHooks(const std::string& devicePath, SetupHooks* hooks) {
    hooks->module = LoadLibrary(devicePath);
    if (hooks->module == nullptr) return false;
    hooks->installInit = reinterpret_cast<InstallInitHook>(GetProcAddress(hooks->module, "Install_Init"));
    hooks->installExit = reinterpret_cast<InstallExitHook>(GetProcAddress(hooks->module, "Install_Exit"));
    hooks->uninstallInit = reinterpret_cast<UninstallInitHook>(GetProcAddress(hooks->module, "Uninstall_Init"));
    hooks->uninstallExit = reinterpret_cast<UninstallExitHook>(GetProcAddress(hooks->module, "Uninstall_Exit"));
    return hooks->installInit && hooks->installExit && hooks->uninstallInit && hooks->uninstallExit;
}

bool ValidPackageName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("\\/:*?\"<>|") == std::string::npos && name.find('\0') == std::string::npos;
}

bool HostOf(const std::string& devicePath, std::string* host) { return MapDevicePath(devicePath, host); }

// Copies the package's regular files and folders; links are not followed out of the package.
// Every write goes through the device-path service, so nothing already on the handset (a
// link planted where a package file goes) can lead a copy out of the root.
bool CopyPackage(const fs::path& from, const std::string& toDevice, std::string* message) {
    if (!CreateFolderTree(toDevice)) {
        *message = "cannot create " + toDevice + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from, ec)) {
        std::string target = toDevice;
        for (const fs::path& part : fs::relative(entry.path(), from)) target += "\\" + part.string();
        if (entry.is_symlink()) continue;
        bool ok = true;
        if (entry.is_directory()) {
            ok = CreateFolderTree(target);
        } else if (entry.is_regular_file()) {
            ok = ImportHostFile(entry.path().string(), target);
        }
        if (!ok) {
            *message = "cannot copy " + entry.path().string() + " to " + target + " (error " +
                       std::to_string(GetLastError()) + ")";
            return false;
        }
    }
    if (ec) *message = "cannot read the package: " + ec.message();
    return !ec;
}

bool ReadPackageRecord(const std::string& name, InstalledPackage* package) {
    HKEY key;
    if (RegOpenKey(HKEY_LOCAL_MACHINE, std::string(kAppsKey) + "\\" + name, &key) != kErrorSuccess) return false;
    package->name = name;
    const bool ok = RegReadString(key, "InstallDir", &package->folder) == kErrorSuccess;
    RegCloseKey(key);
    return ok;
}

bool WritePackageRecord(const std::string& name, const std::string& folder, const std::string& setup) {
    HKEY key;
    if (RegCreateKey(HKEY_LOCAL_MACHINE, std::string(kAppsKey) + "\\" + name, &key) != kErrorSuccess) return false;
    const bool ok = RegWriteString(key, "InstallDir", folder) == kErrorSuccess &&
                    RegWriteString(key, "SetupLibrary", setup) == kErrorSuccess;
    RegCloseKey(key);
    return ok;
}

void RemoveHostTree(const std::string& devicePath) {
    std::string host;
    std::error_code ec;
    if (HostOf(devicePath, &host)) fs::remove_all(host, ec);
}

std::string SetupLibraryPath(const std::string& name) { return std::string(kSetupFolder) + "\\" + name + ".dll"; }

PackageResult Failure(PackageResult result, std::string message) {
    result.ok = false;
    result.message = std::move(message);
    return result;
}

}  // namespace

PackageResult InstallPackage(const std::string& hostPackageFolder) {
    PackageResult result;
    const fs::path package(hostPackageFolder);
    result.name = package.filename().string();
    if (!ValidPackageName(result.name)) return Failure(result, "not a package name: " + result.name);
    InstalledPackage existing;
    if (ReadPackageRecord(result.name, &existing)) {
        return Failure(result, result.name + " is installed already; uninstall it first");
    }
    std::string programs;
    GetSpecialFolderPath(kFolderPrograms, &programs);
    result.folder = programs + "\\" + result.name;
    std::string hostFolder, hostSetup;
    const std::string setupPath = SetupLibraryPath(result.name);
    if (!HostOf(result.folder, &hostFolder) || !HostOf(setupPath, &hostSetup)) {
        return Failure(result, "no handset to install on");
    }
    std::error_code ec;
    if (!CreateFolderTree(kSetupFolder) ||
        !ImportHostFile((package / kSetupLibraryName).string(), setupPath)) {
        return Failure(result, std::string("the package has no usable ") + kSetupLibraryName);
    }

    SetupHooks hooks;
    if (!LoadSetupHooks(setupPath, &hooks)) {
        fs::remove(hostSetup, ec);
        return Failure(result, std::string(kSetupLibraryName) + " lacks the installer hooks");
    }
    hooks.installInit(nullptr, 1, 0, result.folder.c_str());
    std::string message;
    if (!CopyPackage(package, result.folder, &message)) {
        RemoveHostTree(result.folder);
        fs::remove(hostSetup, ec);
        return Failure(result, message);
    }
    if (hooks.installExit(nullptr, result.folder.c_str(), 0, 0, 0, 0, 0) == kInstallExitFailed) {
        RemoveHostTree(result.folder);
        fs::remove(hostSetup, ec);
        return Failure(result, "the setup library refused the installation; the package was removed again");
    }
    if (!WritePackageRecord(result.name, result.folder, setupPath)) {
        return Failure(result, "installed, but the package record could not be written");
    }
    result.ok = true;
    return result;
}

PackageResult UninstallPackage(const std::string& name) {
    PackageResult result;
    result.name = name;
    InstalledPackage package;
    if (!ValidPackageName(name) || !ReadPackageRecord(name, &package)) {
        return Failure(result, name + " is not installed");
    }
    result.folder = package.folder;
    const std::string setupPath = SetupLibraryPath(name);
    {
        SetupHooks hooks;
        const bool haveHooks = LoadSetupHooks(setupPath, &hooks);
        if (haveHooks) hooks.uninstallInit(nullptr, package.folder.c_str());
        RemoveHostTree(package.folder);
        if (haveHooks) hooks.uninstallExit(nullptr);
    }
    DeleteFile(setupPath);
    RegDeleteKey(HKEY_LOCAL_MACHINE, std::string(kAppsKey) + "\\" + name);
    result.ok = true;
    return result;
}

std::vector<InstalledPackage> ListPackages() {
    std::vector<InstalledPackage> packages;
    HKEY apps;
    if (RegOpenKey(HKEY_LOCAL_MACHINE, kAppsKey, &apps) != kErrorSuccess) return packages;
    std::string name;
    for (uint32_t i = 0; RegEnumKey(apps, i, &name) == kErrorSuccess; ++i) {
        InstalledPackage package;
        if (ReadPackageRecord(name, &package)) packages.push_back(package);
    }
    RegCloseKey(apps);
    return packages;
}

}  // namespace handset::cli
