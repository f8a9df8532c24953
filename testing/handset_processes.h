// The processes of one handset, found through /proc: what the tests wait on to see that a
// program they did not start themselves has ended.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace handset::testing {

// The whole of a file under /proc, or what could be read of it: a process that ends while it
// is read makes the read fail (ESRCH), which a stream's buffer iterator would throw out of the
// caller instead of telling it.
inline std::string ReadProcFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

inline std::string ReadLink(const std::string& path) {
    char buffer[4096];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Whether the process's environment names the handset at `root`.
inline bool EnvironmentNames(pid_t pid, const std::string& root) {
    const std::string all = ReadProcFile("/proc/" + std::to_string(pid) + "/environ");
    return all.find(std::string("HANDSET_ROOT=") + root + '\0') != std::string::npos;
}

// The processes of this handset that run a program of `hostPath` (a device program, or a
// program of the build that this handset's environment names).
inline std::vector<pid_t> ProcessesOf(const std::string& hostPath, const std::string& root) {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return pids;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::string exe = ReadLink("/proc/" + std::string(entry->d_name) + "/exe");
        if (exe != hostPath) continue;
        if (hostPath.rfind(root, 0) != 0 && !EnvironmentNames(static_cast<pid_t>(pid), root)) {
            continue;
        }
        pids.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return pids;
}

// The parent of a process; 0 when it is gone.
inline pid_t ParentOf(pid_t pid) {
    const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    // "pid (name) state ppid ...": the name may hold spaces and parentheses itself.
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 4 >= stat.size()) return 0;
    return static_cast<pid_t>(std::strtol(stat.c_str() + nameEnd + 4, nullptr, 10));
}

}  // namespace handset::testing
