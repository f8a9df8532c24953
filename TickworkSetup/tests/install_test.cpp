/*
 * Drives the installer as a user would and compares what the setup hooks leave behind: registry
 * keys, the shared boot program, the StartUp shortcut and notifications. The tests follow a client
 * from installation through upgrade to removal, with a second client present where the shared
 * parts must outlive the first removal. The last test blocks one installation step at a time and
 * expects its message and no client folder.
 */
#include <sys/stat.h>

#include <fstream>

#include "TickworkSetup/tests/setup_fixture.h"

namespace belltide::testing {
namespace {

const std::string kShared = "Program Files/Fennwick/Shared/TickworkCheck.exe";
const std::string kShortcut = "Windows/StartUp/TickworkCheck.lnk";

// Tells a replaced file from an untouched one even when both hold the same bytes. The zeroed
// structure makes a missing file give 0.
ino_t Inode(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
}

TEST_F(SetupTest, InstallRecordsTheClientAndInstallsTheBootProgram) {
    RunResult r = Install(PackageDir("Belltide"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ValueBytes("Software\\Fennwick\\Tickwork2\\Belltide", "Path"),
              Utf16Bytes("\\Program Files\\Belltide"))
        << "the folder, without a terminator";
    EXPECT_EQ(ReadFile(Host(kShared)), ReadFile(Host("Program Files/Belltide/TickworkCheck.exe")));
    // The number before the # is the length of the quoted path: 48 characters and two quotes make
    // 50.
    EXPECT_EQ(ReadFile(Host(kShortcut)),
              "50#\"\\Program Files\\Fennwick\\Shared\\TickworkCheck.exe\"");
    EXPECT_TRUE(fs::exists(Host("Program Files/Belltide/BelltideUtil.exe")));
    RunResult listed = phone.Run({"packages"});
    EXPECT_NE(listed.out.find("Belltide\t\\Program Files\\Belltide"), std::string::npos)
        << listed.out;
    RunResult again = Install(PackageDir("Belltide"));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "upgraded Belltide in \\Program Files\\Belltide\n")
        << "a second install upgrades";
    EXPECT_EQ(phone.Run({"packages"}).out, listed.out) << "still one package";
}

// Each case is decided by InstalledIsNewer with 1.0 installed. Against 0.5 the major number 1 is
// greater than 0, so the installed program stays. Against 1.0 neither half is greater, and against
// 2.0 the installed major is smaller, so both are copied over it. An equal version is therefore
// replaced too.
TEST_F(SetupTest, TheSharedBootProgramIsReplacedUnlessTheInstalledOneIsNewer) {
    // The first client installs the project's version, 1.0.
    ASSERT_EQ(Install(PackageDir("Belltide")).status, 0);
    struct Case {
        const char* packaged;  // the second client's boot program
        bool replaced;
    } cases[] = {{"0.5.0.0", false}, {"1.0.0.0", true}, {"2.0.0.0", true}, {"unreadable", true}};
    for (const Case& c : cases) {
        std::string other = CopyPackage("Other", "Other");
        std::string packaged = other + "/TickworkCheck.exe";
        if (std::string(c.packaged) == "unreadable") {
            // Without a readable version, MajorMinorVersion answers its fallback 0xFFFFFFFF for
            // the packaged file. No installed version is newer than that, so the file is copied.
            std::ofstream(packaged, std::ios::trunc) << "no version in here";
        } else {
            fs::copy_file(TestCheckProgram(c.packaged), packaged,
                          fs::copy_options::overwrite_existing);
        }
        // Start from the 1.0 program each time.
        fs::copy_file(Host("Program Files/Belltide/TickworkCheck.exe"), Host(kShared),
                      fs::copy_options::overwrite_existing);
        // Taken after the 1.0 program is put back, so that a change of inode can only come from
        // the install below.
        const ino_t before = Inode(Host(kShared));
        RunResult r = Install(other);
        ASSERT_EQ(r.status, 0) << c.packaged << ": " << r.err;
        EXPECT_EQ(Inode(Host(kShared)) != before, c.replaced) << c.packaged;
        EXPECT_EQ(ReadFile(Host(kShared)) == ReadFile(packaged), c.replaced) << c.packaged;
        // Makes the next case a first install of this client again. Belltide is still registered,
        // so the shared program stays in place.
        ASSERT_EQ(Uninstall("Other").status, 0);
    }
}

TEST_F(SetupTest, RemovalTakesTheClientAndWithTheLastClientTheSharedParts) {
    std::string belltide = CopyPackage("Belltide", "Belltide");
    // A removal list: a key to remove, an empty line and a CR LF line to skip.
    std::string list =
        std::string("\xFF\xFE", 2) + Utf16Bytes("Software\\Belltide\\Settings\r\n\r\n\r\n");
    // RemovalListLines skips the two bytes of the mark and yields three lines. The first loses its
    // CR LF and names a key; the other two are empty after that, and RemovalListKey refuses them.
    std::ofstream(belltide + "/registry.dat", std::ios::binary) << list;
    ASSERT_EQ(Install(belltide).status, 0);
    ASSERT_EQ(Install(PackageDir("Other")).status, 0);
    handset::HKEY key;
    ASSERT_EQ(
        handset::RegCreateKey(handset::HKEY_CURRENT_USER, "Software\\Belltide\\Settings", &key),
        0u);
    handset::RegCloseKey(key);
    // This second subkey keeps the company key from being empty once the clients key is gone.
    ASSERT_EQ(handset::RegCreateKey(handset::HKEY_CURRENT_USER, "Software\\Fennwick\\Tools", &key),
              0u);
    handset::RegCloseKey(key);
    // Notifications of both clients and of a stranger, and the engine's temporary files.
    auto arm = [](const char* application) {
        handset::NotificationTrigger trigger;
        trigger.type = handset::kTriggerEvent;
        trigger.event = handset::kEventTimeChange;
        trigger.application = application;
        trigger.arguments = "";
        // A first argument of 0 asks for a new notification; the result is its handle, or 0 on
        // failure.
        return handset::SetNotification(0, &trigger, nullptr);
    };
    ASSERT_NE(arm("\\Program Files\\Belltide\\BelltideUtil.exe"), 0u);
    ASSERT_NE(arm("\\Program Files\\Other\\OtherUtil.exe"), 0u);
    ASSERT_NE(arm("\\Windows\\stranger.exe"), 0u);
    // Neither file came with the package. Both match the *.tmp pattern of DeleteTemporaryFiles,
    // which runs before the package is removed.
    for (const char* name : {"events.tmp", "cte1A.tmp"})
        std::ofstream(Host("Program Files/Other/") + name) << "x";

    ASSERT_EQ(Uninstall("Other").status, 0);
    EXPECT_FALSE(fs::exists(Host("Program Files/Other")));
    EXPECT_FALSE(KeyExists("Software\\Fennwick\\Tickwork2\\Other"));
    EXPECT_TRUE(KeyExists("Software\\Fennwick\\Tickwork2\\Belltide"));
    EXPECT_TRUE(fs::exists(Host(kShared)));
    EXPECT_TRUE(fs::exists(Host(kShortcut)));
    // Three were armed and only the one naming Other's switcher is cleared, which leaves
    // Belltide's and the stranger's.
    EXPECT_EQ(Notifications().size(), 2u);

    // Now the clients key has no subkeys, so LastClientRemoved answers true and Uninstall_Exit
    // goes on to the shared parts.
    ASSERT_EQ(Uninstall("Belltide").status, 0);
    EXPECT_FALSE(KeyExists("Software\\Belltide\\Settings")) << "named by the removal list";
    EXPECT_FALSE(KeyExists("Software\\Fennwick\\Tickwork2"));
    EXPECT_TRUE(KeyExists("Software\\Fennwick")) << "the company key still has another subkey";
    EXPECT_FALSE(fs::exists(Host(kShortcut)));
    EXPECT_FALSE(fs::exists(Host("Program Files/Fennwick")));
    // An assertion that ends the test, because the next line reads element 0.
    ASSERT_EQ(Notifications().size(), 1u);
    EXPECT_EQ(Notifications()[0].application, "\\Windows\\stranger.exe");
}

TEST_F(SetupTest, TheCompanyKeyGoesWithTheLastClientWhenNothingElseIsInIt) {
    ASSERT_EQ(Install(PackageDir("Belltide")).status, 0);
    ASSERT_EQ(Uninstall("Belltide").status, 0);
    // RemoveSharedParts deletes the clients key first; only then does RemoveCompanyKeyIfEmpty
    // count 0 subkeys and delete the company key.
    EXPECT_FALSE(KeyExists("Software\\Fennwick"));
    EXPECT_FALSE(fs::exists(Host("Program Files/Belltide")));
}

// The cases follow the order of steps in Install_Exit, and each obstacle leaves the earlier steps
// able to succeed. The expected texts begin with the title that ShowError passes, and the first
// stops before the error code, whose value is not checked.
TEST_F(SetupTest, AFailedStepShowsItsMessageAndTheInstallationIsUndone) {
    struct Case {
        const char* message;
        void (*sabotage)(const std::string& root);
    } cases[] = {
        {"Error: Writing registry error!\nError code: ",
         [](const std::string& root) {
             // The registry cannot be opened at all.
             fs::remove(root + "/.handset/registry.db");
             // A directory where the database file belongs makes WriteClientKey fail.
             fs::create_directory(root + "/.handset/registry.db");
         }},
        {"Error: Can't copy shared module!",
         [](const std::string& root) {
             // With a file named Shared in the way, the folder tree cannot be made and the copy
             // has no folder to go into.
             fs::create_directories(root + "/Program Files/Fennwick");
             std::ofstream(root + "/Program Files/Fennwick/Shared")
                 << "a file where the folder goes";
         }},
        {"Error: Can't create startup shortcut!",
         [](const std::string& root) {
             // The shortcut's path is taken by a directory, so the file cannot be written there.
             fs::create_directories(root + "/Windows/StartUp/TickworkCheck.lnk");
         }},
    };
    for (const Case& c : cases) {
        // Each case gets its own handset, since the obstacle stays in place and would fail the
        // cases after it.
        InstalledHandset fresh;
        c.sabotage(fresh.root());
        RunResult r = fresh.Run({"install", PackageDir("Belltide")});
        // Install_Exit reports failure with kInstallExitFailed, on which the installer takes the
        // copied package away again.
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(fresh.Host("Program Files/Belltide"))) << c.message;
    }
}

}  // namespace
}  // namespace belltide::testing
