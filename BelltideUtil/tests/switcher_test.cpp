// The real switcher on handsets made by "handset create": its modes and every exit code.
#include "BelltideUtil/switcher.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/kernel/mutex.h"
#include "testing/engine_fixture.h"

namespace tickwork::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kEventFile = "\\Program Files\\Belltide\\cte1.tmp";

// An event file for once entries at T; the schedule holds the same entries, as it does when
// the file was armed from it (the switcher applies only what the schedule still holds).
std::string EventBytes(FILETIME t, const std::vector<std::string>& profiles) {
    belltide::StringSink sink;
    belltide::WriteSystemTime(sink, Calendar(t));
    std::vector<EngineItem> entries;
    uint32_t id = 1;
    for (const auto& name : profiles)
        entries.push_back(Entry(id++, belltide::OCCURS_ONCE, t, name));
    for (const EngineItem& entry : entries) entry.Write(sink);
    EXPECT_TRUE(WriteSchedule(kClientFolder, entries));
    return sink.bytes();
}

// A socket exists as a file that is no folder, yet cannot be opened for reading.
void MakeSocketAt(const std::string& hostPath) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", hostPath.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << hostPath;
    close(fd);
}

FILETIME Now() {
    return handset::GetLocalFileTime();
}
FILETIME SecondsFromNow(int64_t seconds) {
    return FILETIME{Now().ticks +
                    static_cast<uint64_t>(seconds * int64_t(handset::kTicksPerSecond))};
}

// Belltide's switcher keeps the system's own name; another client's switcher gets its own.
TEST(SwitcherMutex, IsNamedAfterTheClient) {
    struct Case {
        const char* program;
        const char* mutex;
    } cases[] = {
        {"\\Program Files\\Belltide\\BelltideUtil.exe", "_BELLTIDE_UTIL_MUTEX_"},
        {"\\Program Files\\Other\\OtherUtil.exe", "_OTHER_UTIL_MUTEX_"},
        {"\\Program Files\\x\\belltideutil.EXE", "_BELLTIDE_UTIL_MUTEX_"},
        {"\\Tools\\Switch.exe", "_SWITCH_UTIL_MUTEX_"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(belltide_util::SingleInstanceMutexName(c.program), c.mutex) << c.program;
    }
}

TEST(SwitcherExitCodes, EveryModeAndFailure) {
    enum Setup { kNothing, kHeaderOnly, kTwoRecords, kSpacedPath, kSocket, kNoEngine, kNoUtility };
    struct Case {
        const char* commandLine;
        Setup setup;
        int status;  // as a shell reads it: -1 is 255, -10 is 246
        bool armed;  // whether the engine ran (its state file exists)
        std::vector<std::string> applied;
    } cases[] = {
        {"", kNothing, 0, true, {}},
        {"TIMECHANGE", kNothing, 0, true, {}},
        {"timechange", kNothing, 255, false, {}},  // event mode without /F=
        {"/F=\"\\Program Files\\Belltide\\missing.tmp\"", kNothing, 255, false, {}},
        {"/F=\"\\Program Files\\Belltide\"", kNothing, 255, false, {}},  // a folder
        // Nothing to apply, yet the following moments are armed.
        {"/F=\"\\Program Files\\Belltide\\cte1.tmp\"", kHeaderOnly, 1, true, {}},
        {"/F=\"\\Program Files\\Belltide\\cte1.tmp\"", kSocket, 246, false, {}},
        {"/F=\"\\Program Files\\Belltide\\cte1.tmp\"",
         kTwoRecords,
         0,
         true,
         {"Meeting", "Silent mode"}},
        {"/F=\\Program\\cte1.tmp", kTwoRecords, 255, false, {}},  // unquoted: ends at the space
        {"x /F=\"\\Program Files\\Belltide\\my events.tmp\" y",
         kSpacedPath,
         0,
         true,
         {"Meeting", "Silent mode"}},
        {"/F=\"\\Program Files\\Belltide\\cte1.tmp\"",
         kNoEngine,
         0,
         false,
         {"Meeting", "Silent mode"}},
        {"/F=\"\\Program Files\\Belltide\\cte1.tmp\"", kNoUtility, 255, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        InstalledHandset phone;
        std::string past = EventBytes(SecondsFromNow(-1), {"Meeting", "Silent mode"});
        switch (c.setup) {
            case kHeaderOnly:
                ASSERT_TRUE(handset::WriteWholeFile(kEventFile, past.substr(0, 16)));
                break;
            case kTwoRecords:
                ASSERT_TRUE(handset::WriteWholeFile(kEventFile, past));
                break;
            case kSpacedPath:
                ASSERT_TRUE(
                    handset::WriteWholeFile("\\Program Files\\Belltide\\my events.tmp", past));
                break;
            case kSocket:
                MakeSocketAt(phone.Host("Program Files/Belltide/cte1.tmp"));
                break;
            case kNoEngine:
                ASSERT_TRUE(handset::WriteWholeFile(kEventFile, past));
                ASSERT_TRUE(handset::DeleteFile("\\Program Files\\Belltide\\Belltide.dll"));
                break;
            case kNoUtility:
                ASSERT_TRUE(handset::WriteWholeFile(kEventFile, past));
                ASSERT_TRUE(handset::DeleteFile("\\Windows\\autoprof.exe"));
                break;
            case kNothing:
                break;
        }
        EXPECT_EQ(phone.Switcher(c.commandLine), c.status);
        EXPECT_EQ(fs::exists(phone.Host("Program Files/Belltide/events.tmp")), c.armed);
        std::vector<std::string> applied;
        for (const auto& entry : ProfileHistory(phone.root())) applied.push_back(entry.profile);
        EXPECT_EQ(applied, c.applied);
    }
}

// An event file outlives changes of the schedule that no arming followed: at T each record is
// looked up in the schedule by its id, and only what the schedule still fires at T is applied,
// with the profile it holds now; the trace names each record left out and why.
TEST(SwitcherApplies, OnlyWhatTheScheduleStillHoldsAtT) {
    enum Change { kNone, kGone, kOff, kMoved, kRenamed, kNoSchedule, kUnreadable };
    struct Case {
        const char* what;
        Change change;
        std::vector<std::string> applied;
        const char* traced;  // a line the switcher's trace holds, or nullptr
    } cases[] = {
        {"unchanged", kNone, {"Meeting", "Loud"}, nullptr},
        {"Meeting deleted", kGone, {"Loud"}, "Entry 1 not applied: no longer in the schedule"},
        {"Meeting switched off", kOff, {"Loud"}, "Entry 1 not applied: switched off"},
        {"Meeting moved to ten", kMoved, {"Loud"}, "Entry 1 not applied: no longer due then"},
        {"Meeting now Silent", kRenamed, {"Silent", "Loud"}, nullptr},
        {"schedule gone", kNoSchedule, {}, "Entry 2 not applied: no longer in the schedule"},
        // The engine cannot arm from it either, which the exit status tells.
        {"schedule unreadable", kUnreadable, {"Meeting", "Loud"}, "applying the event as armed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstalledHandset phone(EngineBuild::Delivered, /*tracedSwitcher=*/true);
        const FILETIME t = At(2030, 5, 7, 9, 0);
        ASSERT_TRUE(handset::SetLocalClock(FILETIME{t.ticks + handset::kTicksPerSecond}));
        ASSERT_TRUE(handset::WriteWholeFile(kEventFile, EventBytes(t, {"Meeting", "Loud"})));
        std::vector<EngineItem> now = {
            Entry(1, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Meeting"),
            Entry(2, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Loud")};
        switch (c.change) {
            case kGone:
                now.erase(now.begin());
                break;
            case kOff:
                now[0].enabled = 0;
                break;
            case kMoved:
                now[0].dateTime = At(2026, 3, 2, 10, 0);
                break;
            case kRenamed:
                now[0].payload = ProfilePayload("Silent");
                break;
            default:
                break;
        }
        ASSERT_TRUE(WriteSchedule(kClientFolder, now));
        const std::string schedule = phone.Host("Program Files/Belltide/storage.dat");
        if (c.change == kNoSchedule) fs::remove(schedule);
        if (c.change == kUnreadable) fs::remove(schedule), fs::create_directory(schedule);
        EXPECT_EQ(phone.Switcher("/F=\"" + std::string(kEventFile) + "\""),
                  c.change == kUnreadable ? 2 : 0);
        std::vector<std::string> applied;
        for (const auto& entry : ProfileHistory(phone.root())) applied.push_back(entry.profile);
        EXPECT_EQ(applied, c.applied);
        if (c.traced) {
            EXPECT_NE(handset::testing::ReadFile(
                          phone.Host("Program Files/Belltide/BelltideUtil_log.txt"))
                          .find(c.traced),
                      std::string::npos);
        }
    }
}

// The moment the history records for the one switch there is.
FILETIME AppliedAt(const InstalledHandset& phone) {
    auto history = ProfileHistory(phone.root());
    EXPECT_EQ(history.size(), 1u);
    FILETIME at{};
    if (!history.empty()) {
        EXPECT_TRUE(handset::ParseMoment(history[0].at, &at));
    }
    return at;
}

TEST(SwitcherWaits, ForTAfterAnEarlyStartOfUpToFifteenSeconds) {
    InstalledHandset phone;
    FILETIME t = SecondsFromNow(3);
    ASSERT_TRUE(handset::WriteWholeFile(kEventFile, EventBytes(t, {"Meeting"})));
    EXPECT_EQ(phone.Switcher("/F=\"" + std::string(kEventFile) + "\""), 0);
    FILETIME at = AppliedAt(phone);
    EXPECT_GE(at, t);
    // How soon after T it proceeds is early_start_test's, by a clock it moves; here the real
    // switcher only must not have slept out its whole early start (under load its own start
    // and the profile utility's can take seconds).
    EXPECT_LT(at.ticks - t.ticks, 10 * handset::kTicksPerSecond);
}

TEST(SwitcherWaits, NotWhenStartedTwentySecondsEarly) {
    InstalledHandset phone;
    FILETIME t = SecondsFromNow(20);
    ASSERT_TRUE(handset::WriteWholeFile(kEventFile, EventBytes(t, {"Meeting"})));
    EXPECT_EQ(phone.Switcher("/F=\"" + std::string(kEventFile) + "\""), 0);
    EXPECT_LT(AppliedAt(phone).ticks + 15 * handset::kTicksPerSecond, t.ticks);
}

// Whether a switcher runs: the single-instance mutex exists while it does.
bool SwitcherRuns() {
    handset::NamedMutex probe;
    bool existed = false;
    return probe.Create(belltide_util::kSingleInstanceMutex, false, &existed) && existed;
}

TEST(SwitcherWaits, ASecondSwitcherForTheSameMomentWaitsAndAppliesNothing) {
    InstalledHandset phone;
    FILETIME t = SecondsFromNow(4);
    ASSERT_TRUE(handset::WriteWholeFile(kEventFile, EventBytes(t, {"Meeting"})));
    std::string commandLine = "/F=\"" + std::string(kEventFile) + "\"";
    int first = -1;
    std::thread waiting([&] { first = phone.Switcher(commandLine); });
    ASSERT_TRUE(Eventually(SwitcherRuns));
    auto started = Clock::now();
    EXPECT_EQ(phone.Switcher(""), 255) << "a re-arm leaves the run to the running one";
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(2000));
    // The same moment fired twice: the second waits for the first, then sees it applied.
    EXPECT_EQ(phone.Switcher(commandLine), 255);
    waiting.join();
    EXPECT_EQ(first, 0);
    EXPECT_GE(AppliedAt(phone), t);
}

// The timed notifications armed for the switcher, as "moment|arguments".
std::vector<std::string> TimedArmed() {
    std::vector<std::string> timed;
    for (const auto& n : NotificationsStarting(kSwitcherPath)) {
        if (n.type != handset::kTriggerTime) continue;
        FILETIME at{};
        handset::SystemTimeToFileTime(n.start, &at);
        timed.push_back(handset::FormatMoment(at) + "|" + n.arguments);
    }
    return timed;
}

// What the service does at a timed notification's moment: it takes the record away and
// starts the switcher with its arguments; the switcher's exit status.
int FireTimed(const InstalledHandset& phone) {
    std::string arguments;
    for (const auto& n : NotificationsStarting(kSwitcherPath)) {
        if (n.type != handset::kTriggerTime) continue;
        EXPECT_TRUE(handset::ClearNotification(n.handle));
        arguments = n.arguments;
    }
    EXPECT_FALSE(arguments.empty()) << "a timed notification was armed";
    return phone.Switcher(arguments);
}

// A moment that fires again, whether a second notification for it fired or the clock was set
// back over it, never ends the schedule: the moments after it are armed all the same. Fired
// twice it is applied once; the clock set back over it, it may be applied again.
TEST(SwitcherDuplicate, AMomentFiringAgainStillArmsTheNext) {
    struct Case {
        const char* what;
        bool setBack;
        size_t applied;
        int status;  // of the second switcher
    } cases[] = {
        {"fired twice", false, 1, 255},
        {"the clock set back over it", true, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstalledHandset phone;
        ASSERT_TRUE(WriteSchedule(
            kClientFolder, {Entry(1, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Meeting")}));
        ASSERT_TRUE(handset::SetLocalClock(At(2030, 5, 7, 8, 59, 52)));
        ASSERT_EQ(phone.Switcher(""), 0);
        ASSERT_EQ(TimedArmed().size(), 1u);
        const std::string nine = TimedArmed()[0];
        ASSERT_TRUE(handset::SetLocalClock(At(2030, 5, 7, 9, 0, 0, 5)));
        ASSERT_EQ(FireTimed(phone), 0);
        ASSERT_EQ(ProfileHistory(phone.root()).size(), 1u);
        ASSERT_EQ(TimedArmed().size(), 1u);
        EXPECT_EQ(TimedArmed()[0].substr(0, 16), "2030-05-08 09:00");

        std::string again = nine.substr(nine.find('|') + 1);
        if (c.setBack) {
            ASSERT_TRUE(handset::SetLocalClock(At(2030, 5, 7, 8, 59, 50)));
            ASSERT_EQ(phone.Switcher(""), 0);
            ASSERT_EQ(TimedArmed().size(), 1u);
            ASSERT_EQ(TimedArmed()[0].substr(0, 16), "2030-05-07 09:00") << "armed again";
            ASSERT_TRUE(handset::SetLocalClock(At(2030, 5, 7, 9, 0, 0, 5)));
            EXPECT_EQ(FireTimed(phone), c.status);
        } else {
            // The first notification's event file is gone with the run that followed it; a
            // second notification for the moment names a file of the same moment.
            const std::string path = again.substr(4, again.size() - 5);
            ASSERT_TRUE(
                handset::WriteWholeFile(path, EventBytes(At(2030, 5, 7, 9, 0), {"Meeting"})));
            ASSERT_TRUE(WriteSchedule(kClientFolder, {Entry(1, belltide::OCCURS_WEEKLY,
                                                            At(2026, 3, 2, 9, 0), "Meeting")}));
            EXPECT_EQ(phone.Switcher(again), c.status);
        }
        EXPECT_EQ(ProfileHistory(phone.root()).size(), c.applied);
        auto armed = TimedArmed();
        ASSERT_EQ(armed.size(), 1u) << "the following moment is armed";
        EXPECT_EQ(armed[0].substr(0, 16), "2030-05-08 09:00");
    }
}

// Whether a process other than this one holds a handle to one of the handset's named mutexes
// (a shared flock on its presence file, as /proc/locks lists it).
bool SwitcherRunsBesides(const InstalledHandset& phone) {
    std::set<unsigned long> presence;
    for (const auto& entry : fs::recursive_directory_iterator(phone.Host(".handset"))) {
        if (entry.path().extension() == ".presence") {
            struct stat st {};
            if (stat(entry.path().c_str(), &st) == 0) presence.insert(st.st_ino);
        }
    }
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string number, kind, advisory, mode, device;
        long pid = 0;
        if (!(words >> number >> kind >> advisory >> mode >> pid >> device)) continue;
        if (kind != "FLOCK" || pid == getpid()) continue;
        unsigned long inode =
            std::strtoul(device.substr(device.rfind(':') + 1).c_str(), nullptr, 10);
        if (presence.count(inode)) return true;
    }
    return false;
}

// A clock change over T starts the event switcher beside a re-arm one that may take the
// mutex first and delete the event file: the event switcher read it already, waits, applies.
TEST(SwitcherWaits, AnEventSwitcherWaitsForARunningOneAndThenApplies) {
    InstalledHandset phone;
    FILETIME t = SecondsFromNow(-1);
    ASSERT_TRUE(handset::WriteWholeFile(kEventFile, EventBytes(t, {"Meeting", "Loud"})));
    handset::NamedMutex held;
    bool existed = true;
    ASSERT_TRUE(held.Create(belltide_util::kSingleInstanceMutex, false, &existed));
    ASSERT_FALSE(existed);
    ASSERT_TRUE(held.Wait(0));
    int status = -1;
    std::thread event([&] { status = phone.Switcher("/F=\"" + std::string(kEventFile) + "\""); });
    // Once it has read the file (it opens it before it waits), the holder's re-arm deletes it.
    ASSERT_TRUE(Eventually([&] { return SwitcherRunsBesides(phone); }));
    ASSERT_TRUE(handset::DeleteFile(kEventFile));
    EXPECT_TRUE(ProfileHistory(phone.root()).empty()) << "nothing applied while the mutex is held";
    held.Close();
    event.join();
    EXPECT_EQ(status, 0);
    std::vector<std::string> applied;
    for (const auto& entry : ProfileHistory(phone.root())) applied.push_back(entry.profile);
    EXPECT_EQ(applied, (std::vector<std::string>{"Meeting", "Loud"}));
}

}  // namespace
}  // namespace tickwork::testing
