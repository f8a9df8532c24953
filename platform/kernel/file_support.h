// What the file services share: descriptors of folders with a name in them, plain files
// only, exclusive temporaries, whole writes. Inside the kernel only.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/kernel/device.h"
#include "platform/kernel/types.h"

namespace handset::file_support {

inline bool Fail() {
    SetLastErrorFromErrno(errno);
    return false;
}

// A folder descriptor with the name of an entry in it, closed on leaving.
struct Entry {
    int folder = -1;
    std::string name;
    Entry() = default;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() {
        if (folder >= 0) ::close(folder);
    }
    [[nodiscard]] bool Resolve(std::string_view devicePath,
                               LastLink lastLink = LastLink::MustLeadInside) {
        folder = OpenDeviceFolderOf(devicePath, &name, nullptr, lastLink);
        return folder >= 0;
    }
};

// Only plain files are handed out: opening a FIFO, socket or device would wait for a peer or
// read without end, so it is opened without waiting and refused at once.
[[nodiscard]] inline bool KeepRegularOnly(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return Fail();
    if (S_ISREG(st.st_mode)) {
        int flags = ::fcntl(fd, F_GETFL);
        return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    }
    SetLastError(kErrorAccessDenied);
    return false;
}

// A name beside the target no other writer picks: process, a counter and random bits. Never
// "*.tmp", which the phone's programs claim for their own unique files.
inline std::string TemporaryName(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    unsigned long long noise = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%d-%u-%llx.new", static_cast<int>(getpid()),
                  counter.fetch_add(1), noise & 0xFFFFFFFFull);
    std::string name = target.size() > 120 ? target.substr(0, 120) : target;
    return name + suffix;
}

// The process that made a temporary of the target ("<target>.<pid>-..."), 0 for any other name.
inline pid_t TemporaryOwner(const std::string& name, const std::string& target) {
    const std::string prefix = (target.size() > 120 ? target.substr(0, 120) : target) + ".";
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".new") != 0) {
        return 0;
    }
    long pid = 0;
    size_t i = prefix.size();
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < (1L << 30); ++i) {
        pid = pid * 10 + (name[i] - '0');
    }
    return i < name.size() && name[i] == '-' ? static_cast<pid_t>(pid) : 0;
}

// What a writer killed mid-write left beside the target: a process that has ended writes no
// more, so its temporary can go (one of a live process, this one's included, stays).
inline void RemoveStaleTemporaries(int folder, const std::string& target) {
    int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        if (fd >= 0) ::close(fd);
        return;
    }
    while (struct dirent* entry = ::readdir(dir)) {
        const pid_t owner = TemporaryOwner(entry->d_name, target);
        if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH) {
            ::unlinkat(folder, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

// Creates the temporary file exclusively, never through a link planted at its name.
inline int CreateTemporary(int folder, const std::string& target, mode_t mode, std::string* name) {
    RemoveStaleTemporaries(folder, target);
    for (int attempt = 0; attempt < 64; ++attempt) {
        *name = TemporaryName(target);
        int fd = ::openat(folder, name->c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

[[nodiscard]] inline bool IsOpenHandle(int fd) {
    if (fd >= 0) return true;
    SetLastError(kErrorInvalidHandle);
    return false;
}

[[nodiscard]] inline bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail();
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Every fsync the file services make goes through here, so that FileSyncCount sees it.
inline std::atomic<uint64_t> gFileSyncs{0};

[[nodiscard]] inline int SyncDescriptor(int fd) {
    gFileSyncs.fetch_add(1, std::memory_order_relaxed);
    return ::fsync(fd);
}

// A folder's names put on the disk; a file system that cannot sync a folder (EINVAL) keeps
// them without being asked.
[[nodiscard]] inline bool FlushFolder(int folder) {
    int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail();
    bool ok = SyncDescriptor(fd) == 0 || errno == EINVAL || Fail();
    ::close(fd);
    return ok;
}

}  // namespace handset::file_support
