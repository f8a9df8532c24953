// handset schedule: reads a schedule file with the engine's reader and shows each entry with
// its next occurrence, then the nearest moment and the entries the engine would collect.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "common/engine_list.h"
#include "common/nearest_event.h"
#include "common/occurrence.h"
#include "handset/cli_util.h"
#include "handset/json_writer.h"
#include "handset/schedule_armed.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/kernel/types.h"

namespace handset::cli {

namespace {

constexpr const char* kName = "schedule";
constexpr uint64_t kEngineLead = 50;  // the engine asks for moments after now + 5 µs

ArmedView& RegisteredArmedView() {
    static ArmedView view = nullptr;
    return view;
}

void PrintHelp() {
    std::printf(
        "usage: handset schedule FILE [--at \"YYYY-MM-DD HH:MM[:SS[.mmm]]\"] [--json]\n"
        "                             [--armed | --upcoming N]\n\n"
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
        "would arm them one after another: each moment with its UTC offset under the\n"
        "handset's zone and the entries that switch at it (at most 32).\n"
        "--json prints one object (the fields of each view are listed in docs/cli.md).\n");
}

std::string Moment(FILETIME moment) {
    return moment == belltide::NoOccurrence ? "none" : FormatMoment(moment);
}

const char* KindName(uint32_t kind) {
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
            return "unknown";
    }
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
    return "unknown";
}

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

bool LoadSchedule(const std::string& file, belltide::EngineList* list,
                  belltide::LoadOutcome* outcome) {
    if (!file.empty() && file[0] == '\\') {
        return list->Load(outcome);
    }
    std::string bytes;
    if (!ReadHostFile(file, &bytes, belltide::kMaxScheduleBytes)) {
        *outcome = GetLastError() == kErrorFileTooLarge ? belltide::LoadOutcome::BadHeader
                                                        : belltide::LoadOutcome::Missing;
        return false;
    }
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
    if (!file.empty() && file[0] == '\\') {
        FileAttributes attributes;
        return GetFileAttributes(file, &attributes) && !attributes.isFolder;
    }
    struct stat st;
    return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct Findings {
    FILETIME nearest = belltide::NoOccurrence;
    std::vector<belltide::EngineItem> collected;  // what switches at `nearest`, in order
};

Findings Search(const belltide::EngineList& list, FILETIME r) {
    Findings found;
    belltide::EngineItem nearest;
    found.nearest = belltide::FindNearestIn(list, r, &nearest);
    if (found.nearest == belltide::NoOccurrence) return found;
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
    out->Key("outdated").Bool(belltide::IsOutdatedAt(e, query.now));
    out->Key("next");
    MomentJson(belltide::NextOccurrence(e, query.reference), out);
    out->End();
}

// One switch: its moment and the entries applied at it, in order.
void SwitchJson(FILETIME at, const std::vector<belltide::EngineItem>& entries, JsonWriter* out) {
    out->BeginObject().Key("at");
    MomentJson(at, out);
    out->Key("entries").BeginArray();
    for (const belltide::EngineItem& entry : entries) {
        out->BeginObject().Key("id").Unsigned(entry.id).Key("profile");
        ProfileJson(entry, out);
        out->End();
    }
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
    std::printf("%5u  %-8s %s  %s  %-3s", e.id, KindName(e.kind), Moment(e.dateTime).c_str(),
                DaysText(e.daysOfWeek).c_str(), e.enabled ? "on" : "off");
    if (e.IsMonthly()) {
        std::printf("  months=0x%03X %s day=%d week=%d weekday=%u", e.months,
                    MonthlyTypeName(e.monthlyType), e.monthDay, e.weekIndex, e.weekday);
    }
    if (e.snoozeTime.ticks != 0) std::printf("  snooze=%s", Moment(e.snoozeTime).c_str());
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
    SetLastError(kErrorSuccess);
    LoadSchedule(query.file, &list, &outcome);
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
    return 0;
}

// One switch moment ahead and what fires at it.
struct Upcoming {
    FILETIME at;
    int32_t utcOffsetMinutes = 0;
    std::vector<belltide::EngineItem> entries;
};

// What arming runs made one after another would arm: each run is made at the moment the
// previous one armed, so it looks from that moment plus the engine's lead.
std::vector<Upcoming> FindUpcoming(const belltide::EngineList& list, FILETIME reference,
                                   size_t count) {
    ClockSettings settings;
    ReadClockSettings(&settings);
    const ZoneRef zone = ZoneOf(settings);
    std::vector<Upcoming> moments;
    static belltide::EngineItem slots[belltide::kCollectSlots];
    while (moments.size() < count) {
        belltide::EngineItem nearest;
        const FILETIME t = belltide::FindNearestIn(list, reference, &nearest);
        if (t == belltide::NoOccurrence) break;
        Upcoming next{t};
        FILETIME utc;
        ZoneLocalToUtc(zone, t, &utc);
        next.utcOffsetMinutes =
            static_cast<int32_t>((static_cast<int64_t>(t.ticks) - static_cast<int64_t>(utc.ticks)) /
                                 static_cast<int64_t>(kTicksPerMinute));
        size_t collected = 0;
        belltide::CollectEqualIn(list, t, nearest, slots, &collected);
        next.entries.assign(slots, slots + collected);
        moments.push_back(std::move(next));
        reference = FILETIME{t.ticks + kEngineLead};
    }
    return moments;
}

void PrintUpcoming(const std::vector<Upcoming>& moments, const ScheduleQuery& query) {
    if (query.json) {
        JsonWriter out;
        out.BeginObject().Key("from").Moment(query.now).Key("upcoming").BeginArray();
        for (const Upcoming& moment : moments) SwitchJson(moment.at, moment.entries, &out);
        out.End().End().Print();
        return;
    }
    std::printf("%zu upcoming %s after %s\n", moments.size(),
                moments.size() == 1 ? "moment" : "moments", FormatMoment(query.now).c_str());
    for (const Upcoming& moment : moments) {
        std::printf("%s (UTC%s)", Moment(moment.at).c_str(),
                    FormatZone(moment.utcOffsetMinutes).c_str());
        for (const belltide::EngineItem& entry : moment.entries) {
            bool isText = false;
            const std::string profile = ProfileName(entry, &isText);
            std::printf("  %u %s", entry.id, isText ? ("\"" + profile + "\"").c_str() : "-");
        }
        std::printf("\n");
    }
}

int ShowUpcoming(const ScheduleQuery& query, const std::string& countText) {
    char* end = nullptr;
    const unsigned long count = std::strtoul(countText.c_str(), &end, 10);
    if (countText.empty() || *end != '\0' || count == 0 || count > 100000) {
        return Misuse(kName, "'" + countText + "' is no count of moments (want 1 to 100000)");
    }
    belltide::EngineList list(query.file);
    belltide::LoadOutcome outcome = belltide::LoadOutcome::Missing;
    SetLastError(kErrorSuccess);
    LoadSchedule(query.file, &list, &outcome);
    if (outcome == belltide::LoadOutcome::Missing) return CannotOpen(query.file);
    PrintUpcoming(FindUpcoming(list, query.reference, count), query);
    return 0;
}

int RunSchedule(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    if (!ParseCommand(kName, args,
                      {{"--json", false}, {"--at", true}, {"--armed", false}, {"--upcoming", true}},
                      PrintHelp, &parsed, &status)) {
        return status;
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
    if (upcoming && parsed.Has("--armed")) {
        return Misuse(kName, "--armed and --upcoming are two views; choose one");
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
    query.reference = FILETIME{query.now.ticks + kEngineLead};
    if (parsed.Has("--armed")) {
        // The armed state belongs to the schedule's folder; a mistyped name would show a
        // folder's state the user never meant.
        if (!ScheduleFileExists(query.file)) {
            return Fail(kName, "no such schedule file: '" + query.file + "'");
        }
        ArmedView view = RegisteredArmedView();
        return view ? view(query) : Fail(kName, "--armed is not available in this build");
    }
    if (upcoming) return ShowUpcoming(query, parsed.values["--upcoming"]);
    return ShowSchedule(query);
}

}  // namespace

ArmedViewRegistrar::ArmedViewRegistrar(ArmedView view) {
    RegisteredArmedView() = view;
}

HANDSET_SUBCOMMAND(schedule, "schedule", "show a schedule file's entries and next switches",
                   RunSchedule);

}  // namespace handset::cli
