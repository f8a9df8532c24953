// A switch killed at a random instant on its real road: the installed package's schedule
// armed, the notification service running, the moment due; then, a random 0 to 60 ms after the
// switcher has started (its notification already claimed, so no earlier arming is left to
// fall back on), one of these dies by SIGKILL: the switcher, the profile utility, the service,
// or all three with the phone reset and booted as after a power loss. Whatever died, the
// moment's two profiles are applied exactly once, in order, and the next day is armed.
//   BELLTIDE_FAULT_ROUNDS  rounds (default 24)
//   BELLTIDE_FAULT_SEED    the seed to replay (printed by every run)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testing/engine_fixture.h"
#include "testing/fault_random.h"

namespace tickwork::testing {
namespace {

int Rounds() {
    return handset::testing::FaultRounds(24);
}

std::string Seconds(FILETIME f) {
    return handset::FormatMoment(f).substr(0, 19);
}

// A process's file of /proc, which may vanish while it is read.
std::string ReadText(const fs::path& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(fd);
    return text;
}

// The processes whose program file lies at `program` (a host path) and whose command line
// holds `argument`.
std::vector<pid_t> ProcessesOf(const std::string& program, const std::string& argument) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string line = ReadText(entry.path() / "cmdline");
        const size_t end = line.find('\0');
        if (end == std::string::npos || line.substr(0, end) != program) continue;
        if (line.find(argument, end) == std::string::npos) continue;
        found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

enum class Victim { Switcher, Utility, Service, Power };
const char* NameOf(Victim victim) {
    switch (victim) {
        case Victim::Switcher:
            return "switcher";
        case Victim::Utility:
            return "profile utility";
        case Victim::Service:
            return "service";
        default:
            return "power";
    }
}

class SwitchKill : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        // Two entries at nine every day, applied in file order.
        ASSERT_TRUE(WriteSchedule(
            kClientFolder, {Entry(1, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Meeting"),
                            Entry(2, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Loud")}));
        ASSERT_EQ(phone_.Run({"boot"}).status, 0);
    }
    void TearDown() override {
        service_.reset();
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    std::string Switcher() const { return phone_.Host("Program Files/Belltide/BelltideUtil.exe"); }
    std::string Utility() const { return phone_.Host("Windows/autoprof.exe"); }

    // One timed notification of the switcher for `moment`, and no switcher at work.
    bool Armed(FILETIME moment) const {
        return OnlyTimedNotificationAt(kSwitcherPath, moment) &&
               ProcessesOf(Switcher(), "").empty();
    }

    std::string Log() const { return ReadText(phone_.root() + "/.handset/log"); }

    // Kills what the round chose a random instant after the due switcher has started (the
    // service logs its start as soon as it runs; a switch may be over before a look at the
    // processes would find it, and a victim already gone is not killed).
    void Strike(Victim victim, std::chrono::microseconds delay, FILETIME moment, size_t logged) {
        const std::string due = "due " + handset::FormatMoment(moment);
        ASSERT_TRUE(Eventually([&] { return Log().find(due, logged) != std::string::npos; },
                               std::chrono::seconds(30), std::chrono::milliseconds(0)))
            << "the due switcher never started";
        if (victim == Victim::Utility) {
            // The utility runs for a few milliseconds: the delay counts from its start.
            Eventually([&] { return !ProcessesOf(Utility(), "-s ").empty(); },
                       std::chrono::seconds(2), std::chrono::milliseconds(0));
            delay /= 10;
        }
        std::this_thread::sleep_for(delay);
        switch (victim) {
            case Victim::Switcher:
                for (pid_t pid : ProcessesOf(Switcher(), "/F=")) kill(pid, SIGKILL);
                break;
            case Victim::Utility:
                for (pid_t pid : ProcessesOf(Utility(), "-s ")) kill(pid, SIGKILL);
                break;
            case Victim::Service:
                service_->Stop(SIGKILL);
                service_ = std::make_unique<HandsetService>(phone_.root());
                break;
            case Victim::Power:
                service_->Stop(SIGKILL);
                for (pid_t pid : ProcessesOf(Switcher(), "")) kill(pid, SIGKILL);
                for (pid_t pid : ProcessesOf(Utility(), "")) kill(pid, SIGKILL);
                Eventually([&] {
                    return ProcessesOf(Switcher(), "").empty() &&
                           ProcessesOf(Utility(), "").empty();
                });
                ASSERT_EQ(phone_.Run({"reset"}).status, 0);
                service_ = std::make_unique<HandsetService>(phone_.root());
                break;
        }
    }

    handset::testing::InstalledHandset phone_{[] {
        handset::testing::InstalledHandsetOptions options;
        options.packages = {"Belltide"};
        options.nameRoot = true;
        return options;
    }()};
    std::unique_ptr<HandsetService> service_;
};

TEST_F(SwitchKill, AKillAtAnyInstantOfTheSwitchLosesNothingAndAppliesNothingTwice) {
    std::mt19937 rng(handset::testing::FaultSeed("switch kill"));
    service_ = std::make_unique<HandsetService>(phone_.root());
    const int rounds = Rounds();
    size_t first = 0;  // the history before the first round's moment
    int kills[4] = {};
    for (int round = 0; round < rounds; ++round) {
        const FILETIME nine{At(2031, 1, 1, 9, 0).ticks + round * handset::kTicksPerDay};
        const auto victim = static_cast<Victim>(rng() % 4);
        const std::chrono::microseconds delay(rng() % 60'000);
        const std::string context = std::string("round ") + std::to_string(round) + " (" +
                                    NameOf(victim) + " killed " + std::to_string(delay.count()) +
                                    " us in)";
        // Shortly before nine, once the clock change's re-arm has armed it.
        ASSERT_EQ(phone_
                      .Run({"clock", "set",
                            Seconds(FILETIME{nine.ticks - 3600 * handset::kTicksPerSecond})})
                      .status,
                  0);
        ASSERT_TRUE(Eventually([&] { return Armed(nine); }, std::chrono::seconds(30)))
            << context << ": nine not armed";
        const size_t before = ProfileHistory(phone_.root()).size();
        if (round == 0) first = before;
        const size_t logged = Log().size();
        ASSERT_EQ(phone_
                      .Run({"clock", "set",
                            handset::FormatMoment(
                                FILETIME{nine.ticks - 200 * handset::kTicksPerMillisecond})})
                      .status,
                  0);
        Strike(victim, delay, nine, logged);
        if (HasFatalFailure()) return;
        ++kills[static_cast<int>(victim)];
        const FILETIME next{nine.ticks + handset::kTicksPerDay};
        ASSERT_TRUE(Eventually(
            [&] { return ProfileHistory(phone_.root()).size() >= before + 2 && Armed(next); },
            std::chrono::seconds(60)))
            << context << ": applied " << ProfileHistory(phone_.root()).size() - before << "\n"
            << phone_.Run({"log"}).out;
        const auto history = ProfileHistory(phone_.root());
        ASSERT_EQ(history.size(), before + 2) << context << ": applied twice";
        EXPECT_EQ(history[before].profile, "Meeting") << context;
        EXPECT_EQ(history[before + 1].profile, "Loud") << context;
    }
    // A straggler (a switcher started again late) would show as one more line.
    ASSERT_TRUE(Eventually([&] { return ProcessesOf(Switcher(), "").empty(); }));
    EXPECT_EQ(ProfileHistory(phone_.root()).size(), first + 2 * rounds);
    std::printf(
        "[ counts ] %d switches, killed: %d switchers, %d profile utilities, %d services, "
        "%d power losses; each applied once, the next day armed\n",
        rounds, kills[0], kills[1], kills[2], kills[3]);
}

}  // namespace
}  // namespace tickwork::testing
