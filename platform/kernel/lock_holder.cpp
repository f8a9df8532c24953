#include "platform/kernel/lock_holder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace handset {

int ExclusiveLockHolder(const std::string& hostPath) {
    struct stat file {};
    if (stat(hostPath.c_str(), &file) != 0) return 0;
    char where[64];
    std::snprintf(where, sizeof where, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:10953885 0 EOF"; a waiter is listed under the
    // holder as "1: -> FLOCK ...".
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string number, kind, mode, access, lockedFile;
        int pid = 0;
        if (!(words >> number >> kind)) continue;
        const bool waiter = kind == "->";
        if (waiter && !(words >> kind)) continue;
        if (!(words >> mode >> access >> pid >> lockedFile)) continue;
        if (!waiter && kind == "FLOCK" && access == "WRITE" && lockedFile == where) return pid;
    }
    return 0;
}

}  // namespace handset
