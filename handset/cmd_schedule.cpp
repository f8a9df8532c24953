// handset schedule: reads a schedule file with the engine's reader and shows each entry with
// its next occurrence, then the nearest moment and the entries the engine would collect.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/client_paths.h"
#include "common/engine_list.h"
#include "common/nearest_event.h"
#include "common/occurrence.h"
#include "handset/cli_util.h"
#include "handset/json_writer.h"
#include "handset/schedule_armed.h"
#include "handset/schedule_edit.h"
#include "handset/schedule_ics.h"
#include "handset/schedule_words.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/kernel/types.h"
#include "platform/kernel/utf16.h"
#include "platform/registry/registry.h"

namespace handset::cli {

namespace {

// Shows a schedule file in one of several views or hands a change of it to the edit and import
// code. RunSchedule picks the path by the number of positional words: two or more mean a change,
// none with --upcoming means the installed clients' schedules, and one means a view of that file.
// A view loads the file into an EngineList, searches it and prints text, JSON or a calendar. Two
// moments travel in ScheduleQuery: now is what the output is measured from, and reference, later
// by the engine's lead, is where searches start. PrepareHandset has to come before the handset's
// clock is read.
constexpr const char* kName = "schedule";

void PrintHelp() {
    // The text is itself the printf format, so a percent sign added to it has to be doubled.
    std::printf(
        "usage: handset schedule FILE [--at \"YYYY-MM-DD HH:MM[:SS[.mmm]]\"] [--json]\n"
        "                             [--armed | --upcoming N | --ics]\n"
        "       handset schedule --upcoming N [--at ...] [--json]\n"
        "       handset schedule FILE add ENTRY [--months LIST] [--off] [--json]\n"
        "       handset schedule FILE set ID ENTRY [--months LIST] [--json]\n"
        "       handset schedule FILE remove|on|off ID [--json]\n"
        "       handset schedule FILE import CALENDAR.ics [--json]\n\n"
        "Reads the schedule FILE (a device path such as '\\Program Files\\Belltide\\storage.dat',\n"
        "or a host path) as the engine reads it and prints every entry: id, kind, date and\n"
        "time, days, on/off, monthly fields, the profile it switches to, and the next moment\n"
        "it fires after the --at moment (default: the handset's clock now). Then the next\n"
        "switch: the first moment any entry fires, and the entries that switch at it, in the\n"
        "order they are applied. Reading never changes the file.\n"
        "--armed shows instead what the engine armed for the schedule's folder: the moment\n"
        "of the next switch and its profiles, the notifications and the event file behind\n"
        "it. The file must exist.\n"
        "--upcoming N lists instead the next N switches of the whole schedule, as the engine\n"
        "would arm them one after another: each moment with its weekday, its UTC offset under\n"
        "the handset's zone, the time left (\"in 2 h 14 min\") and the entries that switch at\n"
        "it (at most 32). Without FILE, the switches of every installed client's schedule,\n"
        "each with its client.\n"
        "--ics writes the schedule as an iCalendar (RFC 5545) calendar instead: one VEVENT\n"
        "an entry, its RRULE for the repeating kinds, STATUS:CANCELLED for one switched off.\n"
        "--json prints one object (the fields of each view are listed in docs/cli.md).\n\n"
        "add, set, remove, on and off change FILE on the handset as Belltide does: the next\n"
        "id, the entry at the end, the file replaced whole (a file read only in part is first\n"
        "kept as FILE.bak), then the engine beside it re-arms. A running Belltide reads the\n"
        "change and shows it; while its editor is open the change waits, then is refused.\n"
        "ENTRY is one of:\n"
        "  weekly DAYS HH:MM PROFILE     DAYS: mon,wed,fri  mon-fri  daily  weekdays  weekends\n"
        "  once YYYY-MM-DD HH:MM PROFILE\n"
        "  next24h HH:MM PROFILE         the next time the clock shows HH:MM, within 24 hours\n"
        "  monthly DAY HH:MM PROFILE [--months jan,apr|mar-may]\n"
        "      DAY: 1..31  last  last-1..last-30 (days before the last)  1st-mon..4th-sun\n"
        "           last-fri (the last such weekday)  workday-N (1..23)  last-workday\n"
        "           weekend-N (1..10)  last-weekend\n"
        "  yearly MM-DD HH:MM PROFILE\n"
        "PROFILE is a profile the handset offers (its name or the name Belltide shows; quote\n"
        "names with blanks), e.g. 'add weekly mon-fri 09:00 Meeting'. set ID replaces an\n"
        "entry's rule and profile and keeps its id, place and on/off; --off adds it off.\n"
        "--at sets now (the date of a weekly or monthly entry, the start of next24h). --json\n"
        "prints the entry made. Bad input (an unknown profile, day, time, kind or id, a file\n"
        "that cannot be read) is refused with exit status 2 and the file untouched.\n"
        "import adds every event of CALENDAR.ics that an entry can hold and names each one it\n"
        "cannot, with why (exit status 1 when there was one); a calendar that does not parse\n"
        "adds nothing (exit status 2).\n");
}

std::string Moment(FILETIME moment) {
    return moment == belltide::NoOccurrence ? "none" : FormatMoment(moment);
}

const char* KindName(uint32_t kind) {
    // KindWord gives null for a kind it has no word for; the fallback keeps a null pointer out of
    // printf and the JSON writer.
    const char* word = KindWord(kind);
    return word ? word : "unknown";
}

const char* MonthlyTypeName(uint16_t type) {
    switch (type) {
        case belltide::MONTHLY_BYDAY:
            return "byday";
        case belltide::MONTHLY_BYWEEKDAY:
            return "byweekday";
        case belltide::MONTHLY_BYWORKDAYS:
            return "byworkdays";
        case belltide::MONTHLY_BYWEEKENDS:
            return "byweekends";
        default:
            return "unknown";
    }
}

const char* LoadName(belltide::LoadOutcome outcome) {
    switch (outcome) {
        case belltide::LoadOutcome::Missing:
            return "missing";
        case belltide::LoadOutcome::Unreadable:
            return "unreadable";
        case belltide::LoadOutcome::BadHeader:
            return "bad_header";
        case belltide::LoadOutcome::Complete:
            return "complete";
        case belltide::LoadOutcome::Partial:
            return "partial";
    }
    // The switch has no default, so a compiler can warn when an outcome is added without a name.
    // This line serves a value outside the enumeration.
    return "unknown";
}

// Bit 0 is Monday and bit 6 Sunday; higher bits are ignored. A day that is not set prints as two
// dashes, so the column keeps its width of 14: 0x1F has bits 0 to 4 set and gives MoTuWeThFr----.
std::string DaysText(uint32_t days) {
    static const char* const kDays[7] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
    std::string text;
    for (int i = 0; i < 7; ++i) text += (days >> i) & 1u ? kDays[i] : "--";
    return text;
}

// The profile name when the payload is whole UTF-16 text, else empty with *isText false.
std::string ProfileName(const belltide::EngineItem& entry, bool* isText) {
    std::u16string text;
    *isText = !entry.payload.empty() && entry.PayloadText(&text);
    return *isText ? Utf16ToUtf8(text) : std::string();
}

// A leading backslash marks a device path, which the list loads itself under the name it was built
// with. Another path is read from the host into memory, up to kMaxScheduleBytes, and parsed from
// there. The outcome alone does not tell all causes apart, so callers that need the cause clear
// the last error before the call and look at it afterwards.
bool LoadSchedule(const std::string& file, belltide::EngineList* list,
                  belltide::LoadOutcome* outcome) {
    if (!file.empty() && file[0] == '\\') {
        return list->Load(outcome);
    }
    std::string bytes;
    // A file over the size limit becomes BadHeader and any other failed read Missing, even when
    // the file exists but may not be opened. CannotOpen finds the actual reason in the last error.
    if (!ReadHostFile(file, &bytes, belltide::kMaxScheduleBytes)) {
        *outcome = GetLastError() == kErrorFileTooLarge ? belltide::LoadOutcome::BadHeader
                                                        : belltide::LoadOutcome::Missing;
        return false;
    }
    // Running out of memory while parsing is turned into an error code, so callers have one way to
    // learn of a failed load. The read above lies outside this block.
    try {
        belltide::MemorySource source(bytes);
        return list->LoadFrom(source, outcome);
    } catch (const std::bad_alloc&) {
        SetLastError(kErrorNotEnoughMemory);
        *outcome = belltide::LoadOutcome::BadHeader;
        return false;
    }
}

bool ScheduleFileExists(const std::string& file) {
    // The same backslash rule as in LoadSchedule, so both look at the same file. A folder of that
    // name does not count as a schedule on either side.
    if (!file.empty() && file[0] == '\\') {
        FileAttributes attributes;
        return GetFileAttributes(file, &attributes) && !attributes.isFolder;
    }
    struct stat st;
    return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// When no entry fires again, nearest stays NoOccurrence and collected stays empty; the printers
// rely on the two going together.
struct Findings {
    FILETIME nearest = belltide::NoOccurrence;
    std::vector<belltide::EngineItem> collected;  // what switches at `nearest`, in order
};

// Works in two passes: the first finds the earliest moment after r and an entry that fires at it,
// the second gathers the entries that share that moment.
Findings Search(const belltide::EngineList& list, FILETIME r) {
    Findings found;
    belltide::EngineItem nearest;
    found.nearest = belltide::FindNearestIn(list, r, &nearest);
    if (found.nearest == belltide::NoOccurrence) return found;
    // Static storage keeps the array of entries off the stack. The next call overwrites it, so the
    // result is copied out below, and two threads must not run this function at once.
    static belltide::EngineItem slots[belltide::kCollectSlots];
    size_t count = 0;
    belltide::CollectEqualIn(list, found.nearest, nearest, slots, &count);
    found.collected.assign(slots, slots + count);
    return found;
}

// A moment of the schedule, null where the engine finds none.
void MomentJson(FILETIME moment, JsonWriter* out) {
    if (moment == belltide::NoOccurrence) {
        out->Null();
    } else {
        out->Moment(moment);
    }
}

// Null stands both for an empty payload and for one that is not whole UTF-16 text. In an entry's
// object payload_length tells the two apart: it is 0 for the empty one.
void ProfileJson(const belltide::EngineItem& entry, JsonWriter* out) {
    bool isText = false;
    const std::string profile = ProfileName(entry, &isText);
    if (isText) {
        out->String(profile);
    } else {
        out->Null();
    }
}

void PrintEntryJson(const belltide::EngineItem& e, const ScheduleQuery& query, JsonWriter* out) {
    out->BeginObject();
    out->Key("id").Unsigned(e.id);
    out->Key("kind").String(KindName(e.kind));
    out->Key("kind_value").Unsigned(e.kind);
    out->Key("date_time");
    MomentJson(e.dateTime, out);
    out->Key("days_of_week").Unsigned(e.daysOfWeek);
    out->Key("enabled").Bool(e.enabled);
    // A snooze moment of zero is an entry never snoozed.
    out->Key("snooze_time");
    MomentJson(e.snoozeTime.ticks == 0 ? belltide::NoOccurrence : e.snoozeTime, out);
    out->Key("snooze_counter").Unsigned(e.snoozeCounter);
    // These keys appear for monthly entries alone, so a reader of the JSON has to expect them to
    // be absent.
    if (e.IsMonthly()) {
        out->Key("months").Unsigned(e.months);
        out->Key("monthly_type").String(MonthlyTypeName(e.monthlyType));
        out->Key("month_day").Integer(e.monthDay);
        out->Key("week_index").Integer(e.weekIndex);
        out->Key("weekday").Unsigned(e.weekday);
    }
    out->Key("payload_length").Unsigned(e.payload.size());
    out->Key("profile");
    ProfileJson(e, out);
    // Outdated is judged at the moment shown as now, while the next occurrence is searched from
    // the reference, which lies the engine's lead later. Swapping the two would make this view
    // differ from the switch search.
    out->Key("outdated").Bool(belltide::IsOutdatedAt(e, query.now));
    out->Key("next");
    MomentJson(belltide::NextOccurrence(e, query.reference), out);
    out->End();
}

// One switch: its moment and the entries applied at it, in order.
void SwitchJson(FILETIME at, const std::vector<belltide::EngineItem>& entries, JsonWriter* out,
                const std::string* client = nullptr) {
    out->BeginObject().Key("at");
    MomentJson(at, out);
    // The key is written only when a client is passed, so the view of a single schedule has no
    // client field.
    if (client != nullptr) out->Key("client").String(*client);
    out->Key("entries").BeginArray();
    for (const belltide::EngineItem& entry : entries) {
        out->BeginObject().Key("id").Unsigned(entry.id).Key("profile");
        ProfileJson(entry, out);
        out->End();
    }
    // The first End closes the entries array, the second the switch's object.
    out->End().End();
}

void PrintJson(const belltide::EngineList& list, belltide::LoadOutcome outcome,
               const Findings& found, const ScheduleQuery& query) {
    JsonWriter out;
    out.BeginObject();
    out.Key("from").Moment(query.now);
    out.Key("load").String(LoadName(outcome));
    out.Key("entries").BeginArray();
    for (const belltide::EngineItem& entry : list.entries()) PrintEntryJson(entry, query, &out);
    // The entries array is closed before next_switch is begun. That key is written in either case,
    // with null when nothing fires, so readers can count on it.
    out.End().Key("next_switch");
    if (found.nearest == belltide::NoOccurrence) {
        out.Null();
    } else {
        SwitchJson(found.nearest, found.collected, &out);
    }
    out.End().Print();
}

void PrintEntryText(const belltide::EngineItem& e, const ScheduleQuery& query) {
    bool isText = false;
    std::string profile = ProfileName(e, &isText);
    // Fixed widths for id, kind and on/off keep the columns aligned. A longer id or kind is not
    // cut; it pushes the rest of its line to the right.
    std::printf("%5u  %-8s %s  %s  %-3s", e.id, KindName(e.kind), Moment(e.dateTime).c_str(),
                DaysText(e.daysOfWeek).c_str(), e.enabled ? "on" : "off");
    if (e.IsMonthly()) {
        std::printf("  months=0x%03X %s day=%d week=%d weekday=%u", e.months,
                    MonthlyTypeName(e.monthlyType), e.monthDay, e.weekIndex, e.weekday);
    }
    if (e.snoozeTime.ticks != 0) std::printf("  snooze=%s", Moment(e.snoozeTime).c_str());
    // Names come from the file, so they pass through PrintableText before reaching the terminal.
    // The temporary strings behind c_str() live until the end of the whole printf statement, which
    // is why they can be built inside the call.
    std::printf("  %s", isText ? ("\"" + PrintableText(profile) + "\"").c_str()
                               : (std::to_string(e.payload.size()) + " payload bytes").c_str());
    if (belltide::IsOutdatedAt(e, query.now)) std::printf("  (outdated)");
    std::printf("\n       next: %s\n",
                Moment(belltide::NextOccurrence(e, query.reference)).c_str());
}

void PrintText(const belltide::EngineList& list, belltide::LoadOutcome outcome,
               const Findings& found, const ScheduleQuery& query) {
    std::printf("schedule %s: %zu %s, read %s\n", PrintableText(query.file).c_str(), list.count(),
                list.count() == 1 ? "entry" : "entries", LoadName(outcome));
    std::printf("from %s\n", FormatMoment(query.now).c_str());
    for (const belltide::EngineItem& entry : list.entries()) PrintEntryText(entry, query);
    std::printf("next switch: %s", Moment(found.nearest).c_str());
    if (!found.collected.empty()) std::printf(", entries");
    for (const belltide::EngineItem& entry : found.collected) std::printf(" %u", entry.id);
    std::printf("\n");
}

// The reason goes with the name: a mistyped path and a file kept from this user differ.
int CannotOpen(const std::string& file) {
    // Taken before any string is built, since a later call could replace the last error. Success
    // counts as a missing file here: callers clear the error first, so it means the load came back
    // Missing without setting a reason.
    const uint32_t error = GetLastError();
    const std::string reason =
        error == kErrorFileNotFound || error == kErrorPathNotFound || error == kErrorSuccess
            ? "no such file"
            : ErrorText(error);
    return Fail(kName, "cannot open '" + file + "': " + reason);
}

int ShowSchedule(const ScheduleQuery& query) {
    belltide::EngineList list(query.file);
    belltide::LoadOutcome outcome = belltide::LoadOutcome::Missing;
    // The checks below read the last error even after a load that worked. Without this reset, a
    // code left by an earlier call would be taken for a failure of this one.
    SetLastError(kErrorSuccess);
    LoadSchedule(query.file, &list, &outcome);
    // This and the size check come before the outcome is looked at. LoadSchedule reports both
    // cases as BadHeader, which would otherwise be shown as an empty schedule with exit status 0.
    if (GetLastError() == kErrorNotEnoughMemory) {
        return Fail(kName, "'" + query.file + "' does not fit in memory; it was not read");
    }
    if (GetLastError() == kErrorFileTooLarge) {
        return Fail(kName, "'" + query.file + "' is larger than a schedule may be (" +
                               std::to_string(belltide::kMaxScheduleBytes >> 20) +
                               " MiB); it was not read");
    }
    if (outcome == belltide::LoadOutcome::Missing) return CannotOpen(query.file);
    if (outcome == belltide::LoadOutcome::Unreadable) {
        return Fail(kName, "cannot read '" + query.file + "' (error " +
                               std::to_string(GetLastError()) + ")");
    }
    // A header the engine refuses is an empty schedule to it; show it as such.
    Findings found = Search(list, query.reference);
    if (query.json) {
        PrintJson(list, outcome, found, query);
    } else {
        PrintText(list, outcome, found, query);
    }
    // A partly read file and a refused header also end with 0; the load word in the output is what
    // tells them from a complete read.
    return 0;
}

// One switch moment ahead and what fires at it.
struct Upcoming {
    FILETIME at;
    // Local time minus UTC, so it is negative for zones behind UTC.
    int32_t utcOffsetMinutes = 0;
    std::string client;  // the client's name when every client's schedule is shown
    std::vector<belltide::EngineItem> entries;
};

// What arming runs made one after another would arm: each run is made at the moment the
// previous one armed, so it looks from that moment plus the engine's lead.
std::vector<Upcoming> FindUpcoming(const belltide::EngineList& list, FILETIME reference,
                                   size_t count, const std::string& client) {
    // The zone is read once, before the loop, so the offsets in one list all follow the same
    // settings.
    ClockSettings settings;
    ReadClockSettings(&settings);
    const ZoneRef zone = ZoneOf(settings);
    std::vector<Upcoming> moments;
    static belltide::EngineItem slots[belltide::kCollectSlots];
    // Ends after count moments or as soon as nothing fires any more. A list holding a single
    // one-time entry therefore gives one moment at most, however large count is.
    while (moments.size() < count) {
        belltide::EngineItem nearest;
        const FILETIME t = belltide::FindNearestIn(list, reference, &nearest);
        if (t == belltide::NoOccurrence) break;
        Upcoming next{t};
        next.client = client;
        FILETIME utc;
        ZoneLocalToUtc(zone, t, &utc);
        // Both values are made signed before the subtraction, so a zone behind UTC gives a
        // negative result instead of a wrapped one. 09:00 local at 14:00 UTC is a difference of -5
        // hours, stored as -300.
        next.utcOffsetMinutes =
            static_cast<int32_t>((static_cast<int64_t>(t.ticks) - static_cast<int64_t>(utc.ticks)) /
                                 static_cast<int64_t>(kTicksPerMinute));
        size_t collected = 0;
        belltide::CollectEqualIn(list, t, nearest, slots, &collected);
        next.entries.assign(slots, slots + collected);
        moments.push_back(std::move(next));
        // Moves the search past the moment just found; with an unchanged reference the next pass
        // would find the same one again. For one daily entry at 09:00 and a count of 3, the passes
        // find 09:00 on three successive days.
        reference = FILETIME{t.ticks + belltide::kReferenceLead};
    }
    return moments;
}

// "Fri 2026-12-18 09:00", with seconds only when the moment has them.
std::string PeopleMoment(FILETIME moment) {
    std::string text = FormatMoment(moment);
    // The full form, as in 2026-12-18 09:00:00.000, has 23 characters, of which the first 16 run
    // up to the minutes. The 7 from index 16 are dropped when they are all zero; a moment at
    // 09:00:30.000 keeps its whole text.
    if (text.size() == 23 && text.compare(16, 7, ":00.000") == 0) text.resize(16);
    return std::string(WeekdayName(moment)) + " " + text;
}

void PrintUpcoming(const std::vector<Upcoming>& moments, const ScheduleQuery& query) {
    if (query.json) {
        JsonWriter out;
        out.BeginObject().Key("from").Moment(query.now).Key("upcoming").BeginArray();
        for (const Upcoming& moment : moments) {
            // An empty client name marks the view of a single file and becomes a null pointer,
            // which leaves the client key out.
            SwitchJson(moment.at, moment.entries, &out,
                       moment.client.empty() ? nullptr : &moment.client);
        }
        out.End().End().Print();
        return;
    }
    std::printf("%zu upcoming %s after %s\n", moments.size(),
                moments.size() == 1 ? "moment" : "moments", PeopleMoment(query.now).c_str());
    // The time left lines up in a column of its own.
    size_t leftWidth = 0, clientWidth = 0;
    // A first pass over the same strings that are printed below finds the widest of each column.
    // size() and the printf width both count bytes, so the padding agrees with the measurement.
    for (const Upcoming& moment : moments) {
        leftWidth = std::max(leftWidth, TimeLeft(query.now, moment.at).size());
        clientWidth = std::max(clientWidth, PrintableText(moment.client).size());
    }
    for (const Upcoming& moment : moments) {
        std::printf("%s (UTC%s)  %-*s", PeopleMoment(moment.at).c_str(),
                    FormatZone(moment.utcOffsetMinutes).c_str(), static_cast<int>(leftWidth),
                    TimeLeft(query.now, moment.at).c_str());
        // The width is 0 when no moment names a client, as for a single file, and the column is
        // then left out altogether.
        if (clientWidth) {
            std::printf("  %-*s", static_cast<int>(clientWidth),
                        PrintableText(moment.client).c_str());
        }
        for (const belltide::EngineItem& entry : moment.entries) {
            bool isText = false;
            const std::string profile = ProfileName(entry, &isText);
            // The dash stands for an entry whose payload is empty or is not text.
            std::printf("  %u %s", entry.id,
                        isText ? ("\"" + PrintableText(profile) + "\"").c_str() : "-");
        }
        std::printf("\n");
    }
}

// The schedule as an iCalendar calendar on stdout; what it cannot hold is named on stderr.
int ShowCalendar(const ScheduleQuery& query) {
    belltide::EngineList list(query.file);
    belltide::LoadOutcome outcome = belltide::LoadOutcome::Missing;
    SetLastError(kErrorSuccess);
    LoadSchedule(query.file, &list, &outcome);
    if (outcome == belltide::LoadOutcome::Missing) {
        return Fail(kName, "cannot open '" + query.file + "'");
    }
    // Unlike ShowSchedule, this view refuses a bad header: an exported empty calendar would look
    // like a schedule without entries.
    if (outcome == belltide::LoadOutcome::Unreadable ||
        outcome == belltide::LoadOutcome::BadHeader) {
        return Fail(kName, "cannot read '" + query.file + "' as a schedule (error " +
                               std::to_string(GetLastError()) + ")");
    }
    // The client is the schedule's folder, as the engine names it.
    std::string folder = query.file;
    // Host paths use forward slashes; turning them into backslashes lets the one split below serve
    // both kinds of path.
    for (char& c : folder) {
        if (c == '/') c = '\\';
    }
    // Cuts the file name off: '\Program Files\Belltide\storage.dat' leaves '\Program
    // Files\Belltide'. A bare file name has no separator, and the folder is then empty.
    folder = folder.substr(
        0, folder.find_last_of('\\') == std::string::npos ? 0 : folder.find_last_of('\\'));
    std::string client = belltide::ClientNameOfFolder(folder);
    if (client.empty()) client = "schedule";
    std::vector<std::string> leftOut;
    const std::string calendar = CalendarOf(list, client, query.now, &leftOut);
    // Written by length, not as a format, so percent signs in profile names come out as they are.
    std::fwrite(calendar.data(), 1, calendar.size(), stdout);
    for (const std::string& why : leftOut) {
        std::fprintf(stderr, "handset schedule: left out %s\n", PrintableText(why).c_str());
    }
    return 0;
}

// Every installed client's name and schedule file, in the registry's order.
std::vector<std::pair<std::string, std::string>> InstalledSchedules() {
    std::vector<std::pair<std::string, std::string>> schedules;
    HKEY clients;
    // Without the clients key the list is simply empty, and the caller shows zero moments instead
    // of an error.
    if (RegOpenKey(HKEY_CURRENT_USER, belltide::kClientsKey, &clients) != kErrorSuccess) {
        return schedules;
    }
    // Starts at 0, so a count query that leaves it alone gives no passes of the loop.
    uint32_t count = 0;
    RegQuerySubKeyCount(clients, &count);
    for (uint32_t index = 0; index < count; ++index) {
        std::string name;
        HKEY client;
        // The key is opened only after its name was read. When either step fails there is no open
        // client key, so going on without RegCloseKey leaks nothing; past this point the close at
        // the end of the loop has to be reached.
        if (RegEnumKey(clients, index, &name) != kErrorSuccess ||
            RegOpenKey(clients, name, &client) != kErrorSuccess) {
            continue;
        }
        // The folder is kept as UTF-16 without a terminator.
        std::u16string folder(512, u'\0');
        // The size is in bytes, both going in and coming back: 512 UTF-16 units are 1024 bytes. A
        // returned size of 46 leaves 23 characters, the length of '\Program Files\Belltide'.
        uint32_t type = 0, size = static_cast<uint32_t>(folder.size() * sizeof(char16_t));
        if (RegQueryValue(client, belltide::kClientFolderValue, &type, folder.data(), &size) ==
            kErrorSuccess) {
            folder.resize(size / sizeof(char16_t));
            // Cuts at the first zero unit in case the stored value does have a terminator. When
            // there is none, find gives npos and substr keeps the whole text.
            std::string path = Utf16ToUtf8(folder.substr(0, folder.find(u'\0')));
            if (!path.empty()) {
                // The folder may be stored with or without its closing backslash; both forms lead
                // to the same file path.
                if (path.back() != '\\') path += '\\';
                schedules.emplace_back(name, path + belltide::kStorageFileName);
            }
        }
        RegCloseKey(client);
    }
    RegCloseKey(clients);
    return schedules;
}

// Accepts decimal counts from 1 to 100000 and leaves count alone otherwise. A leading minus is
// refused by hand because strtoul would take it and wrap the value. Too many digits give the
// largest unsigned long, which fails the upper limit, and in '12x' parsing stops at the x, so the
// end check refuses it.
bool ParseCount(const std::string& countText, size_t* count) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(countText.c_str(), &end, 10);
    if (countText.empty() || countText[0] == '-' || *end != '\0' || value == 0 || value > 100000) {
        return false;
    }
    *count = value;
    return true;
}

int ShowUpcoming(const ScheduleQuery& query, const std::string& countText) {
    size_t count = 0;
    if (!ParseCount(countText, &count)) {
        return Misuse(kName, "'" + countText + "' is no count of moments (want 1 to 100000)");
    }
    belltide::EngineList list(query.file);
    belltide::LoadOutcome outcome = belltide::LoadOutcome::Missing;
    SetLastError(kErrorSuccess);
    LoadSchedule(query.file, &list, &outcome);
    if (outcome == belltide::LoadOutcome::Missing) return CannotOpen(query.file);
    // The empty client name keeps the client column and the JSON key out of this view.
    PrintUpcoming(FindUpcoming(list, query.reference, count, ""), query);
    return 0;
}

// The next moments of every installed client together, in time order (clients in the
// registry's order where a moment is theirs alike).
int ShowEveryUpcoming(const ScheduleQuery& query, const std::string& countText) {
    size_t count = 0;
    if (!ParseCount(countText, &count)) {
        return Misuse(kName, "'" + countText + "' is no count of moments (want 1 to 100000)");
    }
    std::vector<Upcoming> moments;
    for (const auto& [client, file] : InstalledSchedules()) {
        belltide::EngineList list(file);
        belltide::LoadOutcome outcome = belltide::LoadOutcome::Missing;
        list.Load(&outcome);
        // One unreadable schedule is reported on stderr and the other clients are still shown. A
        // client whose file is missing passes without a message.
        if (outcome == belltide::LoadOutcome::Unreadable) {
            std::fprintf(stderr, "handset schedule: cannot read '%s' of %s (error %u)\n",
                         PrintableText(file).c_str(), PrintableText(client).c_str(),
                         GetLastError());
        }
        // Each client is asked for the full count, since the earliest moments may all belong to
        // one of them. With a count of 3 and two clients up to 6 moments are gathered, then sorted
        // and cut to 3; cutting before the sort could drop an earlier moment.
        for (Upcoming& moment : FindUpcoming(list, query.reference, count, client)) {
            moments.push_back(std::move(moment));
        }
    }
    std::stable_sort(moments.begin(), moments.end(),
                     [](const Upcoming& a, const Upcoming& b) { return a.at < b.at; });
    if (moments.size() > count) moments.resize(count);
    PrintUpcoming(moments, query);
    return 0;
}

// Now as --at gives it, else the handset's clock; 0, or the exit status of a bad --at.
int NowOf(ParsedArgs& parsed, FILETIME* now) {
    if (!parsed.values.count("--at")) {
        *now = GetLocalFileTime();
        return 0;
    }
    if (!ParseUserMoment(parsed.values["--at"], now)) {
        return Misuse(kName,
                      "'" + parsed.values["--at"] + "' is no moment (" + kUserMomentForms + ")");
    }
    return 0;
}

// Where the moments ahead are looked for, as an arming run looks: after the latest local moment
// the clock has shown, so that in the second run of an hour a transition repeats, a moment the
// first run passed is not listed again (the engine arms the next one). An --at moment is taken
// as it stands.
FILETIME SearchFrom(ParsedArgs& parsed, FILETIME now) {
    const FILETIME from = parsed.values.count("--at") ? now : GetLocalFileTimeReached();
    // Taking the later of the two never moves the search back before now. If the clock shows 02:10
    // in the repeated hour but has already reached 02:59, the search starts at 02:59 plus the
    // lead. With --at both values are the same.
    return FILETIME{std::max(from.ticks, now.ticks) + belltide::kReferenceLead};
}

// FILE add|set|remove|on|off ...: the words are checked before the handset is looked at.
int RunScheduleChange(ParsedArgs& parsed) {
    ScheduleEditRequest request;
    request.file = parsed.positionals[0];
    request.verb = parsed.positionals[1];
    // What follows the file and the verb: in 'FILE add weekly mon-fri 09:00 Meeting' the words are
    // weekly, mon-fri, 09:00 and Meeting.
    request.words.assign(parsed.positionals.begin() + 2, parsed.positionals.end());
    request.json = parsed.Has("--json");
    request.off = parsed.Has("--off");
    // Points into parsed, which therefore has to outlive the request. A null pointer means that
    // --months was not given.
    if (parsed.values.count("--months")) request.months = &parsed.values["--months"];
    static const char* const kVerbs[] = {"add", "set", "remove", "on", "off", "import"};
    if (std::find(std::begin(kVerbs), std::end(kVerbs), request.verb) == std::end(kVerbs)) {
        return Misuse(kName, "'" + request.verb +
                                 "' is no change of a schedule (want add, set, remove, on, off or "
                                 "import)");
    }
    const bool import = request.verb == "import";
    if (import && request.words.size() != 1) {
        return Misuse(kName, "import takes one calendar file (import CALENDAR.ics)");
    }
    // An imported event brings its own rule, so switches that shape a single entry have no place
    // here.
    if (import && (request.off || request.months)) {
        return Misuse(kName, "import takes its entries as the calendar has them");
    }
    // Options with a value are looked up in values and plain switches with Has. The list mixes
    // both sorts, so each name is tried both ways.
    for (const char* view : {"--armed", "--upcoming", "--ics"}) {
        if (parsed.Has(view) || parsed.values.count(view)) {
            return Misuse(kName, std::string(view) + " shows a schedule; it changes none");
        }
    }
    if (!PrepareHandset(kName)) return kFailure;
    // NowOf gives 0 for success, so a nonzero status here is the exit status of a bad --at, which
    // it has already reported.
    if (int status = NowOf(parsed, &request.now)) return status;
    if (import) return RunScheduleImport(request.file, request.words[0], request.json, request.now);
    return RunScheduleEdit(request);
}

// --upcoming N without a file: every installed client's schedule.
int RunEveryUpcoming(ParsedArgs& parsed) {
    if (parsed.Has("--armed")) {
        return Misuse(kName, "--armed and --upcoming are two views; choose one");
    }
    ScheduleQuery query;
    query.json = parsed.Has("--json");
    if (!PrepareHandset(kName)) return kFailure;
    if (int status = NowOf(parsed, &query.now)) return status;
    query.reference = SearchFrom(parsed, query.now);
    return ShowEveryUpcoming(query, parsed.values["--upcoming"]);
}

int RunSchedule(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    if (!ParseCommand(kName, args,
                      {{"--json", false},
                       {"--at", true},
                       {"--armed", false},
                       {"--upcoming", true},
                       {"--months", true},
                       {"--off", false},
                       {"--ics", false}},
                      PrintHelp, &parsed, &status)) {
        return status;
    }
    // Has to come before the view checks: from two words on, the second is taken as a verb. Naming
    // two files thus ends in the message that the second is no change of a schedule.
    if (parsed.positionals.size() >= 2) return RunScheduleChange(parsed);
    if (parsed.positionals.empty() && parsed.values.count("--upcoming")) {
        return RunEveryUpcoming(parsed);
    }
    if (parsed.positionals.size() != 1) {
        return Misuse(kName, parsed.positionals.empty() ? "which schedule file?"
                                                        : "one schedule file at a time");
    }
    ScheduleQuery query;
    query.file = parsed.positionals[0];
    query.json = parsed.Has("--json");
    bool device = !query.file.empty() && query.file[0] == '\\';
    bool hasAt = parsed.values.count("--at") != 0;
    const bool upcoming = parsed.values.count("--upcoming") != 0;
    // The flags are added up as 0 or 1, so a sum above 1 means at least two views were asked for.
    if (int(upcoming) + int(parsed.Has("--armed")) + int(parsed.Has("--ics")) > 1) {
        return Misuse(kName, "--armed, --upcoming and --ics are views of their own; choose one");
    }
    if (parsed.Has("--ics") && parsed.Has("--json")) {
        return Misuse(kName, "--ics prints a calendar, not JSON");
    }
    // The moments' offsets come from the handset's zone.
    if ((device || !hasAt || upcoming) && !PrepareHandset(kName)) return kFailure;
    if (hasAt) {
        if (!ParseUserMoment(parsed.values["--at"], &query.now)) {
            return Misuse(
                kName, "'" + parsed.values["--at"] + "' is no moment (" + kUserMomentForms + ")");
        }
    } else {
        query.now = GetLocalFileTime();
    }
    // Computed after the handset is prepared, because without --at SearchFrom reads the handset's
    // clock as well.
    query.reference = SearchFrom(parsed, query.now);
    if (parsed.Has("--armed")) {
        // The armed state belongs to the schedule's folder; a mistyped name would show a
        // folder's state the user never meant.
        if (!ScheduleFileExists(query.file)) {
            return Fail(kName, "no such schedule file: '" + query.file + "'");
        }
        return ShowArmed(query);
    }
    if (upcoming) return ShowUpcoming(query, parsed.values["--upcoming"]);
    if (parsed.Has("--ics")) return ShowCalendar(query);
    return ShowSchedule(query);
}

}  // namespace

HANDSET_SUBCOMMAND(schedule, "schedule", "show a schedule file's entries and next switches",
                   RunSchedule);

}  // namespace handset::cli
