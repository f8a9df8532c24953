// When an entry fires: the next moment after a reference moment, whether it fires exactly at
// a moment, and whether a one-time entry is past.
//
// Monthly and yearly entries answer the true next moment: the earliest moment strictly after
// R at which FiresAt holds, looking as many years ahead as it takes. A rule that can never fire
// (30 February, a 24th workday, an 11th weekend day) is recognised up front and answers
// NoOccurrence without a search. The yearly rule takes its year from R.
#pragma once

#include <cstdint>

#include "common/storage_item.h"
#include "common/time_values.h"
#include "platform/kernel/clocks.h"

namespace belltide {

// Earliest moment strictly after R at which the entry fires by its kind, or NoOccurrence.
// Whether the entry is on, and its snooze time, are the search's business, not this one's.
FILETIME NextOccurrence(const EntryFields& entry, FILETIME r);

// Whether the entry's kind fires exactly at T (whole 64-bit comparison).
bool FiresAt(const EntryFields& entry, FILETIME t);

// A one-time entry (once, next 24 hours) whose moment is strictly before now; never any other
// kind. The first reads `clock` for now.
bool IsOutdated(const EntryFields& entry,
                const handset::WallClock& clock = handset::HandsetWallClock());
bool IsOutdatedAt(const EntryFields& entry, FILETIME now);

// Monthly day rules on a record holding year and month (1..12); they answer a day of month,
// or 0 when the month has none.
// The (weekIndex + 1)-th given weekday for weekIndex 0..3, else the last one. A weekday that
// is not a single Monday-to-Saturday bit means Sunday.
int DayByWeekday(const SYSTEMTIME& calendar, int32_t weekIndex, uint32_t weekday);
// The n-th workday (Mon-Fri; MONTHLY_BYWORKDAYS) or weekend day (MONTHLY_BYWEEKENDS); n = -1
// the last, any other n of 1 or less the first, 0 when the month has fewer than n.
int DayByWorkOrWeekendDay(const SYSTEMTIME& calendar, uint16_t monthlyType, int32_t n);

}  // namespace belltide
