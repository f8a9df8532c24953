// handset host-sound: the handset's active profile carried to the computer's own sound.
#include <cstdio>
#include <string>

#include "handset/cli_util.h"
#include "handset/host_sound.h"
#include "handset/json_writer.h"

namespace handset::cli {

namespace {

// Switches host sound on or off for the active profile, or reports its state. RunHostSound checks
// the words and options before it prepares the handset; on and off are then handed to HostSoundOn
// and HostSoundOff, while Show combines two separate sources. These are the saved state, which
// says what off will put back, and the sound server's present output. Either can be absent without
// hiding the other.
constexpr const char* kName = "host-sound";

void PrintHelp() {
    std::printf(
        "usage: handset host-sound on|off|show [--json]\n\n"
        "With host sound on, the handset's active profile sets the computer's own sound:\n"
        "the volume and mute of the sound server's default output (PulseAudio, or\n"
        "PipeWire through its PulseAudio service) and, where the desktop offers them, its\n"
        "notification banners. A profile with volume 0 mutes the output; volume 1 to 5\n"
        "unmutes it at 20 %% to 100 %%; banners show only while the profile's alerts\n"
        "sound. It follows every switch the profile utility makes, and a change to the\n"
        "active profile's settings. Host sound is off until switched on.\n\n"
        "  on    remembers the output and what it has now, then sets it as the active\n"
        "        profile says\n"
        "  off   puts back what host sound changed, and stops following the profile\n"
        "  show  whether host sound is on, what it will put back, and the output now\n\n"
        "When no sound server answers, nothing is changed and the command fails (exit 1).\n"
        "show --json prints one object (its fields are listed in docs/cli.md).\n");
}

// Averages the channels and gives the share of kHostVolumeNorm in percent, rounded to the nearest
// by adding half the norm before dividing. If the norm were 200, channels 100 and 151 would have
// the mean 125 and give (12500 + 100) / 200 = 63. The 64-bit sum keeps several channels from
// overflowing, and an empty list gives 0.
uint32_t PercentOf(const std::vector<uint32_t>& volumes) {
    uint64_t sum = 0;
    for (uint32_t v : volumes) sum += v;
    const uint64_t mean = volumes.empty() ? 0 : sum / volumes.size();
    return uint32_t((mean * 100 + kHostVolumeNorm / 2) / kHostVolumeNorm);
}

// Prints the saved state and the output as it is now. A sound server that does not answer is part
// of the report, not a failure, so the exit status is still 0.
int Show(bool json) {
    HostSoundSaved saved;
    std::string stateProblem;
    const bool on = ReadHostSoundState(&saved, &stateProblem);
    // Off with a problem text means the state could not be determined, which must not be shown as
    // plain "off". Off without a text is the normal case.
    if (!on && !stateProblem.empty()) return Fail(kName, stateProblem);
    SinkState now;
    std::string serverProblem;
    const bool answers = ReadDefaultSink(&now, &serverProblem);
    if (json) {
        JsonWriter out;
        out.BeginObject().Key("on").Bool(on);
        // The same keys are written whether host sound is on or off, with null where there is
        // nothing saved, so a reader can rely on them being there.
        out.Key("saved_sink").StringOrNull(on ? &saved.sink.name : nullptr);
        if (on) {
            out.Key("saved_volume_percent").Unsigned(PercentOf(saved.sink.volumes));
            out.Key("saved_mute").Bool(saved.sink.mute);
        } else {
            out.Key("saved_volume_percent").Null().Key("saved_mute").Null();
        }
        out.Key("saved_banners");
        // desktopBanners is optional: null means no banner setting was saved, which differs from a
        // saved false.
        if (on && saved.desktopBanners) {
            out.Bool(*saved.desktopBanners);
        } else {
            out.Null();
        }
        out.Key("server_answers").Bool(answers);
        out.Key("sink").StringOrNull(answers ? &now.name : nullptr);
        if (answers) {
            out.Key("volume_percent").Unsigned(PercentOf(now.volumes)).Key("mute").Bool(now.mute);
        } else {
            out.Key("volume_percent").Null().Key("mute").Null();
        }
        // Holds the server's problem only. A problem with the saved state has already ended the
        // command above.
        out.Key("problem").StringOrNull(answers ? nullptr : &serverProblem);
        out.End().Print();
        return 0;
    }
    if (on) {
        // Banners are mentioned only when a setting for them was saved; otherwise the last piece
        // is empty.
        std::printf(
            "host sound: on; off puts %s back at %u %%%s%s\n",
            PrintableText(saved.sink.name).c_str(), PercentOf(saved.sink.volumes),
            saved.sink.mute ? ", muted" : ", not muted",
            saved.desktopBanners ? (*saved.desktopBanners ? ", banners on" : ", banners off") : "");
    } else {
        std::printf("host sound: off\n");
    }
    if (answers) {
        std::printf("sound server: output %s at %u %%%s\n", PrintableText(now.name).c_str(),
                    PercentOf(now.volumes), now.mute ? ", muted" : ", not muted");
    } else {
        std::printf("sound server: %s\n", serverProblem.c_str());
    }
    return 0;
}

int RunHostSound(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    if (!ParseCommand(kName, args, {{"--json", false}}, PrintHelp, &parsed, &status)) {
        return status;
    }
    const std::vector<std::string>& words = parsed.positionals;
    if (words.size() != 1 || (words[0] != "on" && words[0] != "off" && words[0] != "show")) {
        return Misuse(
            kName, words.empty() ? "on, off or show?" : "on, off or show, not '" + words[0] + "'");
    }
    // Refused instead of ignored, because on and off print a plain sentence and no JSON.
    if (words[0] != "show" && parsed.Has("--json")) {
        return Misuse(kName, "--json goes with show");
    }
    // Comes after the argument checks, so a mistyped command is answered without preparing the
    // handset.
    if (!PrepareHandset(kName)) return kFailure;
    if (words[0] == "show") return Show(parsed.Has("--json"));
    // One of the two texts is used: done is printed on success, problem is reported on failure.
    std::string done, problem;
    bool ok = words[0] == "on" ? HostSoundOn(&done, &problem) : HostSoundOff(&done, &problem);
    if (!ok) return Fail(kName, problem);
    std::printf("%s\n", PrintableText(done).c_str());
    return 0;
}

}  // namespace

HANDSET_SUBCOMMAND(host_sound, "host-sound", "carries the active profile to the computer's sound",
                   RunHostSound);

}  // namespace handset::cli
