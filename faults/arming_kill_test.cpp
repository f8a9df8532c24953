// Arming runs killed at random moments: the re-arming switcher, the event switcher and the
// application's re-arm (driven through the engine library by a small caller, as the
// application would call it; the real application takes seconds to start). After every kill
// the client still holds a complete arming, the earlier one or the new one: the time-change
// notification and a timed notification for the right moment whose event file is whole (an
// event switcher's earlier arming is what stays once the service took its notification). The
// next complete run, with the service's start of what it armed again for a killed event
// switcher, leaves exactly one of each.
//   BELLTIDE_FAULT_ROUNDS  kills per kind (default 30; 300 for the figures in the notes)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "testing/engine_fixture.h"
#include "testing/fault_random.h"
#include "testing/process_group.h"

namespace tickwork::testing {
namespace {

using Clock = std::chrono::steady_clock;

int Rounds() {
    const char* text = std::getenv("BELLTIDE_FAULT_ROUNDS");
    int rounds = text ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 30;
}

std::string Moment(const SYSTEMTIME& t) {
    FILETIME f{};
    if (!handset::SystemTimeToFileTime(t, &f)) return "invalid";
    return handset::FormatMoment(f);
}

// One daily entry at hh:mm, its id telling the schedules apart.
void WriteDaily(uint32_t id, int hour, int minute) {
    ASSERT_TRUE(WriteSchedule(kClientFolder, {Entry(id, belltide::OCCURS_WEEKLY,
                                                    At(2026, 3, 2, hour, minute), "Normal")}));
}

struct Expected {
    FILETIME t{};
    uint32_t id = 0;
};

// What is armed for the client.
struct Armed {
    int timeChange = 0;
    std::vector<handset::NotificationEntry> timed;
    std::vector<std::string> eventFiles;
};

Armed Look() {
    Armed armed;
    for (const auto& n : NotificationsStarting(kSwitcherPath)) {
        if (n.type == handset::kTriggerEvent) ++armed.timeChange;
        if (n.type == handset::kTriggerTime) armed.timed.push_back(n);
    }
    armed.eventFiles = EventFiles(kClientFolder);
    return armed;
}

// A timed notification for e.t whose event file holds exactly e's one record, whole.
bool HasComplete(const Armed& armed, const Expected& e) {
    if (armed.timeChange < 1) return false;
    for (const auto& n : armed.timed) {
        if (Moment(n.start) != handset::FormatMoment(e.t)) continue;
        const std::string prefix = "/F=\"";
        if (n.arguments.rfind(prefix, 0) != 0 || n.arguments.back() != '"') continue;
        std::string path =
            n.arguments.substr(prefix.size(), n.arguments.size() - prefix.size() - 1);
        EventFile file = ReadEventFile(path);
        std::string bytes;
        if (!handset::ReadWholeFile(path, &bytes)) continue;
        belltide::StringSink one;
        if (file.records.size() == 1) file.records[0].Write(one);
        if (file.headerWhole && Moment(file.t) == handset::FormatMoment(e.t) &&
            file.records.size() == 1 && file.records[0].id == e.id &&
            bytes.size() == 16 + one.bytes().size()) {
            return true;
        }
    }
    return false;
}

std::string Describe(const Armed& armed) {
    std::string text = "time-change " + std::to_string(armed.timeChange) + "; timed";
    for (const auto& n : armed.timed) text += " [" + Moment(n.start) + " " + n.arguments + "]";
    text += "; event files";
    for (const auto& name : armed.eventFiles) text += " " + name;
    return text;
}

class ArmingKills : public ::testing::Test {
  protected:
    // Starts a host program in a process group of its own and kills the group after `delay`.
    void StartAndKill(const std::string& program, const std::string& argument,
                      std::chrono::microseconds delay) {
        handset::testing::StartAndKillGroup({program, argument}, delay);
    }
    // How long an unkilled run of the program takes: the kills are spread over it.
    std::chrono::microseconds Duration(const std::string& program, const std::string& argument) {
        auto started = Clock::now();
        EXPECT_EQ(
            handset::testing::RunProgram(program, {argument}, {{"HANDSET_ROOT", phone.root()}})
                .status,
            0);
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
    }
    void CompleteRun() { ASSERT_EQ(phone.Switcher(""), 0); }
    // What the service does with what is due: it takes each record away and starts the
    // switcher with its arguments (a killed switcher's moment is armed again by the next run).
    void StartWhatIsDue(FILETIME now) {
        for (int round = 0; round < 4; ++round) {
            std::string arguments;
            for (const auto& n : Look().timed) {
                FILETIME at{};
                if (!handset::SystemTimeToFileTime(n.start, &at) || now < at) continue;
                ASSERT_TRUE(handset::ClearNotification(n.handle));
                arguments = n.arguments;
                break;
            }
            if (arguments.empty()) return;
            phone.Switcher(arguments);
        }
    }
    void ExpectExactlyOne(const Expected& e, int round) {
        Armed armed = Look();
        ASSERT_EQ(armed.timeChange, 1) << "round " << round << ": " << Describe(armed);
        ASSERT_EQ(armed.timed.size(), 1u) << "round " << round << ": " << Describe(armed);
        ASSERT_EQ(armed.eventFiles.size(), 1u) << "round " << round << ": " << Describe(armed);
        ASSERT_TRUE(HasComplete(armed, e)) << "round " << round << ": " << Describe(armed);
        EXPECT_EQ(StateHandles(kClientFolder),
                  (std::vector<uint32_t>{NotificationsStarting(kSwitcherPath)[0].handle,
                                         armed.timed[0].handle}))
            << "round " << round;
    }
    // After a kill: the earlier arming or the new one, complete. The earlier one of an event
    // switcher lacks the notification the service took to start it: its time-change
    // registration and the event file it was started with are what stays of it.
    void Tally(const Expected& earlier, const Expected& fresh, int round,
               const std::string& takenEventFile = "") {
        Armed armed = Look();
        bool old = HasComplete(armed, earlier), now = HasComplete(armed, fresh);
        if (!takenEventFile.empty()) {
            old = armed.timeChange >= 1 && ReadEventFile(takenEventFile).records.size() == 1;
        }
        ASSERT_TRUE(old || now) << "round " << round << ": " << Describe(armed);
        (old && now ? both : now ? onlyNew : onlyOld)++;
    }
    void Report(const char* kind, int rounds) {
        std::printf(
            "[ counts ] %s: %d kills; left the earlier arming %d, the new one %d, both %d\n", kind,
            rounds, onlyOld, onlyNew, both);
        // Kills landed before the new arming was whole, so they did cut into the run.
        EXPECT_GT(onlyOld, 0) << kind;
    }
    // A fresh schedule per round, so the earlier and the new arming differ.
    Expected Reschedule(int round) {
        int minutes = 1 + static_cast<int>(rng() % 1438);
        Expected e;
        e.id = static_cast<uint32_t>(round + 100);
        WriteDaily(e.id, minutes / 60, minutes % 60);
        e.t = At(2030, 5, 7, minutes / 60, minutes % 60);
        return e;
    }

    handset::testing::Subreaper subreaper;
    InstalledHandset phone;
    std::mt19937 rng{handset::testing::FaultSeedOr("arming kill", 20261218)};
    int onlyOld = 0, onlyNew = 0, both = 0;
    const std::string switcher = phone.Host("Program Files/Belltide/BelltideUtil.exe");
};

// The clock stands at midnight of 2030-05-07, so a daily entry fires that day.
void SetMidnight() {
    ASSERT_TRUE(handset::SetLocalClock(At(2030, 5, 7, 0, 0)));
}

TEST_F(ArmingKills, TheReArmingSwitcher) {
    SetMidnight();
    Expected earlier = Reschedule(0);
    CompleteRun();
    auto span = Duration(switcher, "");
    const int rounds = Rounds();
    for (int round = 1; round <= rounds; ++round) {
        SetMidnight();
        Expected fresh = Reschedule(round);
        StartAndKill(switcher, "", std::chrono::microseconds(rng() % (span.count() * 5 / 4 + 1)));
        Tally(earlier, fresh, round);
        CompleteRun();
        ExpectExactlyOne(fresh, round);
        earlier = fresh;
    }
    Report("re-arming switcher", rounds);
}

TEST_F(ArmingKills, TheApplicationsReArmThroughTheEngine) {
    SetMidnight();
    Expected earlier = Reschedule(0);
    CompleteRun();
    const std::string caller = ENGINE_CALLER;
    const std::string argument = std::string(kLibraryPath) + "|1|0";
    auto span = Duration(caller, argument);
    const int rounds = Rounds();
    for (int round = 1; round <= rounds; ++round) {
        SetMidnight();
        Expected fresh = Reschedule(round);
        StartAndKill(caller, argument,
                     std::chrono::microseconds(rng() % (span.count() * 5 / 4 + 1)));
        Tally(earlier, fresh, round);
        CompleteRun();
        ExpectExactlyOne(fresh, round);
        earlier = fresh;
    }
    Report("application's re-arm (engine caller)", rounds);
}

// Each round a day later, at 09:00 of that day: the switcher applies it and arms the next day.
TEST_F(ArmingKills, TheEventSwitcher) {
    WriteDaily(7, 9, 0);
    const int rounds = Rounds();
    std::chrono::microseconds span{0};
    for (int round = 0; round <= rounds; ++round) {
        Expected due{{At(2030, 1, 1, 9, 0).ticks + round * handset::kTicksPerDay}, 7};
        Expected next{{due.t.ticks + handset::kTicksPerDay}, 7};
        ASSERT_TRUE(
            handset::SetLocalClock(FILETIME{due.t.ticks - 3600 * handset::kTicksPerSecond}));
        CompleteRun();
        ExpectExactlyOne(due, round);
        const handset::NotificationEntry taken = Look().timed[0];
        const std::string& argument = taken.arguments;
        ASSERT_TRUE(handset::SetLocalClock(FILETIME{due.t.ticks + handset::kTicksPerSecond}));
        // The service takes the record away before it starts the switcher.
        ASSERT_TRUE(handset::ClearNotification(taken.handle));
        if (round == 0) {
            span = Duration(switcher, argument);  // applies day 0, unkilled
            continue;
        }
        StartAndKill(switcher, argument,
                     std::chrono::microseconds(rng() % (span.count() * 5 / 4 + 1)));
        const std::string takenFile = argument.substr(4, argument.size() - 5);
        Tally(due, next, round, takenFile);
        CompleteRun();
        StartWhatIsDue(FILETIME{due.t.ticks + handset::kTicksPerSecond});
        ExpectExactlyOne(next, round);
    }
    Report("event switcher", rounds);
}

}  // namespace
}  // namespace tickwork::testing
