// Power cuts: five workloads are recorded change by change (every program of the workload runs
// with the recorder preloaded), every state a power cut could leave at a point of each is built
// under the file system's weak promises, and each is booted as the phone would be (a reset and
// the notification service), then checked: the stores are whole, the schedule is one of the
// versions written, the installation is whole, no profile is switched without its line, and a
// switch that was due (in flight at the cut, or not yet begun) is applied exactly once.
//
// By default each workload's crash states are drawn from BELLTIDE_POWERCUT_POINTS points (4);
// BELLTIDE_POWERCUT_POINTS=0 takes every point. BELLTIDE_POWERCUT_KEEP=FOLDER keeps every
// failing state there, as built (FOLDER/<workload>-<point>-<n>/built) and as booted (booted),
// with what happened up to it (changes.txt), to boot it again by hand;
// BELLTIDE_POWERCUT_DESCRIBE=1 prints every recorded change of each workload.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "faults/powercut/crash_states.h"
#include "faults/working_phone.h"
#include "platform/kernel/clock.h"
#include "testing/engine_files.h"
#include "testing/handset_service.h"
#include "testing/installed_handset.h"

namespace belltide::faults {
namespace {

using handset::testing::EnvChanges;
using handset::testing::InstalledHandset;
using handset::testing::RunResult;
using handset::testing::TempFolder;

const char kRecorder[] = BELLTIDE_RECORDER;
const char kSaver[] = BELLTIDE_POWERCUT_SAVER;

// Where failing states are kept; empty: nowhere.
std::string KeepFolder() {
    const char* text = std::getenv("BELLTIDE_POWERCUT_KEEP");
    return text ? text : "";
}

size_t Points() {
    const char* text = std::getenv("BELLTIDE_POWERCUT_POINTS");
    return text ? static_cast<size_t>(std::strtoul(text, nullptr, 10)) : 4;
}

std::string Package() {
    return std::string(BELLTIDE_BUILD_DIR) + "/package/Belltide";
}

// The built package with another switcher and a file of its own.
std::string SecondVersion(const TempFolder& scratch) {
    const fs::path package = fs::path(scratch.path()) / "Belltide";
    if (fs::exists(package)) return package.string();
    fs::copy(Package(), package, fs::copy_options::recursive);
    fs::copy_file(
        std::string(BELLTIDE_BUILD_DIR) + "/testdata/BelltideUtil-9.1.0.0/BelltideUtil.exe",
        package / "BelltideUtil.exe", fs::copy_options::overwrite_existing);
    std::ofstream(package / "changes.txt") << "what the second version changed\n";
    return package.string();
}

// Whether the store at `path` (with its log) is whole. The check opens a copy: the first open
// of a crash state's store recovers its log, and that is the boot's to do, as the phone would.
std::string StoreProblem(const std::string& path) {
    if (!fs::exists(path)) return "";
    TempFolder scratch("powercut-store");
    const std::string copy = scratch.path() + "/" + fs::path(path).filename().string();
    std::error_code ec;
    fs::copy_file(path, copy, ec);
    if (!ec && fs::exists(path + "-wal")) fs::copy_file(path + "-wal", copy + "-wal", ec);
    if (ec) return path + " cannot be copied: " + ec.message();
    sqlite3* db = nullptr;
    std::string problem;
    if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        problem = path + " cannot be opened";
    } else {
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) != SQLITE_OK ||
            sqlite3_step(check) != SQLITE_ROW) {
            problem = path + " cannot be checked: " + sqlite3_errmsg(db);
        } else if (const std::string said =
                       reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
                   said != "ok") {
            problem = path + " fails its integrity check: " + said;
        }
        sqlite3_finalize(check);
    }
    sqlite3_close(db);
    return problem;
}

// The profile and its history agree: no switch on the disk without the line that records it
// (a handset made by "create" starts on Normal with no history).
std::string ProfileProblem(const std::string& root, int* meetingLines) {
    const std::string history = handset::testing::ReadFile(root + "/.handset/profile-history");
    std::string last = "Normal";
    *meetingLines = 0;
    size_t start = 0;
    while (start < history.size()) {
        const size_t end = history.find('\n', start);
        if (end == std::string::npos) break;
        const std::string line = history.substr(start, end - start);
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) last = line.substr(tab + 1);
        *meetingLines += last == "Meeting";
        start = end + 1;
    }
    bool found = false;
    const std::string active = RegistryString(handset::HKEY_CURRENT_USER, "ControlPanel\\Profiles",
                                              "ActiveProfile", &found);
    if (!found) return "no active profile";
    if (active != last)
        return "the active profile is " + active + " but the history's last switch is to " + last;
    return "";
}

class PowerCutTest : public ::testing::Test {
  protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the recorder is preloaded into uninstrumented order; the sanitizer "
                        "pass runs the programs' own tests";
#endif
        log_ = scratch_.path() + "/changes.log";
    }
    void TearDown() override {
        unsetenv("HANDSET_ROOT");
    }

    const std::string& root() const {
        return phone_.root();
    }

    EnvChanges Recorded() const {
        return {{"LD_PRELOAD", std::string(kRecorder)},
                {"BELLTIDE_RECORD_ROOT", root()},
                {"BELLTIDE_RECORD_LOG", log_}};
    }
    RunResult Run(std::vector<std::string> args, bool recorded) const {
        args.insert(args.begin(), {"--root", root()});
        return handset::testing::RunHandset(std::move(args), recorded ? Recorded() : EnvChanges{});
    }
    // The notification service, recorded like every other program of the workload.
    std::unique_ptr<handset::testing::HandsetService> RecordedService() const {
        for (const auto& [name, value] : Recorded()) setenv(name.c_str(), value->c_str(), 1);
        auto service = std::make_unique<handset::testing::HandsetService>(root());
        for (const auto& [name, value] : Recorded()) unsetenv(name.c_str());
        return service;
    }

    void WriteSchedule(const char* at) {
        setenv("HANDSET_ROOT", root().c_str(), 1);
        handset::FILETIME moment;
        ASSERT_TRUE(handset::ParseMoment(at, &moment));
        ASSERT_TRUE(tickwork::testing::WriteSchedule(
            tickwork::testing::kClientFolder,
            {tickwork::testing::Entry(1, belltide::OCCURS_WEEKLY, moment, "Meeting")}));
        unsetenv("HANDSET_ROOT");
    }

    void StartRecording() {
        ASSERT_EQ(handset::testing::ReadFile(log_), "");
        before_ = powercut::TakeSnapshot(root());
    }

    // Builds the workload's crash states, boots and checks each; `check` says what is wrong
    // with a booted state ("" when nothing is), the handset named by HANDSET_ROOT.
    void CheckCrashStates(const char* workload,
                          const std::function<std::string(const std::string&)>& check) {
        powercut::Recording recording;
        std::string why;
        ASSERT_TRUE(recording.Load(before_, log_, &why)) << why;
        // The recording is exact: replayed whole, it gives the handset the workload left.
        const std::string missed =
            powercut::TreeDifferences(recording.Final(), powercut::ReadTree(root()));
        ASSERT_EQ(missed, "") << "the recording missed changes:\n" << missed;
        // What failed is described once every state is seen: a description replays the log.
        struct Failure {
            size_t point;
            std::string variant, problem;
        };
        std::vector<Failure> failures;
        // A run of every point can take an hour: it says how far it got as it goes.
        size_t built = 0, toldAt = 0;
        const size_t states =
            recording.ForEachState(Points(), [&](const powercut::CrashState& state) {
                ++built;
                if (Points() == 0 && state.point >= toldAt + 100) {
                    toldAt = state.point;
                    std::fprintf(stderr, "power cut, %s: at change %zu of %zu, %zu states\n",
                                 workload, state.point, recording.changes(), built);
                }
                TempFolder folder("powercut");
                const std::string booted = folder.path() + "/phone";
                std::string problem;
                if (!powercut::WriteTree(state.tree, booted)) problem = "it cannot be written";
                setenv("HANDSET_ROOT", booted.c_str(), 1);
                if (problem.empty()) problem = StoreProblem(booted + "/.handset/registry.db");
                if (problem.empty()) problem = StoreProblem(booted + "/.handset/notifications.db");
                if (problem.empty()) problem = check(booted);
                unsetenv("HANDSET_ROOT");
                if (problem.empty()) return;
                failures.push_back({state.point, state.variant, problem});
                if (!KeepFolder().empty()) Keep(workload, state, booted, problem, recording);
            });
        const int failed = static_cast<int>(failures.size());
        for (const Failure& f : failures) {
            ADD_FAILURE() << workload << ": the crash state after change " << f.point << " ("
                          << f.variant << "): " << f.problem << "\nchanges up to it:\n"
                          << recording.Describe(f.point);
        }
        std::printf(
            "power cut, %s: %zu changes (%zu syncs), %zu crash states from %s points, %d "
            "failed\n",
            workload, recording.changes(), recording.syncs(), states,
            Points() == 0 ? "all" : std::to_string(Points()).c_str(), failed);
        std::printf("its syncs:\n%s", recording.Syncs().c_str());
        if (std::getenv("BELLTIDE_POWERCUT_DESCRIBE")) {
            std::printf("its changes:\n%s",
                        recording.Describe(recording.changes(), recording.changes()).c_str());
        }
    }

    void Keep(const std::string& workload, const powercut::CrashState& state,
              const std::string& booted, const std::string& problem,
              const powercut::Recording& recording) {
        std::string name = workload;
        for (char& c : name) c = c == ' ' ? '-' : c;
        const fs::path kept = fs::path(KeepFolder()) / (name + "-" + std::to_string(state.point) +
                                                        "-" + std::to_string(++kept_));
        std::error_code ec;
        fs::create_directories(kept, ec);
        powercut::WriteTree(state.tree, (kept / "built").string());
        fs::copy(booted, kept / "booted", fs::copy_options::recursive, ec);
        std::ofstream(kept / "changes.txt") << state.variant << "\n"
                                            << problem << "\n"
                                            << recording.Describe(state.point, 1000);
    }

    static RunResult Reset(const std::string& booted) {
        return handset::testing::RunHandset({"--root", booted, "reset"});
    }

    TempFolder scratch_;
    InstalledHandset phone_;
    std::string log_;
    powercut::Snapshot before_;
    int kept_ = 0;
};

TEST_F(PowerCutTest, AFreshInstallIsWhollyThereOrNotAtAll) {
    const std::vector<PackageVersion> versions = {ReadVersion(Package())};
    ASSERT_EQ(Run({"clock", "set", "2030-05-06 21:30"}, false).status, 0);
    StartRecording();
    ASSERT_EQ(Run({"install", Package()}, true).status, 0);
    CheckCrashStates("fresh install", [&](const std::string& booted) {
        const RunResult reset = Reset(booted);
        const std::string listed = handset::testing::RunHandset({"--root", booted, "packages"}).out;
        if (listed.empty()) {
            if (fs::exists(booted + "/Program Files/Belltide") ||
                fs::exists(booted + "/Windows/StartUp/TickworkCheck.lnk"))
                return std::string("not installed, yet some of it is there");
            return std::string();
        }
        size_t which = 0;
        std::string problem = WholePackageProblem(booted, versions, {}, &which);
        if (!problem.empty()) return problem;
        if (reset.status != 0) return "the boot failed: " + reset.err;
        Armed armed;
        handset::testing::Eventually([&] { return (armed = ArmedForSwitcher()).timeChange == 1; },
                                     std::chrono::seconds(60), std::chrono::milliseconds(20));
        return armed.timeChange == 1 ? std::string() : std::string("nothing armed after the boot");
    });
}

TEST_F(PowerCutTest, AnUpgradeLeavesTheOldVersionOrTheNewWithTheScheduleArmed) {
    const std::vector<PackageVersion> versions = {ReadVersion(Package()),
                                                  ReadVersion(SecondVersion(scratch_))};
    ASSERT_EQ(Run({"install", Package()}, false).status, 0);
    ASSERT_EQ(Run({"clock", "set", "2030-05-06 21:30"}, false).status, 0);
    WriteSchedule("2030-05-06 09:00:00.000");
    ASSERT_EQ(Run({"start", "--wait", kSwitcher}, false).status, 0);
    const std::map<std::string, std::string> user = {
        {"storage.dat",
         handset::testing::ReadFile(root() + "/Program Files/Belltide/storage.dat")}};
    StartRecording();
    ASSERT_EQ(Run({"install", versions[1].dir}, true).status, 0);
    CheckCrashStates("upgrade", [&](const std::string& booted) {
        const RunResult reset = Reset(booted);
        size_t which = 0;
        const std::string problem = WholePackageProblem(booted, versions, user, &which);
        return problem.empty() ? ArmedAfterResetProblem(reset) : problem;
    });
}

TEST_F(PowerCutTest, AnApplicationSaveLeavesTheOldScheduleOrTheNewArmed) {
    ASSERT_EQ(Run({"install", Package()}, false).status, 0);
    ASSERT_EQ(Run({"clock", "set", "2030-05-06 21:30"}, false).status, 0);
    WriteSchedule("2030-05-06 09:00:00.000");
    ASSERT_EQ(Run({"start", "--wait", kSwitcher}, false).status, 0);
    const std::string schedule = root() + "/Program Files/Belltide/storage.dat";
    const std::string old = handset::testing::ReadFile(schedule);
    StartRecording();
    EnvChanges env = Recorded();
    env["HANDSET_ROOT"] = root();
    ASSERT_EQ(handset::testing::RunProgram(kSaver, {"3"}, env).status, 0);
    const std::string saved = handset::testing::ReadFile(schedule);
    ASSERT_NE(saved, old);
    CheckCrashStates("application save", [&](const std::string& booted) {
        const std::string now =
            handset::testing::ReadFile(booted + "/Program Files/Belltide/storage.dat");
        if (now != old && now != saved)
            return "storage.dat is neither schedule (" + std::to_string(now.size()) + " bytes)";
        return ArmedAfterResetProblem(Reset(booted));
    });
}

// A switch's workloads: the schedule's 09:00 comes while the service runs (by waiting for it,
// or by a change of the clock over it), the profile is switched and the next day is armed.
class SwitchWorkload : public PowerCutTest {
  protected:
    void Arm(const char* clock) {
        ASSERT_EQ(Run({"install", Package()}, false).status, 0);
        ASSERT_EQ(Run({"clock", "set", clock}, false).status, 0);
        WriteSchedule("2030-05-06 09:00:00.000");
        ASSERT_EQ(Run({"start", "--wait", kSwitcher}, false).status, 0);
    }
    // Until the switch is in the history and the next moment armed.
    void AwaitSwitch() {
        setenv("HANDSET_ROOT", root().c_str(), 1);
        const bool switched = handset::testing::Eventually(
            [&] {
                return handset::testing::ReadFile(root() + "/.handset/profile-history")
                               .find("\tMeeting\n") != std::string::npos &&
                       ArmedForSwitcher().timed == 1 && ArmedForSwitcher().timeChange == 1;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(20));
        unsetenv("HANDSET_ROOT");
        ASSERT_TRUE(switched) << "the workload's switch did not happen";
    }
    static std::string Booted(const std::string& booted) {
        const RunResult reset = Reset(booted);
        handset::testing::HandsetService service(booted);
        std::string problem = ArmedAfterResetProblem(reset);
        int meeting = 0;
        if (problem.empty()) problem = ProfileProblem(booted, &meeting);
        // A switch due by the booted clock (a cut before the clock change leaves the old one)
        // is applied once; one not yet due, never.
        handset::FILETIME moment;
        handset::ParseMoment("2030-05-06 09:00:00.000", &moment);
        const bool due = handset::GetLocalFileTime().ticks >= moment.ticks;
        if (problem.empty()) {
            handset::testing::Eventually(
                [&] {
                    return ProfileProblem(booted, &meeting).empty() && meeting >= (due ? 1 : 0);
                },
                std::chrono::seconds(60), std::chrono::milliseconds(20));
            if (meeting != (due ? 1 : 0)) {
                problem = std::string(due ? "the due" : "a switch not yet due:") +
                          " switch was applied " + std::to_string(meeting) + " times";
            }
        }
        service.Stop();
        return problem;
    }
};

TEST_F(SwitchWorkload, OneSwitchWithTheServiceNeverShowsAProfileWithoutItsLine) {
    // Armed an hour early, then the clock moved to just before the moment: on a loaded machine
    // the moment may pass before the service starts, which then starts it as a missed one.
    Arm("2030-05-06 08:00");
    ASSERT_EQ(Run({"clock", "set", "2030-05-06 08:59:58"}, false).status, 0);
    StartRecording();
    auto service = RecordedService();
    AwaitSwitch();
    service->Stop();
    CheckCrashStates("one switch", Booted);
}

TEST_F(SwitchWorkload, AClockChangeOverTheMomentWhileTheServiceRunsSwitchesOnce) {
    Arm("2030-05-06 08:00");
    StartRecording();
    auto service = RecordedService();
    ASSERT_EQ(Run({"clock", "set", "2030-05-06 09:00:30"}, true).status, 0);
    AwaitSwitch();
    service->Stop();
    CheckCrashStates("clock change", Booted);
}

// A cut after the clock file was replaced and before the time-change event was stored: after
// the boot the moment the clock jumped over is applied once and the next one armed.
TEST_F(SwitchWorkload, ACutBetweenTheClockChangeAndItsEventLosesNoMoment) {
    Arm("2030-05-06 08:00");
    handset::FILETIME jumped;
    ASSERT_TRUE(handset::ParseMoment("2030-05-06 09:00:30.000", &jumped));
    setenv("HANDSET_ROOT", root().c_str(), 1);
    ASSERT_TRUE(handset::SetLocalClock(jumped, handset::ClockChange::Announced));
    EXPECT_EQ(Booted(root()), "");
}

// The notification store's log after a whole switch, every other page the switch wrote to it
// lost (the claim, the lease's end and the next arming torn apart): the store comes back at a
// commit it made, and the boot arms the schedule and applies the switch once.
TEST_F(SwitchWorkload, AStoreLogMissingEveryOtherNewPageBootsArmed) {
    Arm("2030-05-06 08:00");
    ASSERT_EQ(Run({"clock", "set", "2030-05-06 08:59:58"}, false).status, 0);
    const std::string log = ".handset/notifications.db-wal";
    const std::string before = handset::testing::ReadFile(root() + "/" + log);
    {
        handset::testing::HandsetService service(root());
        AwaitSwitch();
        service.Stop();
    }
    // Booted in a folder of its own, as every crash state: this process's connections to the
    // store know the log as it was written.
    powercut::Tree tree = powercut::ReadTree(root());
    ASSERT_NE(tree[log].bytes, before);
    tree[log].bytes = powercut::EveryOtherPageLost(before, tree[log].bytes);
    TempFolder folder("powercut");
    const std::string booted = folder.path() + "/phone";
    ASSERT_TRUE(powercut::WriteTree(tree, booted));
    setenv("HANDSET_ROOT", booted.c_str(), 1);
    ASSERT_EQ(StoreProblem(booted + "/.handset/notifications.db"), "");
    EXPECT_EQ(Booted(booted), "");
}

}  // namespace
}  // namespace belltide::faults
