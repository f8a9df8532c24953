// The handset's notification service ("handset run", in the foreground) as a child of the test,
// stopped when it goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "testing/command.h"
#include "testing/eventually.h"

namespace handset::testing {

class HandsetService {
  public:
    explicit HandsetService(const std::string& root) {
        pid_ = fork();
        if (pid_ == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0), dup2(null, 1);
            std::string program = HandsetProgram();
            execl(program.c_str(), program.c_str(), "--root", root.c_str(), "run",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~HandsetService() { Stop(); }
    HandsetService(const HandsetService&) = delete;
    HandsetService& operator=(const HandsetService&) = delete;

    pid_t pid() const { return pid_; }
    // Whether it ended by itself; *status its exit status then.
    bool Ended(int* status) {
        if (pid_ <= 0) return false;
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) != pid_) return false;
        pid_ = 0;
        status_ = ExitStatus(raw);
        *status = status_;
        return true;
    }
    // Sends `signal` and waits for the end (SIGKILL once `grace` is over); the exit status, 0
    // after a clean stop.
    int Stop(int signal = SIGTERM, std::chrono::seconds grace = std::chrono::seconds(10)) {
        if (pid_ <= 0) return status_;
        kill(pid_, signal);
        int status = 0;
        if (!Eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, grace)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = 0;
        status_ = ExitStatus(status);
        return status_;
    }

  private:
    pid_t pid_ = 0;
    int status_ = -1;
};

}  // namespace handset::testing
