// Starting device programs.
//
// The host file behind the device path is spawned directly (never through a shell) and gets
// the whole command line as its one argument, as the phone hands a program its start
// argument. HANDSET_ROOT is passed on, so the child finds the same handset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace handset {

struct ProcessInfo {
    int pid = 0;
};

// Starts one of the handset's own host programs (the service's start helper) as a device
// program is started, in a process group of its own so that a signal meant for the starter's
// group cannot end it; reaped in the background. False (last error set) when it cannot spawn.
bool StartHandsetHelper(const std::string& hostProgram, std::string_view commandLine);

// False (last error set) when the program is missing, not executable or cannot be spawned.
// The child is reaped automatically unless `keepForWait` is set.
bool CreateProcess(std::string_view deviceProgram, std::string_view commandLine,
                   ProcessInfo* info = nullptr, bool keepForWait = false);
// Waits for a child started with keepForWait; false on time-out. *exitCode is the exit
// status (0..255), or 128 + signal number.
bool WaitForProcess(const ProcessInfo& info, uint32_t timeoutMs, int* exitCode);

}  // namespace handset
