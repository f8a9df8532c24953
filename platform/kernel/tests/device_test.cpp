/*
 * Checks how device paths, written with backslashes, map to host paths below the handset's root
 * and back, and how paths that would leave the root are refused. Each test starts with a
 * TempHandset, because it makes the empty root and names it in HANDSET_ROOT. The refusals are
 * tried on MapDevicePath and again on file services that take device paths.
 */
#include "platform/kernel/device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/kernel/files.h"
#include "platform/kernel/types.h"
#include "testing/temp_handset.h"

namespace handset {
namespace {

using testing::TempHandset;

// None of the named files exists, so mapping does not need its target. The leading backslash is
// optional, a forward slash also separates, and "." parts and a trailing separator drop out.
TEST(DevicePath, MapsBackslashPathsBelowTheRoot) {
    TempHandset phone;
    struct Case {
        const char* device;
        const char* host;
    } cases[] = {
        {"\\Program Files\\Belltide\\storage.dat", "/Program Files/Belltide/storage.dat"},
        {"Windows\\autoprof.exe", "/Windows/autoprof.exe"},
        {"\\Windows\\.\\StartUp\\", "/Windows/StartUp"},
        {"\\a/b", "/a/b"},
        {"\\", ""},
    };
    for (const Case& c : cases) {
        std::string host;
        ASSERT_TRUE(MapDevicePath(c.device, &host)) << c.device;
        EXPECT_EQ(host, phone.root() + c.host) << c.device;
    }
}

TEST(DevicePath, RefusesEveryEscape) {
    TempHandset phone;
    std::filesystem::create_directory(phone.Host("inside"));
    std::filesystem::create_directory_symlink("/etc", phone.Host("out"));
    std::filesystem::create_directory_symlink(phone.Host("inside"), phone.Host("in"));
    std::filesystem::create_symlink("/nonexistent/target", phone.Host("dangling"));
    // The explicit length of 4 keeps the zero byte and the "b" after it; built from the plain
    // literal, the string would end at "\a", an acceptable path.
    const std::string nul("\\a\0b", 4);
    // The second path enters one folder and climbs twice, so it ends one level above the root.
    const std::string refused[] = {"\\..\\etc\\passwd",
                                   "\\a\\..\\..\\x",
                                   "..",
                                   "/etc/passwd",
                                   "C:\\Windows",
                                   "\\\\server\\share",
                                   nul,
                                   "\\out\\passwd",
                                   "\\out",
                                   "\\dangling"};
    for (const std::string& path : refused) {
        std::string host;
        EXPECT_FALSE(MapDevicePath(path, &host)) << path;
    }
    std::string host;
    EXPECT_TRUE(MapDevicePath("\\in\\file", &host)) << "a link that stays inside is followed";
    // Every file service refuses too.
    File file;
    EXPECT_FALSE(file.Open("\\out\\passwd", FileAccess::Read, FileDisposition::OpenExisting));
    // Opening a file for creation normally follows a dangling link and makes its target, so the
    // link itself has to be refused.
    EXPECT_FALSE(file.Open("\\dangling", FileAccess::Write, FileDisposition::CreateAlways));
    EXPECT_FALSE(std::filesystem::exists("/nonexistent/target"));
    EXPECT_FALSE(CopyFile("\\..\\x", "\\y", false));
    EXPECT_FALSE(DeleteFile("/tmp"));
}

TEST(DevicePath, RoundTripsHostPaths) {
    TempHandset phone;
    std::filesystem::create_directories(phone.Host("Program Files/Belltide"));
    std::string device;
    ASSERT_TRUE(HostToDevicePath(phone.Host("Program Files/Belltide/Belltide.dll"), &device));
    EXPECT_EQ(device, "\\Program Files\\Belltide\\Belltide.dll");
    EXPECT_FALSE(HostToDevicePath("/etc/passwd", &device));
    // The folder keeps its closing backslash, so folder and file name joined give the whole path
    // again.
    EXPECT_EQ(DeviceFolderOf("\\Program Files\\Belltide\\Belltide.dll"),
              "\\Program Files\\Belltide\\");
    EXPECT_EQ(DeviceFileNameOf("\\Program Files\\Belltide\\Belltide.dll"), "Belltide.dll");
}

TEST(DeviceRoot, ComesFromTheEnvironmentFirst) {
    TempHandset phone;
    std::string root;
    ASSERT_TRUE(FindDeviceRoot(&root));
    EXPECT_EQ(root, phone.root());
    std::string state;
    ASSERT_TRUE(StateFolder(&state));
    EXPECT_EQ(state, phone.root() + "/.handset");
}

}  // namespace
}  // namespace handset
