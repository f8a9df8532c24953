// The whole life of Belltide on one handset: created, installed, a schedule added, booted,
// a switch fired, uninstalled, and nothing of it left behind.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "TickworkSetup/tests/setup_fixture.h"
#include "testing/eventually.h"
#include "testing/handset_programs.h"
#include "testing/handset_service.h"

namespace belltide::testing {
namespace {

template <typename T>
void Put(std::string* out, T value) {
    for (size_t i = 0; i < sizeof(T); ++i)
        out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// One weekly entry, every day at 09:00, for profile Meeting.
std::string MeetingAtNine() {
    std::string bytes;
    Put<uint16_t>(&bytes, 0xCE04);
    Put<uint16_t>(&bytes, 0x0103);
    Put<uint32_t>(&bytes, 2);
    Put<uint32_t>(&bytes, 1);
    Put<uint64_t>(&bytes, 128756196000000000ULL);  // 2009-01-05 09:00
    bytes += '\x7F';
    bytes += '\x01';
    Put<uint32_t>(&bytes, 1);
    Put<uint16_t>(&bytes, 0);
    Put<uint64_t>(&bytes, 0);
    Put<uint32_t>(&bytes, 0);
    Put<uint32_t>(&bytes, 0);
    const std::string name = Utf16Bytes(std::string("Meeting") + '\0');
    Put<uint16_t>(&bytes, static_cast<uint16_t>(name.size()));
    return bytes + name;
}

using handset::testing::Eventually;

TEST_F(SetupTest, AWholeLifeLeavesNothingBehind) {
    ASSERT_EQ(Install(PackageDir("Belltide")).status, 0);
    std::ofstream(Host("Program Files/Belltide/storage.dat"), std::ios::binary) << MeetingAtNine();
    ASSERT_EQ(phone.Run({"clock", "set", "2030-06-14 08:59:57"}).status, 0);
    RunResult boot = phone.Run({"boot"});
    ASSERT_EQ(boot.status, 0) << boot.err;
    ASSERT_TRUE(Eventually([&] { return Notifications().size() == 2; }, std::chrono::seconds(20)))
        << "the boot program's switcher arms the time change and 09:00";

    handset::testing::HandsetService service(phone.root());
    const bool switched = Eventually(
        [&] {
            return phone.Run({"profile", "--history"}).out.find("Meeting") != std::string::npos;
        },
        std::chrono::seconds(30));
    // The switch re-arms the next day before the service is stopped.
    Eventually([&] { return Notifications().size() == 2; }, std::chrono::seconds(10));
    service.Stop();
    // The switcher the service started may still be at work (arming, writing its state), and
    // a removal must not meet it in the client's folder.
    ASSERT_TRUE(handset::testing::WaitUntilQuiet(phone.root()));
    ASSERT_TRUE(switched) << phone.Run({"profile", "--history"}).out;
    EXPECT_NE(phone.Run({"profile", "--history"}).out.find("2030-06-14 09:00:00"),
              std::string::npos);

    ASSERT_NE(phone.Run({"registry", "--json"}).out.find("Tickwork"), std::string::npos)
        << "installed, the client is in the registry";
    RunResult removed = Uninstall("Belltide");
    ASSERT_EQ(removed.status, 0) << removed.err;
    const std::string registry = phone.Run({"registry", "--json"}).out;
    ASSERT_FALSE(registry.empty());
    for (const char* trace : {"Belltide", "Fennwick", "Tickwork"}) {
        EXPECT_EQ(registry.find(trace), std::string::npos) << trace << " left in the registry:\n"
                                                           << registry;
    }
    EXPECT_TRUE(Notifications().empty());
    EXPECT_TRUE(fs::is_empty(Host("Program Files"))) << "\\Program Files still holds something";
    EXPECT_TRUE(fs::is_empty(Host("Windows/StartUp")));
}

}  // namespace
}  // namespace belltide::testing
