// The engine library's exports, bound by name at run time:
//   handset::ModuleHandle engine = handset::LoadLibrary(folder + "Belltide.dll");
//   auto calculate = reinterpret_cast<CalculateEventsFn>(
//       handset::GetProcAddress(engine, kCalculateEventsExport));
#pragma once

#include <cstdint>

extern "C" {
// 1 when a re-arm request reached this process's engine worker, 0 otherwise. Never waits for
// the run.
int32_t CalculateEvents();

// Waits at most waitMs for the runs that this process's requests asked for, and answers how
// the last of them ended: 1 armed (or nothing was due), 0 it could not arm (the earlier
// arming stays), -1 no answer yet (no request, no worker, or the time ran out). The switcher
// asks before it exits, so that an arming that failed shows in its exit status.
int32_t ArmingOutcome(uint32_t waitMs);
}

using CalculateEventsFn = int32_t (*)();
using ArmingOutcomeFn = int32_t (*)(uint32_t);
inline constexpr const char* kCalculateEventsExport = "CalculateEvents";
inline constexpr const char* kArmingOutcomeExport = "ArmingOutcome";
