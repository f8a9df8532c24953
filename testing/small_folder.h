// A folder of a handset that can fill up while the rest of the handset keeps its room: its
// content moved onto a small tmpfs of its own (mounting needs root).
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace handset::testing {

// Moves what `folder` (a host path) holds onto a tmpfs with room for it and `spareKiB` more;
// false, with *why and the folder as it was, when no tmpfs can be mounted.
inline bool MountSmallFolder(const std::string& folder, uintmax_t spareKiB, std::string* why) {
    namespace fs = std::filesystem;
    const std::string staged = folder + ".staged";
    fs::rename(folder, staged);
    fs::create_directory(folder);
    uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(staged)) bytes += entry.file_size();
    const std::string size = "size=" + std::to_string(bytes / 1024 + spareKiB) + "k";
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) != 0) {
        *why = std::string("cannot mount a tmpfs (needs root): ") + std::strerror(errno);
        fs::remove(folder);
        fs::rename(staged, folder);
        return false;
    }
    fs::copy(staged, folder, fs::copy_options::recursive);
    fs::remove_all(staged);
    return true;
}

}  // namespace handset::testing
