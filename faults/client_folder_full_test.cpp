// A full client folder (the handset's databases elsewhere still have room): the client folder
// is a small tmpfs filled to the last byte. An arming run that cannot write its event file
// whole fails, says so in the trace and in the switcher's exit status, and leaves the earlier
// arming complete; a switcher given an event file without a record still re-arms; once space
// is back, the armed switch fires and the one after it is armed.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/kernel/device.h"
#include "testing/disk_filler.h"
#include "testing/engine_fixture.h"
#include "testing/small_folder.h"

namespace tickwork::testing {
namespace {

std::string Timed(const handset::NotificationEntry& n) {
    FILETIME f{};
    handset::SystemTimeToFileTime(n.start, &f);
    return handset::FormatMoment(f) + " " + n.arguments;
}

class ClientFolderFull : public ::testing::Test {
  protected:
    // The client folder moves onto a tmpfs with room for what it holds and a little more.
    bool MountSmallTmpfs(std::string* why) {
        const std::string folder = phone.Host("Program Files/Belltide");
        if (!handset::testing::MountSmallFolder(folder, 256, why)) return false;
        mounted_ = folder;
        return true;
    }
    // The clock at eight, and the schedule's one entry Meeting at nine on every day.
    void MeetingAtNineAtEight() {
        ASSERT_TRUE(handset::SetLocalClock(At(2030, 5, 7, 8, 0)));
        ASSERT_TRUE(WriteSchedule(
            kClientFolder, {Entry(1, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Meeting")}));
    }
    void TearDown() override {
        if (!mounted_.empty() && umount2(mounted_.c_str(), MNT_DETACH) != 0)
            ADD_FAILURE() << "umount " << mounted_ << ": " << std::strerror(errno);
    }
    std::vector<handset::NotificationEntry> TimedArmed() {
        std::vector<handset::NotificationEntry> timed;
        for (const auto& n : NotificationsStarting(kSwitcherPath))
            if (n.type == handset::kTriggerTime) timed.push_back(n);
        return timed;
    }
    std::string EngineTrace() {
        return handset::testing::ReadFile(phone.Host("Program Files/Belltide/Tickwork3_log.txt"));
    }

    InstalledHandset phone{EngineBuild::Traced, /*tracedSwitcher=*/true};
    std::string mounted_;
};

TEST_F(ClientFolderFull, ArmingFailsWholeKeepsTheEarlierArmingAndTheNextSwitchFires) {
    std::string why;
    if (!MountSmallTmpfs(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(handset::SetLocalClock(At(2030, 5, 7, 8, 0)));
    // Nine o'clock's event file takes several pages, more than a run frees by replacing the
    // state file, so its write finds no room.
    std::vector<EngineItem> entries;
    for (uint32_t id = 1; id <= 32; ++id) {
        entries.push_back(Entry(id, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0),
                                "Meeting " + std::to_string(id) + " " + std::string(110, '-')));
    }
    entries.push_back(Entry(33, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 10, 0), "Loud"));
    ASSERT_TRUE(WriteSchedule(kClientFolder, entries));
    ASSERT_EQ(phone.Switcher(""), 0);
    auto armed = TimedArmed();
    ASSERT_EQ(armed.size(), 1u);
    const std::string nine = Timed(armed[0]);
    const std::string eventFile = std::string(kClientFolder) + EventFiles(kClientFolder).at(0);
    std::string eventBytes;
    ASSERT_TRUE(handset::ReadWholeFile(eventFile, &eventBytes));
    ASSERT_EQ(ReadEventFile(eventFile).records.size(), 32u);
    ASSERT_GT(eventBytes.size(), 2 * 4096u);

    handset::testing::FillFileSystem(phone.Host("Program Files/Belltide/filler"));
    // The trace files existed before and still have room in their last page.
    EXPECT_EQ(phone.Switcher(""), 2) << "a failed arming shows in the exit status";
    EXPECT_NE(EngineTrace().find("Error writing event file"), std::string::npos)
        << "the trace says why";
    armed = TimedArmed();
    ASSERT_EQ(armed.size(), 1u);
    EXPECT_EQ(Timed(armed[0]), nine) << "the earlier arming stays";
    EXPECT_EQ(EventFiles(kClientFolder),
              std::vector<std::string>{handset::DeviceFileNameOf(eventFile)})
        << "no file cut short is left";
    std::string still;
    EXPECT_TRUE(handset::ReadWholeFile(eventFile, &still));
    EXPECT_EQ(still, eventBytes);
    size_t timeChange = 0;
    for (const auto& n : NotificationsStarting(kSwitcherPath))
        timeChange += n.type == handset::kTriggerEvent;
    EXPECT_EQ(timeChange, 1u);

    // A file with no readable record (what a run that ignored the failed writes left) still
    // re-arms; here the re-arm cannot be written either, so the earlier arming stays.
    const std::string empty = std::string(kClientFolder) + "cteFFFF.tmp";
    ASSERT_TRUE(handset::DeleteFile(std::string(kClientFolder) + "filler"));
    ASSERT_TRUE(handset::WriteWholeFile(empty, ""));
    // One page left over, for the trace to tell what happened: still no room for the file.
    const std::string room = std::string(kClientFolder) + "room";
    ASSERT_TRUE(handset::WriteWholeFile(room, std::string(4096, 'r')));
    handset::testing::FillFileSystem(phone.Host("Program Files/Belltide/filler"));
    ASSERT_TRUE(handset::DeleteFile(room));
    const size_t before = EngineTrace().size();
    EXPECT_EQ(phone.Switcher("/F=\"" + empty + "\""), 1);
    EXPECT_NE(EngineTrace().find("Writing event file", before), std::string::npos)
        << "the engine was asked to arm: " << EngineTrace().substr(before);
    EXPECT_EQ(Timed(TimedArmed().at(0)), nine);

    // Space comes back before nine: the service fires the armed switch, which arms ten.
    ASSERT_TRUE(handset::DeleteFile(std::string(kClientFolder) + "filler"));
    ASSERT_TRUE(handset::SetLocalClock(At(2030, 5, 7, 8, 59, 59)));
    {
        HandsetService service(phone.root());
        ASSERT_TRUE(Eventually([&] { return ProfileHistory(phone.root()).size() == 32; }))
            << "the nine o'clock switch fired";
        ASSERT_TRUE(Eventually([&] {
            auto timed = TimedArmed();
            return timed.size() == 1 && Timed(timed[0]) != nine;
        })) << "ten o'clock armed";
    }
    auto history = ProfileHistory(phone.root());
    ASSERT_EQ(history.size(), 32u) << "applied once";
    EXPECT_EQ(history[0].profile.substr(0, 10), "Meeting 1 ");
    auto ten = TimedArmed();
    ASSERT_EQ(ten.size(), 1u);
    EXPECT_EQ(Timed(ten[0]).substr(0, 16), "2030-05-07 10:00");
    auto files = EventFiles(kClientFolder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ReadEventFile(std::string(kClientFolder) + files[0]).records.size(), 1u);
}

// A first arming that cannot write its event file has no earlier arming to fall back on: it
// keeps its time-change registration, so that the next change of the clock, once there is
// room, arms the schedule.
TEST_F(ClientFolderFull, AFailedFirstArmingKeepsTheTimeChangeRegistration) {
    std::string why;
    if (!MountSmallTmpfs(&why)) GTEST_SKIP() << why;
    MeetingAtNineAtEight();
    handset::testing::FillFileSystem(phone.Host("Program Files/Belltide/filler"));
    EXPECT_EQ(phone.Switcher(""), 2);
    auto ours = NotificationsStarting(kSwitcherPath);
    ASSERT_EQ(ours.size(), 1u) << "only the time-change registration is armed";
    EXPECT_EQ(ours[0].type, handset::kTriggerEvent);
    EXPECT_TRUE(EventFiles(kClientFolder).empty()) << "no file cut short is left";

    ASSERT_TRUE(handset::DeleteFile(std::string(kClientFolder) + "filler"));
    // No service runs: the raiser of the event starts the registered switcher itself.
    ASSERT_EQ(phone.Run({"clock", "set", "2030-05-07 08:30"}).status, 0);
    ASSERT_TRUE(Eventually([&] { return TimedArmed().size() == 1; })) << "the clock change re-arms";
    EXPECT_EQ(Timed(TimedArmed()[0]).substr(0, 16), "2030-05-07 09:00");
}

// The user switches the armed entry off and adds another while the folder is full: the re-arm
// fails and keeps the earlier arming. Once there is room, its moment fires but applies nothing
// the schedule no longer holds, and its switcher arms what the schedule says next.
TEST_F(ClientFolderFull, AKeptArmingNeverAppliesWhatTheScheduleNoLongerHolds) {
    std::string why;
    if (!MountSmallTmpfs(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(handset::SetLocalClock(At(2030, 5, 7, 8, 0)));
    EngineItem meeting = Entry(1, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Meeting");
    ASSERT_TRUE(WriteSchedule(kClientFolder, {meeting}));
    ASSERT_EQ(phone.Switcher(""), 0);
    ASSERT_EQ(TimedArmed().size(), 1u);
    const std::string nine = Timed(TimedArmed()[0]);

    meeting.enabled = 0;
    // Ten o'clock's event file takes more pages than a run frees.
    std::vector<EngineItem> changed{meeting};
    for (uint32_t id = 2; id <= 33; ++id) {
        changed.push_back(Entry(id, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 10, 0),
                                "Loud " + std::to_string(id) + " " + std::string(110, '-')));
    }
    ASSERT_TRUE(WriteSchedule(kClientFolder, changed));
    handset::testing::FillFileSystem(phone.Host("Program Files/Belltide/filler"));
    EXPECT_EQ(phone.Switcher(""), 2) << "the re-arm fails";
    ASSERT_EQ(TimedArmed().size(), 1u);
    EXPECT_EQ(Timed(TimedArmed()[0]), nine) << "the earlier arming stays";

    ASSERT_TRUE(handset::DeleteFile(std::string(kClientFolder) + "filler"));
    ASSERT_TRUE(handset::SetLocalClock(At(2030, 5, 7, 8, 59, 59)));
    {
        HandsetService service(phone.root());
        ASSERT_TRUE(Eventually([&] {
            auto timed = TimedArmed();
            return timed.size() == 1 && Timed(timed[0]).substr(0, 16) == "2030-05-07 10:00";
        })) << "nine fired and armed ten";
    }
    EXPECT_TRUE(ProfileHistory(phone.root()).empty()) << "Meeting is switched off";
    EXPECT_NE(handset::testing::ReadFile(phone.Host("Program Files/Belltide/BelltideUtil_log.txt"))
                  .find("Entry 1 not applied: switched off"),
              std::string::npos);
}

// A full folder does not make a moment apply twice: started again and again while there is no
// room (its start armed again by each re-arm, as a lost one), it is applied once, and once
// there is room the next day is armed.
TEST_F(ClientFolderFull, AMomentStartedAgainOnAFullFolderIsAppliedOnce) {
    std::string why;
    if (!MountSmallTmpfs(&why)) GTEST_SKIP() << why;
    MeetingAtNineAtEight();
    ASSERT_EQ(phone.Switcher(""), 0);
    ASSERT_TRUE(handset::SetLocalClock(At(2030, 5, 7, 9, 0, 1)));
    // What the service does: takes the due record away, starts the switcher with it.
    auto fire = [&] {
        for (const auto& n : TimedArmed()) {
            FILETIME at{};
            if (!handset::SystemTimeToFileTime(n.start, &at) || handset::GetLocalFileTime() < at) {
                continue;
            }
            EXPECT_TRUE(handset::ClearNotification(n.handle));
            return phone.Switcher(n.arguments);
        }
        return -100;  // nothing due
    };
    for (int start = 0; start < 3; ++start) {
        handset::testing::FillFileSystem(phone.Host("Program Files/Belltide/filler"));
        fire();
        EXPECT_EQ(ProfileHistory(phone.root()).size(), 1u) << "start " << start;
        // A re-arm of any kind (a clock change, a save) arms the moment again while the folder
        // cannot take the next moment's event file.
        phone.Switcher("");
    }
    ASSERT_TRUE(handset::DeleteFile(std::string(kClientFolder) + "filler"));
    EXPECT_EQ(phone.Switcher(""), 0);
    fire();
    auto history = ProfileHistory(phone.root());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].profile, "Meeting");
    ASSERT_EQ(TimedArmed().size(), 1u);
    EXPECT_EQ(Timed(TimedArmed()[0]).substr(0, 16), "2030-05-08 09:00") << "the next day armed";
}

}  // namespace
}  // namespace tickwork::testing
