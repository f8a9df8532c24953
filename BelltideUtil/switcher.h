// The profile switcher: one pass, then exit.
//
// Started by a notification at T with /F="<event file>", it reads the event file, waits for T
// if it came up to 15 s early, asks the engine to arm the following event, and starts the
// profile utility once for each entry, in file order. With an empty command line (a time
// change, a reset) or "TIMECHANGE" it only asks the engine to re-arm.
//
// The event file is read before the single-instance mutex is taken, and an event-mode
// switcher that finds another one running waits for it: a clock change over T starts both
// switchers at once, and the other one's re-arm deletes the event file. A file without a
// readable record still re-arms, or nothing would ever arm the moments after it.
//
// A switcher may be started more than once for one moment (the service starts a killed one
// again; a re-arm after a power cut finishes what was owed): each profile is applied as a
// switch the profile utility applies once, and a moment applied already is only re-armed.
// Every run first catches up older moments whose switch is owed (their event files the engine
// keeps until they are applied), oldest first.
#pragma once

#include <cstdint>
#include <string>

#include "platform/kernel/clocks.h"

namespace belltide_util {

inline constexpr const char* kSingleInstanceMutex = "_BELLTIDE_UTIL_MUTEX_";

// The single-instance mutex of the switcher at `programPath`: "_" + its client's name in
// capitals + "_UTIL_MUTEX_", which is kSingleInstanceMutex for BelltideUtil.exe. Switchers of
// different clients on one phone thus each take their own, and may run at the same time.
std::string SingleInstanceMutexName(const std::string& programPath);
inline constexpr const char* kEngineLibraryName = "Belltide.dll";
inline constexpr const char* kProfileUtility = "\\Windows\\autoprof.exe";
inline constexpr const char* kTimeChangeCommand = "TIMECHANGE";
inline constexpr int32_t kShowCommand = 11;

// Exit codes, as the program's exit status (-1 reads 255 to a shell, -10 reads 246).
enum ExitCode : int {
    kDone = 0,
    kFailed = -1,  // no event file, another switcher runs, or the utility cannot be started
    kCannotOpen = -10,
    kNoRecords = 1,
    kNotArmed = 2,    // the engine could not arm the following event; its trace says why
    kNotApplied = 3,  // the profile utility failed; it said why, and the moment stays owed
};

// How long the switcher waits. The program takes the defaults; a host that runs the switcher
// in its own process (tests) may wait otherwise.
struct SwitcherTimings {
    // An event-mode switcher that finds another switcher running waits this long for it to
    // end: ending at once would drop its moment's profiles, as the other run deletes the event
    // file.
    handset::Milliseconds singleInstanceWait{10'000};
    // How long the switcher waits for the engine's answer before it exits; the unload waits as
    // long for the same run.
    handset::Milliseconds armingAnswerWait{10'000};
    // Waiting for T stops at this many whole seconds early: started earlier, it proceeds at
    // once.
    handset::Milliseconds earlyStart{15'000};
};

// The clocks the switcher reads; they outlive the run.
struct SwitcherClocks {
    const handset::WallClock* wall = &handset::HandsetWallClock();
    const handset::WaitClock* wait = &handset::SteadyWaitClock();
};

int RunSwitcher(const std::string& commandLine, const SwitcherTimings& timings = {},
                const SwitcherClocks& clocks = {});

// The wait for T of an event: a switcher started up to `earlyStart` before T proceeds within
// a second after T, one started earlier than that, or after T, at once; a clock set back by
// more than `earlyStart` meanwhile ends the wait too.
void WaitForEventMoment(handset::FILETIME t, handset::Milliseconds earlyStart,
                        const SwitcherClocks& clocks);

}  // namespace belltide_util
