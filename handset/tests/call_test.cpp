// handset call without a program on the screen: the ring each standard profile gives,
// measured from the recording, and the bad input that is refused before the phone rings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "handset/tests/cli_harness.h"
#include "platform/sound/wav.h"

namespace handset::testing {
namespace {

namespace fs = std::filesystem;

Pcm ReadWav(const std::string& path) {
    Pcm pcm;
    std::string why;
    EXPECT_TRUE(DecodeWav(ReadFile(path), &pcm, &why)) << path << ": " << why;
    return pcm;
}

bool SwitchTo(const InstalledHandset& phone, const std::string& profile) {
    return phone.Run({"start", "--wait", "\\Windows\\autoprof.exe", "-s", profile}).status == 0;
}

// Records one second under each profile on the same handset and compares the RMS values with each
// other, so the test depends on no absolute level. The 8 dB at the end are two volume steps of 4
// dB, an amplitude ratio of about 2.5.
TEST(HandsetCall, EveryStandardProfileRingsAtItsOwnLoudness) {
    InstalledHandset phone;
    std::map<std::string, double> rms;
    for (const char* profile :
         {"Normal", "Silent", "Meeting", "Loud", "Automatic", "Headset", "Car"}) {
        ASSERT_TRUE(SwitchTo(phone, profile));
        const std::string wav = phone.folder() + "/" + profile + ".wav";
        RunResult call = phone.Run({"call", "--seconds", "1", "--record", wav, "--json"});
        ASSERT_EQ(call.status, 0) << profile << ": " << call.err;
        // "shown" is null and the call ends as "unshown" because no program has a screen here; the
        // recording is still the full 22050 frames.
        EXPECT_EQ(Members(call.out, {"profile", "shown", "ended", "frames"}),
                  std::string("profile=") + profile + " shown=null ended=unshown frames=22050");
        Pcm ring = ReadWav(wav);
        EXPECT_EQ(ring.rate, 22050u);
        EXPECT_EQ(ring.channels, 1);
        EXPECT_EQ(ring.Frames(), 22050u) << profile << ": one second, all of it would play";
        rms[profile] = Rms(ring.samples);
    }
    // Exactly zero, not merely quiet: one nonzero sample would raise the RMS.
    EXPECT_EQ(rms["Silent"], 0.0);
    EXPECT_EQ(rms["Meeting"], 0.0);
    EXPECT_GT(rms["Headset"], 0.0);
    EXPECT_LT(rms["Headset"], rms["Normal"]);
    EXPECT_LT(rms["Normal"], rms["Loud"]);
    // Compared without a tolerance: profiles with the same volume and tone must give the same RMS
    // to the last bit.
    EXPECT_EQ(rms["Automatic"], rms["Normal"]);
    EXPECT_EQ(rms["Car"], rms["Loud"]);
    // Four decibels a volume step: Loud (5) stands 8 dB over Normal (3).
    EXPECT_NEAR(20 * std::log10(rms["Loud"] / rms["Normal"]), 8.0, 0.1);
}

// A profile named by the switch that has no key of its own rings as a new profile does;
// the volume the user sets is what rings.
TEST(HandsetCall, TheRingFollowsTheProfilesSettings) {
    InstalledHandset phone;
    // Measures whichever profile is active at the time of the call; the name only keeps the
    // recordings apart.
    auto loudness = [&](const std::string& name) {
        const std::string wav = phone.folder() + "/" + name + ".wav";
        RunResult call = phone.Run({"call", "--seconds", "1", "--record", wav});
        EXPECT_EQ(call.status, 0) << call.err;
        return Rms(ReadWav(wav).samples);
    };
    const double normal = loudness("normal");
    // Changes the active profile, so the next call must pick up the new volume without another
    // switch.
    ASSERT_EQ(phone.Run({"profile", "set", "Normal", "volume", "1"}).status, 0);
    const double quiet = loudness("quiet");
    EXPECT_GT(quiet, 0.0);
    EXPECT_LT(quiet, normal);
    // Normal now has volume 1, so matching the loudness measured before that change shows that a
    // profile without settings takes the defaults and not Normal's current values.
    ASSERT_TRUE(SwitchTo(phone, "Quiet Hours"));
    EXPECT_EQ(loudness("unknown"), normal) << "the defaults are volume 3";
}

TEST(HandsetCall, BadInputIsRefusedBeforeThePhoneRingsAndChangesNothing) {
    InstalledHandset phone;
    const std::string folder = phone.folder() + "/out";
    fs::create_directories(folder);
    const std::string kept = folder + "/kept.wav";
    std::ofstream(kept) << "what was here before";
    // Opening a pipe for writing blocks while nobody reads it, so a command that simply opened its
    // target would hang here instead of refusing it.
    ASSERT_EQ(mkfifo((folder + "/pipe.wav").c_str(), 0644), 0);
    // Status 2 marks input refused up front; the tone failures further down give 1, since there
    // the arguments are fine and the call itself fails.
    struct Case {
        std::vector<std::string> args;  // after "call"
        int status;
        const char* message;
    } cases[] = {
        {{"--seconds", "0"}, 2, "--seconds takes 1 to 60"},
        {{"--seconds", "61"}, 2, "--seconds takes 1 to 60"},
        {{"--seconds", "ten"}, 2, "--seconds takes 1 to 60"},
        {{"--from", "call me"}, 2, "is no phone number"},
        {{"--from", ""}, 2, "is no phone number"},
        {{"--record", folder + "/missing/x.wav"}, 2, "cannot write"},
        {{"--record", "/proc/belltide.wav"}, 2, "cannot write"},
        {{"--record", folder}, 2, "no plain file"},
        {{"--record", folder + "/"}, 2, "names no file"},
        {{"--record", folder + "/pipe.wav"}, 2, "no plain file"},
        {{"extra"}, 2, "unexpected argument"},
    };
    // The cases share one handset and one folder, and the listing at the end of the test covers
    // what all of them may have left behind.
    for (const Case& c : cases) {
        std::vector<std::string> args{"call"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult refused = phone.Run(args);
        EXPECT_EQ(refused.status, c.status) << c.message;
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
        EXPECT_TRUE(refused.out.empty()) << refused.out;
    }
    // A ring tone that cannot ring fails the call; the recording it was to replace stays.
    const std::string tone = phone.Host("Windows/Rings/Tide.wav");
    // Kept so that the tone can be put back at the end.
    const std::string bytes = ReadFile(tone);
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the command reads it.
    std::ofstream(tone, std::ios::trunc) << "no sound";
    RunResult unreadable = phone.Run({"call", "--record", kept});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_NE(unreadable.err.find("no sound the phone plays"), std::string::npos) << unreadable.err;
    // A missing tone is reported differently from an unreadable one, so both are tried against the
    // same recording.
    fs::remove(tone);
    RunResult missing = phone.Run({"call", "--record", kept});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Tide.wav is missing"), std::string::npos) << missing.err;
    EXPECT_EQ(ReadFile(kept), "what was here before");
    // A silent profile needs no tone at all.
    ASSERT_TRUE(SwitchTo(phone, "Silent"));
    // The tone is still deleted here, so success shows that the silent profile does not read it.
    // This is the first call allowed to replace kept.wav.
    EXPECT_EQ(phone.Run({"call", "--seconds", "1", "--record", kept}).status, 0);
    EXPECT_EQ(Rms(ReadWav(kept).samples), 0.0);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"kept.wav", "pipe.wav"})) << "no part file is left";
    std::ofstream(tone, std::ios::binary) << bytes;
}

}  // namespace
}  // namespace handset::testing
