/*
 * Turns typed words into the fields of a schedule entry and such fields back into words.
 * ParseEntryWords settles the kind first, since the kind fixes how many words must follow, then
 * reads the time, then the middle word by the kind's own rule, and last asks the engine whether
 * the rule ever comes. DescribeEntry goes the other way by way of DescribeRule. Both directions
 * use the same name tables and KindWord, so a spelling changed there changes in parsing and
 * printing together. Days count from Monday as bit 0 and months from January as bit 0. No state is
 * kept between calls.
 */
#include "handset/schedule_words.h"

#include <cstdio>
#include <cstdlib>

#include "common/occurrence.h"
#include "common/time_values.h"
#include "handset/cli_util.h"
#include "platform/kernel/clock.h"

namespace handset::cli {

namespace {

using belltide::EntryFields;

// The index here is the bit in a days mask, so Monday must stay first. WeekdayName keeps a table
// of its own that begins with Sunday; the two orders must not be mixed.
const char* const kDayNames[7] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
const char* const kLongDayNames[7] = {"monday", "tuesday",  "wednesday", "thursday",
                                      "friday", "saturday", "sunday"};
const char* const kMonthNames[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};
const char* const kLongMonthNames[12] = {"january",   "february", "march",    "april",
                                         "may",       "june",     "july",     "august",
                                         "september", "october",  "november", "december"};

constexpr int kMaxWorkdays = 23;     // a 31-day month that begins on a Monday..Wednesday
constexpr int kMaxWeekendDays = 10;  // a 31-day month that begins on a Friday or Saturday

// Folds ASCII letters only and leaves other bytes as they are, so the result does not depend on
// the locale.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// A whole decimal number in lo..hi.
bool ParseNumber(std::string_view text, int lo, int hi, int* value) {
    // The limit of four characters keeps n at 9999 or less, so the sum below cannot overflow.
    // Signs and blanks fail the digit test, while leading zeros pass: "09" is 9. On failure *value
    // is left untouched.
    if (text.empty() || text.size() > 4) return false;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < lo || n > hi) return false;
    *value = n;
    return true;
}

// 0..6 (Monday..Sunday) or -1.
int DayIndex(std::string_view name) {
    // Only a whole short or long name matches, so an empty name or "tues" gives -1. ParseNameList
    // relies on that to refuse empty items.
    const std::string lower = Lower(name);
    for (int i = 0; i < 7; ++i) {
        if (lower == kDayNames[i] || lower == kLongDayNames[i]) return i;
    }
    return -1;
}

int MonthIndex(std::string_view name) {
    const std::string lower = Lower(name);
    for (int i = 0; i < 12; ++i) {
        if (lower == kMonthNames[i] || lower == kLongMonthNames[i]) return i;
    }
    return -1;
}

// A comma list of names and ranges of names ("mon-fri", "fri-mon" wraps), each name an index
// below `count` by `index`; the bits of a mask.
bool ParseNameList(std::string_view text, int count, int (*index)(std::string_view),
                   uint32_t* mask) {
    uint32_t bits = 0;
    size_t start = 0;
    // The test is <= so that the empty item after a trailing comma is still looked at: for "mon,"
    // start becomes 4, the length of the text, the item is empty and its index is -1, so the list
    // is refused. Empty text fails in the same way on the first pass.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view item = text.substr(start, comma - start);
        const size_t dash = item.find('-');
        // The item is cut at its first dash only. "mon-wed-fri" therefore looks up "wed-fri" as
        // the last name and is refused, as is "mon-" with its empty end.
        const int first = index(item.substr(0, dash));
        const int last = dash == std::string_view::npos ? first : index(item.substr(dash + 1));
        if (first < 0 || last < 0) return false;
        // The end test comes after the bit is set, so a range of one name sets one bit, and the
        // step wraps at count. For "fri-mon" i runs 4, 5, 6, 0, which gives the mask 0x71. The
        // loop ends because last is below count.
        for (int i = first;; i = (i + 1) % count) {
            bits |= 1u << i;
            if (i == last) break;
        }
        start = comma + 1;
    }
    *mask = bits;
    return bits != 0;
}

// Runs of three or more in a row as ranges, the rest one by one.
std::string DescribeNameList(uint32_t mask, int count, const char* const* names) {
    // The scan goes from bit 0 upwards and does not wrap. The mask 0x71 of "fri-mon" comes back as
    // "mon,fri-sun", a different text that parses to the same mask. A run of two is written with a
    // comma: "sat,sun".
    std::string text;
    for (int i = 0; i < count;) {
        if (!((mask >> i) & 1u)) {
            ++i;
            continue;
        }
        int end = i;
        while (end + 1 < count && ((mask >> (end + 1)) & 1u)) ++end;
        if (!text.empty()) text += ",";
        if (end - i >= 2) {
            text += std::string(names[i]) + "-" + names[end];
        } else {
            text += names[i];
            if (end > i) text += std::string(",") + names[end];
        }
        i = end + 1;
    }
    return text;
}

// The minutes must have exactly two digits, the hour one or two: "7:15" is taken, "007:15" and
// "7:5" are not. Text with seconds is refused too, because more than two characters then follow
// the first colon.
bool ParseTimeOfDay(std::string_view text, Ticks* timeOfDay) {
    const size_t colon = text.find(':');
    int hour = 0, minute = 0;
    if (colon == std::string_view::npos || text.size() - colon - 1 != 2 ||
        !ParseNumber(text.substr(0, colon), 0, 23, &hour) || colon > 2 ||
        !ParseNumber(text.substr(colon + 1), 0, 59, &minute)) {
        return false;
    }
    *timeOfDay = std::chrono::hours(hour) + std::chrono::minutes(minute);
    return true;
}

// Seconds and milliseconds are shown only when they are not zero. A time that ParseTimeOfDay read
// has whole minutes and so takes the short form.
std::string TimeOfDayText(FILETIME moment) {
    SYSTEMTIME t{};
    FileTimeToSystemTime(moment, &t);
    char text[32];
    if (t.milliseconds != 0) {
        std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", t.hour, t.minute, t.second,
                      t.milliseconds);
    } else if (t.second != 0) {
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", t.hour, t.minute, t.second);
    } else {
        std::snprintf(text, sizeof text, "%02u:%02u", t.hour, t.minute);
    }
    return text;
}

// "YYYY-MM-DD" to a day number.
bool ParseDate(std::string_view text, int64_t* dayNumber) {
    int year = 0, month = 0, day = 0;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
        !ParseNumber(text.substr(0, 4), 1601, 9999, &year) ||
        !ParseNumber(text.substr(5, 2), 1, 12, &month) ||
        !ParseNumber(text.substr(8, 2), 1, 31, &day)) {
        return false;
    }
    // The range checks above let through days such as 30 February; the conversion to a FILETIME is
    // what refuses a day its month lacks. The lower bound of 1601 is the year in which FILETIME
    // begins counting.
    SYSTEMTIME t{};
    t.year = static_cast<uint16_t>(year), t.month = static_cast<uint16_t>(month);
    t.day = static_cast<uint16_t>(day);
    FILETIME moment;
    if (!SystemTimeToFileTime(t, &moment)) return false;
    *dayNumber = belltide::DayNumberOfMoment(moment);
    return true;
}

const char* const kDayRuleHelp =
    "want 1..31, last, last-N, 1st-mon .. 4th-sun, last-fri, workday-N, last-workday, "
    "weekend-N or last-weekend";

// The monthly rule of DAY into the entry's monthly fields.
bool ParseMonthlyDay(std::string_view text, EntryFields* e, std::string* error) {
    // In a by-day rule monthDay is the day itself when positive, 0 for the last day and -N for N
    // days before the last, so "last-30" is -30, the 1st of a 31-day month. For workdays and
    // weekend days a positive N is the Nth one and -1 the last. The fields may be partly changed
    // when this returns false, so the caller must drop them.
    const std::string word = Lower(text);
    int n = 0;
    e->monthlyType = belltide::MONTHLY_BYDAY;
    e->weekIndex = 0;
    e->weekday = 0;
    if (ParseNumber(word, 1, 31, &n)) {
        e->monthDay = n;
        return true;
    }
    if (word == "last") {
        e->monthDay = 0;
        return true;
    }
    const size_t dash = word.find('-');
    const std::string head = word.substr(0, dash),
                      tail = dash == std::string::npos ? std::string() : word.substr(dash + 1);
    if (dash != std::string::npos) {
        // "last-" can begin a count back from the end, a weekday or a workday rule. The number is
        // tried first; "last-3" ends here, while "last-fri" and "last-workday" fall through to the
        // tests below.
        if (head == "last" && ParseNumber(tail, 1, 30, &n)) {
            e->monthDay = -n;
            return true;
        }
        const int ordinal = head == "1st" || head == "first"    ? 0
                            : head == "2nd" || head == "second" ? 1
                            : head == "3rd" || head == "third"  ? 2
                            : head == "4th" || head == "fourth" ? 3
                            : head == "last"                    ? belltide::kLastWeek
                                                                : -1;
        const int day = DayIndex(tail);
        if (ordinal >= 0 && day >= 0) {
            e->monthlyType = belltide::MONTHLY_BYWEEKDAY;
            e->weekIndex = ordinal;
            e->weekday = 1u << day;
            return true;
        }
        const bool workday = head == "workday" || tail == "workday";
        const bool weekend = head == "weekend" || tail == "weekend";
        if (workday || weekend) {
            e->monthlyType = workday ? belltide::MONTHLY_BYWORKDAYS : belltide::MONTHLY_BYWEEKENDS;
            // The limit tells a count that no month can reach from one that is merely missing in
            // some months: "workday-24" is refused here, but "workday-23" passes although many
            // months have fewer.
            const int most = workday ? kMaxWorkdays : kMaxWeekendDays;
            if (head == "last") {
                e->monthDay = -1;
                return true;
            }
            if (ParseNumber(tail, 1, most, &n)) {
                e->monthDay = n;
                return true;
            }
            *error = "'" + std::string(text) + "': no month has that many " +
                     (workday ? "workdays (at most 23)" : "weekend days (at most 10)");
            return false;
        }
    }
    *error = "'" + std::string(text) + "' is no day of the month (" + kDayRuleHelp + ")";
    return false;
}

// Undoes the encoding of ParseMonthlyDay, but must also cope with stored values that the parser
// never makes, so each case has a text for values out of range.
std::string DescribeMonthlyDay(const EntryFields& e) {
    switch (e.monthlyType) {
        case belltide::MONTHLY_BYDAY:
            if (e.monthDay >= 1) return std::to_string(e.monthDay);
            // The value is widened before the sign is turned, so even the lowest int can be
            // negated without overflow.
            return e.monthDay == 0 ? "last" : "last-" + std::to_string(-int64_t(e.monthDay));
        case belltide::MONTHLY_BYWEEKDAY: {
            static const char* const kOrdinals[4] = {"1st", "2nd", "3rd", "4th"};
            const char* ordinal =
                e.weekIndex >= 0 && e.weekIndex <= 3 ? kOrdinals[e.weekIndex] : "last";
            // Adding 6 modulo 7 turns a number that starts the week on Sunday into an index of the
            // Monday-first table: 0 becomes 6, "sun", and 1 becomes 0, "mon".
            return std::string(ordinal) + "-" +
                   kDayNames[(belltide::WeekdayOfBit(e.weekday) + 6) % 7];
        }
        case belltide::MONTHLY_BYWORKDAYS:
        case belltide::MONTHLY_BYWEEKENDS: {
            const char* what =
                e.monthlyType == belltide::MONTHLY_BYWORKDAYS ? "workday" : "weekend";
            // -1 has to be tested first, because the next line writes every other value below 1 as
            // the first workday or weekend day.
            if (e.monthDay == -1) return std::string("last-") + what;
            return std::string(what) + "-" + std::to_string(e.monthDay <= 1 ? 1 : e.monthDay);
        }
        default:
            return "rule-" + std::to_string(e.monthlyType);
    }
}

// What each kind takes after its name.
const char* KindUsage(uint32_t kind) {
    switch (kind) {
        case belltide::OCCURS_WEEKLY:
            return "weekly DAYS HH:MM PROFILE (e.g. weekly mon-fri 09:00 Meeting)";
        case belltide::OCCURS_ONCE:
            return "once YYYY-MM-DD HH:MM PROFILE (e.g. once 2026-12-24 18:00 Silent)";
        case belltide::OCCURS_NEXT24H:
            return "next24h HH:MM PROFILE (e.g. next24h 07:15 Loud)";
        case belltide::OCCURS_MONTHLY:
            return "monthly DAY HH:MM PROFILE (e.g. monthly last-fri 16:00 Normal)";
        // KindOfWord yields only the five known kinds, so what reaches this case from
        // ParseEntryWords is yearly.
        default:
            return "yearly MM-DD HH:MM PROFILE (e.g. yearly 12-24 18:00 Silent)";
    }
}

bool KindOfWord(std::string_view word, uint32_t* kind) {
    const std::string lower = Lower(word);
    // Matches against KindWord instead of a list of its own. A new kind needs its word there and a
    // place in this list, or it can be printed but not typed.
    for (uint32_t k : {belltide::OCCURS_WEEKLY, belltide::OCCURS_ONCE, belltide::OCCURS_NEXT24H,
                       belltide::OCCURS_MONTHLY, belltide::OCCURS_YEARLY}) {
        if (lower == KindWord(k)) {
            *kind = k;
            return true;
        }
    }
    return false;
}

// The first coming of month-day at the time of day after now: this year or a later one (29
// February waits for a leap year).
bool NextYearlyDate(FILETIME now, int month, int day, Ticks timeOfDay, FILETIME* moment) {
    SYSTEMTIME today{};
    FileTimeToSystemTime(now, &today);
    // Eight years ahead is enough because leap years can lie that far apart: after 29 February
    // 2096 the next one is in 2104. A date that fails the conversion skips its year, so 30
    // February runs through the whole loop and gives false. The comparison is strict, so a moment
    // equal to now moves on to a later year.
    for (int year = today.year; year <= today.year + 8; ++year) {
        SYSTEMTIME t{};
        t.year = static_cast<uint16_t>(year), t.month = static_cast<uint16_t>(month);
        t.day = static_cast<uint16_t>(day);
        FILETIME date;
        if (!SystemTimeToFileTime(t, &date)) continue;
        const FILETIME candidate = belltide::Later(date, timeOfDay);
        if (now < candidate) {
            *moment = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

// The null for an unknown kind is part of the contract: DescribeRule tests for it before it builds
// a string from the result.
const char* KindWord(uint32_t kind) {
    switch (kind) {
        case belltide::OCCURS_WEEKLY:
            return "weekly";
        case belltide::OCCURS_ONCE:
            return "once";
        case belltide::OCCURS_NEXT24H:
            return "next24h";
        case belltide::OCCURS_MONTHLY:
            return "monthly";
        case belltide::OCCURS_YEARLY:
            return "yearly";
        default:
            return nullptr;
    }
}

// The group words count only as the whole text. "weekdays,sat" goes to ParseNameList, where
// "weekdays" is no day name, and is refused. 0x1F is bits 0 to 4, Monday to Friday, and 0x60 is
// bits 5 and 6, Saturday and Sunday.
bool ParseDays(std::string_view text, uint32_t* mask, std::string* error) {
    const std::string lower = Lower(text);
    if (lower == "daily" || lower == "every-day") {
        *mask = belltide::kEveryDay;
        return true;
    }
    if (lower == "weekdays") {
        *mask = 0x1F;
        return true;
    }
    if (lower == "weekends") {
        *mask = 0x60;
        return true;
    }
    if (ParseNameList(lower, 7, DayIndex, mask)) return true;
    *error = "'" + std::string(text) +
             "' names no days (want mon,tue,wed,thu,fri,sat,sun, ranges such as mon-fri, or "
             "daily, weekdays, weekends)";
    return false;
}

bool ParseMonths(std::string_view text, uint32_t* mask, std::string* error) {
    const std::string lower = Lower(text);
    if (lower == "all") {
        *mask = belltide::kEveryMonth;
        return true;
    }
    if (ParseNameList(lower, 12, MonthIndex, mask)) return true;
    *error = "'" + std::string(text) +
             "' names no months (want jan,feb,...,dec, ranges such as mar-may, or all)";
    return false;
}

// Bits beyond the seven days are dropped first, so a stray one cannot hide that every day is set.
// "none" is only for showing: ParseDays does not take it back.
std::string DescribeDays(uint32_t daysOfWeek) {
    const uint32_t mask = daysOfWeek & belltide::kEveryDay;
    if (mask == belltide::kEveryDay) return "daily";
    if (mask == 0) return "none";
    return DescribeNameList(mask, 7, kDayNames);
}

std::string DescribeMonths(uint32_t months) {
    const uint32_t mask = months & belltide::kEveryMonth;
    if (mask == belltide::kEveryMonth) return "all";
    if (mask == 0) return "none";
    return DescribeNameList(mask, 12, kMonthNames);
}

// *entry may be used only after true: an empty profile name is found after the fields have been
// copied into it.
bool ParseEntryWords(const std::vector<std::string>& words, const std::string* months, FILETIME now,
                     EntryWords* entry, std::string* error) {
    if (words.empty()) {
        *error = "which kind of entry? (weekly, once, next24h, monthly or yearly)";
        return false;
    }
    uint32_t kind = 0;
    if (!KindOfWord(words[0], &kind)) {
        *error = "'" + words[0] +
                 "' is no kind of entry (want weekly, once, next24h, monthly or "
                 "yearly)";
        return false;
    }
    // The count is checked before any word is indexed, so words[1] and the time, always second
    // from the end, are sure to exist below. A profile name with blanks that was not quoted
    // arrives as several words and shows up as too many.
    const size_t wanted = kind == belltide::OCCURS_NEXT24H ? 3 : 4;
    if (words.size() != wanted) {
        *error = std::string(words.size() < wanted ? "too few" : "too many") +
                 " words: " + KindUsage(kind) + "; quote a profile name that has blanks";
        return false;
    }
    if (months != nullptr && kind != belltide::OCCURS_MONTHLY) {
        *error = "--months is for monthly entries";
        return false;
    }
    EntryFields e;
    e.kind = kind;
    e.daysOfWeek = 0;  // as the editor leaves it for every kind but weekly
    const std::string& timeWord = words[wanted - 2];
    Ticks timeOfDay{};
    if (!ParseTimeOfDay(timeWord, &timeOfDay)) {
        *error = "'" + timeWord + "' is no time of day (want HH:MM, 00:00 to 23:59)";
        return false;
    }
    const FILETIME today = belltide::StartOfDay(now);
    // Weekly and monthly entries keep this moment of today, even if the time has already passed.
    // The once and yearly cases replace it, and next24h may push it on by a day.
    e.dateTime = belltide::Later(today, timeOfDay);
    switch (kind) {
        case belltide::OCCURS_WEEKLY:
            if (!ParseDays(words[1], &e.daysOfWeek, error)) return false;
            break;
        case belltide::OCCURS_ONCE: {
            int64_t day = 0;
            if (!ParseDate(words[1], &day)) {
                *error = "'" + words[1] + "' is no date (want YYYY-MM-DD, a day that exists)";
                return false;
            }
            e.dateTime = belltide::MomentAt(day, timeOfDay);
            break;
        }
        case belltide::OCCURS_NEXT24H: {
            // As the editor: a time of day not later than this minute means that time tomorrow.
            const FILETIME thisMinute{now.ticks - now.ticks % kTicksPerMinute};
            // At 07:15:40, "next24h 07:15" compares 07:15:00 with itself and moves to tomorrow,
            // while "next24h 07:16" stays today, 20 seconds away.
            if (!(thisMinute < e.dateTime))
                e.dateTime = belltide::Later(e.dateTime, belltide::Days(1));
            break;
        }
        case belltide::OCCURS_MONTHLY:
            if (!ParseMonthlyDay(words[1], &e, error)) return false;
            if (months != nullptr && !ParseMonths(*months, &e.months, error)) return false;
            break;
        case belltide::OCCURS_YEARLY: {
            const std::string& date = words[1];
            int month = 0, day = 0;
            if (date.size() != 5 || date[2] != '-' ||
                !ParseNumber(date.substr(0, 2), 1, 12, &month) ||
                !ParseNumber(date.substr(3, 2), 1, 31, &day)) {
                *error = "'" + date + "' is no day of the year (want MM-DD, e.g. 12-24)";
                return false;
            }
            if (!NextYearlyDate(now, month, day, timeOfDay, &e.dateTime)) {
                *error = "'" + date + "' comes in no year";
                return false;
            }
            break;
        }
        default:
            break;
    }
    // A monthly rule can be well formed and still match no day of the months chosen, which shows
    // only when the engine looks for its next moment. Single entries are exempt, so a date in the
    // past is accepted here.
    if (kind != belltide::OCCURS_ONCE &&
        belltide::NextOccurrence(e, now) == belltide::NoOccurrence) {
        *error = "'" + DescribeRule(e) + "' never comes: no chosen month has that day";
        return false;
    }
    entry->fields = e;
    entry->profile = words.back();
    if (entry->profile.empty()) {
        *error = "the profile name is empty";
        return false;
    }
    return true;
}

// Leaves out a monthly entry's months; DescribeEntry adds them. Once the unknown kinds have
// returned, only yearly is left for the default case.
std::string DescribeRule(const EntryFields& e) {
    const char* kind = KindWord(e.kind);
    if (kind == nullptr) return "kind-" + std::to_string(e.kind);
    std::string text = kind;
    const std::string time = TimeOfDayText(e.dateTime);
    SYSTEMTIME t{};
    FileTimeToSystemTime(e.dateTime, &t);
    char date[32];
    switch (e.kind) {
        case belltide::OCCURS_WEEKLY:
            return text + " " + DescribeDays(e.daysOfWeek) + " " + time;
        case belltide::OCCURS_ONCE:
            std::snprintf(date, sizeof date, "%04u-%02u-%02u", t.year, t.month, t.day);
            return text + " " + date + " " + time;
        case belltide::OCCURS_NEXT24H:
            return text + " " + time;
        case belltide::OCCURS_MONTHLY:
            return text + " " + DescribeMonthlyDay(e) + " " + time;
        default:
            std::snprintf(date, sizeof date, "%02u-%02u", t.month, t.day);
            return text + " " + date + " " + time;
    }
}

std::string DescribeEntry(const EntryFields& e, const std::string& profile) {
    std::string quoted = profile;
    // An empty name is quoted as well, since a shell would otherwise drop the word and the count
    // in ParseEntryWords would be short. Inside single quotes a quote cannot be escaped, so it
    // closes the text, adds an escaped quote and opens it again: Don't becomes 'Don'\''t'.
    if (profile.empty() || profile.find_first_of(" \t'\"\\") != std::string::npos) {
        quoted = "'";
        for (char c : profile) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        quoted += "'";
    }
    std::string text = DescribeRule(e) + " " + quoted;
    if (e.kind == belltide::OCCURS_MONTHLY &&
        (e.months & belltide::kEveryMonth) != belltide::kEveryMonth) {
        text += " --months " + DescribeMonths(e.months);
    }
    return text;
}

const char* WeekdayName(FILETIME moment) {
    // Follows SYSTEMTIME, where dayOfWeek 0 is Sunday, and not the Monday-first order of the
    // masks.
    static const char* const kNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    SYSTEMTIME t{};
    if (!FileTimeToSystemTime(moment, &t)) return "---";
    return kNames[t.dayOfWeek % 7];
}

std::string TimeLeft(FILETIME now, FILETIME later) {
    // Counted on the handset's UTC: a day that a transition shortens is shorter.
    ClockSettings settings;
    ReadClockSettings(&settings);
    const ZoneRef zone = ZoneOf(settings);
    FILETIME nowUtc = now, laterUtc = later;
    ZoneLocalToUtc(zone, now, &nowUtc);
    ZoneLocalToUtc(zone, later, &laterUtc);
    // This must come before the subtraction, because a negative difference would turn into a huge
    // count in the unsigned minutes.
    if (!(nowUtc < laterUtc)) return "now";
    const uint64_t minutes = (laterUtc.ticks - nowUtc.ticks) / kTicksPerMinute;
    if (minutes == 0) return "in less than 1 min";
    // Whole minutes are counted, with the rest cut off: 90 seconds give "in 1 min". Parts that are
    // zero are left out, so 4560 minutes give 3 days, 4 hours and 0 minutes, written "in 3 d 4 h".
    // As zero minutes returned above, at least one part follows "in".
    const uint64_t days = minutes / (24 * 60), hours = minutes / 60 % 24, rest = minutes % 60;
    std::string text = "in";
    if (days) text += " " + std::to_string(days) + " d";
    if (hours) text += " " + std::to_string(hours) + " h";
    if (rest) text += " " + std::to_string(rest) + " min";
    return text;
}

}  // namespace handset::cli
