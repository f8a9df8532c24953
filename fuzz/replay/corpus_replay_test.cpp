// Replays one fuzz target's committed corpus (seeds and kept regressions) through the target's
// own entry in a normal build, so every test run reads each input again. Built once per
// target with FUZZ_ENTRY (the entry function) and FUZZ_CORPUS (the target's folder).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

int FUZZ_ENTRY(const uint8_t* data, size_t size);

namespace {

TEST(FuzzCorpusReplay, EveryInput) {
    const std::filesystem::path corpus =
        std::filesystem::path(BELLTIDE_SOURCE_DIR) / "fuzz" / FUZZ_CORPUS / "corpus";
    size_t inputs = 0;
    for (const auto& file : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(file.path(), std::ios::binary);
        ASSERT_TRUE(in) << file.path();
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        SCOPED_TRACE(file.path().string());
        // The entry aborts on a broken property, which fails the test program.
        EXPECT_EQ(FUZZ_ENTRY(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        ++inputs;
    }
    EXPECT_GT(inputs, 0u) << "no corpus in " << corpus;
}

}  // namespace
