// Small registry, file and font helpers shared by the deliverables.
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

// The platform's logical-font record as the font routine fills it: every field the routine
// does not name stays zero. The window system turns it into a font.
struct LogicalFont {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    char16_t faceName[32] = {};  // at most 31 characters and a terminator
};

inline constexpr uint8_t kVariablePitchRoman = 0x12;

// The font request of CreateFaceFont: height, weight, italic 0/1, the face name (UTF-8) cut
// to 31 UTF-16 units, pitch-and-family variable pitch / Roman.
LogicalFont FaceFontRequest(std::string_view faceName, int32_t weight, int32_t height, bool italic);

}  // namespace belltide
