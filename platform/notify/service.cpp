// The notification service loop and the time-change event.
//
// Every wake — a start time reached, the store changed, an event raised, the clock file
// replaced, the cap on one sleep expired — leads to one sweep: read the handset's local time
// afresh, lease what is due and hand the new leases to a start helper, then sleep until the
// next start time. Nothing is polled: the loop blocks in ppoll on an inotify watch of the
// state folder and a stop pipe.
#include "platform/notify/service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"
#include "platform/kernel/process.h"
#include "platform/notify/notify.h"
#include "platform/notify/notify_internal.h"
#include "platform/notify/zone_watch.h"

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

// What one service instance is: its lease name, its start helper, and the highest lease id
// it has handed to a helper (lease ids only grow, so every later lease is new).
struct Instance {
    std::string id;
    std::string helper;
    int64_t handedUpTo = 0;
    const WallClock* clock = &HandsetWallClock();
    ServiceTimings timings;
};

// Unique across every service that ever serves the handset: the process id could come back
// after a reboot, the random part does not.
std::string NewInstanceId() {
    std::random_device random;
    char text[64];
    std::snprintf(text, sizeof text, "%d-%08x%08x", static_cast<int>(getpid()), random(), random());
    return text;
}

// Hands this instance's new leases to one helper, which starts them in start order. Leases
// whose helper could not run stay leased and are handed over at the next sweep.
void StartLeased(Instance* instance, const std::vector<notify::ClaimedStart>& leased) {
    notify::LeaseRange range{0, 0, instance->id};
    for (const notify::ClaimedStart& start : leased) {
        if (start.lease <= instance->handedUpTo) continue;
        if (range.first == 0 || start.lease < range.first) range.first = start.lease;
        range.last = std::max(range.last, start.lease);
    }
    if (range.first == 0) return;
    if (notify::SpawnStartHelper(instance->helper, range)) {
        instance->handedUpTo = range.last;
        return;
    }
    const uint32_t error = GetLastError();
    for (const notify::ClaimedStart& start : leased) {
        if (start.lease >= range.first) {
            notify::LogStart(start, instance->clock->LocalNow(), false, error);
        }
    }
}

// Leases and starts everything owed at this moment of the handset's clock: what is due, then
// what raised events ask for, through one helper and in that order. A transition of the zone
// passed since the last sweep is a change of the local time: it raises the time-change event
// first, so the clients re-arm for the new offset.
void Sweep(Instance* instance) {
    const notify::ServiceNow now = notify::ReadServiceNow(*instance->clock);
    if (notify::TakePassedTransition(now)) notify::QueueEvent(kEventTimeChange);
    std::vector<notify::ClaimedStart> starts;
    if (notify::LeaseDueNotifications(now.localReached, instance->id, &starts)) {
        StartLeased(instance, starts);
    }
}

timespec TimeUntilNextStart(const Instance& instance) {
    const ServiceTimings& timings = instance.timings;
    // After the sweep, never cached.
    const notify::ServiceNow now = notify::ReadServiceNow(*instance.clock);
    uint64_t handsetWait = notify::TicksUntilNextTransition(now);
    FILETIME next{};
    const bool due = notify::NextDueMoment(&next);
    const uint64_t untilStart = due ? notify::TicksUntilLocalStart(now, next) : UINT64_MAX;
    handsetWait = std::min(handsetWait, untilStart);
    // A clock that runs fast makes the host's wait as many times shorter.
    const uint64_t rate = std::max<uint32_t>(instance.clock->Rate(), 1);
    uint64_t wait =
        std::min(TicksOf(timings.longestSleep), handsetWait / rate + (handsetWait % rate != 0));
    // The kernel lets a poll's time-out run late by 0.1 % of its length (up to 100 ms), so a
    // long wait ends a second early and the last second is waited for on its own.
    const uint64_t finalApproach = TicksOf(timings.finalApproach);
    if (wait > finalApproach) wait -= finalApproach / 2;
    timespec span{};
    span.tv_sec = static_cast<time_t>(wait / kTicksPerSecond);
    span.tv_nsec = static_cast<long>(wait % kTicksPerSecond * 100);
    return span;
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

// Blocks until the next start time, a relevant change, or a stop request.
void SleepUntilWoken(int watch, const Instance& instance) {
    for (;;) {
        const timespec span = TimeUntilNextStart(instance);
        if (span.tv_sec == 0 && span.tv_nsec == 0) return;
        pollfd fds[2] = {{watch, POLLIN, 0}, {gStopPipe[0], POLLIN, 0}};
        const int ready = ppoll(fds, 2, &span, nullptr);
        if (ready == 0 || gStopRequested.load()) return;  // a start time came
        if (ready < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) {
            if (DrainWatch(watch)) return;
        }
        // EINTR or a change of no interest: recompute the wait, the clock may have moved.
    }
}

enum class LockResult { Taken, HeldElsewhere, Unusable };

// Takes the handset's service lock. Unusable (errno set) when the lock file cannot be opened
// for writing, as on a read-only handset: that is no proof that a service runs.
LockResult TakeServiceLock(const std::string& folder, const ServiceTimings& timings, int* lockFd) {
    *lockFd =
        open(StatePath(folder, notify::kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (*lockFd < 0) return LockResult::Unusable;
    for (int attempt = 0; attempt < timings.lockAttempts; ++attempt) {
        if (flock(*lockFd, LOCK_EX | LOCK_NB) == 0) return LockResult::Taken;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const int error = errno;
            close(*lockFd);
            *lockFd = -1;
            errno = error;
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

// The lock, the helper and a writable store, each refused with its real cause (*failure is
// then the exit status); then the leases of a dead service become this one's.
bool PrepareInstance(const std::string& folder, Instance* instance, int* lockFd, int* failure) {
    *failure = kServiceFailed;
    switch (TakeServiceLock(folder, instance->timings, lockFd)) {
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
                         StatePath(folder, notify::kLockFile).c_str(), std::strerror(errno));
            return false;
    }
    if (!notify::FindStartHelper(&instance->helper)) {
        std::fprintf(stderr, "handset run: the start helper handset-start is missing\n");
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

int ServeUntilStopped(Instance* instance, int watch) {
    while (!gStopRequested.load()) {
        Sweep(instance);
        if (gStopRequested.load()) break;
        SleepUntilWoken(watch, *instance);
    }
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
    // The watch exists before the first sweep, so no change after the sweep goes unseen.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 ||
        inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB) < 0) {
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
    std::string folder;
    if (!StateFolder(&folder)) return false;
    int fd = open(StatePath(folder, notify::kLockFile).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;  // no service ever ran here
    const bool running = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);  // also drops the shared lock when the probe got it
    return running;
}

bool RaiseTimeChangeEvent() {
    // The event is stored before anyone is told, so whichever of the service and this
    // process claims it starts the applications, exactly once.
    if (!notify::QueueEvent(kEventTimeChange)) return false;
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
