// The package installer. A package is installed under the installer's lock: the setup library
// is kept in "\Windows\AppMgr\<name>.dll", Install_Init runs, the files are copied into
// "\Program Files\<name>", Install_Exit runs, and the record under
// HKEY_LOCAL_MACHINE\Software\Apps\<name> names the folder and every file and folder the
// package shipped. When a step fails, the installation is undone as the phone's installer
// does it: Uninstall_Init, the shipped files removed, Uninstall_Exit, the record gone.
//
// Installing over an installed package upgrades it: the old version's uninstall hooks run
// and its shipped files are set aside, the new version is installed, and the files the
// package never shipped (the user's schedule) stay where they are. A failed upgrade puts the
// old version back.
//
// Every change (installation, upgrade, removal) is first staged and recorded in the
// installer's work folder (package_journal.h), and every step of it can be taken again: the
// next installer run, boot or handset command that finds the record carries the change
// through from the start, so a kill or a power cut anywhere leaves the old version or the
// new one, never a mixture.
#include "handset/package_store.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "common/client_paths.h"
#include "handset/package_journal.h"
#include "handset/package_store_files.h"
#include "platform/kernel/device.h"
#include "platform/kernel/files.h"
#include "platform/kernel/module.h"
#include "platform/kernel/process.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/tree.h"
#include "platform/registry/registry.h"
#include "platform/shell/setup_hooks.h"
#include "platform/shell/shell.h"

namespace handset::cli {

namespace {

namespace fs = std::filesystem;

constexpr char kAppsKey[] = "Software\\Apps";
constexpr char kSetupLibraryName[] = "TickworkSetup.dll";
constexpr char kStagedSetup[] = "new\\TickworkSetup.dll";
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

bool BindHooks(SetupHooks* hooks) {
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

bool LoadSetupHooks(const std::string& devicePath, SetupHooks* hooks) {
    hooks->module = LoadLibrary(devicePath);
    return BindHooks(hooks);
}

// A setup library kept in the work folder, loaded from the very file opened there: its name
// is never looked up a second time.
bool LoadStagedHooks(int work, const std::string& relative, SetupHooks* hooks) {
    const int fd = OpenFileBelow(work, relative);
    if (fd < 0) return false;
    hooks->module = LoadLibraryFromDescriptor(fd);
    return BindHooks(hooks);
}

bool ValidPackageName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("\\/:*?\"<>|") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool ReadRecord(const std::string& name, PackageRecord* record) {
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

// On the disk before it is reported: with it goes every registry write of the hooks before it.
bool WriteRecord(const std::string& name, const PackageRecord& record, const std::string& setup) {
    HKEY key;
    if (RegCreateKey(HKEY_LOCAL_MACHINE, std::string(kAppsKey) + "\\" + name, &key) !=
        kErrorSuccess)
        return false;
    const bool ok = RegWriteString(key, "InstallDir", record.folder) == kErrorSuccess &&
                    RegWriteString(key, "SetupLibrary", setup) == kErrorSuccess &&
                    RegWriteString(key, "Files", JoinNames(record.files)) == kErrorSuccess &&
                    RegWriteString(key, "Folders", JoinNames(record.folders)) == kErrorSuccess &&
                    RegFlushKey(key) == kErrorSuccess;
    RegCloseKey(key);
    return ok;
}

void DeleteRecord(const std::string& name) {
    // A record that cannot be deleted stays listed, as "handset packages" then shows.
    if (RegDeleteKey(HKEY_LOCAL_MACHINE, std::string(kAppsKey) + "\\" + name) == kErrorSuccess) {
        (void)RegFlushKey(HKEY_LOCAL_MACHINE);  // unflushed, a power cut may bring it back
    }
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

std::vector<std::string> AllKeys() {
    std::set<std::string> keys;
    CollectKeys(HKEY_CURRENT_USER, "", &keys);
    CollectKeys(HKEY_LOCAL_MACHINE, "", &keys);
    return {keys.begin(), keys.end()};
}

// The hooks delete the keys they wrote, but not the parents that writing them made on the
// way (HKEY_CURRENT_USER\Software on a new phone): those go when they are new and empty.
void RemoveNewEmptyKeys(const std::vector<std::string>& keysBefore) {
    const std::set<std::string> before(keysBefore.begin(), keysBefore.end());
    const std::vector<std::string> now = AllKeys();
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
        if (empty) (void)RegDeleteKey(root, path);  // an empty key left is only untidy
    }
}

bool DeviceFolderExists(const std::string& devicePath) {
    FileAttributes attributes;
    return GetFileAttributes(devicePath, &attributes) && attributes.isFolder;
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

// A change on its way through, with what its steps need.
struct Change {
    Intent intent;
    FolderHandle works;  // .handset/upgrade
    FolderHandle work;   // .handset/upgrade/<name>
    std::string programs, setupPath;
    std::string forwardMessage, backMessage, note;
};

// The refusal of a client folder that cannot be opened as a real folder from the root.
std::string FolderRefusal(const std::string& folder) {
    return "refusing to change " + folder + ": a folder on the way is a link or no folder (error " +
           std::to_string(GetLastError()) + ")";
}

// The installed version's removal: its hooks, and its shipped files set aside (an upgrade)
// or the whole client folder gone (a removal).
bool TakeOutOld(Change& c) {
    const Intent& in = c.intent;
    const std::string& folder = in.oldRecord.folder;
    SetupHooks old;
    const bool haveHooks = LoadStagedHooks(c.work.get(), kOldSetup, &old);
    if (haveHooks) old.uninstallInit(nullptr, folder.c_str());
    if (in.hasNew) {
        FolderHandle client = OpenDeviceFolderStrictly(folder);
        FolderHandle stash = OpenFolderBelow(c.work.get(), kStashedOld, true);
        if (!client.ok() && GetLastError() != kErrorPathNotFound) {
            c.forwardMessage = FolderRefusal(folder);
            return false;
        }
        if (!stash.ok()) {
            c.forwardMessage = "cannot set the installed files aside (error " +
                               std::to_string(GetLastError()) + ")";
            return false;
        }
        const PackageRecord& shipped = in.oldRecord.listed ? in.oldRecord : in.newRecord;
        if (client.ok()) SetAsideFiles(client.get(), stash.get(), shipped.files, shipped.folders);
    } else {
        FolderHandle programs = OpenDeviceFolderStrictly(c.programs);
        if (!programs.ok() || !RemoveFolderTreeAt(programs.get(), in.name)) {
            c.forwardMessage = "refusing to remove " + folder +
                               ": a folder in it is a link or turned into one (error " +
                               std::to_string(GetLastError()) + "); nothing outside was touched";
            return false;
        }
        SyncFolder(programs.get());
    }
    if (haveHooks) old.uninstallExit(nullptr);
    return true;
}

// The new version: its setup library, Install_Init, its files, Install_Exit, its record.
bool PutInNew(Change& c) {
    const Intent& in = c.intent;
    const std::string& folder = in.newRecord.folder;
    const int setup = OpenFileBelow(c.work.get(), kStagedSetup);
    const bool kept =
        setup >= 0 && CreateFolderTree(kSetupFolder) && ImportOpenFile(setup, c.setupPath);
    const uint32_t error = GetLastError();
    if (setup >= 0) ::close(setup);
    if (!kept) {
        // A package without its setup library is one thing; one that cannot be put in place
        // (a full disk) is another, and says so.
        c.forwardMessage = setup < 0
                               ? std::string("the package has no usable ") + kSetupLibraryName
                               : "cannot put " + std::string(kSetupLibraryName) + " in place as " +
                                     c.setupPath + ": " + DescribeFailure(error) + " (error " +
                                     std::to_string(error) + ")";
        return false;
    }
    SetupHooks hooks;
    if (!LoadSetupHooks(c.setupPath, &hooks)) {
        c.forwardMessage = std::string(kSetupLibraryName) + " lacks the installer hooks";
        return false;
    }
    hooks.installInit(nullptr, 1, 0, folder.c_str());
    FolderHandle staged = OpenFolderBelow(c.work.get(), kStagedNew);
    if (!staged.ok()) {
        c.forwardMessage = "the staged package is gone from the installer's work folder";
        return false;
    }
    if (!PlaceStagedFiles(staged.get(), folder, in.newRecord.files, &c.forwardMessage))
        return false;
    if (hooks.installExit(nullptr, folder.c_str(), 0, 0, 0, 0, 0) == kInstallExitFailed) {
        c.forwardMessage = "the setup library refused the installation";
        return false;
    }
    if (!WriteRecord(in.name, in.newRecord, c.setupPath)) {
        c.forwardMessage = "the package record could not be written";
        return false;
    }
    return true;
}

bool Forward(Change& c) {
    const Intent& in = c.intent;
    if (in.hasOld && !TakeOutOld(c)) return false;
    if (in.hasNew) return PutInNew(c);
    (void)DeleteFile(c.setupPath);  // a setup library left in the work folder is only untidy
    DeleteRecord(in.name);
    return true;
}

// The new version's undo, and the installed one put back in its place.
bool Back(Change& c) {
    const Intent& in = c.intent;
    const std::string& folder = in.newRecord.folder;
    {
        SetupHooks fresh;
        const bool haveHooks = LoadStagedHooks(c.work.get(), kStagedSetup, &fresh);
        if (haveHooks) fresh.uninstallInit(nullptr, folder.c_str());
        FolderHandle client = OpenDeviceFolderStrictly(folder);
        if (client.ok()) {
            DeleteShippedFiles(client.get(), in.newRecord.files, in.newRecord.folders,
                               in.hasOld ? in.oldRecord.files : std::vector<std::string>());
        } else if (GetLastError() != kErrorPathNotFound) {
            c.backMessage = FolderRefusal(folder);
            return false;
        }
        if (!in.hasOld && !in.folderExisted) {
            FolderHandle programs = OpenDeviceFolderStrictly(c.programs);
            if (programs.ok()) RemoveFolderTreeAt(programs.get(), in.name);
        }
        if (haveHooks) fresh.uninstallExit(nullptr);
    }
    if (!in.hasOld) {
        RemoveNewEmptyKeys(in.keysBefore);
        // What is left in the work folder is only untidy.
        (void)DeleteFile(c.setupPath);
        if (!in.setupFolderExisted) (void)RemoveFolder(kSetupFolder);
        DeleteRecord(in.name);
        return true;
    }
    FolderHandle client = OpenDeviceFolderStrictly(folder, /*create=*/true);
    FolderHandle stash = OpenFolderBelow(c.work.get(), kStashedOld, true);
    if (!client.ok() || !stash.ok()) {
        c.backMessage = FolderRefusal(folder);
        return false;
    }
    if (!PutBackFiles(stash.get(), client.get(), &c.backMessage)) return false;
    const int setup = OpenFileBelow(c.work.get(), kOldSetup);
    const bool kept =
        setup >= 0 && CreateFolderTree(kSetupFolder) && ImportOpenFile(setup, c.setupPath);
    if (setup >= 0) ::close(setup);
    SetupHooks old;
    if (!kept || !LoadSetupHooks(c.setupPath, &old)) {
        c.backMessage = "the installed version's setup library cannot be put back";
        return false;
    }
    old.installInit(nullptr, 1, 1, in.oldRecord.folder.c_str());
    if (old.installExit(nullptr, in.oldRecord.folder.c_str(), 0, 0, 0, 0, 0) ==
        kInstallExitFailed) {
        c.backMessage = "the installed version's setup library refused it";
        return false;
    }
    if (!WriteRecord(in.name, in.oldRecord, c.setupPath)) {
        c.backMessage = "its record could not be written";
        return false;
    }
    return true;
}

// The record goes first, on the disk, and only then the staged files it relies on.
void Finish(Change& c) {
    RemoveIntent(c.work.get());
    c.work.Reset();
    RemoveTreeAt(c.works.get(), c.intent.name);
}

enum class Outcome { Done, TakenBack, Kept };

// Carries the change through from where its record says it stands: forward, else back, else
// it is kept for a person to look at.
Outcome Run(Change& c) {
    Intent& in = c.intent;
    if (in.direction == Direction::Forward) {
        if (Forward(c)) {
            if (in.hasOld && in.hasNew) c.note = Rearm(in.newRecord.folder);
            Finish(c);
            return Outcome::Done;
        }
        in.direction = in.hasNew ? Direction::Back : Direction::Kept;
        WriteIntent(c.work.get(), in);
    }
    if (in.direction == Direction::Back) {
        if (Back(c)) {
            if (in.hasOld) Rearm(in.oldRecord.folder);
            Finish(c);
            return Outcome::TakenBack;
        }
        in.direction = Direction::Kept;
        WriteIntent(c.work.get(), in);
    }
    return Outcome::Kept;
}

std::string WorkFolderShown(const std::string& name) {
    std::string state;
    StateFolder(&state);
    return state + "/" + kWorkFolders + "/" + name;
}

// A change whose record was found, taken up again: what became of it, in words.
std::string Resume(Change& c) {
    const Intent& in = c.intent;
    const char* what = !in.hasOld ? "installation" : in.hasNew ? "upgrade" : "removal";
    switch (Run(c)) {
        case Outcome::Done:
            return std::string("finished the interrupted ") + what + " of " + in.name +
                   (c.note.empty() ? "" : " (" + c.note + ")");
        case Outcome::TakenBack:
            return std::string("took back the interrupted ") + what + " of " + in.name + " (" +
                   c.forwardMessage + ")";
        case Outcome::Kept:
            break;
    }
    return std::string("the interrupted ") + what + " of " + in.name + " could not be finished (" +
           c.forwardMessage + (c.backMessage.empty() ? "" : "; " + c.backMessage) +
           "); its files are kept in " + WorkFolderShown(in.name);
}

bool PreparePaths(Change& c, const std::string& name) {
    (void)GetSpecialFolderPath(kFolderPrograms, &c.programs);  // a folder the shell names
    c.setupPath = SetupLibraryPath(name);
    return true;
}

// Under the installer's lock: every change a killed installer left is carried through.
std::vector<std::string> ResumeLocked() {
    std::vector<std::string> notes;
    FolderHandle works = OpenStateFolderBelow(kWorkFolders);
    std::vector<std::string> names;
    if (!works.ok() || !FolderNames(works.get(), &names)) return notes;
    for (const std::string& name : names) {
        Change c;
        c.works = FolderHandle(::fcntl(works.get(), F_DUPFD_CLOEXEC, 0));
        c.work = OpenFolderBelow(works.get(), name);
        if (!c.work.ok() || !ReadIntent(c.work.get(), &c.intent) || c.intent.name != name ||
            !ValidPackageName(name)) {
            // Staged files of a change that never began, or the leftovers of one that ended.
            c.work.Reset();
            RemoveTreeAt(works.get(), name);
            continue;
        }
        if (c.intent.direction == Direction::Kept) continue;
        PreparePaths(c, name);
        // A record names the one folder the installer makes for the package, or it is none
        // of the installer's (and changes nothing).
        const std::string folder = c.programs + "\\" + name;
        if ((c.intent.hasOld && c.intent.oldRecord.folder != folder) ||
            (c.intent.hasNew && c.intent.newRecord.folder != folder)) {
            c.work.Reset();
            RemoveTreeAt(works.get(), name);
            notes.push_back("removed " + WorkFolderShown(name) +
                            ": its record names a folder the installer never makes");
            continue;
        }
        notes.push_back(Resume(c));
    }
    return notes;
}

std::string JoinNotes(const std::vector<std::string>& notes, const std::string& more) {
    std::string joined;
    for (const std::string& note : notes) joined += (joined.empty() ? "" : "; ") + note;
    if (!more.empty()) joined += (joined.empty() ? "" : "; ") + more;
    return joined;
}

// The work folder of a new change, emptied of anything an earlier one kept, with the new
// version's files and the installed version's setup library staged in it, on the disk.
bool Stage(Change& c, const std::string& hostPackage, std::string* message) {
    const std::string& name = c.intent.name;
    c.works = OpenStateFolderBelow(kWorkFolders, /*create=*/true);
    if (!c.works.ok() || !RemoveTreeAt(c.works.get(), name) ||
        !(c.work = OpenFolderBelow(c.works.get(), name, true)).ok()) {
        *message = "cannot make the installer's work folder " + WorkFolderShown(name) + " (error " +
                   std::to_string(GetLastError()) + ")";
        return false;
    }
    if (c.intent.hasNew) {
        FolderHandle staged = OpenFolderBelow(c.work.get(), kStagedNew, true);
        if (!staged.ok() ||
            !StagePackageFiles(hostPackage, staged.get(), c.intent.newRecord.files, message)) {
            if (message->empty()) *message = "cannot stage the package";
            return false;
        }
    }
    if (c.intent.hasOld) {
        const int setup = OpenDeviceFile(c.setupPath, O_RDONLY | O_NONBLOCK);
        if (setup >= 0) {
            const bool copied = CopyOpenFileInto(setup, c.work.get(), kOldSetup);
            ::close(setup);
            if (!copied) {
                *message = "cannot keep the installed setup library (error " +
                           std::to_string(GetLastError()) + ")";
                return false;
            }
        }
    }
    if (!WriteIntent(c.work.get(), c.intent)) {
        *message = "cannot record the change in " + WorkFolderShown(name) + " (error " +
                   std::to_string(GetLastError()) + ")";
        return false;
    }
    return true;
}

void Abandon(Change& c) {
    c.work.Reset();
    if (c.works.ok()) RemoveTreeAt(c.works.get(), c.intent.name);
}

bool ShipsSetupLibrary(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        if (file == kSetupLibraryName) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> FinishInterruptedChanges() {
    FolderHandle works = OpenStateFolderBelow(kWorkFolders);
    std::vector<std::string> names;
    if (!works.ok() || !FolderNames(works.get(), &names) || names.empty()) return {};
    // An installer at work holds the lock: what is in the work folder is its own.
    PackageLock lock(/*wait=*/false);
    if (!lock.held()) return {};
    return ResumeLocked();
}

PackageResult InstallPackage(const std::string& hostPackageFolder) {
    PackageResult result;
    result.name = fs::path(hostPackageFolder).filename().string();
    if (!ValidPackageName(result.name))
        return Failure(result, "not a package name: " + result.name);
    PackageLock lock;
    if (!lock.held()) return Failure(result, LockFailure());
    const std::vector<std::string> resumed = ResumeLocked();
    Change c;
    Intent& in = c.intent;
    in.name = result.name;
    in.hasNew = true;
    in.newRecord.listed = true;
    std::string message;
    if (!ListPackage(hostPackageFolder, &in.newRecord.files, &in.newRecord.folders, &message)) {
        return Failure(result, message);
    }
    if (!ShipsSetupLibrary(in.newRecord.files))
        return Failure(result, std::string("the package has no usable ") + kSetupLibraryName);
    PreparePaths(c, result.name);
    in.newRecord.folder = result.folder = c.programs + "\\" + result.name;
    std::string host;
    if (!MapDevicePath(result.folder, &host) || !MapDevicePath(c.setupPath, &host)) {
        return Failure(result, "no handset to install on");
    }
    in.hasOld = ReadRecord(result.name, &in.oldRecord);
    if (in.hasOld) {
        const std::string refusal = RemovalRefusal(result.name, in.oldRecord.folder, c.programs);
        if (!refusal.empty()) return Failure(result, "cannot upgrade: " + refusal);
    } else {
        in.folderExisted = DeviceFolderExists(result.folder);
        in.setupFolderExisted = DeviceFolderExists(kSetupFolder);
        in.keysBefore = AllKeys();
    }
    if (!Stage(c, hostPackageFolder, &message)) {
        Abandon(c);
        return Failure(result, message);
    }
    result.upgraded = in.hasOld;
    switch (Run(c)) {
        case Outcome::Done:
            result.ok = true;
            result.note = JoinNotes(resumed, c.note);
            return result;
        case Outcome::TakenBack:
            if (in.hasOld) {
                return Failure(result, "the upgrade failed (" + c.forwardMessage +
                                           "); the installed version was put back");
            }
            return Failure(result, c.forwardMessage + "; the installation was undone");
        case Outcome::Kept:
            break;
    }
    return Failure(result, std::string(in.hasOld ? "the upgrade" : "the installation") +
                               " failed (" + c.forwardMessage + ") and could not be taken back (" +
                               c.backMessage + "); its files are kept in " +
                               WorkFolderShown(result.name));
}

PackageResult UninstallPackage(const std::string& name) {
    PackageResult result;
    result.name = name;
    PackageLock lock;
    if (!lock.held()) return Failure(result, LockFailure());
    const std::vector<std::string> resumed = ResumeLocked();
    Change c;
    Intent& in = c.intent;
    in.name = name;
    in.hasOld = true;
    if (!ValidPackageName(name) || !ReadRecord(name, &in.oldRecord))
        return Failure(result, name + " is not installed");
    result.folder = in.oldRecord.folder;
    PreparePaths(c, name);
    const std::string refusal = RemovalRefusal(name, in.oldRecord.folder, c.programs);
    if (!refusal.empty()) return Failure(result, refusal);
    std::string host, message;
    if (!MapDevicePath(in.oldRecord.folder, &host))
        return Failure(result, "no handset to remove " + name + " from");
    if (!Stage(c, "", &message)) {
        Abandon(c);
        return Failure(result, message);
    }
    if (Run(c) != Outcome::Done) {
        return Failure(result, c.forwardMessage + "; the removal is kept in " +
                                   WorkFolderShown(name) + " for the next uninstall");
    }
    result.ok = true;
    result.note = JoinNotes(resumed, "");
    return result;
}

std::vector<InstalledPackage> ListPackages() {
    std::vector<InstalledPackage> packages;
    HKEY apps;
    if (RegOpenKey(HKEY_LOCAL_MACHINE, kAppsKey, &apps) != kErrorSuccess) return packages;
    std::string name;
    for (uint32_t i = 0; RegEnumKey(apps, i, &name) == kErrorSuccess; ++i) {
        PackageRecord record;
        if (ReadRecord(name, &record)) packages.push_back({name, record.folder});
    }
    RegCloseKey(apps);
    return packages;
}

}  // namespace handset::cli
