// handset run: the handset's notification service, in the background or in the foreground.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "handset/cli_util.h"
#include "platform/kernel/device.h"
#include "platform/kernel/state_files.h"
#include "platform/notify/service.h"

namespace handset::cli {

namespace {

// Runs the notification service either in the calling process or in a forked child. Both ways end
// in RunNotificationService, whose return value becomes the exit status of the process it runs in.
// For the background way the parent polls until a service is seen running or the child has ended,
// so the command's own exit status tells how the start went. On success the parent prints the
// child's process id to stdout, and messages go to stderr.
constexpr const char* kName = "run";
constexpr auto kStartWait = std::chrono::seconds(10);

void PrintHelp() {
    std::printf(
        "usage: handset run [--foreground|--background]\n\n"
        "Runs the handset's notification service: it starts each timed notification's\n"
        "program at its start time and every program registered for a raised event, and\n"
        "logs each start to the handset's log. It runs in this process (--foreground, the\n"
        "default) until SIGINT or SIGTERM stops it, then exits with 0. With --background\n"
        "it detaches once it serves the handset and the command prints its process id.\n"
        "Exits with 3 when a service already serves the handset.\n");
}

// The background service keeps no terminal; what it has to say goes to the handset's log.
void DetachFromTerminal() {
    // A session of its own keeps the terminal's hangup and Ctrl-C from reaching the service. The
    // call needs a process that leads no group, which a freshly forked child is.
    setsid();
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int err = OpenStateFile("log", O_WRONLY | O_CREAT | O_APPEND);
    // A stream whose replacement did not open keeps the inherited descriptor, so without a log the
    // service's errors still reach the caller's stderr.
    if (in >= 0) dup2(in, STDIN_FILENO);
    if (out >= 0) dup2(out, STDOUT_FILENO);
    if (err >= 0) dup2(err, STDERR_FILENO);
}

// Waits until the child serves the handset, or ends; its exit status when it ended.
bool AwaitService(pid_t child, int* endedWith) {
    // The steady clock keeps the wait at its length when the wall clock is set meanwhile.
    auto deadline = std::chrono::steady_clock::now() + kStartWait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (IsNotificationServiceRunning()) return true;
        int status = 0;
        // With WNOHANG the call returns 0 while the child runs, so the loop goes on polling. A
        // child killed by a signal has no exit status and counts as kServiceFailed.
        if (waitpid(child, &status, WNOHANG) == child) {
            *endedWith = WIFEXITED(status) ? WEXITSTATUS(status) : kServiceFailed;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    *endedWith = kServiceFailed;
    return false;
}

int RunInBackground() {
    if (IsNotificationServiceRunning()) {
        std::fprintf(stderr, "handset run: a notification service already serves this handset\n");
        return kServiceAlreadyRunning;
    }
    // Text still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) return Fail(kName, "cannot start the service process");
    if (child == 0) {
        DetachFromTerminal();
        _exit(RunNotificationService());
    }
    int endedWith = 0;
    if (!AwaitService(child, &endedWith)) {
        if (endedWith == kServiceAlreadyRunning) {
            std::fprintf(stderr,
                         "handset run: a notification service already serves this handset\n");
        } else {
            // Its reason went to the handset's log, or here when the log cannot be written.
            std::fprintf(stderr, "handset run: the service did not start (see its reason)\n");
        }
        // A child that ended with 0 was never seen serving, so that too is reported as a failure.
        return endedWith == 0 ? kServiceFailed : endedWith;
    }
    std::printf("%d\n", static_cast<int>(child));
    return 0;
}

int RunRun(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    if (!ParseCommand(kName, args, {{"--foreground", false}, {"--background", false}}, PrintHelp,
                      &parsed, &status)) {
        return status;
    }
    if (!parsed.positionals.empty()) {
        return Misuse(kName, "unexpected argument '" + parsed.positionals[0] + "'");
    }
    if (parsed.Has("--foreground") && parsed.Has("--background")) {
        return Misuse(kName, "--foreground or --background, not both");
    }
    if (!PrepareHandset(kName)) return kFailure;
    if (parsed.Has("--background")) return RunInBackground();
    return RunNotificationService();
}

}  // namespace

HANDSET_SUBCOMMAND(run, "run", "run the handset's notification service", RunRun);

}  // namespace handset::cli
