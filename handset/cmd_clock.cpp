// handset clock: shows or sets the handset's local wall clock and its time zone.
#include <cstdio>
#include <string>

#include "handset/cli_util.h"
#include "platform/kernel/clock.h"
#include "platform/notify/notify.h"

namespace handset::cli {

namespace {

constexpr const char* kName = "clock";

void PrintHelp() {
    std::printf(
        "usage: handset clock [show] [--json]\n"
        "       handset clock set \"YYYY-MM-DD HH:MM[:SS[.mmm]]\" [--json]\n"
        "       handset clock zone +HH:MM|-HH:MM [--json]\n\n"
        "The handset's clock is the host's real time moved by the handset's own offset and\n"
        "time zone. 'show' prints the local time and the zone. 'set' makes the local time\n"
        "the given moment (the zone is kept; seconds left out are 0, and the date and the\n"
        "time may come as one word or two); 'zone' changes the zone, and local time moves\n"
        "with it. Both raise the time-change event, then print the new clock.\n"
        "--json prints {\"now\": \"YYYY-MM-DD HH:MM:SS.mmm\", \"zone\": \"+HH:MM\",\n"
        "\"offset_ms\": N}.\n");
}

int ShowClock(bool json) {
    // A handset without a clock file runs on the defaults, as every clock reader does.
    ClockSettings settings;
    ReadClockSettings(&settings);
    std::string now = FormatMoment(GetLocalFileTime());
    std::string zone = FormatZone(settings.zoneMinutes);
    long long offsetMs =
        static_cast<long long>(settings.offsetTicks / static_cast<int64_t>(kTicksPerMillisecond));
    if (json) {
        std::printf("{\"now\": %s, \"zone\": %s, \"offset_ms\": %lld}\n", JsonString(now).c_str(),
                    JsonString(zone).c_str(), offsetMs);
    } else {
        std::printf("%s (UTC%s)\n", now.c_str(), zone.c_str());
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
    if (!SetLocalClock(moment)) return Fail(kName, "cannot set the handset's clock");
    return AnnounceChange(json);
}

int SetZone(const std::string& text, bool json) {
    int32_t zoneMinutes = 0;
    if (!ParseZone(text, &zoneMinutes)) {
        return Misuse(kName,
                      "'" + text + "' is no time zone (want +HH:MM or -HH:MM, at most 14:00)");
    }
    if (!SetClockZone(zoneMinutes)) return Fail(kName, "cannot set the handset's time zone");
    return AnnounceChange(json);
}

int RunClock(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    if (!ParseCommand(kName, args, {{"--json", false}}, PrintHelp, &parsed, &status)) return status;
    const Args& words = parsed.positionals;
    std::string action = words.empty() ? "show" : words[0];
    // A moment may come as one word or as its date and time apart.
    size_t wanted = action == "show" ? 1 : action == "set" ? 3 : 2;
    if (action != "show" && action != "set" && action != "zone") {
        return Misuse(kName, "unknown action '" + action + "'");
    }
    if (words.size() > wanted) return Misuse(kName, "unexpected argument '" + words[wanted] + "'");
    if (action != "show" && words.size() < 2) {
        return Misuse(kName, action == "set" ? "set needs a moment" : "zone needs a zone");
    }
    if (!PrepareHandset(kName)) return kFailure;
    bool json = parsed.Has("--json");
    if (action == "set")
        return SetClock(words.size() == 3 ? words[1] + " " + words[2] : words[1], json);
    if (action == "zone") return SetZone(words[1], json);
    return ShowClock(json);
}

}  // namespace

HANDSET_SUBCOMMAND(clock, "clock", "shows or sets the handset's clock and time zone", RunClock);

}  // namespace handset::cli
