// handset run: the service fires what is due and stops cleanly on SIGTERM and SIGINT.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "handset/tests/cli_harness.h"
#include "platform/kernel/clock.h"
#include "platform/notify/notify.h"
#include "platform/notify/service.h"
#include "testing/handset_service.h"

namespace handset::testing {
namespace {

// A timed notification for the profile utility, one second from the handset's now.
uint32_t ArmSwitch(const InstalledHandset& phone, const char* arguments) {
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

TEST(HandsetRun, ForegroundServiceFiresAndStopsOnEitherSignal) {
    for (int signal : {SIGTERM, SIGINT}) {
        InstalledHandset phone;
        HandsetService service(phone.root());
        ASSERT_NE(ArmSwitch(phone, "-s Fired by the service"), 0u);
        EXPECT_TRUE(BecomesActive(phone, "Fired by the service")) << signal;
        EXPECT_EQ(phone.Run({"notifications", "--json"}).out, "[]\n");
        EXPECT_EQ(service.Stop(signal), 0) << "stops cleanly on " << signal;
    }
}

TEST(HandsetRun, BackgroundServiceIsOnePerHandset) {
    InstalledHandset phone;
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
    bool gone = Eventually([] { return !IsNotificationServiceRunning(); });
    unsetenv("HANDSET_ROOT");
    EXPECT_TRUE(gone);
    if (!gone) kill(pid, SIGKILL);
}

// A handset whose state folder this test's child may read but not write: modes without write
// permission, and for a root test (which modes do not stop) a child that runs as nobody.
class ReadOnlyState {
  public:
    explicit ReadOnlyState(const InstalledHandset& phone, bool lockWritable)
        : state_(phone.root() + "/.handset") {
        namespace fs = std::filesystem;
        // The test's own folder is private; nobody must be able to reach the handset in it.
        fs::permissions(fs::path(phone.root()).parent_path(), fs::perms(0755));
        std::ofstream(state_ + "/notify.lock", std::ios::app).close();
        for (const auto& entry : fs::directory_iterator(state_)) {
            if (entry.is_regular_file()) fs::permissions(entry.path(), fs::perms(0444));
        }
        if (lockWritable) fs::permissions(state_ + "/notify.lock", fs::perms(0666));
        fs::permissions(state_, fs::perms(0555));
    }
    ~ReadOnlyState() {
        namespace fs = std::filesystem;
        fs::permissions(state_, fs::perms(0755));
        for (const auto& entry : fs::directory_iterator(state_)) {
            if (entry.is_regular_file()) fs::permissions(entry.path(), fs::perms(0644));
        }
    }

  private:
    std::string state_;
};

// Runs "handset ARGS" on the phone as a user who cannot write what the modes protect; a
// service that wrongly keeps running is ended after a generous bound.
RunResult RunUnprivileged(const InstalledHandset& phone, std::vector<std::string> args) {
    TempFolder capture;
    const std::string outPath = capture.path() + "/out", errPath = capture.path() + "/err";
    args.insert(args.begin(), {HandsetProgram(), "--root", phone.root()});
    std::vector<char*> argv = detail::Pointers(args);
    const pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null < 0 || out < 0 || err < 0) _exit(126);
        dup2(null, 0), dup2(out, 1), dup2(err, 2);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const int status = detail::AwaitChild(pid, HandsetProgram(), std::chrono::seconds(30));
    RunResult result;
    result.status = ExitStatus(status);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    // A background service that claims to run would outlive the test: end it.
    if (result.status == 0 && !result.out.empty()) kill(std::stoi(result.out), SIGKILL);
    return result;
}

// A handset that cannot be written has no service running on it: the command says what
// stops it and fails, in either mode, whether the lock or the store is what cannot be written.
TEST(HandsetRun, AReadOnlyHandsetIsReportedAsSuch) {
    struct Case {
        bool lockWritable;
        const char* says;
    };
    for (const Case& c : {Case{false, "cannot use the service lock"},
                          Case{true, "cannot write the notification store"}}) {
        for (const char* mode : {"--foreground", "--background"}) {
            InstalledHandset phone;
            ReadOnlyState readOnly(phone, c.lockWritable);
            const RunResult run = RunUnprivileged(phone, {"run", mode});
            EXPECT_EQ(run.status, kServiceFailed) << mode << ": " << run.err;
            EXPECT_NE(run.err.find(c.says), std::string::npos) << mode << ": " << run.err;
            EXPECT_NE(run.err.find("denied"), std::string::npos) << mode << ": " << run.err;
            EXPECT_EQ(run.err.find("already"), std::string::npos) << mode << ": " << run.err;
        }
    }
}

}  // namespace
}  // namespace handset::testing
