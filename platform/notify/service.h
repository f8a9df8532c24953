// The handset's notification service: the loop behind "handset run".
//
// One service per handset (a lock on ".handset/notify.lock"). It starts each timed
// notification's application at its start time in handset local time, and never loses a start
// though it, the program or the phone's power may stop at any instant: it claims what is due
// in a commit that survives a power cut, starts the program itself and keeps the claim until
// the program has ended; a program ended by a signal is started again, and a restarted service
// takes a dead one's claims over and starts them again. A start may thus happen more than once,
// never not at all: the programs it starts apply their work once. What fell due while no
// service ran fires as soon as it starts. Raised events start every application registered for
// them. It sleeps until the next start time and wakes at once when the store changes, an event
// is raised, the handset's clock is set or a program it watches ends; with nothing ahead it
// sleeps until one of these. Every start, and every program that failed or was killed, is
// logged to ".handset/log" with its moment.
#pragma once

#include "platform/kernel/clocks.h"

namespace handset {

// How long the service waits; the command takes the defaults.
struct ServiceTimings {
    // A longer wait for a start time ends half of this early and the rest is waited for on
    // its own: the kernel lets a long poll run late.
    Milliseconds finalApproach{2'000};
    // A program still running this long after its start has started: its claim ends and it is
    // no longer watched.
    Milliseconds programWatch{60'000};
    // A program ended by a signal is started again until it has been started this often.
    int startAttempts = 5;
    // At most this many programs run, watched, at once; further claims wait for one to end.
    size_t concurrentStarts = 64;
    // A program the kernel gives no process descriptor for is looked at this often.
    Milliseconds unwatchedPoll{50};
    // A service asked to stop waits this long at most for the programs it started to end.
    Milliseconds stopGrace{5'000};
    // A store that could not be written is tried again this often.
    Milliseconds claimRetry{1'000};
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
[[nodiscard]] bool IsNotificationServiceRunning();
// The process that serves the current handset (the one holding its lock), 0 when none does or
// the kernel does not say.
int NotificationServicePid();

}  // namespace handset
