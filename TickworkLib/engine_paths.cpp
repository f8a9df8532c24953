/*
 * Builds the engine's paths from the library's device path in a local copy, so a failed derivation
 * leaves the caller's struct untouched.
 */
#include "TickworkLib/engine_paths.h"

#include "common/client_paths.h"
#include "common/schedule_change.h"
#include "common/trace.h"
#include "platform/kernel/types.h"

namespace tickwork {

namespace {

bool Fits(const std::string& path) {
    // Strictly less because the limit counts the terminator: 259 units fit, 260 do not.
    return handset::Utf16Length(path) < kMaxPathUnits;
}

}  // namespace

std::string ArmingLockName(std::string_view schedulePath) {
    return belltide::FoldedSchedulePath(schedulePath);
}

bool DeriveEnginePaths(std::string_view libraryPath, EnginePaths* paths) {
    size_t cut = libraryPath.rfind('\\');
    if (cut == std::string_view::npos) return false;
    EnginePaths derived;
    derived.library = std::string(libraryPath);
    // The backslash stays, so file names append directly: "\A\B.dll" has its last one at index 2
    // and gives "\A\".
    derived.folder = std::string(libraryPath.substr(0, cut + 1));
    derived.schedule = derived.folder + kScheduleFileName;
    derived.switcher = belltide::SwitcherPathOfFolder(derived.folder);
    derived.stateFile = StateFilePath(derived.folder);
    derived.traceFile = derived.folder + belltide::kEngineTraceName;
    derived.lockName = ArmingLockName(derived.schedule);
    // The folder needs no check, being a prefix of the library path.
    for (const std::string* path : {&derived.library, &derived.schedule, &derived.switcher,
                                    &derived.stateFile, &derived.traceFile}) {
        if (!Fits(*path)) return false;
    }
    *paths = std::move(derived);
    return true;
}

}  // namespace tickwork
