// The storage file: byte-exact records and header, the lenient and the strict reader, torn
// files at every length, ids, display order, and saves that never tear.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>

#include "common/engine_list.h"
#include "common/storage_list.h"
#include "common/tests/test_support.h"
#include "testing/fault_random.h"
#include "testing/file_override.h"
#include "testing/manual_clock.h"

namespace belltide {
namespace {

using testing::At;
using testing::NamePayload;

// A client list shaped like the application's: its own header values and a name payload
// of 1..260 bytes after every record.
class NamedItem : public StorageItem {
  public:
    // The clock goes on to the base class, which takes a new entry's moment from it.
    explicit NamedItem(const handset::WallClock& clock = handset::HandsetWallClock())
        : StorageItem(OCCURS_ONCE, 0, clock) {}
    // Appends the name as a 16-bit byte count and its bytes after the common record. failWrite is
    // looked at after the common part has gone out, so a failing item leaves half a record in the
    // sink, as a save breaking off midway would.
    bool Write(ByteSink& sink) override {
        if (!StorageItem::Write(sink) || failWrite) return false;
        std::vector<uint8_t> bytes = NamePayload(name);
        return WriteU16(sink, static_cast<uint16_t>(bytes.size())) &&
               sink.Write(bytes.data(), bytes.size());
    }
    // Hands on the base reader's result unchanged, so that a clean end between two records stays
    // distinct from a broken record. Once the common part has been read, a short or refused name
    // is always Broken.
    RecordRead Read(ByteSource& source) override {
        RecordRead common = StorageItem::Read(source);
        if (common != RecordRead::Ok) return common;
        uint16_t length = 0;
        if (ReadU16(source, &length) != 2 || length < 1 || length > 260) return RecordRead::Broken;
        // The size rounds an odd byte count up and adds one zero unit, so the text is terminated
        // even if the payload holds no terminator. A length of 5 gives 4 units, 8 bytes.
        std::vector<char16_t> units((length + 1) / 2 + 1, 0);
        if (!ReadExactly(source, units.data(), length)) return RecordRead::Broken;
        name = units.data();
        return RecordRead::Ok;
    }
    std::u16string name = u"Normal";
    bool failWrite = false;
};

class NamedList : public StorageList {
  public:
    // 0xCE04 and 2 are the first and last header values this list writes, and the strict reader
    // measures files against them; the format value between them is not given here.
    explicit NamedList(std::string path,
                       const handset::WallClock& clock = handset::HandsetWallClock())
        : StorageList(std::move(path), 0xCE04, 2, clock) {}
    // Passes on the list's own clock, not the default one, so that a test's manual clock also
    // decides the moment of new entries. Entries loaded into this list are NamedItem objects,
    // which the casts in the tests rely on.
    std::unique_ptr<StorageItem> CreateItem() override {
        return std::make_unique<NamedItem>(clock());
    }
};

std::string Hex(const std::string& bytes) {
    std::string out;
    char buffer[4];
    // The loop variable is unsigned because a negative char would be widened and print as more
    // than two digits; 0xCE must give "CE". The buffer holds exactly two digits, a space and the
    // terminator.
    for (unsigned char c : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", c);
        out += buffer;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

// An id of 0 asks the list to assign one in Add; any other id is kept.
std::unique_ptr<NamedItem> Named(uint32_t kind, const char* when, uint32_t id = 0) {
    auto item = std::make_unique<NamedItem>();
    item->kind = kind;
    item->dateTime = At(when);
    item->id = id;
    return item;
}

// host_ and device_ name the same file, as the host sees it and as the lists open it. handset_
// must be declared first, since host_ is initialised from it.
class StorageFileTest : public ::testing::Test {
  protected:
    handset::testing::TempHandset handset_;
    std::string host_ = handset_.Host("storage.dat");
    std::string device_ = "\\storage.dat";
};

TEST_F(StorageFileTest, EmptyClientListSavesItsHeaderAndLoadsBackEmpty) {
    NamedList list(device_);
    ASSERT_TRUE(list.Save());
    // The header is 8 bytes with the low byte first: 0xCE04, the format 0x0103 and the 32-bit
    // version 2.
    EXPECT_EQ(Hex(testing::ReadHostFile(host_)), "04 CE 03 01 02 00 00 00");
    NamedList again(device_);
    LoadOutcome outcome;
    EXPECT_TRUE(again.Load(&outcome));
    // A file with just a header is a complete, empty list and not a missing one.
    EXPECT_EQ(outcome, LoadOutcome::Complete);
    EXPECT_EQ(again.count(), 0u);
}

TEST_F(StorageFileTest, RecordsAreByteExact) {
    StringSink sink;
    auto weekly = Named(OCCURS_WEEKLY, "2010-03-01 08:00", 5);
    weekly->daysOfWeek = 0x1F;
    weekly->reserved16 = 0xBEEF;
    weekly->snoozeCounter = 7;
    ASSERT_TRUE(weekly->Write(sink));
    EXPECT_EQ(sink.bytes().size(), 52u);  // 36 common + 2 length + "Normal\0" in UTF-16
    FILETIME t = At("2010-03-01 08:00");
    std::string expected;
    // Appends the low n bytes of a value, lowest first, so the expected record does not depend on
    // the code under test or on the host's byte order.
    auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) expected.push_back(static_cast<char>(v >> (8 * i)));
    };
    // In order: kind, moment, days of week, enabled, id, reserved16, snooze time, reserved32,
    // snooze counter and payload length. The first nine add up to the 36 common bytes; the length
    // 14 is seven UTF-16 units, terminator included.
    put(1, 4), put(t.ticks, 8), put(0x1F, 1), put(1, 1), put(5, 4), put(0xBEEF, 2), put(0, 8);
    put(0, 4), put(7, 4), put(14, 2);
    for (char16_t c : std::u16string(u"Normal")) put(c, 2);
    put(0, 2);
    EXPECT_EQ(Hex(sink.bytes()), Hex(expected));

    StringSink monthlySink;
    auto monthly = Named(OCCURS_MONTHLY, "2010-03-01 08:00", 6);
    monthly->months = 0x801;
    monthly->monthlyType = MONTHLY_BYWEEKDAY;
    monthly->monthDay = -3;
    monthly->weekIndex = 4;
    monthly->weekday = 16;
    ASSERT_TRUE(monthly->Write(monthlySink));
    // A monthly record has 18 more bytes between the common part and the payload length: 36 + 18 +
    // 2 + 14 = 70.
    ASSERT_EQ(monthlySink.bytes().size(), 70u);
    // The block holds months in 4 bytes, the rule in 2, then day, week index and weekday in 4
    // each. The day -3 is stored in two's complement, FD FF FF FF.
    EXPECT_EQ(Hex(monthlySink.bytes().substr(36, 18)),
              "01 08 00 00 01 00 FD FF FF FF 04 00 00 00 10 00 00 00");
}

TEST_F(StorageFileTest, SaveLoadRoundTripKeepsEveryField) {
    NamedList list(device_);
    auto monthly = Named(OCCURS_MONTHLY, "2011-07-04 21:30", 0);
    monthly->monthlyType = MONTHLY_BYWORKDAYS;
    monthly->monthDay = 23;
    monthly->months = 0x0A5;
    // The workday rule has no use for the week index and weekday, but they must survive a save all
    // the same.
    monthly->weekIndex = 2;
    monthly->weekday = 4;
    monthly->snoozeTime = At("2011-07-05 06:00");
    monthly->enabled = 0;
    monthly->reserved32 = 0x12345678;
    monthly->name = u"Meeting";
    list.Add(std::move(monthly));
    // The weekly record comes after the monthly one, so it reads back correctly only if the
    // monthly block was skipped by its exact size.
    list.Add(Named(OCCURS_WEEKLY, "2011-07-04 07:00", 0));
    ASSERT_TRUE(list.Save());

    NamedList again(device_);
    ASSERT_TRUE(again.Load());
    ASSERT_EQ(again.count(), 2u);
    auto& first = static_cast<NamedItem&>(*again.first());
    EXPECT_EQ(first.id, 1u);
    EXPECT_EQ(first.monthlyType, MONTHLY_BYWORKDAYS);
    EXPECT_EQ(first.monthDay, 23);
    EXPECT_EQ(first.months, 0x0A5u);
    EXPECT_EQ(first.weekIndex, 2);
    EXPECT_EQ(first.weekday, 4u);
    EXPECT_EQ(first.snoozeTime, At("2011-07-05 06:00"));
    EXPECT_EQ(first.enabled, 0u);
    EXPECT_EQ(first.reserved32, 0x12345678u);
    EXPECT_EQ(first.name, u"Meeting");
    EXPECT_EQ(again.last()->id, 2u);
    EXPECT_EQ(again.nextId(), 4u);  // 2 after id 1, 3 after its Add, 4 after id 2's Add
}

// Header cases for the application's strict reader and the engine's lenient one.
TEST_F(StorageFileTest, HeaderTable) {
    // One header and the verdicts of both readers. Both insist on the whole 8 bytes, the format
    // 0x0103 and a matching upper half of the version: 0xFFFF passes because its upper half is 0,
    // 0x10002 fails with 1. They differ over the magic, which the engine's reader does not
    // compare.
    struct Case {
        const char* name;
        std::string header;
        bool strict;
        bool engine;
    };
    auto header = [](uint16_t magic, uint16_t format, uint32_t version) {
        StringSink sink;
        WriteU16(sink, magic), WriteU16(sink, format), WriteU32(sink, version);
        return sink.bytes();
    };
    const Case cases[] = {
        {"own", header(0xCE04, 0x0103, 2), true, true},
        {"lower half differs", header(0xCE04, 0x0103, 0xFFFF), true, true},
        {"upper half 1", header(0xCE04, 0x0103, 0x10002), false, false},
        {"other magic", header(0xCE00, 0x0103, 1), false, true},
        {"other format", header(0xCE04, 0x0104, 2), false, false},
        {"short", header(0xCE04, 0x0103, 2).substr(0, 7), false, false},
        {"empty", "", false, false},
    };
    for (const Case& c : cases) {
        // Each reader gets a source of its own, because reading moves the source forward.
        MemorySource strictSource(c.header), engineSource(c.header);
        NamedList strict(device_);
        EngineList engine(device_);
        EXPECT_EQ(strict.LoadFrom(strictSource), c.strict) << c.name;
        EXPECT_EQ(engine.LoadFrom(engineSource), c.engine) << c.name;
    }
}

TEST_F(StorageFileTest, MonthlyFieldsFollowOnlyMonthlyKinds) {
    // The same 18 bytes after a monthly kind are its fields, after a weekly kind the payload.
    EngineItem monthly = testing::Monthly("2010-01-01 08:00", MONTHLY_BYDAY, 31, 0x10);
    monthly.payload = NamePayload(u"Loud");
    std::string bytes = testing::ScheduleBytes({monthly});
    // The header, the 36 + 18 bytes of a monthly record, the payload length and five UTF-16 units.
    ASSERT_EQ(bytes.size(), 8u + 54 + 2 + 10);
    MemorySource asMonthly(bytes);
    EngineList engine(device_);
    LoadOutcome outcome;
    ASSERT_TRUE(engine.LoadFrom(asMonthly, &outcome));
    ASSERT_EQ(engine.count(), 1u);
    EXPECT_EQ(engine.entries()[0].monthDay, 31);
    EXPECT_EQ(engine.entries()[0].payload, NamePayload(u"Loud"));

    std::string asWeekly = bytes;
    asWeekly[8] = 1;  // kind 1: offset 36 now holds payloadLength = low half of `months`, 16
    MemorySource weeklySource(asWeekly);
    EngineList weekly(device_);
    ASSERT_TRUE(weekly.LoadFrom(weeklySource, &outcome));
    ASSERT_EQ(weekly.count(), 1u);
    // Payload bytes start behind the 36 common bytes and the 2 length bytes. The 16 bytes up to
    // offset 54 are the upper half of months (2), the rule (2), day, week index and weekday (4
    // each).
    EXPECT_EQ(weekly.entries()[0].payload,
              std::vector<uint8_t>(asWeekly.begin() + 8 + 38, asWeekly.begin() + 8 + 54));
    EXPECT_EQ(outcome, LoadOutcome::Partial);  // the real payload is 12 bytes of a torn record
}

TEST_F(StorageFileTest, EngineReadsEmptyAndAnyLengthPayloads) {
    EngineItem none = testing::Entry(OCCURS_ONCE, "2010-01-01 08:00", 1);
    EngineItem big = testing::Entry(OCCURS_ONCE, "2010-01-01 08:00", 2);
    big.payload.assign(261, 0x41);  // beyond what the application accepts
    // The header values 0x1234 and 7 are not the application's; the engine's reader takes them,
    // which the strict one would not.
    std::string bytes = testing::ScheduleBytes({none, big}, 0x1234, 7);
    MemorySource source(bytes);
    EngineList engine(device_);
    LoadOutcome outcome;
    ASSERT_TRUE(engine.LoadFrom(source, &outcome));
    EXPECT_EQ(outcome, LoadOutcome::Complete);
    ASSERT_EQ(engine.count(), 2u);
    EXPECT_TRUE(engine.entries()[0].payload.empty());
    EXPECT_EQ(engine.entries()[1].payload.size(), 261u);

    // The application's reader stops at the record it refuses and keeps what came before.
    MemorySource strictSource(bytes);
    NamedList strict(device_);
    std::string own = bytes;
    // Patches the magic to 0xCE04 and the version to 2. Otherwise the strict reader would already
    // refuse the header, and its handling of the records would go untested.
    own[0] = 0x04, own[1] = static_cast<char>(0xCE), own[4] = 2;
    MemorySource ownSource(own);
    // Loading succeeds once the header is accepted, even if no record follows; the outcome and the
    // count tell how far it got.
    ASSERT_TRUE(strict.LoadFrom(ownSource, &outcome));
    EXPECT_EQ(strict.count(), 0u);  // payloadLength 0 is refused at once
    EXPECT_EQ(outcome, LoadOutcome::Partial);
}

// Every cut of a three-record file keeps exactly the whole records before the cut.
TEST_F(StorageFileTest, TruncationAtEveryLength) {
    std::vector<EngineItem> entries = {testing::Weekly("2010-01-01 08:00", 0x7F, 1),
                                       testing::Monthly("2010-01-01 09:00", MONTHLY_BYDAY, 0),
                                       testing::Entry(OCCURS_ONCE, "2010-01-02 10:00", 3)};
    entries[1].id = 2;
    for (auto& e : entries) e.payload = NamePayload(u"Silent");
    std::string whole = testing::ScheduleBytes(entries);
    // ends[i] is the file length after i whole records, beginning with the bare header. With
    // 14-byte names the values are 8, 60, 130 and 182, the monthly record being 18 bytes longer
    // than the others.
    std::vector<size_t> ends = {8};
    // RecordSize covers the fixed fields alone, so the 2 length bytes and the payload are added
    // here.
    for (auto& e : entries) ends.push_back(ends.back() + e.RecordSize() + 2 + e.payload.size());
    ASSERT_EQ(ends.back(), whole.size());

    // The upper bound is included, so the uncut file is tested too.
    for (size_t length = 0; length <= whole.size(); ++length) {
        std::string cut = whole.substr(0, length);
        // Counts the records that end at or before the cut. A cut at 129 keeps one record, a cut
        // at 130 keeps two.
        size_t expected = 0;
        while (expected + 1 < ends.size() && ends[expected + 1] <= length) ++expected;
        // A cut exactly behind the header or a record looks like a shorter whole file, so it must
        // be reported as Complete and not as Partial.
        bool atBoundary = std::find(ends.begin(), ends.end(), length) != ends.end();

        MemorySource engineSource(cut), strictSource(cut);
        EngineList engine(device_);
        NamedList strict(device_);
        LoadOutcome engineOutcome, strictOutcome;
        bool engineLoaded = engine.LoadFrom(engineSource, &engineOutcome);
        bool strictLoaded = strict.LoadFrom(strictSource, &strictOutcome);
        // Below 8 bytes there is no header and the load itself fails; from 8 bytes on it succeeds,
        // however the last record is torn.
        ASSERT_EQ(engineLoaded, length >= 8) << length;
        ASSERT_EQ(strictLoaded, length >= 8) << length;
        if (length < 8) continue;
        EXPECT_EQ(engine.count(), expected) << length;
        EXPECT_EQ(strict.count(), expected) << length;
        LoadOutcome want = atBoundary ? LoadOutcome::Complete : LoadOutcome::Partial;
        EXPECT_EQ(engineOutcome, want) << length;
        EXPECT_EQ(strictOutcome, want) << length;
    }
}

// The engine's list keeps the records and takes each apart when asked: from the file and
// from bytes alike it holds what reading record after record gives, up to the first that does
// not read, with the same outcome. Files of random records, some cut short or followed by
// stray bytes, of every kind and of payloads from none to beyond what fits in an entry.
TEST_F(StorageFileTest, EngineListHoldsWhatReadingRecordByRecordGives) {
    const unsigned seed =
        handset::testing::FaultSeed("EngineListHoldsWhatReadingRecordByRecordGives");
    std::mt19937 random(seed);
    // 64 stands for an unknown kind: such a record must be kept and written back like the others.
    const uint32_t kinds[] = {OCCURS_WEEKLY,  OCCURS_ONCE,   OCCURS_NEXT24H,
                              OCCURS_MONTHLY, OCCURS_YEARLY, 64};
    for (int round = 0; round < 200; ++round) {
        // The seed and round are printed with a failure so that the same files can be made again.
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        std::vector<EngineItem> entries(random() % 12);
        for (EngineItem& e : entries) {
            e.kind = kinds[random() % std::size(kinds)];
            e.dateTime.ticks = random();
            e.id = random();
            e.snoozeTime.ticks = random() % 2 ? 0 : random();
            e.monthDay = static_cast<int32_t>(random() % 40) - 5;
            // About a third of the payloads may reach 79 bytes and the rest stay below 26, which
            // mixes small and large ones in one list.
            e.payload.assign(random() % 3 == 0 ? random() % 80 : random() % 26, uint8_t(round));
        }
        std::string bytes = testing::ScheduleBytes(entries);
        // The new length lies between 8 and the full size, so the header stays whole and both
        // loads must succeed. For an empty list the divisor is 8 - 7 = 1, never 0.
        if (random() % 3 == 0) bytes.resize(8 + random() % (bytes.size() - 7));
        // Up to 59 stray bytes cannot form a record by themselves: the length field would read
        // 0x0808, that is 2056 bytes. They may still fill up a record cut short just before.
        if (random() % 4 == 0) bytes.append(random() % 60, '\x08');

        std::vector<EngineItem> expected;
        // Skips the 8 header bytes, since EngineItem reads records alone.
        MemorySource source(std::string_view(bytes).substr(8));
        RecordRead read;
        // This plain loop is the reference for both lists. The one item is read into again and
        // again, so each result is stored as a copy, and the last read value tells a clean end
        // from a broken record.
        for (EngineItem e; (read = e.Read(source)) == RecordRead::Ok;) expected.push_back(e);
        const LoadOutcome wanted =
            read == RecordRead::End ? LoadOutcome::Complete : LoadOutcome::Partial;

        testing::WriteHostFile(host_, bytes);
        EngineList fromFile(device_), fromBytes(device_);
        // Missing cannot be the right answer here, so an outcome the load fails to set would show
        // up.
        LoadOutcome fileOutcome = LoadOutcome::Missing, bytesOutcome = LoadOutcome::Missing;
        ASSERT_TRUE(fromFile.Load(&fileOutcome));
        ASSERT_TRUE(fromBytes.LoadBytes(bytes, &bytesOutcome));
        EXPECT_EQ(fileOutcome, wanted);
        EXPECT_EQ(bytesOutcome, wanted);
        for (const EngineList* list : {&fromFile, &fromBytes}) {
            ASSERT_EQ(list->count(), expected.size());
            size_t i = 0;
            for (const EngineItem& e : list->entries()) {
                // Entries are compared by the bytes they write, which covers the fields that
                // belong to their kind and the payload in one step.
                StringSink got, want;
                e.Write(got);
                expected[i].Write(want);
                EXPECT_EQ(Hex(got.bytes()), Hex(want.bytes())) << "entry " << i;
                ++i;
            }
        }
    }
}

TEST_F(StorageFileTest, MissingFileLoadsNothingAndCreatesNothing) {
    NamedList list(device_);
    LoadOutcome outcome;
    EXPECT_FALSE(list.Load(&outcome));
    EXPECT_EQ(outcome, LoadOutcome::Missing);
    EngineList engine(device_);
    EXPECT_FALSE(engine.Load(&outcome));
    // Neither load may leave an empty file behind, or the next one would no longer report Missing.
    EXPECT_FALSE(std::filesystem::exists(host_));
}

// Only a file that is not there is "no schedule"; one that is there but cannot be read is
// told apart, for the strict reader and the engine's alike, and left as it was.
TEST_F(StorageFileTest, AFileThatIsThereButCannotBeReadIsNotAMissingOne) {
    // The length is given because the header contains zero bytes, at which a plain string literal
    // would end.
    const std::string schedule("\x04\xCE\x03\x01\x02\x00\x00\x00", 8);
    struct Case {
        const char* what;
        bool folder;  // else a file of mode 000 read without the permission override
    };
    for (const Case& c : {Case{"a folder in its place", true}, Case{"no read permission", false}}) {
        SCOPED_TRACE(c.what);
        // Clears the folder left by the first case, whose name the second case needs for a file.
        std::filesystem::remove_all(host_);
        if (c.folder) {
            std::filesystem::create_directory(host_);
        } else {
            testing::WriteHostFile(host_, schedule);
            std::filesystem::permissions(host_, std::filesystem::perms::none);
        }
        // Holds to the end of this round. Root would otherwise read a file of mode 000 and the
        // case could not arise.
        handset::testing::WithoutFileOverride noOverride;
        if (!c.folder && handset::testing::CanRead(host_)) {
            GTEST_SKIP() << "this process keeps root's file override (no capability control)";
        }
        NamedList list(device_);
        LoadOutcome outcome = LoadOutcome::Complete;
        // The outcome starts as Complete, and is set so again for the engine, so that Unreadable
        // must come from the load being tested.
        EXPECT_FALSE(list.Load(&outcome));
        EXPECT_EQ(outcome, LoadOutcome::Unreadable);
        EXPECT_EQ(list.count(), 0u);
        EngineList engine(device_);
        outcome = LoadOutcome::Complete;
        EXPECT_FALSE(engine.Load(&outcome));
        EXPECT_EQ(outcome, LoadOutcome::Unreadable);
        EXPECT_TRUE(std::filesystem::exists(host_));
        if (!c.folder) {
            // Read permission has to come back before the contents can be compared.
            std::filesystem::permissions(host_, std::filesystem::perms::owner_read);
            EXPECT_EQ(testing::ReadHostFile(host_), schedule);
        }
    }
    std::filesystem::remove_all(host_);
}

TEST_F(StorageFileTest, ReadingNeverChangesTheFile) {
    std::string garbage(300, '\x5A');
    // The first 8 bytes become a header that both readers accept, so both go on into the filler.
    // There a payload length would read 0x5A5A, or 23130 bytes, far more than the 300 in the file.
    garbage.replace(0, 8, std::string("\x04\xCE\x03\x01\x02\x00\x00\x00", 8));
    testing::WriteHostFile(host_, garbage);
    NamedList list(device_);
    EngineList engine(device_);
    EXPECT_TRUE(list.Load());
    EXPECT_TRUE(engine.Load());
    EXPECT_EQ(testing::ReadHostFile(host_), garbage);
}

TEST_F(StorageFileTest, IdsContinueAfterTheLargestRead) {
    std::vector<EngineItem> entries = {testing::Entry(OCCURS_ONCE, "2010-01-01 08:00", 5),
                                       testing::Entry(OCCURS_ONCE, "2010-01-01 08:00", 3)};
    for (auto& e : entries) e.payload = NamePayload(u"Normal");
    std::string bytes = testing::ScheduleBytes(entries);
    MemorySource source(bytes);
    NamedList list(device_);
    ASSERT_TRUE(list.LoadFrom(source));
    // Reading an id raises the counter to one past it if it is lower, and adding the entry moves
    // it on by one. From 1, id 5 gives 6 and then 7; id 3 raises nothing, and its Add gives 8.
    EXPECT_EQ(list.nextId(), 8u);
    list.Add(list.CreateItem());
    EXPECT_EQ(list.last()->id, 8u);
    auto own = Named(OCCURS_ONCE, "2010-01-01 08:00", 42);
    list.Add(std::move(own));
    EXPECT_EQ(list.last()->id, 42u);  // an id of its own is kept
    // Both Adds move the counter by one, from 8 to 10; the entry with id 42 does not lift it to
    // 43.
    EXPECT_EQ(list.nextId(), 10u);
}

TEST_F(StorageFileTest, RemoveUnlinksAnywhereInTheList) {
    NamedList list(device_);
    for (int i = 0; i < 4; ++i) list.Add(list.CreateItem());
    StorageItem* second = list.first()->next();
    NamedList other(device_);
    // An entry can be removed only through the list that owns it; another list refuses and leaves
    // the links as they are.
    EXPECT_FALSE(other.Remove(second));
    EXPECT_TRUE(list.Remove(second));
    // Takes away the tail after a middle entry, so both ways of mending the links are used.
    EXPECT_TRUE(list.Remove(list.last()));
    std::vector<uint32_t> ids;
    for (StorageItem& e : list) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 3}));
    // Entry 3 must now point back to entry 1, not to the removed entry 2.
    EXPECT_EQ(list.last()->previous(), list.first());
    EXPECT_EQ(list.first()->owner(), &list);
    list.RemoveAll();
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.first(), nullptr);
}

// Kind outweighs time: the weekly entry at 22:00 comes before the one-time entry at 06:00. Within
// a kind the hour and minute decide and the date plays no part, so 07:15 in 2010 equals 07:15 in
// 2011, and 07:16 in 2009 comes after both.
TEST_F(StorageFileTest, CompareByKindThenHourThenMinute) {
    NamedList list(device_);
    auto weekly22 = Named(OCCURS_WEEKLY, "2010-01-01 22:00");
    auto once06 = Named(OCCURS_ONCE, "2010-01-05 06:00");
    auto once0715 = Named(OCCURS_ONCE, "2010-01-01 07:15");
    auto once0715b = Named(OCCURS_ONCE, "2011-06-09 07:15");
    auto once0716 = Named(OCCURS_ONCE, "2009-06-09 07:16");
    EXPECT_EQ(list.Compare(*weekly22, *once06), -1);
    EXPECT_EQ(list.Compare(*once06, *weekly22), 1);
    EXPECT_EQ(list.Compare(*once0715, *once0715b), 0);
    EXPECT_EQ(list.Compare(*once0715, *once0716), -1);
    EXPECT_EQ(list.Compare(*once06, *once0715), -1);
    EXPECT_TRUE(list.AcceptForDisplay(*once06));
}

// The order reads the hour and minute from the ticks; they must be the calendar's own, on day
// and hour edges, far from 1601, and past the calendar's range (no fields: midnight).
TEST(StorageListOrder, MinuteOfDayIsTheCalendarsHourAndMinute) {
    // One minute in 100-nanosecond ticks: 60 seconds of 10,000,000 ticks each.
    const uint64_t minute = 600'000'000ULL;
    const uint64_t day = 1440 * minute;
    const uint64_t cases[] = {0,
                              1,
                              minute - 1,
                              minute,
                              day - 1,
                              day,
                              day + 59 * minute + minute - 1,
                              133000000000000000ULL,
                              133000000000000000ULL + 6000000000ULL * 9999,
                              0x7FFFFFFFFFFFFFFFULL,
                              0x8000000000000000ULL,
                              0xFFFFFFFFFFFFFFFFULL};
    for (uint64_t ticks : cases) {
        // Starts zeroed, so a value the conversion refuses, from 0x8000000000000000 up, gives 0 *
        // 60 + 0, the midnight expected of MinuteOfDay.
        handset::SYSTEMTIME calendar{};
        handset::FileTimeToSystemTime(FILETIME{ticks}, &calendar);
        EXPECT_EQ(MinuteOfDay(FILETIME{ticks}), uint32_t(calendar.hour * 60 + calendar.minute))
            << ticks;
    }
    uint64_t ticks = 0x0123456789ABCDEFULL;
    for (int i = 0; i < 2000; ++i) {
        // The product wraps modulo 2^64, which is defined for unsigned values, so the sequence is
        // the same in each run.
        ticks = ticks * 6364136223846793005ULL + 1442695040888963407ULL;  // spread over the range
        // The shift clears the top bit and so keeps the moment within the calendar's range; the
        // conversion must then succeed, which the loop asserts.
        uint64_t moment = ticks >> 1;
        handset::SYSTEMTIME calendar{};
        ASSERT_TRUE(handset::FileTimeToSystemTime(FILETIME{moment}, &calendar));
        ASSERT_EQ(MinuteOfDay(FILETIME{moment}), uint32_t(calendar.hour * 60 + calendar.minute))
            << moment;
    }
}

// Moments past the calendar's range sort as midnight, before any later minute of the same kind.
TEST_F(StorageFileTest, MomentsPastTheCalendarSortAsMidnight) {
    NamedList list(device_);
    auto beyond = Named(OCCURS_ONCE, "2010-01-01 00:00");
    // Overwrites the parsed date, because the largest tick value cannot be written as a calendar
    // date.
    beyond->dateTime.ticks = 0xFFFFFFFFFFFFFFFFULL;
    auto midnight = Named(OCCURS_ONCE, "2010-01-05 00:00");
    auto oneMinute = Named(OCCURS_ONCE, "2010-01-05 00:01");
    EXPECT_EQ(list.Compare(*beyond, *midnight), 0);
    EXPECT_EQ(list.Compare(*beyond, *oneMinute), -1);
    EXPECT_EQ(list.Compare(*oneMinute, *beyond), 1);
}

// The entry takes the clock's moment cut down to the minute: 08:59:58.250 becomes 08:59 and is not
// rounded up to 09:00. It has all weekdays and months set, and it has neither an id nor an owner
// before Add.
TEST_F(StorageFileTest, NewEntriesTakeTheDefaults) {
    const handset::testing::ManualClock clock(At("2010-03-05 08:59:58.250"));
    NamedList list(device_, clock);
    std::unique_ptr<StorageItem> item = list.CreateItem();
    EXPECT_EQ(item->kind, OCCURS_ONCE);
    EXPECT_EQ(item->dateTime, At("2010-03-05 08:59"));
    EXPECT_EQ(item->daysOfWeek, 0x7Fu);
    EXPECT_EQ(item->enabled, 1u);
    EXPECT_EQ(item->id, 0u);
    EXPECT_EQ(item->months, 0xFFFu);
    EXPECT_EQ(item->monthDay, 1);
    EXPECT_EQ(item->secondsFlag(), 0);
    EXPECT_EQ(item->owner(), nullptr);
}

// A save that fails part way leaves the previous file exactly as it was, and no stray file.
// A load reads the clock once for all the entries it makes (their fields all come from the
// file); afterwards new entries read the list's clock again.
TEST_F(StorageFileTest, EntriesMadeAfterALoadTakeTheClocksMomentThen) {
    handset::testing::ManualClock clock(At("2010-03-05 08:00"));
    // All three records have id 4, so the count of 3 further down also shows that a load keeps
    // repeated ids.
    std::vector<EngineItem> entries(3, testing::Entry(OCCURS_ONCE, "2009-01-01 10:00", 4));
    for (auto& e : entries) e.payload = NamePayload(u"Normal");
    testing::WriteHostFile(host_, testing::ScheduleBytes(entries));
    NamedList list(device_, clock);
    // Moving by zero leaves the time alone and returns how often the clock has been read. The same
    // call after the load gives a difference of 1, though three entries were made.
    const uint64_t readsBefore = clock.MoveTo(handset::Milliseconds(0));
    ASSERT_TRUE(list.Load());
    EXPECT_EQ(clock.MoveTo(handset::Milliseconds(0)) - readsBefore, 1u);
    ASSERT_EQ(list.count(), 3u);
    EXPECT_EQ(list.first()->dateTime, At("2009-01-01 10:00"));
    // Moved after the load, so a list still holding on to the moment read for loading would give
    // the new entry the 2010 date.
    clock.SetLocal(At("2011-06-07 09:30"));
    EXPECT_EQ(list.CreateItem()->dateTime, At("2011-06-07 09:30"));
}

TEST_F(StorageFileTest, FailedSaveLeavesThePreviousFile) {
    NamedList list(device_);
    list.Add(Named(OCCURS_WEEKLY, "2010-01-01 08:00"));
    ASSERT_TRUE(list.Save());
    std::string before = testing::ReadHostFile(host_);
    auto failing = Named(OCCURS_ONCE, "2010-01-02 08:00");
    failing->failWrite = true;
    // The failing entry stands between two good ones. The save has already produced the header,
    // the first record and half of the second when it breaks off, so writing straight into the
    // file would have destroyed it.
    list.Add(std::move(failing));
    list.Add(Named(OCCURS_ONCE, "2010-01-03 08:00"));
    EXPECT_FALSE(list.Save());
    EXPECT_EQ(testing::ReadHostFile(host_), before);
    size_t files = 0;
    // Counts the files in the root: an unfinished copy left by the failed save would make it two.
    for (auto& e : std::filesystem::directory_iterator(handset_.root())) {
        files += e.is_regular_file();
    }
    EXPECT_EQ(files, 1u);
}

// Save must report failure when the folder is missing, not create it or claim success.
TEST_F(StorageFileTest, SaveIntoAMissingFolderFails) {
    NamedList list("\\No Such Folder\\storage.dat");
    EXPECT_FALSE(list.Save());
}

}  // namespace
}  // namespace belltide
