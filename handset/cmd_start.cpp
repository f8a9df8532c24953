// handset start: starts a device program with a command line, as the phone would.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "handset/cli_util.h"
#include "platform/kernel/process.h"
#include "platform/kernel/types.h"

namespace handset::cli {

namespace {

constexpr const char* kName = "start";
constexpr uint32_t kWaitForever = UINT32_MAX;

void PrintHelp() {
    std::printf(
        "usage: handset start [--wait] PROGRAM [COMMAND LINE...]\n\n"
        "Starts the device program PROGRAM (a device path such as \\Windows\\autoprof.exe)\n"
        "with the command line as its one start argument; several words after PROGRAM are\n"
        "joined with single spaces. No shell takes part: the text arrives as written.\n"
        "Prints the process id; with --wait, waits for the program instead and exits with\n"
        "its status (128 + the signal number when a signal ended it). While it waits,\n"
        "SIGINT, SIGTERM and SIGHUP are passed on to the program, so stopping the waiting\n"
        "command stops the program too.\n");
}

// The program being waited for, as a pidfd, and a signal that came before it was known. A
// signal that comes after the program ended and was reaped then reaches nothing: by its number
// it could reach whatever process took the number over since.
volatile sig_atomic_t gChildFd = -1;
volatile sig_atomic_t gChildPid = 0;  // only when no pidfd could be opened
volatile sig_atomic_t gEarlySignal = 0;

void PassOn(int signal) {
    const int saved = errno;
    if (gChildFd >= 0) {
        syscall(SYS_pidfd_send_signal, static_cast<int>(gChildFd), signal, nullptr, 0);
    } else if (gChildPid > 0) {
        kill(gChildPid, signal);
    } else {
        gEarlySignal = signal;
    }
    errno = saved;
}

constexpr int kPassedOn[] = {SIGINT, SIGTERM, SIGHUP};

// Installed before the program starts: a caught signal is reset to its default in the
// program, even where the caller had it ignored (as a shell does for background jobs).
void PassSignalsOn() {
    struct sigaction action {};
    action.sa_handler = PassOn;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : kPassedOn) sigaction(signal, &action, nullptr);
}

// Called while the program is still unreaped, so the pidfd is surely its own.
void ChildKnown(int pid) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        gChildFd = fd;
    } else {
        gChildPid = pid;
    }
    int early = gEarlySignal;
    if (early != 0) kill(pid, early);
}

// After the wait: no signal is passed on any more.
void ChildGone() {
    const int fd = gChildFd;
    gChildPid = 0;
    gChildFd = -1;
    if (fd >= 0) close(fd);
}

std::string JoinCommandLine(const Args& words) {
    std::string line;
    for (size_t i = 1; i < words.size(); ++i) {
        if (i > 1) line += ' ';
        line += words[i];
    }
    return line;
}

int RunStart(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    // Words after PROGRAM belong to its command line, options included.
    if (!ParseCommand(kName, args, {{"--wait", false}}, PrintHelp, &parsed, &status, true)) {
        return status;
    }
    if (parsed.positionals.empty()) return Misuse(kName, "which program?");
    if (!PrepareHandset(kName)) return kFailure;

    const std::string& program = parsed.positionals[0];
    bool wait = parsed.Has("--wait");
    ProcessInfo info;
    if (wait) PassSignalsOn();
    if (!CreateProcess(program, JoinCommandLine(parsed.positionals), &info, wait)) {
        const uint32_t error = GetLastError();
        if (error == kErrorNotExecutable) {
            return Fail(kName, "cannot start '" + program +
                                   "': not a program of this handset (an ELF executable for "
                                   "this machine); scripts do not run");
        }
        return Fail(kName, "cannot start '" + program + "' (error " + std::to_string(error) + ")");
    }
    if (!wait) {
        std::printf("%d\n", info.pid);
        return 0;
    }
    ChildKnown(info.pid);
    std::fflush(stdout);
    int exitCode = 0;
    const bool waited = WaitForProcess(info, kWaitForever, &exitCode);
    ChildGone();
    if (!waited) return Fail(kName, "lost track of process " + std::to_string(info.pid));
    return exitCode;
}

}  // namespace

HANDSET_SUBCOMMAND(start, "start", "start a device program with a command line", RunStart);

}  // namespace handset::cli
