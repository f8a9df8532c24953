// handset run: the service fires what is due and stops cleanly on SIGTERM and SIGINT.
#include <gtest/gtest.h>

#include "handset/tests/cli_harness.h"
#include "platform/kernel/clock.h"
#include "platform/notify/notify.h"
#include "platform/notify/service.h"

namespace handset::testing {
namespace {

bool BecomesActive(const CreatedHandset& phone, const std::string& name) {
    for (int i = 0; i < 400; ++i) {
        if (phone.Run({"profile"}).out == name + "\n") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A timed notification for the profile utility, one second from the handset's now.
uint32_t ArmSwitch(const CreatedHandset& phone, const char* arguments) {
    setenv("HANDSET_ROOT", phone.root().c_str(), 1);
    NotificationTrigger trigger;
    trigger.type = kTriggerTime;
    trigger.application = "\\Windows\\autoprof.exe";
    trigger.arguments = arguments;
    FileTimeToSystemTime(FILETIME{GetLocalFileTime().ticks + kTicksPerSecond}, &trigger.start);
    uint32_t handle = SetNotification(0, &trigger, nullptr);
    unsetenv("HANDSET_ROOT");
    return handle;
}

// "handset run" (in the foreground, the default) as a child of the test, stopped by a signal.
class ForegroundService {
  public:
    explicit ForegroundService(const CreatedHandset& phone) {
        pid_ = fork();
        if (pid_ == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0), dup2(null, 1);
            std::string program = HandsetProgram(), root = phone.root();
            execl(program.c_str(), program.c_str(), "--root", root.c_str(), "run",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~ForegroundService() {
        if (pid_ > 0) Stop(SIGKILL);
    }
    int Stop(int signal) {
        kill(pid_, signal);
        int status = 0;
        for (int i = 0; i < 2000 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (waitpid(pid_, &status, WNOHANG) == 0 && !WIFEXITED(status) && !WIFSIGNALED(status)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
};

TEST(HandsetRun, ForegroundServiceFiresAndStopsOnEitherSignal) {
    for (int signal : {SIGTERM, SIGINT}) {
        CreatedHandset phone;
        ForegroundService service(phone);
        ASSERT_NE(ArmSwitch(phone, "-s Fired by the service"), 0u);
        EXPECT_TRUE(BecomesActive(phone, "Fired by the service")) << signal;
        EXPECT_EQ(phone.Run({"notifications", "--json"}).out, "[]\n");
        EXPECT_EQ(service.Stop(signal), 0) << "stops cleanly on " << signal;
    }
}

TEST(HandsetRun, BackgroundServiceIsOnePerHandset) {
    CreatedHandset phone;
    RunResult started = phone.Run({"run", "--background"});
    ASSERT_EQ(started.status, 0) << started.err;
    int pid = std::stoi(started.out);
    ASSERT_GT(pid, 0);

    RunResult second = phone.Run({"run", "--background"});
    EXPECT_EQ(second.status, 3);
    EXPECT_NE(second.err.find("already"), std::string::npos) << second.err;
    EXPECT_EQ(phone.Run({"run"}).status, 3);
    EXPECT_EQ(phone.Run({"run", "--foreground", "--background"}).status, 2);

    ASSERT_NE(ArmSwitch(phone, "-s From the background"), 0u);
    EXPECT_TRUE(BecomesActive(phone, "From the background"));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    // The detached service is no child of ours to wait for; its lock tells when it ended.
    setenv("HANDSET_ROOT", phone.root().c_str(), 1);
    bool gone = false;
    for (int i = 0; i < 1000 && !gone; ++i) {
        gone = !IsNotificationServiceRunning();
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    unsetenv("HANDSET_ROOT");
    EXPECT_TRUE(gone);
    if (!gone) kill(pid, SIGKILL);
}

}  // namespace
}  // namespace handset::testing
