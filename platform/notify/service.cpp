// The notification service loop and the time-change event.
//
// Every wake — a start time reached, the store changed, an event raised, the clock file
// replaced, a started program ended — leads to one sweep: read the handset's local time afresh,
// claim what is due, start the claimed programs, then sleep until the next start time. Nothing
// is polled: the loop blocks in ppoll on an inotify watch of the state folder, a stop pipe and
// a process descriptor for each program it watches.
#include "platform/notify/service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"
#include "platform/kernel/process.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/types.h"
#include "platform/notify/notify.h"
#include "platform/notify/notify_internal.h"
#include "platform/notify/zone_watch.h"
#include "platform/store/store.h"

namespace handset {
namespace {

uint64_t TicksOf(Milliseconds span) {
    return span.count() <= 0 ? 0 : static_cast<uint64_t>(span.count()) * kTicksPerMillisecond;
}

std::atomic<bool> gStopRequested{false};
int gStopPipe[2] = {-1, -1};
std::once_flag gStopPipeOnce;

void MakeStopPipe() {
    if (pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) gStopPipe[0] = gStopPipe[1] = -1;
}

void OnStopSignal(int) {
    StopNotificationService();
}

std::string StatePath(const std::string& folder, const char* name) {
    return folder + "/" + name;
}

// Without a service, a raiser claims its event's starts (the queued event is gone) and makes
// them itself.
void StartClaimed(const std::vector<notify::ClaimedStart>& starts,
                  const WallClock& clock = HandsetWallClock()) {
    for (const notify::ClaimedStart& start : starts) {
        const FILETIME moment = clock.LocalNow();
        const bool started = CreateProcess(start.application, start.arguments);
        notify::LogStart(start, moment, started, started ? 0 : GetLastError());
    }
}

// A program the service started for a lease and watches until it ends.
struct Running {
    notify::ClaimedStart start;
    ProcessInfo process;
    int pidfd = -1;    // readable once the program has ended; -1 when the kernel gave none
    int output = -1;   // the read end of its standard error; -1: it writes to the service's
    std::string said;  // what it wrote there so far (the last 64 KiB)
    int attempts = 1;
    std::chrono::steady_clock::time_point since;
};

// What one service instance is: its lease name and the programs it watches.
struct Instance {
    std::string id;
    const WallClock* clock = &HandsetWallClock();
    ServiceTimings timings;
    std::map<int64_t, Running> running;  // by lease
    bool claimFailed = false;
    // Leases of this instance may be waiting for a start: taken over from a dead service, or
    // held back while as many programs ran as may run at once.
    bool leasesWaiting = true;
    // The stamp of the last clock change found announced in the store (0: none looked at).
    int64_t clockAnnounced = 0;
};

// Unique across every service that ever serves the handset: the process id could come back
// after a reboot, the random part does not.
std::string NewInstanceId() {
    std::random_device random;
    char text[64];
    std::snprintf(text, sizeof text, "%d-%08x%08x", static_cast<int>(getpid()), random(), random());
    return text;
}

int PidFdOf(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Where a program's complaints go while it runs: a pipe the service reads, so the log can say
// why it failed even on a full disk. A program whose service died gets SIGPIPE for a complaint,
// and is started again by the next service as any program that was killed.
bool OpenCapture(int* readEnd, int* writeEnd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    *readEnd = ends[0];
    *writeEnd = ends[1];
    return true;
}

// Takes what the program wrote since the last look, keeping the last 64 KiB, and hands it on to
// the service's own standard error.
void ReadComplaint(Running& run) {
    if (run.output < 0) return;
    char buffer[4096];
    ssize_t got;
    while ((got = read(run.output, buffer, sizeof buffer)) > 0) {
        (void)!write(STDERR_FILENO, buffer, static_cast<size_t>(got));
        run.said.append(buffer, static_cast<size_t>(got));
        constexpr size_t kKept = 65536;
        if (run.said.size() > kKept) run.said.erase(0, run.said.size() - kKept);
    }
}

// What a program wrote to its standard error, as one line: its last few hundred bytes.
std::string Complaint(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c == '\r') continue;
        if (c != '\n') {
            line += c;
        } else if (!line.empty() && line.back() != ' ') {
            line += " | ";
        }
    }
    while (line.size() >= 3 && line.compare(line.size() - 3, 3, " | ") == 0) {
        line.resize(line.size() - 3);
    }
    constexpr size_t kMost = 400;
    if (line.size() > kMost) line = "..." + line.substr(line.size() - kMost);
    return line;
}

void StopWatching(Running& run) {
    if (run.pidfd >= 0) close(run.pidfd);
    if (run.output >= 0) close(run.output);
    run.pidfd = run.output = -1;
}

// Starts the program of one lease and watches it. One that cannot start is logged and its
// lease ends: starting it again would fail the same way.
void Launch(Instance* instance, const notify::ClaimedStart& start, int attempt) {
    Running run;
    run.start = start;
    run.attempts = attempt;
    int writeEnd = -1;
    if (!OpenCapture(&run.output, &writeEnd)) run.output = -1;
    StartOptions options;
    options.standardError = writeEnd;
    const FILETIME moment = instance->clock->LocalNow();
    const bool started =
        CreateProcess(start.application, start.arguments, options, &run.process, true);
    if (writeEnd >= 0) close(writeEnd);
    notify::LogStart(start, moment, started, started ? 0 : GetLastError());
    if (!started) {
        StopWatching(run);
        // A lease left open starts its program once more, which a program the service
        // starts must bear (as after a power cut).
        (void)notify::EndLease(start.lease);
        return;
    }
    run.pidfd = PidFdOf(run.process.pid);
    run.since = std::chrono::steady_clock::now();
    instance->running[start.lease] = run;
}

std::string SignalName(int signal) {
    const char* name = sigabbrev_np(signal);
    return name ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

// A program that ended is done with, unless a signal ended it: then its work may be half done,
// and it is started again (every program the notifications start bears that), a few times.
void ProgramEnded(Instance* instance, Running run, int status) {
    instance->running.erase(run.start.lease);
    ReadComplaint(run);
    const std::string said = Complaint(run.said);
    StopWatching(run);
    const FILETIME moment = instance->clock->LocalNow();
    if (WIFSIGNALED(status)) {
        const std::string how = "was ended by " + SignalName(WTERMSIG(status));
        if (run.attempts < instance->timings.startAttempts && !gStopRequested.load()) {
            notify::LogEnd(run.start, moment, how + "; starting it again");
            Launch(instance, run.start, run.attempts + 1);
            return;
        }
        notify::LogEnd(run.start, moment,
                       how + " in each of " + std::to_string(run.attempts) + " starts; given up");
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && !said.empty()) {
        // A program that ends so without a word ended as it meant to (a switcher that found
        // another one at work); one that says why has failed.
        notify::LogEnd(run.start, moment,
                       "ended with status " + std::to_string(WEXITSTATUS(status)) + ": " + said);
    }
    // A lease left open starts its program once more, which such a program must bear.
    (void)notify::EndLease(run.start.lease);
}

// Collects every watched program that has ended; one that has run for long has started, and
// is watched no more.
void ReapEnded(Instance* instance) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::pair<Running, int>> ended;
    for (auto it = instance->running.begin(); it != instance->running.end();) {
        Running& run = it->second;
        int status = 0;
        const pid_t reaped = waitpid(run.process.pid, &status, WNOHANG);
        if (reaped == run.process.pid) {
            ended.emplace_back(run, status);
        } else if (reaped < 0 && errno == ECHILD) {
            ended.emplace_back(run, 0);  // not ours to know: taken for an end
        } else if (now - run.since >= instance->timings.programWatch) {
            StopWatching(run);
            ReleaseProcess(run.process);
            (void)notify::EndLease(run.start.lease);  // as at the program's end
            it = instance->running.erase(it);
            continue;
        }
        ++it;
    }
    for (auto& [run, status] : ended) ProgramEnded(instance, run, status);
}

// Claims and starts everything owed at this moment of the handset's clock: what is due, then
// what raised events ask for, and every lease of this instance whose program does not run (a
// dead service's, taken over). A transition of the zone passed since the last sweep is a
// change of the local time: it raises the time-change event first, so the clients re-arm for
// the new offset.
// A clock setting owed its time-change event whose changer never raised it (killed, or a power
// cut came between the clock's change and the event's commit) gets it from the service: the
// re-arm it asks for runs, after a boot too. Each setting is looked up in the store once.
void AnnounceClockChange(Instance* instance) {
    ClockSettings settings;
    if (!ReadClockSettings(&settings) || settings.announcedUtcTicks == 0 ||
        settings.announcedUtcTicks == instance->clockAnnounced) {
        return;
    }
    bool queued = false;
    if (notify::QueueClockChangeEvent(settings.announcedUtcTicks, &queued)) {
        instance->clockAnnounced = settings.announcedUtcTicks;
    }
}

void Sweep(Instance* instance) {
    ReapEnded(instance);
    AnnounceClockChange(instance);
    const notify::ServiceNow now = notify::ReadServiceNow(*instance->clock);
    // An event the store refuses (a full disk) is lost: the transition is taken already.
    if (notify::TakePassedTransition(now)) (void)notify::QueueEvent(kEventTimeChange);
    bool claimed = false;
    const bool ok = notify::ClaimDueStarts(now.localReached, instance->id, &claimed);
    if (!ok && !instance->claimFailed) {
        std::fprintf(stderr,
                     "handset run: the notification store cannot be written (error %u); what is "
                     "due waits\n",
                     store::LastFailure());
    }
    instance->claimFailed = !ok;
    if (!claimed && !instance->leasesWaiting) return;
    std::vector<notify::ClaimedStart> leases;
    if (!notify::ReadLeases(instance->id, &leases)) return;
    instance->leasesWaiting = false;
    for (const notify::ClaimedStart& start : leases) {
        if (instance->running.count(start.lease) != 0) continue;
        if (instance->running.size() >= instance->timings.concurrentStarts) {
            instance->leasesWaiting = true;
            break;
        }
        Launch(instance, start, 1);
    }
}

// How long the service may sleep: until the next start time or zone transition, the end of a
// watched program's watch, or a retry; UINT64_MAX ticks when nothing at all is ahead.
uint64_t TicksToSleep(const Instance& instance) {
    const ServiceTimings& timings = instance.timings;
    // After the sweep, never cached.
    const notify::ServiceNow now = notify::ReadServiceNow(*instance.clock);
    uint64_t handsetWait = notify::TicksUntilNextTransition(now);
    FILETIME next{};
    if (notify::NextDueMoment(&next)) {
        handsetWait = std::min(handsetWait, notify::TicksUntilLocalStart(now, next));
    }
    // A clock that runs fast makes the host's wait as many times shorter.
    const uint64_t rate = std::max<uint32_t>(instance.clock->Rate(), 1);
    uint64_t wait =
        handsetWait == UINT64_MAX ? UINT64_MAX : handsetWait / rate + (handsetWait % rate != 0);
    // The kernel lets a poll's time-out run late by 0.1 % of its length (up to 100 ms), so a
    // long wait ends a second early and the last second is waited for on its own.
    const uint64_t finalApproach = TicksOf(timings.finalApproach);
    if (wait != UINT64_MAX && wait > finalApproach) wait -= finalApproach / 2;
    const auto steadyNow = std::chrono::steady_clock::now();
    for (const auto& [lease, run] : instance.running) {
        const auto left = run.since + timings.programWatch - steadyNow;
        wait = std::min(wait, TicksOf(std::chrono::duration_cast<Milliseconds>(left)) + 1);
        if (run.pidfd < 0) wait = std::min(wait, TicksOf(timings.unwatchedPoll));
    }
    if (instance.claimFailed) wait = std::min(wait, TicksOf(timings.claimRetry));
    return wait;
}

// Reads every queued inotify event; true when one of them concerns the service.
bool DrainWatch(int watch) {
    alignas(inotify_event) char buffer[4096];
    bool relevant = false;
    ssize_t got;
    while ((got = read(watch, buffer, sizeof buffer)) > 0) {
        for (char* p = buffer; p < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            const std::string_view name = event->len ? event->name : "";
            if (name == notify::kWakeFile || name == notify::kClockFile ||
                (event->mask & IN_Q_OVERFLOW)) {
                relevant = true;
            }
            p += sizeof(inotify_event) + event->len;
        }
    }
    return relevant;
}

void DrainStopPipe() {
    char bytes[64];
    while (gStopPipe[0] >= 0 && read(gStopPipe[0], bytes, sizeof bytes) > 0) {
    }
}

// A clock that runs fast stops at the next start time and stands there while what the service
// started runs, so a moment's switches happen at that moment however long the host takes for
// them; once nothing runs, the hold moves on to the next start time (or lets the clock go).
void HoldFastClock(const Instance& instance) {
    if (instance.clock->Rate() <= 1 || !instance.running.empty()) return;
    const notify::ServiceNow now = notify::ReadServiceNow(*instance.clock);
    FILETIME next{}, hold{0};
    if (notify::NextDueMoment(&next)) {
        hold.ticks = now.utc.ticks + notify::TicksUntilLocalStart(now, next);
    }
    // A hold refused lets the clock run on at the host's pace, as it does without one.
    (void)SetClockHold(hold);
}

// Blocks until the next start time, a relevant change, a watched program's end, or a stop
// request. With nothing ahead it blocks until something happens: an idle service neither wakes
// nor writes.
void SleepUntilWoken(int watch, Instance& instance) {
    for (;;) {
        HoldFastClock(instance);
        const uint64_t wait = TicksToSleep(instance);
        if (wait == 0) return;
        timespec span{};
        span.tv_sec = static_cast<time_t>(wait / kTicksPerSecond);
        span.tv_nsec = static_cast<long>(wait % kTicksPerSecond * 100);
        std::vector<pollfd> fds = {{watch, POLLIN, 0}, {gStopPipe[0], POLLIN, 0}};
        std::vector<Running*> speaking;
        for (auto& [lease, run] : instance.running) {
            if (run.pidfd >= 0) fds.push_back({run.pidfd, POLLIN, 0});
        }
        const size_t pipes = fds.size();
        for (auto& [lease, run] : instance.running) {
            if (run.output < 0) continue;
            fds.push_back({run.output, POLLIN, 0});
            speaking.push_back(&run);
        }
        const int ready =
            ppoll(fds.data(), fds.size(), wait == UINT64_MAX ? nullptr : &span, nullptr);
        if (ready == 0 || gStopRequested.load()) return;  // a start time came
        if (ready < 0 && errno != EINTR) return;
        bool ended = false;
        for (size_t i = 2; i < pipes; ++i) ended = ended || fds[i].revents != 0;
        if (ended) return;  // a program ended
        bool closed = false;
        for (size_t i = pipes; i < fds.size(); ++i) {
            if (fds[i].revents & POLLIN) ReadComplaint(*speaking[i - pipes]);
            // A program that closed its standard error keeps running unheard.
            if ((fds[i].revents & (POLLHUP | POLLERR)) && !(fds[i].revents & POLLIN)) {
                close(speaking[i - pipes]->output);
                speaking[i - pipes]->output = -1;
                closed = true;
            }
        }
        if (closed) continue;
        if (fds[0].revents & POLLIN) {
            if (DrainWatch(watch)) return;
        }
        // EINTR or a change of no interest: recompute the wait, the clock may have moved.
    }
}

enum class LockResult { Taken, HeldElsewhere, Unusable };

// Takes the handset's service lock.
// Unusable (last error set) when the lock file cannot be opened for writing, as on a
// read-only handset, or is refused: that is no proof that a service runs.
LockResult TakeServiceLock(const ServiceTimings& timings, int* lockFd) {
    *lockFd = OpenStateFile(notify::kLockFile, O_RDWR | O_CREAT);
    if (*lockFd < 0) return LockResult::Unusable;
    for (int attempt = 0; attempt < timings.lockAttempts; ++attempt) {
        if (flock(*lockFd, LOCK_EX | LOCK_NB) == 0) return LockResult::Taken;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            SetLastErrorFromErrno(errno);
            close(*lockFd);
            *lockFd = -1;
            return LockResult::Unusable;
        }
        usleep(static_cast<useconds_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(timings.lockRetry).count()));
    }
    close(*lockFd);
    *lockFd = -1;
    return LockResult::HeldElsewhere;
}

// Why the state folder cannot be written, as well as the system can tell.
std::string WriteProblemOf(const std::string& folder) {
    const std::string probe = StatePath(folder, notify::kDatabaseFile);
    if (access(folder.c_str(), W_OK) != 0) return std::strerror(errno);
    if (access(probe.c_str(), F_OK) == 0 && access(probe.c_str(), W_OK) != 0) {
        return std::strerror(errno);
    }
    return "it cannot be opened for writing";
}

// The lock and a writable store, each refused with its real cause (*failure is then the exit
// status); then the leases of a dead service become this one's.
bool PrepareInstance(const std::string& folder, Instance* instance, int* lockFd, int* failure) {
    *failure = kServiceFailed;
    switch (TakeServiceLock(instance->timings, lockFd)) {
        case LockResult::Taken:
            break;
        case LockResult::HeldElsewhere:
            std::fprintf(stderr,
                         "handset run: a notification service already runs for this "
                         "handset\n");
            *failure = kServiceAlreadyRunning;
            return false;
        case LockResult::Unusable:
            std::fprintf(stderr, "handset run: cannot use the service lock %s: %s\n",
                         StatePath(folder, notify::kLockFile).c_str(), ErrorText(GetLastError()));
            return false;
    }
    instance->id = NewInstanceId();
    if (!notify::TakeOverLeases(instance->id)) {
        std::fprintf(stderr, "handset run: cannot write the notification store %s: %s\n",
                     StatePath(folder, notify::kDatabaseFile).c_str(),
                     WriteProblemOf(folder).c_str());
        return false;
    }
    return true;
}

struct SignalGuard {
    bool active = false;
    struct sigaction oldInt {
    }, oldTerm{};
    void Install() {
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt);
        sigaction(SIGTERM, &action, &oldTerm);
        active = true;
    }
    ~SignalGuard() {
        if (!active) return;
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGTERM, &oldTerm, nullptr);
    }
};

// A stopping service gives the programs it started a moment to end, so that a stop between
// two switches leaves no start to be made again; one still running then keeps its lease, and
// the next service starts it again.
void AwaitRunning(Instance* instance) {
    const auto deadline = std::chrono::steady_clock::now() + instance->timings.stopGrace;
    for (;;) {
        ReapEnded(instance);
        const auto left = deadline - std::chrono::steady_clock::now();
        if (instance->running.empty() || left <= std::chrono::steady_clock::duration::zero()) {
            return;
        }
        std::vector<pollfd> fds;
        for (const auto& [lease, run] : instance->running) {
            if (run.pidfd >= 0) fds.push_back({run.pidfd, POLLIN, 0});
        }
        const auto wait =
            std::min(std::chrono::duration_cast<Milliseconds>(left),
                     fds.size() == instance->running.size() ? instance->timings.stopGrace
                                                            : instance->timings.unwatchedPoll);
        poll(fds.data(), fds.size(), static_cast<int>(wait.count()) + 1);
    }
}

int ServeUntilStopped(Instance* instance, int watch) {
    while (!gStopRequested.load()) {
        Sweep(instance);
        if (gStopRequested.load()) break;
        SleepUntilWoken(watch, *instance);
    }
    AwaitRunning(instance);
    for (auto& [lease, run] : instance->running) {
        StopWatching(run);
        ReleaseProcess(run.process);
    }
    instance->running.clear();
    return kServiceStopped;
}

}  // namespace

int RunNotificationService(const NotificationServiceOptions& options) {
    std::call_once(gStopPipeOnce, MakeStopPipe);
    std::string folder;
    if (!StateFolder(&folder)) {
        std::fprintf(stderr, "handset run: no handset found (set HANDSET_ROOT or use --root)\n");
        return kServiceFailed;
    }
    int lockFd = -1;
    Instance instance;
    instance.clock = options.clock;
    instance.timings = options.timings;
    int failure = kServiceFailed;
    if (!PrepareInstance(folder, &instance, &lockFd, &failure)) {
        if (lockFd >= 0) close(lockFd);
        return failure;
    }
    // The watch exists before the first sweep, so no change after the sweep goes unseen. It
    // watches the folder the lock was taken in, through its descriptor, whatever its name
    // comes to name.
    const auto held = HoldStateFolder();
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || !held ||
        inotify_add_watch(watch, held->ByDescriptor().c_str(),
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB) < 0) {
        std::fprintf(stderr, "handset run: cannot watch %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        if (watch >= 0) close(watch);
        close(lockFd);
        return kServiceFailed;
    }
    SignalGuard signals;
    if (options.handleSignals) signals.Install();
    const int result = ServeUntilStopped(&instance, watch);
    close(watch);
    close(lockFd);
    // An event raised while this service was stopping saw it running and left the start to
    // it; with the lock gone, new raisers start their applications themselves.
    std::vector<notify::ClaimedStart> starts;
    if (notify::ClaimQueuedEvents(&starts)) StartClaimed(starts, *instance.clock);
    DrainStopPipe();
    gStopRequested.store(false);
    return result;
}

void StopNotificationService() {
    gStopRequested.store(true);
    if (gStopPipe[1] >= 0) {
        const char byte = 's';
        (void)!write(gStopPipe[1], &byte, 1);
    }
}

bool IsNotificationServiceRunning() {
    // A lock file that is missing, or refused (a FIFO, a link), is one no service holds.
    int fd = OpenStateFile(notify::kLockFile, O_RDONLY);
    if (fd < 0) return false;
    const bool running = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);  // also drops the shared lock when the probe got it
    return running;
}

bool RaiseTimeChangeEvent() {
    // The event is stored before anyone is told, so whichever of the service and this
    // process claims it starts the applications, exactly once. A setting written as owed it
    // gets it once, however many look (a service may have found it first).
    ClockSettings settings;
    bool queued = false;
    const bool stored = ReadClockSettings(&settings) && settings.announcedUtcTicks != 0
                            ? notify::QueueClockChangeEvent(settings.announcedUtcTicks, &queued)
                            : notify::QueueEvent(kEventTimeChange);
    if (!stored) return false;
    if (IsNotificationServiceRunning()) {
        notify::WakeService();
        return true;
    }
    std::vector<notify::ClaimedStart> starts;
    if (!notify::ClaimQueuedEvents(&starts)) return false;
    StartClaimed(starts);
    return true;
}

}  // namespace handset
