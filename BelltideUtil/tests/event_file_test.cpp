// The switcher's reading of an event file: the moment, then records until the first one that
// cannot be read; payloads of 1 to 260 bytes only.
#include "BelltideUtil/event_file.h"

#include <gtest/gtest.h>

#include "testing/engine_fixture.h"

namespace belltide_util {
namespace {

using tickwork::testing::At;
using tickwork::testing::Calendar;
using tickwork::testing::Entry;
using tickwork::testing::ProfilePayload;

// Lays the bytes out as the moment first, then each record straight after the other. No record
// count is written, so a reader can tell the end only by failing to read another record.
std::string EventBytes(const handset::SYSTEMTIME& t,
                       const std::vector<belltide::EngineItem>& records) {
    belltide::StringSink sink;
    belltide::WriteSystemTime(sink, t);
    for (const auto& record : records) record.Write(sink);
    return sink.bytes();
}

// Keeps only the profile names, in queue order, so a test can compare a whole file with a plain
// list. The moment is handed back only when `t` is given.
std::vector<std::string> Names(const std::string& bytes, handset::SYSTEMTIME* t = nullptr) {
    belltide::MemorySource source(bytes);
    handset::SYSTEMTIME moment{};
    std::deque<ProfileEntry> queue;
    ReadEventRecords(source, &moment, &queue);
    if (t) *t = moment;
    std::vector<std::string> names;
    for (const auto& entry : queue) names.push_back(entry.profileName);
    return names;
}

// Replaces the payload after the entry is built, so a record can carry bytes that `ProfilePayload`
// would not produce, such as none at all or a name without a terminator.
belltide::EngineItem WithPayload(std::vector<uint8_t> payload) {
    auto item = Entry(9, belltide::OCCURS_ONCE, At(2027, 1, 1, 9, 0), "");
    item.payload = std::move(payload);
    return item;
}

// The records differ in recurrence and start date, yet all three must come back: reading does not
// filter them. The last name has letters outside ASCII, so it also checks the conversion to UTF-8.
TEST(SwitcherEventFile, ReadsTheMomentAndEveryRecordInOrder) {
    auto t = Calendar(At(2027, 1, 1, 9, 0));
    auto monthly = Entry(3, belltide::OCCURS_MONTHLY, At(2027, 1, 1, 9, 0), "Monthly");
    std::string bytes =
        EventBytes(t, {Entry(1, belltide::OCCURS_WEEKLY, At(2026, 1, 5, 9, 0), "Meeting at work"),
                       monthly, Entry(2, belltide::OCCURS_ONCE, At(2027, 1, 1, 9, 0), "Grüße")});
    handset::SYSTEMTIME read{};
    EXPECT_EQ(Names(bytes, &read),
              (std::vector<std::string>{"Meeting at work", "Monthly", "Grüße"}));
    EXPECT_EQ(read, t);
}

TEST(SwitcherEventFile, StopsAtTheFirstRecordItCannotRead) {
    auto t = Calendar(At(2027, 1, 1, 9, 0));
    auto good = Entry(1, belltide::OCCURS_ONCE, At(2027, 1, 1, 9, 0), "Silent");
    // 129 characters of two bytes each make 258, and the terminator brings it to 260, the longest
    // payload accepted. One more character gives 262.
    std::vector<uint8_t> name260 = ProfilePayload(std::string(129, 'n'));  // 260 bytes
    ASSERT_EQ(name260.size(), 260u);
    std::vector<uint8_t> name262 = ProfilePayload(std::string(130, 'n'));
    std::vector<uint8_t> noZero = {'A', 0, 'B', 0};  // the name is all of the payload
    struct Case {
        const char* what;
        belltide::EngineItem second;
        std::vector<std::string> names;
    } cases[] = {
        {"empty payload", WithPayload({}), {"Silent"}},
        {"payload of 262 bytes", WithPayload(name262), {"Silent"}},
        {"payload of 260 bytes", WithPayload(name260), {"Silent", std::string(129, 'n')}},
        {"payload of one byte", WithPayload({'x'}), {"Silent", ""}},
        {"name without terminator", WithPayload(noZero), {"Silent", "AB"}},
    };
    for (const Case& c : cases) {
        std::string bytes = EventBytes(t, {good, c.second, good});
        std::vector<std::string> expected = c.names;
        // After an unreadable second record the intact third must not appear, so the expected list
        // stays at one name.
        if (expected.size() == 2) expected.push_back("Silent");  // readable: the third follows
        EXPECT_EQ(Names(bytes), expected) << c.what;
    }
    std::string whole = EventBytes(t, {good, good});
    for (size_t cut = 16 + 1; cut < whole.size(); ++cut) {
        // Both records are equally long, so with a record of R bytes the file has 16 + 2R, and
        // half of that plus 8 is 16 + R, the end of the first record. From there on one name is
        // read; the second record is always cut short.
        size_t expect = cut >= whole.size() / 2 + 8 ? 1 : 0;
        EXPECT_EQ(Names(whole.substr(0, cut)).size(), expect) << "cut at " << cut;
    }
    EXPECT_TRUE(Names(whole.substr(0, 15)).empty()) << "a short header yields nothing";
}

}  // namespace
}  // namespace belltide_util
