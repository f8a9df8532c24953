// Small registry and file helpers shared by the deliverables.
//
// Paths are UTF-8 in memory, as the handset's services take them; registry paths are one
// string "ROOT\key\path\Value", file paths are device paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/registry/registry.h"

namespace belltide {

// Opens (or, with `create`, creates) the key of a registry path and tells where the value
// name starts in it. The root is the text before the first backslash and must be one of
// HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, HKEY_USERS, HKEY_CURRENT_USER exactly; a path with
// no backslash after the root's own names the value of the root key itself. Returns 0 when
// the root is unknown or the key cannot be opened or created; the caller closes the key.
handset::HKEY OpenRegistryPath(std::string_view path, bool create, size_t* valueNameOffset);

// Writes one value named by a registry path, creating its key when missing. Tries up to five
// times, sleeping 500 ms after each failed try, because the installer may run while another
// process is writing; the platform's last error is what the final try left.
bool WriteRegistryValue(std::string_view path, uint32_t type, const void* data, uint32_t size);

// True only for a non-empty path naming something that exists and is not a folder.
bool FileExists(std::string_view devicePath);

// Creates the folder and every missing parent; a trailing backslash is ignored. An existing
// folder counts as success.
bool CreateFolderTree(std::string_view devicePath);

}  // namespace belltide
