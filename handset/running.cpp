#include "handset/running.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/device.h"
#include "platform/kernel/lock_holder.h"
#include "platform/kernel/state_files.h"
#include "platform/notify/service.h"
#include "platform/screen/screen_client.h"

namespace handset::cli {

namespace {

std::string ProgramOf(int pid) {
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
    if (size <= 0) return std::string();
    const std::string host(target, size_t(size));
    std::string device;
    return HostToDevicePath(host, &device) ? device : host;
}

int ApplicationPid() {
    std::string socket;
    return ScreenSocketPathOfHandset(&socket) ? ScreenServerPid(socket) : 0;
}

std::string StateFile(const char* name) {
    std::string folder;
    return StateFolder(&folder) ? folder + "/" + name : std::string();
}

// ./run writes its own number first into run.pid and holds run.lock while it runs; the lock is
// taken by a helper, so the number comes from the file and is checked against the process.
int RunPid() {
    // Read as every state file is: a FIFO or a link planted at its name is refused.
    const int fd = OpenStateFile("run.pid", O_RDONLY);
    if (fd < 0) return 0;
    char text[32] = {};
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    const int pid = got > 0 ? std::atoi(text) : 0;
    if (pid <= 0) return 0;
    return IsRunStill(pid) ? pid : 0;
}

}  // namespace

bool IsServiceStill(int pid) {
    return pid > 0 && NotificationServicePid() == pid;
}

bool IsApplicationStill(int pid) {
    return pid > 0 && ApplicationPid() == pid;
}

// The script, started as "bash ./run …" or as "/path/run …": one of its first words is run.
std::string RunScriptOf(int pid) {
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string word;
    for (int i = 0; i < 2 && std::getline(cmdline, word, '\0'); ++i) {
        const size_t slash = word.find_last_of('/');
        if ((slash == std::string::npos ? word : word.substr(slash + 1)) == "run") return word;
    }
    return std::string();
}

bool IsRunStill(int pid) {
    return HoldsExclusiveLock(pid, StateFile("run.lock")) && !RunScriptOf(pid).empty();
}

RunningOnHandset FindRunning() {
    RunningOnHandset running;
    running.service.pid = NotificationServicePid();
    running.application.pid = ApplicationPid();
    running.run.pid = RunPid();
    for (RunningProgram* found : {&running.service, &running.application}) {
        if (found->pid != 0) found->program = ProgramOf(found->pid);
    }
    if (running.run.pid != 0) running.run.program = RunScriptOf(running.run.pid);
    return running;
}

}  // namespace handset::cli
