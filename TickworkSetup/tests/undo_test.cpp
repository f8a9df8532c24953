// A failed installation leaves the handset as it was, and a removal never reaches beyond the
// folder the installer made.
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "TickworkSetup/tests/setup_fixture.h"
#include "testing/eventually.h"

namespace belltide::testing {
namespace {

// Every file and folder below the host folder with its size and a hash of its bytes (links as
// their target text).
std::string TreeDump(const std::string& host) {
    std::string dump;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(host, ec))) return "(none)\n";
    std::vector<std::string> lines;
    for (fs::recursive_directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string relative = fs::relative(it->path(), host, ec).string();
        if (it->is_symlink(ec)) {
            lines.push_back(relative + " -> " + fs::read_symlink(it->path(), ec).string());
        } else if (it->is_directory(ec)) {
            lines.push_back(relative + "/");
        } else {
            const std::string bytes = ReadFile(it->path().string());
            lines.push_back(relative + " = " + std::to_string(bytes.size()) + " bytes, hash " +
                            std::to_string(std::hash<std::string>()(bytes)));
        }
    }
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines) dump += line + "\n";
    return dump;
}

// What an installation may touch: the registry, the notification store and the folders.
struct State {
    std::string registry, notifications, programs, startUp, appMgr;
    bool operator==(const State&) const = default;
};

State StateOf(const InstalledHandset& phone) {
    return {phone.Run({"registry", "--json"}).out, phone.Run({"notifications", "--json"}).out,
            TreeDump(phone.Host("Program Files")), TreeDump(phone.Host("Windows/StartUp")),
            TreeDump(phone.Host("Windows/AppMgr"))};
}

void ExpectSameState(const State& before, const State& after, const std::string& what) {
    EXPECT_EQ(after.registry, before.registry) << what;
    EXPECT_EQ(after.notifications, before.notifications) << what;
    EXPECT_EQ(after.programs, before.programs) << what;
    EXPECT_EQ(after.startUp, before.startUp) << what;
    EXPECT_EQ(after.appMgr, before.appMgr) << what;
}

// Every client the boot program would start has its switcher, so a boot costs no failed start.
void ExpectOnlyRealClients(const InstalledHandset& phone, const std::vector<std::string>& clients) {
    const std::string dump =
        phone.Run({"registry", "HKCU\\Software\\Fennwick\\Tickwork2", "--json"}).out;
    for (const char* name : {"Belltide", "Other"}) {
        const bool listed = dump.find(std::string("Tickwork2\\\\") + name) != std::string::npos;
        const bool expected = std::find(clients.begin(), clients.end(), name) != clients.end();
        EXPECT_EQ(listed, expected) << name << " in\n" << dump;
        if (listed) {
            EXPECT_TRUE(fs::exists(
                phone.Host("Program Files/" + std::string(name) + "/" + name + "Util.exe")));
        }
    }
}

struct Sabotage {
    const char* message;
    std::function<void(const std::string&root)> apply, repair;
};

std::vector<Sabotage> Sabotages() {
    return {
        {"Writing registry error!\nError code: ",
         [](const std::string& root) {
             fs::rename(root + "/.handset/registry.db", root + "/.handset/registry.keep");
             fs::create_directory(root + "/.handset/registry.db");
         },
         [](const std::string& root) {
             fs::remove(root + "/.handset/registry.db");
             fs::rename(root + "/.handset/registry.keep", root + "/.handset/registry.db");
         }},
        {"Can't copy shared module!",
         [](const std::string& root) {
             fs::create_directories(root + "/Program Files/Fennwick");
             std::ofstream(root + "/Program Files/Fennwick/Shared")
                 << "a file where the folder goes";
         },
         [](const std::string& root) { fs::remove_all(root + "/Program Files/Fennwick"); }},
        {"Can't create startup shortcut!",
         [](const std::string& root) {
             fs::create_directories(root + "/Windows/StartUp/TickworkCheck.lnk");
         },
         [](const std::string& root) { fs::remove(root + "/Windows/StartUp/TickworkCheck.lnk"); }},
    };
}

TEST(FailedInstall, EachFailedStepLeavesTheHandsetAsItWasAndTheNextInstallCostsNothing) {
    for (const Sabotage& sabotage : Sabotages()) {
        InstalledHandset phone;
        const State untouched = StateOf(phone);
        sabotage.apply(phone.root());
        // The registry case is compared once the database is back, as it cannot be read.
        const bool registryBroken = fs::is_directory(phone.Host(".handset/registry.db"));
        const State before = registryBroken ? State{} : StateOf(phone);
        RunResult r = phone.Run({"install", PackageDir("Belltide")});
        EXPECT_EQ(r.status, 1) << sabotage.message;
        EXPECT_NE(r.err.find(sabotage.message), std::string::npos) << r.err;
        if (!registryBroken) ExpectSameState(before, StateOf(phone), sabotage.message);
        sabotage.repair(phone.root());
        ExpectSameState(untouched, StateOf(phone), std::string(sabotage.message) + " (repaired)");

        RunResult other = phone.Run({"install", PackageDir("Other")});
        ASSERT_EQ(other.status, 0) << other.err;
        ExpectOnlyRealClients(phone, {"Other"});
        EXPECT_EQ(phone.Run({"uninstall", "Belltide"}).status, 1)
            << "no record of the failed package";
        // The boot program arms the one client there is, and only it.
        RunResult boot =
            phone.Run({"start", "--wait", "\\Program Files\\Fennwick\\Shared\\TickworkCheck.exe"});
        EXPECT_EQ(boot.status, 0) << boot.err;
        // The boot program starts the switcher and does not wait for it: wait for its arming.
        std::string armed;
        EXPECT_TRUE(handset::testing::Eventually([&] {
            armed = phone.Run({"notifications", "--json"}).out;
            return armed.find("OtherUtil.exe") != std::string::npos;
        })) << armed;
        EXPECT_EQ(armed.find("BelltideUtil.exe"), std::string::npos) << armed;
    }
}

// With another client installed, the undo takes only what the failed package brought; a file
// already in its folder (left from an earlier life) stays.
TEST(FailedInstall, AnUndoBesideAnotherClientKeepsThatClientWhole) {
    InstalledHandset phone;
    ASSERT_EQ(phone.Run({"install", PackageDir("Other")}).status, 0);
    fs::create_directories(phone.Host("Program Files/Belltide"));
    std::ofstream(phone.Host("Program Files/Belltide/storage.dat")) << "the user's own file";
    fs::remove(phone.Host("Windows/StartUp/TickworkCheck.lnk"));
    fs::create_directory(phone.Host("Windows/StartUp/TickworkCheck.lnk"));
    const State before = StateOf(phone);
    RunResult r = phone.Run({"install", PackageDir("Belltide")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Can't create startup shortcut!"), std::string::npos) << r.err;
    ExpectSameState(before, StateOf(phone), "beside Other");
    ExpectOnlyRealClients(phone, {"Other"});
}

// A record whose folder was changed to anything but the installer's own folder.
TEST(Uninstall, RefusesEveryFolderButTheOneTheInstallerMadeAndRemovesNothing) {
    struct Case {
        const char* folder;
        const char* why;
    } cases[] = {
        {"\\", "the root"},
        {"", "no folder"},
        {"\\Windows", "\\Windows"},
        {"\\Program Files", "\\Program Files"},
        {"\\Program Files\\Belltide\\..\\Other", "a path with .."},
        {"\\Program Files\\Other", "another package's folder"},
        {"\\Program Files\\Belltide", "a link to \\Windows"},
    };
    for (const Case& c : cases) {
        InstalledHandset phone;
        ASSERT_EQ(phone.Run({"install", PackageDir("Belltide")}).status, 0);
        ASSERT_EQ(phone.Run({"install", PackageDir("Other")}).status, 0);
        if (std::string(c.why) == "a link to \\Windows") {
            fs::rename(phone.Host("Program Files/Belltide"), phone.Host("Belltide.moved"));
            fs::create_directory_symlink(phone.Host("Windows"),
                                         phone.Host("Program Files/Belltide"));
        }
        setenv("HANDSET_ROOT", phone.root().c_str(), 1);
        handset::HKEY key;
        ASSERT_EQ(
            handset::RegOpenKey(handset::HKEY_LOCAL_MACHINE, "Software\\Apps\\Belltide", &key), 0u);
        ASSERT_EQ(handset::RegWriteString(key, "InstallDir", c.folder), 0u);
        handset::RegCloseKey(key);
        unsetenv("HANDSET_ROOT");
        const State before = StateOf(phone);
        const std::string windows = TreeDump(phone.Host("Windows"));

        RunResult r = phone.Run({"uninstall", "Belltide"});
        EXPECT_EQ(r.status, 1) << c.why;
        EXPECT_NE(r.err.find("refusing to remove"), std::string::npos) << c.why << ": " << r.err;
        EXPECT_NE(r.err.find("nothing was removed"), std::string::npos) << c.why << ": " << r.err;
        ExpectSameState(before, StateOf(phone), c.why);
        EXPECT_EQ(TreeDump(phone.Host("Windows")), windows) << c.why;
        EXPECT_TRUE(fs::exists(phone.Host("Windows/autoprof.exe"))) << c.why;
    }
}

// A record of an unfinished change planted in the installer's work folder, naming a folder the
// installer never makes: the next command takes it for none of the installer's.
TEST(Uninstall, ARecordOfAChangeNamingAnotherFolderIsDroppedAndChangesNothing) {
    InstalledHandset phone;
    ASSERT_EQ(phone.Run({"install", PackageDir("Belltide")}).status, 0);
    // Taken first: every handset command looks for unfinished changes.
    const State before = StateOf(phone);
    const std::string windows = TreeDump(phone.Host("Windows"));
    const std::string work = phone.Host(".handset/upgrade/Belltide");
    fs::create_directories(work);
    std::ofstream(work + "/intent") << "handset package change 1\nname Belltide\n"
                                       "direction forward\nold 1\nnew 0\n"
                                       "old_folder \\Windows\nold_listed 1\n"
                                       "old_files autoprof.exe\nold_folders \nnew_folder \n"
                                       "new_listed 0\nnew_files \nnew_folders \n"
                                       "folder_existed 0\nsetup_folder_existed 0\nend\n";

    const RunResult listed = phone.Run({"packages"});
    EXPECT_EQ(listed.out, "Belltide\t\\Program Files\\Belltide\n");
    EXPECT_NE(listed.err.find("its record names a folder the installer never makes"),
              std::string::npos)
        << listed.err;
    EXPECT_FALSE(fs::exists(work));
    ExpectSameState(before, StateOf(phone), "a planted record");
    EXPECT_EQ(TreeDump(phone.Host("Windows")), windows);
}

}  // namespace
}  // namespace belltide::testing
