// The shell: execute service and special folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/process.h"

namespace handset {

// With this mask bit the started program is kept for the caller, who waits for it with
// WaitForProcess on `process`, as the phone hands out the process for it.
inline constexpr uint32_t kSeeMaskNoCloseProcess = 0x40;

// The phone's shell-execute record; fields the handset does not use are carried as given.
struct ShellExecuteInfo {
    uint32_t size = 60;
    uint32_t mask = 0;
    void* window = nullptr;
    const char* verb = nullptr;        // "Open" (or none) starts the file
    const char* file = nullptr;        // device path of the program
    const char* parameters = nullptr;  // its command line
    const char* directory = nullptr;
    int32_t show = 0;
    void* instApp = nullptr;
    ProcessInfo process{};  // filled when mask has kSeeMaskNoCloseProcess
    // The handset's own addition: variables the program gets besides the caller's ("NAME=value").
    std::vector<std::string> environment;
};

// Starts the program (verb "Open" or none) as CreateProcess does. False when it cannot be
// started or the verb is unknown.
[[nodiscard]] bool ShellExecuteEx(ShellExecuteInfo* info);

inline constexpr int kFolderStartUp = 7;    // "\Windows\StartUp"
inline constexpr int kFolderPrograms = 38;  // "\Program Files"
// Device path of a special folder, without a trailing backslash.
[[nodiscard]] bool GetSpecialFolderPath(int folder, std::string* devicePath);

}  // namespace handset
