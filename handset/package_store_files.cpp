/*
 * Moves a package's files between the host folder, the installer's work folder and the phone, and
 * decides which names and folders the installer may touch. A package is listed, staged in the work
 * folder and placed from there; an upgrade first moves the installed files into a stash, from
 * which a failed one takes them back. File and folder names travel as paths relative to the
 * package with backslashes between parts, also in the registry record, where they are joined into
 * one string. The lock that makes installers take turns is held on an open file.
 */
#include "handset/package_store_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/kernel/device.h"
#include "platform/kernel/files.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/tree.h"
#include "platform/kernel/types.h"

namespace handset::cli {

namespace {

// A failure's words and its number, for the installer's messages.
std::string Cause(uint32_t error) {
    return DescribeFailure(error) + " (error " + std::to_string(error) + ")";
}

namespace fs = std::filesystem;

constexpr char kLockName[] = "packages.lock";

// Undoes the joining in DeviceRelative, so that a listed name finds its host file again:
// "Data\a.txt" becomes "Data/a.txt".
std::string HostRelative(std::string relative) {
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return relative;
}

// A name the phone's file system can hold: no separator, wildcard, reserved or control
// character, and not "." or "..".
bool DeviceFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        // The loop variable is unsigned so that the bytes of a UTF-8 name, 0x80 and up, do not
        // count as negative and fall below 0x20. Refusing '|' here is also what lets JoinNames use
        // it as a separator.
        if (c < 0x20 || c == 0x7F ||
            std::string_view("\\/:*?\"<>|").find(char(c)) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Checks the path part by part and joins the parts with backslashes. One bad part, or a path
// without parts, gives false; after a bad part `out` may hold the beginning of the name.
bool DeviceRelative(const fs::path& relative, std::string* out) {
    out->clear();
    for (const fs::path& part : relative) {
        if (!DeviceFileName(part.string())) return false;
        *out += (out->empty() ? "" : "\\") + part.string();
    }
    return !out->empty();
}

bool IsLink(const std::string& host) {
    struct stat st {};
    return lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Every folder that holds one of the files (relative to `at`), synced once each.
void SyncFoldersOf(int at, const std::vector<std::string>& files) {
    std::set<std::string> folders;
    for (const std::string& file : files) {
        const size_t slash = file.rfind('\\');
        // A file without a backslash stands for `at` itself, written as "". The set makes ten
        // files in one folder cost one sync.
        folders.insert(slash == std::string::npos ? "" : file.substr(0, slash));
    }
    for (const std::string& folder : folders) {
        FolderHandle held = OpenFolderBelow(at, folder);
        if (held.ok()) SyncFolder(held.get());
    }
}

// Relies on the sorted order ListPackage gives: a parent sorts before what is below it, so walking
// backwards meets "Data\Old" before "Data", which may be empty only by then.
void RemoveEmptyFolders(int client, const std::vector<std::string>& folders) {
    // Deepest first, and only what is empty: a folder holding the user's files stays.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
        RemoveEmptyFolderBelow(client, *folder);
}

}  // namespace

bool ListPackage(const std::string& hostPackage, std::vector<std::string>* files,
                 std::vector<std::string>* folders, std::string* message) {
    files->clear();
    folders->clear();
    std::error_code ec;
    const fs::path root(hostPackage);
    // An error while opening or advancing ends the loop and is reported after it, so a partly read
    // package is not taken for a whole one.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // Links are not followed out of the package, nor taken along.
        if (it->is_symlink(ec)) continue;
        std::string relative;
        if (!DeviceRelative(fs::relative(it->path(), root, ec), &relative)) {
            *message = "the package holds a name no phone file can have: " + it->path().string();
            return false;
        }
        // What is neither a folder nor a regular file, such as a socket or a pipe, goes into
        // neither list.
        if (it->is_directory(ec)) {
            folders->push_back(relative);
        } else if (it->is_regular_file(ec)) {
            files->push_back(relative);
        }
    }
    if (ec) {
        *message = "cannot read the package " + hostPackage + ": " + ec.message();
        return false;
    }
    std::sort(folders->begin(), folders->end());
    std::sort(files->begin(), files->end());
    return true;
}

bool StagePackageFiles(const std::string& hostPackage, int staged,
                       const std::vector<std::string>& files, std::string* message) {
    for (const std::string& file : files) {
        const fs::path from = fs::path(hostPackage) / HostRelative(file);
        const size_t slash = file.rfind('\\');
        FolderHandle folder =
            OpenFolderBelow(staged, slash == std::string::npos ? "" : file.substr(0, slash), true);
        // Without O_NONBLOCK, a pipe that took the file's place since the listing would hang the
        // open until somebody wrote to it.
        const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const bool ok =
            folder.ok() && in >= 0 &&
            CopyOpenFileInto(in, folder.get(),
                             slash == std::string::npos ? file : file.substr(slash + 1));
        // A failed open reports through errno alone. The copy was skipped in that case, so errno
        // still belongs to the open and can be carried over for the message.
        if (in < 0) SetLastErrorFromErrno(errno);
        const uint32_t error = GetLastError();
        if (in >= 0) ::close(in);
        if (!ok) {
            *message = "cannot copy " + from.string() +
                       " into the installer's work folder: " + Cause(error);
            return false;
        }
    }
    return true;
}

// Every write goes through the device-path service, so nothing already on the handset (a link
// planted where a package file goes, or on the way to it) can lead a copy out of the root.
bool PlaceStagedFiles(int staged, const std::string& deviceFolder,
                      const std::vector<std::string>& files, std::string* message) {
    for (const std::string& file : files) {
        const std::string to = deviceFolder + "\\" + file;
        // For "\Program Files\Demo" and "Data\a.txt" this is "\Program Files\Demo\Data". The
        // backslash added above means there is one to find, even for a file at the top of the
        // package.
        const std::string toFolder = to.substr(0, to.rfind('\\'));
        const int in = OpenFileBelow(staged, file);
        const bool ok = in >= 0 && CreateFolderTree(toFolder) && ImportOpenFile(in, to);
        const uint32_t error = GetLastError();
        if (in >= 0) ::close(in);
        if (!ok) {
            *message = "cannot copy " + file + " to " + to + ": " + Cause(error);
            return false;
        }
    }
    return true;
}

// An interrupted upgrade runs this again from the start. By then the client folder may hold the
// new version's file under a name whose old file is already in the stash, hence keepExisting: the
// stashed one is what a failed upgrade has to bring back.
void SetAsideFiles(int client, int stash, const std::vector<std::string>& files,
                   const std::vector<std::string>& folders) {
    std::vector<std::string> moved;
    for (const std::string& file : files) {
        if (MoveFileBelow(client, stash, file, /*keepExisting=*/true)) moved.push_back(file);
    }
    // On the disk in the stash before anything can put the client folder's loss of them there.
    SyncFoldersOf(stash, moved);
    RemoveEmptyFolders(client, folders);
}

// `keep` names the installed version's files when an upgrade is undone. If both versions ship
// "a.exe", the one in the client folder may still be the old file, not yet set aside, so it stays;
// PutBackFiles then moves any stashed one over it.
void DeleteShippedFiles(int client, const std::vector<std::string>& files,
                        const std::vector<std::string>& folders,
                        const std::vector<std::string>& keep) {
    const std::set<std::string> kept(keep.begin(), keep.end());
    for (const std::string& file : files) {
        if (!kept.count(file)) RemoveFileBelow(client, file);
    }
    RemoveEmptyFolders(client, folders);
}

// Goes by what the stash holds, not by the record, so a run after an interruption moves just the
// files that are still there.
bool PutBackFiles(int stash, int client, std::string* message) {
    std::vector<std::string> stashed;
    if (!ListFilesBelow(stash, &stashed)) {
        *message = "cannot read the set-aside files: " + Cause(GetLastError());
        return false;
    }
    for (const std::string& file : stashed) {
        if (!MoveFileBelow(stash, client, file, /*keepExisting=*/false)) {
            *message = "cannot put back " + file + ": " + Cause(GetLastError());
            return false;
        }
    }
    // The caller deletes the work folder, stash included, after a successful return, so the files'
    // new places are synced first.
    SyncFoldersOf(client, stashed);
    return true;
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : "|") + name;
    return joined;
}

// Reverses JoinNames, dropping unusable names and keeping the order of the rest:
// "a.exe|..\b|Data\c.txt" gives "a.exe" and "Data\c.txt". An empty string gives no names.
std::vector<std::string> SplitNames(const std::string& joined) {
    std::vector<std::string> names;
    size_t begin = 0;
    while (begin < joined.size()) {
        size_t end = joined.find('|', begin);
        if (end == std::string::npos) end = joined.size();
        std::string name = joined.substr(begin, end - begin);
        // A record edited by hand never leads the removal out of the client folder.
        bool usable = !name.empty();
        size_t part = 0;
        // The comparison includes the end of the name so that a trailing backslash is caught: in
        // "Data\", five characters long, `part` becomes 5, the part there is empty and the name is
        // refused.
        while (usable && part <= name.size()) {
            size_t next = std::min(name.find('\\', part), name.size());
            usable = DeviceFileName(name.substr(part, next - part));
            part = next + 1;
        }
        if (usable) names.push_back(name);
        begin = end + 1;
    }
    return names;
}

// An empty result means the removal may go on. The comparison is exact, so a recorded folder that
// differs from the expected one even in letter case is refused.
std::string RemovalRefusal(const std::string& name, const std::string& folder,
                           const std::string& programs) {
    const std::string expected = programs + "\\" + name;
    const std::string shown = folder.empty() ? "\"\" (no folder)" : folder;
    if (folder != expected) {
        return "refusing to remove " + shown + ": the installer puts " + name + " into " +
               expected + " and removes nothing else; nothing was removed";
    }
    std::string root;
    if (!FindDeviceRoot(&root)) return "no handset to remove " + name + " from";
    // The root itself, then every folder on the way, each must be a real folder.
    std::string host = root;
    // Dropping the first character turns "\Program Files" into a host folder name; `programs` is
    // taken as a single folder directly below the root.
    for (const std::string& part : {programs.substr(1), name}) {
        host += "/" + part;
        if (IsLink(host)) {
            return "refusing to remove " + folder + ": " + host + " is a link; nothing was removed";
        }
    }
    struct stat st {};
    // A folder that no longer exists is no reason to refuse, so the record of a package whose
    // files are gone can still be removed.
    if (lstat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        return "refusing to remove " + folder + ": it is not a folder; nothing was removed";
    }
    return "";
}

// With `wait` false, a lock held elsewhere fails at once and leaves fd_ at -1; otherwise the call
// blocks until its turn. A signal during the wait only repeats the attempt.
PackageLock::PackageLock(bool wait) {
    fd_ = OpenStateFile(kLockName, O_RDWR | O_CREAT);
    if (fd_ < 0) return;
    while (flock(fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            // Saved before the close, which may change errno; LockFailure reads it later and so
            // has to be called before anything else sets the last error.
            SetLastErrorFromErrno(errno);
            close(fd_);
            fd_ = -1;
            return;
        }
    }
}

std::string LockFailure() {
    return "cannot take the installer's lock " + StateFileHostPath(kLockName) + ": " +
           ErrorText(GetLastError());
}

// The lock belongs to the open file, so closing it lets the next installer in. The kernel closes
// it as well when the process is killed, so no stale lock is left behind.
PackageLock::~PackageLock() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace handset::cli
