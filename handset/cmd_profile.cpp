// handset profile: the active sound profile and, with --history, every switch so far.
#include <cstdio>
#include <string>
#include <vector>

#include "handset/autoprof/profile_state.h"
#include "handset/cli_util.h"
#include "handset/json_writer.h"
#include "platform/kernel/clock.h"

namespace handset::cli {

namespace {

constexpr const char* kName = "profile";

void PrintHelp() {
    std::printf(
        "usage: handset profile [--history] [--json]\n\n"
        "Shows the handset's active sound profile (the value ActiveProfile of\n"
        "HKEY_CURRENT_USER\\ControlPanel\\Profiles), and with --history every switch the\n"
        "profile utility made, oldest first, with its moment in handset local time\n"
        "(\"YYYY-MM-DD HH:MM:SS.mmm\"). Text output shows tabs, line breaks and backslashes\n"
        "in names escaped (\\t \\n \\\\). --json prints one object, with the history when\n"
        "asked for (the fields are listed in docs/cli.md).\n");
}

void PrintText(const std::string* active, const std::vector<ProfileSwitch>* history) {
    // Escaped like the history, so a name with a line break stays on its line.
    std::printf("%s\n",
                active ? PrintableText(EscapeHistoryName(*active)).c_str() : "(no active profile)");
    if (history == nullptr) return;
    for (const ProfileSwitch& entry : *history) {
        // The escaped form keeps one switch a line even for names with line breaks.
        std::printf("%s  %s\n", entry.at.c_str(),
                    PrintableText(EscapeHistoryName(entry.profile)).c_str());
    }
}

void PrintJson(const std::string* active, const std::vector<ProfileSwitch>* history) {
    JsonWriter out;
    out.BeginObject().Key("active").StringOrNull(active);
    if (history != nullptr) {
        out.Key("history").BeginArray();
        for (const ProfileSwitch& entry : *history) {
            // The history keeps local moments; their offset is the one the zone gives them.
            FILETIME at;
            out.BeginObject().Key("at");
            if (ParseMoment(entry.at, &at)) {
                out.Moment(at);
            } else {
                out.Null();
            }
            out.Key("profile").String(entry.profile).End();
        }
        out.End();
    }
    out.End().Print();
}

int RunProfile(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    if (!ParseCommand(kName, args, {{"--history", false}, {"--json", false}}, PrintHelp, &parsed,
                      &status)) {
        return status;
    }
    if (!parsed.positionals.empty()) {
        return Misuse(kName, "unexpected argument '" + parsed.positionals[0] + "'");
    }
    if (!PrepareHandset(kName)) return kFailure;

    std::string active;
    bool hasActive = ReadActiveProfile(&active);
    std::vector<ProfileSwitch> history;
    if (parsed.Has("--history")) {
        size_t skipped = 0;
        if (!ReadProfileHistory(&history, &skipped)) {
            return Fail(kName, "cannot read the profile history");
        }
        if (skipped != 0) {
            std::fprintf(stderr, "handset profile: %zu unreadable history line(s) skipped\n",
                         skipped);
        }
    }
    const std::vector<ProfileSwitch>* shown = parsed.Has("--history") ? &history : nullptr;
    if (parsed.Has("--json")) {
        PrintJson(hasActive ? &active : nullptr, shown);
    } else {
        PrintText(hasActive ? &active : nullptr, shown);
    }
    return 0;
}

}  // namespace

HANDSET_SUBCOMMAND(profile, "profile", "show the active sound profile and its history", RunProfile);

}  // namespace handset::cli
