// Daylight-saving transitions on a real handset in Europe/Berlin: the installed package, the
// notification service, the switcher and the profile utility. Every switch lands at the local
// time the user chose, the offset change shows in the log's UTC moments, local moments that a
// transition skips or repeats fire once, and each transition raises one time-change event.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/engine_list.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/notify/notify.h"
#include "platform/notify/service.h"
#include "testing/eventually.h"
#include "testing/handset_processes.h"
#include "testing/handset_service.h"
#include "testing/installed_handset.h"

namespace belltide {
namespace {

using handset::testing::InstalledHandset;

constexpr const char* kSwitcher = "\\Program Files\\Belltide\\BelltideUtil.exe";

// The zone changes go through the service and the switcher: a generous bound.
bool Eventually(const std::function<bool()>& condition) {
    return handset::testing::Eventually(condition, std::chrono::seconds(30),
                                        std::chrono::milliseconds(20));
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

FILETIME Moment(const char* text) {
    FILETIME moment;
    EXPECT_TRUE(handset::ParseMoment(text, &moment)) << text;
    return moment;
}

// A Berlin handset with the package installed and a schedule of Meeting entries.
class ZonePhone {
  public:
    ZonePhone() {
        EXPECT_EQ(phone_.Run({"clock", "zone", "Europe/Berlin"}).status, 0);
        const auto installed =
            phone_.Run({"install", std::string(BELLTIDE_BUILD_DIR) + "/package/Belltide"});
        EXPECT_EQ(installed.status, 0) << installed.err;
        setenv("HANDSET_ROOT", phone_.root().c_str(), 1);
    }
    ~ZonePhone() {
        StopService();
        unsetenv("HANDSET_ROOT");
    }

    void Schedule(const std::vector<EngineItem>& entries) {
        StringSink file;
        const uint8_t header[8] = {0x04, 0xCE, 0x03, 0x01, 0x02, 0x00, 0x00, 0x00};
        file.Write(header, sizeof header);
        for (const EngineItem& entry : entries) ASSERT_TRUE(entry.Write(file));
        ASSERT_TRUE(
            handset::WriteWholeFile("\\Program Files\\Belltide\\storage.dat", file.bytes()));
    }
    void SetClock(const char* local) { ASSERT_EQ(phone_.Run({"clock", "set", local}).status, 0); }
    // One arming run, as the boot program's start of the switcher makes it.
    void Arm() { ASSERT_EQ(phone_.Run({"start", "--wait", kSwitcher}).status, 0); }

    void StartService() {
        service_.emplace(phone_.root());
        ASSERT_TRUE(Eventually([] { return handset::IsNotificationServiceRunning(); }));
    }
    void StopService() { service_.reset(); }

    // The switches, one line each; the first line of the text is the active profile.
    std::vector<std::string> History() const {
        std::vector<std::string> lines = Lines(phone_.Run({"profile", "--history"}).out);
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }
    std::string Log() const { return phone_.Run({"log"}).out; }
    // The log line of the timed start due at `due`.
    std::string StartLine(const std::string& due) const {
        for (const std::string& line : Lines(Log())) {
            if (line.find(", due " + due) != std::string::npos) return line;
        }
        return "";
    }
    std::vector<std::string> TimedStarts() const {
        std::vector<handset::NotificationEntry> entries;
        handset::ListNotifications(&entries);
        std::vector<std::string> starts;
        for (const auto& entry : entries) {
            FILETIME start;
            if (entry.type == handset::kTriggerTime &&
                handset::SystemTimeToFileTime(entry.start, &start)) {
                starts.push_back(handset::FormatMoment(start));
            }
        }
        return starts;
    }
    uint32_t TimeChangeHandle() const {
        std::vector<handset::NotificationEntry> entries;
        handset::ListNotifications(&entries);
        for (const auto& entry : entries) {
            if (entry.type != handset::kTriggerTime) return entry.handle;
        }
        return 0;
    }
    // Arms at `armAt`, starts the service, then sets the clock three seconds before `moment`:
    // what is due there is armed before the clock runs up to it, however slow the machine.
    void ArmThenRunUpTo(const std::string& armAt, const std::string& moment) {
        SetClock(armAt.c_str());
        Arm();
        StartService();
        SetClock((moment.substr(0, 17) + "57").c_str());
    }
    bool WaitForHistory(size_t count) const {
        return Eventually([&] { return History().size() >= count; });
    }

    // No switcher process of this handset is alive (one that was started has ended).
    bool NoSwitcherRuns() const {
        return handset::testing::ProcessesOf(phone_.Host("Program Files/Belltide/BelltideUtil.exe"),
                                             phone_.root())
            .empty();
    }

  private:
    InstalledHandset phone_;
    std::optional<handset::testing::HandsetService> service_;
};

EngineItem Meeting(uint32_t id, uint32_t kind, const char* at, uint32_t days = 0) {
    EngineItem entry;
    entry.id = id;
    entry.kind = kind;
    entry.dateTime = Moment(at);
    entry.daysOfWeek = days;
    const char16_t name[] = u"Meeting";
    entry.payload.assign(reinterpret_cast<const uint8_t*>(name),
                         reinterpret_cast<const uint8_t*>(name) + sizeof name);
    return entry;
}

EngineItem WeekdaysAtNine() {
    return Meeting(1, OCCURS_WEEKLY, "2027-01-04 09:00:00", 0x1F);
}

struct Transition {
    const char* name;
    const char* friday;     // the Friday before
    const char* monday;     // the Monday after
    const char* fridayUtc;  // 09:00 local in UTC on each
    const char* mondayUtc;
};

class AcrossTheTransition : public ::testing::TestWithParam<Transition> {};

TEST_P(AcrossTheTransition, AWeekdayEntryFiresAtNineLocalOnTheFridayBeforeAndTheMondayAfter) {
    const Transition& t = GetParam();
    ZonePhone phone;
    phone.Schedule({WeekdaysAtNine()});
    phone.ArmThenRunUpTo(std::string(t.friday) + " 08:50:00", std::string(t.friday) + " 08:59:00");
    ASSERT_TRUE(phone.WaitForHistory(1)) << phone.Log();
    const std::string fridayNine = std::string(t.friday) + " 09:00:00.000";
    EXPECT_EQ(phone.History()[0].substr(0, 16), fridayNine.substr(0, 16)) << phone.Log();
    EXPECT_NE(phone.StartLine(fridayNine).find(std::string("UTC ") + t.fridayUtc),
              std::string::npos)
        << phone.Log();
    const std::string mondayNine = std::string(t.monday) + " 09:00:00.000";
    ASSERT_TRUE(Eventually([&] { return phone.TimedStarts() == std::vector{mondayNine}; }))
        << phone.Log();

    phone.SetClock((std::string(t.monday) + " 08:59:57").c_str());
    ASSERT_TRUE(phone.WaitForHistory(2)) << phone.Log();
    EXPECT_EQ(phone.History()[1].substr(0, 16), mondayNine.substr(0, 16)) << phone.Log();
    EXPECT_NE(phone.StartLine(mondayNine).find(std::string("UTC ") + t.mondayUtc),
              std::string::npos)
        << phone.Log();
}

INSTANTIATE_TEST_SUITE_P(Berlin2027, AcrossTheTransition,
                         ::testing::Values(Transition{"Spring", "2027-03-26", "2027-03-29",
                                                      "2027-03-26 08:00:0", "2027-03-29 07:00:0"},
                                           Transition{"Autumn", "2027-10-29", "2027-11-01",
                                                      "2027-10-29 07:00:0", "2027-11-01 08:00:0"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZoneSwitch, AnEntryInTheSpringForwardGapFiresOnceAtTheTransition) {
    ZonePhone phone;
    phone.Schedule({Meeting(1, OCCURS_ONCE, "2027-03-28 02:30:00")});
    phone.SetClock("2027-03-28 01:50:00");
    phone.Arm();
    EXPECT_EQ(phone.TimedStarts(), std::vector<std::string>{"2027-03-28 02:30:00.000"});
    phone.StartService();
    phone.SetClock("2027-03-28 01:59:57");
    ASSERT_TRUE(phone.WaitForHistory(1)) << phone.Log();
    EXPECT_EQ(phone.History()[0].substr(0, 16), "2027-03-28 03:00") << phone.Log();
    EXPECT_NE(phone.StartLine("2027-03-28 02:30:00.000").find("UTC 2027-03-28 01:00:0"),
              std::string::npos)
        << phone.Log();
    // The transition's own re-arm finds the once entry done.
    ASSERT_TRUE(Eventually([&] { return phone.TimedStarts().empty(); })) << phone.Log();
    EXPECT_EQ(phone.History().size(), 1u);
}

TEST(ZoneSwitch, AnEntryInTheRepeatedHourFiresOnceAtItsFirstRun) {
    ZonePhone phone;
    phone.Schedule({Meeting(1, OCCURS_ONCE, "2027-10-31 02:30:00")});
    phone.ArmThenRunUpTo("2027-10-31 02:20:00", "2027-10-31 02:29:00");  // summer time
    ASSERT_TRUE(phone.WaitForHistory(1)) << phone.Log();
    EXPECT_EQ(phone.History()[0].substr(0, 16), "2027-10-31 02:30") << phone.Log();
    EXPECT_NE(phone.StartLine("2027-10-31 02:30:00.000").find("UTC 2027-10-31 00:30:0"),
              std::string::npos)
        << phone.Log();

    // Just before the clocks go back; at the transition local time is 02:00 again and the
    // service's time-change event re-arms: 02:30 has been, it must not be armed again. The
    // clock set raises one event, the transition another; the second's switcher ends, and
    // only then what it armed is looked at.
    const size_t events = CountOf(phone.Log(), "time-change event");
    phone.SetClock("2027-10-31 02:59:57");
    ASSERT_TRUE(Eventually([&] {
        return CountOf(phone.Log(), "time-change event") >= events + 2 && phone.NoSwitcherRuns();
    })) << phone.Log();
    EXPECT_EQ(CountOf(phone.Log(), "time-change event"), events + 2) << phone.Log();
    EXPECT_NE(phone.TimeChangeHandle(), 0u) << phone.Log();
    EXPECT_EQ(phone.TimedStarts(), std::vector<std::string>{}) << phone.Log();
    EXPECT_EQ(phone.History().size(), 1u);
}

TEST(ZoneSwitch, TheClockRunningAcrossATransitionRaisesOneTimeChangeEvent) {
    ZonePhone phone;
    phone.Schedule({WeekdaysAtNine()});
    phone.SetClock("2027-03-28 01:59:57");
    phone.Arm();
    const std::vector<std::string> armed = phone.TimedStarts();
    EXPECT_EQ(armed, std::vector<std::string>{"2027-03-29 09:00:00.000"});
    const uint32_t before = phone.TimeChangeHandle();
    phone.StartService();
    ASSERT_TRUE(Eventually([&] { return CountOf(phone.Log(), "time-change event") >= 1; }));
    ASSERT_TRUE(Eventually([&] {
        const uint32_t handle = phone.TimeChangeHandle();
        return handle != 0 && handle != before;
    })) << phone.Log();
    // No second event follows, the re-arm armed what it had, and so does a fresh run.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(CountOf(phone.Log(), "time-change event"), 1u) << phone.Log();
    EXPECT_EQ(phone.TimedStarts(), armed);
    phone.Arm();
    EXPECT_EQ(phone.TimedStarts(), armed);

    // A service that was not running at a transition raises it once when it starts.
    phone.StopService();
    phone.SetClock("2027-10-31 02:59:58");
    ASSERT_TRUE(Eventually([&] { return CountOf(phone.Log(), "time-change event") == 2; }));
    // 03:00 CEST goes by unserved.
    ASSERT_TRUE(
        Eventually([] { return !(handset::GetUtcFileTime() < Moment("2027-10-31 01:00:01")); }));
    phone.StartService();
    ASSERT_TRUE(Eventually([&] { return CountOf(phone.Log(), "time-change event") == 3; }))
        << phone.Log();
    phone.StopService();
    phone.StartService();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(CountOf(phone.Log(), "time-change event"), 3u) << "raised once, not per start";
}

TEST(ZoneSwitch, AChangeOfZoneBeforeNineFiresAtNineInTheNewZone) {
    ZonePhone phone;
    phone.Schedule({WeekdaysAtNine()});
    phone.SetClock("2027-06-15 08:59:00");  // a Tuesday, Berlin
    phone.Arm();
    phone.StartService();
    handset::testing::RunResult moved =
        handset::testing::RunHandset({"clock", "zone", "America/New_York"},
                                     {{"HANDSET_ROOT", std::string(getenv("HANDSET_ROOT"))}});
    ASSERT_EQ(moved.status, 0) << moved.err;
    ASSERT_TRUE(Eventually([&] { return CountOf(phone.Log(), "time-change event") == 1; }));
    // 02:59 in New York now: the armed 09:00 is New York's.
    EXPECT_TRUE(Eventually([&] {
        return phone.TimedStarts() == std::vector<std::string>{"2027-06-15 09:00:00.000"};
    }));
    phone.SetClock("2027-06-15 08:59:57");
    ASSERT_TRUE(phone.WaitForHistory(1)) << phone.Log();
    EXPECT_EQ(phone.History()[0].substr(0, 16), "2027-06-15 09:00");
    EXPECT_NE(phone.StartLine("2027-06-15 09:00:00.000").find("UTC 2027-06-15 13:00:0"),
              std::string::npos)
        << phone.Log();
}

}  // namespace
}  // namespace belltide
