// The handset's notification service: the loop behind "handset run".
//
// One service per handset (a lock on ".handset/notify.lock"). It starts each timed
// notification's application at its start time in handset local time, exactly once even when
// it is killed at any instant: it leases what is due, and a start helper removes the leased
// record and starts its program; a restarted service takes a dead one's leases over. What
// fell due while no service ran fires as soon as it starts. Raised events start every
// application registered for them. It sleeps until the next start time and wakes at once when
// the store changes, an event is raised, or the handset's clock is set. Every start is logged
// to ".handset/log" with its moment.
#pragma once

#include "platform/kernel/clocks.h"

namespace handset {

// How long the service waits; the command takes the defaults.
struct ServiceTimings {
    // A sleep never runs longer than this, so a wake that was somehow missed costs this much
    // at most; it is not a poll.
    Milliseconds longestSleep{60'000};
    // A longer wait for a start time ends half of this early and the rest is waited for on
    // its own: the kernel lets a long poll run late.
    Milliseconds finalApproach{2'000};
    // A client probing whether a service runs holds the lock for an instant; a starting
    // service tries this often, this far apart, before deciding another service owns the
    // handset.
    int lockAttempts = 50;
    Milliseconds lockRetry{10};
};

struct NotificationServiceOptions {
    // Stop on SIGINT and SIGTERM (the command); tests that run the loop on a thread of their
    // own leave the process's signals alone and call StopNotificationService().
    bool handleSignals = true;
    ServiceTimings timings;
    // What is due is due by this clock, which outlives the run.
    const WallClock* clock = &HandsetWallClock();
};

inline constexpr int kServiceStopped = 0;         // stopped on request
inline constexpr int kServiceFailed = 1;          // no handset, or its state cannot be used
inline constexpr int kServiceAlreadyRunning = 3;  // another process serves this handset

// Runs until stopped; the result is one of the codes above (and the process's exit status).
// Reasons for failing go to standard error.
int RunNotificationService(const NotificationServiceOptions& options = {});

// Asks the running loop of this process to stop; safe to call from a signal handler.
void StopNotificationService();

// True while some process serves the current handset.
bool IsNotificationServiceRunning();
// The process that serves the current handset (the one holding its lock), 0 when none does or
// the kernel does not say.
int NotificationServicePid();

// The start helper program ("handset-start"), which the service runs once per lease with
// the command line "LEASE INSTANCE"; the result is its exit status.
inline constexpr int kStartHelperStarted = 0;
inline constexpr int kStartHelperFailed = 1;          // the store or the program failed
inline constexpr int kStartHelperMisuse = 2;          // not the service's command line
inline constexpr int kStartHelperNothingToStart = 3;  // the lease ended before its start
int RunStartHelper(int argc, char** argv);

}  // namespace handset
