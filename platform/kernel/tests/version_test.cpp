/*
 * Reads version data through the calls in their required order, size first, then block, then the
 * fixed part, once from this running program and once from files that carry none.
 */
#include "platform/kernel/version.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/kernel/files.h"
#include "testing/temp_handset.h"

namespace handset {
namespace {

// This test program carries version 3.7.11.2 (see the folder's CMakeLists).
TEST(FileVersion, ReadsTheEmbeddedFixedVersionBack) {
    testing::TempHandset phone;
    std::filesystem::copy_file("/proc/self/exe", phone.Host("self.exe"));
    uint32_t size = GetFileVersionInfoSize("\\self.exe");
    ASSERT_GE(size, sizeof(FixedFileInfo));
    std::vector<uint8_t> block(size);
    EXPECT_FALSE(GetFileVersionInfo("\\self.exe", size - 1, block.data())) << "short buffer";
    ASSERT_TRUE(GetFileVersionInfo("\\self.exe", size, block.data()));
    const FixedFileInfo* fixed = nullptr;
    ASSERT_TRUE(QueryFixedFileInfo(block.data(), size, &fixed));
    // Each half packs two numbers, the first in the upper 16 bits: 3.7 gives 0x00030007 and 11.2
    // gives 0x000B0002.
    EXPECT_EQ(fixed->fileVersionMS, (3u << 16) | 7u);
    EXPECT_EQ(fixed->fileVersionLS, (11u << 16) | 2u);
}

TEST(FileVersion, FilesWithoutVersionHaveNone) {
    testing::TempHandset phone;
    ASSERT_TRUE(WriteWholeFile("\\text.exe", "not an ELF file at all, just text"));
    // Only the four ELF magic bytes, with no header behind them. The literal is split because \x7f
    // would otherwise swallow the E as a hex digit.
    ASSERT_TRUE(WriteWholeFile("\\short.exe",
                               "\x7f"
                               "ELF"));
    for (const char* path : {"\\text.exe", "\\short.exe", "\\missing.exe"}) {
        EXPECT_EQ(GetFileVersionInfoSize(path), 0u) << path;
        uint8_t block[64];
        EXPECT_FALSE(GetFileVersionInfo(path, sizeof block, block)) << path;
    }
    uint8_t zeros[sizeof(FixedFileInfo)] = {};
    const FixedFileInfo* fixed = nullptr;
    EXPECT_FALSE(QueryFixedFileInfo(zeros, sizeof zeros, &fixed));
}

}  // namespace
}  // namespace handset
