// The reading of what the engine leaves in a client's folder, as readers outside it see it.
#include "TickworkLib/armed_state.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/engine_fixture.h"

namespace tickwork::testing {
namespace {

TEST(EngineArmedState, StateFileHandlesAreWholeLittleEndianWords) {
    LightHandset phone;
    StateFile missing = ReadStateFile(kClientFolder);
    EXPECT_FALSE(missing.present);
    EXPECT_EQ(missing.bytes, 0u);
    EXPECT_TRUE(missing.handles.empty());

    struct Case {
        std::string bytes;
        std::vector<uint32_t> handles;
    } cases[] = {
        {"", {}},
        {std::string("\x07\x00\x00\x00", 4), {7}},
        {std::string("\x01\x02\x03\x04\xff\x00\x00\x80", 8), {0x04030201, 0x800000ff}},
        // A run that died while writing leaves a cut-off last handle; it is not one.
        {std::string("\x05\x00\x00\x00\x06\x00", 6), {5}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(handset::WriteWholeFile(StateFilePath(kClientFolder), c.bytes));
        StateFile state = ReadStateFile(kClientFolder);
        EXPECT_TRUE(state.present);
        EXPECT_EQ(state.bytes, c.bytes.size());
        EXPECT_EQ(state.handles, c.handles) << c.bytes.size() << " bytes";
    }
}

TEST(EngineArmedState, EventFilesAreTheFoldersCteFilesOnly) {
    LightHandset phone;
    const std::string folder = kClientFolder;
    for (const char* name : {"cte1A.tmp", "CTE2B.TMP", "events.tmp", "cte.txt", "xcte3.tmp"}) {
        ASSERT_TRUE(handset::WriteWholeFile(folder + name, "x")) << name;
    }
    std::vector<std::string> names = EventFileNames(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CTE2B.TMP", "cte1A.tmp"}));
    EXPECT_EQ(StateFilePath(folder), folder + "events.tmp");
}

}  // namespace
}  // namespace tickwork::testing
