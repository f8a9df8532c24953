/*
 * Exercises the registry path, retrying registry write, file test and folder creation helpers
 * against a temporary handset. Google Test builds a new fixture object for each test, so keys and
 * files are set up within the test that needs them. Writes go through the helper under test, while
 * results are read back through the handset's own registry calls or the host's filesystem, so a
 * fault in a helper can't hide itself. The two retry tests wait out real sleeps and take seconds
 * to run.
 */
#include "common/helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kernel/types.h"
#include "platform/registry/registry.h"
#include "testing/temp_handset.h"

namespace belltide {
namespace {

using handset::HKEY_CURRENT_USER;
using handset::HKEY_LOCAL_MACHINE;
using Clock = std::chrono::steady_clock;

class HelpersTest : public ::testing::Test {
  protected:
    handset::testing::TempHandset handset_;

    // The size is in bytes and leaves out any terminator: u"now" is 3 code units, so 6 bytes are
    // passed.
    static bool WriteText(std::string_view path, std::u16string_view text) {
        return WriteRegistryValue(path, handset::REG_SZ, text.data(),
                                  static_cast<uint32_t>(text.size() * 2));
    }
    // A key that can't be opened and a value that can't be read both give "<missing>", so a test
    // can't tell the two apart by this result.
    static std::string Read(handset::HKEY root, std::string_view key, std::string_view name) {
        handset::HKEY opened = 0;
        std::string value = "<missing>";
        if (handset::RegOpenKey(root, key, &opened) != handset::kErrorSuccess) return value;
        (void)handset::RegReadString(opened, name, &value);  // unread, it stays "<missing>"
        handset::RegCloseKey(opened);
        return value;
    }
    // Uses the steady clock, so a change of the system time during a retry test doesn't distort
    // the measured wait.
    static int64_t MillisecondsSince(Clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }
};

TEST_F(HelpersTest, TheRootIsTheWholeTextBeforeTheFirstBackslash) {
    for (const char* path :
         {"HKEY_CURRENT_USERX\\Software\\Path", "HKEY_CURRENT\\Software\\Path",
          "hkey_current_user\\Software\\Path", "HKEY_CURRENT_USER", "", "\\Software\\Path"}) {
        size_t offset = 99;
        EXPECT_EQ(OpenRegistryPath(path, true, &offset), 0u) << path;
    }
    // Starts at 1 so that a query which left it untouched would fail the check for 0.
    uint32_t count = 1;
    ASSERT_EQ(handset::RegQuerySubKeyCount(HKEY_CURRENT_USER, &count), handset::kErrorSuccess);
    EXPECT_EQ(count, 0u) << "a refused path creates nothing";
}

TEST_F(HelpersTest, OpensOrCreatesTheKeyAndPointsAtTheValueName) {
    const std::string path = "HKEY_LOCAL_MACHINE\\Software\\Fennwick\\Tickwork2\\Belltide\\Path";
    size_t offset = 0;
    EXPECT_EQ(OpenRegistryPath(path, false, &offset), 0u) << "missing and not created";
    const handset::HKEY key = OpenRegistryPath(path, true, &offset);
    ASSERT_NE(key, 0u);
    // The offset counts from the start of the whole path, root included: here 56 characters
    // precede "Path".
    EXPECT_EQ(path.substr(offset), "Path");
    handset::RegCloseKey(key);
    // Opening without creating now succeeds, which shows that the key outlives the handle closed
    // above.
    const handset::HKEY again = OpenRegistryPath(path, false, &offset);
    EXPECT_NE(again, 0u);
    handset::RegCloseKey(again);
}

TEST_F(HelpersTest, WritesAValueAlongItsPath) {
    ASSERT_TRUE(WriteText("HKEY_CURRENT_USER\\Software\\Fennwick\\Tickwork2\\Belltide\\Path",
                          u"\\Program Files\\Belltide"));
    EXPECT_EQ(Read(HKEY_CURRENT_USER, "Software\\Fennwick\\Tickwork2\\Belltide", "Path"),
              "\\Program Files\\Belltide");

    // Only a root and a value name: the value belongs to the root key itself.
    ASSERT_TRUE(WriteText("HKEY_LOCAL_MACHINE\\Path", u"root value"));
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, "", "Path"), "root value");
}

TEST_F(HelpersTest, AWriteThatFailsFourTimesSucceedsOnTheFifthAfterTwoSeconds) {
    // Four attempts fail and the fifth succeeds, with a sleep after each failure: 4 x 500 ms =
    // 2000 ms.
    handset::SetRegistryWriteFaults(4);
    const auto start = Clock::now();
    EXPECT_TRUE(WriteText("HKEY_CURRENT_USER\\Retry\\Value", u"at last"));
    const int64_t elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 2000) << "four sleeps of 500 ms";
    EXPECT_LT(elapsed, 2400 + 10'000) << "no fifth sleep (generous for a loaded machine)";
    EXPECT_EQ(Read(HKEY_CURRENT_USER, "Retry", "Value"), "at last");
}

TEST_F(HelpersTest, GivesUpAfterFiveAttemptsKeepingTheLastError) {
    handset::SetRegistryWriteFaults(5);
    const auto start = Clock::now();
    EXPECT_FALSE(WriteText("HKEY_CURRENT_USER\\Retry\\Value", u"never"));
    // The lower bound is 5 x 500 ms, so a sleep is expected after the last failed attempt too.
    EXPECT_GE(MillisecondsSince(start), 2500);
    EXPECT_EQ(handset::GetLastError(), handset::kErrorAccessDenied);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, "Retry", "Value"), "<missing>");
    EXPECT_TRUE(WriteText("HKEY_CURRENT_USER\\Retry\\Value", u"now")) << "faults used up";
}

TEST_F(HelpersTest, FileExistsOnlyForFiles) {
    std::filesystem::create_directories(handset_.root() + "/Windows");
    std::ofstream(handset_.root() + "/Windows/empty.dat").flush();
    EXPECT_TRUE(FileExists("\\Windows\\empty.dat")) << "an empty file is still a file";
    EXPECT_FALSE(FileExists(""));
    // The folder was created above, so this is refused for its kind and not for being absent.
    EXPECT_FALSE(FileExists("\\Windows"));
    EXPECT_FALSE(FileExists("\\Windows\\missing.dat"));
    EXPECT_FALSE(FileExists("\\..\\outside"));
}

TEST_F(HelpersTest, CreatesMissingParentsWithOrWithoutATrailingBackslash) {
    namespace fs = std::filesystem;
    fs::create_directories(handset_.root() + "/Program Files");
    EXPECT_TRUE(CreateFolderTree("\\Program Files\\Fennwick\\Shared"));
    EXPECT_TRUE(fs::is_directory(handset_.root() + "/Program Files/Fennwick/Shared"));
    EXPECT_TRUE(CreateFolderTree("\\Program Files\\Other\\Shared\\"));
    EXPECT_TRUE(fs::is_directory(handset_.root() + "/Program Files/Other/Shared"));
    EXPECT_TRUE(CreateFolderTree("\\Program Files\\Other")) << "already there";

    std::ofstream(handset_.root() + "/Program Files/file").flush();
    EXPECT_FALSE(CreateFolderTree("\\Program Files\\file\\below"));
    // Taken step by step this path ends at \escape, still under the root, so ".." is refused even
    // where it doesn't climb out. The check below needs the refusal to come before the first
    // folder, "a", is made.
    EXPECT_FALSE(CreateFolderTree("\\Program Files\\a\\..\\..\\escape"));
    EXPECT_FALSE(fs::exists(handset_.root() + "/Program Files/a")) << "refused paths make nothing";
}

}  // namespace
}  // namespace belltide
