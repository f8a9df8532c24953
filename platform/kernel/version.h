// File-version information of programs and libraries.
//
// A file carries its fixed version in an ELF section ".handset_version" (a signature and the
// four parts, little-endian), embedded at build time by belltide_file_version() in CMake.
// The platform reads it back the way the phone does: size first, then the block, then the
// fixed part out of the block.
#pragma once

#include <cstdint>
#include <string_view>

namespace handset {

inline constexpr uint32_t kFixedVersionSignature = 0xFEEF04BD;

struct FixedFileInfo {
    uint32_t signature = kFixedVersionSignature;
    uint32_t structVersion = 0x00010000;
    uint32_t fileVersionMS = 0;  // major << 16 | minor
    uint32_t fileVersionLS = 0;  // build << 16 | revision
    uint32_t productVersionMS = 0;
    uint32_t productVersionLS = 0;
};

// Size of the version block of the file, 0 when it has none or cannot be read.
uint32_t GetFileVersionInfoSize(std::string_view devicePath);
// Copies the version block into the buffer; false when it has none or the buffer is short.
[[nodiscard]] bool GetFileVersionInfo(std::string_view devicePath, uint32_t size, void* block);
// The fixed part inside a block read by GetFileVersionInfo; false when the block holds none.
[[nodiscard]] bool QueryFixedFileInfo(const void* block, uint32_t size, const FixedFileInfo** info);

}  // namespace handset
