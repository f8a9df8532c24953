// Starting device programs.
//
// The host file behind the device path is spawned directly (never through a shell) and gets
// the whole command line as its one argument, as the phone hands a program its start
// argument. HANDSET_ROOT is passed on, so the child finds the same handset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace handset {

struct ProcessInfo {
    int pid = 0;
};

// What a start may add to the plain one: variables the program gets besides the starter's
// environment ("NAME=value", replacing a variable of that name), and a descriptor that becomes
// its standard error (-1: the starter's own).
struct StartOptions {
    std::vector<std::string> environment;
    int standardError = -1;
};

// False (last error set) when the program is missing, not executable or cannot be spawned.
// The child is reaped automatically unless `keepForWait` is set.
[[nodiscard]] bool CreateProcess(std::string_view deviceProgram, std::string_view commandLine,
                                 ProcessInfo* info = nullptr, bool keepForWait = false);
[[nodiscard]] bool CreateProcess(std::string_view deviceProgram, std::string_view commandLine,
                                 const StartOptions& options, ProcessInfo* info, bool keepForWait);
// Waits for a child started with keepForWait; false on time-out. *exitCode is the exit
// status (0..255), or 128 + signal number.
[[nodiscard]] bool WaitForProcess(const ProcessInfo& info, uint32_t timeoutMs, int* exitCode);
// No longer waits for a child started with keepForWait: it is reaped in the background.
void ReleaseProcess(const ProcessInfo& info);

}  // namespace handset
