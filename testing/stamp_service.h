// Pieces the service's tests and benchmark share: the stamp program installed on a handset,
// the service run as a process of its own, and the stamps read back.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/notify/notify.h"
#include "platform/notify/service.h"
#include "testing/eventually.h"

extern char** environ;

namespace handset::testing {

inline constexpr const char* kStampProgram = "\\Windows\\stamp.exe";

// Copies the stamp program to \Windows\stamp.exe of the handset at `root`.
inline bool InstallStamp(const std::string& root, const std::string& binDir) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(root + "/Windows", error);
    fs::copy_file(binDir + "/notify_stamp", root + "/Windows/stamp.exe",
                  fs::copy_options::overwrite_existing, error);
    fs::permissions(root + "/Windows/stamp.exe", fs::perms::owner_all, fs::perm_options::add,
                    error);
    return !error;
}

struct Stamp {
    uint64_t ticks = 0;  // handset local time at which the program started
    std::string arguments;
};

inline std::vector<Stamp> ReadStamps(const std::string& root) {
    std::vector<Stamp> stamps;
    std::ifstream in(root + "/stamps");
    Stamp stamp;
    while (in >> stamp.ticks) {
        in.get();  // the space
        std::getline(in, stamp.arguments);
        stamps.push_back(stamp);
    }
    return stamps;
}

// Polls the stamp file (a test's own waiting, not the service's) until `count` stamps are
// there or the time is up.
inline bool WaitForStamps(const std::string& root, size_t count, int timeoutMs = 20'000) {
    return Eventually([&] { return ReadStamps(root).size() >= count; },
                      std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(5));
}

inline SYSTEMTIME LocalIn(int64_t milliseconds) {
    FILETIME moment = GetLocalFileTime();
    moment.ticks += milliseconds * static_cast<int64_t>(kTicksPerMillisecond);
    SYSTEMTIME time;
    FileTimeToSystemTime(moment, &time);
    return time;
}

inline uint32_t SetTimed(const char* arguments, const SYSTEMTIME& start) {
    NotificationTrigger trigger;
    trigger.type = kTriggerTime;
    trigger.application = kStampProgram;
    trigger.arguments = arguments;
    trigger.start = start;
    return SetNotification(0, &trigger, nullptr);
}

// The service host program, started as a child of the test.
class ServiceProcess {
  public:
    explicit ServiceProcess(std::string binDir)
        : program_(std::move(binDir) + "/notify_service_host") {}
    ~ServiceProcess() { Stop(); }

    // Starts the service and waits until it holds the handset's service lock.
    bool Start() {
        char* argv[] = {program_.data(), nullptr};
        if (posix_spawn(&pid_, program_.c_str(), nullptr, nullptr, argv, environ) != 0)
            return false;
        return Eventually([&] { return IsNotificationServiceRunning() || Exited(); },
                          std::chrono::seconds(20), std::chrono::milliseconds(2)) &&
               pid_ > 0;
    }
    // Ends it with `signal`; the exit status, or -1 when none ran.
    int Stop(int signal = SIGTERM) {
        if (pid_ <= 0) return -1;
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    bool Exited() {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = 0;
        return true;
    }
    std::string program_;
    pid_t pid_ = 0;
};

}  // namespace handset::testing
