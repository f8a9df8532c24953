// The package installer. A package is installed in one go under the installer's lock:
// the setup library is kept in "\Windows\AppMgr\<name>.dll", Install_Init runs, the files are
// copied into "\Program Files\<name>", Install_Exit runs, and the record under
// HKEY_LOCAL_MACHINE\Software\Apps\<name> names the folder and every file and folder the
// package shipped. When a step fails, the installation is undone as the phone's installer
// does it: Uninstall_Init, the shipped files removed, Uninstall_Exit, the record gone.
//
// Installing over an installed package upgrades it: the old version's uninstall hooks run
// and its shipped files are set aside, the new version is installed, and the files the
// package never shipped (the user's schedule) stay where they are. A failed upgrade puts the
// old version back.
#include "handset/package_store.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "common/client_paths.h"
#include "handset/package_store_files.h"
#include "platform/kernel/device.h"
#include "platform/kernel/files.h"
#include "platform/kernel/module.h"
#include "platform/kernel/process.h"
#include "platform/registry/registry.h"
#include "platform/shell/setup_hooks.h"
#include "platform/shell/shell.h"

namespace handset::cli {

namespace {

namespace fs = std::filesystem;

constexpr char kAppsKey[] = "Software\\Apps";
constexpr char kSetupLibraryName[] = "TickworkSetup.dll";
constexpr char kSetupFolder[] = "\\Windows\\AppMgr";
constexpr uint32_t kSwitcherWaitMs = 30000;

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
    hooks->installInit =
        reinterpret_cast<InstallInitHook>(GetProcAddress(hooks->module, kInstallInitName));
    hooks->installExit =
        reinterpret_cast<InstallExitHook>(GetProcAddress(hooks->module, kInstallExitName));
    hooks->uninstallInit =
        reinterpret_cast<UninstallInitHook>(GetProcAddress(hooks->module, kUninstallInitName));
    hooks->uninstallExit =
        reinterpret_cast<UninstallExitHook>(GetProcAddress(hooks->module, kUninstallExitName));
    return hooks->installInit && hooks->installExit && hooks->uninstallInit && hooks->uninstallExit;
}

bool ValidPackageName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("\\/:*?\"<>|") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

struct Record {
    std::string folder;
    std::vector<std::string> files, folders;
    bool listed = false;  // records of older installers name no files
};

bool ReadRecord(const std::string& name, Record* record) {
    HKEY key;
    if (RegOpenKey(HKEY_LOCAL_MACHINE, std::string(kAppsKey) + "\\" + name, &key) != kErrorSuccess)
        return false;
    const bool ok = RegReadString(key, "InstallDir", &record->folder) == kErrorSuccess;
    std::string files, folders;
    record->listed = RegReadString(key, "Files", &files) == kErrorSuccess;
    RegReadString(key, "Folders", &folders);
    record->files = SplitNames(files);
    record->folders = SplitNames(folders);
    RegCloseKey(key);
    return ok;
}

bool WriteRecord(const std::string& name, const Record& record, const std::string& setup) {
    HKEY key;
    if (RegCreateKey(HKEY_LOCAL_MACHINE, std::string(kAppsKey) + "\\" + name, &key) !=
        kErrorSuccess)
        return false;
    const bool ok = RegWriteString(key, "InstallDir", record.folder) == kErrorSuccess &&
                    RegWriteString(key, "SetupLibrary", setup) == kErrorSuccess &&
                    RegWriteString(key, "Files", JoinNames(record.files)) == kErrorSuccess &&
                    RegWriteString(key, "Folders", JoinNames(record.folders)) == kErrorSuccess;
    RegCloseKey(key);
    return ok;
}

void DeleteRecord(const std::string& name) {
    RegDeleteKey(HKEY_LOCAL_MACHINE, std::string(kAppsKey) + "\\" + name);
}

std::string SetupLibraryPath(const std::string& name) {
    return std::string(kSetupFolder) + "\\" + name + ".dll";
}

PackageResult Failure(PackageResult result, std::string message) {
    result.ok = false;
    result.message = std::move(message);
    return result;
}

// Every key below the roots the hooks write to, as "root|path".
void CollectKeys(HKEY root, const std::string& path, std::set<std::string>* keys) {
    HKEY key;
    if (RegOpenKey(root, path, &key) != kErrorSuccess) return;
    std::vector<std::string> children;
    std::string name;
    for (uint32_t i = 0; RegEnumKey(key, i, &name) == kErrorSuccess; ++i) children.push_back(name);
    RegCloseKey(key);
    for (const std::string& child : children) {
        const std::string below = path.empty() ? child : path + "\\" + child;
        keys->insert(std::to_string(root) + "|" + below);
        CollectKeys(root, below, keys);
    }
}

std::set<std::string> AllKeys() {
    std::set<std::string> keys;
    CollectKeys(HKEY_CURRENT_USER, "", &keys);
    CollectKeys(HKEY_LOCAL_MACHINE, "", &keys);
    return keys;
}

// The hooks delete the keys they wrote, but not the parents that writing them made on the
// way (HKEY_CURRENT_USER\Software on a new phone): those go when they are new and empty.
void RemoveNewEmptyKeys(const std::set<std::string>& before) {
    const std::set<std::string> now = AllKeys();
    for (auto entry = now.rbegin(); entry != now.rend(); ++entry) {
        if (before.count(*entry)) continue;
        const size_t bar = entry->find('|');
        const HKEY root = static_cast<HKEY>(std::stoul(entry->substr(0, bar)));
        const std::string path = entry->substr(bar + 1);
        HKEY key;
        if (RegOpenKey(root, path, &key) != kErrorSuccess) continue;
        uint32_t subkeys = 1;
        std::string value;
        uint32_t type = 0;
        std::vector<uint8_t> data;
        const bool empty = RegQuerySubKeyCount(key, &subkeys) == kErrorSuccess && subkeys == 0 &&
                           RegEnumValue(key, 0, &value, &type, &data) != kErrorSuccess;
        RegCloseKey(key);
        if (empty) RegDeleteKey(root, path);
    }
}

// One version of a package going onto the handset.
struct Attempt {
    std::string name, hostPackage;
    Record record;  // the new version's folder and files
    std::string hostFolder, setupPath, hostSetup, hostSetupFolder;
    bool folderExisted = false, setupFolderExisted = false;
    std::set<std::string> keysBefore;
};

void RemoveIfEmpty(const std::string& host) {
    std::error_code ec;
    if (fs::is_directory(host, ec) && fs::is_empty(host, ec)) fs::remove(host, ec);
}

// The phone's undo of a failed installation: the hooks take back what they did, the
// installer what it copied.
void Undo(SetupHooks& hooks, const Attempt& attempt) {
    hooks.uninstallInit(nullptr, attempt.record.folder.c_str());
    TakeOutFiles(attempt.hostFolder, attempt.record.files, attempt.record.folders, "");
    std::error_code ec;
    if (!attempt.folderExisted) fs::remove_all(attempt.hostFolder, ec);
    hooks.uninstallExit(nullptr);
    RemoveNewEmptyKeys(attempt.keysBefore);
}

void RemoveSetupCopy(const Attempt& attempt) {
    std::error_code ec;
    fs::remove(attempt.hostSetup, ec);
    if (!attempt.setupFolderExisted) RemoveIfEmpty(attempt.hostSetupFolder);
}

// Install_Init, copy, Install_Exit, record; everything undone when one of them fails.
bool InstallVersion(Attempt& attempt, std::string* message) {
    attempt.keysBefore = AllKeys();
    // Through the device-path service, as every write on the handset's behalf.
    const std::string setupFolder = attempt.setupPath.substr(0, attempt.setupPath.rfind('\\'));
    if (!CreateFolderTree(setupFolder) ||
        !ImportHostFile((fs::path(attempt.hostPackage) / kSetupLibraryName).string(),
                        attempt.setupPath)) {
        RemoveSetupCopy(attempt);
        *message = std::string("the package has no usable ") + kSetupLibraryName;
        return false;
    }
    {
        SetupHooks hooks;
        if (!LoadSetupHooks(attempt.setupPath, &hooks)) {
            *message = std::string(kSetupLibraryName) + " lacks the installer hooks";
        } else {
            hooks.installInit(nullptr, 1, 0, attempt.record.folder.c_str());
            if (!CopyPackageFiles(attempt.hostPackage, attempt.record.folder, attempt.record.files,
                                  message)) {
                Undo(hooks, attempt);
            } else if (hooks.installExit(nullptr, attempt.record.folder.c_str(), 0, 0, 0, 0, 0) ==
                       kInstallExitFailed) {
                *message = "the setup library refused the installation; it was undone";
                Undo(hooks, attempt);
            } else if (!WriteRecord(attempt.name, attempt.record, attempt.setupPath)) {
                *message = "the package record could not be written; the installation was undone";
                Undo(hooks, attempt);
                DeleteRecord(attempt.name);
            } else {
                return true;
            }
        }
    }
    RemoveSetupCopy(attempt);
    return false;
}

// The uninstall hooks take away the client's notifications; the boot program's way of arming
// again (the switcher with an empty command line) gives them back at once, for a client
// recorded where the boot program finds its clients.
std::string Rearm(const std::string& folder) {
    HKEY key;
    const std::string client = belltide::ClientNameOfFolder(folder);
    if (RegOpenKey(HKEY_CURRENT_USER, belltide::ClientKeyOf(client), &key) != kErrorSuccess) {
        return "";
    }
    RegCloseKey(key);
    const std::string switcher = belltide::SwitcherPathOfFolder(folder);
    ProcessInfo process;
    int status = 0;
    if (!CreateProcess(switcher, "", &process, true))
        return "cannot start " + switcher + "; the next boot arms it";
    if (!WaitForProcess(process, kSwitcherWaitMs, &status)) return switcher + " is still arming";
    return status == 0 ? "" : switcher + " ended with status " + std::to_string(status);
}

// Sets the installed version aside (its hooks' removal run, its shipped files moved to the
// stash), installs the new one, and puts the old one back if that fails.
PackageResult Upgrade(PackageResult result, Attempt& attempt, const Record& installed,
                      const std::string& stash) {
    std::error_code ec;
    fs::remove_all(stash, ec);
    fs::create_directories(stash, ec);
    const std::vector<std::string>& oldFiles =
        installed.listed ? installed.files : attempt.record.files;
    const std::vector<std::string>& oldFolders =
        installed.listed ? installed.folders : attempt.record.folders;
    {
        SetupHooks old;
        const bool haveHooks = LoadSetupHooks(attempt.setupPath, &old);
        if (haveHooks) old.uninstallInit(nullptr, installed.folder.c_str());
        TakeOutFiles(attempt.hostFolder, oldFiles, oldFolders, stash + "/files");
        if (haveHooks) old.uninstallExit(nullptr);
    }
    fs::rename(attempt.hostSetup, stash + "/setup.dll", ec);
    attempt.folderExisted = true;
    attempt.setupFolderExisted = true;
    std::string message;
    if (InstallVersion(attempt, &message)) {
        fs::remove_all(stash, ec);
        result.ok = true;
        result.upgraded = true;
        result.note = Rearm(attempt.record.folder);
        return result;
    }
    std::string restored;
    bool back = PutBackFiles(stash + "/files", attempt.hostFolder, &restored);
    fs::rename(stash + "/setup.dll", attempt.hostSetup, ec);
    SetupHooks old;
    if (back && !ec && LoadSetupHooks(attempt.setupPath, &old)) {
        old.installInit(nullptr, 1, 1, installed.folder.c_str());
        back = old.installExit(nullptr, installed.folder.c_str(), 0, 0, 0, 0, 0) !=
                   kInstallExitFailed &&
               WriteRecord(attempt.name, installed, attempt.setupPath);
    }
    if (back) {
        fs::remove_all(stash, ec);
        Rearm(installed.folder);
        return Failure(result,
                       "the upgrade failed (" + message + "); the installed version was put back");
    }
    return Failure(result, "the upgrade failed (" + message +
                               ") and the installed version could not be put back (" + restored +
                               "); its files are kept in " + stash);
}

}  // namespace

PackageResult InstallPackage(const std::string& hostPackageFolder) {
    PackageResult result;
    result.name = fs::path(hostPackageFolder).filename().string();
    if (!ValidPackageName(result.name))
        return Failure(result, "not a package name: " + result.name);
    PackageLock lock;
    if (!lock.held()) return Failure(result, LockFailure());
    Attempt attempt;
    attempt.name = result.name;
    attempt.hostPackage = hostPackageFolder;
    std::string message;
    if (!ListPackage(hostPackageFolder, &attempt.record.files, &attempt.record.folders, &message)) {
        return Failure(result, message);
    }
    std::string programs, state;
    GetSpecialFolderPath(kFolderPrograms, &programs);
    attempt.record.folder = result.folder = programs + "\\" + result.name;
    attempt.setupPath = SetupLibraryPath(result.name);
    if (!MapDevicePath(result.folder, &attempt.hostFolder) ||
        !MapDevicePath(attempt.setupPath, &attempt.hostSetup) || !StateFolder(&state)) {
        return Failure(result, "no handset to install on");
    }
    attempt.hostSetupFolder = fs::path(attempt.hostSetup).parent_path().string();
    Record installed;
    if (ReadRecord(result.name, &installed)) {
        const std::string refusal = RemovalRefusal(result.name, installed.folder, programs);
        if (!refusal.empty()) return Failure(result, "cannot upgrade: " + refusal);
        return Upgrade(result, attempt, installed, state + "/upgrade/" + result.name);
    }
    std::error_code ec;
    attempt.folderExisted = fs::exists(attempt.hostFolder, ec);
    attempt.setupFolderExisted = fs::exists(attempt.hostSetupFolder, ec);
    if (!InstallVersion(attempt, &message)) return Failure(result, message);
    result.ok = true;
    return result;
}

PackageResult UninstallPackage(const std::string& name) {
    PackageResult result;
    result.name = name;
    PackageLock lock;
    if (!lock.held()) return Failure(result, LockFailure());
    Record record;
    if (!ValidPackageName(name) || !ReadRecord(name, &record))
        return Failure(result, name + " is not installed");
    result.folder = record.folder;
    std::string programs, hostFolder;
    GetSpecialFolderPath(kFolderPrograms, &programs);
    const std::string refusal = RemovalRefusal(name, record.folder, programs);
    if (!refusal.empty()) return Failure(result, refusal);
    if (!MapDevicePath(record.folder, &hostFolder))
        return Failure(result, "no handset to remove " + name + " from");
    const std::string setupPath = SetupLibraryPath(name);
    {
        SetupHooks hooks;
        const bool haveHooks = LoadSetupHooks(setupPath, &hooks);
        if (haveHooks) hooks.uninstallInit(nullptr, record.folder.c_str());
        std::error_code ec;
        fs::remove_all(hostFolder, ec);
        if (haveHooks) hooks.uninstallExit(nullptr);
    }
    DeleteFile(setupPath);
    DeleteRecord(name);
    result.ok = true;
    return result;
}

std::vector<InstalledPackage> ListPackages() {
    std::vector<InstalledPackage> packages;
    HKEY apps;
    if (RegOpenKey(HKEY_LOCAL_MACHINE, kAppsKey, &apps) != kErrorSuccess) return packages;
    std::string name;
    for (uint32_t i = 0; RegEnumKey(apps, i, &name) == kErrorSuccess; ++i) {
        Record record;
        if (ReadRecord(name, &record)) packages.push_back({name, record.folder});
    }
    RegCloseKey(apps);
    return packages;
}

}  // namespace handset::cli
