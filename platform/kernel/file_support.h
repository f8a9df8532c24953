// What the file services share: descriptors of folders with a name in them, plain files
// only, exclusive temporaries, whole writes. Inside the kernel only.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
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
    bool Resolve(std::string_view devicePath, LastLink lastLink = LastLink::MustLeadInside) {
        folder = OpenDeviceFolderOf(devicePath, &name, nullptr, lastLink);
        return folder >= 0;
    }
};

// Only plain files are handed out: opening a FIFO, socket or device would wait for a peer or
// read without end, so it is opened without waiting and refused at once.
inline bool KeepRegularOnly(int fd) {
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

// Creates the temporary file exclusively, never through a link planted at its name.
inline int CreateTemporary(int folder, const std::string& target, mode_t mode, std::string* name) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        *name = TemporaryName(target);
        int fd = ::openat(folder, name->c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

inline bool IsOpenHandle(int fd) {
    if (fd >= 0) return true;
    SetLastError(kErrorInvalidHandle);
    return false;
}

inline bool WriteAll(int fd, const void* data, size_t size) {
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

inline bool FlushFolder(int folder) {
    int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail();
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

}  // namespace handset::file_support
