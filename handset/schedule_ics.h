// A schedule as an iCalendar (RFC 5545) calendar and back, through libical.
//
// Out: one VEVENT per entry, its moment as a floating local time (the schedule's own wall
// clock), its profile as SUMMARY, an RRULE for the repeating kinds, STATUS:CANCELLED for an
// entry that is switched off, and X-BELLTIDE-KIND:NEXT24H for a next-24-hours entry (which
// is otherwise a single event). A repeating event's DTSTART is an instance of its rule at or
// before the first moment the entry has after now, so a calendar's expansion from DTSTART
// shows every moment the entry has from now on.
//
// In: what a schedule entry can hold is taken (single events; DAILY and WEEKLY with BYDAY;
// MONTHLY with one BYMONTHDAY, one BYDAY with a position, or weekdays or weekend days with one
// BYSETPOS, each with BYMONTH; YEARLY on one day), with SUMMARY naming a profile of the
// handset. Every other event is listed with the reason it cannot be.
#pragma once

#include <string>
#include <vector>

#include "common/engine_list.h"
#include "handset/schedule_words.h"

namespace handset::cli {

// The calendar of the entries, as of local now. Entries the calendar cannot hold (a rule that
// never comes, a kind or monthly rule Belltide does not know, a moment with milliseconds) are
// named in *leftOut, one text each.
std::string CalendarOf(const belltide::EngineList& list, const std::string& client, FILETIME now,
                       std::vector<std::string>* leftOut);

struct CalendarEntry {
    belltide::EntryFields fields;  // the rule, and enabled
    std::string profile;           // the key name of the handset's profile
    std::string event;             // how the event is named in messages
};

// The entries a calendar's events make, in calendar order, with a text for each event that
// makes none. False with *error when the text does not parse as one calendar; nothing is
// made then.
bool EntriesOfCalendar(const std::string& text, FILETIME now, std::vector<CalendarEntry>* entries,
                       std::vector<std::string>* leftOut, std::string* error);

// "handset schedule FILE import CALENDAR.ics": adds every entry the calendar makes in one
// save, then re-arms; the exit status.
int RunScheduleImport(const std::string& file, const std::string& calendarPath, bool json,
                      FILETIME now);

}  // namespace handset::cli
