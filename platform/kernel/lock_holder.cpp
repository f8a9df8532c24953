#include "platform/kernel/lock_holder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace handset {

namespace {

// Each descriptor's own lines (/proc/PID/fdinfo/FD) are asked, not /proc/locks: that list is
// read a page at a time, and on a busy machine a lock that goes away between two pages makes
// the reader skip another one; in a pid namespace it also leaves out every lock whose taker
// has ended, as a helper that locked a script's descriptor has.

// The file as a lock line names it: "fe:00:10953885".
bool LockedFileName(const std::string& hostPath, std::string* where) {
    struct stat file {};
    if (stat(hostPath.c_str(), &file) != 0) return false;
    char name[64];
    std::snprintf(name, sizeof name, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    *where = name;
    return true;
}

// A small file of /proc, whole: the kernel makes a descriptor's lines in one go.
std::string ReadProcFile(int folder, const char* name) {
    std::string text;
    const int fd = openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t got;
    while (text.size() < (1u << 20) && (got = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, size_t(got));
    }
    close(fd);
    return text;
}

// The taker of an exclusive flock on `where` among a descriptor's lock lines
// ("lock:\t1: FLOCK  ADVISORY  WRITE 4242 fe:00:10953885 0 EOF"): its number, 0 when it is
// not seen from here, -1 when the descriptor holds no such lock.
int TakerIn(const std::string& text, const std::string& where) {
    static constexpr char kLock[] = "lock:";
    for (size_t at = text.find(kLock); at != std::string::npos; at = text.find(kLock, at)) {
        at += sizeof kLock - 1;
        const size_t end = text.find('\n', at);
        std::istringstream words(text.substr(at, end == std::string::npos ? end : end - at));
        std::string number, kind, mode, access, lockedFile;
        int pid = 0;
        if (words >> number >> kind >> mode >> access >> pid >> lockedFile && kind == "FLOCK" &&
            access == "WRITE" && lockedFile == where) {
            return pid;
        }
    }
    return -1;
}

// The taker of the lock held through one of the process's descriptors, -1 when none holds it.
int TakerThrough(const char* pid, const std::string& where) {
    const std::string path = std::string("/proc/") + pid + "/fdinfo";
    const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return -1;  // ended, or another user's
    DIR* descriptors = fdopendir(folder);
    if (descriptors == nullptr) {
        close(folder);
        return -1;
    }
    int taker = -1;
    while (const dirent* entry = readdir(descriptors)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        taker = TakerIn(ReadProcFile(folder, entry->d_name), where);
        if (taker >= 0) break;
    }
    closedir(descriptors);
    return taker;
}

}  // namespace

int ExclusiveLockHolder(const std::string& hostPath) {
    std::string where;
    if (!LockedFileName(hostPath, &where)) return 0;
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return 0;
    int holder = 0;
    while (const dirent* entry = readdir(processes)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        const int taker = TakerThrough(entry->d_name, where);
        if (taker < 0) continue;
        const int pid = std::atoi(entry->d_name);
        if (taker == pid) {
            holder = pid;
            break;
        }
        if (holder == 0) holder = pid;
    }
    closedir(processes);
    return holder;
}

bool HoldsExclusiveLock(int pid, const std::string& hostPath) {
    std::string where;
    if (pid <= 0 || !LockedFileName(hostPath, &where)) return false;
    return TakerThrough(std::to_string(pid).c_str(), where) >= 0;
}

}  // namespace handset
