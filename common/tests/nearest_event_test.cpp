// The nearest event and the entries collected with it, read from schedule files.
#include "common/nearest_event.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>

#include "common/tests/test_support.h"
#include "common/trace.h"
#include "testing/fault_random.h"

namespace belltide {
namespace {

using testing::At;
using testing::Entry;
using testing::Weekly;

class NearestEventTest : public ::testing::Test {
  protected:
    void Write(std::vector<EngineItem> entries) {
        for (EngineItem& e : entries) {
            if (e.payload.empty()) e.payload = testing::NamePayload(u"Meeting");
        }
        testing::WriteHostFile(handset_.Host("storage.dat"), testing::ScheduleBytes(entries));
    }
    // Nearest moment and the ids collected at it, as the engine asks.
    std::vector<uint32_t> Collect(FILETIME r, FILETIME* t) {
        EngineItem nearest;
        *t = FindNearestEvent(path_, r, &nearest);
        if (*t == NoOccurrence) return {};
        EngineItem slots[kCollectSlots];
        size_t count = 99;
        EXPECT_EQ(CollectEqualTimes(path_, *t, nearest, slots, &count), *t);
        std::vector<uint32_t> ids;
        for (size_t i = 0; i < count; ++i) ids.push_back(slots[i].id);
        return ids;
    }

    handset::testing::TempHandset handset_;
    std::string path_ = "\\storage.dat";
};

TEST_F(NearestEventTest, MissingOrEmptyScheduleFindsNothing) {
    EngineItem nearest = Entry(OCCURS_ONCE, "2010-01-01 00:00", 77);
    EXPECT_EQ(FindNearestEvent(path_, At("2010-03-01 09:00"), &nearest), NoOccurrence);
    EXPECT_EQ(nearest.id, 77u);  // left as it was
    EngineItem slots[kCollectSlots];
    size_t count = 5;
    EXPECT_EQ(CollectEqualTimes(path_, At("2010-03-01 09:00"), nearest, slots, &count),
              NoOccurrence);
    EXPECT_EQ(count, 5u);
    Write({});
    EXPECT_EQ(FindNearestEvent(path_, At("2010-03-01 09:00"), &nearest), NoOccurrence);
}

TEST_F(NearestEventTest, SwitchedOffEntriesNeverFire) {
    EngineItem off = Entry(OCCURS_ONCE, "2010-03-01 10:00", 1);
    off.enabled = 0;
    off.snoozeTime = At("2010-03-01 09:30");
    Write({off});
    FILETIME t;
    EXPECT_TRUE(Collect(At("2010-03-01 09:00"), &t).empty());
    EXPECT_EQ(t, NoOccurrence);
}

TEST_F(NearestEventTest, EntriesAtTheSameMinuteAreCollectedInFileOrder) {
    Write({Entry(OCCURS_ONCE, "2010-03-02 08:00", 4), Weekly("2000-01-01 08:00", 0x7F, 9),
           Entry(OCCURS_ONCE, "2010-03-02 08:00", 2), Entry(OCCURS_ONCE, "2010-03-02 08:01", 3)});
    FILETIME t;
    EXPECT_EQ(Collect(At("2010-03-01 09:00"), &t), (std::vector<uint32_t>{4, 9, 2}));
    EXPECT_EQ(t, At("2010-03-02 08:00"));
}

TEST_F(NearestEventTest, CollectionKeepsPayloadCopies) {
    EngineItem a = Entry(OCCURS_ONCE, "2010-03-02 08:00", 1);
    a.payload = testing::NamePayload(u"Silent");
    EngineItem b = Weekly("2000-01-01 08:00", 0x7F, 2);  // gets "Meeting"
    Write({a, b});
    EngineItem nearest;
    FILETIME t = FindNearestEvent(path_, At("2010-03-01 09:00"), &nearest);
    ASSERT_EQ(t, At("2010-03-02 08:00"));
    std::u16string name;
    ASSERT_TRUE(nearest.PayloadText(&name));
    EXPECT_EQ(name, u"Silent");
    EngineItem slots[kCollectSlots];
    size_t count = 0;
    CollectEqualTimes(path_, t, nearest, slots, &count);
    ASSERT_EQ(count, 2u);
    ASSERT_TRUE(slots[1].PayloadText(&name));
    EXPECT_EQ(name, u"Meeting");
    StringSink sink;
    ASSERT_TRUE(slots[1].Write(sink));
    EXPECT_EQ(sink.bytes().size(), 36u + 2 + 16);
}

TEST_F(NearestEventTest, SnoozeTimesCountOnlyForTheSearch) {
    // A weekly 10:00 beats a snooze at 10:05; the snooze is not used.
    EngineItem snoozed = Weekly("2000-01-01 10:00", 0x7F, 1);
    snoozed.snoozeTime = At("2010-03-01 10:05");
    Write({snoozed});
    FILETIME t;
    EXPECT_EQ(Collect(At("2010-03-01 09:00"), &t), (std::vector<uint32_t>{1}));
    EXPECT_EQ(t, At("2010-03-01 10:00"));

    // Two equal snooze times and no regular moment there: only the first is collected.
    EngineItem first = Entry(OCCURS_ONCE, "2009-01-01 00:00", 5);
    first.snoozeTime = At("2010-03-01 09:30");
    EngineItem second = first;
    second.id = 6;
    Write({first, second});
    EXPECT_EQ(Collect(At("2010-03-01 09:00"), &t), (std::vector<uint32_t>{5}));
    EXPECT_EQ(t, At("2010-03-01 09:30"));

    // A snooze equal to another entry's regular moment: the earlier in the file is nearest;
    // the regular one is collected by its rule, the snoozed one only as the nearest.
    EngineItem regular = Entry(OCCURS_ONCE, "2010-03-01 09:30", 7);
    Write({regular, first});
    EXPECT_EQ(Collect(At("2010-03-01 09:00"), &t), (std::vector<uint32_t>{7}));
    Write({first, regular});
    EXPECT_EQ(Collect(At("2010-03-01 09:00"), &t), (std::vector<uint32_t>{5, 7}));
}

TEST_F(NearestEventTest, WeeklyAndOnceTomorrowMorning) {
    Write({Weekly("2000-01-01 08:00", 0x7F, 1), Entry(OCCURS_ONCE, "2010-03-02 08:00", 2)});
    FILETIME t;
    EXPECT_EQ(Collect(At("2010-03-01 09:00"), &t), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(t, At("2010-03-02 08:00"));
}

TEST_F(NearestEventTest, AtMostThirtyTwoAreCollected) {
    std::vector<EngineItem> entries;
    for (uint32_t id = 1; id <= 40; ++id) {
        entries.push_back(Entry(OCCURS_ONCE, "2010-03-02 08:00", id));
    }
    Write(entries);
    FILETIME t;
    std::vector<uint32_t> ids = Collect(At("2010-03-01 09:00"), &t);
    ASSERT_EQ(ids.size(), 32u);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(ids[i], i + 1);
}

TEST_F(NearestEventTest, AMomentNotAfterRIsNotFound) {
    // The engine's R is now + 50 units: an entry at this very millisecond is not after it.
    FILETIME now = At("2010-03-01 09:00:30");
    Write({Entry(OCCURS_ONCE, "2010-03-01 09:00", 1), Entry(OCCURS_ONCE, "2010-03-01 09:00:30", 2),
           Entry(OCCURS_ONCE, "2010-03-01 09:00:30.001", 3)});
    FILETIME t;
    EXPECT_EQ(Collect(Later(now, Ticks(50)), &t), (std::vector<uint32_t>{3}));
}

TEST_F(NearestEventTest, ARecordCutShortEndsTheSearchAtIt) {
    std::string bytes = testing::ScheduleBytes(
        {Entry(OCCURS_ONCE, "2010-03-05 08:00", 1), Entry(OCCURS_ONCE, "2010-03-02 08:00", 2)});
    testing::WriteHostFile(handset_.Host("storage.dat"), bytes.substr(0, bytes.size() - 3));
    FILETIME t;
    EXPECT_EQ(Collect(At("2010-03-01 09:00"), &t), (std::vector<uint32_t>{1}));
    EXPECT_EQ(t, At("2010-03-05 08:00"));
}

// The engine searches the file as it takes the records apart, without holding them as a
// list: it finds what the search over the loaded list finds, the same moment, the same nearest
// entry and the same collection, on random schedules full of ties (few moments, snoozes,
// switched-off entries, repeated ids) and on files cut short.
TEST_F(NearestEventTest, TheFileIsSearchedAsTheLoadedListIs) {
    const unsigned seed = handset::testing::FaultSeed("TheFileIsSearchedAsTheLoadedListIs");
    std::mt19937 random(seed);
    const FILETIME r = At("2010-03-01 09:00");
    const uint32_t kinds[] = {OCCURS_WEEKLY, OCCURS_ONCE, OCCURS_NEXT24H, OCCURS_MONTHLY,
                              OCCURS_YEARLY};
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        std::vector<EngineItem> entries(random() % 50);
        for (EngineItem& e : entries) {
            e = Entry(kinds[random() % std::size(kinds)], "2010-03-01 00:00", random() % 20);
            e.dateTime.ticks += (random() % 4) * 360 * handset::kTicksPerMinute;
            e.daysOfWeek = random() % 0x80;
            e.enabled = random() % 5 != 0;
            if (random() % 6 == 0)
                e.snoozeTime = Later(r, Ticks((random() % 4) * 360 * handset::kTicksPerMinute));
            e.payload.assign(1 + random() % 30, uint8_t(random()));
        }
        std::string bytes = testing::ScheduleBytes(entries);
        if (random() % 4 == 0) bytes.resize(8 + random() % (bytes.size() - 7));
        testing::WriteHostFile(handset_.Host("storage.dat"), bytes);

        EngineList list(path_);
        list.Load();
        EngineItem fromList, fromFile;
        const FILETIME t = FindNearestIn(list, r, &fromList);
        ASSERT_EQ(FindNearestEvent(path_, r, &fromFile), t);
        if (t == NoOccurrence) continue;
        StringSink a, b;
        fromList.Write(a), fromFile.Write(b);
        EXPECT_EQ(a.bytes(), b.bytes());
        EngineItem listSlots[kCollectSlots], fileSlots[kCollectSlots];
        size_t listCount = 0, fileCount = 0;
        ASSERT_EQ(CollectEqualIn(list, t, fromList, listSlots, &listCount), t);
        ASSERT_EQ(CollectEqualTimes(path_, t, fromFile, fileSlots, &fileCount), t);
        ASSERT_EQ(fileCount, listCount);
        for (size_t i = 0; i < listCount; ++i) {
            StringSink x, y;
            listSlots[i].Write(x), fileSlots[i].Write(y);
            EXPECT_EQ(x.bytes(), y.bytes()) << "slot " << i;
        }
    }
}

// With the trace switched off (the delivered build) a search writes no trace file.
TEST_F(NearestEventTest, NoTraceFileWhenTheTraceIsOff) {
    if (TraceBuiltIn()) GTEST_SKIP() << "this build has the trace switched on";
    TraceLog trace("\\Tickwork3_log.txt", true);
    EngineItem nearest;
    EngineItem snoozed = Entry(OCCURS_ONCE, "2009-01-01 00:00", 5);
    snoozed.snoozeTime = At("2010-03-01 09:30");
    FindNearestEvent("\\missing.dat", At("2010-03-01 09:00"), &nearest, &trace);
    Write({snoozed});
    FindNearestEvent(path_, At("2010-03-01 09:00"), &nearest, &trace);
    EXPECT_FALSE(std::filesystem::exists(handset_.Host("Tickwork3_log.txt")));
}

}  // namespace
}  // namespace belltide
