// The words of a schedule entry on the command line: what each kind's words make, what is
// refused and with what message, and that every entry the words can make is described in
// words that make it again.
#include "handset/schedule_words.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/occurrence.h"
#include "common/time_values.h"
#include "handset/tests/entry_draws.h"
#include "platform/kernel/clock.h"
#include "testing/fault_random.h"

namespace handset::cli {
namespace {

using belltide::EntryFields;

// A text that does not parse is reported as a failed expectation, but the function still returns,
// so the caller goes on with whatever moment it holds.
FILETIME At(const char* text) {
    FILETIME moment{};
    EXPECT_TRUE(ParseMoment(text, &moment)) << text;
    return moment;
}

// Friday morning.
const FILETIME kNow = At("2026-12-18 08:00:30.250");

// Any run of white space separates words, and empty text gives an empty list, which is how the
// refusal of no words at all is tested. A profile name in these tests must therefore be a single
// word.
std::vector<std::string> Split(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The defaults let a case name only what its words set. The monthly fields are compared for
// monthly entries alone, so for other kinds their defaults are never looked at.
struct Made {
    std::string words;
    std::string months;  // --months, "" for none
    uint32_t kind;
    const char* dateTime;
    uint32_t days = 0;
    uint32_t monthsMask = belltide::kEveryMonth;
    uint16_t monthlyType = belltide::MONTHLY_BYDAY;
    // For a plain day of the month, 0 is the last day and -3 the day three before it. For workdays
    // and weekend days the last one is -1 instead.
    int32_t monthDay = 1;
    // Counted from 0, so "2nd-tue" gives 1; the last week has its own value, kLastWeek.
    int32_t weekIndex = 0;
    // One bit with Monday as 1, so Tuesday is 2 and Sunday 64.
    uint32_t weekday = 0;
};

TEST(ScheduleWords, EachKindMakesTheFieldsTheApplicationStores) {
    using namespace belltide;
    // Ranges may run over the end of the week or year. "FRI-mon" sets bits 4, 5, 6 and 0, which is
    // 0x71, and "nov-feb" sets bits 10, 11, 0 and 1, which is 0xC03. Weekly and monthly entries
    // take the date of kNow, since their rule and not the date says when they come.
    const Made cases[] = {
        {"weekly mon-fri 09:00 Meeting", "", OCCURS_WEEKLY, "2026-12-18 09:00:00", 0x1F},
        {"weekly FRI-mon 9:00 Meeting", "", OCCURS_WEEKLY, "2026-12-18 09:00:00", 0x71},
        {"weekly sat,Sunday 23:59 Silent", "", OCCURS_WEEKLY, "2026-12-18 23:59:00", 0x60},
        {"weekly weekdays 07:00 Silent", "", OCCURS_WEEKLY, "2026-12-18 07:00:00", 0x1F},
        {"weekly daily 00:00 Loud", "", OCCURS_WEEKLY, "2026-12-18 00:00:00", 0x7F},
        {"once 2027-02-28 00:00 Loud", "", OCCURS_ONCE, "2027-02-28 00:00:00"},
        {"once 2026-12-01 10:00 Loud", "", OCCURS_ONCE, "2026-12-01 10:00:00"},  // past: kept
        // This minute is not later than now, so it means tomorrow; the next minute is today.
        {"next24h 08:00 Normal", "", OCCURS_NEXT24H, "2026-12-19 08:00:00"},
        {"next24h 08:01 Normal", "", OCCURS_NEXT24H, "2026-12-18 08:01:00"},
        {"next24h 07:59 Normal", "", OCCURS_NEXT24H, "2026-12-19 07:59:00"},
        {"monthly 15 16:00 Normal", "", OCCURS_MONTHLY, "2026-12-18 16:00:00", 0, kEveryMonth,
         MONTHLY_BYDAY, 15},
        {"monthly last 16:00 Normal", "", OCCURS_MONTHLY, "2026-12-18 16:00:00", 0, kEveryMonth,
         MONTHLY_BYDAY, 0},
        {"monthly last-3 16:00 Normal", "", OCCURS_MONTHLY, "2026-12-18 16:00:00", 0, kEveryMonth,
         MONTHLY_BYDAY, -3},
        {"monthly 2nd-tue 16:00 Normal", "jan,jul", OCCURS_MONTHLY, "2026-12-18 16:00:00", 0, 0x41,
         MONTHLY_BYWEEKDAY, 1, 1, 2},
        {"monthly last-sun 16:00 Normal", "mar-may", OCCURS_MONTHLY, "2026-12-18 16:00:00", 0, 0x1C,
         MONTHLY_BYWEEKDAY, 1, kLastWeek, 64},
        {"monthly workday-23 16:00 Normal", "", OCCURS_MONTHLY, "2026-12-18 16:00:00", 0,
         kEveryMonth, MONTHLY_BYWORKDAYS, 23},
        {"monthly last-weekend 16:00 Normal", "nov-feb", OCCURS_MONTHLY, "2026-12-18 16:00:00", 0,
         0xC03, MONTHLY_BYWEEKENDS, -1},
        {"monthly 31 16:00 Normal", "jan,mar", OCCURS_MONTHLY, "2026-12-18 16:00:00", 0, 0x5,
         MONTHLY_BYDAY, 31},
        // Dated its next coming: a leap year for 29 February, next year for a day gone by.
        {"yearly 02-29 07:00 Loud", "", OCCURS_YEARLY, "2028-02-29 07:00:00"},
        {"yearly 12-18 07:00 Loud", "", OCCURS_YEARLY, "2027-12-18 07:00:00"},
        {"yearly 12-18 09:00 Loud", "", OCCURS_YEARLY, "2026-12-18 09:00:00"},
    };
    for (const Made& c : cases) {
        SCOPED_TRACE(c.words + " " + c.months);
        EntryWords entry;
        std::string error;
        // A null pointer means that "--months" was not given.
        ASSERT_TRUE(ParseEntryWords(Split(c.words), c.months.empty() ? nullptr : &c.months, kNow,
                                    &entry, &error))
            << error;
        const EntryFields& e = entry.fields;
        EXPECT_EQ(e.kind, c.kind);
        // The check goes down to the millisecond, so the 30.250 seconds of kNow must not find
        // their way into the entry.
        EXPECT_EQ(FormatMoment(e.dateTime), std::string(c.dateTime) + ".000");
        EXPECT_EQ(e.daysOfWeek, c.days);
        EXPECT_EQ(entry.profile, Split(c.words).back());
        if (c.kind == OCCURS_MONTHLY) {
            EXPECT_EQ(e.months, c.monthsMask);
            EXPECT_EQ(e.monthlyType, c.monthlyType);
            EXPECT_EQ(e.monthDay, c.monthDay);
            if (c.monthlyType == MONTHLY_BYWEEKDAY) {
                EXPECT_EQ(e.weekIndex, c.weekIndex);
                EXPECT_EQ(e.weekday, c.weekday);
            }
        }
    }
}

// Several cases lie just past a limit that the test above accepts: 24 workdays against 23, or
// "9:5" against "9:00". Each message is only a part of the full error text, so the wording around
// it may change.
TEST(ScheduleWords, RefusalsNameWhatIsWrong) {
    const struct {
        const char* words;
        const char* months;
        const char* message;
    } cases[] = {
        {"", nullptr, "which kind of entry"},
        {"fortnightly mon 09:00 Meeting", nullptr, "'fortnightly' is no kind of entry"},
        {"weekly mon-fry 09:00 Meeting", nullptr, "'mon-fry' names no days"},
        {"weekly mon,,tue 09:00 Meeting", nullptr, "'mon,,tue' names no days"},
        {"weekly mon 24:00 Meeting", nullptr, "'24:00' is no time of day"},
        {"weekly mon 9:5 Meeting", nullptr, "'9:5' is no time of day"},
        {"weekly mon 09:00", nullptr, "too few words: weekly DAYS HH:MM PROFILE"},
        {"weekly mon 09:00 Team Meeting", nullptr, "too many words"},
        {"once 2026-02-29 10:00 Loud", nullptr, "'2026-02-29' is no date"},
        {"once 18.12.2026 10:00 Loud", nullptr, "'18.12.2026' is no date"},
        {"once 2026-12-24 10:00 Loud", "jan", "--months is for monthly entries"},
        {"monthly 32 10:00 Loud", nullptr, "'32' is no day of the month"},
        {"monthly 5th-mon 10:00 Loud", nullptr, "'5th-mon' is no day of the month"},
        {"monthly workday-24 10:00 Loud", nullptr, "no month has that many workdays"},
        {"monthly weekend-11 10:00 Loud", nullptr, "no month has that many weekend days"},
        {"monthly 30 10:00 Loud", "feb", "never comes"},
        {"monthly 15 10:00 Loud", "jan,smarch", "'jan,smarch' names no months"},
        {"yearly 02-30 10:00 Loud", nullptr, "'02-30' comes in no year"},
        {"yearly 13-01 10:00 Loud", nullptr, "'13-01' is no day of the year"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        EntryWords entry;
        std::string error;
        const std::string months = c.months ? c.months : "";
        EXPECT_FALSE(
            ParseEntryWords(Split(c.words), c.months ? &months : nullptr, kNow, &entry, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// An entry as the words can make it, drawn at random.
EntryFields RandomEntry(std::mt19937& rng) {
    using namespace belltide;
    EntryFields e;
    // Whole minutes only, because the words carry a time as HH:MM and seconds could not come back.
    const Ticks time = std::chrono::hours(rng() % 24) + std::chrono::minutes(rng() % 60);
    e.daysOfWeek = 0;
    // Weekly and monthly entries keep this date, today; the one-off and yearly draws replace it
    // with a day in 2027.
    e.dateTime = Later(StartOfDay(kNow), time);
    switch (rng() % 5) {
        case 0:
            e.kind = OCCURS_WEEKLY;
            e.daysOfWeek = 1 + rng() % 0x7F;
            break;
        case 1:
            e.kind = OCCURS_ONCE;
            e.dateTime = MomentAt(DaysFromCivil(2027, 1 + rng() % 12, 1 + rng() % 28), time);
            break;
        case 2:
            e.kind = OCCURS_YEARLY;
            e.dateTime = MomentAt(DaysFromCivil(2027, 1 + rng() % 12, 1 + rng() % 28), time);
            break;
        default:
            handset::testing::DrawMonthlyRule(rng, -30, 30, &e);
    }
    return e;
}

TEST(ScheduleWords, EveryEntryIsDescribedInWordsThatMakeItAgain) {
    const unsigned seed = handset::testing::FaultSeed("entries in words");
    std::mt19937 rng(seed);
    int described = 0;
    for (int round = 0; round < 2000; ++round) {
        const EntryFields e = RandomEntry(rng);
        // Words for a rule that never comes are refused, as the case of the 30th in February
        // shows, so such a draw cannot make the round trip.
        if (belltide::NextOccurrence(e, kNow) == belltide::NoOccurrence) continue;
        const std::string text = DescribeEntry(e, "Meeting");
        SCOPED_TRACE(text);
        std::vector<std::string> words = Split(text);
        std::string months;
        // The parser takes the months apart from the other words, so the option and its value are
        // cut off the end. The size test comes first because the index is unsigned and would wrap
        // round on a short list.
        if (words.size() > 2 && words[words.size() - 2] == "--months") {
            months = words.back();
            words.resize(words.size() - 2);
        }
        EntryWords again;
        std::string error;
        ASSERT_TRUE(
            ParseEntryWords(words, months.empty() ? nullptr : &months, kNow, &again, &error))
            << error;
        const EntryFields& a = again.fields;
        ASSERT_EQ(a.kind, e.kind);
        // Describing the new entry must give the very same text, which also checks the profile
        // name.
        ASSERT_EQ(DescribeEntry(a, again.profile), text);
        // The same moments: what the rules answer is all that counts for a repeating entry,
        // whose date the words leave to the day it is made.
        FILETIME from = kNow;
        // Up to four moments are followed, each search starting from the one just found. A one-off
        // entry has no second moment and ends the loop early.
        for (int i = 0; i < 4; ++i) {
            const FILETIME next = belltide::NextOccurrence(e, from);
            ASSERT_EQ(belltide::NextOccurrence(a, from), next) << FormatMoment(from);
            if (next == belltide::NoOccurrence) break;
            from = next;
        }
        ++described;
    }
    // Skipped rounds do not count, so this fails if too many of the 2000 draws never come and the
    // test checks little.
    EXPECT_GT(described, 1500);
}

TEST(ScheduleWords, TimeLeftCountsDownInWholeMinutes) {
    // The 30 seconds show that the minutes come from the time between and not from the clock's
    // minute digits: 08:01:29.999 is 59.999 seconds away and so less than 1 min, and 10:14:59 is 2
    // h 14 min 29 s away and loses its seconds. Parts that are zero are left out, as in "in 1 d 5
    // min", and a moment already past reads "now".
    const FILETIME now = At("2026-12-18 08:00:30.000");
    const struct {
        const char* later;
        const char* text;
    } cases[] = {
        {"2026-12-18 08:00:30.000", "now"},
        {"2026-12-18 08:00:00.000", "now"},
        {"2026-12-18 08:01:29.999", "in less than 1 min"},
        {"2026-12-18 08:01:30.000", "in 1 min"},
        {"2026-12-18 10:14:59.000", "in 2 h 14 min"},
        {"2026-12-18 10:00:30.000", "in 2 h"},
        {"2026-12-21 09:00:30.000", "in 3 d 1 h"},
        {"2026-12-19 08:05:30.000", "in 1 d 5 min"},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeLeft(now, At(c.later)), c.text) << c.later;
    EXPECT_STREQ(WeekdayName(now), "Fri");
}

}  // namespace
}  // namespace handset::cli
