// The clock jumps about, forward and back across days, months and years; after every jump the
// engine, started through the time-change notification, arms exactly the next occurrence that
// a brute-force oracle finds.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "TickworkLib/engine_paths.h"
#include "common/engine_list.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/kernel/mutex.h"
#include "platform/notify/notify.h"
#include "testing/eventually.h"
#include "testing/fault_random.h"
#include "testing/installed_handset.h"

namespace belltide {
namespace {

using handset::testing::InstalledHandset;

struct Rule {
    uint32_t kind;     // OCCURS_WEEKLY or OCCURS_ONCE
    uint32_t days;     // weekly: mask, bit 0 Monday
    int hour, minute;  // time of day
    FILETIME once;     // once: the moment
};

FILETIME At(int y, int mo, int d, int h, int mi, int s = 0) {
    SYSTEMTIME t{};
    t.year = uint16_t(y), t.month = uint16_t(mo), t.day = uint16_t(d);
    t.hour = uint16_t(h), t.minute = uint16_t(mi), t.second = uint16_t(s);
    FILETIME f{};
    EXPECT_TRUE(handset::SystemTimeToFileTime(t, &f));
    return f;
}

// Walks day by day: the first moment after `now` at which any rule fires.
FILETIME Oracle(const std::vector<Rule>& rules, FILETIME now) {
    FILETIME best = NoOccurrence;
    for (const Rule& rule : rules) {
        if (rule.kind == OCCURS_ONCE) {
            if (rule.once > now && rule.once < best) best = rule.once;
            continue;
        }
        const uint64_t midnight = now.ticks - now.ticks % handset::kTicksPerDay;
        for (int offset = 0; offset <= 7; ++offset) {
            FILETIME candidate{midnight + offset * handset::kTicksPerDay +
                               (rule.hour * 60ull + rule.minute) * handset::kTicksPerMinute};
            SYSTEMTIME t;
            handset::FileTimeToSystemTime(candidate, &t);
            const int bit = t.dayOfWeek == 0 ? 6 : t.dayOfWeek - 1;
            if ((rule.days >> bit & 1) && candidate > now) {
                if (candidate < best) best = candidate;
                break;
            }
        }
    }
    return best;
}

// No process holds the handset's mutex of that name.
bool NoneHolds(const std::string& name) {
    handset::NamedMutex probe;
    bool existed = true;
    return probe.Create(name, false, &existed) && !existed;
}

std::string Moment(FILETIME f) {
    std::string text = handset::FormatMoment(f);
    return text.substr(0, 19);  // "YYYY-MM-DD HH:MM:SS"
}

TEST(ClockJumps, EveryJumpArmsTheOraclesNextOccurrence) {
    InstalledHandset phone;
    ASSERT_EQ(phone.Run({"install", std::string(BELLTIDE_BUILD_DIR) + "/package/Belltide"}).status,
              0);
    setenv("HANDSET_ROOT", phone.root().c_str(), 1);
    std::mt19937 rng(handset::testing::FaultSeedOr("clock jump", 1218));
    std::vector<Rule> rules;
    // The application's header, and records with the profile name as payload.
    StringSink schedule;
    const uint8_t header[8] = {0x04, 0xCE, 0x03, 0x01, 0x02, 0x00, 0x00, 0x00};
    schedule.Write(header, sizeof header);
    const char16_t name[] = u"Normal";
    for (int i = 0; i < 12; ++i) {
        Rule rule{};
        EngineItem item;
        EngineItem* entry = &item;
        entry->id = uint32_t(i + 1);
        entry->payload.assign(reinterpret_cast<const uint8_t*>(name),
                              reinterpret_cast<const uint8_t*>(name) + sizeof name);
        rule.hour = int(rng() % 24), rule.minute = int(rng() % 60);
        if (i % 3 == 0) {
            rule.kind = OCCURS_ONCE;
            rule.once = At(1995 + int(rng() % 50), 1 + int(rng() % 12), 1 + int(rng() % 28),
                           rule.hour, rule.minute);
            entry->dateTime = rule.once;
        } else {
            rule.kind = OCCURS_WEEKLY;
            rule.days = 1 + rng() % 0x7F;
            entry->dateTime = At(2009, 1, 5, rule.hour, rule.minute);
            entry->daysOfWeek = rule.days;
        }
        entry->kind = rule.kind;
        rules.push_back(rule);
        ASSERT_TRUE(item.Write(schedule));
    }
    ASSERT_TRUE(
        handset::WriteWholeFile("\\Program Files\\Belltide\\storage.dat", schedule.bytes()));
    // The first arming registers the switcher for the time-change event.
    ASSERT_EQ(phone.Run({"start", "--wait", "\\Program Files\\Belltide\\BelltideUtil.exe"}).status,
              0);
    auto startsAt = [&]() -> std::string {
        std::vector<handset::NotificationEntry> entries;
        handset::ListNotifications(&entries);
        for (const auto& n : entries) {
            if (n.type != handset::kTriggerTime) continue;
            FILETIME f;
            if (handset::SystemTimeToFileTime(n.start, &f)) return Moment(f);
        }
        return "none";
    };
    for (int jump = 0; jump < 100; ++jump) {
        // Seconds 5..50, so arming a moment later than the jump finds the same occurrence.
        FILETIME to = At(1996 + int(rng() % 48), 1 + int(rng() % 12), 1 + int(rng() % 28),
                         int(rng() % 24), int(rng() % 60), 5 + int(rng() % 45));
        const FILETIME expected = Oracle(rules, to);
        const std::string want = expected == NoOccurrence ? "none" : Moment(expected);
        // Only the time-change registration stays: a jump forward over an armed moment would
        // leave it for a service (none runs here) to start and its switcher to go on from, which
        // the road and whole-system tests follow; here every jump arms from the new clock. The
        // last jump's switcher and run are over first.
        ASSERT_TRUE(handset::testing::Eventually([] {
            return NoneHolds("_BELLTIDE_UTIL_MUTEX_") &&
                   NoneHolds(tickwork::ArmingLockName("\\Program Files\\Belltide\\storage.dat"));
        }));
        std::vector<handset::NotificationEntry> entries;
        handset::ListNotifications(&entries);
        for (const auto& n : entries) {
            if (n.type == handset::kTriggerTime) {
                ASSERT_TRUE(handset::ClearNotification(n.handle));
            }
        }
        std::vector<std::string> files;
        handset::FindFiles("\\Program Files\\Belltide\\", "cte*.tmp", &files);
        for (const std::string& name : files) {
            ASSERT_TRUE(handset::DeleteFile("\\Program Files\\Belltide\\" + name));
        }
        auto set = phone.Run({"clock", "set", Moment(to)});
        ASSERT_EQ(set.status, 0) << set.err;
        std::string armed;
        for (int wait = 0; wait < 400; ++wait) {
            armed = startsAt();
            if (armed == want) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_EQ(armed, want) << "jump " << jump << " to " << Moment(to);
    }
}

}  // namespace
}  // namespace belltide
