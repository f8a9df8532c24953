#include "platform/kernel/state_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/kernel/device.h"
#include "platform/kernel/types.h"

namespace handset {

StateLock::StateLock(std::string_view name) {
    std::string state;
    if (!StateFolder(&state)) return;
    std::string path = state + "/" + std::string(name) + ".lock";
    // O_NOFOLLOW: a link planted at the lock's name must not make us create a file elsewhere.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return;
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        SetLastErrorFromErrno(errno);
        ::close(fd);
        return;
    }
    fd_ = fd;
}

StateLock::~StateLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace handset
