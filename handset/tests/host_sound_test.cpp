// Host sound against a real sound server of the test's own: "host-sound on" hands the
// computer's output to the active profile, every switch sets its volume and mute (and the
// desktop's banners), "off" puts back what it changed; without a server nothing changes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "handset/tests/cli_harness.h"
#include "testing/sound_server.h"

namespace handset::testing {
namespace {

// A desktop settings tool that keeps the one setting host sound touches in a file, so the
// test never reaches the real desktop's settings.
class FakeDesktop {
  public:
    explicit FakeDesktop(const std::string& folder) : folder_(folder + "/desktop") {
        std::filesystem::create_directories(folder_);
        const std::string tool = folder_ + "/gsettings";
        // The script finds its state file beside itself through $0, so it needs no variable of its
        // own. Any other setting or verb exits with 1, so a call the test does not expect fails
        // instead of passing unseen.
        std::ofstream(tool) << "#!/bin/sh\n"
                               "state=\"$(dirname \"$0\")/show-banners\"\n"
                               "[ \"$2 $3\" = \"org.gnome.desktop.notifications show-banners\" ] "
                               "|| exit 1\n"
                               "case \"$1\" in\n"
                               "  get) cat \"$state\" ;;\n"
                               "  set) echo \"$4\" > \"$state\" ;;\n"
                               "  *) exit 1 ;;\n"
                               "esac\n";
        chmod(tool.c_str(), 0755);
        std::ofstream(folder_ + "/show-banners") << "true\n";
    }
    std::string Banners() const {
        std::string text = ReadFile(folder_ + "/show-banners");
        return text.substr(0, text.find('\n'));
    }
    // The fake's folder comes first, so its gsettings is found before an installed one. The old
    // PATH has to follow, because the script itself calls dirname and cat.
    std::string Path() const { return folder_ + ":" + std::string(std::getenv("PATH")); }

  private:
    std::string folder_;
};

class HostSoundTest : public ::testing::Test {
  protected:
    HostSoundTest() : desktop_(phone_.folder()) {}

    // Runs a command against the given server, or against none when server is null. In that case
    // PULSE_SERVER names a socket that does not exist; left unset, the client could reach the
    // sound server of the computer running the tests. The fake desktop is in the PATH either way.
    RunResult Handset(std::vector<std::string> args, const SoundServer* server) const {
        EnvChanges env = server ? server->ClientEnvironment() : EnvChanges{};
        if (!server) env["PULSE_SERVER"] = "unix:" + phone_.folder() + "/no-such-server";
        env["PATH"] = desktop_.Path();
        args.insert(args.begin(), {"--root", phone_.root()});
        return RunHandset(std::move(args), env);
    }
    // Checks stderr as well as the status, because a switch whose sound cannot follow still exits
    // with 0 and only says so there. A failed ASSERT leaves this helper, not the test that called
    // it.
    void Switch(const std::string& profile, const SoundServer& server) const {
        RunResult switched =
            Handset({"start", "--wait", "\\Windows\\autoprof.exe", "-s", profile}, &server);
        ASSERT_EQ(switched.status, 0) << switched.err;
        EXPECT_EQ(switched.err, "") << "the computer's sound followed the switch";
    }
    // The file exists just while host sound is on; it is what "off" needs to put the old values
    // back.
    bool StateFileThere() const {
        return std::filesystem::exists(phone_.root() + "/.handset/host-sound");
    }

    // Has to stay declared before desktop_: members are built in declaration order, and desktop_
    // is built from phone_.folder().
    InstalledHandset phone_;
    FakeDesktop desktop_;
};

TEST_F(HostSoundTest, OnFollowsEverySwitchAndOffPutsBackWhatItChanged) {
    SoundServer server;
    ASSERT_TRUE(server.started());
    // 40 % and muted differ from the 60 % and unmuted that Normal sets, so both taking over and
    // putting back are visible.
    ASSERT_EQ(server.Pactl({"set-sink-volume", SoundServer::kSink, "40%"}).status, 0);
    ASSERT_EQ(server.Pactl({"set-sink-mute", SoundServer::kSink, "1"}).status, 0);

    RunResult on = Handset({"host-sound", "on"}, &server);
    ASSERT_EQ(on.status, 0) << on.err;
    EXPECT_NE(on.out.find("host sound on: the profile Normal set belltide_test to 60 %"),
              std::string::npos)
        << on.out;
    EXPECT_EQ(server.VolumePercent(), 60);
    EXPECT_FALSE(server.Muted());

    // The order of the rows matters, since a muted profile leaves the volume of the one before:
    // Silent still shows Normal's 60, Meeting still shows Loud's 100. Another order needs other
    // numbers.
    struct Step {
        const char* profile;
        int volume;
        bool muted;
        const char* banners;
    } steps[] = {
        {"Silent", 60, true, "false"},  // muted, the volume left as it was
        {"Loud", 100, false, "true"},
        {"Meeting", 100, true, "false"},
        {"Headset", 40, false, "true"},
    };
    for (const Step& step : steps) {
        Switch(step.profile, server);
        EXPECT_EQ(server.VolumePercent(), step.volume) << step.profile;
        EXPECT_EQ(server.Muted(), step.muted) << step.profile;
        EXPECT_EQ(desktop_.Banners(), step.banners) << step.profile;
    }
    // A change to the active profile reaches the computer at once; one to another does not.
    ASSERT_EQ(Handset({"profile", "set", "Headset", "volume", "4"}, &server).status, 0);
    // Headset is the active profile after the last step, and its volume 4 gives 80 %.
    EXPECT_EQ(server.VolumePercent(), 80);
    ASSERT_EQ(Handset({"profile", "set", "Loud", "volume", "1"}, &server).status, 0);
    // Loud is not active. At the same 20 % a step its volume 1 would show as 20 here if it leaked
    // through.
    EXPECT_EQ(server.VolumePercent(), 80);

    RunResult shown = Handset({"host-sound", "show", "--json"}, &server);
    // The saved values are those from before "on", 40 % and muted, not Normal's 60 %; the last two
    // are the present state that Headset set.
    EXPECT_EQ(Members(shown.out, {"on", "saved_sink", "saved_volume_percent", "saved_mute",
                                  "saved_banners", "server_answers", "volume_percent", "mute"}),
              "on=true saved_sink=belltide_test saved_volume_percent=40 saved_mute=true "
              "saved_banners=true server_answers=true volume_percent=80 mute=false");

    RunResult off = Handset({"host-sound", "off"}, &server);
    ASSERT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(server.VolumePercent(), 40);
    EXPECT_TRUE(server.Muted());
    EXPECT_EQ(desktop_.Banners(), "true");
    EXPECT_FALSE(StateFileThere());
    // Off, a switch leaves the computer alone.
    Switch("Loud", server);
    // A switch that still reached the computer would show Loud's 100 % and no mute.
    EXPECT_EQ(server.VolumePercent(), 40);
    EXPECT_TRUE(server.Muted());
    EXPECT_EQ(Handset({"host-sound", "off"}, &server).out,
              "host sound was off already: nothing to put back\n");
}

TEST_F(HostSoundTest, WithoutASoundServerItSaysSoAndChangesNothing) {
    RunResult on = Handset({"host-sound", "on"}, nullptr);
    EXPECT_EQ(on.status, 1);
    EXPECT_NE(on.err.find("no sound server answers"), std::string::npos) << on.err;
    EXPECT_NE(on.err.find("nothing was changed"), std::string::npos) << on.err;
    // A failed "on" must leave no state behind, or a later "off" would have something to put back
    // that was never changed.
    EXPECT_FALSE(StateFileThere());
    EXPECT_EQ(desktop_.Banners(), "true");
    RunResult shown = Handset({"host-sound", "show"}, nullptr);
    // For "show" a missing server is a finding to report, not a failure, so the status stays 0.
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.out.find("host sound: off\nsound server: no sound server answers"),
              std::string::npos)
        << shown.out;
    RunResult json = Handset({"host-sound", "show", "--json"}, nullptr);
    EXPECT_EQ(Members(json.out, {"on", "saved_sink", "server_answers", "sink", "mute"}),
              "on=false saved_sink=null server_answers=false sink=null mute=null");
    EXPECT_NE(ParseJson(json.out)["problem"].text().find("no sound server answers"),
              std::string::npos);

    // On, and then the server goes: a switch still switches, and off keeps the state to put
    // back later.
    {
        // The server lives only in this block. At its end the object is destroyed, while the state
        // file written by "on" remains.
        SoundServer server;
        ASSERT_TRUE(server.started());
        ASSERT_EQ(Handset({"host-sound", "on"}, &server).status, 0);
    }
    // The Switch helper does not fit here: it demands an empty stderr, and this switch has to
    // complain while it still succeeds.
    RunResult switched =
        Handset({"start", "--wait", "\\Windows\\autoprof.exe", "-s", "Silent"}, nullptr);
    EXPECT_EQ(switched.status, 0);
    EXPECT_NE(switched.err.find("the computer's sound is not: no sound server answers"),
              std::string::npos)
        << switched.err;
    EXPECT_EQ(phone_.Run({"profile"}).out, "Silent\n");
    RunResult off = Handset({"host-sound", "off"}, nullptr);
    EXPECT_EQ(off.status, 1);
    EXPECT_NE(off.err.find("host sound stays on"), std::string::npos) << off.err;
    // Without a server nothing could be put back, so the saved values have to outlive the failed
    // "off".
    EXPECT_TRUE(StateFileThere());
}

TEST_F(HostSoundTest, BadWordsAreRefused) {
    for (std::vector<std::string> args : {std::vector<std::string>{"host-sound"},
                                          {"host-sound", "loud"},
                                          {"host-sound", "on", "off"},
                                          {"host-sound", "on", "--json"}}) {
        // No server runs here either, which alone would give status 1; the 2 shows that the words
        // themselves were refused.
        RunResult refused = Handset(args, nullptr);
        EXPECT_EQ(refused.status, 2) << args.size();
        EXPECT_FALSE(refused.err.empty());
    }
    EXPECT_FALSE(StateFileThere());
}

}  // namespace
}  // namespace handset::testing
