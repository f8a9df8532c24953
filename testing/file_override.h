// Root reads and writes every file whatever its mode, so "chmod 000" alone does not make a
// file unreadable in a test that runs as root. These take that power away: for the calling
// thread until the guard goes, or for a child process and every program it starts.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace handset::testing {

namespace detail {

inline bool GetCapabilities(__user_cap_data_struct data[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

inline bool SetCapabilities(__user_cap_data_struct data[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
}

inline constexpr uint32_t kOverrideBits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

}  // namespace detail

// Clears the file-permission override from the thread's effective set and puts it back when
// it goes (it stays permitted, so it can come back).
class WithoutFileOverride {
  public:
    WithoutFileOverride() {
        if (!detail::GetCapabilities(saved_)) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~detail::kOverrideBits;
        dropped_ = detail::SetCapabilities(lowered);
    }
    ~WithoutFileOverride() {
        if (dropped_) detail::SetCapabilities(saved_);
    }
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

  private:
    __user_cap_data_struct saved_[2] = {};
    bool dropped_ = false;
};

// For a forked child before it starts a program: the override leaves the bounding set, so the
// program never has it, root or not.
inline void DropFileOverrideForGood() {
    prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    __user_cap_data_struct data[2];
    if (detail::GetCapabilities(data)) {
        data[0].effective &= ~detail::kOverrideBits;
        data[0].permitted &= ~detail::kOverrideBits;
        data[0].inheritable &= ~detail::kOverrideBits;
        detail::SetCapabilities(data);
    }
}

// Whether a child that dropped the override for good can still read the host file: false
// where the override can be taken away (or the caller is not root anyway).
inline bool ChildCanRead(const std::string& hostPath) {
    pid_t pid = fork();
    if (pid == 0) {
        DropFileOverrideForGood();
        int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
        _exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return true;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the calling thread can open the host file for reading right now.
inline bool CanRead(const std::string& hostPath) {
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Whether the calling thread can open the host file for writing right now.
inline bool CanWrite(const std::string& hostPath) {
    int fd = ::open(hostPath.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace handset::testing
