/*
 * Runs the boot program against a handset with installed clients and checks that it re-arms their
 * notifications. The tests install packages through the installer, write each client a schedule,
 * then start the boot program by a reset or directly. A client counts as armed when its
 * notifications and the size of its state file both fit, and this is polled for because arming may
 * finish after the command returns. Other cases cover a registered client without a folder and a
 * handset without clients.
 */
#include <chrono>
#include <fstream>
#include <thread>

#include "TickworkSetup/tests/setup_fixture.h"
#include "testing/eventually.h"

namespace belltide::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Appends the low byte first, so the layout does not depend on the host: 0xCE04 becomes the bytes
// 04 CE.
template <typename T>
void Put(std::string* out, T value) {
    for (size_t i = 0; i < sizeof(T); ++i)
        out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A schedule with one switched-on weekly entry, every day at 09:00, for profile Normal.
std::string WeeklySchedule() {
    std::string bytes;
    Put<uint16_t>(&bytes, 0xCE04);
    Put<uint16_t>(&bytes, 0x0103);
    Put<uint32_t>(&bytes, 2);
    Put<uint32_t>(&bytes, 1);                      // weekly
    Put<uint64_t>(&bytes, 128756196000000000ULL);  // 2009-01-05 09:00
    bytes += '\x7F';                               // every day
    bytes += '\x01';                               // on
    Put<uint32_t>(&bytes, 1);                      // id
    Put<uint16_t>(&bytes, 0);
    Put<uint64_t>(&bytes, 0);  // no snooze
    Put<uint32_t>(&bytes, 0);
    Put<uint32_t>(&bytes, 0);
    const std::string name = Utf16Bytes(std::string("Normal") + '\0');
    // The length counts bytes and includes the terminator added above: 7 units of two bytes give
    // 14.
    Put<uint16_t>(&bytes, static_cast<uint16_t>(name.size()));
    return bytes + name;
}

class BootTest : public SetupTest {
  protected:
    // Both notifications of the client armed again, and its state file naming both.
    bool Armed(const std::string& client) {
        const std::string switcher = "\\Program Files\\" + client + "\\" + client + "Util.exe";
        int timed = 0, events = 0;
        for (const auto& n : Notifications()) {
            if (n.application != switcher) continue;
            (n.type == handset::kTriggerTime ? timed : events)++;
        }
        // With an error code, file_size returns its largest value for a missing file instead of
        // throwing, so a client not yet armed compares unequal to 8 and is polled again.
        std::error_code ec;
        return timed == 1 && events == 1 &&
               fs::file_size(Host("Program Files/" + client + "/events.tmp"), ec) == 8;
    }

    bool WaitUntilArmed(const std::vector<std::string>& clients, std::chrono::seconds limit) {
        return handset::testing::Eventually(
            [&] {
                bool all = true;
                for (const std::string& client : clients) all = all && Armed(client);
                return all;
            },
            limit, std::chrono::milliseconds(50));
    }

    void InstallWithSchedule(const std::string& package) {
        ASSERT_EQ(Install(PackageDir(package)).status, 0);
        // The install must come first, as it creates the client folder. The temporary stream
        // closes at the end of the statement, so the schedule is whole before a boot reads it.
        std::ofstream(Host("Program Files/" + package + "/storage.dat"), std::ios::binary)
            << WeeklySchedule();
    }
};

TEST_F(BootTest, AResetReArmsEveryInstalledClient) {
    InstallWithSchedule("Belltide");
    InstallWithSchedule("Other");
    RunResult reset = phone.Run({"reset"});
    ASSERT_EQ(reset.status, 0) << reset.err;
    EXPECT_NE(reset.out.find("\\Program Files\\Fennwick\\Shared\\TickworkCheck.exe"),
              std::string::npos);
    EXPECT_TRUE(WaitUntilArmed({"Belltide", "Other"}, std::chrono::seconds(30)));
}

TEST_F(BootTest, AClientWhoseFolderIsGoneCostsSixAttemptsThenTheNextIsStarted) {
    InstallWithSchedule("Belltide");
    // "Aaa" comes first among the clients and has no folder any more.
    handset::HKEY key;
    ASSERT_EQ(handset::RegCreateKey(handset::HKEY_CURRENT_USER,
                                    "Software\\Fennwick\\Tickwork2\\Aaa", &key),
              0u);
    const std::u16string path = u"\\Program Files\\Aaa";
    // The 18 units are stored as 36 bytes without a terminator, the form WriteClientKey leaves.
    ASSERT_EQ(handset::RegSetValue(key, "Path", handset::REG_SZ, path.data(),
                                   static_cast<uint32_t>(path.size() * 2)),
              0u);
    handset::RegCloseKey(key);
    // No notification may be left over, so that what WaitUntilArmed finds later was armed by this
    // boot.
    for (const auto& n : Notifications()) ASSERT_TRUE(handset::ClearNotification(n.handle));

    const auto start = Clock::now();
    RunResult r =
        handset::testing::RunProgram(Host("Program Files/Fennwick/Shared/TickworkCheck.exe"), {},
                                     {{"HANDSET_ROOT", phone.root()}});
    const auto took = Clock::now() - start;
    // The client it could not re-arm is said, and so is the failed boot.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot start \\Program Files\\Aaa\\AaaUtil.exe"), std::string::npos)
        << r.err;
    // Five gaps of one second make only 5000 ms. The bound of 5500 ms needs more than that, such
    // as a pause after the sixth attempt too.
    EXPECT_GE(took, std::chrono::milliseconds(5500)) << "six attempts, a second apart";
    EXPECT_TRUE(WaitUntilArmed({"Belltide"}, std::chrono::seconds(30)));
}

TEST_F(BootTest, WithoutClientsTheBootProgramEndsAtOnce) {
    ASSERT_EQ(Install(PackageDir("Belltide")).status, 0);
    const std::string program = Host("Program Files/Belltide/TickworkCheck.exe");
    // Removing the last client deletes the clients key itself, so the boot program meets a missing
    // key, not an empty one.
    ASSERT_EQ(Uninstall("Belltide").status, 0);
    // Run a copy kept outside: the package is gone, and so is every client key.
    std::string copy = scratch.path() + "/TickworkCheck.exe";
    fs::copy_file(PackageDir("Belltide") + "/TickworkCheck.exe", copy);
    RunResult r = handset::testing::RunProgram(copy, {}, {{"HANDSET_ROOT", phone.root()}}, "",
                                               std::chrono::seconds(5));
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::exists(program));
}

}  // namespace
}  // namespace belltide::testing
