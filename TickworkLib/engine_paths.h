// Where the engine finds everything: derived once from the device path of its own library
// file, so one build serves any client laid out the same way. A library installed as
// "\Program Files\Other\Other.dll" reads "\Program Files\Other\storage.dat" and arms
// "\Program Files\Other\OtherUtil.exe" — the switcher is named after the folder, not the
// library.
#pragma once

#include <string>
#include <string_view>

#include "TickworkLib/armed_state.h"

namespace tickwork {

// Paths are kept in buffers of this many UTF-16 units, terminator included.
inline constexpr size_t kMaxPathUnits = 260;

struct EnginePaths {
    std::string library;    // \Program Files\Belltide\Belltide.dll
    std::string folder;     // \Program Files\Belltide\  (with the trailing backslash)
    std::string schedule;   // folder + "storage.dat"
    std::string switcher;   // \Program Files\Belltide\BelltideUtil.exe
    std::string stateFile;  // folder + "events.tmp"
    std::string traceFile;  // folder + "Tickwork3_log.txt"
    std::string lockName;   // the schedule path in lower case, every '\' as '$'
};

// False when the library path has no folder, or a derived path would not fit kMaxPathUnits;
// the engine then starts no worker rather than arm a truncated path.
[[nodiscard]] bool DeriveEnginePaths(std::string_view libraryPath, EnginePaths* paths);

// The arming lock's name for a schedule path. Every instance of the engine, in every process,
// must fold the same way, or two runs on one schedule would not exclude each other.
std::string ArmingLockName(std::string_view schedulePath);

inline constexpr const char* kScheduleFileName = "storage.dat";

}  // namespace tickwork
