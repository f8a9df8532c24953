// "handset schedule FILE add|set|remove|on|off" on an installed client: the file as the
// application's list writes it, the engine re-armed after every change, bad input refused with
// the file and the arming left as they were, and writers that race never lose a change.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/engine_list.h"
#include "common/profile_record.h"
#include "handset/tests/cli_harness.h"
#include "platform/kernel/clock.h"
#include "platform/notify/notify.h"
#include "testing/engine_files.h"
#include "testing/json.h"

namespace handset::testing {
namespace {

// Changes a client's schedule file through the handset command and checks the command's answer,
// the file and the moment armed in the notification store. The expected times rest on the clock
// the fixture sets, Friday 2026-12-18 08:00. Commands name the file by the device path below,
// while the checks read the same file by its host path and the store from this process. The
// refusal tests compare bytes from before and after, the race test counts entries and ids, and the
// last test, outside the fixture, merges the switches of two clients.
constexpr const char* kStorage = "\\Program Files\\Belltide\\storage.dat";

class ScheduleEdit : public ::testing::Test {
  protected:
    ScheduleEdit() : phone_(Options()) {}
    void SetUp() override {
        // A Friday morning.
        ASSERT_EQ(phone_.Run({"clock", "set", "2026-12-18 08:00"}).status, 0);
    }
    // Static because it is called while phone_ is being constructed, before the fixture is
    // complete.
    static InstalledHandsetOptions Options() {
        InstalledHandsetOptions options;
        options.packages = {"Belltide"};
        options.nameRoot = true;  // the test reads the notification store itself
        return options;
    }

    // Puts the subcommand and the file before the words, so {"off", "1"} runs as: schedule, the
    // storage path, off, 1. The words are taken by value, so the caller's list is not changed.
    RunResult Edit(std::vector<std::string> words) {
        words.insert(words.begin(), {"schedule", kStorage});
        return phone_.Run(words);
    }
    std::string StorageHost() const { return phone_.Host("Program Files/Belltide/storage.dat"); }
    std::string Bytes() const { return ReadFile(StorageHost()); }

    // The file as the engine reads it: the header must be the application's list's own.
    std::vector<tickwork::testing::EngineItem> Entries() const {
        const std::string bytes = Bytes();
        // The length 8 has to be given: the header contains zero bytes, and a string made from the
        // literal alone would end at the first of them.
        EXPECT_EQ(bytes.substr(0, 8), std::string("\x04\xCE\x03\x01\x02\x00\x00\x00", 8));
        belltide::EngineList list("");
        belltide::MemorySource source(bytes);
        belltide::LoadOutcome outcome;
        list.LoadFrom(source, &outcome);
        // Every test that reads entries thereby also checks that the file was read to its end,
        // with no broken record left in it.
        EXPECT_EQ(outcome, belltide::LoadOutcome::Complete);
        const auto entries = list.entries();
        // Copied out, because the list they come from ends with this function.
        return {entries.begin(), entries.end()};
    }
    // The moment the engine armed for the client, or "" when none is armed.
    std::string Armed() const {
        for (const auto& entry :
             tickwork::testing::NotificationsStarting(tickwork::testing::kSwitcherPath)) {
            // Triggers of other types are passed over, and the first timed one found is the
            // answer; later ones are not looked at.
            if (entry.type != kTriggerTime) continue;
            FILETIME start;
            // A word of its own, so that a start that cannot be converted is not taken for nothing
            // being armed.
            if (!SystemTimeToFileTime(entry.start, &start)) return "invalid";
            // Sixteen characters keep the date and the minutes, as in "2026-12-18 09:00", and drop
            // what follows.
            return FormatMoment(start).substr(0, 16);
        }
        return "";
    }

    InstalledHandset phone_;
};

TEST_F(ScheduleEdit, EachKindIsAddedAsTheApplicationWouldSaveItAndArmed) {
    const struct {
        std::vector<std::string> words;
        // What the command says it made. It matches what was typed except for the profile, which
        // takes its own spelling: "silent" comes back as "Silent".
        const char* described;
        // The number the file stores for this kind of entry, compared with the entry at the same
        // place in the file.
        uint32_t kind;
    } added[] = {
        {{"weekly", "mon-fri", "09:00", "Meeting"}, "weekly mon-fri 09:00 Meeting", 1},
        {{"once", "2026-12-24", "18:00", "silent"}, "once 2026-12-24 18:00 Silent", 2},
        {{"next24h", "07:15", "Loud"}, "next24h 07:15 Loud", 4},
        {{"monthly", "last-fri", "16:00", "Normal", "--months", "jan-mar"},
         "monthly last-fri 16:00 Normal --months jan-mar",
         8},
        {{"yearly", "12-24", "20:00", "Normal"}, "yearly 12-24 20:00 Normal", 32},
    };
    std::set<uint32_t> ids;
    for (const auto& a : added) {
        std::vector<std::string> words = a.words;
        words.insert(words.begin(), "add");
        words.push_back("--json");
        const RunResult run = Edit(words);
        ASSERT_EQ(run.status, 0) << run.err;
        const Json made = ParseJson(run.out);
        EXPECT_EQ(made["words"].text(), a.described) << run.out;
        EXPECT_TRUE(made["enabled"].boolean()) << run.out;
        // Each kind has a moment ahead of the fixture's clock. The monthly entry has to go into
        // the next year for it: the last Friday of January 2027 is the 29th.
        EXPECT_FALSE(LocalPart(made["next"]).empty()) << run.out;
        ids.insert(static_cast<uint32_t>(made["id"].integer()));
    }
    // The set drops duplicates, so five ids remain only if no two entries share one.
    EXPECT_EQ(ids.size(), 5u) << "every entry has an id of its own";

    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 5u);
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].kind, added[i].kind) << "in the order they were added";
        EXPECT_TRUE(ids.count(entries[i].id));
    }
    EXPECT_EQ(tickwork::testing::Text(entries[1].payload), "Silent") << "the key name is stored";
    // One bit for each day, with Monday to Friday in the five lowest: 1 + 2 + 4 + 8 + 16 = 0x1F.
    EXPECT_EQ(entries[0].daysOfWeek, 0x1Fu);
    EXPECT_EQ(entries[1].daysOfWeek, 0u) << "as the editor leaves a once entry";
    // January to March are the three lowest bits: 1 + 2 + 4 = 7.
    EXPECT_EQ(entries[3].months, 0x7u);
    EXPECT_EQ(entries[3].monthlyType, belltide::MONTHLY_BYWEEKDAY);
    // The nearest of them is armed at once: weekly 09:00 today.
    EXPECT_EQ(Armed(), "2026-12-18 09:00");
}

TEST_F(ScheduleEdit, SetOnOffAndRemoveKeepIdsAndOrderAndReArmEachTime) {
    // Both entries are still to come today, at 09:00 and 10:00, so the armed moment shows which of
    // them the engine counts.
    ASSERT_EQ(Edit({"add", "weekly", "daily", "09:00", "Meeting"}).status, 0);
    ASSERT_EQ(Edit({"add", "once", "2026-12-18", "10:00", "Loud"}).status, 0);
    const auto before = Entries();
    ASSERT_EQ(before.size(), 2u);
    // The ids are read from the file, so the test does not depend on the number the list begins
    // with.
    const std::string first = std::to_string(before[0].id), second = std::to_string(before[1].id);
    EXPECT_EQ(Armed(), "2026-12-18 09:00");

    RunResult run = Edit({"off", first});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("(off)"), std::string::npos) << run.out;
    // With the 09:00 entry off, the 10:00 one is the nearest left.
    EXPECT_EQ(Armed(), "2026-12-18 10:00");
    // Turning off what is already off succeeds and says so, and is not treated as bad input.
    run = Edit({"off", first});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("(unchanged)"), std::string::npos) << run.out;

    ASSERT_EQ(Edit({"on", first}).status, 0);
    EXPECT_EQ(Armed(), "2026-12-18 09:00");

    run = Edit({"set", first, "weekly", "sat,sun", "08:30", "Normal", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ParseJson(run.out)["words"].text(), "weekly sat,sun 08:30 Normal") << run.out;
    // The changed entry next comes on Saturday at 08:30, so today's 10:00 is the nearest again.
    EXPECT_EQ(Armed(), "2026-12-18 10:00");

    ASSERT_EQ(Edit({"remove", second}).status, 0);
    // Only the weekend entry is left, and the day after this Friday is its first.
    EXPECT_EQ(Armed(), "2026-12-19 08:30");

    const auto after = Entries();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, before[0].id) << "set keeps the id";
    EXPECT_EQ(after[0].enabled, 1u);
    EXPECT_EQ(tickwork::testing::Text(after[0].payload), "Normal");

    // The next entry takes the list's next id, as the application's list gives them: above
    // every id in the file.
    run = Edit({"add", "weekly", "mon", "12:00", "Loud", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const uint32_t id = static_cast<uint32_t>(ParseJson(run.out)["id"].integer());
    // Compared with the one entry still in the file, so the id of the removed entry may be given
    // again.
    EXPECT_GT(id, after[0].id);
}

TEST_F(ScheduleEdit, BadInputIsRefusedWithTheFileAndTheArmingLeftAsTheyWere) {
    ASSERT_EQ(Edit({"add", "weekly", "mon-fri", "09:00", "Meeting"}).status, 0);
    const std::string bytes = Bytes();
    // Counts all the notifications in the store, so an arming added or lost by a refused command
    // shows even if the client's own moment looks right.
    const auto handles = tickwork::testing::Notifications().size();
    const std::string id = std::to_string(Entries()[0].id);
    // Each message is only a part of the error text. Id 99 is well formed but not in the file,
    // while 0 and x1 are refused as no ids at all.
    const struct {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"add", "weekly", "mon-fri", "09:00", "Meting"}, "'Meting' is no profile of this handset"},
        {{"add", "weekly", "mon-fry", "09:00", "Meeting"}, "'mon-fry' names no days"},
        {{"add", "weekly", "mon", "9.00", "Meeting"}, "'9.00' is no time of day"},
        {{"add", "hourly", "09:00", "Meeting"}, "'hourly' is no kind of entry"},
        {{"add", "once", "2026-13-01", "09:00", "Meeting"}, "'2026-13-01' is no date"},
        {{"set", "99", "weekly", "mon", "09:00", "Meeting"}, "has no entry 99 (its ids: " + id},
        {{"set", id, "weekly", "mon", "09:00", "Quiet"}, "'Quiet' is no profile"},
        {{"remove", "99"}, "has no entry 99"},
        {{"on", "0"}, "'0' is no entry id"},
        {{"off", "x1"}, "'x1' is no entry id"},
        {{"remove", id, "extra"}, "remove takes one id"},
        {{"rename", id}, "'rename' is no change of a schedule"},
        {{"on", id, "--months", "jan"}, "--months is for add and set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const RunResult run = Edit(c.words);
        EXPECT_EQ(run.status, 2) << run.out << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Compared after every case, so the trace names the command that changed the file.
        EXPECT_EQ(Bytes(), bytes);
    }
    EXPECT_EQ(tickwork::testing::Notifications().size(), handles);
    EXPECT_EQ(Armed(), "2026-12-18 09:00");
}

TEST_F(ScheduleEdit, AFileTheCoreCannotReadIsRefusedAndLeftAsItIs) {
    namespace fs = std::filesystem;
    // A plain list's header, not the application's; a folder where the file should be; a file
    // larger than a schedule may be.
    const std::string plain("\x00\xCE\x03\x01\x01\x00\x00\x00", 8);
    std::ofstream(StorageHost(), std::ios::binary) << plain;
    RunResult run = Edit({"add", "weekly", "mon", "09:00", "Meeting"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("is no profile schedule"), std::string::npos) << run.err;
    EXPECT_EQ(Bytes(), plain);

    fs::remove(StorageHost());
    // A folder can stand at the path but cannot be read as a file. The command must report that
    // and leave the folder there.
    fs::create_directory(StorageHost());
    run = Edit({"add", "weekly", "mon", "09:00", "Meeting"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("cannot read"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_directory(StorageHost()));
    fs::remove(StorageHost());

    {
        // The block closes the stream, so the header is on disk before the file is resized.
        std::ofstream big(StorageHost(), std::ios::binary);
        big << std::string("\x04\xCE\x03\x01\x02\x00\x00\x00", 8);
    }
    // One byte more than 16 MiB, 16,777,217 in all. The header is the application's own, so the
    // size is what gets the file refused.
    fs::resize_file(StorageHost(), (16u << 20) + 1);
    run = Edit({"on", "1"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("larger than a schedule may be"), std::string::npos) << run.err;
    EXPECT_EQ(fs::file_size(StorageHost()), (16u << 20) + 1);

    fs::remove(StorageHost());
    run = Edit({"remove", "1"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("there is no schedule"), std::string::npos) << run.err;
    // A refused remove must not leave a new, empty schedule behind.
    EXPECT_FALSE(fs::exists(StorageHost()));

    // Outside the handset nothing is written.
    const std::string outside = phone_.folder() + "/elsewhere.dat";
    // Run directly, as Edit() always names the client's own file. This path is in the test's
    // folder but not under the handset's root.
    run = phone_.Run({"schedule", outside, "add", "weekly", "mon", "09:00", "Meeting"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("is not on the handset"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(outside));
}

TEST_F(ScheduleEdit, AFileReadOnlyInPartIsKeptAsABackupBeforeItIsReplaced) {
    ASSERT_EQ(Edit({"add", "weekly", "mon", "09:00", "Meeting"}).status, 0);
    // A record whose payload the application's reader refuses ends what it reads.
    std::string broken = Bytes() + std::string(36, '\0') + std::string("\x00\x00", 2);
    std::ofstream(StorageHost(), std::ios::binary) << broken;
    const RunResult run = Edit({"add", "weekly", "tue", "09:00", "Loud"});
    // The broken tail does not stop the change: the command succeeds and tells on its error output
    // where the old file was kept.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("kept as"), std::string::npos) << run.err;
    // The backup is the file as it was before the change, with the tail that the rewritten file no
    // longer has.
    EXPECT_EQ(ReadFile(StorageHost() + ".bak"), broken);
    const auto entries = Entries();
    // The entry that could be read and the new one. Entries() also expects a complete read, so the
    // broken record is gone.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(tickwork::testing::Text(entries[0].payload), "Meeting");
    EXPECT_EQ(tickwork::testing::Text(entries[1].payload), "Loud");
}

TEST_F(ScheduleEdit, AHostPathInsideTheHandsetIsItsDevicePath) {
    const RunResult run =
        phone_.Run({"schedule", StorageHost(), "add", "weekly", "mon-fri", "09:00", "Meeting"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Entries().size(), 1u);
    // The same moment as with the device path, so the engine took the file for the client's own.
    EXPECT_EQ(Armed(), "2026-12-18 09:00");
}

// Commands started together take turns: each reads what the one before saved, so every entry
// is kept, each with an id of its own.
TEST_F(ScheduleEdit, WritersThatRaceLoseNothing) {
    // At most 10, since the hour is "1" followed by the writer's number: 0 to 7 give 10:00 to
    // 17:00, on 1 to 8 January.
    constexpr int kWriters = 8;
    std::vector<std::thread> writers;
    // Sized before the threads start. Each writes only its own element, so the vector needs no
    // lock as long as it is not resized.
    std::vector<RunResult> runs(kWriters);
    for (int i = 0; i < kWriters; ++i) {
        writers.emplace_back([&, i] {
            runs[size_t(i)] = Edit({"add", "once", "2027-01-0" + std::to_string(1 + i % 9),
                                    "1" + std::to_string(i) + ":00", "Normal"});
        });
    }
    for (std::thread& writer : writers) writer.join();
    for (const RunResult& run : runs) EXPECT_EQ(run.status, 0) << run.err;
    const auto entries = Entries();
    // A writer that saved over another's change would leave fewer than eight. The order is not
    // checked, as it depends on who came first.
    ASSERT_EQ(entries.size(), size_t(kWriters));
    std::set<uint32_t> ids;
    for (const auto& entry : entries) ids.insert(entry.id);
    EXPECT_EQ(ids.size(), size_t(kWriters));
}

}  // namespace
}  // namespace handset::testing

namespace handset::testing {
namespace {

// Without a file, --upcoming merges every installed client's switches in time order, each
// line with its weekday, the time left and the client.
TEST(ScheduleUpcoming, WithoutAFileEveryInstalledClientsSwitchesInTimeOrder) {
    InstalledHandsetOptions options;
    options.packages = {"Belltide", "Other"};
    InstalledHandset phone(options);
    ASSERT_EQ(phone.Run({"clock", "set", "2026-12-18 08:00"}).status, 0);
    const std::string other = "\\Program Files\\Other\\storage.dat";
    // Three entries in two files, added client by client and not in time order, so the order shown
    // must come from merging them.
    for (const auto& [file, words] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {kStorage, {"weekly", "mon-fri", "09:00", "Meeting"}},
             {other, {"once", "2026-12-18", "10:30", "Loud"}},
             {other, {"weekly", "sat", "09:00", "Silent"}}}) {
        std::vector<std::string> args{"schedule", file, "add"};
        args.insert(args.end(), words.begin(), words.end());
        ASSERT_EQ(phone.Run(args).status, 0);
    }
    // The start is given with --at, so the times left do not depend on how long the commands
    // before it took.
    const RunResult text = phone.Run({"schedule", "--upcoming", "4", "--at", "2026-12-18 08:00"});
    ASSERT_EQ(text.status, 0) << text.err;
    // Three entries fill four lines because the weekday one comes twice: today at 09:00 and, after
    // the weekend, on Monday, 3 days and 1 hour from Friday 08:00. The once entry comes a single
    // time.
    EXPECT_EQ(text.out,
              "4 upcoming moments after Fri 2026-12-18 08:00\n"
              "Fri 2026-12-18 09:00 (UTC+00:00)  in 1 h         Belltide  1 \"Meeting\"\n"
              "Fri 2026-12-18 10:30 (UTC+00:00)  in 2 h 30 min  Other     1 \"Loud\"\n"
              "Sat 2026-12-19 09:00 (UTC+00:00)  in 1 d 1 h     Other     3 \"Silent\"\n"
              "Mon 2026-12-21 09:00 (UTC+00:00)  in 3 d 1 h     Belltide  1 \"Meeting\"\n");
    const RunResult json =
        phone.Run({"schedule", "--upcoming", "4", "--at", "2026-12-18 08:00", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json shown = ParseJson(json.out);
    std::vector<std::string> clients;
    for (const Json& moment : shown["upcoming"].items()) clients.push_back(moment["client"].text());
    // Other stands twice in a row, for Friday 10:30 and Saturday 09:00: the moments are in time
    // order, not grouped by client.
    EXPECT_EQ(clients, (std::vector<std::string>{"Belltide", "Other", "Other", "Belltide"}));
}

}  // namespace
}  // namespace handset::testing
