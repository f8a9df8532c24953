/*
 * Looks up the version section in an ELF file's section table and hands its bytes to callers. The
 * size query and the copy each open the file and search it anew, sharing nothing, while the last
 * step works only on the block in memory. A caller asks for the size, supplies a buffer of at
 * least that many bytes, then takes the fixed part out of it.
 */
#include "platform/kernel/version.h"

#include <elf.h>

#include <cstring>
#include <string>

#include "platform/kernel/files.h"
#include "platform/kernel/types.h"

namespace handset {

namespace {

constexpr char kSectionName[] = ".handset_version";

bool ReadAt(File& file, uint64_t offset, void* buffer, size_t size) {
    return file.Seek(static_cast<int64_t>(offset), SEEK_SET) && file.ReadExact(buffer, size);
}

// Finds the version section of a 64-bit little-endian ELF file; false for anything else.
bool FindVersionSection(std::string_view devicePath, std::string* bytes) {
    File file;
    if (!file.Open(devicePath, FileAccess::Read, FileDisposition::OpenExisting)) return false;
    const int64_t fileSize = file.Size();
    Elf64_Ehdr header;
    if (!ReadAt(file, 0, &header, sizeof header)) return false;
    // The entry size must match because headers are located in steps of sizeof(Elf64_Shdr), and
    // the name table's index must lie within the section count.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 ||
        header.e_shstrndx >= header.e_shnum) {
        return false;
    }
    auto sectionHeader = [&](unsigned index, Elf64_Shdr* out) {
        return ReadAt(file, header.e_shoff + uint64_t(index) * sizeof(Elf64_Shdr), out,
                      sizeof *out);
    };
    Elf64_Shdr names;
    // The size comes from the file, so it is limited to 1 MiB before memory is allocated for it.
    if (!sectionHeader(header.e_shstrndx, &names) || names.sh_size > 1 << 20 ||
        names.sh_offset + names.sh_size > static_cast<uint64_t>(fileSize)) {
        return false;
    }
    std::string table(names.sh_size, '\0');
    if (!ReadAt(file, names.sh_offset, table.data(), table.size())) return false;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section;
        if (!sectionHeader(i, &section)) return false;
        // This also keeps the subtraction in the comparison's length from wrapping below zero.
        if (section.sh_name >= table.size()) continue;
        if (std::strncmp(table.c_str() + section.sh_name, kSectionName,
                         table.size() - section.sh_name) != 0) {
            continue;
        }
        // The first section of that name decides: a size below the fixed part's or above 4096 ends
        // the search with failure.
        if (section.sh_size < sizeof(FixedFileInfo) || section.sh_size > 4096 ||
            section.sh_offset + section.sh_size > static_cast<uint64_t>(fileSize)) {
            return false;
        }
        bytes->assign(section.sh_size, '\0');
        return ReadAt(file, section.sh_offset, bytes->data(), bytes->size());
    }
    return false;
}

}  // namespace

uint32_t GetFileVersionInfoSize(std::string_view devicePath) {
    std::string bytes;
    if (!FindVersionSection(devicePath, &bytes)) {
        // Every failure of the search, from a file that won't open to a missing section, is
        // reported under this one code.
        SetLastError(kErrorFileNotFound);
        return 0;
    }
    return static_cast<uint32_t>(bytes.size());
}

bool GetFileVersionInfo(std::string_view devicePath, uint32_t size, void* block) {
    std::string bytes;
    if (!FindVersionSection(devicePath, &bytes)) {
        SetLastError(kErrorFileNotFound);
        return false;
    }
    // The section is read again here, so a file that grew since the size query is caught. A larger
    // buffer is accepted, and its bytes past the section stay untouched.
    if (size < bytes.size()) {
        SetLastError(kErrorInsufficientBuffer);
        return false;
    }
    std::memcpy(block, bytes.data(), bytes.size());
    return true;
}

// On success *info points into the caller's block, which must outlive it; on failure *info is left
// as it was and no last error is set.
bool QueryFixedFileInfo(const void* block, uint32_t size, const FixedFileInfo** info) {
    if (block == nullptr || size < sizeof(FixedFileInfo)) return false;
    const auto* fixed = static_cast<const FixedFileInfo*>(block);
    if (fixed->signature != kFixedVersionSignature) return false;
    *info = fixed;
    return true;
}

}  // namespace handset
