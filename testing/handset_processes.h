// The processes of one handset, found through /proc: what the tests wait on to see that a
// program they did not start themselves has ended.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace handset::testing {

inline std::string ReadLink(const std::string& path) {
    char buffer[4096];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Whether the process's environment names the handset at `root`.
inline bool EnvironmentNames(pid_t pid, const std::string& root) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (name) state ppid ...": the name may hold spaces and parentheses itself.
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 4 >= stat.size()) return 0;
    return static_cast<pid_t>(std::strtol(stat.c_str() + nameEnd + 4, nullptr, 10));
}

}  // namespace handset::testing
