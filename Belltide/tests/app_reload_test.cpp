// A running application and the handset's schedule command change one schedule: the list shows
// what the command saved, the application's own saves keep it, a command meets an open editor
// with a refusal that says why, and changes made from both sides at random moments are all
// kept.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/engine_list.h"
#include "testing/app_screen_support.h"
#include "testing/fault_random.h"

namespace belltide::apptest {
namespace {

constexpr const char* kStorage = "\\Program Files\\Belltide\\storage.dat";
const std::vector<std::string> kToggleFirstRow = {"F2", "Down", "Enter"};
const std::vector<std::string> kExitWithEntries = {"F2", "Down", "Down", "Down", "Down", "Enter"};

std::vector<EngineItem> Entries(const AppHandset& phone) {
    const std::string bytes = handset::testing::ReadFile(phone.AppFolder() + "/storage.dat");
    EngineList list("");
    MemorySource source(bytes);
    LoadOutcome outcome;
    list.LoadFrom(source, &outcome);
    EXPECT_EQ(outcome, LoadOutcome::Complete);
    const auto entries = list.entries();
    return {entries.begin(), entries.end()};
}

class AppReload : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(phone.Handset({"clock", "set", "2026-12-18 08:00"}).status, 0);
        ASSERT_EQ(Add({"weekly", "daily", "09:00", "Meeting"}).status, 0);
        ASSERT_TRUE(phone.Start());
    }
    RunResult Add(std::vector<std::string> words) {
        words.insert(words.begin(), {"schedule", kStorage, "add"});
        return phone.Handset(words);
    }
    AppHandset phone;
};

TEST_F(AppReload, TheListShowsWhatTheCommandSavedAsAFreshStartWould) {
    const handset::Surface before = phone.Shot("reload-before");
    // It sorts after the selected row, so a fresh start selects the same row.
    ASSERT_EQ(Add({"weekly", "daily", "10:00", "Loud"}).status, 0);
    handset::Surface shown;
    ASSERT_TRUE(handset::testing::Eventually(
        [&] {
            shown = phone.Shot();
            return !SameBesideTheStatus(shown, before);
        },
        std::chrono::seconds(30), std::chrono::milliseconds(50)));
    SaveArtifact(shown, "reload-after");

    phone.Keys(kExitWithEntries);
    ASSERT_EQ(phone.WaitExit(), 0);
    ASSERT_TRUE(phone.Start());
    EXPECT_TRUE(SameBesideTheStatus(phone.Shot("reload-fresh"), shown));
}

TEST_F(AppReload, ItsOwnNextSaveKeepsWhatTheCommandSaved) {
    const uint32_t first = Entries(phone).at(0).id;
    const handset::Surface before = phone.Shot();
    ASSERT_EQ(Add({"once", "2026-12-24", "18:00", "Silent"}).status, 0);
    // The command's entry has been read once the screen shows it; the toggle then saves.
    ASSERT_TRUE(
        handset::testing::Eventually([&] { return !SameBesideTheStatus(phone.Shot(), before); },
                                     std::chrono::seconds(30), std::chrono::milliseconds(50)));
    phone.Keys(kToggleFirstRow);
    ASSERT_TRUE(handset::testing::Eventually(
        [&] {
            const auto entries = Entries(phone);
            return !entries.empty() && entries[0].enabled == 0;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(50)));
    const auto entries = Entries(phone);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, first);
    EXPECT_EQ(entries[0].enabled, 0u) << "the application's own change";
    std::u16string profile;
    EXPECT_TRUE(entries[1].PayloadText(&profile));
    EXPECT_EQ(profile, u"Silent") << "the command's entry is still there";
}

TEST_F(AppReload, AnOpenEditorMakesTheCommandSayWhyItCannotSave) {
    const std::string saved = handset::testing::ReadFile(phone.AppFolder() + "/storage.dat");
    phone.Keys({"F1"});  // the editor opens on a new entry
    RunResult refused = Add({"weekly", "mon", "07:00", "Loud"});
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("is being changed in Belltide right now"), std::string::npos)
        << refused.err;
    EXPECT_EQ(handset::testing::ReadFile(phone.AppFolder() + "/storage.dat"), saved);

    phone.Keys({"F2"});  // Cancel
    const RunResult added = Add({"weekly", "mon", "07:00", "Loud"});
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(Entries(phone).size(), 2u);
}

// The command adds entries while the application switches its first entry on and off, each at
// random moments: every change of both is in the file at the end.
TEST_F(AppReload, ChangesFromBothSidesAtRandomMomentsAreAllKept) {
    const unsigned seed = handset::testing::FaultSeed("application reload");
    std::mt19937 rng(seed);
    constexpr int kAdds = 10, kToggles = 9;
    std::vector<int> pauses;
    for (int i = 0; i < kAdds + kToggles; ++i) pauses.push_back(static_cast<int>(rng() % 120));

    std::vector<RunResult> adds(kAdds);
    std::thread command([&] {
        for (int i = 0; i < kAdds; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauses[size_t(i)]));
            // Once entries sort after the weekly one, which stays the selected first row.
            adds[size_t(i)] =
                Add({"once", "2027-01-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1),
                     "12:00", "Normal"});
        }
    });
    for (int i = 0; i < kToggles; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauses[size_t(kAdds + i)]));
        phone.Keys(kToggleFirstRow);
    }
    command.join();
    for (const RunResult& run : adds) EXPECT_EQ(run.status, 0) << run.err;
    // The last toggle's save may still be on its way.
    ASSERT_TRUE(handset::testing::Eventually(
        [&] {
            const auto entries = Entries(phone);
            return entries.size() == size_t(1 + kAdds) && entries[0].enabled == 0;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(50)))
        << "seed " << seed;
    std::set<uint32_t> ids;
    for (const EngineItem& entry : Entries(phone)) ids.insert(entry.id);
    EXPECT_EQ(ids.size(), size_t(1 + kAdds)) << "every entry keeps an id of its own";
}

}  // namespace
}  // namespace belltide::apptest
