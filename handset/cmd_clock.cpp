// handset clock: shows or sets the handset's local wall clock and its time zone.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "handset/cli_util.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/types.h"
#include "platform/notify/notify.h"

namespace handset::cli {

namespace {

constexpr const char* kName = "clock";

void PrintHelp() {
    std::printf(
        "usage: handset clock [show] [--json]\n"
        "       handset clock set \"YYYY-MM-DD HH:MM[:SS[.mmm]]\" [--json]\n"
        "       handset clock zone NAME|+HH:MM|-HH:MM [--json]\n"
        "       handset clock run --rate N [--json]\n\n"
        "The handset's clock is the host's real time moved by the handset's own offset and\n"
        "shown in its time zone: a zone of the tz database by name (Europe/Berlin), with its\n"
        "daylight-saving rules, or a fixed offset from UTC. 'show' prints the local time, the\n"
        "zone, its UTC offset now and whether daylight-saving time is in effect. 'set' makes\n"
        "the local time the given moment (the zone is kept; seconds left out are 0, and the\n"
        "date and the time may come as one word or two); 'zone' changes the zone, and local\n"
        "time moves with it. Both raise the time-change event, then print the new clock.\n"
        "'run --rate N' (1 to 100000) makes the clock run N times as fast as the host's from\n"
        "now on, from the time it shows now; everything that waits for a moment of the\n"
        "handset's clock (the notification service) waits that many times less. --rate 1 is\n"
        "the host's pace again. 'set' and 'zone' keep the rate; 'show' says it.\n"
        "--json prints {\"now\": \"YYYY-MM-DD HH:MM:SS.mmm\", \"zone\": \"+HH:MM\",\n"
        "\"zone_name\": \"NAME\" or null, \"dst\": BOOL, \"offset_ms\": N, \"rate\": N}, where\n"
        "\"zone\" is the UTC offset in force now.\n");
}

// A zone name the tz database no longer knows leaves the clock on UTC; say so.
std::string ZoneText(const ClockSettings& settings, const ZoneFacts& facts) {
    const std::string offset = "UTC" + FormatZone(facts.offsetMinutes);
    if (settings.zoneName.empty()) return offset;
    if (settings.zoneMissing) {
        const std::string name =
            IsZoneNameWellFormed(settings.zoneName) ? "'" + settings.zoneName + "'" : "named";
        return offset + "; the zone " + name +
               " is not in the time-zone database, so the clock runs on UTC";
    }
    return settings.zoneName + ", " + offset +
           (facts.dst ? ", daylight-saving time" : ", standard time");
}

int ShowClock(bool json) {
    // A handset without a clock file runs on the defaults, as every clock reader does.
    ClockSettings settings;
    ReadClockSettings(&settings);
    FILETIME local;
    ZoneFacts facts;
    ZoneUtcToLocal(ZoneOf(settings), GetUtcFileTime(), &local, &facts);
    std::string now = FormatMoment(local);
    const long long offsetMs =
        std::chrono::duration_cast<Milliseconds>(Ticks(settings.offsetTicks)).count();
    if (json) {
        const std::string name = settings.zoneName.empty() ? "null" : JsonString(settings.zoneName);
        std::printf(
            "{\"now\": %s, \"zone\": %s, \"zone_name\": %s, \"zone_missing\": %s, "
            "\"dst\": %s, \"offset_ms\": %lld, \"rate\": %u}\n",
            JsonString(now).c_str(), JsonString(FormatZone(facts.offsetMinutes)).c_str(),
            name.c_str(), settings.zoneMissing ? "true" : "false", facts.dst ? "true" : "false",
            offsetMs, settings.rate);
    } else {
        std::printf("%s (%s)%s\n", now.c_str(), ZoneText(settings, facts).c_str(),
                    settings.rate == 1 ? ""
                                       : (", running " + std::to_string(settings.rate) +
                                          " times as fast as the host's clock")
                                             .c_str());
    }
    return 0;
}

// The change already happened; an event that cannot be raised is reported but the clock stays.
int AnnounceChange(bool json) {
    int status = 0;
    if (!RaiseTimeChangeEvent()) {
        Fail(kName, "the clock changed, but the time-change event could not be raised");
        status = kFailure;
    }
    int shown = ShowClock(json);
    return status != 0 ? status : shown;
}

// "YYYY-MM-DD HH:MM" is what people type; it means the start of that minute.
bool ParseClockMoment(const std::string& text, FILETIME* moment) {
    constexpr size_t kMinuteForm = sizeof "YYYY-MM-DD HH:MM" - 1;
    if (text.size() == kMinuteForm) return ParseMoment(text + ":00", moment);
    return ParseMoment(text, moment);
}

int SetClock(const std::string& text, bool json) {
    FILETIME moment;
    if (!ParseClockMoment(text, &moment)) {
        return Misuse(kName, "'" + text +
                                 "' is no moment (accepted: \"YYYY-MM-DD HH:MM\", "
                                 "\"YYYY-MM-DD HH:MM:SS\", \"YYYY-MM-DD HH:MM:SS.mmm\")");
    }
    if (!SetLocalClock(moment)) {
        return Fail(kName,
                    std::string("cannot set the handset's clock: ") + ErrorText(GetLastError()));
    }
    return AnnounceChange(json);
}

int SetZone(const std::string& text, bool json) {
    int32_t zoneMinutes = 0;
    if (ParseZone(text, &zoneMinutes)) {
        if (!SetClockZone(zoneMinutes)) return Fail(kName, "cannot set the handset's time zone");
        return AnnounceChange(json);
    }
    if (!IsZoneNameWellFormed(text) || !ZoneKnown(text)) {
        const std::string shown = IsZoneNameWellFormed(text) ? "'" + text + "'" : "that";
        return Misuse(kName, shown +
                                 " is no time zone the tz database knows (want a name such as "
                                 "Europe/Berlin, or +HH:MM or -HH:MM, at most 14:00)");
    }
    if (!SetClockZoneName(text)) return Fail(kName, "cannot set the handset's time zone");
    return AnnounceChange(json);
}

int RunRate(const std::string& text, bool json) {
    char* end = nullptr;
    const unsigned long rate = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != '\0' || rate < 1 || rate > kMaxClockRate) {
        return Misuse(kName, "'" + text + "' is no rate (want 1 to 100000)");
    }
    if (!SetClockRate(static_cast<uint32_t>(rate))) {
        return Fail(kName,
                    std::string("cannot set the clock's rate: ") + ErrorText(GetLastError()));
    }
    return ShowClock(json);
}

int RunClock(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    if (!ParseCommand(kName, args, {{"--json", false}, {"--rate", true}}, PrintHelp, &parsed,
                      &status)) {
        return status;
    }
    const Args& words = parsed.positionals;
    std::string action = words.empty() ? "show" : words[0];
    // A moment may come as one word or as its date and time apart.
    size_t wanted = action == "show" || action == "run" ? 1 : action == "set" ? 3 : 2;
    if (action != "show" && action != "set" && action != "zone" && action != "run") {
        return Misuse(kName, "unknown action '" + action + "'");
    }
    if ((action == "run") != (parsed.values.count("--rate") != 0)) {
        return Misuse(kName, action == "run" ? "run needs --rate N" : "--rate is for 'run'");
    }
    if (words.size() > wanted) return Misuse(kName, "unexpected argument '" + words[wanted] + "'");
    if (action != "show" && action != "run" && words.size() < 2) {
        return Misuse(kName, action == "set" ? "set needs a moment" : "zone needs a zone");
    }
    if (!PrepareHandset(kName)) return kFailure;
    bool json = parsed.Has("--json");
    if (action == "set")
        return SetClock(words.size() == 3 ? words[1] + " " + words[2] : words[1], json);
    if (action == "zone") return SetZone(words[1], json);
    if (action == "run") return RunRate(parsed.values["--rate"], json);
    return ShowClock(json);
}

}  // namespace

HANDSET_SUBCOMMAND(clock, "clock", "shows or sets the handset's clock and time zone", RunClock);

}  // namespace handset::cli
