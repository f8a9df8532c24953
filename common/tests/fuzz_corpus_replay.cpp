// Replays the committed fuzz corpora through the fuzzers' entry points in a normal build, so
// every kept input (seeds and regressions) is read again on every test run.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

int FuzzStorageReader(const uint8_t* data, size_t size);
int FuzzEngineReader(const uint8_t* data, size_t size);
int FuzzParameters(const uint8_t* data, size_t size);

namespace {

size_t Replay(const char* folder, int (*entry)(const uint8_t*, size_t)) {
    std::filesystem::path corpus =
        std::filesystem::path(BELLTIDE_SOURCE_DIR) / "fuzz" / folder / "corpus";
    size_t inputs = 0;
    for (const auto& file : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(file.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++inputs;
    }
    return inputs;
}

TEST(FuzzCorpusReplay, StorageReader) {
    EXPECT_GT(Replay("storage_reader", FuzzStorageReader), 0u);
}
TEST(FuzzCorpusReplay, EngineReader) {
    EXPECT_GT(Replay("engine_reader", FuzzEngineReader), 0u);
}
TEST(FuzzCorpusReplay, Parameters) {
    EXPECT_GT(Replay("parameters", FuzzParameters), 0u);
}

}  // namespace
