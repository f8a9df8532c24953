// Starting device programs: the checked file itself, started from its descriptor, never a
// shell.
//
// The child gets exactly two arguments, its own host path and the command line, so quotes,
// ";", "$()" or line breaks in the command line are just characters of that one argument.
// A child nobody waits for is reaped by a small thread of its own; no SIGCHLD handler is
// installed, so other code of the process keeps its own waitpid calls working.
#include "platform/kernel/process.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/kernel/device.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/types.h"

extern char** environ;

namespace handset {
namespace {

constexpr std::string_view kRootVariable = "HANDSET_ROOT=";

#if defined(__x86_64__)
constexpr uint16_t kThisMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kThisMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kThisMachine = EM_386;
#elif defined(__arm__)
constexpr uint16_t kThisMachine = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t kThisMachine = EM_RISCV;
#else
#error "the handset knows no program format for this machine"
#endif

constexpr unsigned char kThisClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kThisByteOrder =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// The handset runs its own program format only: an executable or shared object built for
// this machine. A "#!" script would run a host interpreter from outside the root.
bool IsProgramOfThisMachine(const unsigned char* header, size_t size) {
    if (size < EI_NIDENT + 2 * sizeof(uint16_t)) return false;
    if (std::memcmp(header, ELFMAG, SELFMAG) != 0) return false;
    if (header[EI_CLASS] != kThisClass || header[EI_DATA] != kThisByteOrder) return false;
    uint16_t type, machine;
    std::memcpy(&type, header + EI_NIDENT, sizeof type);
    std::memcpy(&machine, header + EI_NIDENT + sizeof type, sizeof machine);
    return (type == ET_EXEC || type == ET_DYN) && machine == kThisMachine;
}

bool CheckProgramFile(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode) || (info.st_mode & 0111) == 0) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    unsigned char header[64];
    ssize_t got = pread(fd, header, sizeof header, 0);
    if (got < 0 || !IsProgramOfThisMachine(header, static_cast<size_t>(got))) {
        SetLastError(kErrorNotExecutable);
        return false;
    }
    return true;
}

// The program opened once beneath the root and checked; it is started from this descriptor,
// so what was checked is what runs, whatever the name comes to name meanwhile.
int OpenProgram(std::string_view deviceProgram, std::string* hostProgram) {
    if (!MapDevicePath(deviceProgram, hostProgram)) return -1;
    int fd = OpenDeviceFile(deviceProgram, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return -1;
    if (!CheckProgramFile(fd)) {
        const uint32_t error = GetLastError();
        ::close(fd);
        SetLastError(error);
        return -1;
    }
    return fd;
}

std::string_view VariableName(std::string_view entry) {
    return entry.substr(0, entry.find('=') + 1);
}

// The caller's environment with HANDSET_ROOT naming the handset the program lives on, and the
// start's own variables in place of the caller's of the same names.
std::vector<std::string> ChildEnvironment(const std::string& root,
                                          const std::vector<std::string>& added) {
    auto replaced = [&added](std::string_view entry) {
        if (entry.starts_with(kRootVariable)) return true;
        for (const std::string& variable : added) {
            if (VariableName(variable) == VariableName(entry)) return true;
        }
        return false;
    };
    std::vector<std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!replaced(*entry)) variables.emplace_back(*entry);
    }
    for (const std::string& variable : added) {
        if (!std::string_view(variable).starts_with(kRootVariable)) variables.push_back(variable);
    }
    variables.push_back(std::string(kRootVariable) + root);
    return variables;
}

std::vector<char*> PointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

void ReapInBackground(pid_t pid) {
    try {
        std::thread([pid] {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child stays a zombie until this process ends, which is
        // harmless next to failing a start that has already happened.
    }
}

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Waits for the child's exit to become collectable; a pidfd lets poll() do the waiting.
bool AwaitExit(pid_t pid, uint32_t timeoutMs) {
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        struct pollfd entry = {pidfd, POLLIN, 0};
        int timeout = timeoutMs == Event::kInfinite ? -1 : static_cast<int>(timeoutMs);
        int ready;
        do {
            ready = poll(&entry, 1, timeout);  // an interrupted wait restarts in full: rare
        } while (ready < 0 && errno == EINTR);
        close(pidfd);
        return ready > 0;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            return true;
        }
        if (errno == ECHILD) return true;  // let waitpid report it
        if (timeoutMs != Event::kInfinite && std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        Sleep(5);
    }
}

// What the child between vfork and the program needs: it runs on the parent's memory, so it
// only reads this, writes `error`, and makes system calls.
struct ChildStart {
    int program = -1;
    int standardError = -1;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    unsigned long long descriptorLimit = 1024;
    volatile int error = 0;
};

// Default signal handling, nothing blocked, only the standard descriptors, then the program
// from its descriptor (execveat of the open file: no name is looked up again).
[[noreturn]] void StartInChild(ChildStart* start) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &fallback, nullptr);
    }
    if (start->standardError >= 0 && dup2(start->standardError, STDERR_FILENO) < 0) {
        start->error = errno;
        _exit(127);
    }
    if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        for (unsigned long long fd = 3; fd < start->descriptorLimit; ++fd) {
            fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    syscall(SYS_execveat, start->program, "", start->argv, start->envp, AT_EMPTY_PATH);
    start->error = errno;
    _exit(127);
}

// vfork: the parent waits until the program runs (or its start failed), and the child's
// failure comes back through the shared memory. Every signal is blocked around it, so no
// handler of the parent ever runs in the child.
pid_t ForkAndStart(ChildStart* start) {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    const pid_t pid = vfork();
    if (pid == 0) StartInChild(start);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) start->error = forkError;
    return pid;
}

// The checked program file started with the command line as its one argument.
bool SpawnProgramFile(int program, const std::string& hostProgram, std::string_view commandLine,
                      const StartOptions& options, pid_t* pid) {
    std::string root;
    if (!FindDeviceRoot(&root)) return false;
    std::vector<std::string> arguments = {hostProgram, std::string(commandLine)};
    std::vector<std::string> environment = ChildEnvironment(root, options.environment);
    std::vector<char*> argv = PointersTo(arguments);
    std::vector<char*> envp = PointersTo(environment);
    ChildStart start;
    start.program = program;
    start.standardError = options.standardError;
    start.argv = argv.data();
    start.envp = envp.data();
    struct rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        start.descriptorLimit = std::min<unsigned long long>(files.rlim_cur, 1u << 20);
    }
    const pid_t child = ForkAndStart(&start);
    if (child > 0 && start.error != 0) {
        int status;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (child < 0 || start.error != 0) {
        SetLastErrorFromErrno(start.error);
        return false;
    }
    *pid = child;
    return true;
}

}  // namespace

bool CreateProcess(std::string_view deviceProgram, std::string_view commandLine, ProcessInfo* info,
                   bool keepForWait) {
    return CreateProcess(deviceProgram, commandLine, StartOptions{}, info, keepForWait);
}

bool CreateProcess(std::string_view deviceProgram, std::string_view commandLine,
                   const StartOptions& options, ProcessInfo* info, bool keepForWait) {
    if (commandLine.find('\0') != std::string_view::npos) {
        SetLastError(kErrorInvalidParameter);  // cannot travel as one argument
        return false;
    }
    std::string hostProgram;
    pid_t pid = 0;
    const int program = OpenProgram(deviceProgram, &hostProgram);
    if (program < 0) return false;
    const bool started = SpawnProgramFile(program, hostProgram, commandLine, options, &pid);
    const uint32_t error = GetLastError();
    ::close(program);
    if (!started) {
        SetLastError(error);
        return false;
    }
    if (!keepForWait) ReapInBackground(pid);
    if (info) info->pid = pid;
    SetLastError(kErrorSuccess);
    return true;
}

void ReleaseProcess(const ProcessInfo& info) {
    if (info.pid > 0) ReapInBackground(info.pid);
}

bool WaitForProcess(const ProcessInfo& info, uint32_t timeoutMs, int* exitCode) {
    if (info.pid <= 0) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    if (!AwaitExit(info.pid, timeoutMs)) {
        SetLastError(kErrorTimeout);
        return false;
    }
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(info.pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != info.pid) {
        SetLastError(kErrorInvalidHandle);  // not our child, or already waited for
        return false;
    }
    if (exitCode) *exitCode = ExitCodeOf(status);
    return true;
}

}  // namespace handset
