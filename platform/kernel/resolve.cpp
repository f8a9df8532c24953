// Descriptor-based resolution of device paths below the root.
//
// Checking a host path and then opening it by name leaves a gap in which a folder on the way
// can be swapped for a link out of the root. Here every step is taken from the descriptor of
// the folder before it, with O_NOFOLLOW, and a link is read and followed by hand only while it
// stays inside the root; nothing is ever opened by its full host name.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "platform/kernel/device.h"
#include "platform/kernel/types.h"

namespace handset {

namespace {

constexpr int kMaxLinks = 40;  // as the host kernel allows on one lookup

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept : fd_(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.Release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

bool FailWith(uint32_t code) {
    SetLastError(code);
    return false;
}

bool FailErrno(int err) {
    SetLastErrorFromErrno(err);
    return false;
}

bool IsStateFolderName(const std::string& name) {
    static const char kState[] = ".handset";
    if (name.size() != sizeof kState - 1) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kState[i]) return false;
    }
    return true;
}

void SplitLinkTarget(const std::string& target, std::deque<std::string>* pending) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : target) {
        if (c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(part);
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending->push_front(*it);
}

// Where the walk stands: the folders from the root down, each open, so ".." from a link's
// target steps back exactly as far as the walk came and never above the root.
class Walk {
  public:
    Walk(Fd root, std::string canonicalRoot) : canonicalRoot_(std::move(canonicalRoot)) {
        stack_.push_back(std::move(root));
    }

    int top() const { return stack_.back().get(); }
    bool atRoot() const { return stack_.size() == 1; }

    bool Up() {
        if (atRoot()) return FailWith(kErrorAccessDenied);  // a link's ".." above the root
        stack_.pop_back();
        return true;
    }
    void Down(Fd folder) { stack_.push_back(std::move(folder)); }

    // Puts a link's target in front of what is left; an absolute target restarts from the
    // root when it lies below it and is refused otherwise.
    bool FollowLink(const std::string& name, std::deque<std::string>* pending) {
        if (++links_ > kMaxLinks) return FailErrno(ELOOP);
        char buffer[4096];
        ssize_t n = ::readlinkat(top(), name.c_str(), buffer, sizeof buffer);
        if (n < 0) return FailErrno(errno);
        if (n == static_cast<ssize_t>(sizeof buffer)) return FailWith(kErrorBadPathName);
        std::string target(buffer, static_cast<size_t>(n));
        if (!target.empty() && target[0] == '/') {
            std::string inside;
            if (!BelowRoot(target, &inside)) return FailWith(kErrorAccessDenied);
            while (!atRoot()) stack_.pop_back();
            target = inside;
        }
        SplitLinkTarget(target, pending);
        return true;
    }

    Fd TakeTop() {
        Fd out(std::move(stack_.back()));
        stack_.pop_back();
        return out;
    }

  private:
    bool BelowRoot(const std::string& target, std::string* inside) const {
        const std::string& root = canonicalRoot_;
        if (root.empty()) return false;
        if (root == "/") {
            *inside = target;
            return true;
        }
        if (target.compare(0, root.size(), root) != 0) return false;
        if (target.size() == root.size()) return true;
        if (target[root.size()] != '/') return false;
        *inside = target.substr(root.size());
        return true;
    }

    std::string canonicalRoot_;
    std::vector<Fd> stack_;
    int links_ = 0;
};

// One step of the walk into a folder on the way: false (last error set) when it cannot be
// taken; *missing when nothing is there, which callers that create may accept.
bool StepInto(Walk& walk, const std::string& name, std::deque<std::string>* pending,
              bool* missing) {
    if (name == "." || name.empty()) return true;
    if (name == "..") return walk.Up();
    if (walk.atRoot() && IsStateFolderName(name)) return FailWith(kErrorAccessDenied);
    Fd next(::openat(walk.top(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
        if (errno != ENOENT) return FailErrno(errno);
        *missing = true;
        return FailWith(kErrorPathNotFound);
    }
    struct stat st;
    if (fstat(next.get(), &st) != 0) return FailErrno(errno);
    if (S_ISLNK(st.st_mode)) return walk.FollowLink(name, pending);
    if (!S_ISDIR(st.st_mode)) return FailWith(kErrorPathNotFound);
    walk.Down(std::move(next));
    return true;
}

bool OpenRoot(Fd* root, std::string* canonicalRoot) {
    std::string host;
    if (!FindDeviceRoot(&host)) return false;
    *root = Fd(::open(host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root->get() < 0) return FailWith(kErrorPathNotFound);
    *canonicalRoot = CanonicalDeviceRoot(host);
    return true;
}

// The folder holding the last name and that name, the walk having followed every link on
// the way (and the last name's own links when Followed). A last name that is a link and is
// not followed must still lead inside the root (or nowhere yet inside it), unless it is to be
// Replaced.
bool ResolveByWalk(const std::vector<std::string>& parts, LastLink lastLink, Fd* folder,
                   std::string* name, bool* missing) {
    Fd root;
    std::string canonicalRoot;
    if (!OpenRoot(&root, &canonicalRoot)) return false;
    Walk walk(std::move(root), std::move(canonicalRoot));
    std::deque<std::string> pending(parts.begin(), parts.end());
    Fd kept;
    std::string keptName;
    auto finish = [&](Fd at, std::string leaf) {
        if (kept.get() >= 0) {
            *folder = std::move(kept);
            *name = keptName;
        } else {
            *folder = std::move(at);
            *name = std::move(leaf);
        }
        return true;
    };
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (!pending.empty() || part.empty() || part == "." || part == "..") {
            bool stepMissing = false;
            if (!StepInto(walk, part, &pending, &stepMissing)) {
                // A link being checked, not followed, may lead to nothing yet inside.
                if (stepMissing && kept.get() >= 0) return finish(Fd(), std::string());
                *missing = stepMissing;
                return false;
            }
            continue;
        }
        if (walk.atRoot() && IsStateFolderName(part)) return FailWith(kErrorAccessDenied);
        struct stat st;
        bool isLink =
            fstatat(walk.top(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        if (!isLink || (lastLink == LastLink::Replaced && kept.get() < 0)) {
            return finish(walk.TakeTop(), part);
        }
        if (lastLink != LastLink::Followed && kept.get() < 0) {
            kept = Fd(::fcntl(walk.top(), F_DUPFD_CLOEXEC, 0));
            if (kept.get() < 0) return FailErrno(errno);
            keptName = part;
        }
        if (!walk.FollowLink(part, &pending)) return false;
    }
    return finish(walk.TakeTop(), ".");
}

long OpenBeneath(int root, const std::string& relative, int flags, mode_t mode) {
    struct open_how how = {};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_SYMLINKS;
    return ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
}

std::string Joined(const std::vector<std::string>& parts, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (!out.empty()) out += '/';
        out += parts[i];
    }
    return out.empty() ? std::string(".") : out;
}

// The fast way where the kernel has it: a path without any link is opened in one call that
// cannot leave the root. Anything else (a link on the way, an old kernel) takes the walk.
int FastOpen(const std::vector<std::string>& parts, size_t count, int flags, mode_t mode) {
    Fd root;
    std::string canonicalRoot;
    if (!OpenRoot(&root, &canonicalRoot)) {
        errno = EAGAIN;  // the walk finds no root either, and says why
        return -1;
    }
    long fd = OpenBeneath(root.get(), Joined(parts, count), flags | O_CLOEXEC, mode);
    return static_cast<int>(fd);
}

bool FastPathUnusable(int err) {
    return err == ELOOP || err == EXDEV || err == ENOSYS || err == EPERM || err == EINVAL ||
           err == EAGAIN || err == E2BIG;
}

bool SplitDevicePathForOpen(std::string_view devicePath, std::vector<std::string>* parts) {
    if (!SplitDevicePath(devicePath, parts)) return FailWith(kErrorBadPathName);
    return true;
}

}  // namespace

int OpenDeviceFolderOf(std::string_view devicePath, std::string* name, bool* missing,
                       LastLink lastLink) {
    bool ignored = false;
    if (missing == nullptr) missing = &ignored;
    *missing = false;
    std::vector<std::string> parts;
    if (!SplitDevicePathForOpen(devicePath, &parts)) return -1;
    if (!parts.empty()) {
        int fd = FastOpen(parts, parts.size() - 1, O_PATH | O_DIRECTORY, 0);
        if (fd >= 0) {
            struct stat st;
            const std::string& last = parts.back();
            if (lastLink == LastLink::Replaced ||
                fstatat(fd, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
                *name = last;
                return fd;
            }
            ::close(fd);
        }
    }
    Fd folder;
    if (lastLink == LastLink::Followed) lastLink = LastLink::MustLeadInside;
    if (!ResolveByWalk(parts, lastLink, &folder, name, missing)) return -1;
    return folder.Release();
}

int OpenDeviceFile(std::string_view devicePath, int flags, mode_t mode) {
    std::vector<std::string> parts;
    if (!SplitDevicePathForOpen(devicePath, &parts)) return -1;
    int fd = FastOpen(parts, parts.size(), flags | O_NOFOLLOW, mode);
    if (fd >= 0) return fd;
    if (!FastPathUnusable(errno)) return FailErrno(errno), -1;
    for (int attempt = 0; attempt < 8; ++attempt) {
        Fd folder;
        std::string name;
        bool missing = false;
        if (!ResolveByWalk(parts, LastLink::Followed, &folder, &name, &missing)) return -1;
        fd = ::openat(folder.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        // A link swapped in after the walk looked: look again rather than follow it.
        if (errno != ELOOP) return FailErrno(errno), -1;
    }
    return FailWith(kErrorAccessDenied), -1;
}

}  // namespace handset
