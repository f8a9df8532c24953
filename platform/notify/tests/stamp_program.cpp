// A device program for the service's tests and benchmark: it notes the moment it started
// (handset local time) and the command line it got, one line appended to <root>/stamps.
//
// A few command lines ask for more, so tests can stand for the programs the phone starts:
//   "pause-ms N REST"  waits N ms first, then goes on as REST says (a program still at work);
//   "once KEY"         notes its line only if no line with the same command line is there yet,
//                      as a program does that applies its work once however often it starts;
//   "crash-once KEY"   the first start with this KEY ends itself by SIGKILL before noting
//                      anything, every later start notes its line as "once" does;
//   "fail WORDS"       says WORDS on its standard error and ends with status 3.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"
#include "platform/kernel/module.h"

namespace {

bool StartsWith(const std::string& text, const char* prefix, std::string* rest) {
    const std::string word = prefix;
    if (text.compare(0, word.size(), word) != 0) return false;
    *rest = text.substr(word.size());
    return true;
}

// Appends the line; with `once`, only when no line holds the same command line, under a lock
// so that two starts at once note it once.
bool Note(const std::string& root, const std::string& line, const std::string& commandLine,
          bool once) {
    const int fd = open((root + "/stamps").c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    if (once) {
        flock(fd, LOCK_EX);
        std::string text;
        char buffer[65536];
        ssize_t got;
        off_t at = 0;
        while ((got = pread(fd, buffer, sizeof buffer, at)) > 0) {
            text.append(buffer, static_cast<size_t>(got));
            at += got;
        }
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start);
            const std::string held = text.substr(start, end - start);
            const size_t space = held.find(' ');
            if (space != std::string::npos && held.substr(space + 1) == commandLine) {
                close(fd);  // also drops the lock
                return true;
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    const handset::FILETIME started = handset::GetLocalFileTime();
    std::string root;
    if (!handset::FindDeviceRoot(&root)) return 1;
    std::string commandLine = handset::CommandLineFromArgs(argc, argv);
    std::string rest;
    if (StartsWith(commandLine, "pause-ms ", &rest)) {
        const size_t space = rest.find(' ');
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(rest.c_str())));
        commandLine = space == std::string::npos ? "" : rest.substr(space + 1);
    }
    if (StartsWith(commandLine, "fail ", &rest)) {
        std::fprintf(stderr, "%s\n", rest.c_str());
        return 3;
    }
    bool once = StartsWith(commandLine, "once ", &rest);
    if (StartsWith(commandLine, "crash-once ", &rest)) {
        const std::string marker =
            root + "/crashed-" + std::to_string(std::hash<std::string>()(rest));
        const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
            raise(SIGKILL);
        }
        once = true;
    }
    const std::string line = std::to_string(started.ticks) + " " + commandLine + "\n";
    return Note(root, line, commandLine, once) ? 0 : 1;
}
