// The words in which the handset command writes a schedule entry and reads one back:
//
//   weekly DAYS HH:MM PROFILE          DAYS: mon,wed,fri  mon-fri  daily  weekdays  weekends
//   once YYYY-MM-DD HH:MM PROFILE
//   next24h HH:MM PROFILE              the next time the clock shows HH:MM (within 24 hours)
//   monthly DAY HH:MM PROFILE          DAY: 1..31  last  last-1..last-30  1st-mon..4th-sun
//                                      last-sun  workday-N  last-workday  weekend-N
//                                      last-weekend; the months with --months jan,apr  mar-may
//   yearly MM-DD HH:MM PROFILE
//
// Names are taken in any letter case; a parsed entry is described back in the same words, so
// what the command prints can be typed again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/storage_item.h"
#include "platform/kernel/types.h"

namespace handset::cli {

struct EntryWords {
    belltide::EntryFields fields;  // kind, dateTime and the kind's own fields
    std::string profile;           // as typed; the caller resolves it
};

// The words after "add" (or after "set ID"): the kind first, the profile last. `months` is the
// text of --months (null when not given; only monthly entries take it). `now` is the handset's
// local now: a weekly or monthly entry is dated today, next24h counts from it, and a yearly
// entry is dated its next coming. False with *error naming the word that is wrong.
bool ParseEntryWords(const std::vector<std::string>& words, const std::string* months, FILETIME now,
                     EntryWords* entry, std::string* error);

// "weekly", "once", "next24h", "monthly", "yearly"; null for a kind Belltide does not know.
const char* KindWord(uint32_t kind);

// The entry's rule in the words above, without the profile and the months
// ("weekly mon-fri 09:00").
std::string DescribeRule(const belltide::EntryFields& fields);
// The whole entry as it would be typed: the rule, the profile (quoted for a shell when it has
// blanks or quotes) and a monthly entry's --months unless it is every month.
std::string DescribeEntry(const belltide::EntryFields& fields, const std::string& profile);
// The mask as ParseDays takes it back: "daily", "mon-fri", "mon,wed,sat".
std::string DescribeDays(uint32_t daysOfWeek);
std::string DescribeMonths(uint32_t months);

// Lists of days and of months; false with *error for a name that is none.
bool ParseDays(std::string_view text, uint32_t* mask, std::string* error);
bool ParseMonths(std::string_view text, uint32_t* mask, std::string* error);

// "Fri", "Mon": the day of week of a moment, in English.
const char* WeekdayName(FILETIME moment);
// The time from now to a later local moment for people, as the handset's zone counts it (a
// spring-forward night is an hour shorter): "in 2 h 14 min", "in 3 d 4 h", "in less than 1
// min"; "now" when it is not later.
std::string TimeLeft(FILETIME now, FILETIME later);

}  // namespace handset::cli
