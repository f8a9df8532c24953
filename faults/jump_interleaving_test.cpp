// A clock jump over an armed moment starts two things at once: the service claims the due
// notification and starts its switcher, which reads the event file; and the time change's
// re-arm runs. The re-arm must leave that moment to its switcher in every order the
// two can take. The run's own reads of the clock are the points where the service may act:
// every order of the service's two steps (its claim of what is due, the switcher's read of its
// file) over those points (and before and after the run) is tried, each on a fresh handset;
// then the service and the switchers go on until nothing is due. Nine o'clock must be applied
// exactly once, and the next day armed.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>

#include "TickworkLib/arming_run.h"
#include "TickworkLib/last_switch.h"
#include "common/trace.h"
#include "platform/notify/notify_internal.h"
#include "testing/engine_fixture.h"
#include "testing/manual_clock.h"

namespace tickwork::testing {
namespace {

// A wall clock standing at one moment that hands control to the test at each of its reads:
// the action for read k runs just before the k-th read returns.
class ScriptedClock final : public handset::WallClock {
  public:
    explicit ScriptedClock(FILETIME now) : now_(now) {}
    FILETIME LocalNow() const override { return Read(); }
    FILETIME LocalReached() const override { return Read(); }
    FILETIME UtcNow() const override { return Read(); }
    void At(int read, std::function<void()> action) { actions_[read].push_back(std::move(action)); }
    int reads() const { return reads_; }

  private:
    FILETIME Read() const {
        ++reads_;
        auto found = actions_.find(reads_);
        if (found != actions_.end()) {
            for (auto& action : found->second) action();
        }
        return now_;
    }
    FILETIME now_;
    mutable int reads_ = 0;
    std::map<int, std::vector<std::function<void()>>> actions_;
};

// What the service and a due moment's switcher do, one step at a time: the service claims
// what is due (the record goes, its lease keeps a copy) and starts its switcher, which reads
// the event file; once the switcher has ended, the lease ends.
struct DueStart {
    FILETIME now;
    std::string instance;
    std::vector<handset::notify::ClaimedStart> starts;  // the timed ones claimed
    bool started = false;
    EventFile read;  // what the first switcher read from its event file

    static std::string NewInstance() {
        static int count = 0;
        return "service-" + std::to_string(++count);
    }
    explicit DueStart(FILETIME at) : now(at), instance(NewInstance()) {}

    void Claim() {
        bool claimed = false;
        ASSERT_TRUE(handset::notify::ClaimDueStarts(now, instance, &claimed));
        std::vector<handset::notify::ClaimedStart> leases;
        ASSERT_TRUE(handset::notify::ReadLeases(instance, &leases));
        starts.clear();
        for (const auto& start : leases) {
            if (start.timed) {
                starts.push_back(start);
            } else {
                // A time change's start: not followed, its lease's end not either.
                (void)handset::notify::EndLease(start.lease);
            }
        }
        started = !starts.empty();
    }
    static EventFile ReadOf(const handset::notify::ClaimedStart& start) {
        const std::string& a = start.arguments;
        return a.size() < 6 ? EventFile{} : ReadEventFile(a.substr(4, a.size() - 5));
    }
    void Read() { read = started ? ReadOf(starts.front()) : EventFile{}; }
    void End() {
        // What the test follows is the switcher's work, not its lease's end.
        for (const auto& start : starts) (void)handset::notify::EndLease(start.lease);
    }
};

std::vector<std::string> TimedMoments(const EnginePaths& paths) {
    std::vector<std::string> moments;
    for (const auto& n : NotificationsStarting(paths.switcher)) {
        if (n.type != handset::kTriggerTime) continue;
        FILETIME at{};
        handset::SystemTimeToFileTime(n.start, &at);
        moments.push_back(handset::FormatMoment(at).substr(0, 16));
    }
    return moments;
}

class JumpInterleaving : public ::testing::Test {
  protected:
    // A fresh handset with nine o'clock armed and the clock already past it.
    void Prepare() {
        phone.reset();  // its end unnames the handset: before the next one is named
        phone = std::make_unique<LightHandset>(HandsetFolder::Memory);
        ASSERT_TRUE(DeriveEnginePaths(kLibraryPath, &paths));
        ASSERT_TRUE(WriteSchedule(
            kClientFolder, {Entry(1, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Meeting"),
                            Entry(2, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Loud")}));
        handset::testing::ManualClock before(At(2031, 1, 6, 8, 59, 50));
        belltide::TraceLog trace(paths.traceFile, true);
        ASSERT_EQ(RunArming(paths, trace, before), ArmingResult::Armed);
        ASSERT_EQ(TimedMoments(paths), std::vector<std::string>{"2031-01-06 09:00"});
    }
    ArmingResult Rearm(const handset::WallClock& clock) {
        belltide::TraceLog trace(paths.traceFile, true);
        return RunArming(paths, trace, clock);
    }
    // The switcher of a start: it applies the moment unless it is applied already (the profile
    // utility records each switch with the profile it applies), and asks for its run; one whose
    // file is gone ends at once.
    void Switch(const EventFile& read, const handset::WallClock& clock) {
        if (!read.headerWhole) return;
        FILETIME t{};
        handset::ProfileSwitchKey last;
        const bool have = ReadLastSwitch(kClientFolder, &last);
        if (handset::SystemTimeToFileTime(read.t, &t) && !read.records.empty() &&
            !MomentApplied(have, last, t)) {
            for (const EngineItem& record : read.records) applied.push_back(Text(record.payload));
            RecordApplied(kClientFolder, t, static_cast<uint32_t>(read.records.size()));
        }
        Rearm(clock);
    }
    // The service goes on starting whatever is due, and each switcher runs, until nothing is.
    void ServeWhatIsDue(FILETIME now, const handset::WallClock& clock) {
        for (int round = 0; round < 64; ++round) {
            DueStart due{now};
            due.Claim();
            if (!due.started) return;
            for (const auto& start : due.starts) Switch(DueStart::ReadOf(start), clock);
            due.End();
        }
        ADD_FAILURE() << "the starts never ended";
    }

    std::vector<std::string> applied;

    std::unique_ptr<LightHandset> phone;
    EnginePaths paths;
};

TEST_F(JumpInterleaving, TheDueMomentIsAppliedWhicheverComesFirst) {
    const FILETIME after = At(2031, 1, 6, 9, 20);
    // How many times a run reads the clock: each read is a point where the service may act.
    Prepare();
    ScriptedClock counting(after);
    Rearm(counting);
    const int points = counting.reads() + 2;  // before the run, at each read, after it
    int orders = 0;
    for (int claim = 0; claim < points; ++claim) {
        for (int read = claim; read < points; ++read) {
            SCOPED_TRACE("claim at point " + std::to_string(claim) + ", read at " +
                         std::to_string(read) + " of 0.." + std::to_string(points - 1));
            Prepare();
            applied.clear();
            DueStart due{after};
            ScriptedClock clock(after);
            std::vector<std::function<void()>> steps = {[&] { due.Claim(); }, [&] { due.Read(); }};
            const int at[] = {claim, read};
            std::vector<std::function<void()>> afterwards;
            for (int i = 0; i < 2; ++i) {
                if (at[i] == 0) {
                    steps[i]();
                } else if (at[i] == points - 1) {
                    afterwards.push_back(steps[i]);
                } else {
                    clock.At(at[i], steps[i]);
                }
            }
            const ArmingResult result = Rearm(clock);
            EXPECT_TRUE(result == ArmingResult::Armed || result == ArmingResult::PassedPending);
            for (auto& step : afterwards) step();
            handset::testing::ManualClock later(after);
            if (due.started) Switch(due.read, later);
            due.End();
            ServeWhatIsDue(after, later);
            EXPECT_EQ(applied, (std::vector<std::string>{"Meeting", "Loud"}))
                << "nine o'clock applied once, whole";
            EXPECT_EQ(TimedMoments(paths), std::vector<std::string>{"2031-01-07 09:00"})
                << "the next moment is armed, and only it";
            ++orders;
        }
    }
    std::printf("[ counts ] %d orders of the service's steps over %d points of the run\n", orders,
                points);
}

// A jump over several moments applies each one, in its order, so the profile that stays is the
// last one's; a jump of many days catches up the last week's moments only, at most 32 of them.
TEST_F(JumpInterleaving, AJumpOverSeveralMomentsAppliesEachInItsOrder) {
    static const char* kDay[] = {"Meeting", "Normal", "Silent"};  // at nine, noon and five
    struct Case {
        const char* what;
        FILETIME to;
        int from, count;   // after the armed nine: `count` moments of the days, from kDay[from]
        const char* next;  // the moment armed afterwards
    } cases[] = {
        {"to the evening", At(2031, 1, 6, 18, 0), 1, 2, "2031-01-07 09:00"},
        // The last seven days: from the tenth at nine to the sixteenth at five.
        {"ten days on", At(2031, 1, 16, 18, 0), 0, 21, "2031-01-17 09:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        phone.reset();
        phone = std::make_unique<LightHandset>(HandsetFolder::Memory);
        ASSERT_TRUE(DeriveEnginePaths(kLibraryPath, &paths));
        ASSERT_TRUE(WriteSchedule(
            kClientFolder, {Entry(1, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), kDay[0]),
                            Entry(2, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 12, 0), kDay[1]),
                            Entry(3, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 17, 0), kDay[2])}));
        handset::testing::ManualClock clock(At(2031, 1, 6, 8, 0));
        ASSERT_EQ(Rearm(clock), ArmingResult::Armed);
        clock.SetLocal(c.to);
        applied.clear();
        // The clock change's re-arm, then the service and the switchers.
        EXPECT_EQ(Rearm(clock), ArmingResult::PassedPending);
        ServeWhatIsDue(c.to, clock);
        std::vector<std::string> expected{kDay[0]};
        for (int i = 0; i < c.count; ++i) expected.push_back(kDay[(c.from + i) % 3]);
        EXPECT_EQ(applied, expected);
        EXPECT_EQ(TimedMoments(paths), std::vector<std::string>{c.next});
    }
}

// A passed moment whose start looks lost while its switcher is only slow is armed again, by
// each run that comes meanwhile. Whichever switcher comes first applies it; the others apply
// nothing, and the first one's run goes on with the schedule.
TEST_F(JumpInterleaving, AMomentArmedAgainWhileItsSwitcherIsSlowIsAppliedOnce) {
    const FILETIME after = At(2031, 1, 6, 9, 20);
    Prepare();
    handset::testing::ManualClock clock(after);
    DueStart first{after}, second{after};
    first.Claim();  // the service took nine o'clock; its switcher has not read its file yet
    ASSERT_TRUE(first.started);
    EXPECT_EQ(Rearm(clock), ArmingResult::PassedPending) << "armed again";
    second.Claim();  // and started again
    ASSERT_TRUE(second.started);
    EXPECT_EQ(Rearm(clock), ArmingResult::PassedPending) << "and once more";
    first.Read();
    Switch(first.read, clock);
    first.End();
    second.Read();
    Switch(second.read, clock);
    second.End();
    ServeWhatIsDue(after, clock);
    EXPECT_EQ(applied, (std::vector<std::string>{"Meeting", "Loud"}));
    EXPECT_EQ(TimedMoments(paths), std::vector<std::string>{"2031-01-07 09:00"});
}

// A jump over three days of nine o'clock: the service takes the armed one, whose switcher is
// slow, and the clock change's run looks meanwhile. Whenever the switcher applies its moment
// during that run, its own run goes on from it, and every day is applied once.
TEST_F(JumpInterleaving, ARunThatLooksWhileASwitcherAppliesLeavesItsFileToIt) {
    const FILETIME after = At(2031, 1, 8, 9, 20);
    Prepare();
    ScriptedClock counting(after);
    Rearm(counting);
    const int points = counting.reads() + 1;
    for (int point = 1; point < points; ++point) {
        SCOPED_TRACE("the switcher applies at read " + std::to_string(point));
        Prepare();
        applied.clear();
        handset::testing::ManualClock later(after);
        DueStart slow{after};
        slow.Claim();
        slow.Read();
        ASSERT_TRUE(slow.started && slow.read.headerWhole);
        FILETIME t{};
        ASSERT_TRUE(handset::SystemTimeToFileTime(slow.read.t, &t));
        // It applies its moment, and the utility records it, while the clock change's run works.
        ScriptedClock clock(after);
        clock.At(point, [&] {
            for (const EngineItem& record : slow.read.records) {
                applied.push_back(Text(record.payload));
            }
            RecordApplied(kClientFolder, t, static_cast<uint32_t>(slow.read.records.size()));
        });
        Rearm(clock);
        Rearm(later);  // the slow switcher's own run
        slow.End();
        ServeWhatIsDue(after, later);
        EXPECT_EQ(applied, (std::vector<std::string>{"Meeting", "Loud", "Meeting", "Loud",
                                                     "Meeting", "Loud"}))
            << "the sixth, seventh and eighth";
        EXPECT_EQ(TimedMoments(paths), std::vector<std::string>{"2031-01-09 09:00"});
    }
}

// The service is down when the clock passes nine, and the user adds a noon entry; then the
// clock jumps two days on. Once the service is back, nine is applied, and what passed after the
// change is caught up with the schedule as changed: what passed before it, the schedule then
// being unclear, is not.
TEST_F(JumpInterleaving, WhatPassedAfterAChangeIsCaughtUpWithTheChangedSchedule) {
    Prepare();
    handset::testing::ManualClock clock(At(2031, 1, 6, 9, 20));
    EXPECT_EQ(Rearm(clock), ArmingResult::PassedPending) << "nine waits for the service";
    ASSERT_TRUE(WriteSchedule(
        kClientFolder, {Entry(1, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Meeting"),
                        Entry(2, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Loud"),
                        Entry(3, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 12, 0), "Silent")}));
    EXPECT_EQ(Rearm(clock), ArmingResult::PassedPending) << "the change's re-arm";
    const FILETIME later = At(2031, 1, 8, 9, 30);
    clock.SetLocal(later);
    EXPECT_EQ(Rearm(clock), ArmingResult::PassedPending) << "the jump's re-arm";
    ServeWhatIsDue(later, clock);
    EXPECT_EQ(applied, (std::vector<std::string>{"Meeting", "Loud", "Silent", "Meeting", "Loud",
                                                 "Silent", "Meeting", "Loud"}));
    EXPECT_EQ(TimedMoments(paths), std::vector<std::string>{"2031-01-08 12:00"});
}

}  // namespace
}  // namespace tickwork::testing
