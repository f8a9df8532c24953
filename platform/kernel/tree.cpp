/*
 * Works on files and folders through descriptors: a relative path is split into names, each folder
 * is opened from the one above it, and the last name is then removed, moved, opened or listed on
 * the folder reached. OpenFolderBelow does the walking, and OpenParentBelow adds the split into
 * folder and last name. Failures travel through the thread's last error, and kErrorPathNotFound
 * steers control: it lets OpenFolderBelow create a folder and lets the removers count a missing
 * parent as success. Descriptors passed in as int stay open and remain the caller's; a returned
 * FolderHandle owns its own.
 */
#include "platform/kernel/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/kernel/device.h"
#include "platform/kernel/file_support.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/types.h"

namespace handset {

using namespace file_support;

namespace {

// Deeper than any package goes; a walk past it is refused rather than run out of descriptors.
constexpr int kMaxDepth = 64;

bool Refuse() {
    SetLastError(kErrorAccessDenied);
    return false;
}

// A folder entry opened for reading its names, or invalid: a link, or anything that is not
// a folder, is never opened.
FolderHandle OpenChildFolder(int at, const std::string& name) {
    FolderHandle child(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child.ok()) {
        // O_NOFOLLOW on a link gives ELOOP; O_DIRECTORY on a file, ENOTDIR.
        if (errno == ELOOP || errno == ENOTDIR) {
            SetLastError(kErrorAccessDenied);
        } else if (errno == ENOENT) {
            // Callers compare against exactly this code, so a missing folder must keep it;
            // SetLastErrorFromErrno would turn ENOENT into kErrorFileNotFound.
            SetLastError(kErrorPathNotFound);
        } else {
            Fail();
        }
    }
    return child;
}

// Inode numbers are unique only within one file system, so the device has to match too.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Collects all names before returning, so that callers can delete entries without disturbing a
// directory read in progress. On failure the list may hold only part of the names.
bool EntryNames(int folder, std::vector<std::string>* names) {
    names->clear();
    // Opening "." gives a new descriptor with its own read position. The directory stream takes it
    // over and closes it, which leaves the caller's descriptor open and unmoved.
    int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        if (fd >= 0) ::close(fd);
        return Fail();
    }
    // readdir returns null both at the end and on an error; only errno tells them apart, so it
    // must start at zero.
    errno = 0;
    while (struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names->push_back(name);
    }
    // The error is recorded before closedir, which may change errno.
    const bool ok = errno == 0 || Fail();
    ::closedir(dir);
    std::sort(names->begin(), names->end());
    return ok;
}

// Looks at the entry without following a link, deletes anything that is not a folder, and
// otherwise empties the folder through its own descriptor before removing it by name from the
// parent. A failure stops the walk, and what was deleted up to then stays deleted.
bool RemoveTreeAtDepth(int at, const std::string& name, int depth) {
    struct stat st;
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || Fail();
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(at, name.c_str(), 0) == 0 || errno == ENOENT || Fail();
    // The top entry has depth 0, so folders at depths 0 to 63 are walked and one at depth 64 is
    // refused. Each level keeps a descriptor open while its children are removed.
    if (depth >= kMaxDepth) return Refuse();
    FolderHandle folder = OpenChildFolder(at, name);
    if (!folder.ok()) return false;
    struct stat opened;
    // Swapped for another folder between the look and the open: not the one that was seen.
    if (::fstat(folder.get(), &opened) != 0 || !SameFile(st, opened)) return Refuse();
    std::vector<std::string> names;
    if (!EntryNames(folder.get(), &names)) return false;
    for (const std::string& child : names) {
        if (!RemoveTreeAtDepth(folder.get(), child, depth + 1)) return false;
    }
    // A link swapped in at the name meanwhile is no folder: rmdir refuses it, and follows
    // nothing.
    if (::unlinkat(at, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
    return errno == ENOTDIR ? Refuse() : Fail();
}

// The folder holding the last name of `relative` below `at` (created when asked), and that
// name.
FolderHandle OpenParentBelow(int at, std::string_view relative, bool create, std::string* leaf) {
    std::vector<std::string> parts;
    if (!SplitRelativePath(relative, &parts)) {
        SetLastError(kErrorBadPathName);
        return FolderHandle();
    }
    *leaf = parts.back();
    parts.pop_back();
    std::string folder;
    // For "a\b\c" the leaf is "c" and the folder "a/b". A single name leaves the folder empty, and
    // OpenFolderBelow then returns a duplicate of `at`.
    for (const std::string& part : parts) folder += (folder.empty() ? "" : "/") + part;
    return OpenFolderBelow(at, folder, create);
}

}  // namespace

// The old descriptor is closed before the new one is taken over. Without the self-check, assigning
// a handle to itself would close the descriptor it should keep.
FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        Reset();
        fd_ = other.Release();
    }
    return *this;
}

// Setting -1 keeps a later Reset or the destructor from closing the same number again, which by
// then may belong to another open file.
void FolderHandle::Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Both separators count, and empty parts are skipped: "\a\\b/" gives "a" and "b". A path with no
// names at all, such as "" or "\", fails. After a failure `parts` may hold the names found before
// it.
bool SplitRelativePath(std::string_view relative, std::vector<std::string>* parts) {
    parts->clear();
    std::string part;
    auto take = [&]() {
        if (part.empty()) return true;
        if (part == "." || part == "..") return false;
        parts->push_back(part);
        part.clear();
        return true;
    };
    for (char c : relative) {
        if (c == '\0') return false;
        if (c == '\\' || c == '/') {
            if (!take()) return false;
        } else {
            part.push_back(c);
        }
    }
    // The last name has no separator after it, so it is taken here.
    return take() && !parts->empty();
}

FolderHandle OpenFolderBelow(int at, std::string_view relative, bool create) {
    // Starting from a duplicate lets the loop close each folder as it moves on without ever
    // closing the caller's `at`, and makes the result independent of it even when there is nothing
    // to walk.
    FolderHandle folder(::fcntl(at, F_DUPFD_CLOEXEC, 0));
    if (!folder.ok()) {
        Fail();
        return folder;
    }
    std::vector<std::string> parts;
    if (!relative.empty() && relative != "." && !SplitRelativePath(relative, &parts)) {
        SetLastError(kErrorBadPathName);
        return FolderHandle();
    }
    for (const std::string& part : parts) {
        FolderHandle next = OpenChildFolder(folder.get(), part);
        if (!next.ok() && create && GetLastError() == kErrorPathNotFound) {
            // EEXIST means that someone else made the entry in the meantime. That is accepted,
            // because the open below still refuses it if it is not a real folder.
            if (::mkdirat(folder.get(), part.c_str(), 0755) != 0 && errno != EEXIST) {
                Fail();
                return FolderHandle();
            }
            // A folder made for files that must survive a power cut must itself survive it.
            if (!SyncFolder(folder.get())) return FolderHandle();
            next = OpenChildFolder(folder.get(), part);
        }
        if (!next.ok()) return FolderHandle();
        folder = std::move(next);
    }
    return folder;
}

FolderHandle OpenDeviceFolderStrictly(std::string_view devicePath, bool create) {
    std::vector<std::string> parts;
    if (!SplitDevicePath(devicePath, &parts)) {
        SetLastError(kErrorBadPathName);
        return FolderHandle();
    }
    std::string root;
    if (!FindDeviceRoot(&root)) return FolderHandle();
    // The root itself is opened without O_NOFOLLOW; the rule against links starts with the first
    // name below it.
    FolderHandle top(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.ok()) {
        SetLastError(kErrorPathNotFound);
        return top;
    }
    std::string relative;
    for (const std::string& part : parts) relative += (relative.empty() ? "" : "/") + part;
    return OpenFolderBelow(top.get(), relative, create);
}

FolderHandle OpenStateFolderBelow(std::string_view relative, bool create) {
    FolderHandle state(OpenStateFolder());
    if (!state.ok()) return state;
    // The state folder's handle closes on return; the result has a descriptor of its own and stays
    // valid.
    return OpenFolderBelow(state.get(), relative, create);
}

bool RemoveTreeAt(int at, const std::string& name) {
    // Only a single name is accepted: AT_SYMLINK_NOFOLLOW covers just the last part of a path, so
    // with "a/b" a link at "a" would be followed.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        SetLastError(kErrorBadPathName);
        return false;
    }
    return RemoveTreeAtDepth(at, name, 0);
}

bool RemoveFolderTreeAt(int at, const std::string& name) {
    struct stat st;
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || Fail();
    if (!S_ISDIR(st.st_mode)) return Refuse();
    return RemoveTreeAt(at, name);
}

bool RemoveFileBelow(int at, std::string_view relative) {
    std::string leaf;
    FolderHandle folder = OpenParentBelow(at, relative, false, &leaf);
    // If a folder on the way is missing, the file is gone as well, which counts as success.
    if (!folder.ok()) return GetLastError() == kErrorPathNotFound;
    struct stat st;
    if (::fstatat(folder.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || Fail();
    if (S_ISDIR(st.st_mode)) return Refuse();
    return ::unlinkat(folder.get(), leaf.c_str(), 0) == 0 || errno == ENOENT || Fail();
}

bool RemoveEmptyFolderBelow(int at, std::string_view relative) {
    std::string leaf;
    FolderHandle folder = OpenParentBelow(at, relative, false, &leaf);
    if (!folder.ok()) return GetLastError() == kErrorPathNotFound;
    // The kernel checks for emptiness as part of the removal, so an entry added just before makes
    // the call fail instead of being lost.
    return ::unlinkat(folder.get(), leaf.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT || Fail();
}

bool MoveFileBelow(int from, int to, std::string_view relative, bool keepExisting) {
    std::string leaf;
    FolderHandle source = OpenParentBelow(from, relative, false, &leaf);
    if (!source.ok()) return false;
    struct stat st;
    // The source is checked before the target's folders are opened, so a missing source does not
    // leave newly made folders behind.
    if (::fstatat(source.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Fail();
    if (S_ISDIR(st.st_mode)) return Refuse();
    FolderHandle target = OpenParentBelow(to, relative, true, &leaf);
    if (!target.ok()) return false;
    const unsigned flags = keepExisting ? RENAME_NOREPLACE : 0;
    // RENAME_NOREPLACE makes the check for an existing file and the move one step; without the
    // flag the rename replaces a file already there.
    if (::renameat2(source.get(), leaf.c_str(), target.get(), leaf.c_str(), flags) == 0)
        return true;
    return (keepExisting && errno == EEXIST) || Fail();
}

int OpenFileBelow(int at, std::string_view relative) {
    std::string leaf;
    FolderHandle folder = OpenParentBelow(at, relative, false, &leaf);
    if (!folder.ok()) return -1;
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; KeepRegularOnly
    // then decides on the opened descriptor itself.
    const int fd =
        ::openat(folder.get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) {
            SetLastError(kErrorAccessDenied);
        } else {
            Fail();
        }
        return -1;
    }
    if (!KeepRegularOnly(fd)) {
        const uint32_t saved = GetLastError();
        ::close(fd);
        SetLastError(saved);
        return -1;
    }
    return fd;
}

bool FolderNames(int folder, std::vector<std::string>* names) {
    return EntryNames(folder, names);
}

// Uses a stack of open folders instead of recursion, so each waiting folder holds a descriptor. A
// file "b" in folder "a" is listed as "a\b", and links are listed like files and not entered. On
// failure the list may be incomplete.
bool ListFilesBelow(int at, std::vector<std::string>* files) {
    files->clear();
    struct Level {
        FolderHandle folder;
        std::string prefix;
    };
    std::vector<Level> pending;
    pending.push_back({FolderHandle(::fcntl(at, F_DUPFD_CLOEXEC, 0)), ""});
    if (!pending.back().folder.ok()) return Fail();
    while (!pending.empty()) {
        Level level = std::move(pending.back());
        pending.pop_back();
        if (level.prefix.size() > 4096) return Refuse();
        std::vector<std::string> names;
        if (!EntryNames(level.folder.get(), &names)) return false;
        for (const std::string& name : names) {
            struct stat st;
            // An entry that cannot be examined, for example one deleted since the names were read,
            // is left out without failing the listing.
            if (::fstatat(level.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const std::string relative = level.prefix + name;
            if (S_ISDIR(st.st_mode)) {
                FolderHandle child = OpenChildFolder(level.folder.get(), name);
                if (!child.ok()) return false;
                pending.push_back({std::move(child), relative + "\\"});
            } else {
                files->push_back(relative);
            }
        }
    }
    // The stack visits the last folder pushed first, so the order comes from this final sort over
    // whole relative paths.
    std::sort(files->begin(), files->end());
    return true;
}

bool SyncFolder(int folder) {
    return FlushFolder(folder);
}

}  // namespace handset
