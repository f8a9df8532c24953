// The notification service loop and the time-change event.
//
// Every wake — a start time reached, the store changed, an event raised, the clock file
// replaced, the cap on one sleep expired — leads to one sweep: read the handset's local time
// afresh, claim and start what is due, then sleep until the next start time. Nothing is
// polled: the loop blocks in ppoll on an inotify watch of the state folder and a stop pipe.
#include "platform/notify/service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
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

// A sleep never runs longer than this, so a wake that was somehow missed costs a minute at
// most; it is not a poll.
constexpr uint64_t kLongestSleepTicks = 60 * kTicksPerSecond;
constexpr uint64_t kFinalApproachTicks = 2 * kTicksPerSecond;
// A client probing whether a service runs holds the lock for an instant; a starting service
// waits that long before deciding another service owns the handset.
constexpr int kLockAttempts = 50;
constexpr useconds_t kLockRetryMicroseconds = 10'000;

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

// Log text stays one line: control characters in programs' arguments are shown escaped.
std::string Printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// One write per line, in append mode, so lines of several processes never interleave.
void AppendLog(const std::string& line) {
    std::string folder;
    if (!StateFolder(&folder)) return;
    int fd = open(StatePath(folder, notify::kLogFile).c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = line + "\n";
    (void)!write(fd, text.data(), text.size());
    close(fd);
}

// Each line carries the local moment first and the handset's UTC last, so a change of the
// zone's offset shows between two lines.
void StartOne(const notify::ClaimedStart& start) {
    const FILETIME moment = GetLocalFileTime();
    const FILETIME utc = GetUtcFileTime();
    const bool started = CreateProcess(start.application, start.arguments);
    const uint32_t error = started ? 0 : GetLastError();
    std::string line = FormatMoment(moment) + (started ? " started \"" : " could not start \"") +
                       Printable(start.application) + "\" with \"" + Printable(start.arguments) +
                       "\" (notification " + std::to_string(start.handle) +
                       (start.timed ? ", due " + FormatMoment(start.due) : ", time-change event");
    if (!started) line += ", error " + std::to_string(error);
    AppendLog(line + ", UTC " + FormatMoment(utc) + ")");
}

void StartAll(const std::vector<notify::ClaimedStart>& starts) {
    for (const notify::ClaimedStart& start : starts) StartOne(start);
}

// Claims and starts everything owed at this moment of the handset's clock. A transition of
// the zone passed since the last sweep is a change of the local time: it raises the
// time-change event first, so the clients re-arm for the new offset.
void Sweep() {
    const notify::ServiceNow now = notify::ReadServiceNow();
    if (notify::TakePassedTransition(now)) notify::QueueEvent(kEventTimeChange);
    std::vector<notify::ClaimedStart> starts;
    if (notify::ClaimDueNotifications(now.localReached, &starts)) StartAll(starts);
    if (notify::ClaimQueuedEvents(&starts)) StartAll(starts);
}

timespec TimeUntilNextStart() {
    const notify::ServiceNow now = notify::ReadServiceNow();  // after the sweep, never cached
    uint64_t wait = std::min(kLongestSleepTicks, notify::TicksUntilNextTransition(now));
    FILETIME next{};
    if (notify::NextDueMoment(&next)) {
        wait = std::min(wait, notify::TicksUntilLocalStart(now, next));
    }
    // The kernel lets a poll's time-out run late by 0.1 % of its length (up to 100 ms), so a
    // long wait ends a second early and the last second is waited for on its own.
    if (wait > kFinalApproachTicks) wait -= kFinalApproachTicks / 2;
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
void SleepUntilWoken(int watch) {
    for (;;) {
        const timespec span = TimeUntilNextStart();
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

// Takes the handset's service lock; false when another service holds it.
bool TakeServiceLock(const std::string& folder, int* lockFd) {
    *lockFd =
        open(StatePath(folder, notify::kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (*lockFd < 0) return false;
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (flock(*lockFd, LOCK_EX | LOCK_NB) == 0) return true;
        usleep(kLockRetryMicroseconds);
    }
    close(*lockFd);
    *lockFd = -1;
    return false;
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

int ServeUntilStopped(int watch) {
    while (!gStopRequested.load()) {
        Sweep();
        if (gStopRequested.load()) break;
        SleepUntilWoken(watch);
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
    if (!TakeServiceLock(folder, &lockFd)) {
        std::fprintf(stderr,
                     "handset run: a notification service already runs for this "
                     "handset\n");
        return kServiceAlreadyRunning;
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
    const int result = ServeUntilStopped(watch);
    close(watch);
    close(lockFd);
    // An event raised while this service was stopping saw it running and left the start to
    // it; with the lock gone, new raisers start their applications themselves.
    std::vector<notify::ClaimedStart> starts;
    if (notify::ClaimQueuedEvents(&starts)) StartAll(starts);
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
    StartAll(starts);
    return true;
}

}  // namespace handset
