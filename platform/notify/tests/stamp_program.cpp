// A device program for the service's tests and benchmark: it notes the moment it started
// (handset local time) and the command line it got, one line appended to <root>/stamps.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"
#include "platform/kernel/module.h"

int main(int argc, char** argv) {
    const handset::FILETIME started = handset::GetLocalFileTime();
    std::string root;
    if (!handset::FindDeviceRoot(&root)) return 1;
    const std::string line =
        std::to_string(started.ticks) + " " + handset::CommandLineFromArgs(argc, argv) + "\n";
    const int fd = open((root + "/stamps").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0) return 1;
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    return written ? 0 : 1;
}
