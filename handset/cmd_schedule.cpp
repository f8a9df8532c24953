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
        "usage: handset schedule FILE [--at \"YYYY-MM-DD HH:MM:SS.mmm\"] [--json]\n"
        "                             [--armed | --upcoming N]\n\n"
        "Reads the schedule FILE (a device path such as '\\Program Files\\Belltide\\storage.dat',\n"
        "or a host path) as the engine reads it and prints every entry: id, kind, date and\n"
        "time, days, on/off, monthly fields, the payload as a profile name when it is UTF-16\n"
        "text, and its next occurrence after R = the --at moment (default: the handset's now)\n"
        "plus 50 units of 100 ns (5 µs), the lead the engine itself allows. Then the nearest\n"
        "moment T and the ids of the entries collected at T, in order. Reading never changes\n"
        "the file.\n"
        "--json prints {\"reference\", \"load\", \"entries\": [{\"id\", \"next\", ...}],\n"
        "\"nearest\", \"collected\": [ids]}; moments are \"YYYY-MM-DD HH:MM:SS.mmm\" or \"none\".\n"
        "--armed shows what the engine armed for the schedule's folder instead; the file must\n"
        "exist.\n"
        "--upcoming N lists the next N switch moments of the whole schedule instead, as N\n"
        "arming runs made one after another at each moment would arm them: each moment with\n"
        "its UTC offset under the handset's zone and the entries collected at it (file order,\n"
        "at most 32). --json prints {\"reference\", \"upcoming\": [{\"at\", \"utc_offset\",\n"
        "\"entries\": [{\"id\", \"profile\"}]}]}.\n");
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
            return "bad-header";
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
    std::vector<uint32_t> collected;
};

Findings Search(const belltide::EngineList& list, FILETIME r) {
    Findings found;
    belltide::EngineItem nearest;
    found.nearest = belltide::FindNearestIn(list, r, &nearest);
    if (found.nearest == belltide::NoOccurrence) return found;
    static belltide::EngineItem slots[belltide::kCollectSlots];
    size_t count = 0;
    belltide::CollectEqualIn(list, found.nearest, nearest, slots, &count);
    for (size_t i = 0; i < count; ++i) found.collected.push_back(slots[i].id);
    return found;
}

void PrintEntryJson(const belltide::EngineItem& e, const ScheduleQuery& query, bool last) {
    bool isText = false;
    std::string profile = ProfileName(e, &isText);
    std::printf(
        "    {\"id\": %u, \"kind\": %s, \"kindValue\": %u, \"dateTime\": %s, \"daysOfWeek\": %u, "
        "\"enabled\": %s, \"snoozeTime\": %s, \"snoozeCounter\": %u, ",
        e.id, JsonString(KindName(e.kind)).c_str(), e.kind, JsonString(Moment(e.dateTime)).c_str(),
        e.daysOfWeek, e.enabled ? "true" : "false", JsonString(Moment(e.snoozeTime)).c_str(),
        e.snoozeCounter);
    if (e.IsMonthly()) {
        std::printf(
            "\"months\": %u, \"monthlyType\": %s, \"monthDay\": %d, \"weekIndex\": %d, "
            "\"weekday\": %u, ",
            e.months, JsonString(MonthlyTypeName(e.monthlyType)).c_str(), e.monthDay, e.weekIndex,
            e.weekday);
    }
    std::printf("\"payloadLength\": %zu, \"profile\": %s, \"outdated\": %s, \"next\": %s}%s\n",
                e.payload.size(), isText ? JsonString(profile).c_str() : "null",
                belltide::IsOutdatedAt(e, query.now) ? "true" : "false",
                JsonString(Moment(belltide::NextOccurrence(e, query.reference))).c_str(),
                last ? "" : ",");
}

void PrintJson(const belltide::EngineList& list, belltide::LoadOutcome outcome,
               const Findings& found, const ScheduleQuery& query) {
    std::printf("{\n  \"reference\": %s,\n  \"load\": %s,\n  \"entries\": [\n",
                JsonString(Moment(query.reference)).c_str(), JsonString(LoadName(outcome)).c_str());
    for (size_t i = 0; i < list.count(); ++i) {
        PrintEntryJson(list.entries()[i], query, i + 1 == list.count());
    }
    std::printf("  ],\n  \"nearest\": %s,\n  \"collected\": [",
                JsonString(Moment(found.nearest)).c_str());
    for (size_t i = 0; i < found.collected.size(); ++i) {
        std::printf("%s%u", i ? ", " : "", found.collected[i]);
    }
    std::printf("]\n}\n");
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
    std::printf("reference R = %s\n", Moment(query.reference).c_str());
    for (const belltide::EngineItem& entry : list.entries()) PrintEntryText(entry, query);
    std::printf("nearest: %s\ncollected:", Moment(found.nearest).c_str());
    for (uint32_t id : found.collected) std::printf(" %u", id);
    std::printf("\n");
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
    if (outcome == belltide::LoadOutcome::Missing) {
        return Fail(kName, "cannot open '" + query.file + "'");
    }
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
        std::printf("{\n  \"reference\": %s,\n  \"upcoming\": [",
                    JsonString(Moment(query.reference)).c_str());
        for (size_t i = 0; i < moments.size(); ++i) {
            std::printf("%s\n    {\"at\": %s, \"utc_offset\": %s, \"entries\": [", i ? "," : "",
                        JsonString(Moment(moments[i].at)).c_str(),
                        JsonString(FormatZone(moments[i].utcOffsetMinutes)).c_str());
            for (size_t j = 0; j < moments[i].entries.size(); ++j) {
                bool isText = false;
                const std::string profile = ProfileName(moments[i].entries[j], &isText);
                std::printf("%s{\"id\": %u, \"profile\": %s}", j ? ", " : "",
                            moments[i].entries[j].id,
                            isText ? JsonString(profile).c_str() : "null");
            }
            std::printf("]}");
        }
        std::printf("%s]\n}\n", moments.empty() ? "" : "\n  ");
        return;
    }
    std::printf("%zu upcoming %s after R = %s\n", moments.size(),
                moments.size() == 1 ? "moment" : "moments", Moment(query.reference).c_str());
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
    LoadSchedule(query.file, &list, &outcome);
    if (outcome == belltide::LoadOutcome::Missing) {
        return Fail(kName, "cannot open '" + query.file + "'");
    }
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
        if (!ParseMoment(parsed.values["--at"], &query.now)) {
            return Misuse(kName, "'" + parsed.values["--at"] +
                                     "' is no moment (want \"YYYY-MM-DD HH:MM:SS.mmm\")");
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

HANDSET_SUBCOMMAND(schedule, "schedule", "shows a schedule file's entries and next moments",
                   RunSchedule);

}  // namespace handset::cli
