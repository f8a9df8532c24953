// handset clock: shows or sets the handset's local wall clock and its time zone.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "handset/cli_util.h"
#include "handset/json_writer.h"
#include "platform/kernel/calendar.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/types.h"
#include "platform/notify/notify.h"

namespace handset::cli {

namespace {

// Shows the handset's clock or changes its time, zone or rate. RunClock checks the action and its
// words before it looks for a handset, then calls the function for that action. SetClock and
// SetZone store the change as ClockChange::Announced and pass on to AnnounceChange, which raises
// the event and prints the clock; RunRate raises no event and prints directly. ShowClock reads the
// settings afresh, so what follows a change is the stored state and not the words typed.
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
        "A time the zone skips (the hour the clocks go forward) sets the clock to the end of\n"
        "the gap, and a time it shows twice to its first run; 'set' says so.\n"
        "'run --rate N' (1 to 100000) makes the clock run N times as fast as the host's from\n"
        "now on, from the time it shows now; everything that waits for a moment of the\n"
        "handset's clock (the notification service) waits that many times less. --rate 1 is\n"
        "the host's pace again. 'set' and 'zone' keep the rate; 'show' says it.\n"
        "--json prints the clock as one object (its fields are listed in docs/cli.md).\n");
}

// A zone name the tz database no longer knows leaves the clock on UTC; say so.
std::string ZoneText(const ClockSettings& settings, const ZoneFacts& facts) {
    const std::string offset = "UTC" + FormatZone(facts.offsetMinutes);
    if (settings.zoneName.empty()) return offset;
    if (settings.zoneMissing) {
        // A stored name that is not well formed is not repeated in the output; the word "named"
        // takes its place.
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
    // Read once, with local time, offset and daylight-saving state all derived from it, so they
    // describe the same instant even on a fast-running clock.
    const FILETIME utc = GetUtcFileTime();
    FILETIME local;
    ZoneFacts facts;
    ZoneUtcToLocal(ZoneOf(settings), utc, &local, &facts);
    if (json) {
        // What the handset's clock shows beyond the host's now; at a rate above 1 it grows.
        const auto host =
            std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()) +
            std::chrono::days(kUnixEpochDay);
        // The host's time was moved by kUnixEpochDay days above so that both sides count from the
        // same start. A handset 1.5 seconds behind its host gives -1500.
        const long long aheadMs =
            std::chrono::duration_cast<Milliseconds>(Ticks(static_cast<int64_t>(utc.ticks)) - host)
                .count();
        JsonWriter out;
        out.BeginObject();
        out.Key("now").Moment(local, utc);
        out.Key("utc_offset").String(FormatZone(facts.offsetMinutes));
        out.Key("zone_name").StringOrNull(settings.zoneName.empty() ? nullptr : &settings.zoneName);
        out.Key("zone_missing").Bool(settings.zoneMissing);
        out.Key("dst").Bool(facts.dst);
        out.Key("ahead_of_host_ms").Integer(aheadMs);
        out.Key("rate").Unsigned(settings.rate);
        out.End().Print();
    } else {
        std::printf("%s (%s)%s\n", FormatMoment(local).c_str(), ZoneText(settings, facts).c_str(),
                    settings.rate == 1 ? ""
                                       : (", running " + std::to_string(settings.rate) +
                                          " times as fast as the host's clock")
                                             .c_str());
    }
    return 0;
}

// The change already happened; an event that cannot be raised is reported but the clock stays
// (written as owed the event, which the notification service raises when it next looks).
int AnnounceChange(bool json) {
    int status = 0;
    // A failed event does not stop the output: the clock did change, so it is still shown, but the
    // exit status stays kFailure.
    if (!RaiseTimeChangeEvent()) {
        Fail(kName, "the clock changed, but the time-change event could not be raised");
        status = kFailure;
    }
    int shown = ShowClock(json);
    return status != 0 ? status : shown;
}

// What the zone makes of a local time that it skips or shows twice, said before the clock is
// set: the clock then shows another time than the one typed, or one of two.
std::string MovedNote(const std::string& typed, FILETIME moment) {
    ClockSettings settings;
    ReadClockSettings(&settings);
    // A fixed offset neither skips nor repeats a time, and a missing zone runs on UTC, so there is
    // nothing to tell.
    if (settings.zoneName.empty() || settings.zoneMissing) return std::string();
    const ZoneRef zone = ZoneOf(settings);
    FILETIME utc, shown;
    ZoneFacts first;
    // Converts to UTC and back. A time the zone has returns unchanged; a skipped one does not:
    // where the clocks jump from 02:00 to 03:00, a typed 02:30 comes back as 03:00.
    ZoneLocalToUtc(zone, moment, &utc);
    ZoneUtcToLocal(zone, utc, &shown, &first);
    if (shown != moment) {
        return typed + " does not exist in " + settings.zoneName +
               " (the clocks go forward there); the clock is set to " + FormatMoment(shown) +
               ", the end of the gap";
    }
    FILETIME change, again;
    ZoneFacts later;
    // A time can only come twice around a later change of offset; a zone with none ahead needs no
    // note.
    if (!ZoneNextTransition(zone, utc, &change)) return std::string();
    ZoneUtcToLocal(zone, change, &again, &later);
    // The UTC moment of the typed time if it is read with the offset in force after the change.
    // Say the offset falls from +02:00 to +01:00 at 01:00 UTC: 02:30 read this way is 01:30 UTC,
    // after the change, so it comes a second time. 01:30 gives 00:30 UTC, before the change, so it
    // comes once.
    const int64_t laterUtc = static_cast<int64_t>(moment.ticks) -
                             int64_t{later.offsetMinutes} * static_cast<int64_t>(kTicksPerMinute);
    // Both must hold for a repeat: the offset gets smaller, and the second reading falls at or
    // after the change.
    if (later.offsetMinutes >= first.offsetMinutes || laterUtc < int64_t(change.ticks)) {
        return std::string();
    }
    return typed + " comes twice in " + settings.zoneName +
           " (the clocks go back there); the clock is set to its first run, at UTC" +
           FormatZone(first.offsetMinutes);
}

int SetClock(const std::string& text, bool json) {
    FILETIME moment;
    if (!ParseUserMoment(text, &moment)) {
        return Misuse(kName, "'" + text + "' is no moment (" + kUserMomentForms + ")");
    }
    const std::string note = MovedNote(text, moment);
    if (!SetLocalClock(moment, ClockChange::Announced)) {
        return Fail(kName, "cannot set the handset's clock: " + DescribeFailure(GetLastError()));
    }
    // Printed only once the clock is set, so it never speaks of a change that failed, and on
    // stderr, so that --json output stays one object.
    if (!note.empty()) std::fprintf(stderr, "handset clock: %s\n", PrintableText(note).c_str());
    return AnnounceChange(json);
}

int SetZone(const std::string& text, bool json) {
    int32_t zoneMinutes = 0;
    // Offsets are tried first; a text that is none falls through to the checks for a zone name.
    if (ParseZone(text, &zoneMinutes)) {
        if (!SetClockZone(zoneMinutes, ClockChange::Announced)) {
            return Fail(kName,
                        "cannot set the handset's time zone: " + DescribeFailure(GetLastError()));
        }
        return AnnounceChange(json);
    }
    // "+25:00" was meant as an offset; only a word that is no offset is a zone's name.
    const bool offsetLike = !text.empty() && (text[0] == '+' || text[0] == '-');
    if (offsetLike) {
        return Misuse(kName, "'" + text +
                                 "' is no UTC offset (want +HH:MM or -HH:MM, at most 14:00, "
                                 "or a zone's name such as Europe/Berlin)");
    }
    // ZoneKnown is asked only about names that are well formed. Refusing unknown names here keeps
    // a mistyped zone from being stored and leaving the clock on UTC.
    if (!IsZoneNameWellFormed(text) || !ZoneKnown(text)) {
        return Misuse(kName, "'" + text +
                                 "' is no time zone the tz database knows (want a name such as "
                                 "Europe/Berlin, or +HH:MM or -HH:MM)");
    }
    if (!SetClockZoneName(text, ClockChange::Announced)) {
        return Fail(kName,
                    "cannot set the handset's time zone: " + DescribeFailure(GetLastError()));
    }
    return AnnounceChange(json);
}

int RunRate(const std::string& text, bool json) {
    char* end = nullptr;
    const unsigned long rate = std::strtoul(text.c_str(), &end, 10);
    // strtoul accepts a minus sign and wraps the value round, so "-5" is refused by its first
    // character. "10x" fails because end stops at the x, and a number too large for the type comes
    // back as the type's maximum, which is over the limit.
    if (text.empty() || text[0] == '-' || *end != '\0' || rate < 1 || rate > kMaxClockRate) {
        return Misuse(kName, "'" + text + "' is no rate (want 1 to 100000)");
    }
    if (!SetClockRate(static_cast<uint32_t>(rate))) {
        return Fail(kName,
                    std::string("cannot set the clock's rate: ") + ErrorText(GetLastError()));
    }
    // No AnnounceChange here: the clock goes on from the time it shows, only at another pace.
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
    // The two sides must agree: run without --rate is refused, and so is --rate with any other
    // action.
    if ((action == "run") != (parsed.values.count("--rate") != 0)) {
        return Misuse(kName, action == "run" ? "run needs --rate N" : "--rate is for 'run'");
    }
    // words[wanted] is the first word too many: in "zone A B" wanted is 2, so "B" is the one
    // named.
    if (words.size() > wanted) return Misuse(kName, "unexpected argument '" + words[wanted] + "'");
    if (action != "show" && action != "run" && words.size() < 2) {
        return Misuse(kName, action == "set" ? "set needs a moment" : "zone needs a zone");
    }
    // Comes after all checks on the words, so a mistyped command is explained even where no
    // handset is found. The values of a moment, zone or rate are judged later.
    if (!PrepareHandset(kName)) return kFailure;
    bool json = parsed.Has("--json");
    // A date and time given as two words are joined by one space into the form ParseUserMoment
    // reads.
    if (action == "set")
        return SetClock(words.size() == 3 ? words[1] + " " + words[2] : words[1], json);
    if (action == "zone") return SetZone(words[1], json);
    // The check above has made sure that --rate is present for run, so the lookup does not add an
    // empty entry.
    if (action == "run") return RunRate(parsed.values["--rate"], json);
    return ShowClock(json);
}

}  // namespace

HANDSET_SUBCOMMAND(clock, "clock", "show or set the handset's clock and time zone", RunClock);

}  // namespace handset::cli
