// handset create: the phone's folders, its profile utility, its profiles and its clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "handset/tests/cli_harness.h"
#include "platform/kernel/clock.h"
#include "platform/registry/registry.h"

namespace handset::testing {
namespace {

// Runs the create command on temporary folders and checks what it left there, partly in the host's
// file system and partly through registry and clock calls made inside the test process. Those
// calls take the phone from HANDSET_ROOT, so the variable has to be set before ReadProfile,
// ActiveProfile or ReadClockSettings runs. The two readers turn a key they cannot open into
// default values and leave the verdict to the test. Exit status 2 stands for a wrong command line,
// 1 for a target that create refuses.
struct ProfileValues {
    bool found = false;
    std::string name;
    uint32_t order = 0;
    bool autoOnly = false;
};

ProfileValues ReadProfile(const std::string& key) {
    ProfileValues values;
    HKEY profile = 0;
    if (RegOpenKey(HKEY_CURRENT_USER, "ControlPanel\\Profiles\\" + key, &profile) != 0) {
        return values;
    }
    values.found = RegReadString(profile, "Name", &values.name) == 0 &&
                   RegReadDword(profile, "Order", &values.order) == 0;
    uint32_t type = 0, size = 0;
    // No data is asked for, so autoOnly records that the value exists, not what it holds: an
    // AutoOnly of 0 would count as true as well.
    values.autoOnly = RegQueryValue(profile, "AutoOnly", &type, nullptr, &size) == 0;
    RegCloseKey(profile);
    return values;
}

std::string ActiveProfile() {
    HKEY profiles = 0;
    std::string active;
    if (RegOpenKey(HKEY_CURRENT_USER, "ControlPanel\\Profiles", &profiles) == 0) {
        RegReadString(profiles, "ActiveProfile", &active);
        RegCloseKey(profiles);
    }
    return active;
}

TEST(HandsetCreate, LaysOutAPhone) {
    InstalledHandset phone;
    for (const char* folder : {".handset", "Windows", "Windows/StartUp", "Program Files"}) {
        EXPECT_TRUE(std::filesystem::is_directory(phone.Host(folder))) << folder;
    }
    std::string utility = phone.Host("Windows/autoprof.exe");
    ASSERT_TRUE(Exists(utility));
    EXPECT_EQ(access(utility.c_str(), X_OK), 0);
    EXPECT_EQ(ReadFile(utility), ReadFile(std::string(BELLTIDE_BIN_DIR) + "/autoprof.exe"));

    setenv("HANDSET_ROOT", phone.root().c_str(), 1);
    struct Expected {
        const char* key;
        uint32_t order;
        bool autoOnly;
    } expected[] = {{"Normal", 0, false}, {"Silent", 1, false},    {"Meeting", 2, false},
                    {"Loud", 3, false},   {"Automatic", 4, false}, {"Headset", 5, true},
                    {"Car", 6, true}};
    for (const Expected& e : expected) {
        ProfileValues values = ReadProfile(e.key);
        // Stops here because the defaults of a missing profile, order 0 and autoOnly false, are
        // just what Normal expects.
        ASSERT_TRUE(values.found) << e.key;
        EXPECT_EQ(values.name, e.key);
        EXPECT_EQ(values.order, e.order) << e.key;
        EXPECT_EQ(values.autoOnly, e.autoOnly) << e.key;
    }
    HKEY profiles = 0;
    uint32_t count = 0;
    ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "ControlPanel\\Profiles", &profiles), 0u);
    EXPECT_EQ(RegQuerySubKeyCount(profiles, &count), 0u);
    RegCloseKey(profiles);
    // The loop above would not notice an eighth profile; the count does.
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(ActiveProfile(), "Normal");
    HKEY international = 0;
    ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "ControlPanel\\International", &international), 0u);
    // The first element spells out std::pair so that the list's type can be deduced; the bare
    // braces after it convert to that type.
    for (auto [name, value] : {std::pair{"Language", "English"},
                               {"ShortDate", "M/d/yyyy"},
                               {"TimeFormat", "h:mm:ss tt"}}) {
        std::string stored;
        EXPECT_EQ(RegReadString(international, name, &stored), 0u) << name;
        EXPECT_EQ(stored, value);
    }
    RegCloseKey(international);

    ClockSettings clock;
    ASSERT_TRUE(ReadClockSettings(&clock));
    EXPECT_EQ(clock.offsetTicks, 0);
    EXPECT_EQ(clock.zoneMinutes, 0);
    unsetenv("HANDSET_ROOT");
}

TEST(HandsetCreate, RefusesAnExistingHandsetAndForceKeepsItsData) {
    InstalledHandset phone;
    // Loud differs from the Normal of a new phone, so the last check can tell a kept registry from
    // a rebuilt one.
    ASSERT_EQ(phone.Run({"start", "--wait", "\\Windows\\autoprof.exe", "-s", "Loud"}).status, 0);
    std::ofstream(phone.Host("Program Files/keep.txt")) << "mine";
    // The missing utility shows whether create wrote anything: it must stay missing after the
    // refusal and be back after --force.
    std::filesystem::remove(phone.Host("Windows/autoprof.exe"));

    RunResult again = RunHandset({"create", phone.root()});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already holds a handset"), std::string::npos) << again.err;
    EXPECT_FALSE(Exists(phone.Host("Windows/autoprof.exe")));

    RunResult forced = RunHandset({"create", "--force", phone.root()});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(Exists(phone.Host("Windows/autoprof.exe")));
    EXPECT_EQ(ReadFile(phone.Host("Program Files/keep.txt")), "mine");
    EXPECT_EQ(phone.Run({"profile"}).out, "Loud\n");
}

TEST(HandsetCreate, MakesMissingParentsAndTakesTheZone) {
    TempFolder folder;
    std::string dir = folder.path() + "/a/b/phone";
    // The = ties a value that starts with a dash to its option. The zone is negative and no whole
    // hour, so both sign and minutes have to survive.
    RunResult created = RunHandset({"create", "--zone=-05:30", dir});
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(created.out.find('\n'), created.out.size() - 1) << "one line";
    RunResult clock = RunHandset({"--root", dir, "clock", "--json"});
    EXPECT_EQ(ParseJson(clock.out)["utc_offset"].text(), "-05:30") << clock.out;
}

TEST(HandsetCreate, Misuse) {
    TempFolder folder;
    struct Case {
        std::vector<std::string> args;
    } cases[] = {{{"create"}},
                 {{"create", folder.path() + "/x", folder.path() + "/y"}},
                 {{"create", "--zone", "+25:00", folder.path() + "/z"}},
                 {{"create", "--bogus", folder.path() + "/w"}}};
    for (const Case& c : cases) {
        RunResult result = RunHandset(c.args);
        EXPECT_EQ(result.status, 2) << c.args.back();
        EXPECT_FALSE(result.err.empty());
    }
    // The folders named in the cases all lie in here, so one look afterwards covers them.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "misuse makes nothing";
    std::ofstream(folder.path() + "/file") << "x";
    // Well-formed words whose target is a plain file: a failure with 1, not misuse with 2.
    EXPECT_EQ(RunHandset({"create", folder.path() + "/file"}).status, 1);
}

}  // namespace
}  // namespace handset::testing
