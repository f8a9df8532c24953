// The engine library's one export, bound by name at run time:
//   handset::ModuleHandle engine = handset::LoadLibrary(folder + "Belltide.dll");
//   auto calculate = reinterpret_cast<CalculateEventsFn>(
//       handset::GetProcAddress(engine, kCalculateEventsExport));
#pragma once

#include <cstdint>

extern "C" {
// 1 when a re-arm request reached this process's engine worker, 0 otherwise. Never waits for
// the run.
int32_t CalculateEvents();
}

using CalculateEventsFn = int32_t (*)();
inline constexpr const char* kCalculateEventsExport = "CalculateEvents";
