// The least a switch can cost: one program started that starts a second and waits for it,
// each making one durable 4 KiB write, as a switch must (the claimed notification's removal,
// the active profile). It uses none of the handset's services.
//   switch_floor first FOLDER    writes FOLDER/claim, starts "switch_floor second FOLDER", waits
//   switch_floor second FOLDER   writes FOLDER/profile, then appends a line to FOLDER/history
// The line comes after the durable write, as the profile utility's history line comes after its
// profile is committed, so whoever watches the history sees both roads end alike.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

extern char** environ;

namespace {

bool DurableWrite(const std::string& path) {
    static char page[4096];
    std::memset(page, 'f', sizeof page);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = pwrite(fd, page, sizeof page, 0) == ssize_t(sizeof page) && fdatasync(fd) == 0;
    close(fd);
    return ok;
}

bool AppendLine(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, "applied\n", 8) == 8;
    close(fd);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string mode = argv[1], folder = argv[2];
    if (mode == "second")
        return DurableWrite(folder + "/profile") && AppendLine(folder + "/history") ? 0 : 1;
    if (mode != "first" || !DurableWrite(folder + "/claim")) return 1;
    char second[] = "second";
    char* words[] = {argv[0], second, argv[2], nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, words, environ) != 0) return 1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
