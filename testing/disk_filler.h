// Filling a file system to its last byte, for the tests of what the programs do on a full disk.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace handset::testing {

// Writes the file at `path` until the file system refuses another byte: big blocks first, then
// ever smaller ones, so that not even a page is left.
inline void FillFileSystem(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string block(65536, 'x');
    for (size_t size = block.size(); size > 0; size /= 2) {
        while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    }
    ::close(fd);
}

}  // namespace handset::testing
