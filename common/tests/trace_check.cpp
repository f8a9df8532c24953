// The trace built switched off (common_trace_off) and switched on (common_trace_on).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "common/nearest_event.h"
#include "common/tests/test_support.h"
#include "common/trace.h"
#include "testing/manual_clock.h"

namespace belltide {
namespace {

// Members are built in the order they are declared: host_ needs handset_, and trace_ keeps a
// reference to clock_, so the clock must come before the trace and is destroyed after it.
class TraceTest : public ::testing::Test {
  protected:
    std::string Log() { return testing::ReadHostFile(host_); }

    handset::testing::TempHandset handset_;
    // The host's path to the same file that trace_ names by its device path, so the tests can read
    // what the trace wrote.
    std::string host_ = handset_.Host("Tickwork3_log.txt");
    handset::testing::ManualClock clock_{testing::At("2010-03-05 08:59:58.250")};
    TraceLog trace_{"\\Tickwork3_log.txt", true, clock_};
};

#ifndef BELLTIDE_TRACE

TEST_F(TraceTest, SwitchedOffWritesNothingAndCreatesNoFile) {
    EXPECT_FALSE(TraceBuiltIn());
    trace_.Write("Loading %s", "\\storage.dat");
    EngineItem nearest;
    // Hands the trace to a search as well, so the lines the search would write are covered along
    // with the direct call.
    FindNearestEvent("\\storage.dat", testing::At("2010-03-05 09:00"), &nearest, &trace_);
    EXPECT_FALSE(std::filesystem::exists(host_));
}

#else

// The clock's 08:59:58.250 as the stamp shows it: no leading zeros and no milliseconds.
const char* const kStamp = "[3/5/2010 8:59:58 AM]";

TEST_F(TraceTest, LineIsStampThenMessage) {
    ASSERT_TRUE(TraceBuiltIn());
    trace_.Write("Event handle = %d", 42);
    trace_.Write("%d event(s) found, time: %04d-%02d-%02d %02d:%02d %02d:%02d", 3, 2010, 3, 5, 9, 0,
                 0, 0);
    EXPECT_EQ(Log(), std::string(kStamp) + "Event handle = 42\n" + kStamp +
                         "3 event(s) found, time: 2010-03-05 09:00 00:00\n");
}

TEST_F(TraceTest, SearchTracesMissingScheduleAndSnoozes) {
    EngineItem nearest;
    // No schedule file exists yet, so this first search gives the "No items found" line.
    FindNearestEvent("\\storage.dat", testing::At("2010-03-05 09:00"), &nearest, &trace_);
    // The entry's own date is long past; the snooze time set below is what the trace line must
    // show. Its last pair is seconds and milliseconds, so 09:30:15.020 reads "09:30 15:20".
    EngineItem snoozed = testing::Entry(OCCURS_ONCE, "2009-01-01 00:00", 5);
    snoozed.snoozeTime = testing::At("2010-03-05 09:30:15.020");
    snoozed.snoozeCounter = 2;
    testing::WriteHostFile(handset_.Host("storage.dat"), testing::ScheduleBytes({snoozed}));
    FindNearestEvent("\\storage.dat", testing::At("2010-03-05 09:00"), &nearest, &trace_);
    EXPECT_EQ(Log(), std::string(kStamp) + "No items found in storage \\storage.dat\n" + kStamp +
                         "Snoozed event [5], counter [2]: time:2010-03-05 09:30 15:20\n");
}

TEST_F(TraceTest, AFileBeyondTheLimitIsEmptiedFirst) {
    // Exactly at the limit is not beyond it, so the line is appended: 128000 + 21 for the stamp +
    // 5 for "kept" and its newline. One byte more and the old content goes before the write.
    testing::WriteHostFile(host_, std::string(kTraceSizeLimit, 'x'));
    trace_.Write("kept");
    EXPECT_EQ(Log().size(), kTraceSizeLimit + std::string(kStamp).size() + 5);
    testing::WriteHostFile(host_, std::string(kTraceSizeLimit + 1, 'x'));
    trace_.Write("fresh");
    EXPECT_EQ(Log(), std::string(kStamp) + "fresh\n");
}

TEST_F(TraceTest, ThreadsNeverInterleaveWithinALine) {
    // Both threads share the fixture's trace, which was built with its lock on. Without it, the
    // size check, emptying and append of one thread could mix with the other's.
    auto burst = [this](const char* word) {
        for (int i = 0; i < 200; ++i) trace_.Write("%s %d", word, i);
    };
    std::thread a(burst, "worker"), b(burst, "loader");
    a.join();
    b.join();
    std::string log = Log();
    std::regex line(R"(\[3/5/2010 8:59:58 AM\](worker|loader) \d+)");
    size_t lines = 0, start = 0;
    // Counts only text closed by a newline. Two threads of 200 lines must give 400, so a lost line
    // fails the test as surely as a torn one.
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        ASSERT_TRUE(std::regex_match(log.substr(start, end - start), line));
        ++lines;
    }
    EXPECT_EQ(lines, 400u);
}

#endif

}  // namespace
}  // namespace belltide
