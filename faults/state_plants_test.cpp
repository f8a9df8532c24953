// Files planted in the handset's own state folder by anyone who can write the handset's
// folder: a link out of the root, a link to nothing outside, a FIFO, at each state file the
// programs open. Every program ends within a bound (a wait on a FIFO would last for ever),
// nothing outside the root changes, a program that fails says why, and once the plant is gone
// the handset works as before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/installed_handset.h"
#include "testing/sentinel.h"

namespace {

namespace fs = std::filesystem;
using handset::testing::InstalledHandset;
using handset::testing::RunResult;
using handset::testing::Sentinel;

constexpr auto kBound = std::chrono::seconds(30);
const char kSwitcher[] = "\\Program Files\\Belltide\\BelltideUtil.exe";

struct Use {
    std::vector<std::string> args;  // of the handset command, or {"autoprof", ...}
    bool refuses = false;           // the program's own work needs the file: it fails and says so
};

struct StateFile {
    const char* name;
    bool folder;  // the locks' folder
    std::vector<Use> uses;
};

const std::vector<StateFile>& StateFiles() {
    static const std::vector<StateFile> files = {
        {"log", false, {{{"clock", "set", "2026-12-18 08:58:30"}}, {{"log"}, true}}},
        {"profile-history",
         false,
         {{{"autoprof", "-s Silent"}, true}, {{"profile", "--history"}, true}}},
        {"profile.lock", false, {{{"autoprof", "-s Silent"}, true}}},
        {"notify.wake", false, {{{"start", "--wait", kSwitcher}}}},
        {"notify.lock", false, {{{"clock", "set", "2026-12-18 08:58:30"}}, {{"run"}, true}}},
        {"clock", false, {{{"clock"}}, {{"clock", "set", "2026-12-18 08:58:30"}}}},
        {"clock.lock", false, {{{"clock", "set", "2026-12-18 08:58:30"}, true}}},
        {"locks", true, {{{"start", "--wait", kSwitcher}}}},
        {"registry.db", false, {{{"registry"}, true}}},
        {"notifications.db", false, {{{"notifications"}, true}}},
        {"packages.lock", false, {{{"install", handset::testing::BuiltPackage("Other")}, true}}},
    };
    return files;
}

class StatePlants : public ::testing::Test {
  protected:
    RunResult Run(const std::vector<std::string>& args) {
        if (args[0] == "autoprof") {
            return handset::testing::RunProgram(phone_.Host("Windows/autoprof.exe"),
                                                {args.begin() + 1, args.end()},
                                                {{"HANDSET_ROOT", phone_.root()}}, "", kBound);
        }
        std::vector<std::string> full = {"--root", phone_.root()};
        full.insert(full.end(), args.begin(), args.end());
        return handset::testing::RunProgram(handset::testing::HandsetProgram(), full, {}, "",
                                            kBound);
    }
    std::string State(const std::string& name) const { return phone_.Host(".handset/" + name); }

    InstalledHandset phone_{{.packages = {"Belltide"}}};
    Sentinel outside_;
};

std::string Joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
    return out;
}

TEST_F(StatePlants, WhatIsPlantedInTheStateFolderIsRefusedAtOnceAndSaid) {
    struct Plant {
        const char* what;
        void (*make)(const std::string& at, const Sentinel& outside, bool folder);
    };
    const Plant plants[] = {
        {"a link out",
         [](const std::string& at, const Sentinel& outside, bool folder) {
             fs::create_symlink(outside.file(folder ? "folder" : "victim"), at);
         }},
        {"a link to nothing outside", [](const std::string& at, const Sentinel& outside,
                                         bool) { fs::create_symlink(outside.file("made"), at); }},
        {"a FIFO", [](const std::string& at, const Sentinel&,
                      bool) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }},
    };
    const auto before = outside_.Snapshot();
    int runs = 0;
    for (const StateFile& file : StateFiles()) {
        const std::string at = State(file.name);
        const std::string kept = at + ".kept";
        for (const Plant& plant : plants) {
            if (fs::exists(fs::symlink_status(at))) fs::rename(at, kept);
            plant.make(at, outside_, file.folder);
            for (const Use& use : file.uses) {
                SCOPED_TRACE(Joined(use.args) + " with " + plant.what + " at .handset/" +
                             file.name);
                const RunResult run = Run(use.args);
                ++runs;
                EXPECT_NE(run.status, 128 + SIGKILL) << "killed at the bound";
                if (use.refuses) {
                    EXPECT_NE(run.status, 0) << run.out;
                    EXPECT_NE(run.err.find(".handset/" + std::string(file.name)), std::string::npos)
                        << "names the file: " << run.err;
                    EXPECT_NE(run.err.find("refused"), std::string::npos)
                        << "says what it refused: " << run.err;
                } else if (run.status != 0) {
                    EXPECT_FALSE(run.err.empty()) << "a failure without a word: " << run.status;
                }
            }
            fs::remove(at);
            if (fs::exists(fs::symlink_status(kept))) fs::rename(kept, at);
        }
        EXPECT_EQ(outside_.Snapshot(), before) << "a byte outside the root changed";
    }
    std::printf("state plants: %d runs\n", runs);
    // Without the plants the handset works as before.
    EXPECT_EQ(Run({"clock", "set", "2026-12-18 08:58:30"}).status, 0);
    EXPECT_EQ(Run({"autoprof", "-s Meeting"}).status, 0);
    const RunResult history = Run({"profile", "--history"});
    EXPECT_NE(history.out.find("Meeting"), std::string::npos) << history.out << history.err;
    EXPECT_EQ(Run({"start", "--wait", kSwitcher}).status, 0);
    EXPECT_EQ(Run({"registry"}).status, 0);
}

// The installer's setup library planted as a FIFO (by anyone who can write \Windows\AppMgr):
// the installer, which loads it to upgrade and to remove, refuses it at once.
TEST_F(StatePlants, AFifoAtTheSetupLibraryHangsNoInstaller) {
    const std::string library = phone_.Host("Windows/AppMgr/Belltide.dll");
    ASSERT_TRUE(fs::remove(library));
    ASSERT_EQ(mkfifo(library.c_str(), 0644), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"install", handset::testing::BuiltPackage("Belltide")},
          std::vector<std::string>{"uninstall", "Belltide"}}) {
        SCOPED_TRACE(Joined(args));
        const RunResult run = Run(args);
        EXPECT_NE(run.status, 128 + SIGKILL) << "killed at the bound";
        if (run.status != 0) {
            EXPECT_FALSE(run.err.empty());
        }
    }
}

}  // namespace
