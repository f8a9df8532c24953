// "handset schedule --upcoming N" against the engine itself: for random schedules, N arming
// runs each made at the moment the previous one armed must arm, moment for moment, what the
// preview lists, with the same entries in the same order.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "TickworkLib/arming_run.h"
#include "TickworkLib/last_switch.h"
#include "common/trace.h"
#include "testing/engine_fixture.h"
#include "testing/fault_random.h"
#include "testing/json.h"
#include "testing/manual_clock.h"

namespace tickwork::testing {
namespace {

using belltide::OCCURS_MONTHLY;
using belltide::OCCURS_NEXT24H;
using belltide::OCCURS_ONCE;
using belltide::OCCURS_WEEKLY;
using belltide::OCCURS_YEARLY;

constexpr int kSchedules = 200;
constexpr size_t kMoments = 6;

struct Moment {
    std::string at;
    std::vector<uint32_t> ids;
    friend bool operator==(const Moment&, const Moment&) = default;
};

std::ostream& operator<<(std::ostream& out, const Moment& moment) {
    out << moment.at << " [";
    for (uint32_t id : moment.ids) out << " " << id;
    return out << " ]";
}

// Random entries on a few shared times of day, so that moments collect several entries.
std::vector<EngineItem> RandomSchedule(std::mt19937& rng) {
    const uint32_t kinds[] = {OCCURS_WEEKLY,  OCCURS_WEEKLY,  OCCURS_ONCE,
                              OCCURS_NEXT24H, OCCURS_MONTHLY, OCCURS_YEARLY};
    std::vector<EngineItem> entries;
    const int count = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < count; ++i) {
        const uint32_t kind = kinds[rng() % 6];
        const int hour = 6 + static_cast<int>(rng() % 3) * 3,
                  minute = static_cast<int>(rng() % 2) * 30;
        const FILETIME when = At(2027, 1 + static_cast<int>(rng() % 12),
                                 1 + static_cast<int>(rng() % 28), hour, minute);
        EngineItem entry = Entry(static_cast<uint32_t>(i + 1), kind, when, "P" + std::to_string(i),
                                 1 + rng() % 0x7F);
        if (kind == OCCURS_MONTHLY) {
            entry.months = 1 + rng() % 0xFFF;
            entry.monthlyType = belltide::MONTHLY_BYDAY;
            entry.monthDay = 1 + static_cast<int>(rng() % 28);
        }
        if (rng() % 6 == 0) entry.enabled = 0;
        entries.push_back(entry);
    }
    return entries;
}

// The preview's moments from its JSON, in local wall time, each with its entries' ids.
std::vector<Moment> PreviewMoments(const std::string& json) {
    std::vector<Moment> moments;
    const handset::testing::Json preview = handset::testing::ParseJson(json);
    for (const handset::testing::Json& upcoming : preview["upcoming"].items()) {
        Moment moment;
        moment.at = handset::testing::LocalPart(upcoming["at"]);
        for (const handset::testing::Json& entry : upcoming["entries"].items()) {
            moment.ids.push_back(static_cast<uint32_t>(entry["id"].integer()));
        }
        moments.push_back(moment);
    }
    return moments;
}

class UpcomingPreview : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(DeriveEnginePaths(kLibraryPath, &paths)); }

    // A client that never armed: each schedule starts from nothing.
    void Forget() {
        for (const auto& entry : NotificationsStarting(paths.switcher)) {
            ASSERT_TRUE(handset::ClearNotification(entry.handle));
        }
        for (const std::string& name : EventFiles(kClientFolder)) {
            ASSERT_TRUE(handset::DeleteFile(std::string(kClientFolder) + name));
        }
        // Nothing to forget when no switch was recorded yet.
        (void)handset::ForgetAppliedSwitch(kClientFolder);
    }
    // One arming run with the clock pinned at `now`: the moment it armed and its entries.
    // After the first, the moment armed before has come: the service took its notification to
    // start the switcher, which recorded it as applied before it asked for this run.
    bool ArmAt(FILETIME now, bool afterApplying, Moment* armed) {
        if (afterApplying) {
            for (const auto& entry : NotificationsStarting(paths.switcher)) {
                if (entry.type == handset::kTriggerTime) {
                    EXPECT_TRUE(handset::ClearNotification(entry.handle));
                }
            }
            RecordApplied(kClientFolder, now);
        }
        handset::testing::ManualClock clock(now);
        belltide::TraceLog trace(paths.traceFile, true);
        if (RunArming(paths, trace, clock) != ArmingResult::Armed) return false;
        for (const auto& entry : NotificationsStarting(paths.switcher)) {
            if (entry.type != handset::kTriggerTime) continue;
            const std::string argument = entry.arguments;
            const size_t open = argument.find('"'), close = argument.rfind('"');
            const EventFile file = ReadEventFile(argument.substr(open + 1, close - open - 1));
            FILETIME t;
            EXPECT_TRUE(handset::SystemTimeToFileTime(file.t, &t));
            armed->at = handset::FormatMoment(t);
            armed->ids.clear();
            for (const EngineItem& record : file.records) armed->ids.push_back(record.id);
            return true;
        }
        return false;
    }

    // Two hundred schedules armed one moment after another: the comparison is the point,
    // not the disk.
    LightHandset phone{HandsetFolder::Memory};
    EnginePaths paths;
};

TEST_F(UpcomingPreview, AgreesWithArmingRunsMadeOneAfterAnother) {
    std::mt19937 rng(handset::testing::FaultSeedOr("upcoming preview", 20270328));
    size_t compared = 0;
    for (int round = 0; round < kSchedules; ++round) {
        const std::vector<EngineItem> entries = RandomSchedule(rng);
        ASSERT_TRUE(WriteSchedule(kClientFolder, entries));
        const FILETIME start =
            At(2027, 1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28),
               static_cast<int>(rng() % 24), 0);
        const std::string from = handset::FormatMoment(start);
        const auto shown = handset::testing::RunHandset(
            {"--root", phone.root(), "schedule", std::string(kClientFolder) + "storage.dat", "--at",
             from, "--upcoming", std::to_string(kMoments), "--json"});
        ASSERT_EQ(shown.status, 0) << shown.err;
        const std::vector<Moment> preview = PreviewMoments(shown.out);

        std::vector<Moment> armed;
        FILETIME now = start;
        Moment moment;
        Forget();
        while (armed.size() < kMoments && ArmAt(now, !armed.empty(), &moment)) {
            armed.push_back(moment);
            ASSERT_TRUE(handset::ParseMoment(moment.at, &now));
        }
        ASSERT_EQ(preview, armed) << "round " << round << " from " << from << "\n" << shown.out;
        compared += armed.size();
    }
    EXPECT_GT(compared, static_cast<size_t>(kSchedules)) << "most schedules have moments ahead";
    std::printf("%d schedules, %zu moments compared\n", kSchedules, compared);
}

TEST(UpcomingPreviewText, ShowsEachMomentWithItsOffsetAndEntries) {
    LightHandset phone;
    std::ofstream(phone.Host(".handset/clock")) << "offset 0\nzone 0\nname Europe/Berlin\n";
    ASSERT_TRUE(WriteSchedule(kClientFolder,
                              {Entry(1, OCCURS_WEEKLY, At(2027, 1, 4, 9, 0), "Meeting", 0x1F),
                               Entry(2, OCCURS_ONCE, At(2027, 3, 29, 9, 0), "Loud")}));
    const auto shown = handset::testing::RunHandset(
        {"--root", phone.root(), "schedule", std::string(kClientFolder) + "storage.dat", "--at",
         "2027-03-26 10:00:00", "--upcoming", "2"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    // The time left counts the hour that the night of 28 March skips.
    EXPECT_EQ(shown.out,
              "2 upcoming moments after Fri 2027-03-26 10:00\n"
              "Mon 2027-03-29 09:00 (UTC+02:00)  in 2 d 22 h  1 \"Meeting\"  2 \"Loud\"\n"
              "Tue 2027-03-30 09:00 (UTC+02:00)  in 3 d 22 h  1 \"Meeting\"\n");
    for (const char* bad : {"0", "-1", "x", "100001"}) {
        EXPECT_EQ(handset::testing::RunHandset({"--root", phone.root(), "schedule",
                                                std::string(kClientFolder) + "storage.dat",
                                                "--upcoming", bad})
                      .status,
                  2)
            << bad;
    }
}

// In the second run of the hour the autumn night repeats, a moment its first run passed has
// come: the preview lists the next day's, as the engine arms it, not the one already passed.
TEST(UpcomingPreviewText, TheRepeatedHoursSecondRunListsNoMomentItsFirstRunPassed) {
    LightHandset phone;
    // The handset's clock at 01:05 UTC on 31 October 2027: 02:05 in Berlin, second run.
    const int64_t hostTicks = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                      .count() /
                                  100 +
                              116444736000000000LL;
    const int64_t offset = static_cast<int64_t>(At(2027, 10, 31, 1, 5).ticks) - hostTicks;
    std::ofstream(phone.Host(".handset/clock"))
        << "offset " << offset << "\nzone 0\nname Europe/Berlin\n";
    ASSERT_TRUE(WriteSchedule(kClientFolder,
                              {Entry(1, OCCURS_WEEKLY, At(2027, 1, 4, 2, 17), "Meeting", 0x7F)}));
    const auto shown = handset::testing::RunHandset({"--root", phone.root(), "schedule",
                                                     std::string(kClientFolder) + "storage.dat",
                                                     "--upcoming", "1"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("Mon 2027-11-01 02:17 (UTC+01:00)"), std::string::npos) << shown.out;
}

}  // namespace
}  // namespace tickwork::testing
