/*
 * Checks the words an entry shows: its date text, the list prefix with an off or past marker, the
 * wording of a monthly rule, and the two string helpers for placeholders and comma lists. One
 * environment loads a small text table and a single profile before the tests run. The tests then
 * set fields on fresh entries and compare the resulting text. The time and date pictures belong to
 * the shared text table, so a test that reads date text sets its own first.
 */
#include "Belltide/entry_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Belltide/pp_item.h"
#include "Belltide/profile_catalogue.h"
#include "Belltide/tests/app_test_support.h"
#include "Belltide/text_table.h"
#include "platform/kernel/clock.h"
#include "platform/registry/registry.h"

namespace belltide {
namespace {

using testing::TempHandset;
using testing::Utf16LeBytes;

// The literal carries its own byte-order mark, so SetUp asks Utf16LeBytes for none; otherwise the
// file would start with two. DLG_MONTHLY_DAYS has just three items so that day 9 runs past it, and
// the weekend text holds a bare percent sign that must come through unchanged.
const char16_t* const kTexts =
    u"\xFEFF[Default]\r\n"
    u"PREFIX_OFF, (off)\r\n"
    u"PREFIX_OUTDATED, (past)\r\n"
    u"MIDDLE_SUNDAY, su\r\nMIDDLE_MONDAY, mo\r\nMIDDLE_TUESDAY, tu\r\n"
    u"MIDDLE_WEDNESDAY, we\r\nMIDDLE_THURSDAY, th\r\nMIDDLE_FRIDAY, fr\r\n"
    u"MIDDLE_SATURDAY, sa\r\n"
    u"MONDAY, Monday\r\nTHURSDAY, Thursday\r\nSUNDAY, Sunday\r\n"
    u"DLG_MONTHLY_LASTDAY, last day\r\nDLG_MONTHLY_LASTDAY-1, last day-1\r\n"
    u"DLG_MONTHLY_LASTDAY-2, last day-2\r\nDLG_MONTHLY_LASTDAY-3, last day-3\r\n"
    u"DLG_MONTHLY_DAYS, 1st,2nd,3rd\r\n"
    u"DLG_MONTHLY_WORKDAY, the %s workday\r\n"
    u"DLG_MONTHLY_WEEKEND, %s weekend day (100%)\r\n"
    u"DLG_MONTHLY_WEEK_FIRST, first\r\nDLG_MONTHLY_WEEK_FOURTH, fourth\r\n"
    u"DLG_MONTHLY_WEEK_LAST, last\r\n";

// One handset, text table and catalogue for the whole program: the list prefixes are looked up
// once per run, as on the phone.
class EntryTextsEnvironment : public ::testing::Environment {
  public:
    // The handset must exist before the text file can be written to it, and the profile key needs
    // its EditName before Load reads the catalogue. EditName differs from the key name Meeting, so
    // the prefix test shows which of the two is displayed.
    void SetUp() override {
        handset_ = std::make_unique<TempHandset>();
        std::string file = Utf16LeBytes(kTexts, /*withMark=*/false);
        ASSERT_TRUE(Texts().LoadFile(handset_->WriteFile("local.dat", file), ""));
        handset::HKEY key = 0;
        ASSERT_EQ(handset::RegCreateKey(handset::HKEY_CURRENT_USER,
                                        std::string(kProfilesKey) + "\\Meeting", &key),
                  handset::kErrorSuccess);
        ASSERT_EQ(handset::RegWriteString(key, "EditName", "Board room"), handset::kErrorSuccess);
        handset::RegCloseKey(key);
        ASSERT_TRUE(Profiles().Load());
    }
    // Undoes SetUp in reverse, so the handset goes last, after the catalogue and the texts loaded
    // from it.
    void TearDown() override {
        Profiles().Release();
        Texts().Clear();
        handset_.reset();
    }

  private:
    std::unique_ptr<TempHandset> handset_;
};
// Registering in an initializer puts the environment in place before main runs the tests.
// Googletest owns the object and deletes it, so nothing here may.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new EntryTextsEnvironment);

FILETIME Moment(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute) {
    // The day of the week stays 0 because the conversion works from the date alone.
    SYSTEMTIME calendar{year, month, 0, day, hour, minute, 0, 0};
    FILETIME moment{};
    EXPECT_TRUE(handset::SystemTimeToFileTime(calendar, &moment));
    return moment;
}

TEST(EntryTextsTest, DateTextOfOnceEntriesShowsTimeDateAndDay) {
    // The picture has seconds but the expected text does not: H:mm:ss must give 14:05, and h:mm:ss
    // tt below must give 2:05 PM with its marker kept.
    Texts().UsePictures("H:mm:ss", "dd.MM.yyyy");
    StorageItem once(OCCURS_ONCE, 0);
    once.dateTime = Moment(2025, 6, 18, 14, 5);  // a Wednesday
    EXPECT_EQ(once.DateText(), "14:05, 18.06.2025 we");

    const char* days[] = {"su", "mo", "tu", "we", "th", "fr", "sa"};
    // Day 15 gives index 0, su, and day 21 gives index 6, sa, so each weekday word is matched to
    // its date.
    for (uint16_t day = 15; day <= 21; ++day) {  // Sunday 15 June 2025 .. Saturday 21
        once.dateTime = Moment(2025, 6, day, 9, 30);
        EXPECT_EQ(once.DateText(), "9:30, " + std::to_string(day) + ".06.2025 " + days[day - 15]);
    }

    Texts().UsePictures("h:mm:ss tt", "M/d/yyyy");
    once.dateTime = Moment(2025, 6, 18, 14, 5);
    EXPECT_EQ(once.DateText(), "2:05 PM, 6/18/2025 we");
    Texts().UsePictures("HH.mm", "yyyy-MM-dd");  // no seconds element: used unchanged
    EXPECT_EQ(once.DateText(), "14.05, 2025-06-18 we");

    for (uint32_t kind : {OCCURS_WEEKLY, OCCURS_NEXT24H, OCCURS_MONTHLY, OCCURS_YEARLY}) {
        StorageItem other(kind, 0);
        other.dateTime = once.dateTime;
        EXPECT_EQ(other.DateText(), "") << kind;
    }
}

TEST(EntryTextsTest, ListPrefixMarksOffOrPastEntriesBeforeTheDisplayName) {
    // Past and future are judged against the current time, so both dates lie far from it and the
    // results don't change with the day of the run.
    const FILETIME past = Moment(2001, 3, 4, 5, 6);
    const FILETIME future = Moment(2400, 1, 1, 0, 0);
    struct Case {
        uint32_t kind;
        uint32_t enabled;
        FILETIME when;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {OCCURS_ONCE, 1, future, "Board room"},
        {OCCURS_ONCE, 1, past, "(past) Board room"},
        {OCCURS_ONCE, 0, past, "(off) Board room"},  // off shows the off marker only
        {OCCURS_ONCE, 0, future, "(off) Board room"},
        {OCCURS_NEXT24H, 1, past, "(past) Board room"},
        {OCCURS_WEEKLY, 1, past, "Board room"},  // repeating entries are never past
    };
    for (const Case& c : cases) {
        // The profile index keeps its default, which resolves to the one profile in the catalogue.
        PPItem entry(c.kind, 0);
        entry.enabled = c.enabled;
        entry.dateTime = c.when;
        EXPECT_EQ(entry.ListPrefix(), c.expected) << c.kind << " " << c.enabled;
    }
    PPItem nowhere(OCCURS_ONCE, 0);
    nowhere.profileIndex = 7;  // no such profile: no name, no picture
    nowhere.dateTime = future;
    EXPECT_EQ(nowhere.ListPrefix(), "");
    EXPECT_EQ(nowhere.Bitmap(), nullptr);
    // The prefix belongs to PPItem: a plain StorageItem has none, even when it is off.
    StorageItem plain(OCCURS_ONCE, 0);
    plain.enabled = 0;
    EXPECT_EQ(plain.ListPrefix(), "");
}

TEST(EntryTextsTest, DescribeRecurrenceWordsTheMonthlyRule) {
    struct Case {
        uint16_t type;
        int32_t monthDay, weekIndex;
        uint32_t weekday;
        const char* expected;
    };
    // For BYDAY, 0 and below count back from the last day, with words down to -3. For BYWEEKDAY,
    // weekday is a mask with one bit set (1 Monday, 8 Thursday, 64 Sunday) and weekIndex counts
    // from 0, with both 9 and -1 read as last. Workdays and weekends use monthDay as a position
    // counted from 1: 3 picks 3rd, which then fills the placeholder.
    const std::vector<Case> cases = {
        {MONTHLY_BYDAY, 15, 0, 0, "15"},
        {MONTHLY_BYDAY, 0, 0, 0, "last day"},
        {MONTHLY_BYDAY, -1, 0, 0, "last day-1"},
        {MONTHLY_BYDAY, -2, 0, 0, "last day-2"},
        {MONTHLY_BYDAY, -3, 0, 0, "last day-3"},
        {MONTHLY_BYDAY, -7, 0, 0, "-/-"},
        {MONTHLY_BYWEEKDAY, 1, 9, 8, "last Thursday"},
        {MONTHLY_BYWEEKDAY, 1, 0, 1, "first Monday"},
        {MONTHLY_BYWEEKDAY, 1, 3, 64, "fourth Sunday"},
        {MONTHLY_BYWEEKDAY, 1, -1, 1, "last Monday"},
        {MONTHLY_BYWEEKDAY, 1, 0, 3, ""},  // not one weekday
        {MONTHLY_BYWEEKDAY, 1, 0, 0, ""},
        {MONTHLY_BYWORKDAYS, 3, 0, 0, "the 3rd workday"},
        {MONTHLY_BYWORKDAYS, 1, 0, 0, "the 1st workday"},
        {MONTHLY_BYWEEKENDS, 2, 0, 0, "2nd weekend day (100%)"},
        {MONTHLY_BYWORKDAYS, 9, 0, 0, "the 9 workday"},  // past the word list: the number
        {7, 1, 0, 0, ""},
    };
    for (const Case& c : cases) {
        StorageItem entry(OCCURS_MONTHLY, 0);
        entry.monthlyType = c.type;
        entry.monthDay = c.monthDay;
        entry.weekIndex = c.weekIndex;
        entry.weekday = c.weekday;
        EXPECT_EQ(entry.DescribeRecurrence(), c.expected)
            << c.type << " " << c.monthDay << " " << c.weekIndex << " " << c.weekday;
    }
}

// Only the first %s is filled, and other percent sequences stay as they are. List items count from
// 1, an empty item keeps its place, and position 0 or one past the end gives an empty string.
TEST(EntryTextsTest, PlaceholderAndListPieces) {
    EXPECT_EQ(FillPlaceholder("%d %s %n %s", "x"), "%d x %n %s");
    EXPECT_EQ(FillPlaceholder("no place", "x"), "no place");
    EXPECT_EQ(ListItem("a,b,,d", 1), "a");
    EXPECT_EQ(ListItem("a,b,,d", 3), "");
    EXPECT_EQ(ListItem("a,b,,d", 4), "d");
    EXPECT_EQ(ListItem("a,b,,d", 5), "");
    EXPECT_EQ(ListItem("a,b", 0), "");
}

}  // namespace
}  // namespace belltide
