// Keys typed into the real program through "handset key": a sequence does the same whether it
// is sent in one call or one key a call, because a soft key's command is handled before the
// keys typed after it; and the key that ends the program reports success.
#include <gtest/gtest.h>

#include "testing/app_road_support.h"
#include "testing/app_screen_support.h"

namespace belltide::apptest {
namespace {

// The walk-through of the README: New; Meeting (two to the right of Normal); Weekly; 09:00
// typed into the time; down to Saturday and Sunday, each unticked with Enter; Done.
const std::vector<std::string> kReadmeWalk = {
    "F1",   "Right", "Right", "Down", "Right", "Down",  "9",    "0",     "0", "Down",
    "Down", "Down",  "Down",  "Down", "Down",  "Enter", "Down", "Enter", "F1"};
// The menu opens on its first enabled item: on an empty list (Delete and Disable grayed) that
// is About, with Help and Exit (the last item) after it.
const std::vector<std::string> kMenuExit = {"F2", "Down", "Down", "Enter"};
const std::vector<std::string> kMenuHelp = {"F2", "Down", "Enter"};
// With entries in the list it opens on Delete, the first item.
const std::vector<std::string> kMenuExitWithEntries = {"F2",   "Down", "Down",
                                                       "Down", "Down", "Enter"};

constexpr const char* kStorage = "\\Program Files\\Belltide\\storage.dat";

std::vector<std::string> Then(std::vector<std::string> first,
                              const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

std::string StorageOf(const AppHandset& phone) {
    return handset::testing::ReadFile(phone.AppFolder() + "/storage.dat");
}

// "handset key" with the keys in one call, or with one call a key; every call must succeed.
void Type(const AppHandset& phone, const std::vector<std::string>& keys, bool oneCall) {
    if (oneCall) {
        RunResult run = phone.Handset(Then({"key"}, keys));
        EXPECT_EQ(run.status, 0) << run.err;
        return;
    }
    for (const std::string& key : keys) {
        RunResult run = phone.Handset({"key", key});
        EXPECT_EQ(run.status, 0) << key << ": " << run.err;
    }
}

// The README's clock, then the program, ready for keys.
void StartAsInTheReadme(AppHandset& phone) {
    ASSERT_EQ(phone.Handset({"clock", "set", "2026-12-18 08:58:30"}).status, 0);
    ASSERT_TRUE(phone.Start());
}

// Exit through the menu: "handset key" succeeds although the program ends on the last key.
void ExitThroughTheMenu(AppHandset& phone, bool oneCall, bool listEmpty = true) {
    Type(phone, listEmpty ? kMenuExit : kMenuExitWithEntries, oneCall);
    EXPECT_EQ(phone.WaitExit(), 0);
    EXPECT_EQ(phone.Stderr(), "");
}

std::string WalkSaved(bool oneCall) {
    AppHandset phone;
    StartAsInTheReadme(phone);
    Type(phone, kReadmeWalk, oneCall);
    EXPECT_TRUE(handset::testing::Eventually([&] { return StorageOf(phone).size() > 8; },
                                             std::chrono::seconds(30)));
    const std::string listed = phone.Handset({"schedule", kStorage, "--json"}).out;
    const handset::testing::Json entries = handset::testing::ParseJson(listed)["entries"];
    EXPECT_EQ(entries.size(), 1u) << listed;
    EXPECT_EQ(entries[0]["profile"].text(), "Meeting") << listed;
    ExitThroughTheMenu(phone, oneCall, /*listEmpty=*/false);
    return StorageOf(phone);
}

TEST(AppKeys, TheReadmeWalkSavesTheSameFileInOneCallAsOneKeyACall) {
    const std::string oneKeyACall = WalkSaved(false);
    const std::string oneCall = WalkSaved(true);
    ASSERT_GT(oneKeyACall.size(), 8u);
    EXPECT_EQ(oneCall, oneKeyACall);
}

TEST(AppKeys, ASoftKeyThatClosesAScreenActsBeforeTheKeysAfterIt) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"New, then Cancel", {"F1", "F2"}},
        {"New, a change, then Cancel", {"F1", "Right", "Right", "F2"}},
        {"Help, then back", Then(kMenuHelp, {"Escape"})},
        {"Help, down its page, then back", Then(kMenuHelp, {"Down", "Down", "Escape"})},
    };
    for (const Case& c : cases) {
        for (bool oneCall : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (oneCall ? ", one call" : ", one key a call"));
            AppHandset phone;
            StartAsInTheReadme(phone);
            const std::string fileBefore = StorageOf(phone);
            const handset::Surface before = phone.Shot();
            Type(phone, c.keys, oneCall);
            // Back on the list as it was, nothing saved; and Exit on it ends the program.
            EXPECT_TRUE(SameBesideTheStatus(phone.Shot(), before));
            EXPECT_EQ(StorageOf(phone), fileBefore);
            ExitThroughTheMenu(phone, oneCall);
        }
    }
}

// What the cases above return from is really open in between.
TEST(AppKeys, TheMenusHelpItemOpensTheHelpPage) {
    AppHandset phone;
    StartAsInTheReadme(phone);
    const handset::Surface list = phone.Shot();
    Type(phone, kMenuHelp, true);
    const handset::Surface help = phone.Shot("keys_help_open");
    EXPECT_NE(help.pixels, list.pixels);
    Type(phone, {"Escape"}, true);
    EXPECT_TRUE(SameBesideTheStatus(phone.Shot(), list));
    ExitThroughTheMenu(phone, true);
}

TEST(AppKeys, KeysAfterTheKeyThatEndsTheProgramAreReportedNotHandled) {
    AppHandset phone;
    StartAsInTheReadme(phone);
    RunResult run = phone.Handset(Then({"key"}, Then(kMenuExit, {"F1", "Down"})));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("2 keys not handled"), std::string::npos) << run.err;
    EXPECT_EQ(phone.WaitExit(), 0);
}

}  // namespace
}  // namespace belltide::apptest
