// What the engine leaves in a client's folder for anyone who looks afterwards: the state
// file, which lists the handles of the notifications the engine armed (the time-change one
// first, then the timed one, then those of earlier runs not yet removed), and the event files
// "cte<hex>.tmp", each holding a moment and the entries due at it. This is all that readers
// outside the engine may rely on; how the engine derives its own paths is its own business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tickwork {

inline constexpr const char* kStateFileName = "events.tmp";
inline constexpr const char* kEventFilePrefix = "cte";
inline constexpr const char* kEventFilePattern = "cte*.tmp";

// The state file of a client folder given with its trailing backslash.
std::string StateFilePath(std::string_view folder);

struct StateFile {
    bool present = false;
    size_t bytes = 0;               // its length
    std::vector<uint32_t> handles;  // little-endian u32 each; a cut-off last one is not counted
};

// Reads the state file of a folder (with its trailing backslash); changes nothing.
StateFile ReadStateFile(std::string_view folder);

// The names (without the folder) of the folder's event files.
std::vector<std::string> EventFileNames(std::string_view folder);

}  // namespace tickwork
