/*
 * Gives read-only access to what an arming leaves in a client's folder, with the state file
 * decoded into handles and the event files found by name pattern.
 */
#include "TickworkLib/armed_state.h"

#include <cstring>

#include "platform/kernel/files.h"

namespace tickwork {

std::string StateFilePath(std::string_view folder) {
    return std::string(folder) + kStateFileName;
}

StateFile ReadStateFile(std::string_view folder) {
    StateFile state;
    std::string bytes;
    state.present = handset::ReadWholeFile(StateFilePath(folder), &bytes);
    state.bytes = bytes.size();
    // Only whole handles are taken: 10 bytes give two, and the odd 2 show only in the length.
    for (size_t at = 0; at + sizeof(uint32_t) <= bytes.size(); at += sizeof(uint32_t)) {
        uint32_t handle = 0;
        // Copied rather than cast, since the string's bytes need not be aligned for a uint32_t.
        std::memcpy(&handle, bytes.data() + at, sizeof handle);
        state.handles.push_back(handle);
    }
    return state;
}

std::vector<std::string> EventFileNames(std::string_view folder) {
    std::vector<std::string> names;
    // A folder that cannot be read shows no event file: the list stays empty.
    (void)handset::FindFiles(folder, kEventFilePattern, &names);
    return names;
}

}  // namespace tickwork
