// Whether any program of a handset is running, and a wait until none is: the boot program, an
// installation, a clock change and a switch start programs that end on their own time.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace handset::testing {

// Whether a process runs a program file below the handset's root.
inline bool AnyProgramOf(const std::string& root) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        std::filesystem::path exe = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (!error && exe.string().rfind(root + "/", 0) == 0) return true;
    }
    return false;
}

// Waits (bounded, 15 s) until no program of the handset has run for a few looks in a row.
// Several looks, because a program just forked does not show its own file until it has
// started it.
inline bool WaitUntilQuiet(const std::string& root) {
    for (int i = 0, quiet = 0; i < 600; ++i) {
        quiet = AnyProgramOf(root) ? 0 : quiet + 1;
        if (quiet == 4) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

}  // namespace handset::testing
