// handset profile: the active sound profile, each profile's sound settings and, with
// --history, every switch so far; "profile set" changes one setting of one profile.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "handset/autoprof/profile_state.h"
#include "handset/cli_util.h"
#include "handset/host_sound.h"
#include "handset/json_writer.h"
#include "handset/profile_sound.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/state_lock.h"
#include "platform/kernel/types.h"
#include "platform/registry/registry.h"

namespace handset::cli {

namespace {

// Shows sound profiles, or changes one setting of one profile, with the registry as the place
// where the settings live. RunProfile rejects bad combinations of words and options, prepares the
// handset, completes a switch left unfinished, and only then picks a form: SetOne, ShowOne,
// ShowAll or the active profile with its optional history. A typed name first goes through
// FindSoundProfile, and the key name it yields is used from there on. SetOne ends in ShowOne, so a
// change is shown as it reads back from the registry.
constexpr const char* kName = "profile";

void PrintHelp() {
    std::printf(
        "usage: handset profile [--history] [--json]\n"
        "       handset profile NAME [--json]\n"
        "       handset profile --all [--json]\n"
        "       handset profile set NAME KEY VALUE [--json]\n\n"
        "Shows the handset's active sound profile (the value ActiveProfile of\n"
        "HKEY_CURRENT_USER\\ControlPanel\\Profiles), and with --history every switch the\n"
        "profile utility made, oldest first, with its moment in handset local time\n"
        "(\"YYYY-MM-DD HH:MM:SS.mmm\"). Text output shows tabs, line breaks and backslashes\n"
        "in names escaped (\\t \\n \\\\). --json prints one object, with the history when\n"
        "asked for (the fields of every form are listed in docs/cli.md).\n\n"
        "NAME shows that profile's sound, --all every profile's in the phone's order. The\n"
        "sound settings are values of the profile's key; a value the key lacks has the\n"
        "default in brackets:\n"
        "  volume     the ring volume, 0 (silent) to 5 (RingVolume) [3]\n"
        "  vibrate    on or off: the phone vibrates when it rings (Vibrate) [off]\n"
        "  alerts     on or off: alerts and reminders sound (AlertsSound) [on]\n"
        "  ring_tone  a WAVE file on the handset, looped while a call rings (RingTone)\n"
        "             [\\Windows\\Rings\\Tide.wav]\n"
        "A profile marked accessory is one only an accessory selects.\n\n"
        "\"set NAME KEY VALUE\" changes one setting (NAME in any letter case) and prints the\n"
        "profile as NAME does; a value out of range, an unknown profile or key, or a ring\n"
        "tone that is missing or no WAVE file the phone plays is refused, and nothing\n"
        "changes. With host sound on, a change to the active profile reaches the computer's\n"
        "sound at once.\n");
}

// What both output forms need to know of one profile. ReadShown fills it, so text and JSON draw on
// the same values.
struct Shown {
    std::string name;
    bool active = false;
    bool accessory = false;
    SoundSettings sound;
};

// Writes one complete object and closes it, so it serves both as the whole document in ShowOne and
// as a list element in ShowAll.
void WriteProfile(JsonWriter& out, const Shown& p) {
    out.BeginObject()
        .Key("name")
        .String(p.name)
        .Key("active")
        .Bool(p.active)
        .Key("accessory")
        .Bool(p.accessory)
        .Key("volume")
        .Unsigned(p.sound.ringVolume)
        .Key("vibrate")
        .Bool(p.sound.vibrate)
        .Key("alerts")
        .Bool(p.sound.alertsSound)
        .Key("ring_tone")
        .String(p.sound.ringTone)
        .End();
}

void PrintProfileText(const Shown& p) {
    std::string marks;
    // The marks are independent, so a profile can carry both, as in "Name (active) (accessory)".
    if (p.active) marks += " (active)";
    if (p.accessory) marks += " (accessory)";
    std::printf("%s%s\n", PrintableText(p.name).c_str(), marks.c_str());
    std::printf("  volume     %u\n", p.sound.ringVolume);
    std::printf("  vibrate    %s\n", OnOff(p.sound.vibrate));
    std::printf("  alerts     %s\n", OnOff(p.sound.alertsSound));
    std::printf("  ring_tone  %s\n", PrintableText(p.sound.ringTone).c_str());
}

// A null active means there is no active profile. A null history means it was not asked for, while
// an empty one was asked for and adds no lines.
void PrintActiveText(const std::string* active, const std::vector<ProfileSwitch>* history) {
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
    // A null history leaves the field out altogether; an empty one gives an empty list, so a
    // reader can tell "not asked for" from "no switches".
    if (history != nullptr) {
        out.Key("history").BeginArray();
        for (const ProfileSwitch& entry : *history) {
            // The history keeps local moments; their offset is the one the zone gives them.
            FILETIME at;
            out.BeginObject().Key("at");
            // A moment that does not parse becomes null, and the entry still appears with its
            // profile name.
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

// `name` is a profile's key name.
bool ReadShown(const std::string& name, Shown* shown, std::string* problem) {
    shown->name = name;
    // Only unreadable sound settings make the call fail. Having no active profile is no error and
    // just leaves the mark off.
    if (!ReadSoundSettings(name, &shown->sound, problem)) return false;
    std::string active;
    // The comparison is exact, which is why callers must pass the key's own name: a name typed in
    // another letter case would show the active profile as inactive.
    shown->active = ReadActiveProfile(&active) && active == shown->name;
    shown->accessory = IsAccessoryProfile(shown->name);
    return true;
}

// An unknown name counts as misuse of the command, unlike the read errors that go through Fail.
int NoSuchProfile(const std::string& name) {
    return Misuse(kName, "the handset has no profile '" + name + "'");
}

int ShowOne(const std::string& name, bool json) {
    std::string keyName, problem;
    // The typed name is used only for the lookup and the refusal; everything after works with
    // keyName.
    if (!FindSoundProfile(name, &keyName)) return NoSuchProfile(name);
    Shown shown;
    if (!ReadShown(keyName, &shown, &problem)) return Fail(kName, problem);
    if (json) {
        JsonWriter out;
        WriteProfile(out, shown);
        out.Print();
    } else {
        PrintProfileText(shown);
    }
    return 0;
}

// The phone's own order ("Order", smaller first, as its settings list them), then by name.
void SortByOrder(std::vector<std::string>* names) {
    std::vector<std::pair<uint32_t, std::string>> ordered;
    for (const std::string& name : *names) {
        // A profile whose key cannot be opened keeps 0, the smallest order there is, and so sorts
        // to the front instead of dropping out of the list.
        uint32_t order = 0;
        HKEY key = 0;
        if (RegOpenKey(HKEY_CURRENT_USER, std::string(kProfilesKey) + "\\" + name, &key) ==
            kErrorSuccess) {
            RegReadDword(key, "Order", &order);
            RegCloseKey(key);
        }
        ordered.emplace_back(order, name);
    }
    // Only the numbers are compared. The stable sort keeps profiles with equal numbers in the
    // sequence they came in, so the order by name depends on the incoming list having it. For
    // example, Car 1, Home 0, Work 1 becomes Home, Car, Work.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    names->clear();
    for (auto& [order, name] : ordered) names->push_back(std::move(name));
}

int ShowAll(bool json) {
    std::vector<std::string> names;
    if (!ListSoundProfiles(&names)) return Fail(kName, "cannot read the profiles");
    SortByOrder(&names);
    std::vector<Shown> all(names.size());
    // Every profile is read before the first is printed, so a failure halfway ends the command
    // without a partial list.
    for (size_t i = 0; i < names.size(); ++i) {
        std::string problem;
        if (!ReadShown(names[i], &all[i], &problem)) return Fail(kName, problem);
    }
    std::string active;
    // Read separately for the JSON field that names the active profile beside the list; the text
    // form relies on the mark each profile carries.
    bool hasActive = ReadActiveProfile(&active);
    if (json) {
        JsonWriter out;
        out.BeginObject().Key("active").StringOrNull(hasActive ? &active : nullptr);
        out.Key("profiles").BeginArray();
        for (const Shown& profile : all) WriteProfile(out, profile);
        // The first End closes the list, the second the object around it.
        out.End().End().Print();
        return 0;
    }
    for (size_t i = 0; i < all.size(); ++i) {
        if (i) std::printf("\n");
        PrintProfileText(all[i]);
    }
    return 0;
}

// The new value as the registry keeps it, or a refusal.
struct Change {
    // Has no initial value: ParseChange sets it for each key it knows, so a Change may be used
    // only after that call returned true.
    const char* value;  // the registry value's name
    bool isText = false;
    uint32_t number = 0;
    std::string text;
};

// Accepts exactly "on" and "off" in lower case, stored as 1 and 0. Any other word leaves *value
// untouched.
bool ParseOnOff(const std::string& word, uint32_t* value) {
    if (word == "on" || word == "off") {
        *value = word == "on";
        return true;
    }
    return false;
}

// False with *problem for a value the setting cannot take, a ring tone that cannot ring
// among them.
bool ParseChange(const std::string& key, const std::string& word, Change* change,
                 std::string* problem) {
    if (key == "volume") {
        change->value = kRingVolumeValue;
        // At most two digits get through to std::stoul, so it can neither throw nor overflow. "05"
        // is read as 5.
        bool digits = !word.empty() && word.size() <= 2 &&
                      word.find_first_not_of("0123456789") == std::string::npos;
        // Text that is no short number becomes one more than the maximum, so "", "-1" and "100"
        // fail the same range check as "10" does and share its message.
        change->number = digits ? uint32_t(std::stoul(word)) : kMaxProfileRingVolume + 1;
        if (change->number > kMaxProfileRingVolume) {
            *problem = "a volume is 0 to " + std::to_string(kMaxProfileRingVolume) + ", not '" +
                       word + "'";
            return false;
        }
        return true;
    }
    if (key == "vibrate" || key == "alerts") {
        change->value = key == "vibrate" ? kVibrateValue : kAlertsSoundValue;
        if (!ParseOnOff(word, &change->number)) {
            *problem = key + " is on or off, not '" + word + "'";
            return false;
        }
        return true;
    }
    if (key == "ring_tone") {
        change->value = kRingToneValue;
        change->isText = true;
        Pcm tone;
        // change->text receives the path in its normal form, and that form, not the word as typed,
        // is what gets checked and stored.
        if (!NormalDevicePath(word, &change->text)) {
            *problem = "'" + word + "' is no file on the handset (a device path such as " +
                       kDefaultRingTone + ")";
            return false;
        }
        // The tone is loaded only to prove that it can be; the samples are dropped on return. On
        // failure LoadRingTone supplies the message in *problem.
        return LoadRingTone(change->text, &tone, problem);
    }
    *problem = "no setting '" + key + "' (volume, vibrate, alerts or ring_tone)";
    return false;
}

int SetOne(const std::vector<std::string>& words, bool json) {
    // The word "set" itself is words[0], so NAME, KEY and VALUE make four.
    if (words.size() != 4) return Misuse(kName, "set takes NAME KEY VALUE");
    std::string keyName, problem;
    if (!FindSoundProfile(words[1], &keyName)) return NoSuchProfile(words[1]);
    SoundSettings before;
    // The settings read here are not used further. The read is a gate: a profile whose settings
    // cannot be read is refused before anything is written.
    if (!ReadSoundSettings(keyName, &before, &problem)) return Fail(kName, problem);
    Change change;
    // The value is judged before the key is opened for the change, so a refused value leaves the
    // registry as it was.
    if (!ParseChange(words[2], words[3], &change, &problem)) return Misuse(kName, problem);
    HKEY key = 0;
    RegResult result =
        RegOpenKey(HKEY_CURRENT_USER, std::string(kProfilesKey) + "\\" + keyName, &key);
    if (result == kErrorSuccess) {
        result = change.isText ? RegWriteString(key, change.value, change.text)
                               : RegWriteDword(key, change.value, change.number);
        // The flush runs only after a successful write, and its result replaces the write's, so a
        // failed flush is reported as a failed change. The key is closed either way.
        if (result == kErrorSuccess) result = RegFlushKey(key);
        RegCloseKey(key);
    }
    if (result != kErrorSuccess) {
        return Fail(kName, "cannot change the profile " + keyName + " (error " +
                               std::to_string(result) + ": " + ErrorText(result) + ")");
    }
    std::string active;
    // Only the active profile is heard, so a change to another one stops at the registry.
    if (ReadActiveProfile(&active) && active == keyName) {
        std::string note;
        // The setting is already stored by now, so trouble in passing it on is a note on standard
        // error and does not change the exit status.
        if (!FollowActiveProfile(&note))
            std::fprintf(stderr, "handset profile: %s\n", note.c_str());
    }
    return ShowOne(keyName, json);
}

int RunProfile(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    if (!ParseCommand(kName, args, {{"--history", false}, {"--json", false}, {"--all", false}},
                      PrintHelp, &parsed, &status)) {
        return status;
    }
    const bool json = parsed.Has("--json");
    const std::vector<std::string>& words = parsed.positionals;
    // A first word "set" picks the change form even when it stands alone, so a profile of that
    // name cannot be shown by naming it.
    const bool setting = !words.empty() && words[0] == "set";
    // These options cover no single profile, so any word beside them is refused, "set" included.
    // If both options are given, the message names --all.
    if ((parsed.Has("--history") || parsed.Has("--all")) && !words.empty()) {
        return Misuse(kName, std::string(parsed.Has("--all") ? "--all" : "--history") +
                                 " shows no single profile");
    }
    if (parsed.Has("--history") && parsed.Has("--all")) {
        return Misuse(kName, "--history and --all go one at a time");
    }
    // The change form is left out here because SetOne checks its own word count.
    if (!setting && words.size() > 1) {
        return Misuse(kName, "unexpected argument '" + words[1] + "'");
    }
    if (!PrepareHandset(kName)) return kFailure;
    {
        // A switch something stopped before its history line was written gets it first.
        StateLock lock("profile");
        // Without the lock the repair is skipped and the command carries on. The surrounding block
        // ends the lock's life before any of the forms below run.
        if (lock.Held()) FinishProfileSwitch();
    }
    if (setting) return SetOne(words, json);
    if (words.size() == 1) return ShowOne(words[0], json);
    if (parsed.Has("--all")) return ShowAll(json);

    std::string active;
    bool hasActive = ReadActiveProfile(&active);
    std::vector<ProfileSwitch> history;
    if (parsed.Has("--history")) {
        size_t skipped = 0;
        if (!ReadProfileHistory(&history, &skipped)) {
            return Fail(kName, "cannot read the profile history " +
                                   StateFileHostPath("profile-history") + ": " +
                                   DescribeFailure(GetLastError()));
        }
        // Unreadable lines do not fail the command. The warning goes to standard error, so the
        // JSON on standard output stays parseable.
        if (skipped != 0) {
            std::fprintf(stderr, "handset profile: %zu unreadable history line(s) skipped\n",
                         skipped);
        }
    }
    // A null pointer, not an empty vector, tells the printers that no history was asked for.
    const std::vector<ProfileSwitch>* shown = parsed.Has("--history") ? &history : nullptr;
    if (json) {
        PrintJson(hasActive ? &active : nullptr, shown);
    } else {
        PrintActiveText(hasActive ? &active : nullptr, shown);
    }
    return 0;
}

}  // namespace

HANDSET_SUBCOMMAND(profile, "profile",
                   "show the active sound profile, the profiles' sound settings, the history",
                   RunProfile);

}  // namespace handset::cli
