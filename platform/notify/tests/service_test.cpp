#include "platform/notify/service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "platform/kernel/clock.h"
#include "platform/notify/notify.h"
#include "testing/eventually.h"
#include "testing/handset_processes.h"
#include "testing/manual_clock.h"
#include "testing/stamp_service.h"
#include "testing/temp_handset.h"

namespace handset {
namespace {

using testing::Eventually;
using testing::LocalIn;
using testing::ReadStamps;
using testing::ServiceProcess;
using testing::SetTimed;
using testing::Stamp;
using testing::TempHandset;
using testing::WaitForStamps;

class NotifyServiceTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(testing::InstallStamp(handset_.root(), BELLTIDE_BIN_DIR)); }

    std::vector<Stamp> Stamps() const { return ReadStamps(handset_.root()); }
    bool WaitFor(size_t count) const { return WaitForStamps(handset_.root(), count); }
    std::string Log() const {
        std::ifstream in(handset_.state("log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The service writes a start's log line once the program is started, so the program's stamp
    // can come first: waits (bounded) until the log holds every piece.
    std::string LogHolding(std::initializer_list<std::string> pieces) const {
        std::string log;
        Eventually(
            [&] {
                log = Log();
                bool all = true;
                for (const std::string& piece : pieces)
                    all = all && log.find(piece) != std::string::npos;
                return all;
            },
            std::chrono::seconds(20), std::chrono::milliseconds(5));
        return log;
    }
    static size_t Count(const std::vector<Stamp>& stamps, const std::string& arguments) {
        size_t n = 0;
        for (const Stamp& stamp : stamps) n += stamp.arguments == arguments;
        return n;
    }
    // Whether a process with this last argument runs (or is left unreaped).
    static bool ProgramRuns(const std::string& argument) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string line = testing::ReadProcFile(entry.path() / "cmdline");
            if (line.size() > argument.size() &&
                line.compare(line.size() - argument.size() - 1, argument.size(), argument) == 0) {
                return true;
            }
        }
        return false;
    }
    static uint32_t SetTimeChange(const char* arguments) {
        NotificationTrigger trigger;
        trigger.type = kTriggerEvent;
        trigger.event = kEventTimeChange;
        trigger.application = testing::kStampProgram;
        trigger.arguments = arguments;
        return SetNotification(0, &trigger, nullptr);
    }

    TempHandset handset_;
    ServiceProcess service_{BELLTIDE_BIN_DIR};
};

// Set while the service already sleeps: it must notice the new record at once, start the
// program no earlier than its start time, remove it and log the start.
TEST_F(NotifyServiceTest, StartsATimedNotificationAtItsStartTimeAndRemovesIt) {
    ASSERT_TRUE(service_.Start());
    const SYSTEMTIME start = LocalIn(300);
    const std::string arguments = "/F=\"\\x y.tmp\"; $(touch " + handset_.root() + "/pwned)";
    const uint32_t handle = SetTimed(arguments.c_str(), start);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(WaitFor(1));
    const Stamp stamp = Stamps()[0];
    FILETIME due;
    ASSERT_TRUE(SystemTimeToFileTime(start, &due));
    EXPECT_GE(stamp.ticks, due.ticks) << "started early";
    EXPECT_EQ(stamp.arguments, arguments) << "the command line arrives unchanged";
    EXPECT_FALSE(std::filesystem::exists(handset_.root() + "/pwned"));

    std::vector<NotificationEntry> left;
    ASSERT_TRUE(ListNotifications(&left));
    EXPECT_TRUE(left.empty());
    const std::string log = LogHolding({"(notification " + std::to_string(handle) + ","});
    EXPECT_NE(log.find(" started \"\\Windows\\stamp.exe\" with \"" + arguments), std::string::npos)
        << log;
    EXPECT_NE(log.find("(notification " + std::to_string(handle) + ", due " + FormatMoment(due)),
              std::string::npos)
        << log;
    EXPECT_EQ(service_.Stop(), kServiceStopped);
}

// What fell due while no service ran starts when one starts; a later one waits; a cleared
// one never starts.
TEST_F(NotifyServiceTest, CatchesUpOnStartAndLeavesTheFutureAndTheClearedAlone) {
    ASSERT_NE(SetTimed("missed-1", LocalIn(-3'600'000)), 0u);
    ASSERT_NE(SetTimed("missed-2", LocalIn(-1)), 0u);
    const uint32_t cleared = SetTimed("cleared", LocalIn(-10));
    ASSERT_TRUE(ClearNotification(cleared));
    ASSERT_NE(SetTimed("later", LocalIn(3'600'000)), 0u);
    ASSERT_TRUE(service_.Start());
    ASSERT_TRUE(WaitFor(2));
    std::vector<NotificationEntry> left;
    ASSERT_TRUE(ListNotifications(&left));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].arguments, "later");
    // A sentinel due now proves the service swept again after the first two.
    ASSERT_NE(SetTimed("sentinel", LocalIn(0)), 0u);
    ASSERT_TRUE(WaitFor(3));
    const std::vector<Stamp> stamps = Stamps();
    EXPECT_EQ(Count(stamps, "missed-1"), 1u);
    EXPECT_EQ(Count(stamps, "missed-2"), 1u);
    // the programs race each other; the log has the order
    const std::string log = LogHolding({"missed-1", "missed-2"});
    EXPECT_LT(log.find("missed-1"), log.find("missed-2")) << "in start-time order";
    EXPECT_EQ(Count(stamps, "cleared"), 0u);
    EXPECT_EQ(Count(stamps, "later"), 0u);
}

// A service killed while a program it started is still at work: the next service starts it
// again, since its work may not be done; the program, which applies its work once, notes it
// once.
TEST_F(NotifyServiceTest, AKilledServicesUnfinishedStartIsMadeAgainByTheNext) {
    ASSERT_NE(SetTimed("pause-ms 400 once victim", LocalIn(-5)), 0u);
    ASSERT_TRUE(service_.Start());
    LogHolding({"with \"pause-ms 400 once victim\""});
    EXPECT_EQ(service_.Stop(SIGKILL), 128 + SIGKILL);
    ASSERT_TRUE(service_.Start()) << "a killed service leaves no lock behind";
    ASSERT_TRUE(WaitFor(1));
    ASSERT_NE(SetTimed("sentinel", LocalIn(0)), 0u);
    ASSERT_TRUE(WaitFor(2));
    const std::string log = LogHolding({"sentinel"});
    const std::string started = "started \"\\Windows\\stamp.exe\" with \"pause-ms 400";
    const size_t first = log.find(started);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(started, first + 1), std::string::npos) << "started again: " << log;
    ASSERT_TRUE(Eventually([] { return !ProgramRuns("pause-ms 400 once victim"); }))
        << "both starts end";
    EXPECT_EQ(Count(Stamps(), "once victim"), 1u);
}

// The running service watches what it started: a program ended by a signal is started again at
// once, and one that fails has its status and its last words in the log.
TEST_F(NotifyServiceTest, AKilledProgramIsStartedAgainAndAFailureIsSaidWithItsCause) {
    ASSERT_NE(SetTimed("crash-once k", LocalIn(-5)), 0u);
    ASSERT_NE(SetTimed("fail the disk is full", LocalIn(-4)), 0u);
    ASSERT_TRUE(service_.Start());
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(Count(Stamps(), "crash-once k"), 1u);
    const std::string log = LogHolding(
        {"was ended by SIGKILL; starting it again", "ended with status 3: the disk is full"});
    EXPECT_NE(log.find("with \"crash-once k\" was ended by SIGKILL; starting it again"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("with \"fail the disk is full\" ended with status 3: the disk is full"),
              std::string::npos)
        << log;
    std::vector<NotificationEntry> left;
    ASSERT_TRUE(ListNotifications(&left));
    EXPECT_TRUE(left.empty());
}

// Setting the handset's clock moves local time under a sleeping service: it wakes and starts
// what the new time makes due, without waiting out its old sleep.
TEST_F(NotifyServiceTest, AClockSetIsAWakeUp) {
    const SYSTEMTIME inAnHour = LocalIn(3'600'000);
    ASSERT_NE(SetTimed("after-jump", inAnHour), 0u);
    ASSERT_TRUE(service_.Start());
    FILETIME target;
    ASSERT_TRUE(SystemTimeToFileTime(inAnHour, &target));
    ASSERT_TRUE(SetLocalClock(FILETIME{target.ticks + kTicksPerSecond}));
    ASSERT_TRUE(WaitFor(1));
    EXPECT_GE(Stamps()[0].ticks, target.ticks);
}

// A clock made to run fast while the service sleeps toward a start hours ahead: the service
// waits in the handset's time, so the starts come in seconds, in order, none early.
TEST_F(NotifyServiceTest, AFastClockIsWaitedForInItsOwnTime) {
    const SYSTEMTIME inTwoHours = LocalIn(2 * 3'600'000), inFourHours = LocalIn(4 * 3'600'000);
    ASSERT_NE(SetTimed("second", inFourHours), 0u);
    ASSERT_NE(SetTimed("first", inTwoHours), 0u);
    ASSERT_TRUE(service_.Start());
    ASSERT_TRUE(SetClockRate(3600));  // two hours in two seconds
    ASSERT_TRUE(WaitFor(2));          // at most 20 s: only a wait in the handset's time makes it
    const std::vector<Stamp> stamps = Stamps();
    FILETIME first, second;
    ASSERT_TRUE(SystemTimeToFileTime(inTwoHours, &first));
    ASSERT_TRUE(SystemTimeToFileTime(inFourHours, &second));
    const std::string log = LogHolding({"first", "second"});
    EXPECT_LT(log.find("first"), log.find("second")) << "in start-time order";
    for (const Stamp& stamp : stamps) {
        EXPECT_GE(stamp.ticks, stamp.arguments == "first" ? first.ticks : second.ticks)
            << stamp.arguments << " started early";
    }
}

TEST_F(NotifyServiceTest, TimeChangeStartsEveryRegisteredApplicationAndKeepsThem) {
    const uint32_t first = SetTimeChange("TIMECHANGE");
    const uint32_t second = SetTimeChange("");
    ASSERT_NE(SetTimed("unrelated", LocalIn(3'600'000)), 0u);
    ASSERT_TRUE(service_.Start());
    ASSERT_TRUE(RaiseTimeChangeEvent());
    ASSERT_TRUE(WaitFor(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<Stamp> stamps = Stamps();
    EXPECT_EQ(stamps.size(), 2u);
    EXPECT_EQ(Count(stamps, "TIMECHANGE"), 1u);
    EXPECT_EQ(Count(stamps, ""), 1u);
    EXPECT_NE(LogHolding({"time-change event"}).find("time-change event"), std::string::npos);

    // Without a service the raiser starts them itself: the event is not lost.
    EXPECT_EQ(service_.Stop(), kServiceStopped);
    ASSERT_FALSE(IsNotificationServiceRunning());
    ASSERT_TRUE(RaiseTimeChangeEvent());
    ASSERT_TRUE(WaitFor(4));
    EXPECT_EQ(Count(Stamps(), "TIMECHANGE"), 2u);

    uint32_t count = 0;
    ASSERT_TRUE(GetNotificationHandles(nullptr, 0, &count));
    EXPECT_EQ(count, 3u) << "event registrations stay";
    EXPECT_NE(first, second);
}

// A clock change written as owed its event whose raiser never raised it (killed, or a power cut
// came between the clock file and the event's commit): the service raises it, once per
// setting, whoever else raises it later; a quiet change raises nothing.
TEST_F(NotifyServiceTest, AClockChangeWhoseRaiserStoppedIsAnnouncedOnceByTheService) {
    ASSERT_NE(SetTimeChange("TIMECHANGE"), 0u);
    ASSERT_TRUE(SetLocalClock(FILETIME{GetLocalFileTime().ticks + 3600 * kTicksPerSecond},
                              ClockChange::Announced));
    ASSERT_TRUE(service_.Start());
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(Count(Stamps(), "TIMECHANGE"), 1u);
    // The late raiser finds it raised, and so does the next service. A sentinel due now
    // proves a service swept after what came before it.
    ASSERT_TRUE(RaiseTimeChangeEvent());
    EXPECT_EQ(service_.Stop(), kServiceStopped);
    ASSERT_TRUE(service_.Start());
    ASSERT_NE(SetTimed("sentinel 1", LocalIn(0)), 0u);
    ASSERT_TRUE(WaitFor(2));
    ASSERT_TRUE(SetLocalClock(FILETIME{GetLocalFileTime().ticks + 60 * kTicksPerSecond}));
    ASSERT_NE(SetTimed("sentinel 2", LocalIn(0)), 0u);
    ASSERT_TRUE(WaitFor(3));
    ASSERT_TRUE(Eventually([] { return !ProgramRuns("TIMECHANGE"); }));
    EXPECT_EQ(Count(Stamps(), "TIMECHANGE"), 1u);
    // A second announced change is a new one: raised once more, by whoever comes first.
    ASSERT_TRUE(SetLocalClock(FILETIME{GetLocalFileTime().ticks + 60 * kTicksPerSecond},
                              ClockChange::Announced));
    ASSERT_TRUE(RaiseTimeChangeEvent());
    ASSERT_TRUE(WaitFor(4));
    ASSERT_NE(SetTimed("sentinel 3", LocalIn(0)), 0u);
    ASSERT_TRUE(WaitFor(5));
    // Whatever that sweep started has been started: once none of it runs, it has all stamped.
    ASSERT_TRUE(Eventually([] { return !ProgramRuns("TIMECHANGE"); }));
    EXPECT_EQ(Count(Stamps(), "TIMECHANGE"), 2u);
}

TEST_F(NotifyServiceTest, OneServicePerHandset) {
    ASSERT_TRUE(service_.Start());
    NotificationServiceOptions options;
    options.handleSignals = false;
    EXPECT_EQ(RunNotificationService(options), kServiceAlreadyRunning);
    EXPECT_EQ(service_.Stop(), kServiceStopped);
    EXPECT_FALSE(IsNotificationServiceRunning());
}

// The loop on a thread of this process stops on request, and a start of a program that is
// not there is logged as failed, not retried.
TEST_F(NotifyServiceTest, StopsOnRequestAndLogsAFailedStart) {
    NotificationTrigger trigger;
    trigger.type = kTriggerTime;
    trigger.application = "\\Windows\\missing.exe";
    trigger.arguments = "a\nb";
    trigger.start = LocalIn(-1);
    ASSERT_NE(SetNotification(0, &trigger, nullptr), 0u);
    int result = -1;
    std::thread loop([&result] {
        NotificationServiceOptions options;
        options.handleSignals = false;
        result = RunNotificationService(options);
    });
    Eventually([&] { return Log().find("could not start") != std::string::npos; },
               std::chrono::seconds(20), std::chrono::milliseconds(5));
    StopNotificationService();
    loop.join();
    EXPECT_EQ(result, kServiceStopped);
    const std::string log = Log();
    EXPECT_NE(log.find("could not start \"\\Windows\\missing.exe\" with \"a\\nb\""),
              std::string::npos)
        << "one line per start, control characters escaped: " << log;
    std::vector<NotificationEntry> left;
    ASSERT_TRUE(ListNotifications(&left));
    EXPECT_TRUE(left.empty());
}

// The loop keeps the time of the clock it is handed: what is due by that clock starts, years
// ahead of the host's now, and what is not due yet waits until that clock comes to it.
TEST_F(NotifyServiceTest, StartsWhatIsDueByTheClockItIsHanded) {
    std::ofstream(handset_.state("clock")) << "offset 0\nzone 0\n";
    auto at = [](const char* text) {
        FILETIME moment{};
        EXPECT_TRUE(ParseMoment(text, &moment));
        return moment;
    };
    auto calendar = [&](const char* text) {
        SYSTEMTIME time{};
        FileTimeToSystemTime(at(text), &time);
        return time;
    };
    testing::ManualClock clock(at("2040-06-01 09:00:00.000"));
    ASSERT_NE(SetTimed("due", calendar("2040-06-01 08:59:59.000")), 0u);
    ASSERT_NE(SetTimed("later", calendar("2040-06-01 09:00:00.200")), 0u);
    int result = -1;
    std::thread loop([&] {
        NotificationServiceOptions options;
        options.handleSignals = false;
        options.clock = &clock;
        result = RunNotificationService(options);
    });
    ASSERT_TRUE(WaitFor(1));
    // Two more sweeps of its clock, each at the later start time by the host's time.
    const uint64_t reads = clock.MoveTo(Milliseconds(0));
    EXPECT_TRUE(clock.AwaitReads(reads, 8));
    EXPECT_EQ(Count(Stamps(), "due"), 1u);
    EXPECT_EQ(Count(Stamps(), "later"), 0u) << "started before its time by the clock";

    clock.MoveTo(Milliseconds(200));
    EXPECT_TRUE(WaitFor(2));
    StopNotificationService();
    loop.join();
    EXPECT_EQ(result, kServiceStopped);
    EXPECT_EQ(Count(Stamps(), "later"), 1u);
    EXPECT_NE(LogHolding({"due 2040-06-01 09:00:00.200"}).find("due 2040-06-01 08:59:59.000"),
              std::string::npos);
}

}  // namespace
}  // namespace handset
