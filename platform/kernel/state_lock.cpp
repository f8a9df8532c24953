#include "platform/kernel/state_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/kernel/state_files.h"
#include "platform/kernel/types.h"

namespace handset {

StateLock::StateLock(std::string_view name) {
    // A link planted at the lock's name must not make us create a file elsewhere, nor a FIFO
    // make us wait: both are refused.
    int fd = OpenStateFile(std::string(name) + ".lock", O_RDWR | O_CREAT);
    if (fd < 0) return;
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
