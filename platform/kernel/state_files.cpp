// The state folder's files, opened from a descriptor of the folder one name at a time.
#include "platform/kernel/state_files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/device.h"
#include "platform/kernel/kept_object.h"
#include "platform/kernel/types.h"

namespace handset {

namespace {

constexpr const char kStateFolderName[] = ".handset";

// Plain storage only: a thread-local with a destructor registers it through the loader's
// lock on first use, which a worker of a library being unloaded must never wait for.
thread_local char tFailedName[256];
thread_local bool tFolderFailed = false;  // the last HoldStateFolder on this thread failed

// Remembers which state file a failed open was for (the state folder itself when that was
// what failed); the result passes through.
int Failed(int fd, std::string_view name) {
    if (fd < 0) {
        if (tFolderFailed) name = std::string_view();
        const size_t length = std::min(name.size(), sizeof tFailedName - 1);
        if (length > 0) std::memcpy(tFailedName, name.data(), length);
        tFailedName[length] = '\0';
    }
    return fd;
}

int FailWith(uint32_t code) {
    SetLastError(code);
    return -1;
}

int FailErrno(int err) {
    SetLastErrorFromErrno(err);
    return -1;
}

// The names below the state folder; false for an empty name or one that could climb.
bool SplitStateName(std::string_view name, std::vector<std::string>* parts) {
    parts->clear();
    if (name.find('\0') != std::string_view::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string part(name.substr(start, end - start));
        if (part.empty() || part == "." || part == "..") return false;
        parts->push_back(std::move(part));
        start = end + 1;
    }
    return !parts->empty();
}

// Where the state folder stood when it was opened, to tell whether the descriptor still
// names what the handset's path names (a handset made anew at the same place is another).
struct Held {
    std::string root;
    dev_t device = 0;
    ino_t inode = 0;
    std::shared_ptr<const StateFolderHold> hold;
};

struct StateFolderCache {
    std::mutex mutex;
    Held held;
};

// Kept: exit handlers and a library's unload hooks still write the log and read the clock.
StateFolderCache& TheCache() {
    static StateFolderCache* cache = MakeKeptObject<StateFolderCache>();
    return *cache;
}

// Lets go of the cached descriptor with the program's (or the unloaded library's) statics,
// so a library loaded again and again leaves no descriptor behind; a later call opens anew.
struct ReleaseAtEnd {
    ~ReleaseAtEnd() {
        StateFolderCache& cache = TheCache();
        std::lock_guard<std::mutex> guard(cache.mutex);
        cache.held = Held{};
    }
} gReleaseAtEnd;

int OpenStateFolderOf(const std::string& root, struct stat* info) {
    // The root is the folder the user named, links and all; below it nothing is followed.
    const int rootFd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return FailWith(kErrorPathNotFound);
    int fd = ::openat(rootFd, kStateFolderName, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    ::close(rootFd);
    if (fd < 0) return FailErrno(err);
    if (fstat(fd, info) != 0 || !S_ISDIR(info->st_mode)) {
        const bool link = S_ISLNK(info->st_mode);
        ::close(fd);
        return FailWith(link ? kErrorLinkRefused : kErrorPathNotFound);
    }
    return fd;
}

long OpenBeneath(int folder, const char* name, int flags, mode_t mode) {
    struct open_how how = {};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return ::syscall(SYS_openat2, folder, name, &how, sizeof how);
}

// The last name opened in its folder: never through a link, never waiting on a FIFO.
int OpenLast(int folder, const std::string& name, int flags, mode_t mode) {
    // An O_PATH open takes no other flags (openat2 refuses them).
    const int wanted = (flags & O_PATH) ? (flags | O_NOFOLLOW | O_CLOEXEC)
                                        : (flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    long fd = OpenBeneath(folder, name.c_str(), wanted, mode);
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
        fd = ::openat(folder, name.c_str(), wanted, mode);  // a kernel without openat2
    }
    return static_cast<int>(fd);
}

// A folder on the way, from the one before it; made first when asked to.
int StepInto(int folder, const std::string& name, bool create, mode_t mode) {
    if (create && ::mkdirat(folder, name.c_str(), mode) != 0 && errno != EEXIST) {
        return FailErrno(errno);
    }
    int fd = OpenLast(folder, name, O_PATH, 0);
    if (fd < 0) return FailErrno(errno);
    struct stat info;
    if (fstat(fd, &info) != 0) {
        const int err = errno;
        ::close(fd);
        return FailErrno(err);
    }
    if (!S_ISDIR(info.st_mode)) {
        ::close(fd);
        if (S_ISLNK(info.st_mode)) return FailWith(kErrorLinkRefused);
        return FailWith(S_ISREG(info.st_mode) ? kErrorPathNotFound : kErrorNotPlainFile);
    }
    return fd;
}

// The folder holding the last of parts, every folder on the way walked (and made when
// create). Holds the state folder while it lives, so the descriptor stays valid.
class FolderOf {
  public:
    FolderOf(const std::vector<std::string>& parts, bool create, mode_t mode)
        : hold_(HoldStateFolder()) {
        if (!hold_) return;
        int folder = hold_->fd;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            const int next = StepInto(folder, parts[i], create, mode);
            if (owned_ >= 0) ::close(owned_);
            owned_ = next;
            if (next < 0) return;
            folder = next;
        }
        fd_ = folder;
    }
    ~FolderOf() {
        if (owned_ >= 0) ::close(owned_);
    }
    FolderOf(const FolderOf&) = delete;
    FolderOf& operator=(const FolderOf&) = delete;
    int fd() const { return fd_; }

  private:
    std::shared_ptr<const StateFolderHold> hold_;
    int owned_ = -1;
    int fd_ = -1;
};

// What an open descriptor is, against what was asked for: a folder for O_DIRECTORY, a socket
// for a socket, otherwise a plain file.
enum class Kind { File, Folder, Socket };

int KeepIfKind(int fd, Kind kind, int flags) {
    struct stat info;
    if (fstat(fd, &info) != 0) {
        const int err = errno;
        ::close(fd);
        return FailErrno(err);
    }
    const bool fits = kind == Kind::Folder   ? S_ISDIR(info.st_mode)
                      : kind == Kind::Socket ? S_ISSOCK(info.st_mode)
                                             : S_ISREG(info.st_mode);
    if (!fits) {
        ::close(fd);
        if (S_ISLNK(info.st_mode)) return FailWith(kErrorLinkRefused);
        if (kind == Kind::Folder && S_ISREG(info.st_mode)) return FailWith(kErrorPathNotFound);
        return FailWith(kErrorNotPlainFile);
    }
    if (!(flags & O_PATH)) {
        const int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
            const int err = errno;
            ::close(fd);
            return FailErrno(err);
        }
    }
    return fd;
}

int OpenIn(int folder, const std::string& name, int flags, mode_t mode, Kind kind) {
    const int fd = OpenLast(folder, name, flags, mode);
    if (fd < 0) {
        // A folder opened for writing is no plain file either.
        return errno == EISDIR ? FailWith(kErrorNotPlainFile) : FailErrno(errno);
    }
    return KeepIfKind(fd, kind, flags);
}

int OpenEntry(std::string_view name, int flags, mode_t mode, Kind kind) {
    std::vector<std::string> parts;
    if ((flags & O_DIRECTORY) || !SplitStateName(name, &parts)) {
        return FailWith((flags & O_DIRECTORY) ? kErrorInvalidParameter : kErrorBadPathName);
    }
    const FolderOf folder(parts, false, 0755);
    if (folder.fd() < 0) return -1;
    return OpenIn(folder.fd(), parts.back(), flags, mode, kind);
}

int OpenFolder(std::string_view name, bool create, mode_t mode) {
    if (name.empty()) {
        auto hold = HoldStateFolder();
        if (!hold) return -1;
        const int fd = ::fcntl(hold->fd, F_DUPFD_CLOEXEC, 0);
        return fd < 0 ? FailErrno(errno) : fd;
    }
    std::vector<std::string> parts;
    if (!SplitStateName(name, &parts)) return FailWith(kErrorBadPathName);
    const FolderOf folder(parts, create, mode);
    if (folder.fd() < 0) return -1;
    return StepInto(folder.fd(), parts.back(), create, mode);
}

}  // namespace

StateFolderHold::~StateFolderHold() {
    ::close(fd);
}

std::string StateFolderHold::ByDescriptor() const {
    return "/proc/self/fd/" + std::to_string(fd);
}

std::shared_ptr<const StateFolderHold> HoldStateFolder() {
    std::string root;
    tFolderFailed = true;
    if (!FindDeviceRoot(&root)) return nullptr;
    const std::string hostState = (root == "/" ? std::string() : root) + "/" + kStateFolderName;
    // By name only to tell whether the descriptor held still names the handset's folder.
    struct stat now;
    const bool present = lstat(hostState.c_str(), &now) == 0;
    StateFolderCache& cache = TheCache();
    std::lock_guard<std::mutex> guard(cache.mutex);
    const Held& held = cache.held;
    if (held.hold && held.root == root && present && held.device == now.st_dev &&
        held.inode == now.st_ino) {
        tFolderFailed = false;
        return held.hold;
    }
    struct stat info;
    const int fd = OpenStateFolderOf(root, &info);
    tFolderFailed = fd < 0;
    if (fd < 0) return nullptr;
    Held fresh;
    fresh.root = root;
    fresh.device = info.st_dev;
    fresh.inode = info.st_ino;
    fresh.hold = std::make_shared<const StateFolderHold>(fd);
    cache.held = fresh;
    return fresh.hold;
}

int OpenStateFile(std::string_view name, int flags, mode_t mode) {
    return Failed(OpenEntry(name, flags, mode, Kind::File), name);
}

int OpenStateFileAt(int folder, std::string_view name, int flags, mode_t mode) {
    std::vector<std::string> parts;
    if ((flags & O_DIRECTORY) || !SplitStateName(name, &parts) || parts.size() != 1) {
        return FailWith((flags & O_DIRECTORY) ? kErrorInvalidParameter : kErrorBadPathName);
    }
    return OpenIn(folder, parts[0], flags, mode, Kind::File);
}

int OpenStateFileAt(int folder, std::string_view folderName, std::string_view name, int flags,
                    mode_t mode) {
    return Failed(
        OpenStateFileAt(folder, name, flags, mode),
        folderName.empty() ? std::string(name) : std::string(folderName) + "/" + std::string(name));
}

int OpenStateFolder(std::string_view name, bool create, mode_t mode) {
    return Failed(OpenFolder(name, create, mode), name);
}

int OpenStateSocket(std::string_view name) {
    return Failed(OpenEntry(name, O_PATH, 0, Kind::Socket), name);
}

std::string StateFileOfLastFailure() {
    return StateFileHostPath(tFailedName);
}

std::string DescribeFailure(uint32_t code) {
    std::string words = ErrorText(code);
    if (words == "error") words += " " + std::to_string(code);
    if (code == kErrorLinkRefused || code == kErrorNotPlainFile) {
        return StateFileOfLastFailure() + ": " + words;
    }
    return words;
}

std::string StateFileHostPath(std::string_view name) {
    std::string path;
    if (FindDeviceRoot(&path)) path = (path == "/" ? std::string() : path) + "/";
    path += kStateFolderName;
    if (!name.empty()) path += "/" + std::string(name);
    return path;
}

}  // namespace handset
